#include "uimodel/overlapfix.h"

#include "engine/core/engine.h"
#include "engine/report/logfile.h"

namespace uim {

OverlapRepair RepairTableOverlap(IDisk* pDisk, IOverlapRepairHost& host)
{
    IPartMgr* pParts = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pParts || !pParts->FindTableOverlap(nullptr))
        return OverlapRepair::NoOverlap;
    if (!host.Ask(kOverlapAskRepair))
        return OverlapRepair::Declined;
    if (!pParts->CorrectPartOverlap()) {
        host.Tell(kOverlapRepairFailed);
        GetObjectLog()->Write("%s: Correct the overlap failed.", ZX_LOC);
        return OverlapRepair::RepairFailed;
    }
    GetObjectLog()->Write("%s: Correct the overlap successfully.", ZX_LOC);
    // A restart closes every program: the user says when, apart from the
    // repair itself.
    if (!host.Ask(kOverlapAskRestart)) {
        GetObjectLog()->Write("%s: The restart after the repair was put off by the user.", ZX_LOC);
        return OverlapRepair::Repaired;
    }
    if (!host.Restart()) {
        GetObjectLog()->Write("%s: failed to restart.", ZX_LOC);
        host.Tell(kOverlapRestartFailed);
        return OverlapRepair::RestartFailed;
    }
    return OverlapRepair::Restarting;
}

} // namespace uim
