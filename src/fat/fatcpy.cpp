/*
 * Moves a FAT volume to another place on the same or another disk, copying its reserved sectors,
 * FATs, root directory and the clusters in use. Move checks the boot sector and the sector sizes,
 * chooses a copy direction that suits overlapping ranges, and either copies the areas directly or
 * first lists them as pieces in a journal. Resume rebuilds the same state from that journal and
 * continues. Both paths move their data through CopyChunk and end in Finish, which patches,
 * flushes and closes, or in Abandon, which only closes.
 */
#include "fat/fatcpy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "engine/Include/DiskIO.h"
#include "engine/io/movejnl.h"
#include "ondisk/lebytes.h"
#include "fat/fatio.h"
#include "fat/fattable.h"
#include "engine/report/logfile.h"
#include "engine/report/sizetext.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "engine/report/progress.h"

namespace {

// Size of the copy buffer and so the limit for one read or write. Journal pieces are cut to it,
// and Resume refuses longer ones.
constexpr uint32_t kChunkBytes = 8 * 1024 * 1024;
// One FAT32 table read: 512 sectors of 512 bytes hold 65536 entries.
constexpr uint32_t kFatPieceSectors = 512;
// The journal's closing data: the primary flag, the used sectors, then the boot sector.
constexpr size_t kTailBoot = 12;

// The text clock is one for the whole process, as the progress window sees
// one mover at a time.
std::atomic<uint32_t> g_nLastTextTick{0};
// Lets the first text through whatever the tick count is, since a zero last tick could otherwise
// look recent.
std::atomic<bool> g_bTextClockStarted{false};

// The type text is compared with its padding spaces, 8 bytes in all. FAT12 and FAT16 keep it at
// one offset and FAT32 at another, so both places are looked at.
bool HasFatTypeText(const uint8_t* pSector)
{
    return std::memcmp(pSector + fatdbr::kType1216, "FAT12   ", 8) == 0 ||
           std::memcmp(pSector + fatdbr::kType1216, "FAT16   ", 8) == 0 ||
           std::memcmp(pSector + fatdbr::kType32, "FAT32   ", 8) == 0;
}

} // namespace

CFatCpy::CFatCpy() = default;

CFatCpy::~CFatCpy()
{
    CloseSource();
    CloseDisk(m_hTarget);
}

// Closes the source only if this object opened it; a handle passed in by the caller stays open.
// The reset makes a second call harmless.
void CFatCpy::CloseSource()
{
    if (m_bOwnSource)
        CloseDisk(m_hSource);
    m_hSource = INVALID_HANDLE_VALUE;
    m_bOwnSource = false;
}

void CFatCpy::Fail(int nCode)
{
    if (m_pProgress)
        m_pProgress->SetErrorCode(nCode);
}

int CFatCpy::Move(const FatMoveParam& param, IProgress* pProgress)
{
    // The object can be used for several moves, so the counters, runs and handles of an earlier
    // one are cleared first.
    m_nSectorsDone = 0;
    m_nSourceBase = 0;
    m_nUnreadable = 0;
    m_vecRuns.clear();
    m_param = param;
    m_pProgress = pProgress;
    CloseSource();
    CloseDisk(m_hTarget);
    m_hTarget = INVALID_HANDLE_VALUE;
    // With -1 the source is the whole disk, and volume offsets are shifted by the start sector. A
    // handle given by the caller is instead read with the volume's first sector at 0, so the base
    // stays 0.
    if (param.hSource == -1) {
        m_nSourceBase = param.nSrcStartSector;
        m_hSource = OpenDisk(static_cast<uint32_t>(param.nSrcDiskIndex));
        m_bOwnSource = true;
    } else {
        m_hSource = reinterpret_cast<HANDLE>(static_cast<intptr_t>(param.hSource));
    }

    pProgress->SetCancelable(param.bCancelable ? 1 : 0);
    m_dPercentScale = 1.0;
    // Added to every percentage reported, so the bar continues from where it stands: a stage
    // weight of 50 and a percent of 40 give a base of 20.
    m_nPercentBase = static_cast<int32_t>(pProgress->GetStageWeight() / 100.0 * pProgress->GetPercent());
    m_nStartTick = PlatGetTickCount();
    GetObjectLog()->Write("%s: Begin move FAT Volume.", ZX_LOC);

    // This has to come before the target checks, which compare the disks with the sector size read
    // from the boot sector.
    if (!InitData()) {
        GetObjectLog()->Write("%s: InitData to failed.", ZX_LOC);
        Fail(FATCPY_ERR_INVALID_DBR);
        CloseSource();
        return 0;
    }
    // The target is opened once and checked before anything is written.
    m_hTarget = OpenDisk(static_cast<uint32_t>(param.nDstDiskIndex));
    if (m_hTarget == INVALID_HANDLE_VALUE || m_hTarget == nullptr) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        Fail(FATCPY_ERR_OPEN_DISK);
        CloseSource();
        return 0;
    }
    m_nSectorSize = GetBytesPerSector(m_hTarget);
    // Offsets are counted in the volume's sectors on both disks; a volume
    // moved between disks of different sector sizes would land scrambled.
    if (m_dbr.nBytesPerSector != m_nSectorSize ||
        (m_bOwnSource && GetBytesPerSector(m_hSource) != m_nSectorSize)) {
        GetObjectLog()->Write("%s: The volume has %u bytes per sector, the disks %u and %u; not moved.", ZX_LOC,
                              m_dbr.nBytesPerSector, m_bOwnSource ? GetBytesPerSector(m_hSource) : m_dbr.nBytesPerSector,
                              m_nSectorSize);
        Fail(FATCPY_ERR_PARAM);
        CloseSource();
        CloseDisk(m_hTarget);
        m_hTarget = INVALID_HANDLE_VALUE;
        return 0;
    }
    // CopyChunk uses this to avoid reading past the end of the source disk.
    m_nSourceDiskSectors = FatDiskSectors(m_hSource, m_nSectorSize);

    // When the target lies higher, copying must start at the end. Moving 200 sectors from 100 to
    // 150 makes 150-299 both source and target, and a forward copy would overwrite sectors not yet
    // read.
    m_bForward = param.nSrcStartSector < param.nDstStartSector ? 0 : 1;
    const int64_t nDistance = static_cast<int64_t>(param.nSrcStartSector > param.nDstStartSector
                                                       ? param.nSrcStartSector - param.nDstStartSector
                                                       : param.nDstStartSector - param.nSrcStartSector);
    // A journal is used when the two ranges overlap on one disk, because the copy then overwrites
    // its own source and a restart from the beginning is no longer possible. It also needs a
    // source opened by disk index, since Resume reopens the disk by that index.
    if (m_bOwnSource && param.nSrcDiskIndex == param.nDstDiskIndex && nDistance > 0 &&
        nDistance < static_cast<int64_t>(m_nVolumeSectors) && param.pszJournal && *param.pszJournal) {
        if (!MoveJournaled(nDistance)) {
            GetObjectLog()->Write("%s: Exit copying fat partition.", ZX_LOC);
            return Abandon();
        }
        return Finish();
    }
    const int64_t nFats = static_cast<int64_t>(m_dbr.nNumFats) * m_dbr.nSectorsPerFat;
    // A root directory entry takes 32 bytes, so 512 entries fill 32 sectors of 512 bytes. FAT32
    // keeps its root directory in ordinary clusters, which are copied with the others.
    const int64_t nRootSectors = static_cast<int64_t>(m_dbr.nRootEntries) * 32 / m_dbr.nBytesPerSector;
    const bool bRootArea = m_dbr.nFsType != FAT_FS_FAT32 && nRootSectors > 0;

    struct Area {
        int64_t nOffset;
        int64_t nCount;
        const char* pszFailed;
    };
    const Area reserved{0, m_dbr.nFirstFatSector, "copy reserved sector failed."};
    const Area fats{m_dbr.nReservedSectors, nFats, "copy FAT table failed."};
    const Area root{m_dbr.nReservedSectors + nFats, nRootSectors, "CopyFat12or16RootDir failed."};

    int bOk = 1;
    const char* pszFailed = nullptr;
    // Does nothing once an area has failed, so the later calls need no checks and the message kept
    // is that of the first failure.
    auto copyArea = [&](const Area& a) {
        if (bOk && !Copy(a.nOffset, a.nCount, m_bForward != 0)) {
            bOk = 0;
            pszFailed = a.pszFailed;
        }
    };
    bool bClustersFailed = false;
    // A backward move takes the areas from the highest offset down: clusters, root directory,
    // FATs, then the reserved sectors. The order of the areas matters as much as the order inside
    // each, since any of them may overlap the source of another.
    if (!m_bForward) {
        if (!CopyUsedClusters()) {
            bOk = 0;
            bClustersFailed = true;
        }
        if (bRootArea)
            copyArea(root);
        copyArea(fats);
        copyArea(reserved);
    } else {
        copyArea(reserved);
        copyArea(fats);
        if (bRootArea)
            copyArea(root);
        if (bOk && !CopyUsedClusters()) {
            bOk = 0;
            bClustersFailed = true;
        }
    }
    if (!bOk) {
        if (bClustersFailed) {
            GetObjectLog()->Write("%s: copy the content of file system to fail.", ZX_LOC);
        } else {
            GetObjectLog()->Write("%s: Copy data failed.", ZX_LOC);
            GetObjectLog()->Write("%s: %s", ZX_LOC, pszFailed);
        }
        GetObjectLog()->Write("%s: Exit copying fat partition.", ZX_LOC);
        return Abandon();
    }

    return Finish();
}

// Closes both disks and returns 0 so that callers can return its result directly. Whatever was
// already written to the target stays there, and the cause must be reported before the call.
int CFatCpy::Abandon()
{
    CloseSource();
    CloseDisk(m_hTarget);
    m_hTarget = INVALID_HANDLE_VALUE;
    return 0;
}

int CFatCpy::Finish()
{
    int nResult = 1;
    // The patch comes before the flush, so that the changed boot sectors are flushed together with
    // the volume.
    if (m_param.bPrimary && !PatchHiddenSectors())
        nResult = 0;
    // The table that names the target is written next: the volume there must
    // be on the disk first, or a cut could leave the table naming sectors the
    // disk's cache never wrote.
    if (nResult && !PlatFlushFileBuffers(m_hTarget)) {
        GetObjectLog()->Write("%s: The moved volume could not be flushed to the disk.", ZX_LOC);
        Fail(FATCPY_ERR_WRITE);
        nResult = 0;
    }
    if (nResult && m_nUnreadable > 0) {
        // Everything readable is at the target, but the volume there is not
        // the volume that was moved: say so instead of reporting success.
        GetObjectLog()->Write("%s: %llu sectors of the volume could not be read; they are zeros at the target.",
                              ZX_LOC, static_cast<unsigned long long>(m_nUnreadable));
        Fail(FATCPY_ERR_READ);
        nResult = 0;
    }
    CloseDisk(m_hTarget);
    m_hTarget = INVALID_HANDLE_VALUE;
    CloseSource();
    if (!nResult)
        return 0;
    m_pProgress->SetStatusText(L" ");
    m_pProgress->SetStageText(L"");
    GetObjectLog()->Write("%s: End move FAT Volume.", ZX_LOC);
    return 1;
}

// Builds the complete list of pieces and stores it in the journal before the first sector is
// written, so a failure up to that point leaves the volume untouched.
int CFatCpy::MoveJournaled(int64_t nDistance)
{
    if (!ReadUsedClusterRuns())
        return 0;
    MoveJournalHead head =
        NewMoveJournalHead(kMoveJournalFat, static_cast<uint32_t>(m_param.nSrcDiskIndex), m_nSectorSize,
                           static_cast<int64_t>(m_param.nSrcStartSector), static_cast<int64_t>(m_param.nDstStartSector));
    head.tail.assign(kTailBoot + m_nSectorSize, 0);
    PutLe32(head.tail.data(), m_param.bPrimary ? 1u : 0u);
    PutLe64(head.tail.data() + 4, m_param.nUsedSectors);
    // The journal keeps its own copy of the boot sector because the move may overwrite the one on
    // the disk; Resume takes the volume's layout from this copy.
    if (!ReadSectorFull(m_hSource, head.tail.data() + kTailBoot, static_cast<int64_t>(m_nSourceBase), 1)) {
        GetObjectLog()->Write("%s: Read DBR failed.", ZX_LOC);
        Fail(FATCPY_ERR_READ);
        return 0;
    }
    // The areas in the order of the unjournaled copy, each cut to pieces no
    // longer than the distance, so that no piece overwrites its own source.
    const bool bBackwards = !m_bForward;
    // With 512-byte sectors the buffer allows 16384 sectors, but a move by 2048 sectors limits a
    // piece to 2048.
    const int64_t nMaxPiece = std::min<int64_t>(kChunkBytes / m_nSectorSize, nDistance);
    const int64_t nVolume = static_cast<int64_t>(m_nVolumeSectors);
    // Cuts an area at the volume's end and drops empty ones, such as the root directory area of a
    // FAT32 volume, whose count is 0.
    auto add = [&](int64_t nOffset, int64_t nCount) {
        if (nOffset >= 0 && nOffset < nVolume && nCount > 0)
            AddMovePieces(head.pieces, nOffset, std::min(nCount, nVolume - nOffset), nMaxPiece, bBackwards);
    };
    const int64_t nFats = static_cast<int64_t>(m_dbr.nNumFats) * m_dbr.nSectorsPerFat;
    const int64_t nRootSectors = m_dbr.nFsType != FAT_FS_FAT32
                                     ? static_cast<int64_t>(m_dbr.nRootEntries) * 32 / m_dbr.nBytesPerSector
                                     : 0;
    const int64_t nSpc = m_dbr.nSecPerClus;
    auto addRun = [&](const ClusterRun& r) { add(ClusterOffset(r.nFirst), static_cast<int64_t>(r.nCount) * nSpc); };
    // The runs are in ascending order, so a backward move lists them from the last to the first
    // and puts the boot sector's area at the end.
    if (bBackwards) {
        for (auto it = m_vecRuns.rbegin(); it != m_vecRuns.rend(); ++it)
            addRun(*it);
        add(m_dbr.nReservedSectors + nFats, nRootSectors);
        add(m_dbr.nReservedSectors, nFats);
        add(0, m_dbr.nFirstFatSector);
    } else {
        add(0, m_dbr.nFirstFatSector);
        add(m_dbr.nReservedSectors, nFats);
        add(m_dbr.nReservedSectors + nFats, nRootSectors);
        for (const ClusterRun& r : m_vecRuns)
            addRun(r);
    }
    CMoveJournal journal;
    // The disk id is obtained first because Create stores the head that contains it; Resume
    // compares it to detect a different disk under the same index.
    if (!MoveJournalDiskId(m_hTarget, m_nSectorSize, &head.nDiskId) ||
        !journal.Create(m_param.pszJournal, head)) {
        GetObjectLog()->Write("%s: The move journal cannot be written; nothing was moved.", ZX_LOC);
        Fail(FATCPY_ERR_WRITE);
        return 0;
    }
    return CopyJournaled(journal);
}

// Carries out the journal's pieces for both a new move and a resumed one. The result is 1 only if
// the run ended without a stop.
int CFatCpy::CopyJournaled(CMoveJournal& journal)
{
    // Once begun, a journaled move is not cancelled: a stop halfway leaves
    // the volume in two places until the move is resumed.
    m_pProgress->SetCancelable(0);
    // One buffer serves all pieces, which is why no piece may be longer than kChunkBytes.
    std::unique_ptr<uint8_t[]> pBuf(new (std::nothrow) uint8_t[kChunkBytes]);
    if (!pBuf) {
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
        Fail(FATCPY_ERR_WRITE);
        return 0;
    }
    // While this is set, CopyChunk does not ask whether the user has cancelled.
    m_bJournaled = true;
    const MoveRunStop eStop = CopyJournalRuns(journal, m_hTarget, [&](const MovePiece& m) {
        return CopyChunk(m.nSector, static_cast<uint32_t>(m.nCount), pBuf.get()) != 0;
    });
    m_bJournaled = false;
    // A failed write has already set its error code in CopyChunk; a journal failure has none yet.
    if (eStop == MoveRunStop::Journal) {
        GetObjectLog()->Write("%s: The move journal cannot be brought up to date.", ZX_LOC);
        Fail(FATCPY_ERR_WRITE);
    }
    return eStop == MoveRunStop::None ? 1 : 0;
}

// Continues an interrupted journaled move. Everything needed comes from the journal, and it is
// checked against the disk before anything is written.
int CFatCpy::Resume(const wchar_t* pszJournal, IProgress* pProgress)
{
    m_nSectorsDone = 0;
    m_nUnreadable = 0;
    m_vecRuns.clear();
    m_pProgress = pProgress;
    CloseSource();
    CloseDisk(m_hTarget);
    m_hTarget = INVALID_HANDLE_VALUE;
    if (!pszJournal || !pProgress) {
        GetObjectLog()->Write("%s: FAT move resumed without a journal or a progress object.", ZX_LOC);
        return 0;
    }
    CMoveJournal journal;
    if (!journal.Open(pszJournal) || journal.Head().nKind != kMoveJournalFat) {
        GetObjectLog()->Write("%s: No FAT move journal to resume.", ZX_LOC);
        Fail(FATCPY_ERR_PARAM);
        return 0;
    }
    const MoveJournalHead& head = journal.Head();
    // A journaled move stays on one disk, so the head's single disk index serves as both source
    // and target.
    m_param = FatMoveParam{};
    m_param.hSource = -1;
    m_param.nSrcDiskIndex = static_cast<int32_t>(head.nDiskIndex);
    m_param.nDstDiskIndex = static_cast<int32_t>(head.nDiskIndex);
    m_param.nSrcStartSector = static_cast<uint64_t>(head.nOldStart);
    m_param.nDstStartSector = static_cast<uint64_t>(head.nNewStart);
    m_nSourceBase = m_param.nSrcStartSector;
    m_hSource = OpenDisk(head.nDiskIndex);
    m_bOwnSource = true;
    m_hTarget = OpenDisk(head.nDiskIndex);
    if (m_hSource == INVALID_HANDLE_VALUE || m_hSource == nullptr || m_hTarget == INVALID_HANDLE_VALUE ||
        m_hTarget == nullptr) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        Fail(FATCPY_ERR_OPEN_DISK);
        return Abandon();
    }
    m_nSectorSize = GetBytesPerSector(m_hTarget);
    uint32_t nId = 0;
    FatDbrInfo info{};
    // The lower bound of 1 keeps the division defined if the sector size is 0.
    const uint32_t nMaxPiece = kChunkBytes / std::max<uint32_t>(m_nSectorSize, 1);
    const char* pszBad = nullptr;
    // The order of these checks matters: the tail's size is confirmed before the boot sector
    // inside it is parsed, and the layout before the pieces are compared with the volume's sector
    // count.
    if (m_nSectorSize != head.nBytesPerSector || head.tail.size() != kTailBoot + m_nSectorSize)
        pszBad = "the sector size differs from the journal's";
    else if (!MoveJournalDiskId(m_hTarget, m_nSectorSize, &nId) || nId != head.nDiskId)
        pszBad = "the disk is not the one the journal names";
    else if (!FatReadDbr(head.tail.data() + kTailBoot, &info) || !FatLayoutIsSane(info) ||
             info.nBytesPerSector != m_nSectorSize)
        pszBad = "the journal holds no FAT boot sector";
    else if (std::any_of(head.pieces.begin(), head.pieces.end(), [&](const MovePiece& m) {
                 // A piece longer than nMaxPiece would overrun the copy buffer, and one past the
                 // volume's last sector would overwrite whatever follows the target.
                 return m.nSector < 0 || m.nCount <= 0 || m.nCount > nMaxPiece ||
                        static_cast<uint64_t>(m.nSector + m.nCount) > info.nTotalSectors;
             }))
        pszBad = "a piece lies outside the volume";
    if (pszBad) {
        GetObjectLog()->Write("%s: Invalid Param: %s.", ZX_LOC, pszBad);
        Fail(FATCPY_ERR_PARAM);
        return Abandon();
    }
    m_dbr = info;
    m_nVolumeSectors = info.nTotalSectors;
    m_nSourceDiskSectors = FatDiskSectors(m_hSource, m_nSectorSize);
    // These two values sit in the tail where MoveJournaled put them. The first decides whether
    // Finish patches the hidden sectors; the second is the total that progress is measured
    // against.
    m_param.bPrimary = static_cast<int32_t>(GetLe32(head.tail.data()));
    m_param.nUsedSectors = GetLe64(head.tail.data() + 4);
    m_bForward = head.nOldStart < head.nNewStart ? 0 : 1;
    m_dPercentScale = 1.0;
    m_nPercentBase = 0;
    m_nStartTick = PlatGetTickCount();
    GetObjectLog()->Write("%s: Resume move FAT Volume at piece %llu of %llu.", ZX_LOC,
                          static_cast<unsigned long long>(journal.Next()),
                          static_cast<unsigned long long>(head.pieces.size()));
    if (!CopyJournaled(journal)) {
        return Abandon();
    }
    return Finish();
}

// Reads and checks the volume's boot sector. The layout and volume size are stored only after both
// checks pass, and the offsets and limits used later are derived from them.
int CFatCpy::InitData()
{
    if (m_hSource == INVALID_HANDLE_VALUE || m_hSource == nullptr) {
        GetObjectLog()->Write("%s: Invalid handle.", ZX_LOC);
        return 0;
    }
    // A sector of any size the disk may have fits.
    std::unique_ptr<uint8_t[]> pSector(new (std::nothrow) uint8_t[16384]());
    if (!pSector || !ReadSector(m_hSource, pSector.get(), static_cast<int64_t>(m_nSourceBase), 1)) {
        GetObjectLog()->Write("%s: Read DBR failed.", ZX_LOC);
        return 0;
    }
    FatDbrInfo info{};
    // A volume whose boot sector is not FAT has no areas to copy: moving
    // nothing and calling it done would lose the volume.
    if (!FatReadDbr(pSector.get(), &info) || !FatLayoutIsSane(info)) {
        GetObjectLog()->Write("%s: Invalid DBR", ZX_LOC);
        return 0;
    }
    m_dbr = info;
    m_nVolumeSectors = info.nTotalSectors;
    return 1;
}

int CFatCpy::CopyForward(int64_t nOffset, int64_t nCount)
{
    return Copy(nOffset, nCount, true);
}

int CFatCpy::CopyBackward(int64_t nOffset, int64_t nCount)
{
    return Copy(nOffset, nCount, false);
}

// Copies a range of volume sectors in chunks, in the given direction. A range that is empty or
// starts outside the volume counts as done and returns 1.
int CFatCpy::Copy(int64_t nOffset, int64_t nCount, bool bForward)
{
    if (m_hTarget == INVALID_HANDLE_VALUE || m_hTarget == nullptr) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return 0;
    }
    if (m_hSource == INVALID_HANDLE_VALUE || m_hSource == nullptr) {
        GetObjectLog()->Write("%s: Handle invalid.", ZX_LOC);
        return 0;
    }
    // Nothing outside the volume is ever copied: a range reaching past its
    // end would land in whatever follows the target.
    const int64_t nVolume = static_cast<int64_t>(m_nVolumeSectors);
    if (nOffset < 0 || nOffset >= nVolume || nCount <= 0)
        return 1;
    nCount = std::min(nCount, nVolume - nOffset);

    const uint32_t k = kChunkBytes / m_nSectorSize;
    // With 512-byte sectors a chunk is 16384 sectors, so 40000 sectors make 2 full chunks and a
    // rest of 7232.
    const int64_t n = nCount / k;
    const uint32_t nRest = static_cast<uint32_t>(nCount % k);
    std::unique_ptr<uint8_t[]> pBuf(new (std::nothrow) uint8_t[kChunkBytes]);
    if (!pBuf) {
        GetObjectLog()->Write("%s: Failed to write Data because of no sufficient memory.", ZX_LOC);
        return 0;
    }
    // The rest always lies at the range's high end. A forward copy therefore takes it last and a
    // backward copy first, then the full chunks from the highest down.
    if (bForward) {
        for (int64_t i = 0; i < n; ++i)
            if (!CopyChunk(nOffset + i * k, k, pBuf.get()))
                return 0;
        if (nRest && !CopyChunk(nOffset + n * k, nRest, pBuf.get()))
            return 0;
    } else {
        if (nRest && !CopyChunk(nOffset + n * k, nRest, pBuf.get()))
            return 0;
        for (int64_t i = n - 1; i >= 0; --i)
            if (!CopyChunk(nOffset + i * k, k, pBuf.get()))
                return 0;
    }
    return 1;
}

// Reads the whole chunk into memory before writing it, so a chunk whose own source and target
// overlap still arrives intact. Unreadable sectors do not stop the copy; they are counted, and
// Finish turns the count into a failure. A failed write ends it at once.
int CFatCpy::CopyChunk(int64_t nOffset, uint32_t nCount, uint8_t* pBuf)
{
    const int64_t nSource = static_cast<int64_t>(m_nSourceBase) + nOffset;
    // The buffer is reused from chunk to chunk; clearing it makes sectors that cannot be read
    // arrive as zeros instead of data from the previous chunk.
    std::memset(pBuf, 0, static_cast<size_t>(nCount) * m_nSectorSize);
    // Sectors past the end of the source disk cannot be read at all; they
    // count as unreadable without a read that would fail anyway.
    uint32_t nReadable = nCount;
    // On a disk of 1000 sectors, a chunk of 16 starting at 990 has 10 readable sectors; the other
    // 6 are added to the bad ones below.
    if (static_cast<uint64_t>(nSource) >= m_nSourceDiskSectors)
        nReadable = 0;
    else if (static_cast<uint64_t>(nSource) + nCount > m_nSourceDiskSectors)
        nReadable = static_cast<uint32_t>(m_nSourceDiskSectors - static_cast<uint64_t>(nSource));
    int64_t nFirstBad = nSource + nReadable;
    uint32_t nBad = FatReadSalvage(m_hSource, pBuf, nSource, nReadable, m_nSectorSize, &nFirstBad);
    nBad += nCount - nReadable;
    if (nBad > 0) {
        GetObjectLog()->Write("%s: ReadSector Bad cluster, Start sector: %lld, count: %d", ZX_LOC,
                              static_cast<long long>(nFirstBad), static_cast<int>(nBad));
        m_nUnreadable += nBad;
    }
    const int64_t nTarget = static_cast<int64_t>(m_param.nDstStartSector) + nOffset;
    if (!WriteSector(m_hTarget, pBuf, nTarget, static_cast<int32_t>(nCount))) {
        GetObjectLog()->Write("%s: WriteSector Bad cluster, Start sector: %lld, count: %d", ZX_LOC,
                              static_cast<long long>(nTarget), static_cast<int>(nCount));
        Fail(FATCPY_ERR_WRITE);
        return 0;
    }
    m_nSectorsDone += nCount;
    // A used-sector count of 0 would otherwise divide by zero.
    const double dTotal = m_param.nUsedSectors > 0 ? static_cast<double>(m_param.nUsedSectors) : 1.0;
    ReportProgress(static_cast<double>(m_nSectorsDone) / dTotal * 100.0);
    // Asked after the write, so a cancelled copy ends between chunks and not inside one.
    if (!m_bJournaled && m_pProgress->IsAborted()) {
        Fail(FATCPY_ERR_CANCELLED);
        GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
        return 0;
    }
    return 1;
}

// Gives the offset from the start of the volume, not of the disk. With 32 reserved sectors, two
// FATs of 1000 and 8 sectors per cluster on FAT32, cluster 5 lies at 32 + 2000 + 3 * 8 = 2056. The
// number must be at least 2, as the unsigned subtraction would wrap below that.
int64_t CFatCpy::ClusterOffset(uint32_t nCluster) const
{
    const int64_t nRootSectors =
        m_dbr.nFsType == FAT_FS_FAT32 ? 0 : static_cast<int64_t>(m_dbr.nRootEntries) * 32 / m_dbr.nBytesPerSector;
    return static_cast<int64_t>(m_dbr.nReservedSectors) + nRootSectors +
           static_cast<int64_t>(m_dbr.nNumFats) * m_dbr.nSectorsPerFat +
           static_cast<int64_t>(nCluster - 2) * m_dbr.nSecPerClus;
}

// Turns the first FAT into ascending runs of clusters to copy. Clusters marked bad are left out
// along with the free ones.
int CFatCpy::ReadUsedClusterRuns()
{
    m_vecRuns.clear();
    const int32_t nFsType = m_dbr.nFsType;
    const uint32_t nBad = nFsType == FAT_FS_FAT32 ? FAT32_BAD : (nFsType == FAT_FS_FAT16 ? FAT16_BAD : FAT12_BAD);
    // Only the entries of clusters the volume has are looked at: the rest of
    // the table's last sector is slack that may hold anything.
    const uint64_t nEnd = static_cast<uint64_t>(FatDataClusters(m_dbr)) + 2;
    const int64_t nFatStart = static_cast<int64_t>(m_nSourceBase) + m_dbr.nReservedSectors;

    bool bInRun = false;
    uint32_t nRunStart = 0;
    // Expects consecutive cluster numbers in ascending order. If 3, 4 and 5 are used and 6 is
    // free, the call for 6 stores a run starting at 3 with a count of 3.
    auto visit = [&](uint32_t k, uint32_t v) {
        // The top 4 bits of a FAT32 entry are reserved and not part of its value; left in, they
        // could make a free cluster look used.
        if (nFsType == FAT_FS_FAT32)
            v &= FAT32_ENTRY_MASK;
        if (v != 0 && v != nBad) {
            if (!bInRun) {
                bInRun = true;
                nRunStart = k;
            }
        } else if (bInRun) {
            m_vecRuns.push_back({nRunStart, k - nRunStart});
            bInRun = false;
        }
    };

    if (nFsType == FAT_FS_FAT12 || nFsType == FAT_FS_FAT16) {
        // The table is loaded whole because a 12-bit entry can straddle two sectors. FAT12 and
        // FAT16 tables are small enough for that.
        const size_t nBytes = static_cast<size_t>(m_dbr.nSectorsPerFat) * m_nSectorSize;
        std::unique_ptr<uint8_t[]> pFat(new (std::nothrow) uint8_t[nBytes]());
        if (!pFat || !ReadSectorFull(m_hSource, pFat.get(), nFatStart, static_cast<int32_t>(m_dbr.nSectorsPerFat))) {
            GetObjectLog()->Write(nFsType == FAT_FS_FAT12 ? "%s: Failed to read sector for FAT12 FatTable!"
                                                          : "%s: Failed to read sector for FAT16 FatTable!",
                                  ZX_LOC);
            Fail(FATCPY_ERR_READ);
            return 0;
        }
        for (uint64_t k = 2; k < nEnd; ++k) {
            uint32_t v = 0;
            if (!FatEntryInBuffer(pFat.get(), nBytes, nFsType, static_cast<uint32_t>(k), &v))
                break;
            visit(static_cast<uint32_t>(k), v);
        }
    } else {
        const uint32_t nEntriesPerPiece = kFatPieceSectors * m_nSectorSize / 4;
        std::unique_ptr<uint8_t[]> pFat(new (std::nothrow) uint8_t[static_cast<size_t>(kFatPieceSectors) * m_nSectorSize]);
        if (!pFat) {
            GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
            return 0;
        }
        for (uint32_t nDone = 0; nDone < m_dbr.nSectorsPerFat; nDone += kFatPieceSectors) {
            // nDone is a multiple of the piece size, so with 512-byte sectors nDone 1024 is the
            // third piece and starts at entry 131072.
            const uint64_t nFirstEntry = static_cast<uint64_t>(nDone) / kFatPieceSectors * nEntriesPerPiece;
            if (nFirstEntry >= nEnd)
                break;
            const uint32_t nCount = std::min(kFatPieceSectors, m_dbr.nSectorsPerFat - nDone);
            bool bRead = ReadSectorFull(m_hSource, pFat.get(), nFatStart + nDone, static_cast<int32_t>(nCount));
            if (!bRead) {
                GetObjectLog()->Write("%s: Failed to read sector for FAT32 FatTable!", ZX_LOC);
                // A failed read is tried once more before the move is given up, since without the
                // table the used clusters are unknown.
                bRead = ReadSectorFull(m_hSource, pFat.get(), nFatStart + nDone, static_cast<int32_t>(nCount));
            }
            if (!bRead) {
                GetObjectLog()->Write("%s: Failed to read sector for FAT32 FatTable!", ZX_LOC);
                Fail(FATCPY_ERR_READ);
                return 0;
            }
            const uint64_t nInPiece = static_cast<uint64_t>(nCount) * m_nSectorSize / 4;
            // Entries 0 and 1 describe no cluster, so the first piece starts at 2.
            for (uint64_t i = nFirstEntry < 2 ? 2 : 0; i < nInPiece && nFirstEntry + i < nEnd; ++i)
                visit(static_cast<uint32_t>(nFirstEntry + i), GetLe32(pFat.get() + i * 4));
        }
    }
    // A run that reaches the last cluster has no free entry after it to close it; nEnd is one past
    // the highest cluster number.
    if (bInRun)
        m_vecRuns.push_back({nRunStart, static_cast<uint32_t>(nEnd - nRunStart)});
    return 1;
}

// The order of the runs and the direction inside each run both follow m_bForward; reversing only
// one of them could overwrite source sectors not yet copied.
int CFatCpy::CopyUsedClusters()
{
    if (!ReadUsedClusterRuns())
        return 0;
    const int64_t nSpc = m_dbr.nSecPerClus;
    auto copyRun = [&](const ClusterRun& r) {
        if (!Copy(ClusterOffset(r.nFirst), static_cast<int64_t>(r.nCount) * nSpc, m_bForward != 0)) {
            GetObjectLog()->Write("%s: Copy data failed.", ZX_LOC);
            return false;
        }
        return true;
    };
    if (m_bForward) {
        for (const ClusterRun& r : m_vecRuns)
            if (!copyRun(r))
                return 0;
    } else {
        for (auto it = m_vecRuns.rbegin(); it != m_vecRuns.rend(); ++it)
            if (!copyRun(*it))
                return 0;
    }
    return 1;
}

// Reads the sector back from the target, changes the hidden-sectors field and writes it again,
// leaving the other bytes as they were copied. It therefore has to run after the copy.
int CFatCpy::PatchHiddenSector(uint64_t nSector, const char* pszWhat)
{
    std::unique_ptr<uint8_t[]> pSector(new (std::nothrow) uint8_t[m_nSectorSize]());
    if (!pSector || !ReadSectorFull(m_hTarget, pSector.get(), static_cast<int64_t>(nSector), 1)) {
        GetObjectLog()->Write("%s: Read DBR failed (%s).", ZX_LOC, pszWhat);
        Fail(FATCPY_ERR_READ);
        return 0;
    }
    // Checked before the write, so that a sector without a FAT type text is not altered.
    if (!HasFatTypeText(pSector.get())) {
        GetObjectLog()->Write("%s: The moved %s carries no FAT type; hidden sectors not set.", ZX_LOC, pszWhat);
        Fail(FATCPY_ERR_INVALID_DBR);
        return 0;
    }
    PutLe32(pSector.get() + fatdbr::kHidden, static_cast<uint32_t>(m_param.nDstStartSector));
    if (!WriteSector(m_hTarget, pSector.get(), static_cast<int64_t>(nSector), 1)) {
        GetObjectLog()->Write("%s: Write DBR failed (%s).", ZX_LOC, pszWhat);
        Fail(FATCPY_ERR_WRITE);
        return 0;
    }
    return 1;
}

// The main boot sector is patched first, then the FAT32 backup. A backup sector of 0 means there
// is none, and one outside the reserved area is left alone. With a target start of 2048 and a
// backup at 6, the second patch goes to sector 2054.
int CFatCpy::PatchHiddenSectors()
{
    // The hidden-sectors field tells the boot code where its volume starts;
    // a moved volume that keeps the old value does not boot, so a patch that
    // cannot be made fails the move.
    if (!PatchHiddenSector(m_param.nDstStartSector, "boot sector"))
        return 0;
    // Windows repairs a damaged boot sector from the backup: it must say the same.
    if (m_dbr.nFsType == FAT_FS_FAT32 && m_dbr.nBackupBootSector != 0 &&
        m_dbr.nBackupBootSector < m_dbr.nReservedSectors)
        return PatchHiddenSector(m_param.nDstStartSector + m_dbr.nBackupBootSector, "backup boot sector");
    return 1;
}

// Sets the percentage on every call but renews the texts at most once per 1000 ticks, as chunks
// may finish much faster than anyone can read.
void CFatCpy::ReportProgress(double dPercent)
{
    // The sectors done can exceed the used-sector total given by the caller, so the share is
    // capped at 100.
    const double p = std::min(dPercent, 100.0);
    m_pProgress->SetPercent(static_cast<int>(p * m_dPercentScale + m_nPercentBase));
    const uint32_t nNow = PlatGetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
    // gives 512.
    if (g_bTextClockStarted.load() && nNow - g_nLastTextTick.load() < 1000)
        return;
    g_bTextClockStarted = true;
    g_nLastTextTick = nNow;
    wchar_t szDone[64];
    wchar_t szTotal[64];
    SizeToText(szDone, m_nSectorsDone * static_cast<int64_t>(m_dbr.nBytesPerSector));
    SizeToText(szTotal, static_cast<int64_t>(m_param.nUsedSectors) * m_dbr.nBytesPerSector);
    std::wstring strStatus = std::wstring(L"Moving data: ") + szDone + L"/" + szTotal;
    std::wstring strStage = std::wstring(szDone) + L"/" + szTotal;
    m_pProgress->SetStatusText(strStatus.c_str());
    m_pProgress->SetStageText(strStage.c_str());
}
