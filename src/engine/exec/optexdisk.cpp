// Whole-disk executors: aligning the partitions of a disk (each misaligned
// FAT or NTFS partition moved by its file-system driver, the table written
// after each one, so that the table always tells where every volume lies)
// and quick partitioning (the disk cleared while its volumes are held, its
// style changed when asked, every new partition formatted, the new table
// written, the letters put in place).
#include <algorithm>
#include <vector>

#include "engine/apply/apply.h"
#include "engine/apply/optexec.h"
#include "engine/exec/moveresume.h"
#include "engine/exec/movedrv.h"
#include "engine/exec/optboot.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optformat.h"
#include "engine/fs/fstable.h"
#include "engine/exec/optsvc.h"
#include "engine/ops/optmove.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/winsvc/settle.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/ntspace.h"

namespace {

std::vector<IPart*> AllParts(IPartMgr* pPm)
{
    std::vector<IPart*> vec;
    for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p; p = pPm->GetNextPart())
        vec.push_back(p);
    return vec;
}

int Fail(IProgress& progress, int nCode, const char* pszLine)
{
    if (progress.GetErrorCode() == 0)
        progress.SetErrorCode(nCode);
    GetObjectLog()->Write("%s: %s", ZX_LOC, pszLine);
    return 0;
}

// The align-all record's lock list (null when the record was not locked).
std::vector<AlignLock>* LockList(const OperationRecord& rec)
{
    return rec.GA ? reinterpret_cast<std::vector<AlignLock>*>(static_cast<uintptr_t>(rec.GA)) : nullptr;
}

void ReleaseLockList(std::vector<AlignLock>* pList)
{
    if (!pList)
        return;
    bool bAny = false;
    for (AlignLock& e : *pList) {
        if (e.hLock == -1)
            continue;
        GetObjectVol()->ReleaseLock(reinterpret_cast<HANDLE>(static_cast<intptr_t>(e.hLock)));
        e.hLock = -1;
        bAny = true;
    }
    if (bAny)
        SettleWait(1000, "the release of the volume locks");
}

// One partition the alignment moves: its place before and after.
struct AlignPair {
    IPart* pOld;
    IPart* pNew;
};

// Windows before Vista: 2000 and XP (5.0 and 5.1).
bool IsOldWindows(DWORD* pMajor, DWORD* pMinor)
{
    DWORD nBuild = 0;
    *pMajor = 0;
    *pMinor = 0;
    if (!PlatGetNtSpace()->GetVersionInfo(pMajor, pMinor, &nBuild))
        *pMajor = PlatGetOsMajorVersion();
    return *pMajor == 5 && *pMinor <= 1;
}

// The file systems quick partitioning lays: those with a formatter of their own.
const FsRow* QuickFormatter(int32_t nFs)
{
    const FsRow* pFs = FindFs(nFs);
    return pFs && pFs->pfnLayDown ? pFs : nullptr;
}

bool IsQuickFormatted(int32_t nFs)
{
    return QuickFormatter(nFs) != nullptr;
}

} // namespace

int _AlignDisk(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.StartStage(1);
    progress.SetPercent(100);
    progress.SetCancelable(1);
    std::vector<AlignLock>* pLocks = LockList(rec);
    IManager* pMgr = op.GetManagerRef();
    IDiskMgr* pOldSnap = pMgr ? pMgr->GetPrevious(rec.Snapshot) : nullptr;
    IPartMgr* pOldPm = FindPartMgr(pOldSnap, rec.DiskIndex);
    IPartMgr* pNewPm = FindPartMgr(rec.Snapshot, rec.DiskIndex);
    const std::vector<IPart*> vecOld = RealParts(pOldPm), vecNew = RealParts(pNewPm);
    if (!pOldPm || !pNewPm || vecOld.size() != vecNew.size()) {
        ReleaseLockList(pLocks);
        return Fail(progress, 50, "Disk Alignment failed.");
    }

    // The partitions whose start moved, the boot partition last.
    std::vector<AlignPair> vecMoves;
    for (size_t i = 0; i < vecOld.size(); ++i) {
        IPart* q = vecOld[i];
        IPart* t = vecNew[i];
        if (q->GetStartSector() == t->GetStartSector() && q->GetEntryTotalSector() == t->GetEntryTotalSector())
            continue;
        vecMoves.push_back({q, t});
    }
    std::stable_partition(vecMoves.begin(), vecMoves.end(), [](const AlignPair& a) { return !a.pOld->IsBoot(); });
    if (vecMoves.empty()) {
        // Nothing moved in the plan: no work is no success.
        ReleaseLockList(pLocks);
        return Fail(progress, ErrCode_Param, "No partition of the disk is to be aligned in _AlignDisk.");
    }
    if (MoveJournalPending(static_cast<uint32_t>(rec.DiskIndex))) {
        ReleaseLockList(pLocks);
        return Fail(progress, ErrCode_Param, "A move that did not end must be finished first in _AlignDisk.");
    }

    // When the disk holds the Windows or the system partition, the boot store
    // follows them once they are in place: where each is after the alignment.
    bool bInvolved = false;
    IPart* pBoot = FindBootPart(pOldSnap);
    IPart* pSystem = FindSystemPart(pOldSnap);
    int32_t nBootDisk = pBoot && pBoot->GetDisk() ? pBoot->GetDisk()->GetDiskIndex() : -1;
    int32_t nSysDisk = pSystem && pSystem->GetDisk() ? pSystem->GetDisk()->GetDiskIndex() : -1;
    int64_t nBootStart = pBoot ? pBoot->GetStartSector() : 0;
    int64_t nSysStart = pSystem ? pSystem->GetStartSector() : 0;
    for (IPart* q : vecOld)
        bInvolved = bInvolved || q->IsBoot() || q->IsSystem();
    for (const AlignPair& m : vecMoves) {
        if (m.pOld == pBoot)
            nBootStart = m.pNew->GetStartSector();
        if (m.pOld == pSystem)
            nSysStart = m.pNew->GetStartSector();
    }
    if (bInvolved && (!pBoot || !pSystem)) {
        // Half a pair leaves the store naming a partition that is gone.
        ReleaseLockList(pLocks);
        return Fail(progress, 50, "The layout names no Windows or no system partition for the boot store in _AlignDisk.");
    }

    // Every volume is looked at before the first one moves: a refusal halfway
    // would leave the disk half aligned.
    for (const AlignPair& m : vecMoves) {
        if (!CheckVolumeBeforeChange(m.pOld, true, m.pNew->GetTotalSector(),
                                     static_cast<uint32_t>(m.pNew->GetClusterSectors()), progress)) {
            ReleaseLockList(pLocks);
            return Fail(progress, progress.GetErrorCode(), "A volume to align has errors in _AlignDisk.");
        }
    }

    // The table as it stands on the disk, changed one moved partition at a time.
    DiskMgrPtr pWork(pOldSnap->Clone());
    IPartMgr* pWorkPm = FindPartMgr(pWork.get(), rec.DiskIndex);
    if (!pWorkPm) {
        ReleaseLockList(pLocks);
        return Fail(progress, 50, "Disk Alignment failed.");
    }
    const int nStage = std::max(1, 90 / static_cast<int>(vecMoves.size()));
    for (const AlignPair& m : vecMoves) {
        IPart* q = m.pOld;
        IPart* t = m.pNew;
        const int64_t nOldStart = q->GetStartSector(), nNewStart = t->GetStartSector();
        if (IsRunningWindowsPart(q) && !VolumesAreImages()) {
            ReleaseLockList(pLocks);
            return Fail(progress, ErrCode_Param, "The partition holds the running Windows; it is not aligned.");
        }
        // The drivers hold the record's lock; the list's lock of this volume when it has one.
        rec.StartSector = nOldStart;
        rec.LockId = -1;
        bool bListed = false;
        if (pLocks) {
            for (const AlignLock& e : *pLocks) {
                if (e.nStartSector == nOldStart && e.hLock != -1) {
                    rec.LockId = e.hLock;
                    bListed = true;
                }
            }
        }
        progress.StartStage(nStage);
        int32_t bMoved = 0, nResult = 0, bOnline = 0;
        const int32_t nFs = q->GetFileSystem();
        if (const FsRow* pFs = FindFs(nFs); pFs && pFs->bAligns) {
            pFs->pfnMoveResize({op, rec, progress, q->IsBoot(), t->GetEntryTotalSector(), q->GetEntryTotalSector(),
                                nOldStart, nNewStart, t, q, q->GetDirveLetter(), bMoved, nResult, bOnline});
        } else {
            progress.SetErrorCode(ErrCode_Param);
            GetObjectLog()->Write("%s: No driver aligns file system %d.", ZX_LOC, nFs);
        }
        if (bListed)
            rec.LockId = -1;
        else
            op.ReleaseVolumeLock(rec.DiskIndex, nOldStart, &rec.LockId);
        rec.StartSector = 0;
        if (!nResult) {
            ReleaseLockList(pLocks);
            return Fail(progress, ErrCode_Write, "Failed to move a partition in _AlignDisk.");
        }
        progress.SetPercent(100);
        if (!SetVolumeDirtyFlag(static_cast<uint32_t>(rec.DiskIndex), static_cast<uint64_t>(nNewStart), nFs))
            GetObjectLog()->Write("%s: Failed to mark the volume at %lld for a check.", ZX_LOC,
                                  static_cast<long long>(nNewStart));

        // The data lies at its new place: the table follows before the next one moves.
        IPart* w = FindPartInMgr(pWorkPm, nOldStart);
        if (!w) {
            ReleaseLockList(pLocks);
            return Fail(progress, 50, "Disk Alignment failed.");
        }
        w->SetStartSector(nNewStart);
        w->SetTotalSector(t->GetTotalSector());
        w->SetEntryTotalSector(t->GetEntryTotalSector());
        w->SetRelativeSector(t->GetRelativeSector());
        pWorkPm->RefreshUnallocated(0);
        if (!pWorkPm->UpdatePartTable(0, nullptr)) {
            ReleaseLockList(pLocks);
            progress.SetErrorCode(ErrCode_UpdateTable);
            return Fail(progress, ErrCode_UpdateTable, "Failed to UpdatePartTable in _AlignDisk.");
        }
        EndMoveJournal(static_cast<uint32_t>(rec.DiskIndex));
        WaitAfterTableWrite();
    }

    progress.SetPercent(100);
    progress.StartStage(5);
    op.FileBcdRequest(bInvolved, nBootDisk, nBootStart, nSysDisk, nSysStart);
    if (!UpdateMountPoint(pNewPm, 0)) {
        progress.SetErrorCode(ErrCode_MountPoints);
        return Fail(progress, ErrCode_MountPoints, "Failed to Update mount point for PartMgr in _AlignDisk.");
    }
    SettleWait(5000, "the new mount points");
    if (!op.ReplaceBcdIfRequested())
        return Fail(progress, ErrCode_Unspecified, "Failed to ReplaceBcdIfRequested in _AlignDisk.");
    progress.SetStatusText(L" ");
    progress.SetPercent(100);
    return progress.GetErrorCode() == 0 ? 1 : 0;
}

int _QuickPart(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(1);
    IManager* pMgr = op.GetManagerRef();
    IPartMgr* pNewPm = FindPartMgr(rec.Snapshot, rec.DiskIndex);
    IPartMgr* pFirstPm = FindPartMgr(pMgr ? pMgr->GetFirst() : nullptr, rec.DiskIndex);
    IDisk* pNewDisk = pNewPm ? pNewPm->GetDisk() : nullptr;
    IDisk* pFirstDisk = pFirstPm ? pFirstPm->GetDisk() : nullptr;
    if (!pNewDisk || !pFirstDisk)
        return Fail(progress, ErrCode_Param, "The layout of the record is missing in _QuickPart.");
    if (!CheckTableOverlap(pNewPm, progress, "Partition Overlap in _QuickPart."))
        return 0;
    const bool bToMbr = rec.NewStartSector != 0;
    for (IPart* p : RealParts(pFirstPm))
        if (IsRunningWindowsPart(p) && !VolumesAreImages())
            return Fail(progress, ErrCode_Param, "The disk holds the running Windows; it is not quick partitioned.");
    for (IPart* p : RealParts(pNewPm))
        if (!FsIsBlank(p->GetFileSystem()) && !IsQuickFormatted(p->GetFileSystem()))
            return Fail(progress, ErrCode_Param, "A planned partition has a file system quick partitioning does not lay.");
    DWORD nMajor = 0, nMinor = 0;
    const bool bOldWindows = IsOldWindows(&nMajor, &nMinor);

    // Clear the disk. Its volumes are held while the table is written and
    // dismounted before they are let go; one that cannot be held stops the
    // work before anything is written.
    progress.StartStage(5);
    if (!ClearDiskPartitions(pFirstDisk))
        return Fail(progress, ErrCode_Lock, "Failed to clear the partition table in _QuickPart.");
    if (!VolumesAreImages()) {
        for (IPart* p : RealParts(pFirstPm)) {
            const wchar_t ch = p->GetDirveLetter();
            if (ch >= L'A' && ch <= L'Z')
                GetObjectVol()->RemoveLetter(ch);
        }
    }
    progress.SetPercent(100);
    if ((pFirstDisk->IsGpt() != 0) == bToMbr && !InitDiskStyle(op, pNewDisk, &progress, bToMbr ? 1 : 0, 1))
        return 0;
    if (rec.Value) {
        // The boot code that fits the running Windows.
        rec.Value = nMajor == 5 ? 0 : (nMajor == 6 && nMinor == 0 ? 1 : 2);
        if (!RebuildMbr(op, rec, progress, 1))
            return 0;
    }

    // Format every new partition.
    const Geometry g = ReadGeometry(pNewDisk);
    const std::vector<IPart*> vecNew = AllParts(pNewPm);
    int nToFormat = 0;
    for (IPart* p : vecNew)
        if (p->GetSystemId() != 0 && IsQuickFormatted(p->GetFileSystem()))
            ++nToFormat;
    progress.SetStepCount(nToFormat);
    int nStep = 0;
    for (IPart* p : vecNew) {
        const int32_t nFs = p->GetFileSystem();
        if (p->GetSystemId() == 0 || !IsQuickFormatted(nFs))
            continue;
        progress.SetStep(nStep++);
        progress.StartStage(std::max(1, 90 / nToFormat));
        progress.SetPercent(0);
        FillDefaultCluster(p, g.nBytesPerSector);
        const FsRow* pFs = QuickFormatter(nFs);
        if (!pFs->pfnLayDown(p, rec.DiskIndex, g, static_cast<int32_t>(rec.StartSector), progress))
            return Fail(progress, ErrCode_Write, pFs->pszQuickFailed);
        progress.SetPercent(100);
    }

    progress.StartStage(10);
    progress.SetPercent(0);
    const bool bLetters = !ExecIsWinPE() || rec.IsEqualSrc != 0;
    const bool bWritten = (bOldWindows && !bToMbr) ? pNewPm->UpdatePartTable2() != 0
                                                   : pNewPm->UpdatePartTable(0, nullptr) != 0;
    if (!bWritten)
        return Fail(progress, ErrCode_UpdateTable, "Failed to UpdatePartTable in _QuickPart.");
    if (bLetters && !(bOldWindows && !bToMbr)) {
        WaitAfterTableWrite();
        progress.SetPercent(50);
        for (IPart* p : RealParts(pNewPm)) {
            const wchar_t ch = p->GetDirveLetter();
            if (ch >= L'A' && ch <= L'Z' &&
                !AttachDriveLetter(&op, ch, rec.DiskIndex, p->GetStartSector(), &progress))
                return Fail(progress, ErrCode_MountLetter, "Failed to put a drive letter in place in _QuickPart.");
        }
    }
    progress.SetStatusText(L" ");
    if (progress.GetErrorCode() != 0)
        return 0;
    progress.SetPercent(100);
    return 1;
}
