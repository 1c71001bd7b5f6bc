// The merge executor: two neighbouring partitions of one disk become one
// without losing data. The target survives; the source is emptied into a
// folder of the target and disappears. The executor works in cycles on a
// copy of the layout before the record: when the target has room, the
// source's files move into the folder; otherwise free space is cut off the
// source and the target grows over it. When the source holds no user files
// it leaves the table and the target grows over its whole extent.
//
// FAT and NTFS volumes: on image disks their files are reached in process
// (our own FAT file writer; ntfs-3g's library for NTFS),
// on Windows through the volume's name. Each volume is resized and moved by
// its own engine. The queue refuses a merge of any other file system, and of
// NTFS on image disks where this build cannot reach its files.
//
// Order of writes: files move only through verified copies (the copier);
// what a stopped merge left in a folder of copies is settled first, never
// removing a copy that may be the only one left;
// a volume is resized or moved only while no file access to it is open; the
// table is written after every step that moved data, so that it always names
// where each volume's data lies, and a growing entry is written before its
// volume grows. Each resize and move keeps a journal until the table names
// its result, so that a cut in its middle is finished (or, before the new
// layout's first write, undone) at the next start.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/apply/optexec.h"
#include "engine/exec/copyfile.h"
#include "engine/fs/fstable.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optsvc.h"
#include "engine/Include/DiskIO.h"
#include "engine/exec/moveresume.h"
#include "engine/io/movejnl.h"
#include "engine/lang/langfmt.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/winsvc/vol.h"
#include "fat/fatfiles.h"
#include "fat/fatstd.h"
#include "ntfs/ntfscpy.h"
#include "ntfs/ntfsfiles.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/ntfsstd.h"
#include "platform/clock.h"
#include "platform/osenv.h"
#include "platform/volfiles_route.h"

namespace {

constexpr int kMgErrNoDisk = 32;
constexpr int kMgErrVolumeName = 35;
constexpr int kMgErrLargest = 40;
constexpr int kMgErrNoSpace = 215;
constexpr int kMgErrCycles = 46;
constexpr int kMgErrStuck = 47;
constexpr int kMgErrFileSystem = 48;
// The cycle function's own code for too little space to cut.
constexpr int kMgOwnNoSpace = 0x111111;
constexpr int kMgMaxAttempts = 999;
constexpr int kMgMaxCycles = 10000;
int g_nMgCycleBound = kMgMaxCycles;
constexpr int64_t kMgMargin = 0x100000;

// The merge's steps follow the driver that resizes the volume.
bool MgIsNtfs(IPart* p)
{
    return FsDriverOf(p->GetFileSystem()) == Driver_Ntfs;
}

int64_t MgFree(IPart* p)
{
    return p->GetEntryTotalSector() - p->GetUsedSector();
}

int64_t MgCluster(IPart* p)
{
    return p->GetClusterSectors() ? p->GetClusterSectors() : 1;
}

// The start at or after nWanted that lies a whole number of the partition's
// clusters before its present start.
int64_t MgStartBefore(IPart* p, int64_t nWanted)
{
    const int64_t nSpc = MgCluster(p);
    const int64_t nStart = p->GetStartSector();
    if (nWanted >= nStart)
        return nStart;
    return nStart - (nStart - nWanted) / nSpc * nSpc;
}

// The files of the merge's two volumes, open for one file step. On image
// disks each volume is attached (FAT through our file writer, NTFS through
// ntfs-3g's library) under a root of its own and released again before any
// engine writes its sectors. bWrite false: the step only reads (an NTFS
// volume is then attached read-only, and not marked for a check).
class CMergeFileAccess {
public:
    CMergeFileAccess(CMergeFiles& mover, uint32_t nDisk, IPart* pSource, IPart* pTarget, bool bWrite = true)
        : m_mover(mover), m_nDisk(nDisk), m_router(PlatGetVolFiles())
    {
        m_bOk = true;
        if (!VolumesAreImages())
            return;
        for (IPart* p : {pSource, pTarget}) {
            if (!p)
                continue;
            const int64_t nStart = p->GetStartSector();
            const std::wstring strRoot = FatImageVolumeRoot(nDisk, nStart);
            IPlatVolFiles* pFiles = nullptr;
            if (MgIsNtfs(p)) {
                std::unique_ptr<CNtfsVolFiles> pNtfs =
                    AttachNtfsVolFiles(nDisk, nStart, p->GetEntryTotalSector(), strRoot, bWrite);
                // A volume marked for a check (an earlier change of its files
                // stopped in the middle) takes no change until it is checked.
                if (!pNtfs && PlatGetLastError() == PLAT_ERR_VOLUME_DIRTY)
                    m_bMarked = true;
                pFiles = pNtfs.get();
                if (pNtfs)
                    m_vecNtfs.push_back(std::move(pNtfs));
            } else {
                std::unique_ptr<CFatVolFiles> pFat = AttachFatVolFiles(nDisk, nStart, strRoot);
                pFiles = pFat.get();
                if (pFat)
                    m_vecFiles.push_back(std::move(pFat));
            }
            if (!pFiles) {
                m_bOk = false;
                return;
            }
            m_router.AddVolume(strRoot, pFiles);
            m_mover.SetVolumeRoot(nDisk, nStart, strRoot);
            m_vecStarts.push_back(nStart);
        }
        m_pScope = std::make_unique<CScopedVolFiles>(&m_router);
    }
    ~CMergeFileAccess() { Close(); }
    CMergeFileAccess(const CMergeFileAccess&) = delete;
    CMergeFileAccess& operator=(const CMergeFileAccess&) = delete;

    bool IsOpen() const { return m_bOk; }
    // Whether a volume was refused because it is marked for a check.
    bool IsMarkedForCheck() const { return m_bMarked; }
    // Releases the volumes; false when one of them could not be written
    // back whole.
    bool Close()
    {
        m_pScope.reset();
        bool bOk = true;
        for (auto& pFiles : m_vecFiles)
            if (pFiles && pFiles->IsAttached() && !pFiles->Detach())
                bOk = false;
        m_vecFiles.clear();
        for (auto& pFiles : m_vecNtfs)
            if (pFiles && pFiles->IsAttached() && !pFiles->Detach())
                bOk = false;
        m_vecNtfs.clear();
        for (int64_t nStart : m_vecStarts)
            m_mover.SetVolumeRoot(m_nDisk, nStart, std::wstring());
        m_vecStarts.clear();
        return bOk;
    }
    // A path in the target volume's root.
    bool TargetPath(const MergeVolume& target, const std::wstring& strName, std::wstring* pPath) const
    {
        std::wstring strRoot;
        if (VolumesAreImages())
            strRoot = FatImageVolumeRoot(target.nDisk, target.nStartSector);
        else if (!CMergeFiles::VolumeRoot(target, &strRoot))
            return false;
        *pPath = strRoot + L"\\" + strName;
        return true;
    }

private:
    CMergeFiles& m_mover;
    uint32_t m_nDisk;
    bool m_bOk = false;
    bool m_bMarked = false;
    CRoutedVolFiles m_router;
    std::vector<std::unique_ptr<CFatVolFiles>> m_vecFiles;
    std::vector<std::unique_ptr<CNtfsVolFiles>> m_vecNtfs;
    std::vector<int64_t> m_vecStarts;
    std::unique_ptr<CScopedVolFiles> m_pScope;
};

// One merge: the copy of the layout before the record and its objects.
struct MergeRun {
    COperation& op;
    OperationRecord& rec;
    IProgress& progress;
    uint32_t nDisk = 0;
    uint32_t nBps = 512;
    IPart* T = nullptr;  // the target
    IPart* S = nullptr;  // the source
    IPart* R = nullptr;  // the free region between them
    IPartMgr* PM = nullptr;
    IPartMgr* pBeforeMgr = nullptr;
    bool bTargetFirst = true;
    wchar_t chLetter = L'*';
    std::wstring strFolder;
    CMergeFiles mover;
    bool bDeleted = false;
    bool bJournal = false;  // a resize or move journal waits for the table
};

MergeVolume MgVolume(const MergeRun& m, IPart* p)
{
    return MergeVolume{m.nDisk, p->GetStartSector(), p->GetDirveLetter(), m.nBps};
}

// The used sectors of a volume as its table (FAT) or $Bitmap (NTFS) tells
// them now.
void MgRefreshUsed(const MergeRun& m, IPart* p)
{
    int32_t bConsistent = 0;
    const uint64_t nUsed =
        MgIsNtfs(p) ? static_cast<uint64_t>(std::max<int64_t>(
                          0, GetObjectNts()->GetUsedSectors(m.nDisk, p->GetStartSector(), &bConsistent, 1)))
                    : GetObjectFat()->GetUsedSectors(static_cast<int32_t>(m.nDisk),
                                                     static_cast<uint64_t>(p->GetStartSector()), &bConsistent, 1);
    if (nUsed)
        p->SetUsedSector(static_cast<int64_t>(nUsed));
}

int MgFail(MergeRun& m, int nCode, const char* pszLine)
{
    if (pszLine)
        GetObjectLog()->Write("%s: %s", ZX_LOC, pszLine);
    EnsureErrorCode(m.progress, nCode);
    return 0;
}

// A volume of the merge is marked for a check: the user is told to check
// it first.
int MgMarkedForCheck(MergeRun& m)
{
    m.progress.AppendLog(FormatCheckedKey(L"1233", "", L"A partition of the merge is marked for a check: an earlier "
                                                       L"change of its files did not end. Check the partition first; "
                                                       L"nothing was changed.")
                             .c_str());
    return MgFail(m, kMergeErrAccess, "A volume of the merge is marked for a check; it is checked before it changes.");
}

// The volumes of a file step were not opened: a volume marked for a check
// tells the user to check it first; any other failure gives nCode.
int MgAccessFailed(MergeRun& m, const CMergeFileAccess& access, int nCode, const char* pszLine)
{
    if (!access.IsMarkedForCheck())
        return MgFail(m, nCode, pszLine);
    return MgMarkedForCheck(m);
}

// Each volume is looked at by its engine before anything of the merge is
// written; one not closed cleanly is the merge's own refusal above.
bool MgCheckVolume(MergeRun& m, IPart* p)
{
    if (CheckVolumeBeforeChange(p, true, 0, 0, m.progress))
        return true;
    if (m.progress.GetErrorCode() == ErrCode_NotClean) {
        m.progress.SetErrorCode(0);
        MgMarkedForCheck(m);
    }
    return false;
}

bool MgCancelled(MergeRun& m)
{
    if (!m.progress.IsAborted())
        return false;
    m.progress.SetErrorCode(ErrCode_Cancelled);
    return true;
}

// The journal of a resize or move of p's volume to nNewStart, whose entry
// then has nEntrySectors; false (code 32) when one that did not end is there.
bool MgBeginJournal(MergeRun& m, IPart* p, int64_t nNewStart, int64_t nTotalSectors, int64_t nEntrySectors,
                    std::wstring* pPath)
{
    MoveTablePlan plan;
    plan.nDiskIndex = m.nDisk;
    plan.nOldStart = p->GetStartSector();
    plan.nNewStart = nNewStart;
    plan.nTotalSectors = nTotalSectors;
    plan.nEntrySectors = nEntrySectors;
    plan.nRelativeSector = p->IsPrimary() ? nNewStart : p->GetRelativeSector() + (nNewStart - p->GetStartSector());
    plan.nOldEntrySectors = p->GetEntryTotalSector();
    bool bPending = false;
    *pPath = BeginMoveJournal(plan, &bPending);
    if (bPending)
        return MgFail(m, kMgErrNoDisk, "A move that did not end is still journaled on the merge's disk.") != 0;
    m.bJournal = !pPath->empty();
    return true;
}

// A step failed: a journal the engine kept stays for the next start; a plan
// without one goes.
void MgEndFailedJournal(MergeRun& m)
{
    const std::wstring strPath = MoveJournalPath(m.nDisk);
    if (m.bJournal && !strPath.empty() && !CMoveJournal::Exists(strPath))
        EndMoveJournal(m.nDisk);
    m.bJournal = false;
}

// Resizes the NTFS volume of p in place to nNewSectors. The resizer keeps
// no journal of its own: until it writes the boot sector the volume is the
// old one, after it the new one, and either lies whole in the entry the
// table names at every step (a grow's entry is written before, a cut's
// after). The plan is written all the same, so that a journal of an
// unfinished move stops the merge here too.
bool MgNtfsResize(MergeRun& m, IPart* p, int64_t nNewSectors, int64_t nEntrySectors)
{
    const int64_t nOld = p->GetTotalSector();
    std::wstring strJournal;
    if (!MgBeginJournal(m, p, p->GetStartSector(), nNewSectors, nEntrySectors, &strJournal))
        return false;
    NtfsResizeParam r;
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.nDiskIndex = static_cast<int32_t>(m.nDisk);
    r.nStartSector = p->GetStartSector();
    r.nOldSectors = nOld;
    r.nFsSectors = nOld;
    r.nNewSectors = nNewSectors;
    r.bPrimary = p->IsPrimary();
    r.nSecPerClus = p->GetClusterSectors();
    std::swprintf(r.szVolumeName, 129, L"(%lc: %ls)", static_cast<wint_t>(p->GetDirveLetter()),
                  p->GetLabel() ? p->GetLabel() : L"");
    r.hSourceVolume = INVALID_HANDLE_VALUE;
    if (!GetObjectNts()->NtfsResize(&r, &m.progress, 0, 0)) {
        MgEndFailedJournal(m);
        return MgFail(m, ErrCode_Write, "The NTFS resize of the merge failed.") != 0;
    }
    p->SetTotalSector(nNewSectors);
    return true;
}

// Resizes the volume of p in place to nNewSectors (p's figures still the
// old ones), its entry to have nEntrySectors; on success p takes the new
// size (and for FAT the new cluster and code).
bool MgResize(MergeRun& m, IPart* p, int64_t nNewSectors, int64_t nEntrySectors)
{
    if (MgIsNtfs(p))
        return MgNtfsResize(m, p, nNewSectors, nEntrySectors);
    const int64_t nOld = p->GetTotalSector();
    const uint16_t nOldSpc = p->GetClusterSectors();
    const int32_t nOldFs = p->GetFileSystem();
    std::wstring strJournal;
    if (!MgBeginJournal(m, p, p->GetStartSector(), nNewSectors, nEntrySectors, &strJournal))
        return false;
    p->SetTotalSector(nNewSectors);
    FitFatVariant(nNewSectors, p);
    FitFatClusterSize(p, nNewSectors < nOld, nOldSpc, p->GetFileSystem());
    FatResizeParam r;
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.nDiskIndex = static_cast<int32_t>(m.nDisk);
    r.nStartSector = static_cast<uint64_t>(p->GetStartSector());
    r.nOldTotalSectors = static_cast<uint64_t>(nOld);
    r.nNewTotalSectors = static_cast<uint64_t>(nNewSectors);
    r.nOldSecPerClus = nOldSpc;
    r.nNewSecPerClus = p->GetClusterSectors();
    r.nFsType = p->GetFileSystem();
    r.pszJournal = strJournal.empty() ? nullptr : strJournal.c_str();
    if (!GetObjectFat()->FatResize(&r, &m.progress, 0)) {
        p->SetTotalSector(nOld);
        p->SetClusterSectors(nOldSpc);
        p->SetFileSystem(nOldFs);
        MgEndFailedJournal(m);
        return MgFail(m, ErrCode_Write, "The FAT resize of the merge failed.") != 0;
    }
    return true;
}

// Moves the NTFS volume of p to nNewStart with the used-cluster mover, which
// journals an overlapping move piece by piece.
bool MgNtfsMoveData(MergeRun& m, IPart* p, int64_t nNewStart, const std::wstring& strJournal)
{
    const int64_t nSpc = MgCluster(p);
    NtfsMoveParam mv;
    std::memset(static_cast<void*>(&mv), 0, sizeof(mv));
    mv.nDiskIndex = m.nDisk;
    mv.nOldStart = p->GetStartSector();
    mv.nSectorsToCopy = p->GetUsedSector();
    mv.nTargetDiskIndex = m.nDisk;
    mv.nNewStart = nNewStart;
    mv.nTotalClusters = static_cast<uint64_t>(p->GetTotalSector() / nSpc);
    mv.nSecPerClus = static_cast<int32_t>(nSpc);
    mv.bSetHiddenSectors = p->IsPrimary() ? 1 : 0;
    mv.hSourceVolume = INVALID_HANDLE_VALUE;
    mv.pszJournal = strJournal.empty() ? nullptr : strJournal.c_str();
    return GetObjectNts()->NtfsMove(&mv, &m.progress, 0);
}

// Moves the volume of p to nNewStart; p takes the new start.
bool MgMove(MergeRun& m, IPart* p, int64_t nNewStart)
{
    std::wstring strJournal;
    if (!MgBeginJournal(m, p, nNewStart, p->GetTotalSector(), p->GetEntryTotalSector(), &strJournal))
        return false;
    if (MgIsNtfs(p)) {
        p->SetOldStartSector(p->GetStartSector());
        if (!MgNtfsMoveData(m, p, nNewStart, strJournal)) {
            MgEndFailedJournal(m);
            return MgFail(m, ErrCode_Write, "The NTFS move of the merge failed.") != 0;
        }
        const int64_t nDelta = nNewStart - p->GetStartSector();
        p->SetStartSector(nNewStart);
        p->SetRelativeSector(p->IsPrimary() ? nNewStart : p->GetRelativeSector() + nDelta);
        return true;
    }
    FatMoveParam mv;
    std::memset(static_cast<void*>(&mv), 0, sizeof(mv));
    mv.hSource = -1;
    mv.nSrcDiskIndex = static_cast<int32_t>(m.nDisk);
    mv.nSrcStartSector = static_cast<uint64_t>(p->GetStartSector());
    mv.nUsedSectors = static_cast<uint64_t>(p->GetUsedSector());
    mv.nDstDiskIndex = static_cast<int32_t>(m.nDisk);
    mv.nDstStartSector = static_cast<uint64_t>(nNewStart);
    mv.bPrimary = p->IsPrimary();
    mv.pszJournal = strJournal.empty() ? nullptr : strJournal.c_str();
    p->SetOldStartSector(p->GetStartSector());
    if (!GetObjectFat()->FatMove(&mv, &m.progress, 0)) {
        MgEndFailedJournal(m);
        return MgFail(m, ErrCode_Write, "The FAT move of the merge failed.") != 0;
    }
    const int64_t nDelta = nNewStart - p->GetStartSector();
    p->SetStartSector(nNewStart);
    p->SetRelativeSector(p->IsPrimary() ? nNewStart : p->GetRelativeSector() + nDelta);
    return true;
}

bool MgWriteTable(MergeRun& m, IPart* pTemplate)
{
    m.PM->RefreshUnallocated(0);
    if (!CheckTableOverlap(m.PM, m.progress, "Partition Overlap in _Merge."))
        return false;
    if (!m.PM->UpdatePartTable(m.bDeleted ? 1 : 0, pTemplate)) {
        m.progress.SetErrorCode(ErrCode_UpdateTable);
        GetObjectLog()->Write("%s: Failed to UpdatePartTable in _Merge.", ZX_LOC);
        return false;
    }
    // The table names the journaled step's result: its journal goes.
    if (m.bJournal)
        EndMoveJournal(m.nDisk);
    m.bJournal = false;
    WaitAfterTableWrite();
    return true;
}

// Grows T by nAmount sectors: at its end, after T moved forward over them
// when the target is the second partition.
bool MgGrowTarget(MergeRun& m, int64_t nAmount)
{
    const int64_t nNew = m.T->GetEntryTotalSector() + nAmount;
    m.T->SetEntryTotalSector(nNew);
    // The entry grows first: a partition larger than its volume is whole.
    if (!MgWriteTable(m, m.T))
        return false;
    return MgResize(m, m.T, nNew, nNew);
}

// Moves the source's files into the folder while the budget lasts; the used
// figures of both follow the disk.
int MgMoveFiles(MergeRun& m)
{
    const int64_t nBudget = m.T->GetEntryTotalSector() - m.T->GetUsedSector() - kMgMargin;
    int64_t nDone = 0, nSecond = 0, nUndeleted = 0;
    int nResult = 0;
    {
        CMergeFileAccess access(m.mover, m.nDisk, m.S, m.T);
        if (!access.IsOpen())
            return MgAccessFailed(m, access, kMergeErrAccess, "The merge's volumes cannot be opened for their files.");
        nResult = m.mover.MoveVolumeToFolder(MgVolume(m, m.S), MgVolume(m, m.T),
                                             nBudget > 0 ? nBudget : m.T->GetEntryTotalSector() / 2,
                                             m.S->GetUsedSector() * m.nBps, nDone, nSecond, nUndeleted,
                                             m.strFolder, &m.progress);
        if (!access.Close())
            return MgFail(m, ErrCode_Write, "The merge's volumes could not be written back.");
    }
    MgRefreshUsed(m, m.S);
    MgRefreshUsed(m, m.T);
    if (!nResult)
        EnsureErrorCode(m.progress, kMergeErrCopy);
    return nResult;
}

bool MgSourceEmpty(MergeRun& m, bool* pEmpty)
{
    CMergeFileAccess access(m.mover, m.nDisk, m.S, nullptr, false);
    if (!access.IsOpen())
        return MgFail(m, kMergeErrAccess, "The merge's source cannot be opened for its files.") != 0;
    *pEmpty = m.mover.IsVolumeEmptyOfUserFiles(MgVolume(m, m.S));
    return access.Close() || MgFail(m, ErrCode_Write, "The merge's source could not be released.");
}

// What a stopped merge left in a folder of copies beside its merge folder,
// in the root of either volume, settled against the other one's files.
bool MgSettleStaging(MergeRun& m)
{
    CMergeFileAccess access(m.mover, m.nDisk, m.S, m.T);
    if (!access.IsOpen()) {
        MgAccessFailed(m, access, kMergeErrAccess, "The merge's volumes cannot be opened to settle what a stop left.");
        return false;
    }
    bool bOk = m.mover.SettleStaging(MgVolume(m, m.T), MgVolume(m, m.S), &m.progress) &&
               m.mover.SettleStaging(MgVolume(m, m.S), MgVolume(m, m.T), &m.progress);
    if (!access.Close())
        bOk = false;
    if (!bOk)
        return MgFail(m, kMergeErrAccess, "What a stopped merge left could not be settled.") != 0;
    return true;
}

// Makes the merge folder, named after the tick count (and the source's
// letter): a name that is taken (an earlier merge's folder made at the same
// count) gives way to the next count, so that files never go into a folder
// that holds others already.
bool MgCreateFolder(MergeRun& m)
{
    constexpr unsigned kTries = 100;
    CMergeFileAccess access(m.mover, m.nDisk, nullptr, m.T);
    const unsigned nTick = static_cast<unsigned>(PlatGetTickCount());
    const wchar_t chSource = m.S->GetDirveLetter();
    if (!access.IsOpen())
        return MgAccessFailed(m, access, kMergeErrFolder, "Failed to create the merge folder.") != 0;
    bool bOk = true;
    bool bTaken = true;
    for (unsigned n = 0; bOk && bTaken && n < kTries; ++n) {
        wchar_t szName[64];
        if (chSource >= L'A' && chSource <= L'Z')
            std::swprintf(szName, 64, L"%lc-drive-%u", static_cast<wint_t>(chSource), nTick + n);
        else
            std::swprintf(szName, 64, L"copied-drive-%u", nTick + n);
        std::wstring strPath;
        bOk = access.TargetPath(MgVolume(m, m.T), szName, &strPath);
        if (bOk && CMergeFiles::CreateFolder(strPath)) {
            m.strFolder = szName;
            bTaken = false;
        } else if (bOk && PlatGetLastError() != PLAT_ERR_ALREADY_EXISTS) {
            bOk = false;
        }
    }
    if (!access.Close())
        bOk = false;
    if (!bOk || bTaken)
        return MgFail(m, kMergeErrFolder, "Failed to create the merge folder.") != 0;
    return true;
}

// Takes the free region between the two into the target.
bool MgTakeRegion(MergeRun& m)
{
    const int64_t nRegion = m.R->GetTotalSector();
    if (m.bTargetFirst)
        return MgGrowTarget(m, nRegion) && MgWriteTable(m, m.T);
    const int64_t nNewStart = MgStartBefore(m.T, m.R->GetStartSector());
    const int64_t nGrow = m.T->GetStartSector() - nNewStart;
    if (nGrow <= 0)
        return true;
    if (!MgMove(m, m.T, nNewStart) || !MgWriteTable(m, m.T))
        return false;
    return MgGrowTarget(m, nGrow) && MgWriteTable(m, m.T);
}

// The source leaves the table; the target takes its place. 1 done.
int MgDropSource(MergeRun& m)
{
    int64_t nGrow = 0;
    const int64_t nSourceStart = m.S->GetStartSector();
    const int64_t nSourceSize = m.S->GetEntryTotalSector();
    const bool bSourcePrimary = m.S->IsPrimary() != 0;
    int64_t nNewStart = m.T->GetStartSector();
    if (m.bTargetFirst) {
        // Up to the source's end, with any gap between the two.
        nGrow = nSourceStart + nSourceSize - (m.T->GetStartSector() + m.T->GetEntryTotalSector());
    } else {
        nNewStart = MgStartBefore(m.T, nSourceStart);
        nGrow = m.T->GetStartSector() - nNewStart;
    }
    m.PM->DeletePart(nSourceStart);
    m.S = nullptr;
    m.bDeleted = true;
    if (bSourcePrimary && !m.T->IsPrimary())
        m.T->SetPrimary(1);
    if (!m.bTargetFirst && nGrow > 0) {
        if (!MgMove(m, m.T, nNewStart) || !MgWriteTable(m, m.T))
            return 0;
    }
    if (nGrow > 0 && !MgGrowTarget(m, nGrow))
        return 0;
    if (!MgWriteTable(m, m.T))
        return 0;
    m.progress.SetStatusText(GetObjectLang()->GetString(L"0035").c_str());
    m.T->SetDriveLetter(m.chLetter);
    if (!AttachDriveLetter(&m.op, m.chLetter, static_cast<int32_t>(m.nDisk), m.T->GetStartSector(), &m.progress)) {
        GetObjectLog()->Write("%s: Failed to AttachDriveLetter.", ZX_LOC);
        m.progress.SetErrorCode(0);
    }
    UpdateBootIni(&m.op, m.pBeforeMgr, m.PM, &m.progress, 0);
    UpdateMountPoint(m.PM, 0);
    return 1;
}

// Cuts free space off the source and grows the target over it. 1 when the
// cycle may go on.
int MgCutSource(MergeRun& m, int64_t nStep)
{
    const int64_t nSourceFree = MgFree(m.S);
    if (nStep >= nSourceFree + kMgMargin) {
        GetObjectLog()->Write("%s: Not enough disk space.", ZX_LOC);
        m.progress.SetErrorCode(kMgOwnNoSpace);
        return 0;
    }
    // The source is shrunk in place by the cut; then the source moves back
    // over the cut (target first) or the target moves forward over it.
    int64_t nCut = 0;
    IPart* pMoved = nullptr;
    int64_t nMoveTo = 0;
    if (m.bTargetFirst) {
        nCut = nSourceFree - nStep;
        const int64_t nLack = m.T->GetUsedSector() + m.S->GetUsedSector() - m.T->GetEntryTotalSector();
        if (nLack >= 1 && nCut > nLack + nStep)
            nCut = nLack + nStep;
        nCut = nCut / MgCluster(m.S) * MgCluster(m.S);
        pMoved = m.S;
        nMoveTo = m.S->GetStartSector() + nCut;
    } else {
        const int64_t nWanted = m.S->GetStartSector() + m.S->GetUsedSector() + nStep;
        nMoveTo = MgStartBefore(m.T, nWanted < m.T->GetStartSector() ? nWanted : m.T->GetStartSector());
        nCut = m.T->GetStartSector() - nMoveTo;
        pMoved = m.T;
    }
    if (nCut <= 0) {
        m.progress.SetErrorCode(kMgOwnNoSpace);
        return 0;
    }
    const int64_t nNewSize = m.S->GetEntryTotalSector() - nCut;
    if (!MgResize(m, m.S, nNewSize, nNewSize))
        return 0;
    m.S->SetEntryTotalSector(nNewSize);
    if (!MgWriteTable(m, m.S))
        return 0;
    if (!MgMove(m, pMoved, nMoveTo) || !MgWriteTable(m, pMoved))
        return 0;
    return MgGrowTarget(m, nCut) && MgWriteTable(m, m.T);
}

// One attempt with the step nMultiplier << 20 sectors. 1 when merged.
int MgAttempt(MergeRun& m, int nMultiplier)
{
    const int64_t nStep = static_cast<int64_t>(nMultiplier) << 20;
    if (m.strFolder.empty() && !MgCreateFolder(m))
        return 0;
    if (m.R) {
        if (!MgTakeRegion(m))
            return 0;
        m.R = nullptr;
        if (MgCancelled(m))
            return 0;
    }
    for (int nCycle = 0; nCycle < g_nMgCycleBound; ++nCycle) {
        bool bEmpty = false;
        if (!MgSourceEmpty(m, &bEmpty))
            return 0;
        if (bEmpty)
            return MgDropSource(m);
        const bool bRoom = MgFree(m.T) > m.S->GetUsedSector() + kMgMargin;
        if (bRoom) {
            const int64_t nBefore = m.S->GetUsedSector();
            if (!MgMoveFiles(m))
                return 0;
            bool bNowEmpty = false;
            if (!MgSourceEmpty(m, &bNowEmpty))
                return 0;
            if (!bNowEmpty && m.S->GetUsedSector() >= nBefore)
                return MgFail(m, kMgErrStuck, "The source keeps files that cannot be moved.");
        } else if (!MgCutSource(m, nStep)) {
            return 0;
        }
        if (MgCancelled(m))
            return 0;
    }
    GetObjectLog()->Write("%s: The merge ran %d cycles without an end.", ZX_LOC, g_nMgCycleBound);
    return MgFail(m, kMgErrCycles, "The executed time is more than 10000.");
}

// The record's layout and the later ones take the merged partition's final
// place.
void MgRecordResult(MergeRun& m, IDiskMgr* pRecordSnap)
{
    IPart* pMerged = FindPart(pRecordSnap, static_cast<int32_t>(m.nDisk), m.rec.NewStartSector);
    CarryMergeResult(m.op, m.rec, m.T);
    if (pMerged) {
        pMerged->SetStartSector(m.T->GetStartSector());
        pMerged->SetRelativeSector(m.T->GetRelativeSector());
        pMerged->SetTotalSector(m.T->GetTotalSector());
        pMerged->SetEntryTotalSector(m.T->GetEntryTotalSector());
        pMerged->SetClusterSectors(m.T->GetClusterSectors());
        pMerged->SetFileSystem(m.T->GetFileSystem());
        if (IPartMgr* pPm = pMerged->GetPartManager())
            pPm->RefreshUnallocated(0);
    }
    m.rec.NewStartSector = m.T->GetStartSector();
}

// A partition and the free space after it, without a second partition: no
// file moves; the partition grows over the space, its entry first.
int MgTakeFreeSpace(MergeRun& m, IPart* pFirst, IPart* pRegion)
{
    m.T = pFirst;
    m.R = pRegion;
    m.bTargetFirst = true;
    const int32_t nFs = pFirst->GetFileSystem();
    if (FsDriverOf(nFs) == Driver_None) {
        m.progress.SetErrorCode(kMgErrFileSystem);
        GetObjectLog()->Write("%s: The file system %d is not grown here; only FAT and NTFS volumes take free space "
                              "in a merge.", ZX_LOC, nFs);
        return 0;
    }
    GetObjectVol()->DismountPartition(m.nDisk, pFirst->GetStartSector());
    m.op.ReleaseVolumeLock(m.rec.DiskIndex, m.rec.StartSector, &m.rec.LockId);
    MgRefreshUsed(m, m.T);
    const bool bGrown = MgTakeRegion(m);
    if (bGrown && m.progress.GetErrorCode() == 0) {
        MgRecordResult(m, m.rec.Snapshot);
        m.progress.UnfreezePercent();
        m.progress.SetPercent(100);
        m.progress.FreezePercent();
    }
    m.progress.SetStatusText(L" ");
    m.op.ReleaseVolumeLock(m.rec.DiskIndex, m.rec.StartSector, &m.rec.LockId);
    return bGrown && m.progress.GetErrorCode() == 0 ? 1 : 0;
}

} // namespace

void SetMergeCycleBoundForTest(int nCycles)
{
    g_nMgCycleBound = nCycles > 0 ? nCycles : kMgMaxCycles;
}

int CarryMergeResult(COperation& op, OperationRecord& rec, IPart* pTarget)
{
    IManager* pMgr = op.GetManagerRef();
    if (!pMgr || !pTarget)
        return 1;
    bool bAfter = false;
    for (IDiskMgr* pSnap = pMgr->GetFirst(); pSnap; pSnap = pMgr->GetNext()) {
        if (pSnap == rec.Snapshot) {
            bAfter = true;
            continue;
        }
        if (!bAfter)
            continue;
        IPartMgr* pPm = FindPartMgr(pSnap, rec.DiskIndex);
        IPart* p = pPm ? FindPart(pSnap, rec.DiskIndex, rec.NewStartSector) : nullptr;
        if (!p)
            continue;
        p->SetStartSector(pTarget->GetStartSector());
        p->SetRelativeSector(pTarget->GetRelativeSector());
        p->SetEntryTotalSector(pTarget->GetEntryTotalSector());
        p->SetTotalSector(pTarget->GetTotalSector());
        pPm->RefreshUnallocated(0);
    }
    for (int i = 0; i < op.GetCount(); ++i) {
        OperationRecord* pLater = op.GetRecord(i);
        if (pLater && pLater != &rec && pLater->DiskIndex == rec.DiskIndex &&
            pLater->StartSector == rec.NewStartSector && op.FindRecordIndex(*pLater) > op.FindRecordIndex(rec))
            pLater->StartSector = pTarget->GetStartSector();
    }
    return 1;
}

int _Merge(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(1);
    progress.StartStage(98);
    const MergeParam* pBlock = reinterpret_cast<const MergeParam*>(static_cast<uintptr_t>(rec.Param));
    const ExecTarget t = LookupTarget(op, rec);
    if (!pBlock || !t.pOldSnap || !t.pNewMgr) {
        progress.SetErrorCode(kMgErrNoDisk);
        GetObjectLog()->Write("%s: The layout of the merge is missing.", ZX_LOC);
        return 0;
    }
    std::unique_ptr<IDiskMgr> pCopy(t.pOldSnap->Clone());
    MergeRun m{op, rec, progress};
    m.nDisk = static_cast<uint32_t>(rec.DiskIndex);
    m.nBps = GetDiskSectorSize(m.nDisk);
    if (!m.nBps)
        m.nBps = 512;
    m.PM = FindPartMgr(pCopy.get(), rec.DiskIndex);
    m.pBeforeMgr = t.pOldMgr;
    IPart* pFirst = FindPart(pCopy.get(), rec.DiskIndex, pBlock->nFirstStart);
    IPart* pSecond = FindPart(pCopy.get(), rec.DiskIndex, pBlock->nSecondStart);
    IPart* pRegion = FindPart(pCopy.get(), rec.DiskIndex, pBlock->nFreeStart);
    if (pRegion && pRegion->GetSystemId() != 0)
        pRegion = nullptr;
    m.chLetter = pBlock->chLetter;
    if (m.PM && pFirst && pFirst->GetSystemId() != 0 && (!pSecond || pSecond->GetSystemId() == 0) && pRegion) {
        if (!MgCheckVolume(m, pFirst))
            return 0;
        return MgTakeFreeSpace(m, pFirst, pRegion);
    }
    if (!m.PM || !pFirst || !pSecond || pFirst->GetSystemId() == 0 || pSecond->GetSystemId() == 0) {
        progress.SetErrorCode(kMgErrNoDisk);
        GetObjectLog()->Write("%s: The partitions of the merge are missing.", ZX_LOC);
        return 0;
    }
    m.bTargetFirst = rec.Value != 0;
    m.T = m.bTargetFirst ? pFirst : pSecond;
    m.S = m.bTargetFirst ? pSecond : pFirst;
    m.R = pRegion;
    if (!MergeFileSystemsReachable(m.T->GetFileSystem(), m.S->GetFileSystem())) {
        progress.SetErrorCode(kMgErrFileSystem);
        GetObjectLog()->Write("%s: The files of file systems %d and %d cannot be moved here; only FAT and NTFS "
                              "partitions are merged, NTFS on image disks only where this build carries ntfs-3g.",
                              ZX_LOC, m.T->GetFileSystem(), m.S->GetFileSystem());
        return 0;
    }
    // Both volumes are resized or moved and get files: each is looked at
    // before anything of either is written.
    if (!MgCheckVolume(m, m.T) || !MgCheckVolume(m, m.S))
        return 0;
    GetObjectVol()->DismountPartition(m.nDisk, pFirst->GetStartSector());
    GetObjectVol()->DismountPartition(m.nDisk, pSecond->GetStartSector());
    op.ReleaseVolumeLock(rec.DiskIndex, rec.StartSector, &rec.LockId);
    if (!VolumesAreImages()) {
        wchar_t szGuid[128];
        if (!GetObjectVol()->GetVolumeGuid(szGuid, 128, m.nDisk, m.T->GetStartSector()) ||
            !GetObjectVol()->GetVolumeGuid(szGuid, 128, m.nDisk, m.S->GetStartSector())) {
            progress.SetErrorCode(kMgErrVolumeName);
            GetObjectLog()->Write("%s: Failed to get the volume names of the merge.", ZX_LOC);
            return 0;
        }
    }
    MgRefreshUsed(m, m.T);
    MgRefreshUsed(m, m.S);

    // The largest file must fit into the combined free space, before
    // anything changes.
    int64_t nDone = 0, nLargest = 0;
    int nScan = 0;
    {
        CMergeFileAccess access(m.mover, m.nDisk, m.S, nullptr, false);
        nScan = access.IsOpen() ? m.mover.ScanVolume(MgVolume(m, m.S), nDone, m.S->GetUsedSector() * m.nBps,
                                                     nLargest, &progress)
                                : 0;
        if (!access.Close())
            nScan = 0;
    }
    int nResult = 0;
    if (nScan) {
        const int64_t nRoom = m.T->GetTotalSector() + m.S->GetTotalSector() - m.T->GetUsedSector() -
                              m.S->GetUsedSector() - 2 * kMgMargin;
        if (nRoom < nLargest / m.nBps) {
            GetObjectLog()->Write("%s: The target partition has not enough disk space.", ZX_LOC);
            progress.SetErrorCode(kMgErrLargest);
            return 0;
        }
        progress.SetStatusText(L"Checking files: 100%");
        const bool bSettled = MgSettleStaging(m);
        for (int nMultiplier = 1, nAttempt = 0; bSettled && nAttempt < kMgMaxAttempts;
             ++nAttempt, nMultiplier *= 2) {
            nResult = MgAttempt(m, nMultiplier);
            if (nResult || progress.GetErrorCode() != kMgErrNoSpace)
                break;
            progress.SetErrorCode(0);
            if (nMultiplier > (1 << 20))
                break;
        }
        if (!nResult && progress.GetErrorCode() == kMgOwnNoSpace)
            progress.SetErrorCode(kMgErrNoSpace);
    } else {
        EnsureErrorCode(progress, kMergeErrAccess);
    }
    m.mover.ClearExclusionList();
    if (nResult && progress.GetErrorCode() == 0) {
        MgRecordResult(m, rec.Snapshot);
        progress.UnfreezePercent();
        progress.SetPercent(100);
        progress.FreezePercent();
    }
    progress.SetStatusText(L" ");
    op.ReleaseVolumeLock(rec.DiskIndex, rec.StartSector, &rec.LockId);
    return nResult && progress.GetErrorCode() == 0 ? 1 : 0;
}
