// The move/resize executor and its file-system drivers. The executor compares
// the partition's extent before and after the record, lets the driver of its
// file system (or the sector copy for file systems without an engine) change
// the disk, and only then writes the new table. A data step that fails leaves
// the old table in place; a table write that fails after the data moved is
// an error of its own and stops the queue.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>

#include "boot/reg.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/movedrv.h"
#include "engine/exec/moveresume.h"
#include "engine/exec/onlinegrow.h"
#include "engine/exec/partfiles.h"
#include "engine/fs/fstable.h"

#include "engine/apply/optexec.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optformat.h"
#include "engine/exec/optsvc.h"
#include "engine/io/cpysector.h"
#include "engine/io/movejnl.h"
#include "engine/io/undolog.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/ops/opthelp.h"
#include "engine/ops/optmove.h"
#include "engine/ops/opttype.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "exfat/exfat.h"
#include "fat/fatio.h"
#include "fat/fatreloc.h"
#include "fat/fatstd.h"
#include "ntfs/ntfscpy.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/ntfsstd.h"
#include "ntfs/quickmoventfs.h"

namespace {

// Error code of an exFAT size change, which the exFAT engine cannot make.
constexpr int kErrExFatResize = 401;

const MoveStepRow kNtfsSteps[] = {
    {Move_GrowInPlace, Step_GrowOnline, 50, Step_ResizeOld, 46, 0.5},
    {Move_GrowAndMove, Step_Move, 80, Step_ResizeNew, 16, 0.8},
    {Move_ShrinkAndMove, Step_ResizeOld, 30, Step_Move, 66, 0.3},
    {Move_ShrinkInPlace, Step_ResizeOld, 96, Step_None, 0, 0.96},
    {Move_MoveOnly, Step_Move, 96, Step_None, 0, 0.96},
};

const MoveStepRow kFatSteps[] = {
    {Move_GrowInPlace, Step_ResizeOld, 96, Step_None, 0, 0.0},
    {Move_GrowAndMove, Step_Move, 56, Step_ResizeNew, 40, 0.56},
    {Move_ShrinkAndMove, Step_ResizeOld, 40, Step_Move, 56, 0.4},
    {Move_ShrinkInPlace, Step_ResizeOld, 96, Step_None, 0, 0.0},
    {Move_MoveOnly, Step_Move, 96, Step_None, 0, 0.0},
};

const MoveStepRow* FindRow(const MoveStepRow* pRows, size_t n, MoveCase eCase)
{
    for (size_t i = 0; i < n; ++i)
        if (pRows[i].eCase == eCase)
            return &pRows[i];
    return nullptr;
}

int64_t Distance(int64_t a, int64_t b)
{
    return a > b ? a - b : b - a;
}

// Opens the stage of one engine step: under the align-all operation the
// caller's stage is split by the row's fraction instead.
void OpenStepStage(IProgress& progress, const OperationRecord& rec, const MoveStepRow& row, bool bFirst, int nOuter)
{
    if (OptTypeOf(rec.Type).bMovesInOwnStage) {
        if (row.fFraction <= 0.0)
            return;
        const int nFirst = static_cast<int>(nOuter * row.fFraction);
        if (bFirst)
            progress.StartStageEx(nFirst, nOuter, 1);
        else
            progress.StartStageEx(nOuter - nFirst, nOuter, 0);
        return;
    }
    progress.StartStage(bFirst ? row.nFirstWeight : row.nSecondWeight);
}

// The volume at the old start is held before its sectors change. On image
// disks nothing is mounted and there is nothing to hold. A volume that
// Windows keeps mounted and that cannot be held is not changed.
bool HoldVolume(OperationRecord& rec, IProgress& progress, int64_t nOldStart, wchar_t chLetter)
{
    if (VolumesAreImages())
        return true;
    IVol* pVol = GetObjectVol();
    if (rec.LockId == -1) {
        HANDLE h = INVALID_HANDLE_VALUE;
        if (!pVol->LockVolume(&h, static_cast<uint32_t>(rec.DiskIndex), nOldStart) || h == INVALID_HANDLE_VALUE) {
            pVol->DismountVolume(INVALID_HANDLE_VALUE, chLetter);
            if (!pVol->LockVolume(&h, static_cast<uint32_t>(rec.DiskIndex), nOldStart) || h == INVALID_HANDLE_VALUE) {
                GetObjectLog()->Write("%s: Failed to lock volume (%c:)", ZX_LOC, static_cast<char>(chLetter));
                progress.SetErrorCode(ErrCode_Lock);
                return false;
            }
        }
        rec.LockId = static_cast<int64_t>(reinterpret_cast<intptr_t>(h));
    }
    pVol->DismountVolume(RecordLock(rec), chLetter);
    return true;
}


struct DriverArgs {
    OperationRecord& rec;
    IProgress& progress;
    int32_t bBoot;
    int64_t nNewSize, nOldSize, nOldStart, nNewStart;
    IPart* pNew;
    IPart* pOld;
    wchar_t chLetter;
    IPart* pSplitNew = nullptr;   // a split's new partition, laid behind the moved one
    // The journal of the record's steps when the record wrote its plan
    // itself (RunSteps); null: a step writes its own plan.
    const std::wstring* pJournal = nullptr;
};

bool NtfsResizeAt(const DriverArgs& a, int64_t nStart, int32_t bShared)
{
    NtfsResizeParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.nDiskIndex = a.rec.DiskIndex;
    p.nStartSector = nStart;
    // The resizer tells a shrink from a grow by the partition the volume
    // fills: a volume smaller than its entry grows into a smaller entry
    // that still holds more than the volume.
    p.nOldSectors = std::min<int64_t>(a.nOldSize, a.pOld->GetTotalSector() + FsEntryExtra(FSys_Ntfs));
    p.nFsSectors = a.pOld->GetTotalSector();
    p.nNewSectors = a.nNewSize;
    p.bPrimary = a.pNew->IsPrimary();
    p.nSecPerClus = a.pNew->GetClusterSectors();
    IDisk* pDisk = a.pNew->GetDisk();
    p.nHeads = static_cast<uint16_t>(pDisk ? pDisk->GetTracksPerCylinder() : 255);
    p.nSecPerTrack = static_cast<uint16_t>(pDisk ? pDisk->GetSectorsPerTrack() : 63);
    std::swprintf(p.szVolumeName, 129, L"(%lc: %ls)", static_cast<wint_t>(a.pNew->GetDirveLetter()),
                  a.pNew->GetLabel() ? a.pNew->GetLabel() : L"");
    // With the record's journal the resize keeps an undo log: a cut, or a
    // failure after its first write, gives the old volume back.
    const std::wstring strJournal = a.pJournal ? *a.pJournal : std::wstring();
    const std::wstring strUndo = strJournal.empty() ? std::wstring() : UndoLogPath(strJournal);
    if (!strJournal.empty()) {
        if (!BeginUndoStep(strJournal, static_cast<uint32_t>(a.rec.DiskIndex), nStart)) {
            GetObjectLog()->Write("%s: The resize's journal cannot be written; nothing was changed.", ZX_LOC);
            a.progress.SetErrorCode(ErrCode_Write);
            return false;
        }
        p.pszUndoLog = strUndo.c_str();
    }
    GetObjectLog()->Write("%s: ---------- NtfsResize", ZX_LOC);
    const bool bDone = GetObjectNts()->NtfsResize(&p, &a.progress, bShared, 0);
    if (strJournal.empty())
        return bDone;
    if (!EndUndoStep(strJournal, bDone)) {
        if (bDone) {
            GetObjectLog()->Write("%s: The resize is done but its journal could not say so.", ZX_LOC);
            a.progress.SetErrorCode(ErrCode_Write);
        }
        return false;
    }
    return true;
}

// An overlapping move keeps a journal, so that a cut in its middle is
// finished on the next start; the plan says where the entry goes. The path
// for the mover, or empty; *pStop when the step must not begin: the journal
// of a move that did not end is still there (32 on the progress object), or
// the new place overlaps the old one (an in-place resize included) and no
// journal can be kept (34): such a move overwrites the old volume as it
// goes, and a cut would leave it whole at neither place. A distant move
// needs none: the old volume stays whole until the table names the new one.
MoveTablePlan PlanOf(const DriverArgs& a)
{
    MoveTablePlan plan;
    plan.nDiskIndex = static_cast<uint32_t>(a.rec.DiskIndex);
    plan.nOldStart = a.nOldStart;
    plan.nNewStart = a.nNewStart;
    plan.nTotalSectors = a.pNew->GetTotalSector();
    plan.nEntrySectors = a.pNew->GetEntryTotalSector();
    plan.nRelativeSector = a.pNew->GetRelativeSector();
    plan.bPrimary = a.pNew->IsPrimary() ? 1 : 0;
    if (IPart* pSplit = a.pSplitNew) {
        plan.bSplit = true;
        plan.nSplitStart = pSplit->GetStartSector();
        plan.nSplitSectors = pSplit->GetTotalSector();
        plan.nSplitEntrySectors = pSplit->GetEntryTotalSector();
        plan.nSplitRelativeSector = pSplit->GetRelativeSector();
        plan.nSplitFileSystem = pSplit->GetFileSystem();
        plan.bSplitPrimary = pSplit->IsPrimary() ? 1 : 0;
        plan.nSplitClusterSectors = pSplit->GetClusterSectors();
        plan.strSplitLabel = pSplit->GetLabel() ? pSplit->GetLabel() : L"";
    }
    plan.nOldEntrySectors = a.pOld->GetEntryTotalSector();
    return plan;
}

std::wstring BeginDriverJournal(const DriverArgs& a, bool* pStop)
{
    std::wstring strJournal;
    if (a.pJournal) {
        strJournal = *a.pJournal;
        *pStop = false;
    } else {
        strJournal = BeginMoveJournal(PlanOf(a), pStop);
        if (*pStop) {
            a.progress.SetErrorCode(ErrCode_Param);
            return strJournal;
        }
    }
    const bool bOverlap = a.nNewStart < a.nOldStart + std::max<int64_t>(a.nOldSize, 1) &&
                          a.nOldStart < a.nNewStart + std::max<int64_t>(a.nNewSize, 1);
    if (strJournal.empty() && bOverlap) {
        GetObjectLog()->Write("%s: The move from %lld to %lld overlaps its old place and its journal cannot be "
                              "written; nothing is moved.",
                              ZX_LOC, static_cast<long long>(a.nOldStart), static_cast<long long>(a.nNewStart));
        a.progress.SetErrorCode(ErrCode_Write);
        *pStop = true;
    }
    return strJournal;
}

bool NtfsMoveData(const DriverArgs& a, MoveCase eCase)
{
    // The volume's figures at the time of the move: the old ones before a
    // grow, the new ones after a shrink.
    IPart* pFig = eCase == Move_ShrinkAndMove ? a.pNew : a.pOld;
    const int64_t nSpcNew = a.pNew->GetClusterSectors() ? a.pNew->GetClusterSectors() : 1;
    const int64_t nDist = Distance(a.nNewStart, a.nOldStart);
    const bool bAligned = nDist % nSpcNew == 0;
    const int32_t nBootArg = eCase == Move_ShrinkAndMove ? a.bBoot : 0;
    if (nDist >= a.pOld->GetUsedSector() || a.bBoot || !bAligned) {
        NtfsMoveParam p;
        std::memset(static_cast<void*>(&p), 0, sizeof(p));
        p.nDiskIndex = static_cast<uint32_t>(a.rec.DiskIndex);
        p.nOldStart = a.nOldStart;
        p.nSectorsToCopy = a.pOld->GetUsedSector();
        p.nTargetDiskIndex = static_cast<uint32_t>(a.rec.DiskIndex);
        p.nNewStart = a.nNewStart;
        const int64_t nSpcOld = a.pOld->GetClusterSectors() ? a.pOld->GetClusterSectors() : 1;
        p.nTotalClusters = static_cast<uint64_t>(pFig->GetTotalSector() / nSpcOld);
        p.nSecPerClus = static_cast<int32_t>(nSpcOld);
        p.bSetHiddenSectors = a.pOld->IsPrimary() ? 1 : 0;
        p.bCancelable = 0;
        p.hSourceVolume = INVALID_HANDLE_VALUE;
        bool bStop = false;
        const std::wstring strJournal = BeginDriverJournal(a, &bStop);
        if (bStop)
            return false;
        p.pszJournal = strJournal.empty() ? nullptr : strJournal.c_str();
        return GetObjectNts()->NtfsMove(&p, &a.progress, nBootArg);
    }
    QuickMoveParam q;
    std::memset(static_cast<void*>(&q), 0, sizeof(q));
    q.nDiskIndex = static_cast<uint32_t>(a.rec.DiskIndex);
    q.nOldStart = a.nOldStart;
    q.nNewStart = a.nNewStart;
    q.nVolumeSectors = pFig->GetTotalSector();
    q.nPartitionSectors = pFig->GetEntryTotalSector();
    q.nSecPerClus = a.pOld->GetClusterSectors();
    q.bSetHiddenSectors = pFig->IsPrimary() ? 1 : 0;
    return GetObjectNts()->NtfsQuickMove(&q, &a.progress, 0, a.bBoot);
}

bool FatResizeAt(const DriverArgs& a, int64_t nStart, int32_t bShared)
{
    FatResizeParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.nDiskIndex = a.rec.DiskIndex;
    p.nStartSector = static_cast<uint64_t>(nStart);
    p.nOldTotalSectors = static_cast<uint64_t>(a.pOld->GetTotalSector());
    p.nNewTotalSectors = static_cast<uint64_t>(a.pNew->GetTotalSector());
    p.nOldSecPerClus = a.pOld->GetClusterSectors();
    p.nNewSecPerClus = a.pNew->GetClusterSectors();
    p.nFsType = a.pNew->GetFileSystem();
    // In place, the resize is the record's only step, or one of two whose
    // plan the record wrote: its journal lets the next start finish (or
    // undo) a cut one and write the entry.
    std::wstring strJournal;
    if (a.pJournal && !a.pJournal->empty()) {
        // A step of a record of two keeps an undo log of every sector it
        // overwrites (the resizer's own journal does not cover moves into
        // clusters it vacated): a cut gives the volume of the middle entry
        // back, and the next start runs the step again from there.
        strJournal = *a.pJournal;
        const uint32_t nDisk = static_cast<uint32_t>(a.rec.DiskIndex);
        const std::wstring strUndo = UndoLogPath(strJournal);
        const int64_t nEnd = nStart + std::max(a.pOld->GetEntryTotalSector(), a.pNew->GetEntryTotalSector()) + 1;
        // Clusters the old volume holds free are not kept: nothing of it
        // reads them, and they are where the resize moves data to.
        if (!BeginUndoStep(strJournal, nDisk, nStart) ||
            !BeginUndoLog(strUndo, nDisk, nStart, nEnd, FatFreeSectorsNow(nDisk, nStart))) {
            GetObjectLog()->Write("%s: The resize's journal cannot be written; nothing was changed.", ZX_LOC);
            RemoveStepJournal(strJournal);
            a.progress.SetErrorCode(ErrCode_Write);
            return false;
        }
        const bool bDone = GetObjectFat()->FatResize(&p, &a.progress, bShared) != 0;
        EndUndoLog(strUndo);
        if (!EndUndoStep(strJournal, bDone)) {
            if (bDone) {
                GetObjectLog()->Write("%s: The resize is done but its journal could not say so.", ZX_LOC);
                a.progress.SetErrorCode(ErrCode_Write);
            }
            return false;
        }
        return true;
    }
    if (a.pJournal) {
        // No journal could be made for the record.
    } else if (a.nOldStart == a.nNewStart && nStart == a.nOldStart) {
        bool bStop = false;
        strJournal = BeginDriverJournal(a, &bStop);
        if (bStop)
            return false;
        p.pszJournal = strJournal.empty() ? nullptr : strJournal.c_str();
    }
    return GetObjectFat()->FatResize(&p, &a.progress, bShared) != 0;
}

bool FatMoveData(const DriverArgs& a, MoveCase eCase)
{
    IPart* pFig = eCase == Move_ShrinkAndMove ? a.pNew : a.pOld;
    int64_t nSpc = a.pNew->GetClusterSectors();
    if (a.nNewSize > a.nOldSize)
        nSpc = a.pOld->GetClusterSectors();
    if (nSpc <= 0)
        nSpc = 1;
    const int64_t nDist = Distance(a.nNewStart, a.nOldStart);
    const int32_t nBootArg = eCase == Move_ShrinkAndMove ? a.bBoot : 0;
    const bool bAligned =
        nDist < a.pOld->GetUsedSector() && FsQuickMoves(a.pNew->GetFileSystem()) && !a.bBoot && nDist % nSpc == 0;
    bool bStop = false;
    const std::wstring strJournal = BeginDriverJournal(a, &bStop);
    if (bStop)
        return false;
    // The quick mover renumbers clusters and rewrites the folders and FATs
    // in place; its journal (the held runs and the whole new layout) lets
    // the next start finish a cut one. It takes the short moves it does
    // faster than the journaled copy (an aligned move overlaps its old
    // place, so it has its journal here).
    const Geometry g = ReadGeometry(a.pNew->GetDisk());
    const bool bQuick = bAligned && QuickFatMoveIsFaster(nDist, a.pOld->GetUsedSector(), pFig->GetTotalSector(),
                                                         pFig->GetClusterSectors(), g.nBytesPerSector);
    if (bQuick) {
        FatQuickMoveParam q;
        std::memset(static_cast<void*>(&q), 0, sizeof(q));
        q.nDiskIndex = a.rec.DiskIndex;
        q.nOldStartSector = static_cast<uint64_t>(a.nOldStart);
        q.nNewStartSector = static_cast<uint64_t>(a.nNewStart);
        q.nTotalSectors = static_cast<uint64_t>(pFig->GetTotalSector());
        q.nSecPerClus = pFig->GetClusterSectors();
        q.bPrimary = pFig->IsPrimary();
        q.pszJournal = strJournal.empty() ? nullptr : strJournal.c_str();
        if (GetObjectFat()->FatQuickMove(&q, &a.progress, 0) != 0)
            return true;
        // A layout too large for the journal was not begun: the old volume
        // is whole and clean, and the copy takes it.
        if (strJournal.empty() || a.progress.GetErrorCode() != FATRS_ERR_JOURNAL_SIZE)
            return false;
        GetObjectLog()->Write("%s: The quick move cannot be journaled; the volume is copied instead.", ZX_LOC);
        a.progress.SetErrorCode(0);
    }
    FatMoveParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.hSource = -1;
    p.nSrcDiskIndex = a.rec.DiskIndex;
    p.nSrcStartSector = static_cast<uint64_t>(a.nOldStart);
    p.nUsedSectors = static_cast<uint64_t>(a.pOld->GetUsedSector());
    p.nDstDiskIndex = a.rec.DiskIndex;
    p.nDstStartSector = static_cast<uint64_t>(a.nNewStart);
    p.bPrimary = a.pOld->IsPrimary();
    p.pszJournal = strJournal.empty() ? nullptr : strJournal.c_str();
    return GetObjectFat()->FatMove(&p, &a.progress, nBootArg) != 0;
}

} // namespace

bool QuickFatMoveIsFaster(int64_t nDist, int64_t nUsed, int64_t nVolume, int64_t nSpc, uint32_t nBytesPerSector)
{
    if (nDist <= 0 || nSpc <= 0 || nBytesPerSector == 0 || nDist % nSpc != 0 || nDist >= nUsed ||
        nDist > kQuickFatMoveMaxBytes / nBytesPerSector)
        return false;
    const int64_t nFat = (nVolume / nSpc * 4 + nBytesPerSector - 1) / nBytesPerSector;
    return 3 * nFat + 3 * nDist < 2 * nUsed;
}

namespace {

// The record's plan, its middle entry included when it takes two steps: the
// volume moved at its old size (the grow follows at the new place), or
// shrunk at its old place (the move follows).
MoveTablePlan RecordPlan(const DriverArgs& a, const MoveStepRow& row)
{
    MoveTablePlan plan = PlanOf(a);
    if (row.eSecond == Step_None)
        return plan;
    plan.bMid = true;
    plan.bResizeFirst = row.eFirst != Step_Move;
    if (plan.bResizeFirst) {
        plan.nMidStart = a.nOldStart;
        plan.nMidSectors = a.pNew->GetTotalSector();
        plan.nMidEntrySectors = a.nNewSize;
        plan.nMidRelativeSector = a.pOld->GetRelativeSector();
    } else {
        plan.nMidStart = a.nNewStart;
        plan.nMidSectors = a.pOld->GetTotalSector();
        plan.nMidEntrySectors = a.nOldSize;
        plan.nMidRelativeSector = a.pNew->GetRelativeSector();
    }
    return plan;
}

// Runs the row's one or two steps; the second only after the first succeeded.
// The record's plan is written before the first step. Between two steps the
// table names the middle entry and the first step's journal goes, so a
// resume never carries a step on over what the next one changed; the plan
// stays until the executor's table names the new place.
int RunSteps(const DriverArgs& aIn, const MoveStepRow& row, MoveCase eCase, bool bNtfs, int32_t& bMoved)
{
    DriverArgs a = aIn;
    const MoveTablePlan plan = RecordPlan(a, row);
    bool bPending = false;
    const std::wstring strJournal = BeginMoveJournal(plan, &bPending);
    if (bPending) {
        a.progress.SetErrorCode(ErrCode_Param);
        return 0;
    }
    a.pJournal = &strJournal;
    const int nOuter = a.progress.GetStageWeight();
    auto runStep = [&](MoveStep eStep, bool bFirst) -> bool {
        OpenStepStage(a.progress, a.rec, row, bFirst, nOuter);
        switch (eStep) {
        case Step_Move:
            bMoved = 1;
            return bNtfs ? NtfsMoveData(a, eCase) : FatMoveData(a, eCase);
        case Step_ResizeOld:
            return bNtfs ? NtfsResizeAt(a, a.nOldStart, 0) : FatResizeAt(a, a.nOldStart, 0);
        case Step_ResizeNew:
            return bNtfs ? NtfsResizeAt(a, a.nNewStart, a.bBoot) : FatResizeAt(a, a.nNewStart, a.bBoot);
        case Step_None:
        case Step_GrowOnline:  // an in-place NTFS grow has its own road
            break;
        }
        return true;
    };
    if (!runStep(row.eFirst, true)) {
        EnsureErrorCode(a.progress, ErrCode_Write);
        return 0;
    }
    if (row.eSecond != Step_None && !strJournal.empty() &&
        (!WriteMoveStepEntry(plan, true, &a.progress) || !RemoveStepJournal(strJournal))) {
        GetObjectLog()->Write("%s: The middle entry of the move could not be written; its second step does not "
                              "begin.",
                              ZX_LOC);
        EnsureErrorCode(a.progress, ErrCode_UpdateTable);
        return 0;
    }
    if (row.eSecond != Step_None && !runStep(row.eSecond, false)) {
        EnsureErrorCode(a.progress, ErrCode_Write);
        return 0;
    }
    return 1;
}

bool IsDriveLetter(wchar_t ch)
{
    return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z');
}

// After an in-place grow: a volume that opens although our lock holds it
// has lost that lock. The grow has completed by then, so it keeps its
// success; the loss is logged and the handle given up.
void CheckLockAfterGrow(const DriverArgs& a)
{
    if (a.rec.LockId == -1)
        return;
    std::unique_ptr<IOnlineGrowDevice> dev = OpenMountedGrowDevice(a.pNew->GetDisk(), a.nOldStart);
    if (!dev || !dev->VolumeOpensForReading())
        return;
    GetObjectLog()->Write("%s: The lock of the volume (%c:) was lost after it grew; the grow stands.", ZX_LOC,
                          static_cast<char>(a.chLetter));
    if (!VolumesAreImages())
        GetObjectVol()->ReleaseLock(RecordLock(a.rec));
    a.rec.LockId = -1;
}

// An NTFS volume grown in place: Windows grows it while it stays mounted
// where it can (not on GPT disks, not after a first grow that never came
// back); otherwise the offline resize, which the running Windows' own volume
// cannot take.
int GrowNtfsInPlace(COperation& op, const DriverArgs& a, const MoveStepRow& row, int32_t& bOnline)
{
    const int nOuter = a.progress.GetStageWeight();
    OpenStepStage(a.progress, a.rec, row, true, nOuter);
    IDisk* pDisk = a.pNew->GetDisk();
    int nOnline = 0;
    int64_t nReached = 0;
    if (!WindowsFolderHasFile(kOnlineGrowMarker) && pDisk && !pDisk->IsGpt())
        nOnline = OnlineExtendPartition(op, a.rec, a.progress, a.rec.DiskIndex, a.nOldStart, nReached);
    else
        GetObjectLog()->Write("%s: Extend partition without using System Control Code.", ZX_LOC);
    if (nOnline) {
        bOnline = 1;
        a.pNew->SetEntryTotalSector(nReached);
        a.pNew->SetTotalSector(nReached - 1);
        SyncLaterLayoutSizes(op, a.rec, a.pNew);
        a.progress.SetErrorCode(0);
        return 1;
    }
    // The running Windows' own volume cannot be grown offline under it; the
    // boot-time runner works before that Windows starts.
    const wchar_t chWindows = GetObjectVol()->GetWindowsDriveLetter();
    if (IsDriveLetter(a.chLetter) && std::towupper(a.chLetter) == std::towupper(chWindows) && !RunsBeforeWindows()) {
        GetObjectLog()->Write("%s: Failed to Extend System Partition.", ZX_LOC);
        return 0;
    }
    OpenStepStage(a.progress, a.rec, row, false, nOuter);
    if (!HoldVolume(a.rec, a.progress, a.nOldStart, a.chLetter))
        return 0;
    // The offline grow keeps the record's plan and its own undo journal, so
    // that a cut is given back or, once done, its entry written.
    bool bPending = false;
    const std::wstring strJournal = BeginMoveJournal(PlanOf(a), &bPending);
    if (bPending) {
        a.progress.SetErrorCode(ErrCode_Param);
        return 0;
    }
    DriverArgs aj = a;
    aj.pJournal = &strJournal;
    if (!NtfsResizeAt(aj, a.nOldStart, 0)) {
        EnsureErrorCode(a.progress, ErrCode_Write);
        return 0;
    }
    // The code a failed online grow left is no failure of this one.
    a.progress.SetErrorCode(0);
    CheckLockAfterGrow(a);
    return 1;
}

} // namespace

int SyncLaterLayoutSizes(COperation& op, const OperationRecord& rec, IPart* pPart)
{
    if (!pPart)
        return 1;
    IDisk* pDisk = pPart->GetDisk();
    const int64_t nBps = pDisk && pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    const int64_t nNear = (int64_t(32) << 20) / nBps;
    const int64_t nStart = pPart->GetStartSector();
    bool bLater = false;
    for (int i = 0; i < op.GetCount(); ++i) {
        OperationRecord* pRec = op.GetRecord(i);
        if (!pRec)
            continue;
        if (pRec == &rec) {
            bLater = true;
            continue;
        }
        if (!bLater ||
            (OptTypeOf(pRec->Type).bSizesOwnPart && pRec->DiskIndex == rec.DiskIndex && pRec->StartSector == nStart))
            continue;
        IPart* pLater = FindPart(pRec->Snapshot, rec.DiskIndex, nStart);
        if (!pLater || Distance(pLater->GetEntryTotalSector(), pPart->GetEntryTotalSector()) >= nNear)
            continue;
        pLater->SetEntryTotalSector(pPart->GetEntryTotalSector());
        pLater->SetTotalSector(pPart->GetTotalSector());
        if (IPartMgr* pPm = FindPartMgr(pRec->Snapshot, rec.DiskIndex))
            pPm->RefreshUnallocated(0);
    }
    return 1;
}

// After a move of the running Windows' system or Windows partition: the
// store on the system partition names both where the layout now has them.
// The move itself is done; a store that could not follow is said as the
// move's boot-repair errors, never as plain success.
void RepointStoreAfterMove(COperation& op, const OperationRecord& rec, IProgress& progress, IPart* pOld)
{
    IPart* pSystem = FindSystemPart(rec.Snapshot);
    IPart* pWindows = nullptr;
    for (IDisk* pDisk = rec.Snapshot ? rec.Snapshot->GetFirstDisk() : nullptr; pDisk && !pWindows;
         pDisk = rec.Snapshot->GetNextDisk()) {
        IPartMgr* pMgr = pDisk->GetPartMgr();
        for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p && !pWindows; p = pMgr->GetNextPart())
            if (p->IsBoot() && !FsIsFree(p->GetFileSystem()))
                pWindows = p;
    }
    if (!pWindows && pOld->IsBoot())
        pWindows = FindPart(rec.Snapshot, rec.DiskIndex, rec.NewStartSector);
    op.FileBcdRequest(1, pWindows ? pWindows->GetDisk()->GetDiskIndex() : -1,
                      pWindows ? pWindows->GetStartSector() : 0, pSystem ? pSystem->GetDisk()->GetDiskIndex() : -1,
                      pSystem ? pSystem->GetStartSector() : 0);
    if (pSystem && pWindows && op.ReplaceBcdIfRequested())
        return;
    GetObjectLog()->Write("%s: The move completed with boot-repair errors: the boot store does not name the moved "
                          "partition.",
                          ZX_LOC);
    progress.AppendLog(L"The move completed with boot-repair errors: the boot store does not name the moved "
                       L"partition.");
}

// After a move of the running Windows' own partition (image disks, where
// its files are reached while it does not run): the C: value of its SYSTEM
// hive's MountedDevices names the new place, or Windows would find its
// system volume where no partition starts. Said as the move's boot-repair
// errors when that cannot be written.
void FixMountedDevicesAfterMove(const OperationRecord& rec, IProgress& progress, int64_t nOldStart,
                                int64_t nNewStart)
{
    unsigned nFix = REG_FIX_NO_WINDOWS;
    const PartFilesResult result =
        RunOnRunningWindowsFiles(RunningWindowsVolume::Windows, [&](const std::wstring& strRoot) {
            CRegHelper reg;
            nFix = reg.SetPartitionPos(strRoot, rec.DiskIndex, static_cast<uint64_t>(nOldStart), rec.DiskIndex,
                                       static_cast<uint64_t>(nNewStart));
            // A volume without a whole Windows has no letter of its own to follow.
            return nFix == REG_FIX_DONE || nFix == REG_FIX_NO_WINDOWS;
        });
    if (result == PartFilesResult::Done || result == PartFilesResult::Unreachable)
        return;
    GetObjectLog()->Write("%s: The move completed with boot-repair errors: MountedDevices does not name the moved "
                          "partition (%u).",
                          ZX_LOC, nFix);
    progress.AppendLog(L"The move completed with boot-repair errors: the Windows' letter C: does not name the "
                       L"moved partition.");
}

// After a move of the running Windows' system or Windows partition: its
// boot store and, for the Windows partition, its letter C: follow. Both
// rewrite what names the old place only, so they may run again.
void FollowSystemMove(COperation& op, const OperationRecord& rec, IProgress& progress, IPart* pOld,
                      int64_t nOldStart, int64_t nNewStart)
{
    RepointStoreAfterMove(op, rec, progress, pOld);
    if (pOld->IsBoot())
        FixMountedDevicesAfterMove(rec, progress, nOldStart, nNewStart);
}

// After the new table: boot.ini and the drive letters of the disk's other
// volumes follow it, and Windows re-reads the volume.
int FinishAfterTable(COperation& op, OperationRecord& rec, IProgress& progress, const ExecTarget& t,
                     const char* pszExecutor)
{
    if (!UpdateBootIni(&op, t.pOldMgr, t.pNewMgr, &progress, 0)) {
        GetObjectLog()->Write("%s: Failed to UpdateBootIni in %s.", ZX_LOC, pszExecutor);
        return 0;
    }
    if (!UpdateMountPoint(t.pNewMgr, 0)) {
        progress.SetErrorCode(ErrCode_MountPoints);
        GetObjectLog()->Write("%s: Failed to Update mount point for PartMgr in %s.", ZX_LOC, pszExecutor);
        return 0;
    }
    SyncWithSystem(rec);
    progress.SetStatusText(L" ");
    progress.SetPercent(100);
    return progress.GetErrorCode() == 0 ? 1 : 0;
}

MoveCase MoveCaseOf(int64_t nNewSize, int64_t nOldSize, int64_t nOldStart, int64_t nNewStart)
{
    const bool bMoves = nOldStart != nNewStart;
    if (nNewSize > nOldSize)
        return bMoves ? Move_GrowAndMove : Move_GrowInPlace;
    if (nNewSize < nOldSize)
        return bMoves ? Move_ShrinkAndMove : Move_ShrinkInPlace;
    return bMoves ? Move_MoveOnly : Move_None;
}

const MoveStepRow* NtfsMoveSteps(MoveCase eCase)
{
    return FindRow(kNtfsSteps, sizeof(kNtfsSteps) / sizeof(kNtfsSteps[0]), eCase);
}

const MoveStepRow* FatMoveSteps(MoveCase eCase)
{
    return FindRow(kFatSteps, sizeof(kFatSteps) / sizeof(kFatSteps[0]), eCase);
}

int MoveResizeNtfs(COperation& op, OperationRecord& rec, IProgress& progress, int32_t bBoot, int64_t nNewSize,
                   int64_t nOldSize, int64_t nOldStart, int64_t nNewStart, IPart* pNew, IPart* pOld,
                   wchar_t chLetter, int32_t& bMoved, int32_t& nResult, int32_t& bOnline)
{
    bOnline = 0;
    const MoveCase eCase = MoveCaseOf(nNewSize, nOldSize, nOldStart, nNewStart);
    const MoveStepRow* pRow = NtfsMoveSteps(eCase);
    if (!pRow) {
        // Nothing to change is no work done: not a success.
        progress.SetErrorCode(ErrCode_Param);
        GetObjectLog()->Write("%s: Neither the start nor the size of the NTFS partition changes.", ZX_LOC);
        return nResult = 0;
    }
    const DriverArgs a{rec, progress, bBoot, nNewSize, nOldSize, nOldStart, nNewStart, pNew, pOld, chLetter};
    if (eCase == Move_GrowInPlace)
        return nResult = GrowNtfsInPlace(op, a, *pRow, bOnline);
    if (!HoldVolume(rec, progress, nOldStart, chLetter))
        return nResult = 0;
    nResult = RunSteps(a, *pRow, eCase, true, bMoved);
    if (nResult && eCase == Move_ShrinkInPlace)
        progress.SetErrorCode(0);
    return nResult;
}

int MoveResizeFat(COperation&, OperationRecord& rec, IProgress& progress, int32_t bBoot, int64_t nNewSize,
                  int64_t nOldSize, int64_t nOldStart, int64_t nNewStart, IPart* pNew, IPart* pOld, wchar_t chLetter,
                  int32_t& bMoved, int32_t& nResult)
{
    if (!HoldVolume(rec, progress, nOldStart, chLetter))
        return nResult = 0;
    const MoveCase eCase = MoveCaseOf(nNewSize, nOldSize, nOldStart, nNewStart);
    const MoveStepRow* pRow = FatMoveSteps(eCase);
    if (!pRow) {
        progress.SetErrorCode(ErrCode_Param);
        GetObjectLog()->Write("%s: Neither the start nor the size of the FAT partition changes.", ZX_LOC);
        return nResult = 0;
    }
    const DriverArgs a{rec, progress, bBoot, nNewSize, nOldSize, nOldStart, nNewStart, pNew, pOld, chLetter};
    nResult = RunSteps(a, *pRow, eCase, false, bMoved);
    return nResult;
}

int MoveExFat(COperation&, OperationRecord& rec, IProgress& progress, int32_t, int64_t nNewSize, int64_t nOldSize,
              int64_t nOldStart, int64_t nNewStart, IPart* pNew, IPart* pOld, wchar_t chLetter, int32_t& bMoved,
              int32_t& nResult)
{
    if (nNewSize != nOldSize || nNewStart == nOldStart) {
        GetObjectLog()->Write("%s: Total Sectors is changed, EXFAT is not support for resize", ZX_LOC);
        progress.SetErrorCode(kErrExFatResize);
        return nResult = 0;
    }
    if (!HoldVolume(rec, progress, nOldStart, chLetter))
        return nResult = 0;
    // An overlapping move keeps the copy's journal, so that the next start
    // finishes one a cut stopped.
    std::wstring strJournal;
    if (pNew) {
        bool bStop = false;
        const DriverArgs a{rec, progress, 0, nNewSize, nOldSize, nOldStart, nNewStart, pNew, pOld, chLetter};
        strJournal = BeginDriverJournal(a, &bStop);
        if (bStop)
            return nResult = 0;
    }
    if (!OptTypeOf(rec.Type).bMovesInOwnStage)
        progress.StartStage(96);
    ExFatMoveRecord r;
    std::memset(&r, 0, sizeof(r));
    r.hVolume = -1;
    r.nSrcDisk = static_cast<uint32_t>(rec.DiskIndex);
    r.nSrcStart = nOldStart;
    r.nUsedSectors = pOld->GetUsedSector();
    r.nDstDisk = static_cast<uint32_t>(rec.DiskIndex);
    r.nDstStart = nNewStart;
    r.bPrimary = pOld->IsPrimary() ? 1 : 0;
    r.nTableSectors = nOldSize;
    r.nTableSectors2 = nOldSize;
    bMoved = 1;
    nResult = ExFatMoveVolumeJournaled(r, &progress, strJournal.empty() ? nullptr : strJournal.c_str()) ? 1 : 0;
    if (!nResult)
        EnsureErrorCode(progress, ErrCode_Write);
    return nResult;
}

int MoveSectors(OperationRecord& rec, IProgress& progress, int64_t nNewSize, int64_t nOldSize, int64_t nOldStart,
                int64_t nNewStart, int32_t& bMoved, IPart* pNew)
{
    if (nNewStart == nOldStart) {
        // An entry that grows in place keeps its sectors where they are.
        if (nNewSize >= nOldSize)
            return 1;
        progress.SetErrorCode(ErrCode_Param);
        GetObjectLog()->Write("%s: A partition without a file-system engine is not shrunk in place.", ZX_LOC);
        return 0;
    }
    SectorCopyParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    p.nSourceDisk = static_cast<uint32_t>(rec.DiskIndex);
    p.nSectorCount = nNewSize < nOldSize ? nNewSize : nOldSize;
    p.nTargetDisk = static_cast<uint32_t>(rec.DiskIndex);
    p.nTargetStart = nNewStart;
    p.nSourceStart = nOldStart;
    std::wstring strJournal;
    if (pNew) {
        bool bStop = false;
        const DriverArgs a{rec, progress, 0, nNewSize, nOldSize, nOldStart, nNewStart, pNew, pNew, L'\0'};
        strJournal = BeginDriverJournal(a, &bStop);
        if (bStop)
            return 0;
        p.pszJournal = strJournal.empty() ? nullptr : strJournal.c_str();
    }
    progress.SetCancelable(0);
    bMoved = 1;
    CSectorMover mover(p);
    if (!mover.Move(&progress)) {
        EnsureErrorCode(progress, ErrCode_Write);
        return 0;
    }
    return 1;
}

namespace {

// What both orders of the move/resize executor work on.
struct MoveJob {
    ExecTarget t;
    IPart* pOld = nullptr;
    IPart* pNew = nullptr;
    int32_t nFs = 0;
    int64_t nOldStart = 0, nNewStart = 0, nOldSize = 0, nNewSize = 0;
    wchar_t chLetter = L'*';
    // The running Windows' system or Windows partition changes its start.
    bool bSystemMoves = false;
};

// The lookups and checks before either order changes anything.
bool BeginMoveJob(COperation& op, OperationRecord& rec, IProgress& progress, MoveJob& j, const char* pszExecutor)
{
    j.t = LookupTarget(op, rec);
    j.pOld = j.t.pOld;
    j.pNew = FindPart(j.t.pNewSnap, rec.DiskIndex, rec.NewStartSector);
    if (!j.pOld || !j.pNew || !j.t.pNewMgr || !j.t.pOldMgr) {
        progress.SetErrorCode(ErrCode_Param);
        GetObjectLog()->Write("%s: The layout of the record is missing in %s.", ZX_LOC, pszExecutor);
        return false;
    }
    j.nFs = j.pNew->GetFileSystem();
    progress.SetCancelable(FsBySectors(j.nFs) ? 0 : 1);
    const std::string strOverlap = std::string("Partition Overlap in ") + pszExecutor + ".";
    if (!CheckTableOverlap(j.t.pNewMgr, progress, strOverlap.c_str()))
        return false;
    if (MoveJournalPending(static_cast<uint32_t>(rec.DiskIndex))) {
        progress.SetErrorCode(ErrCode_Param);
        return false;
    }
    if (j.pNew->GetStartSector() == 0) {
        GetObjectLog()->Write("%s: Invalid Params.", ZX_LOC);
        progress.SetErrorCode(ErrCode_Param);
        return false;
    }
    j.nOldStart = rec.StartSector;
    j.nNewStart = rec.NewStartSector;
    j.nOldSize = j.pOld->GetEntryTotalSector();
    j.nNewSize = j.pNew->GetEntryTotalSector();
    j.chLetter = j.pOld->GetDirveLetter();
    // The running Windows' partitions move where their store follows them
    // (image disks; the store's copy was prepared when the move was queued).
    j.bSystemMoves = j.nNewStart != j.nOldStart && IsRunningWindowsPart(j.pOld);
    if (j.bSystemMoves && !VolumesAreImages()) {
        // The boot store would still point at the old place.
        GetObjectLog()->Write("%s: The partition holds the running Windows; it is not moved.", ZX_LOC);
        progress.SetErrorCode(ErrCode_Param);
        return false;
    }
    // Every step's engine looks at the volume first: a volume it would
    // refuse in its second step must not have been moved by its first.
    const bool bResized = MoveCaseOf(j.nNewSize, j.nOldSize, j.nOldStart, j.nNewStart) != Move_MoveOnly;
    return IsEngineLessFs(j.nFs) ||
           CheckVolumeBeforeChange(j.pOld, true, bResized ? j.pNew->GetTotalSector() : 0,
                                   static_cast<uint32_t>(j.pNew->GetClusterSectors()), progress);
}

// The data step: the file system's driver, or the sector copy for file
// systems without an engine (and encrypted volumes). bOwnStage: the sector
// copy opens its stage itself.
int RunMoveData(COperation& op, OperationRecord& rec, IProgress& progress, const MoveJob& j, bool bOwnStage,
                int32_t& bOnline)
{
    int32_t bMoved = 0, nResult = 0;
    if (j.pOld->IsBitLocker() || FsBySectors(j.nFs)) {
        if (bOwnStage)
            progress.StartStage(95);
        return MoveSectors(rec, progress, j.nNewSize, j.nOldSize, j.nOldStart, j.nNewStart, bMoved, j.pNew);
    }
    if (const FsRow* pFs = FindFs(j.nFs); pFs && pFs->pfnMoveResize)
        return pFs->pfnMoveResize({op, rec, progress, 0, j.nNewSize, j.nOldSize, j.nOldStart, j.nNewStart, j.pNew,
                                   j.pOld, j.chLetter, bMoved, nResult, bOnline});
    // Free space has no data to move: no work is no success.
    progress.SetErrorCode(ErrCode_Param);
    GetObjectLog()->Write("%s: No data step for file system %d in _Movsize.", ZX_LOC, j.nFs);
    return 0;
}

// The second order, taken outside WinPE when the marker of newer Windows 10
// releases is present: boot.ini follows the new layout before the data
// moves (and goes back when the data step fails), the table is written
// after it, and no drive letter is attached: Windows gives the moved volume
// its letter back itself.
int MovsizeSecondOrder(COperation& op, OperationRecord& rec, IProgress& progress)
{
    MoveJob j;
    if (!BeginMoveJob(op, rec, progress, j, "_Movsize1703"))
        return 0;
    if (!UpdateBootIni(&op, j.t.pOldMgr, j.t.pNewMgr, &progress, 0)) {
        GetObjectLog()->Write("%s: Failed to UpdateBootIni in _Movsize.", ZX_LOC);
        EnsureErrorCode(progress, ErrCode_Unspecified);
        return 0;
    }
    progress.StartStage(95);
    int32_t bOnline = 0;
    const int nResult = RunMoveData(op, rec, progress, j, false, bOnline);
    progress.SetPercent(100);
    progress.StartStage(4);
    if (!nResult) {
        EnsureErrorCode(progress, ErrCode_Unspecified);
        op.ReleaseVolumeLock(rec.DiskIndex, j.nOldStart, &rec.LockId);
        op.ReleaseVolumeLock(rec.DiskIndex, j.nNewStart, &rec.LockId);
        // boot.ini names the partitions as they still are.
        if (!UpdateBootIni(&op, j.t.pNewMgr, j.t.pOldMgr, &progress, 0))
            GetObjectLog()->Write("%s: Failed to restore boot.ini in _Movsize1703.", ZX_LOC);
        return 0;
    }
    if (bOnline) {
        // Windows already grew the partition in the disk's layout.
        progress.SetPercent(100);
        return 1;
    }
    progress.SetPercent(0);
    progress.SetStatusText(GetObjectLang()->GetString(L"0036").c_str());
    if (!j.t.pNewMgr->UpdatePartTable(0, j.pOld)) {
        // The data already lies at its new place: the queue stops here, as
        // in the first order.
        op.ReleaseVolumeLock(rec.DiskIndex, j.nNewStart, &rec.LockId);
        progress.SetErrorCode(ErrCode_UpdateTable);
        GetObjectLog()->Write("%s: Failed to UpdatePartTable in _Movsize1703.", ZX_LOC);
        return 0;
    }
    if (j.bSystemMoves)
        FollowSystemMove(op, rec, progress, j.pOld, j.nOldStart, j.nNewStart);
    EndMoveJournal(static_cast<uint32_t>(rec.DiskIndex));
    WaitAfterTableWrite();
    if (!UpdateMountPoint(j.t.pNewMgr, 0)) {
        progress.SetErrorCode(ErrCode_MountPoints);
        GetObjectLog()->Write("%s: Failed to Update mount point for PartMgr in _Movsize.", ZX_LOC);
        return 0;
    }
    op.ReleaseVolumeLock(rec.DiskIndex, j.nNewStart, &rec.LockId);
    SyncWithSystem(rec);
    progress.SetStatusText(L" ");
    progress.SetPercent(100);
    return progress.GetErrorCode() == 0 ? 1 : 0;
}

} // namespace

int RunSecondMoveStep(const MoveTablePlan& plan, IProgress& progress)
{
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    std::unique_ptr<IDiskMgr> pNewDm(CreateObjectDiskMgr());
    if (!pMgr || pMgr->InitManager() != 1 || !pNewDm || !pNewDm->InitDiskManager()) {
        progress.SetErrorCode(ErrCode_UpdateTable);
        return 0;
    }
    const int32_t nDisk = static_cast<int32_t>(plan.nDiskIndex);
    IPartMgr* pOldPm = FindPartMgr(pMgr->GetLast(), nDisk);
    IPartMgr* pNewPm = FindPartMgr(pNewDm.get(), nDisk);
    IPart* pOld = pOldPm ? FindPartInMgr(pOldPm, plan.nMidStart) : nullptr;
    IPart* pNew = pNewPm ? FindPartInMgr(pNewPm, plan.nMidStart) : nullptr;
    if (!pOld || !pNew) {
        GetObjectLog()->Write("%s: No partition at the middle entry %lld of the move.", ZX_LOC,
                              static_cast<long long>(plan.nMidStart));
        progress.SetErrorCode(ErrCode_Param);
        return 0;
    }
    // The new place and size exactly as the record planned them.
    pNew->SetStartSector(plan.nNewStart);
    pNew->SetTotalSector(plan.nTotalSectors);
    pNew->SetEntryTotalSector(plan.nEntrySectors);
    pNew->SetRelativeSector(plan.nRelativeSector);
    pNewPm->RefreshUnallocated(0);
    COperation op;
    op.Init(pMgr.get());
    OperationRecord rec;
    rec.Type = Opt_Movsize;
    rec.Snapshot = pNewDm.get();
    rec.DiskIndex = nDisk;
    rec.StartSector = plan.nMidStart;
    rec.NewStartSector = plan.nNewStart;
    const int32_t nFs = pOld->GetFileSystem();
    int32_t bMoved = 0, nResult = 0, bOnline = 0;
    progress.StartStage(95);
    if (nFs == FSys_Ntfs)
        MoveResizeNtfs(op, rec, progress, 0, plan.nEntrySectors, pOld->GetEntryTotalSector(), plan.nMidStart,
                       plan.nNewStart, pNew, pOld, L'*', bMoved, nResult, bOnline);
    else if (nFs == FSys_Fat32 || nFs == FSys_Fat16 || nFs == FSys_Fat12)
        MoveResizeFat(op, rec, progress, 0, plan.nEntrySectors, pOld->GetEntryTotalSector(), plan.nMidStart,
                      plan.nNewStart, pNew, pOld, L'*', bMoved, nResult);
    else
        progress.SetErrorCode(ErrCode_Param);
    if (!nResult) {
        EnsureErrorCode(progress, ErrCode_Write);
        GetObjectLog()->Write("%s: The move's second step failed (%d).", ZX_LOC, progress.GetErrorCode());
        return 0;
    }
    if (!WriteMoveStepEntry(plan, false, &progress))
        return 0;
    FollowSystemMoveAfterCut(plan, progress);
    EndMoveJournal(plan.nDiskIndex);
    return 1;
}

void FollowSystemMoveAfterCut(const MoveTablePlan& plan, IProgress& progress)
{
    if (plan.nNewStart == plan.nOldStart)
        return;
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    if (!pMgr || pMgr->InitManager() != 1)
        return;
    IPart* pPart = FindPart(pMgr->GetLast(), static_cast<int32_t>(plan.nDiskIndex), plan.nNewStart);
    if (!pPart || !IsRunningWindowsPart(pPart))
        return;
    GetObjectLog()->Write("%s: The running Windows' partition moved before a cut; its store and letter follow now.",
                          ZX_LOC);
    COperation op;
    op.Init(pMgr.get());
    OperationRecord rec;
    rec.Type = Opt_Movsize;
    rec.Snapshot = pMgr->GetLast();
    rec.DiskIndex = static_cast<int32_t>(plan.nDiskIndex);
    rec.StartSector = plan.nOldStart;
    rec.NewStartSector = plan.nNewStart;
    FollowSystemMove(op, rec, progress, pPart, plan.nOldStart, plan.nNewStart);
}

int _Movsize1703(COperation& op, OperationRecord& rec, IProgress& progress)
{
    return MovsizeSecondOrder(op, rec, progress);
}

int _Movsize(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.StartStage(1);
    progress.SetPercent(100);
    if (!ExecIsWinPE() && IsMark2TagPresent())
        return _Movsize1703(op, rec, progress);
    MoveJob j;
    if (!BeginMoveJob(op, rec, progress, j, "_Movsize"))
        return 0;
    int32_t bOnline = 0;
    const int nResult = RunMoveData(op, rec, progress, j, true, bOnline);
    progress.SetPercent(100);
    if (nResult && bOnline) {
        // Windows grew the partition in the disk's layout and its file
        // system: table, letters and boot files need no change.
        return 1;
    }
    progress.StartStage(2);
    if (!nResult) {
        EnsureErrorCode(progress, ErrCode_Unspecified);
        op.ReleaseVolumeLock(rec.DiskIndex, j.nOldStart, &rec.LockId);
        return 0;
    }

    progress.SetPercent(0);
    if (!j.t.pNewMgr->UpdatePartTable(0, j.pOld)) {
        // The data already lies at its new place: the queue must stop here.
        op.ReleaseVolumeLock(rec.DiskIndex, j.nNewStart, &rec.LockId);
        progress.SetErrorCode(ErrCode_UpdateTable);
        GetObjectLog()->Write("%s: Failed to UpdatePartTable in _Movsize.", ZX_LOC);
        return 0;
    }
    // The running Windows' store and letter follow before the plan goes: a
    // cut between has the next start make them follow.
    if (j.bSystemMoves)
        FollowSystemMove(op, rec, progress, j.pOld, j.nOldStart, j.nNewStart);
    EndMoveJournal(static_cast<uint32_t>(rec.DiskIndex));
    WaitAfterTableWrite();
    op.ReleaseVolumeLock(rec.DiskIndex, j.nNewStart, &rec.LockId);
    if (!AttachDriveLetter(&op, j.pNew->GetDirveLetter(), rec.DiskIndex, j.nNewStart, &progress)) {
        GetObjectLog()->Write("%s: Failed to AttachDriveLetter in _Movsize.", ZX_LOC);
        return 0;
    }
    progress.SetPercent(50);
    return FinishAfterTable(op, rec, progress, j.t, "_Movsize");
}

int _Split(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(1);
    const SplitBlock* pBlock = reinterpret_cast<const SplitBlock*>(static_cast<uintptr_t>(rec.Param));
    const ExecTarget t = LookupTarget(op, rec);
    IPart* pOld = t.pOld;
    IPart* pKept = FindPart(t.pNewSnap, rec.DiskIndex, rec.NewStartSector);
    IPart* pNew = pBlock ? pBlock->pNew : nullptr;
    if (!pBlock || !pOld || !pKept || !pNew || !t.pNewMgr) {
        GetObjectLog()->Write("%s: Get part error!", ZX_LOC);
        progress.SetErrorCode(ErrCode_Param);
        return 0;
    }
    const int32_t nFs = pKept->GetFileSystem();
    if (!FsResizes(nFs)) {
        // No engine shrinks it: no work is no success.
        GetObjectLog()->Write("%s: No engine splits file system %d.", ZX_LOC, nFs);
        progress.SetErrorCode(ErrCode_Param);
        return 0;
    }
    const int64_t nOldStart = rec.StartSector, nKeptStart = pKept->GetStartSector();
    const bool bMoves = nKeptStart != nOldStart;
    const wchar_t chLetter = pOld->GetDirveLetter();
    if (bMoves && MoveJournalPending(static_cast<uint32_t>(rec.DiskIndex))) {
        progress.SetErrorCode(ErrCode_Param);
        return 0;
    }
    if (!CheckVolumeBeforeChange(pOld, true, pKept->GetTotalSector(), static_cast<uint32_t>(pKept->GetClusterSectors()),
                                 progress))
        return 0;
    if (!HoldVolume(rec, progress, nOldStart, chLetter))
        return 0;
    const bool bNtfs = FindFs(nFs)->eDriver == Driver_Ntfs;
    const DriverArgs a{rec, progress, 0, pKept->GetEntryTotalSector(), pOld->GetEntryTotalSector(), nOldStart,
                       nKeptStart, pKept, pOld, chLetter, pNew};
    progress.StartStage(bMoves ? 40 : 70);
    bool bOk = bNtfs ? NtfsResizeAt(a, nOldStart, 0) : FatResizeAt(a, nOldStart, 0);
    if (bOk && bMoves) {
        progress.SetPercent(100);
        progress.StartStage(30);
        bOk = bNtfs ? NtfsMoveData(a, Move_ShrinkAndMove) : FatMoveData(a, Move_ShrinkAndMove);
    }
    if (bOk) {
        progress.SetPercent(100);
        progress.StartStage(20);
        const Geometry g = ReadGeometry(pNew->GetDisk());
        FillDefaultCluster(pNew, g.nBytesPerSector);
        if (const FsRow* pNewFs = FindFs(pNew->GetFileSystem()); pNewFs && pNewFs->pfnLayDown) {
            bOk = pNewFs->pfnLayDown(pNew, rec.DiskIndex, g, 0, progress) != 0;
            if (!bOk)
                GetObjectLog()->Write("%s: %s", ZX_LOC, pNewFs->pszFormatFailed);
        }
    }
    op.ReleaseVolumeLock(rec.DiskIndex, nOldStart, &rec.LockId);
    if (!bOk) {
        EnsureErrorCode(progress, ErrCode_Write);
        return 0;
    }
    progress.SetPercent(100);
    progress.StartStage(10);
    IPart* pTemplate = (pOld->IsSystem() || pOld->IsBoot()) ? pOld : nullptr;
    if (!CheckTableOverlap(t.pNewMgr, progress, "Partition Overlap in _Split.") ||
        !t.pNewMgr->UpdatePartTable(0, pTemplate)) {
        EnsureErrorCode(progress, ErrCode_UpdateTable);
        GetObjectLog()->Write("%s: Failed to UpdatePartTable in _Split.", ZX_LOC);
        return 0;
    }
    EndMoveJournal(static_cast<uint32_t>(rec.DiskIndex));
    progress.SetPercent(20);
    WaitAfterTableWrite();
    if (!AttachDriveLetter(&op, chLetter, rec.DiskIndex, nKeptStart, &progress) ||
        !AttachDriveLetter(&op, pNew->GetDirveLetter(), rec.DiskIndex, pNew->GetStartSector(), &progress)) {
        GetObjectLog()->Write("%s: Failed to AttachDriveLetter in _Split.", ZX_LOC);
        return 0;
    }
    progress.SetPercent(70);
    return FinishAfterTable(op, rec, progress, t, "_Split");
}
