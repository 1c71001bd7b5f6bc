// The move journal's place and the resume at start.
#include "engine/exec/moveresume.h"

#include "exfat/exfat.h"

#include <memory>
#include <mutex>

#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/optformat.h"
#include "engine/fs/fstable.h"
#include "engine/io/cpysector.h"
#include "engine/io/movejnl.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "fat/fatcpy.h"
#include "fat/fatresize.h"
#include "ntfs/ntfscpy.h"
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

// The table entry of the plan: the partition found at the old start takes
// the new place. A table that already names the new place is left as it is.
bool WritePlannedEntry(const MoveTablePlan& plan, IProgress* pProgress)
{
    std::unique_ptr<IDiskMgr> pDm(CreateObjectDiskMgr());
    if (!pDm || !pDm->InitDiskManager()) {
        pProgress->SetErrorCode(kResumeErrTable);
        return false;
    }
    IPartMgr* pPm = FindPartMgr(pDm.get(), static_cast<int32_t>(plan.nDiskIndex));
    IPart* pPart = pPm ? FindPartInMgr(pPm, plan.nOldStart) : nullptr;
    if (!pPart) {
        if (pPm && FindPartInMgr(pPm, plan.nNewStart))
            return true;
        GetObjectLog()->Write("%s: No partition at %lld on disk %u for the resumed move.", ZX_LOC,
                              static_cast<long long>(plan.nOldStart), plan.nDiskIndex);
        pProgress->SetErrorCode(kResumeErrTable);
        return false;
    }
    pPart->SetStartSector(plan.nNewStart);
    pPart->SetTotalSector(plan.nTotalSectors);
    pPart->SetEntryTotalSector(plan.nEntrySectors);
    pPart->SetRelativeSector(plan.nRelativeSector);
    if (plan.bPrimary >= 0)
        pPart->SetPrimary(plan.bPrimary);
    pPm->RefreshUnallocated(0);
    if (plan.bSplit && !LaySplitPartition(plan, pPm, pProgress))
        return false;
    if (!pPm->UpdatePartTable(0, nullptr)) {
        GetObjectLog()->Write("%s: Failed to UpdatePartTable for the resumed move.", ZX_LOC);
        pProgress->SetErrorCode(kResumeErrTable);
        return false;
    }
    return true;
}

// Whether the table already names the plan's new place and no longer the old.
bool TableNamesNewPlace(const MoveTablePlan& plan)
{
    std::unique_ptr<IDiskMgr> pDm(CreateObjectDiskMgr());
    if (!pDm || !pDm->InitDiskManager())
        return false;
    IPartMgr* pPm = FindPartMgr(pDm.get(), static_cast<int32_t>(plan.nDiskIndex));
    return pPm && !FindPartInMgr(pPm, plan.nOldStart) && FindPartInMgr(pPm, plan.nNewStart);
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
    if (!CMoveJournal::Exists(strJournal)) {
        // A plan alone: the move had not begun to write.
        RemoveMoveJournal(strJournal);
        return 1;
    }
    if (!ReadMoveTablePlan(strJournal, &plan)) {
        pLog->Write("%s: A move journal without its plan is left in place.", ZX_LOC);
        pProgress->SetErrorCode(kResumeErrParam);
        return 0;
    }
    pLog->Write("%s: A move on disk %u from %lld to %lld did not end; it is finished now.", ZX_LOC, plan.nDiskIndex,
                static_cast<long long>(plan.nOldStart), static_cast<long long>(plan.nNewStart));
    if (TableNamesNewPlace(plan)) {
        // Only the journal's removal was missing.
        RemoveMoveJournal(strJournal);
        return 1;
    }
    const int nResumed = ResumeByKind(strJournal, plan, pProgress);
    if (!nResumed)
        return 0;
    if (nResumed == 1 && !WritePlannedEntry(plan, pProgress))
        return 0;
    RemoveMoveJournal(strJournal);
    pLog->Write("%s: The interrupted move is finished.", ZX_LOC);
    return 1;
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

void EndMoveJournal(uint32_t nDisk)
{
    const std::wstring strPath = MoveJournalPath(nDisk);
    if (!strPath.empty() && !RemoveMoveJournal(strPath))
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
    std::unique_ptr<IProgress> pProgress(CreateObjectPrg());
    if (!pProgress)
        return 0;
    const int nResult = ResumeInterruptedMoves(pProgress.get());
    if (!nResult)
        GetObjectLog()->Write("%s: A move that did not end could not be finished (error %d); its journal is kept.",
                              ZX_LOC, pProgress->GetErrorCode());
    return nResult;
}
