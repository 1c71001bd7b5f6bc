#include "uimodel/checkdlgmodel.h"

#include "engine/fs/fstable.h"

namespace uim {

CheckOptions DecideCheckOptions(int32_t nFileSystem, bool bHidden)
{
    CheckOptions o;
    o.surface.bEnabled = true;
    const FsRow* pRow = FindFs(nFileSystem);
    if (pRow && pRow->bWindows && !bHidden) {
        o.checkOnly = {true, true};
        o.checkAndFix = {true, false};
        o.surface.bOn = false;
        return o;
    }
    o.surface.bOn = true;
    return o;
}

CheckRoad DecideCheckRoad(bool bRepair, bool bSystemPartition, bool bLockable)
{
    if (!bRepair)
        return CheckRoad_RunNow;
    if (bSystemPartition)
        return CheckRoad_ScheduleSystem;
    return bLockable ? CheckRoad_RunNow : CheckRoad_ScheduleInUse;
}

} // namespace uim
