#include "engine/exec/optexstep.h"

#include "engine/report/logfile.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "engine/report/progress.h"
#include "engine/winsvc/settle.h"
#include "engine/winsvc/sys.h"

ExecTarget LookupTarget(COperation& op, const OperationRecord& rec)
{
    ExecTarget t;
    t.pNewSnap = rec.Snapshot;
    IManager* pMgr = op.GetManagerRef();
    t.pOldSnap = (pMgr && rec.Snapshot) ? pMgr->GetPrevious(rec.Snapshot) : nullptr;
    t.pNew = FindPart(t.pNewSnap, rec.DiskIndex, rec.StartSector);
    t.pOld = FindPart(t.pOldSnap, rec.DiskIndex, rec.StartSector);
    t.pNewMgr = FindPartMgr(t.pNewSnap, rec.DiskIndex);
    t.pOldMgr = FindPartMgr(t.pOldSnap, rec.DiskIndex);
    return t;
}

int CheckTableOverlap(IPartMgr* pPartMgr, IProgress& progress, const char* pszLine)
{
    if (!pPartMgr)
        return 0;
    if (!pPartMgr->FindTableOverlap(nullptr))
        return 1;
    // Refused, nothing written: the overlap repair changes entries and runs
    // only when the user asks for it.
    progress.SetErrorCode(ExecErr_Overlap);
    GetObjectLog()->Write("%s: %s", ZX_LOC, pszLine);
    return 0;
}

void EnsureErrorCode(IProgress& progress, int nCode)
{
    if (progress.GetErrorCode() == 0)
        progress.SetErrorCode(nCode);
}

bool ExecIsWinPE()
{
    ISys* pSys = GetObjectSys();
    return pSys && pSys->IsWinPE();
}

void WaitAfterTableWrite()
{
    // The pause lets the system's disk drivers take in the new layout.
    SettleWait(ExecIsWinPE() ? 1000 : 2500, "the table write");
}

HANDLE RecordLock(const OperationRecord& rec)
{
    return rec.LockId == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(static_cast<intptr_t>(rec.LockId));
}

std::vector<IPart*> RealParts(IPartMgr* pPm)
{
    std::vector<IPart*> vec;
    for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0)
            vec.push_back(p);
    return vec;
}

bool CheckVolumeBeforeChange(IPart* pPart, bool bInPlace, int64_t nNewVolume, uint32_t nNewSpc, IProgress& progress)
{
    IDisk* pDisk = pPart ? pPart->GetDisk() : nullptr;
    if (!pDisk || pPart->IsBitLocker())
        return true;
    FsChangeCheck c;
    c.nDisk = static_cast<uint32_t>(pDisk->GetDiskIndex());
    c.nStart = pPart->GetStartSector();
    c.nPartSectors = pPart->GetEntryTotalSector();
    c.nVolumeSectors = pPart->GetTotalSector();
    c.nNewVolumeSectors = nNewVolume == pPart->GetTotalSector() ? 0 : nNewVolume;
    c.nClusterSectors = pPart->GetClusterSectors();
    c.nNewClusterSectors = nNewSpc ? nNewSpc : c.nClusterSectors;
    c.bInPlace = bInPlace;
    const int nCode = FsCheckBeforeChange(pPart->GetFileSystem(), c, &progress);
    if (nCode == 0)
        return true;
    EnsureErrorCode(progress, nCode);
    return false;
}
