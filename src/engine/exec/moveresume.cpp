// The move journal's place and the resume at start.
#include "engine/exec/moveresume.h"

#include "exfat/exfat.h"

#include <memory>
#include <mutex>

#include "engine/Include/DiskIO.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/optformat.h"
#include "engine/fs/fstable.h"
#include "engine/io/cpysector.h"
#include "engine/io/movejnl.h"
#include "engine/io/undolog.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "fat/fatcpy.h"
#include "fat/fatfiles.h"
#include "fat/fatresize.h"
#include "ntfs/ntfscpy.h"
#include "ntfs/ntfsfiles.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"

namespace {

constexpr int kResumeErrParam = 32;
constexpr int kResumeErrTable = 6;
constexpr uint32_t kMaxImageDisks = 64;

std::mutex g_FolderMutex;
std::wstring g_strFolder;

std::wstring ImageJournal(uint32_t nDisk)
{
    ImageDiskOptions opts;
    if (!PlatGetImageDiskOptions(nDisk, &opts) || opts.strPath.empty())
        return std::wstring();
    return opts.strPath + L".movejnl";
}

bool AnyImageDisk()
{
    ImageDiskOptions opts;
    return PlatGetImageDiskOptions(0, &opts);
}

// A split that a cut stopped: its new partition is laid again behind the
// moved one (the file system first, then the entry with the table write).
bool LaySplitPartition(const MoveTablePlan& plan, IPartMgr* pPm, IProgress* pProgress)
{
    NewPartParam n{};
    n.nStartSector = plan.nSplitStart;
    n.nSectors = plan.nSplitSectors;
    n.chLetter = L'*';
    n.bPrimary = plan.bSplitPrimary;
    n.nFileSystem = plan.nSplitFileSystem;
    n.nClusterSectors = static_cast<uint16_t>(plan.nSplitClusterSectors);
    for (size_t i = 0; i < 63 && i < plan.strSplitLabel.size(); ++i)
        n.szLabel[i] = plan.strSplitLabel[i];
    IPart* pNew = nullptr;
    if (!pPm->AddPart(&n, &pNew) || !pNew) {
        GetObjectLog()->Write("%s: The split's new partition at %lld cannot be laid again.", ZX_LOC,
                              static_cast<long long>(plan.nSplitStart));
        pProgress->SetErrorCode(kResumeErrTable);
        return false;
    }
    pNew->SetTotalSector(plan.nSplitSectors);
    pNew->SetEntryTotalSector(plan.nSplitEntrySectors);
    pNew->SetRelativeSector(plan.nSplitRelativeSector);
    pPm->RefreshUnallocated(0);
    const Geometry g = ReadGeometry(pNew->GetDisk());
    FillDefaultCluster(pNew, g.nBytesPerSector);
    int nOk = 1;
    if (const FsRow* pFs = FindFs(pNew->GetFileSystem()); pFs && pFs->pfnLayDown)
        nOk = pFs->pfnLayDown(pNew, static_cast<int32_t>(plan.nDiskIndex), g, 0, *pProgress);
    if (!nOk) {
        GetObjectLog()->Write("%s: The split's new partition cannot be formatted again.", ZX_LOC);
        if (pProgress->GetErrorCode() == 0)
            pProgress->SetErrorCode(kResumeErrTable);
        return false;
    }
    return true;
}

// A table just written is on the disk before the journal that a cut would
// need without it goes: the file system of the journal may keep the removal
// while the disk's cache loses the table.
bool FlushTableDisk(uint32_t nDisk)
{
    HANDLE h = OpenDisk(nDisk);
    const bool bOk = h != INVALID_HANDLE_VALUE && h != nullptr && PlatFlushFileBuffers(h);
    CloseDisk(h);
    if (!bOk)
        GetObjectLog()->Write("%s: Disk %u could not be flushed after its table was written.", ZX_LOC, nDisk);
    return bOk;
}

// Where the table puts the plan's partition now.
enum class PlanPlace { Old, Mid, New, Other };

PlanPlace TablePlaceOf(const MoveTablePlan& plan)
{
    std::unique_ptr<IDiskMgr> pDm(CreateObjectDiskMgr());
    if (!pDm || !pDm->InitDiskManager())
        return PlanPlace::Other;
    IPartMgr* pPm = FindPartMgr(pDm.get(), static_cast<int32_t>(plan.nDiskIndex));
    if (!pPm)
        return PlanPlace::Other;
    auto entryAt = [&](int64_t nStart, int64_t nEntry) {
        IPart* p = FindPartInMgr(pPm, nStart);
        return p && (nEntry == 0 || p->GetEntryTotalSector() == nEntry);
    };
    // Another start than the old one names that place alone.
    auto alone = [&](int64_t nStart) { return nStart == plan.nOldStart || !FindPartInMgr(pPm, plan.nOldStart); };
    // Plans of the first forms know no sizes: the start alone tells.
    const bool bSized = plan.nOldEntrySectors != 0;
    if (entryAt(plan.nNewStart, bSized ? plan.nEntrySectors : 0) && alone(plan.nNewStart) &&
        (bSized || plan.nNewStart != plan.nOldStart))
        return PlanPlace::New;
    if (plan.bMid && entryAt(plan.nMidStart, plan.nMidEntrySectors) && alone(plan.nMidStart))
        return PlanPlace::Mid;
    if (entryAt(plan.nOldStart, plan.nOldEntrySectors))
        return PlanPlace::Old;
    return PlanPlace::Other;
}

// Whether the table names the plan's new start and no longer its old one.
bool TableNamesNewStart(const MoveTablePlan& plan)
{
    if (plan.nNewStart == plan.nOldStart)
        return false;
    std::unique_ptr<IDiskMgr> pDm(CreateObjectDiskMgr());
    if (!pDm || !pDm->InitDiskManager())
        return false;
    IPartMgr* pPm = FindPartMgr(pDm.get(), static_cast<int32_t>(plan.nDiskIndex));
    return pPm && !FindPartInMgr(pPm, plan.nOldStart) && FindPartInMgr(pPm, plan.nNewStart);
}

// The table entry of the plan's middle (bMid) or last step: the partition
// found at the plan's old, middle or new start takes that place and size.
bool WriteStepEntry(const MoveTablePlan& plan, bool bMid, IProgress* pProgress)
{
    std::unique_ptr<IDiskMgr> pDm(CreateObjectDiskMgr());
    if (!pDm || !pDm->InitDiskManager()) {
        pProgress->SetErrorCode(kResumeErrTable);
        return false;
    }
    IPartMgr* pPm = FindPartMgr(pDm.get(), static_cast<int32_t>(plan.nDiskIndex));
    IPart* pPart = pPm ? FindPartInMgr(pPm, plan.nOldStart) : nullptr;
    if (!pPart && pPm && plan.bMid)
        pPart = FindPartInMgr(pPm, plan.nMidStart);
    if (!pPart && pPm)
        pPart = FindPartInMgr(pPm, plan.nNewStart);
    if (!pPart) {
        GetObjectLog()->Write("%s: No partition at %lld on disk %u for the move's table entry.", ZX_LOC,
                              static_cast<long long>(plan.nOldStart), plan.nDiskIndex);
        pProgress->SetErrorCode(kResumeErrTable);
        return false;
    }
    const int64_t nStart = bMid ? plan.nMidStart : plan.nNewStart;
    const int64_t nTotal = bMid ? plan.nMidSectors : plan.nTotalSectors;
    const int64_t nEntry = bMid ? plan.nMidEntrySectors : plan.nEntrySectors;
    if (pPart->GetStartSector() == nStart && pPart->GetEntryTotalSector() == nEntry && !(plan.bSplit && !bMid))
        return true;
    pPart->SetStartSector(nStart);
    pPart->SetTotalSector(nTotal);
    pPart->SetEntryTotalSector(nEntry);
    pPart->SetRelativeSector(bMid ? plan.nMidRelativeSector : plan.nRelativeSector);
    // A partition that turns primary or logical does so with its move: a
    // middle entry at the old place keeps its kind.
    if (plan.bPrimary >= 0 && !(bMid && plan.bResizeFirst))
        pPart->SetPrimary(plan.bPrimary);
    pPm->RefreshUnallocated(0);
    if (!bMid && plan.bSplit && !LaySplitPartition(plan, pPm, pProgress))
        return false;
    if (!pPm->UpdatePartTable(0, nullptr)) {
        GetObjectLog()->Write("%s: Failed to UpdatePartTable for the move's %s entry.", ZX_LOC,
                              bMid ? "middle" : "planned");
        pProgress->SetErrorCode(kResumeErrTable);
        return false;
    }
    if (!FlushTableDisk(plan.nDiskIndex)) {
        pProgress->SetErrorCode(kResumeErrTable);
        return false;
    }
    return true;
}

// The engine that wrote the journal carries its move on: 1 done, 2 the
// engine gave the old volume back instead (the table keeps its entry), 0 not.
int ResumeByKind(const std::wstring& strJournal, const MoveTablePlan& plan, IProgress* pProgress)
{
    uint32_t nKind = 0;
    {
        CMoveJournal journal;
        if (journal.Open(strJournal))
            nKind = journal.Head().nKind;
    }
    switch (nKind) {
    case kMoveJournalNtfs: {
        CNtfsMove mover;
        return ResumeNtfsMove(&mover, strJournal.c_str(), pProgress) != 0 ? 1 : 0;
    }
    case kMoveJournalFat: {
        CFatCpy mover;
        return mover.Resume(strJournal.c_str(), pProgress) != 0 ? 1 : 0;
    }
    case kMoveJournalSectors: {
        if (!ResumeSectorMove(strJournal.c_str(), pProgress))
            return 0;
        // An exFAT volume names its own place in its boot regions.
        return ExFatRelocateBootRegions(plan.nDiskIndex, plan.nNewStart, pProgress) != 0 ? 1 : 0;
    }
    case kMoveJournalFatResize: {
        FatResizeEngine resizer;
        return resizer.Resume(strJournal.c_str(), pProgress);
    }
    case kMoveJournalUndo: {
        const int n = ResumeUndoStep(strJournal);
        if (!n)
            pProgress->SetErrorCode(kResumeErrTable);
        return n;
    }
    default:
        GetObjectLog()->Write("%s: The move journal is damaged or of no engine we have; it is left in place.", ZX_LOC);
        pProgress->SetErrorCode(kResumeErrParam);
        return 0;
    }
}

int ResumeOne(const std::wstring& strJournal, IProgress* pProgress)
{
    ILogFile* pLog = GetObjectLog();
    MoveTablePlan plan;
    const bool bJournal = CMoveJournal::Exists(strJournal);
    if (!ReadMoveTablePlan(strJournal, &plan)) {
        if (!bJournal) {
            // Neither a step in flight nor a record it could name.
            RemoveMoveJournal(strJournal);
            return 1;
        }
        pLog->Write("%s: A move journal without its plan is left in place.", ZX_LOC);
        pProgress->SetErrorCode(kResumeErrParam);
        return 0;
    }
    if (bJournal) {
        pLog->Write("%s: A move on disk %u from %lld to %lld did not end; it is finished now.", ZX_LOC,
                    plan.nDiskIndex, static_cast<long long>(plan.nOldStart), static_cast<long long>(plan.nNewStart));
        bool bMoveStep = true;
        bool bUndoStep = false;
        {
            CMoveJournal journal;
            if (journal.Open(strJournal)) {
                bMoveStep = journal.Head().nOldStart != journal.Head().nNewStart;
                bUndoStep = journal.Head().nKind == kMoveJournalUndo;
            }
        }
        const bool bFirstOfTwo = plan.bMid && bMoveStep != plan.bResizeFirst;
        // A table that names where the step ends had it done: only the
        // journal's removal was missing (and the table's write changed the
        // disk's first sector, by which the journal knows its disk). The
        // middle entry is written only after its step; a last step that
        // stays in place may have had its entry written first (a grow), so
        // only a new start tells that one.
        // A step that keeps an undo log says itself whether it was done
        // (the table cannot: a grow after a move starts where the move's
        // middle entry does).
        const bool bDone = !bUndoStep &&
                           (bFirstOfTwo ? TablePlaceOf(plan) == PlanPlace::Mid : TableNamesNewStart(plan));
        if (!bDone) {
            const int nResumed = ResumeByKind(strJournal, plan, pProgress);
            if (!nResumed)
                return 0;
            // The step is done: the table names where it left the volume. A
            // step that gave the volume back left it where the table names it.
            if (nResumed == 1 && !WriteStepEntry(plan, bFirstOfTwo, pProgress))
                return 0;
        }
        RemoveStepJournal(strJournal);
    }
    const PlanPlace place = TablePlaceOf(plan);
    if (place == PlanPlace::New) {
        FollowSystemMoveAfterCut(plan, *pProgress);
        RemoveMoveJournal(strJournal);
        pLog->Write("%s: The interrupted move is finished.", ZX_LOC);
        return 1;
    }
    if (!plan.bMid) {
        // A record of one step: it is given back, or it never began to write
        // (a plan alone).
        RemoveMoveJournal(strJournal);
        pLog->Write("%s: The interrupted move is settled.", ZX_LOC);
        return 1;
    }
    switch (place) {
    case PlanPlace::New:
        break;
    case PlanPlace::Old:
        // The record never took effect, or its step gave the volume back.
        RemoveMoveJournal(strJournal);
        pLog->Write("%s: The interrupted move left the partition where it was.", ZX_LOC);
        return 1;
    case PlanPlace::Mid:
        pLog->Write("%s: The move on disk %u stands at its middle entry (%lld); its second step runs now.", ZX_LOC,
                    plan.nDiskIndex, static_cast<long long>(plan.nMidStart));
        return RunSecondMoveStep(plan, *pProgress);
    case PlanPlace::Other:
        break;
    }
    pLog->Write("%s: The table names the partition of the interrupted move neither where it was nor where it "
                "goes; its plan is kept.",
                ZX_LOC);
    pProgress->SetErrorCode(kResumeErrTable);
    return 0;
}

}  // namespace

void SetMoveJournalFolder(const std::wstring& strFolder)
{
    std::lock_guard<std::mutex> lock(g_FolderMutex);
    g_strFolder = strFolder;
}

std::wstring MoveJournalPath(uint32_t nDisk)
{
    if (AnyImageDisk())
        return ImageJournal(nDisk);
    std::lock_guard<std::mutex> lock(g_FolderMutex);
    if (g_strFolder.empty())
        return std::wstring();
#ifdef _WIN32
    return g_strFolder + L"\\move.jnl";
#else
    return g_strFolder + L"/move.jnl";
#endif
}

std::wstring BeginMoveJournal(const MoveTablePlan& plan, bool* pPending)
{
    const std::wstring strPath = MoveJournalPath(plan.nDiskIndex);
    *pPending = MoveJournalPending(plan.nDiskIndex);
    if (*pPending)
        return std::wstring();
    if (strPath.empty() || !WriteMoveTablePlan(strPath, plan))
        return std::wstring();
    return strPath;
}

bool MoveJournalPending(uint32_t nDisk)
{
    const std::wstring strPath = MoveJournalPath(nDisk);
    if (strPath.empty() || !CMoveJournal::Exists(strPath))
        return false;
    GetObjectLog()->Write("%s: The journal of a move on disk %u that did not end is there; it is finished first.",
                          ZX_LOC, nDisk);
    return true;
}

bool WriteMoveStepEntry(const MoveTablePlan& plan, bool bMid, IProgress* pProgress)
{
    return WriteStepEntry(plan, bMid, pProgress);
}

void EndMoveJournal(uint32_t nDisk)
{
    const std::wstring strPath = MoveJournalPath(nDisk);
    if (strPath.empty())
        return;
    // Without a journal the old volume was never written over: a cut that
    // loses the table leaves it as it was, and the plan alone names nothing.
    // A journal that stays is finished by the next start.
    if (CMoveJournal::Exists(strPath) && !FlushTableDisk(nDisk))
        return;
    if (!RemoveMoveJournal(strPath))
        GetObjectLog()->Write("%s: The move journal could not be removed.", ZX_LOC);
}

int ResumeInterruptedMoves(IProgress* pProgress)
{
    int nResult = 1;
    if (AnyImageDisk()) {
        for (uint32_t n = 0; n < kMaxImageDisks; ++n) {
            ImageDiskOptions opts;
            if (!PlatGetImageDiskOptions(n, &opts))
                break;
            const std::wstring strPath = ImageJournal(n);
            if (!strPath.empty() && (CMoveJournal::Exists(strPath) || CMoveJournal::Exists(strPath + L".plan")) &&
                !ResumeOne(strPath, pProgress))
                nResult = 0;
        }
        return nResult;
    }
    const std::wstring strPath = MoveJournalPath(0);
    if (!strPath.empty() && (CMoveJournal::Exists(strPath) || CMoveJournal::Exists(strPath + L".plan")))
        nResult = ResumeOne(strPath, pProgress);
    return nResult;
}

int ResumeMovesAtStart(const std::wstring& strFolder)
{
    SetMoveJournalFolder(strFolder);
    // A change of a volume's files that a cut left half-written is given
    // back first (FAT and NTFS): it was made where the volume lay when it
    // was cut, before any move this start finishes.
    if (AnyImageDisk()) {
        // The images' folders are listed once each; a disk with no log
        // beside its image has nothing to settle.
        UndoLogFolders folders;
        for (uint32_t n = 0; n < kMaxImageDisks; ++n) {
            ImageDiskOptions opts;
            if (!PlatGetImageDiskOptions(n, &opts))
                break;
            if (!folders.AnyBeside(opts.strPath))
                continue;
            SettleFatFileLogs(n);
            SettleNtfsFileLogs(n);
        }
    }
    std::unique_ptr<IProgress> pProgress(CreateObjectPrg());
    if (!pProgress)
        return 0;
    const int nResult = ResumeInterruptedMoves(pProgress.get());
    if (!nResult)
        GetObjectLog()->Write("%s: A move that did not end could not be finished (error %d); its journal is kept.",
                              ZX_LOC, pProgress->GetErrorCode());
    return nResult;
}
