/*
 * Holds the shared steps of resizing or moving an NTFS volume: checking that it was closed
 * cleanly, sorting its file records, moving clusters out of a band, and rewriting the metafiles
 * and boot sectors that depend on size or place. A dry run plans the work over m_ClusMgr, the map
 * of used clusters, and a real pass repeats it through the same allocation code, so both should
 * take the same clusters. OpenRequest comes first, because progress and error reporting go through
 * the object it stores. File data is written before the record that points to it, and CommitBitmap
 * writes the bitmap only if both passes ended with equal maps.
 */
#include "ntfs/ntfsadjust.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "engine/io/undolog.h"
#include "engine/report/logfile.h"
#include "engine/report/sizetext.h"
#include "ntfs/bitmapwrite.h"
#include "ntfs/datarun.h"
#include "ntfs/mftbitmap.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/ntfsgetrootdir.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/runencode.h"
#include "platform/clock.h"
#include "engine/report/progress.h"

using namespace ntfs;

namespace {

// The empty log goes out in writes of 8 MiB. Under an undo log each write is
// first read back and compared, and an empty log found empty is not written
// at all: there a piece of 256 KiB does, whose filling costs 64 page faults
// where one of 8 MiB cost 2,048 (a 1 GiB volume's log is 5 MiB).
constexpr int64_t kEmptyLogChunk = 0x800000;
constexpr int64_t kEmptyLogPiece = 0x40000;
constexpr int64_t kMaxClusters = 0xFFFFFFFFll;   // cluster numbers are 32-bit on disk and in the map
constexpr uint64_t kTextIntervalMs = 1000;
// Bounds the attribute walk in CollectHolders, so that a damaged attribute list cannot keep it
// running.
constexpr uint32_t kMaxAttrListRecords = 1001;
// $VOLUME_INFORMATION: 8 major, 9 minor, 10 flags (u16); bit 0 asks for a check.
constexpr uint32_t kVolFlags = 10;
constexpr uint16_t kVolDirty = 0x0001;
// $LogFile restart page: 0 "RSTR" | 4 update sequence | 0x10 system page size (u32)
// | 0x18 restart area offset (u16). Restart area: 0x0C client in-use list (u16,
// 0xFFFF none) | 0x0E flags (u16, 0x0002 the volume was closed cleanly).
constexpr uint32_t kRstrPageSize = 0x10;
constexpr uint32_t kRstrAreaOffset = 0x18;
constexpr uint32_t kRaInUseList = 0x0C;
constexpr uint32_t kRaFlags = 0x0E;
constexpr uint16_t kRaNoClient = 0xFFFF;
constexpr uint16_t kRaClean = 0x0002;
// Largest restart page CheckCleanlyClosed accepts, 64 KiB. It reads up to twice this much, so that
// both restart pages fit in the buffer even at that size.
constexpr uint32_t kMaxLogPage = 0x10000;

// The empty non-resident-to-resident $DATA that stands in for a later
// segment of $Bad: type 0x80, length 0x18, resident, no name, id 1, no value.
const uint8_t kEmptyData[24] = {0x80, 0, 0, 0, 0x18, 0, 0, 0, 0, 0, 0x18, 0, 0, 0, 1, 0,
                                0,    0, 0, 0, 0x18, 0, 0, 0};

// Zero means that no text has been shown yet, which lets the first refresh through without
// waiting.
uint64_t s_nTextTick = 0;   // one refresh clock for every engine of the process

bool AddUnique(std::vector<uint64_t>& v, uint64_t n)
{
    if (std::find(v.begin(), v.end(), n) != v.end())
        return false;
    v.push_back(n);
    return true;
}

} // namespace

CNtfsAdjust::CNtfsAdjust() = default;

CNtfsAdjust::~CNtfsAdjust()
{
    m_Io.Close();
}

// The first failure is only logged: SetError works through m_pProgress, which is not stored until
// the request has passed the check. Later failures also leave a code in the progress object.
bool CNtfsAdjust::OpenRequest(const char* pszJob, bool bHaveRequest, IProgress* pProgress, uint32_t nDisk,
                              int64_t nStart, uint32_t nSecPerClus, HANDLE hLent)
{
    if (!bHaveRequest || !pProgress) {
        GetObjectLog()->Write("%s: NTFS %s without a request or a progress object.", ZX_LOC, pszJob);
        return false;
    }
    m_pProgress = pProgress;
    // A lent handle is addressed from its own first sector, so nStart is dropped and the start
    // sector becomes 0. The handle is also kept in m_hSrcVolume, which the later Mft, bitmap and
    // root directory readers are given, so that they work through the same handle. bKeepOpen marks
    // it as belonging to the lender.
    if (ntfs::IsLentHandle(hLent)) {
        m_Io.hDisk = hLent;
        m_Io.nDiskIndex = nDisk;
        m_Io.nStartSector = 0;
        m_Io.bKeepOpen = 1;
        m_hSrcVolume = hLent;
    } else if (!m_Io.Open(nDisk, nStart)) {
        GetObjectLog()->Write("%s: Failed to open disk %u.", ZX_LOC, nDisk);
        SetError(ntfserr::kDiskNotOpened);
        return false;
    }
    m_nSecPerClus = nSecPerClus;
    SetStageFraction(0.01);
    UpdateProgress(100);
    m_pProgress->SetCancelable(1);
    m_nSectorsMoved = 0;
    return true;
}

// Adds the sizes and the volume name of a resize request to the common opening steps.
bool CNtfsAdjust::OpenRequest(const char* pszJob, const NtfsResizeParam* pParam, IProgress* pProgress, HANDLE hLent)
{
    // A null pParam is turned into bHaveRequest = false and zeros, so the other overload rejects
    // it before a field is read. Past this call pParam is known to be non-null.
    if (!OpenRequest(pszJob, pParam != nullptr, pProgress, pParam ? static_cast<uint32_t>(pParam->nDiskIndex) : 0,
                     pParam ? pParam->nStartSector : 0, pParam ? pParam->nSecPerClus : 0, hLent))
        return false;
    m_nOldSectors = pParam->nOldSectors;
    m_nNewSectors = pParam->nNewSectors;
    // The length is capped at 128 characters, so a name that fills the array without a terminator
    // is still read within bounds.
    m_strVolumeName.assign(pParam->szVolumeName, wcsnlen(pParam->szVolumeName, 128));
    return true;
}

// Puts the object back to its state before a request. The disk is closed before m_Io is replaced,
// because the fresh PartitionIo no longer knows the handle. m_pProgress becomes null, so
// OpenRequest has to succeed again before anything that reports progress or errors is called.
void CNtfsAdjust::ResetAdjust()
{
    m_Io.Close();
    m_Io = PartitionIo();
    m_hSrcVolume = INVALID_HANDLE_VALUE;
    m_pProgress = nullptr;
    // The object starts in dry-run mode, so the record writers change nothing until a caller
    // switches to the real pass.
    m_bDryRun = 1;
    m_ClusMgr.Clear();
    m_ClusMgr.SetTotalClusters(0);
    m_MftFrVtr.clear();
    m_BadClusFrVtr.clear();
    m_nNewClusters = 0;
    m_nOldClusters = 0;
    m_Mft.ClearCache();
    m_BadExtents.clear();
    m_nClustersToMove = 0;
    m_MirrorImage.clear();
    m_nMirrorBytes = 0;
    // -1 means "not placed yet". RebuildRecord relies on it to take only the first start cluster
    // it meets for $MFT.
    m_nNewMftLcn = -1;
    m_nNewMirrLcn = -1;
    m_dStageFraction = 0;
    m_nStageBase = 0;
    m_nSectorsMoved = 0;
    m_nRealPassTick = 0;
    m_nRecordSize = 1024;
    m_nBytesPerSector = 512;
    m_nSecPerClus = 0;
    m_nBandStart = m_nBandEnd = 0;
    m_nShift = 0;
    m_strVolumeName.clear();
    m_pCopier.reset();
    m_Protected.clear();
    m_FinalMap.Clear();
    m_bSetDirty = false;
    // While this is negative, WriteMirrorSlot skips the mirror and only $MFT itself is written.
    m_nLiveMirrorLcn = -1;
}

// Starts a new stretch of the progress bar at the point reached so far, so it has to be called
// after the previous stretch was finished. With a stage weight of 100 and the bar at 12, the base
// becomes 12; a fraction of 0.1 then makes UpdateProgress(50) aim at 50 * 0.1 + 12 = 17.
void CNtfsAdjust::SetStageFraction(double dFraction)
{
    m_dStageFraction = dFraction;
    m_nStageBase = static_cast<int>(m_pProgress->GetStageWeight() / 100.0 * m_pProgress->GetPercent());
}

void CNtfsAdjust::UpdateProgress(int nPercent)
{
    nPercent = std::min(nPercent, 100);
    const int nTarget = static_cast<int>(nPercent * m_dStageFraction + m_nStageBase);
    // The bar only moves forward; a smaller target, such as one from a stage that counts from zero
    // again, is ignored.
    if (m_pProgress->GetPercent() < nTarget)
        m_pProgress->SetPercent(nTarget);
    const uint64_t nNow = PlatGetTickCount64();
    // Texts with the amount moved belong to the real pass, and at most one is shown per second.
    // The clock is shared, so a second engine in the process also waits for the interval to pass.
    if (m_bDryRun || (s_nTextTick != 0 && nNow - s_nTextTick < kTextIntervalMs))
        return;
    s_nTextTick = nNow;
    // m_nClustersToMove comes from EnumFileRecord. For example, 1000 clusters of 8 sectors give
    // 8000 sectors, shown as 4,096,000 bytes with 512-byte sectors.
    const int64_t nTotalSectors = m_nClustersToMove * m_nSecPerClus;
    if (m_nSectorsMoved != 0 && m_nClustersToMove != 0) {
        wchar_t szMoved[64], szTotal[64];
        SizeToText(szTotal, static_cast<int64_t>(m_nBytesPerSector) * nTotalSectors);
        // The sectors of the new $Bitmap are added to m_nSectorsMoved as well but are not part of
        // the total, so the moved amount can pass it. The text then shows the total twice instead
        // of more than all.
        if (m_nSectorsMoved > nTotalSectors)
            std::wcscpy(szMoved, szTotal);
        else
            SizeToText(szMoved, static_cast<int64_t>(m_nBytesPerSector) * m_nSectorsMoved);
        ProgressTexts(szMoved, szTotal);
    } else {
        ProgressTexts(nullptr, nullptr);
    }
}

// A cancel request counts only during the dry run, when nothing on the volume has been changed. In
// the real pass it is ignored, because stopping between the steps would leave old and new metadata
// mixed.
bool CNtfsAdjust::Cancelled()
{
    if (!m_bDryRun || !m_pProgress->IsAborted())
        return false;
    SetError(ErrCode_Cancelled);
    GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
    return true;
}

void CNtfsAdjust::SetError(int nCode)
{
    m_pProgress->SetErrorCode(nCode);
}

int CNtfsAdjust::GetError() const
{
    return m_pProgress->GetErrorCode();
}

void CNtfsAdjust::FragmentationMessage()
{
    std::wstring strName = m_strVolumeName.empty() ? L"partition" : m_strVolumeName;
    std::wstring strText = L"The " + strName +
                           L" has too much file fragment, please defragment at first or reserve free space of 2GB "
                           L"or more for the partition, and retry!";
    m_pProgress->AppendLog(strText.c_str());
}

// BitmapTextFormat must return a format that takes exactly one int, since nPercent is the only
// argument passed with it.
void CNtfsAdjust::BitmapText(int nPercent)
{
    wchar_t sz[160];
    std::swprintf(sz, 160, BitmapTextFormat(), nPercent);
    m_pProgress->SetStatusText(sz);
    std::swprintf(sz, 160, L"Status:%d", nPercent);
    m_pProgress->SetStageText(sz);
}

// Looks for a reason to refuse the volume in three places: the check flag of $Volume, the journal,
// and hiberfil.sys. pszWhy stays null until one is found, and a found reason skips the remaining
// checks. Unreadable metafile records or journal sectors end the call with their own error code,
// while a found reason ends in a message to the user and kNotClean. DecodeRuns checks against
// m_nOldClusters, so that and the geometry must be set before the call.
bool CNtfsAdjust::CheckCleanlyClosed(uint32_t nDiskIndex, int64_t nStartSector)
{
    const wchar_t* pszWhy = nullptr;
    {
        Mft mft;
        MftFile vol, log;
        if (!mft.Open(nDiskIndex, nStartSector, 0, 1, m_hSrcVolume) ||
            !mft.ReadMetafileRecord(ntfsrec::kVolume, vol, 0) || !vol.IsValid() ||
            !mft.ReadMetafileRecord(ntfsrec::kLogFile, log, 0) || !log.IsValid()) {
            GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                                  static_cast<long long>(ntfsrec::kVolume));
            SetError(ntfserr::kRecord);
            return false;
        }
        // The attribute is looked for in the base record itself, without following an attribute
        // list.
        vol.SetBaseOnly();
        const uint8_t* a = vol.FindAttribute(kAttrVolumeInfo);
        if (!a || !AttrIsResident(a) || AttrValueLength(a) < kVolFlags + 2) {
            GetObjectLog()->Write("%s: Cannot find $VOLUME_INFORMATION attribute of the $Volume.", ZX_LOC);
            SetError(ntfserr::kRecord);
            return false;
        }
        if (Rd16(AttrValue(a) + kVolFlags) & kVolDirty)
            pszWhy = L"it is marked for a check";

        // The journal: empty (all 0xFF), or a restart area that says the
        // volume was closed with no work left in the log.
        log.SetBaseOnly();
        const uint8_t* d = log.FindAttribute(kAttrData);
        std::vector<DataRunEntry> runs;
        // The order of the tests matters: each one makes the next safe to evaluate, down to
        // runs[0]. If DecodeRuns fails it sets kRunList, which kNotClean replaces at the end.
        if (!pszWhy && (!d || AttrIsResident(d) || !DecodeRuns(d, ntfsrec::kLogFile, runs) || runs.empty() ||
                        runs[0].nLcn < 0)) {
            GetObjectLog()->Write("%s: $LogFile has no data to look at.", ZX_LOC);
            pszWhy = L"its journal cannot be read";
        }
        if (!pszWhy) {
            // Only the start of the first run is read, at most 128 KiB. A first run of 1280
            // clusters of 4096 bytes is 5 MiB and is cut to 131,072 bytes, or 256 sectors of 512;
            // a run of a single cluster gives just 4096 bytes, and the loop below checks the
            // buffer size for that reason.
            const int64_t nBytes = std::min<int64_t>(runs[0].nLength * m_nSecPerClus * m_nBytesPerSector,
                                                     2 * kMaxLogPage);
            std::vector<uint8_t> buf(static_cast<size_t>(nBytes));
            if (!m_Io.ReadSector(buf.data(), runs[0].nLcn * m_nSecPerClus,
                                 static_cast<int32_t>(nBytes / m_nBytesPerSector))) {
                GetObjectLog()->Write("%s: Read sector to fail.", ZX_LOC);
                SetError(ntfserr::kReadFailed);
                return false;
            }
            // The first 4096 bytes decide whether the journal counts as empty. ResetLogFile leaves
            // this same 0xFF pattern.
            bool bEmpty = std::all_of(buf.begin(), buf.begin() + std::min<int64_t>(nBytes, 4096),
                                      [](uint8_t b) { return b == 0xFF; });
            bool bClean = bEmpty;
            if (!bEmpty && std::memcmp(buf.data(), "RSTR", 4) == 0) {
                // The page size can be read before the update sequence is undone, because that
                // only affects the last two bytes of each 512-byte sector and this field lies at
                // 0x10.
                const uint32_t nPage = Rd32(buf.data() + kRstrPageSize);
                // Tries the two restart pages, at offsets 0 and nPage; one that passes is enough.
                // With nPage = 4096 the offsets are 0 and 4096, and 8192 ends the loop. The size
                // tests come before the first use of nPage, so a zero or odd value means no page
                // is looked at and the loop cannot run on the spot.
                for (uint32_t nAt = 0; !bClean && nPage >= 512 && nPage <= kMaxLogPage && nPage % 512 == 0 &&
                                       nAt + nPage <= buf.size() && nAt <= nPage;
                     nAt += nPage) {
                    uint8_t* p = buf.data() + nAt;
                    // A page that was torn or holds something else is passed over, which leaves
                    // the other one to decide. The update sequence is undone inside buf, so the
                    // fields below are read as they were before protection.
                    if (std::memcmp(p, "RSTR", 4) != 0 || !UndoUpdateSequence(p, nPage))
                        continue;
                    const uint32_t nRa = Rd16(p + kRstrAreaOffset);
                    // nRa comes from the disk and may be as large as 65,535. The flags are the
                    // last field read, so their end must still lie inside the page.
                    if (nRa + kRaFlags + 2 > nPage)
                        continue;
                    bClean = Rd16(p + nRa + kRaInUseList) == kRaNoClient || (Rd16(p + nRa + kRaFlags) & kRaClean);
                }
            }
            if (!bClean)
                pszWhy = L"its journal holds work that was not finished (it was not shut down cleanly)";
        }
    }
    if (!pszWhy) {
        // A hibernated Windows keeps the volume's state in hiberfil.sys.
        CNtfsRootDir root;
        RootDirEntryList list;
        // The call is made for the index names it collects in root. The directory entries it also
        // returns belong to the caller and are deleted straight away.
        root.GetRootDir(nDiskIndex, nStartSector, &list, nullptr, m_hSrcVolume);
        for (RootDirEntry* p : list)
            delete p;
        for (const CNtfsRootDir::IndexName& n : root.GetIndexNames()) {
            std::wstring s = n.strName;
            // Names are compared in lower case, because the case stored in the directory is not
            // fixed.
            for (wchar_t& c : s)
                c = static_cast<wchar_t>(std::towlower(c));
            if (s != L"hiberfil.sys")
                continue;
            Mft mft;
            MftFile rec;
            // The mask strips the sequence number from the file reference and leaves the record
            // number.
            if (!mft.Open(nDiskIndex, nStartSector, 1, 1, m_hSrcVolume) ||
                !mft.ReadFileRecord(static_cast<int64_t>(n.nFileRef & kRecordNumberMask), rec, 0) ||
                !rec.IsValid())
                break;
            rec.SetBaseOnly();
            const uint8_t* d = rec.FindAttribute(kAttrData);
            // Stays zero if the content cannot be reached, and zeros do not match the signature
            // below.
            uint8_t sig[4] = {};
            // The first bytes lie in the record itself when the file is tiny, otherwise in the
            // first sector of its first run. A sparse first run has no sector to read.
            if (d && AttrIsResident(d) && AttrValueLength(d) >= 4) {
                std::memcpy(sig, AttrValue(d), 4);
            } else if (d && !AttrIsResident(d)) {
                std::vector<DataRunEntry> runs;
                if (DecodeRuns(d, rec.GetRecordNumber(), runs) && !runs.empty() && runs[0].nLcn >= 0) {
                    std::vector<uint8_t> sec(m_nBytesPerSector);
                    if (m_Io.ReadSector(sec.data(), runs[0].nLcn * m_nSecPerClus, 1))
                        std::memcpy(sig, sec.data(), 4);
                }
            }
            for (uint8_t& c : sig)
                c = static_cast<uint8_t>(std::tolower(c));
            // The presence of hiberfil.sys proves nothing, as it stays on the volume between
            // hibernations. Only the signature "hibr", in upper or lower case, counts as a saved
            // session.
            if (std::memcmp(sig, "hibr", 4) == 0)
                pszWhy = L"Windows is hibernated on it (or shut down with fast start-up)";
            break;
        }
    }
    ClearMftRunList();
    if (!pszWhy)
        return true;
    std::wstring strText = L"The volume cannot be changed because " + std::wstring(pszWhy) +
                           L". Start Windows, shut it down fully (not hibernated, fast start-up off) or run a check "
                           L"of the volume, and retry.";
    m_pProgress->AppendLog(strText.c_str());
    GetObjectLog()->Write("%s: The volume was not closed cleanly; nothing was changed.", ZX_LOC);
    SetError(ntfserr::kNotClean);
    return false;
}

// Fills the two things EnumFileRecord needs to know about bad clusters: the extents no moved data
// may land on, and the records that describe them. The extents are copied out because the
// temporary manager ends with the inner block.
bool CNtfsAdjust::InitNewPartBadClusterInfo(uint32_t nDiskIndex, int64_t nStartSector, int64_t nClusters)
{
    {
        NtfsClusMgr bad;
        if (!bad.InitBadClustersOnly(nDiskIndex, nStartSector, static_cast<int16_t>(m_nSecPerClus), nClusters,
                                     m_hSrcVolume)) {
            GetObjectLog()->Write("%s: Failed to init ntfsclusmgr for InitNewPartBadClusterInfo().", ZX_LOC);
            return false;
        }
        m_BadExtents = bad.GetBadExtents();
    }
    return CollectBadClusFrNumbers();
}

bool CNtfsAdjust::CollectBadClusFrNumbers()
{
    return CollectHolders(ntfsrec::kBadClus, m_BadClusFrVtr);
}

bool CNtfsAdjust::CollectMftFrNumbers()
{
    return CollectHolders(ntfsrec::kMft, m_MftFrVtr);
}

// Finds the records that hold the attributes of nRecord by asking, for each attribute, which
// record it was loaded from. Attributes found in records 0, 0, 15 and 0 give the list {0, 15}:
// duplicates are dropped and the order of first sight is kept.
bool CNtfsAdjust::CollectHolders(int64_t nRecord, std::vector<uint64_t>& holders)
{
    holders.clear();
    MftFile rec;
    // ReadRecord is not used here because it limits the record to its own attributes, while this
    // walk has to reach those in extension records too.
    if (!m_Mft.ReadFileRecord(nRecord, rec, 0) || !rec.IsValid()) {
        GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                              static_cast<long long>(nRecord));
        SetError(ntfserr::kRecord);
        return false;
    }
    uint32_t n = 0;
    for (uint8_t* a = rec.FirstAttribute(); a && n < kMaxAttrListRecords; a = rec.NextAttribute(), ++n)
        AddUnique(holders, static_cast<uint64_t>(rec.GetLoadedExtent()));
    // The list is non-empty after a success: with no attribute seen, the base record stands for
    // itself.
    if (holders.empty())
        holders.push_back(static_cast<uint64_t>(nRecord));
    return true;
}

bool CNtfsAdjust::IsBadClusFr(uint64_t nRecord) const
{
    return std::find(m_BadClusFrVtr.begin(), m_BadClusFrVtr.end(), nRecord) != m_BadClusFrVtr.end();
}

// Gives a useful answer only after CollectMftFrNumbers. Before that the list is empty, and the
// records of $MFT would be sorted and written like those of ordinary files.
bool CNtfsAdjust::IsMftFr(uint64_t nRecord) const
{
    return std::find(m_MftFrVtr.begin(), m_MftFrVtr.end(), nRecord) != m_MftFrVtr.end();
}

// Limits the record to the attributes it holds itself. Extension records are in use in the bitmap
// of $MFT in their own right, so EnumFileRecord meets them separately; following the attribute
// list as well would count their runs twice.
bool CNtfsAdjust::ReadRecord(int64_t nRecord, MftFile& rec)
{
    if (!m_Mft.ReadFileRecord(nRecord, rec, 0) || !rec.IsValid()) {
        GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                              static_cast<long long>(nRecord));
        SetError(ntfserr::kRecord);
        return false;
    }
    rec.SetBaseOnly();
    return true;
}

// Decodes the runs of a non-resident attribute and rejects those that leave the old volume, so
// that the callers can compute sectors from them. Holes have a negative LCN and pass. After a
// failure runs may still hold entries and must not be used.
bool CNtfsAdjust::DecodeRuns(const uint8_t* pAttr, int64_t nRecord, std::vector<DataRunEntry>& runs)
{
    runs.clear();
    DataRun dr;
    bool bOk = dr.Init(pAttr);
    if (bOk) {
        for (int i = 0; i < dr.GetCount(); ++i)
            runs.push_back(*dr.GetRun(i));
        for (const DataRunEntry& r : runs) {
            // Comparing the length with the room left avoids a sum that could overflow on damaged
            // data. With 1000 clusters, {990, 10} passes and {990, 11} is refused.
            if (r.nLcn >= 0 && (r.nLcn >= m_nOldClusters || r.nLength > m_nOldClusters - r.nLcn)) {
                GetObjectLog()->Write("%s: A run {%lld, %lld} of record %lld lies outside the volume.", ZX_LOC,
                                      static_cast<long long>(r.nLcn), static_cast<long long>(r.nLength),
                                      static_cast<long long>(nRecord));
                bOk = false;
                break;
            }
        }
    }
    if (!bOk) {
        GetObjectLog()->Write("%s: Failed to initialize DataRun List, FrNumber:%lld, AttrCode:0x%X.", ZX_LOC,
                              static_cast<long long>(nRecord), Rd32(pAttr + kAttrType));
        SetError(ntfserr::kRunList);
    }
    return bOk;
}

// Returning false makes EnumFileRecord skip the record before it is even read.
bool CNtfsAdjust::AnalyseRecord(int64_t) const
{
    return true;
}

// The runs of the $BadClus records are neither marked as used nor moved: bad clusters cannot be
// relocated, and ResetBadClus writes new runs for these records. EnumFileRecord passes them to
// NoteRun instead.
bool CNtfsAdjust::MarkAndListRecord(int64_t nRecord) const
{
    return !IsBadClusFr(static_cast<uint64_t>(nRecord));
}

// Visits the records in use and compares their runs with the band [m_nBandStart, m_nBandEnd).
// Parts outside it are marked used in m_ClusMgr; parts inside are counted in m_nClustersToMove and
// put the record on a list, with $MFT's own records kept apart in vecMftMove. pRenumber, if given,
// receives the records that own clusters but none in the band. The band, the holder lists and
// m_nOldClusters must be set, and the map should be empty, because this call only adds to it.
bool CNtfsAdjust::EnumFileRecord(std::vector<uint64_t>& vecMove, std::vector<uint64_t>& vecMftMove,
                                 std::vector<uint64_t>* pRenumber)
{
    m_nClustersToMove = 0;
    MftBitmap bitmap;
    if (!bitmap.Init(m_Io.nDiskIndex, m_Io.nStartSector, static_cast<int16_t>(m_nSecPerClus), m_hSrcVolume)) {
        GetObjectLog()->Write("%s: Initialize the $MFT:Bitmap of the source partition to fail.", ZX_LOC);
        SetError(ntfserr::kRecordBitmap);
        return false;
    }
    // Records past $MFT's data cannot be in use, whatever its bitmap says.
    int64_t nMftClusters = 0;
    for (const DataRunEntry& r : GetMftRunList())
        nMftClusters += r.nLength;
    // The number of records that fit in $MFT's data: 64 clusters of 8 sectors of 512 bytes hold
    // 256 records of 1024 bytes. The smaller of this and the bitmap's count is used.
    const int64_t nCount = std::min<int64_t>(
        bitmap.GetRecordCount(), nMftClusters * m_nSecPerClus * m_nBytesPerSector / m_nRecordSize);
    if (nCount <= 0) {
        GetObjectLog()->Write("%s: Filesystem error", ZX_LOC);
        SetError(ntfserr::kRecordBitmap);
        return false;
    }
    const int64_t T1 = m_nBandStart, T2 = m_nBandEnd;
    uint64_t nLastText = PlatGetTickCount64();
    std::vector<DataRunEntry> runs;
    const RecordRunList& inUse = bitmap.GetRuns();
    // The list is a ring with a head node that carries no data, so coming back to the head ends
    // it.
    for (auto* pRun = inUse.pHead->pNext; pRun != inUse.pHead; pRun = pRun->pNext) {
        const int64_t nEnd = std::min(pRun->data.nFirst + pRun->data.nCount, nCount);
        for (int64_t r = pRun->data.nFirst; r < nEnd; ++r) {
            const int nPercent = static_cast<int>((r + 1) * 100 / nCount);
            UpdateProgress(nPercent);
            if (PlatGetTickCount64() - nLastText > 999) {
                wchar_t sz[128];
                std::swprintf(sz, 128, L"Analyzing volume: %lld/%lld, %d%%.", static_cast<long long>(r + 1),
                              static_cast<long long>(nCount), nPercent);
                m_pProgress->SetStatusText(sz);
                std::swprintf(sz, 128, L"Status:%d", nPercent);
                m_pProgress->SetStageText(sz);
                nLastText = PlatGetTickCount64();
            }
            if (Cancelled())
                return false;
            if (!AnalyseRecord(r))
                continue;
            MftFile rec;
            if (!ReadRecord(r, rec))
                return false;
            if ((rec.GetFlags() & kRecFlagInUse) == 0)
                continue;   // a slot the bitmap has not caught up with owns nothing
            const bool bMark = MarkAndListRecord(r);
            bool bHasData = false, bMeetsBand = false;
            CAttrWalk walk(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
            const uint8_t* a;
            CAttrWalk::Step step;
            while ((step = walk.Next(&a)) == CAttrWalk::Attribute) {
                // A resident value lies inside the record and owns no clusters.
                if (AttrIsResident(a))
                    continue;
                if (!DecodeRuns(a, r, runs))
                    return false;
                for (const DataRunEntry& run : runs) {
                    if (run.nLcn < 0)
                        continue;
                    bHasData = true;
                    if (!bMark) {
                        NoteRun(r, Rd32(a + kAttrType), run);
                        continue;
                    }
                    // E is the first cluster after the run, so a run that ends exactly at T1 or
                    // starts exactly at T2 stays where it is.
                    const int64_t L = run.nLcn, E = L + run.nLength;
                    if (E <= T1 || L >= T2) {
                        m_ClusMgr.AddUsed(static_cast<uint32_t>(L), static_cast<uint32_t>(run.nLength));
                        continue;
                    }
                    bMeetsBand = true;
                    // A run may stick out of the band on both sides. With the band [100, 200) and
                    // a run of clusters 90 to 229, 100 clusters have to move, and 90 to 99 and 200
                    // to 229 are marked used.
                    m_nClustersToMove += std::min(E, T2) - std::max(L, T1);
                    if (L < T1)
                        m_ClusMgr.AddUsed(static_cast<uint32_t>(L), static_cast<uint32_t>(T1 - L));
                    if (E > T2)
                        m_ClusMgr.AddUsed(static_cast<uint32_t>(T2), static_cast<uint32_t>(E - T2));
                }
            }
            if (step == CAttrWalk::Damaged) {
                GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                                      static_cast<long long>(r));
                SetError(ntfserr::kRecord);
                return false;
            }
            // The flags cover the whole record, so it is listed once however many of its runs meet
            // the band. Records without a run in the band still need new cluster numbers when the
            // volume shifts, which is what pRenumber is for.
            if (bMeetsBand)
                AddUnique(IsMftFr(static_cast<uint64_t>(r)) ? vecMftMove : vecMove, static_cast<uint64_t>(r));
            else if (bMark && bHasData && pRenumber)
                pRenumber->push_back(static_cast<uint64_t>(r));
        }
    }
    // No relocated piece may land on a known bad cluster.
    for (const ClusterExtent& e : m_BadExtents)
        m_ClusMgr.AddUsed(static_cast<uint32_t>(e.nStart), e.nCount);
    return true;
}

// Turns old runs into the extents of the changed volume. out covers the same number of clusters in
// the same order as runs, holes included, so the VCNs of the file do not change. Extents in out
// use the new numbering (old number plus m_nShift). If the allocator fails, pieces placed earlier
// stay taken in the map and are listed in pItems for ReleaseRebuilt.
bool CNtfsAdjust::MoveRuns(const std::vector<DataRunEntry>& runs, bool bRetry, std::vector<ClusterExtent>& out,
                           std::vector<MoveItem>* pItems)
{
    const int64_t T1 = m_nBandStart, T2 = m_nBandEnd, D = m_nShift;
    out.clear();
    for (const DataRunEntry& run : runs) {
        const int64_t L = run.nLcn, n = run.nLength, E = L + n;
        if (L < 0) {
            out.push_back(ClusterExtent{kSparseLcn, static_cast<uint32_t>(n)});
            continue;
        }
        if (E <= T1 || L >= T2) {
            out.push_back(ClusterExtent{L + D, static_cast<uint32_t>(n)});
            continue;
        }
        if (L < T1)
            out.push_back(ClusterExtent{L + D, static_cast<uint32_t>(T1 - L)});
        // The middle part is the one that moves. With a band from 1000 on, no shift, and the run
        // {990, 30}, S is 1000 and m is 20. If the allocator gives {500, 20}, out becomes {990,
        // 10}, {500, 20} and the item copies 20 clusters from 1000 to 500.
        const int64_t S = std::max(L, T1);
        const int64_t m = std::min(E, T2) - S;
        std::vector<ClusterExtent> got;
        // A hole offers no cluster to continue from, so the previous extent is handed to the
        // allocator only when it is a real one.
        if (bRetry && !out.empty() && out.back().nStart != kSparseLcn)
            got.push_back(out.back());
        if (!m_ClusMgr.Allocate(static_cast<uint32_t>(m), got, bRetry ? 1 : 0)) {
            FragmentationMessage();
            GetObjectLog()->Write("%s: Too much file fragment, please defragment.", ZX_LOC);
            SetError(ntfserr::kNoSpace);
            return false;
        }
        MoveItem item{S, m, {}};
        for (const ClusterExtent& g : got) {
            out.push_back(g);
            // A MoveItem keeps source and destination in the old numbering, so that the copier
            // deals with a single one. With a shift of 50, new cluster 500 is stored as 450.
            item.dest.push_back(ClusterExtent{g.nStart - D, g.nCount});
        }
        if (pItems)
            pItems->push_back(std::move(item));
        if (E > T2)
            out.push_back(ClusterExtent{T2 + D, static_cast<uint32_t>(E - T2)});
    }
    return true;
}

// Builds a new image of one record: resident attributes are copied as they are, and non-resident
// ones get new runs where the band or a shift touches them. Done means the image fits. Overflow
// comes only from the first attempt, sets no error and leaves the clusters taken, for the caller
// to release before it retries. Failed has set the error code. Nothing is written here.
CNtfsAdjust::Outcome CNtfsAdjust::RebuildRecord(int64_t nRecord, const MftFile& rec, bool bRetry, Rebuilt& out)
{
    out = Rebuilt();
    const uint32_t nSize = static_cast<uint32_t>(rec.GetRecordSize());
    if (!out.image.Start(rec.GetRecord(), nSize)) {
        GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                              static_cast<long long>(nRecord));
        SetError(ntfserr::kRecord);
        return Outcome::Failed;
    }
    CAttrWalk walk(rec.GetRecord(), nSize);
    const uint8_t* a;
    CAttrWalk::Step step;
    std::vector<DataRunEntry> runs;
    std::vector<ClusterExtent> U;
    std::vector<uint8_t> buf;
    while ((step = walk.Next(&a)) == CAttrWalk::Attribute) {
        const uint32_t nLen = Rd32(a + kAttrLength);
        if (AttrIsResident(a)) {
            out.image.Append(a, nLen);
            continue;
        }
        if (!DecodeRuns(a, nRecord, runs))
            return Outcome::Failed;
        // If OwnRuns supplies the extents itself, MoveRuns is bypassed and no MoveItem is made for
        // the attribute.
        const bool bOwn = OwnRuns(nRecord, a, U);
        bool bTouched = bOwn || m_nShift != 0;
        for (const DataRunEntry& r : runs)
            bTouched = bTouched || (r.nLcn >= 0 && r.nLcn + r.nLength > m_nBandStart && r.nLcn < m_nBandEnd);
        if (!bTouched) {
            out.image.Append(a, nLen);
            continue;
        }
        const size_t nItemsBefore = out.items.size();
        if (!bOwn && !MoveRuns(runs, bRetry, U, &out.items)) {
            ReleaseRebuilt(out);
            return Outcome::Failed;
        }
        // A shifted volume needs every re-encoded record written.
        out.bMoved = out.bMoved || out.items.size() != nItemsBefore || bOwn || m_nShift != 0;
        // Neighbouring extents are joined to keep the encoded run list short, since the record has
        // a fixed size.
        MergeAdjacentExtents(U);
        const uint32_t nType = Rd32(a + kAttrType);
        // Only the unnamed $DATA describes where the file records lie; $MFT may hold it in several
        // records.
        const bool bMftData = IsMftFr(static_cast<uint64_t>(nRecord)) && nType == kAttrData && a[kAttrNameLength] == 0;
        // The first segment gives the start of $MFT that goes into the boot sector. bSetMftLcn
        // tells the caller that this attempt set it and that a retry has to take it back.
        if (nRecord == ntfsrec::kMft && bMftData && !U.empty() && m_nNewMftLcn == -1) {
            m_nNewMftLcn = U.front().nStart;
            out.bSetMftLcn = true;
        }
        // Keeps the segment with its first VCN, so that MergeMftRuns can put it in the right place
        // in the run list.
        if (bMftData)
            out.mftData.emplace_back(static_cast<int64_t>(Rd64(a + kAttrFirstVcn)), U);
        const uint32_t nNew = EncodeAttrRuns(a, U, buf);
        // This only logs. Whether the image is too large is decided once, by Fits after End.
        if (!out.image.HasRoomFor(nNew))
            GetObjectLog()->Write("%s: File fragments, FrNumber:%lld.", ZX_LOC, static_cast<long long>(nRecord));
        out.image.Append(buf.data(), nNew);
    }
    if (step == CAttrWalk::Damaged) {
        GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                              static_cast<long long>(nRecord));
        SetError(ntfserr::kRecord);
        ReleaseRebuilt(out);
        return Outcome::Failed;
    }
    out.image.End();
    if (out.image.Fits())
        return Outcome::Done;
    // More scattered clusters mean longer run lists, so the first overflow is answered with a
    // second attempt that asks the allocator differently.
    if (!bRetry)
        return Outcome::Overflow;
    FragmentationMessage();
    GetObjectLog()->Write("%s: Too much file fragment, please defragment, FrNumber:%lld.", ZX_LOC,
                          static_cast<long long>(nRecord));
    SetError(ntfserr::kNoSpace);
    ReleaseRebuilt(out);
    return Outcome::Failed;
}

// Gives the clusters of a discarded attempt back to the map. Destinations are stored in the old
// numbering, so the shift is added again. The list itself is not cleared; calling this twice on
// one attempt would free clusters that may have been given out again in between.
void CNtfsAdjust::ReleaseRebuilt(const Rebuilt& r)
{
    for (const MoveItem& item : r.items)
        for (const ClusterExtent& d : item.dest)
            m_ClusMgr.RemoveUsed(static_cast<uint32_t>(d.nStart + m_nShift), d.nCount);
}

// Plans, and in the real pass carries out, the move of the listed records. In the dry run the
// allocated clusters stay taken, so later records are planned around them. In the MFT phase of the
// real pass nothing is copied or written: the rebuilt records go to pMftDeferred, which must then
// be non-null, and the caller finishes them.
bool CNtfsAdjust::MoveFrData(const std::vector<uint64_t>& list, bool bMftPhase, std::vector<Rebuilt>* pMftDeferred)
{
    uint64_t nLastText = PlatGetTickCount64();
    for (size_t E = 0; E < list.size(); ++E) {
        const int64_t H = static_cast<int64_t>(list[E]);
        if (m_bDryRun && PlatGetTickCount64() - nLastText > 999) {
            const int nPercent = static_cast<int>((E + 1) * 100 / list.size());
            wchar_t sz[128];
            std::swprintf(sz, 128, L"Analyzing partition: %lld/%lld, %d%%.", static_cast<long long>(E + 1),
                          static_cast<long long>(list.size()), nPercent);
            m_pProgress->SetStatusText(sz);
            UpdateProgress(nPercent);
            std::swprintf(sz, 128, L"Status:%d", nPercent);
            m_pProgress->SetStageText(sz);
            nLastText = PlatGetTickCount64();
        }
        if (Cancelled())
            return false;
        // $MFTMirr and $Bitmap get their new places from AllocateMirror with WriteNewMirror and
        // from ProcessBitmap with CommitBitmap, and $Boot is not relocated at all.
        if (H == ntfsrec::kBoot || H == ntfsrec::kMftMirr || H == ntfsrec::kBitmap)
            continue;
        MftFile rec;
        if (!ReadRecord(H, rec))
            return false;
        Rebuilt rb;
        bool bRetry = false;
        // Runs at most twice, since RebuildRecord does not report Overflow when bRetry is set. The
        // first attempt's clusters are released before the second, which would otherwise find them
        // occupied.
        for (;;) {
            Outcome o = RebuildRecord(H, rec, bRetry, rb);
            if (o == Outcome::Failed)
                return false;
            if (o == Outcome::Done)
                break;
            ReleaseRebuilt(rb);
            if (rb.bSetMftLcn)
                m_nNewMftLcn = -1;
            bRetry = true;
        }
        if (m_bDryRun || !rb.bMoved)
            continue;
        if (bMftPhase) {
            rb.nRecord = H;
            pMftDeferred->push_back(std::move(rb));
            continue;
        }
        // The data reaches its new clusters before the record points there:
        // a stop in between leaves the record on its old, intact clusters.
        if (!CopyItems(rb.items) || !WriteRebuilt(H, rb.image))
            return false;
    }
    return true;
}

// Copies the clusters and then flushes, so that the data has left the copier before the caller
// writes the record that points to it. Copy returns 0 or an error code, which is passed on
// unchanged.
bool CNtfsAdjust::CopyItems(const std::vector<MoveItem>& items)
{
    for (const MoveItem& item : items) {
        int r = m_pCopier->Copy(item);
        if (r != 0) {
            GetObjectLog()->Write("%s: Move file data error.", ZX_LOC);
            SetError(r);
            return false;
        }
    }
    if (!m_pCopier->Flush()) {
        SetError(ntfserr::kWriteFailed);
        return false;
    }
    return true;
}

bool CNtfsAdjust::WriteRebuilt(int64_t nRecord, const CRecordImage& image)
{
    if (m_bDryRun)
        return true;
    std::vector<uint8_t> disk;
    if (!image.ToDisk(disk)) {
        GetObjectLog()->Write("%s: Write mft file failed.", ZX_LOC);
        SetError(ntfserr::kRecord);
        return false;
    }
    return WriteRecordBytes(nRecord, disk);
}

bool CNtfsAdjust::WriteSectors(const void* pData, int64_t nSector, int64_t nCount)
{
    if (!OutIo().WriteSector(pData, nSector, static_cast<int32_t>(nCount))) {
        GetObjectLog()->Write("%s: Failed to write sector.", ZX_LOC);
        SetError(ntfserr::kWriteFailed);
        return false;
    }
    return true;
}

// The mirror holds copies of the first records only; for a record beyond them, or without a
// mirror, there is nothing to do and the call succeeds. With a mirror of 4096 bytes and records of
// 1024, record 3 goes to byte 3072, which is sector 6 of the mirror at 512 bytes per sector, and
// record 4 has no slot.
bool CNtfsAdjust::WriteMirrorSlot(int64_t nRecord, const uint8_t* pDisk, int64_t nMirrorLcn)
{
    const int64_t nSlot = nRecord * m_nRecordSize;
    if (nMirrorLcn < 0 || nSlot + m_nRecordSize > static_cast<int64_t>(MirrorBytes()))
        return true;
    return WriteSectors(pDisk, ToSector(nMirrorLcn) + nSlot / m_nBytesPerSector, m_nRecordSize / m_nBytesPerSector);
}

// Writes one finished record to the mirror slot, if it has one, and then to $MFT, which keeps the
// two in step. Nothing is written in the dry run.
bool CNtfsAdjust::WriteRecordBytes(int64_t nRecord, const std::vector<uint8_t>& disk)
{
    if (m_bDryRun)
        return true;
    if (!WriteMirrorSlot(nRecord, disk.data(), m_nLiveMirrorLcn))
        return false;
    if (!RecordSink().WriteFileRecord(nRecord, disk.data())) {
        GetObjectLog()->Write("%s: Write mft file failed.", ZX_LOC);
        SetError(ntfserr::kRecord);
        return false;
    }
    return true;
}

// Overwrites the journal with 0xFF, the state that CheckCleanlyClosed accepts as empty. In the dry
// run it still reads the record and decodes the runs, so a damaged journal record shows up before
// anything is changed. bShifted says that the runs already carry the new cluster numbers;
// otherwise m_nShift is added.
bool CNtfsAdjust::ResetLogFile(bool bShifted, Mft* pFrom)
{
    MftFile rec;
    if (pFrom) {
        if (!pFrom->ReadTargetFileRecord(ntfsrec::kLogFile, rec, 0) || !rec.IsValid()) {
            GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                                  static_cast<long long>(ntfsrec::kLogFile));
            SetError(ntfserr::kRecord);
            return false;
        }
        rec.SetBaseOnly();
    } else if (!ReadRecord(ntfsrec::kLogFile, rec)) {
        return false;
    }
    CAttrWalk walk(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
    const uint8_t* a;
    std::vector<DataRunEntry> runs;
    std::unique_ptr<uint8_t[]> pFill;
    const int64_t nPiece = UndoLogUp() ? kEmptyLogPiece : kEmptyLogChunk;
    // Sectors per write: 512 with the small piece and 16,384 with the large one, at 512 bytes per
    // sector. A journal of 5 MiB, or 10,240 sectors, thus takes 20 writes or a single shorter one.
    const int64_t K = std::max<int64_t>(nPiece / m_nBytesPerSector, 1);
    while (walk.Next(&a) == CAttrWalk::Attribute) {
        if (AttrIsResident(a) || Rd32(a + kAttrType) != kAttrData)
            continue;
        if (!DecodeRuns(a, ntfsrec::kLogFile, runs))
            return false;
        for (const DataRunEntry& r : runs) {
            if (r.nLcn < 0 || m_bDryRun)
                continue;
            // The buffer is created at the first run to be written and reused for the others, so
            // the dry run does not need the memory.
            if (!pFill) {
                pFill.reset(new (std::nothrow) uint8_t[static_cast<size_t>(nPiece)]);
                if (!pFill) {
                    GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
                    SetError(ntfserr::kWriteFailed);
                    return false;
                }
                std::memset(pFill.get(), 0xFF, static_cast<size_t>(nPiece));
            }
            const int64_t nFirst = ToSector(bShifted ? r.nLcn : r.nLcn + m_nShift);
            const int64_t nSectors = r.nLength * m_nSecPerClus;
            for (int64_t s = 0; s < nSectors; s += K)
                if (!WriteSectors(pFill.get(), nFirst + s, std::min(K, nSectors - s)))
                    return false;
        }
    }
    return true;
}

// The first steps of every shrink: the band past the new end is what must be
// emptied, nothing shifts, and the MFT's records and mirror are read.
bool CNtfsAdjust::BeginShrinkWork()
{
    GetObjectLog()->Write("%s: Shrink Work on %s.", ZX_LOC, VolumeNameText().c_str());
    SetStageFraction(0.02);
    UpdateProgress(100);
    m_nBandStart = m_nNewClusters;
    // The band has no upper end, so everything from the first cluster past the new size onward has
    // to move and no run can reach beyond it.
    m_nBandEnd = INT64_MAX;
    m_nShift = 0;
    // ProcessBitmap rewrites the $DATA found in the record of $Bitmap itself. With an attribute
    // list, parts of it could lie in other records, so such a volume is refused before any
    // planning.
    if (HasBitmapAttrList()) {
        GetObjectLog()->Write("%s: There is 0x20 in $Bitmap.", ZX_LOC);
        SetError(ntfserr::kBitmapAttrList);
        return false;
    }
    m_ClusMgr.Clear();
    // The map is limited to the new size, so that clusters for moved data are sought inside the
    // smaller volume.
    m_ClusMgr.SetTotalClusters(m_nNewClusters);
    if (!CollectMftFrNumbers()) {
        GetObjectLog()->Write("%s: Collecting the MFT's records failed.", ZX_LOC);
        return false;
    }
    return TakeMirrorImage();
}

// Answers true as well when the record cannot be read or is damaged, so doubt leads to refusal.
// BeginShrinkWork then replaces the error code of the read with its own.
bool CNtfsAdjust::HasBitmapAttrList()
{
    MftFile rec;
    if (!ReadRecord(ntfsrec::kBitmap, rec))
        return true;
    CAttrWalk walk(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
    const uint8_t* a;
    CAttrWalk::Step step;
    while ((step = walk.Next(&a)) == CAttrWalk::Attribute)
        if (Rd32(a + kAttrType) == kAttrAttributeList)
            return true;
    return step == CAttrWalk::Damaged;
}

// Builds new records for $BadClus without writing them, so the dry run can find out whether they
// fit. keptBad must be sorted, free of overlaps and inside nClusters. For 1000 clusters with {100,
// 2} and {500, 1} bad, the runs are a hole of 100, {100, 2}, a hole of 398, {500, 1} and a hole of
// 499, which add up to 1000.
bool CNtfsAdjust::ResetBadClus(int64_t nClusters, const std::vector<ClusterExtent>& keptBad,
                               std::vector<std::pair<int64_t, std::vector<uint8_t>>>* pImages)
{
    // The stream lists the bad clusters inside the volume and is as long as it.
    std::vector<ClusterExtent> runs;
    int64_t nAt = 0;
    for (const ClusterExtent& e : keptBad) {
        if (e.nStart > nAt)
            runs.push_back(ClusterExtent{kSparseLcn, static_cast<uint32_t>(e.nStart - nAt)});
        runs.push_back(e);
        nAt = e.nStart + e.nCount;
    }
    if (nClusters > nAt)
        runs.push_back(ClusterExtent{kSparseLcn, static_cast<uint32_t>(nClusters - nAt)});
    const int64_t nClusterBytes = static_cast<int64_t>(m_nSecPerClus) * m_nBytesPerSector;
    // Declared outside the loop over the records, because the stream may be spread over several of
    // them and only one segment may describe it.
    bool bFirstDone = false;
    std::vector<uint8_t> buf;
    for (uint64_t nNumber : m_BadClusFrVtr) {
        const int64_t n = static_cast<int64_t>(nNumber);
        MftFile rec;
        if (!m_Mft.ReadFileRecord(n, rec, 0)) {
            GetObjectLog()->Write("%s: Failed to read the file record of badclus, FrNumber:%lld.", ZX_LOC,
                                  static_cast<long long>(n));
            SetError(ntfserr::kRecord);
            return false;
        }
        if (!rec.IsValid()) {
            GetObjectLog()->Write("%s: Invalid of file record.", ZX_LOC);
            SetError(ntfserr::kBadClusRecord);
            return false;
        }
        CRecordImage image;
        image.Start(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
        CAttrWalk walk(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
        const uint8_t* a;
        CAttrWalk::Step step;
        while ((step = walk.Next(&a)) == CAttrWalk::Attribute) {
            if (AttrIsResident(a) || Rd32(a + kAttrType) != kAttrData) {
                image.Append(a, Rd32(a + kAttrLength));
                continue;
            }
            if (bFirstDone) {
                // The whole stream now lives in its first segment.
                image.Append(kEmptyData, sizeof(kEmptyData));
                continue;
            }
            bFirstDone = true;
            const uint32_t nLen = EncodeAttrRuns(a, runs, buf);
            // Last VCN, allocated size, data size and initialized size. For 1000 clusters of 4096
            // bytes these are 999, 4,096,000, 4,096,000 and 0.
            SetNonResidentSizes(buf.data(), nClusters - 1, nClusters * nClusterBytes, nClusters * nClusterBytes, 0);
            image.Append(buf.data(), nLen);
        }
        if (step == CAttrWalk::Damaged) {
            GetObjectLog()->Write("%s: Invalid of file record.", ZX_LOC);
            SetError(ntfserr::kBadClusRecord);
            return false;
        }
        image.End();
        if (!image.Fits()) {
            GetObjectLog()->Write("%s: The bad clusters do not fit the record of $BadClus, FrNumber:%lld.", ZX_LOC,
                                  static_cast<long long>(n));
            SetError(ntfserr::kBadClusters);
            return false;
        }
        std::vector<uint8_t> disk;
        image.ToDisk(disk);
        pImages->emplace_back(n, std::move(disk));
    }
    return true;
}

// Copies a record into image and lets rewrite replace its first non-resident $DATA. Refused means
// that rewrite returned 0 and has reported the reason itself. Missing means a damaged record or no
// such attribute, and reporting it is left to the caller. Done does not promise that the image
// fits; the caller has to test that with Fits or ToDisk.
CNtfsAdjust::DataSwap CNtfsAdjust::SwapDataRuns(
    const MftFile& rec, CRecordImage& image,
    const std::function<uint32_t(const uint8_t* pAttr, std::vector<uint8_t>& buf)>& rewrite)
{
    image.Start(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
    CAttrWalk walk(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
    const uint8_t* a;
    CAttrWalk::Step step;
    std::vector<uint8_t> buf;
    bool bDone = false;
    while ((step = walk.Next(&a)) == CAttrWalk::Attribute) {
        if (bDone || AttrIsResident(a) || Rd32(a + kAttrType) != kAttrData) {
            image.Append(a, Rd32(a + kAttrLength));
            continue;
        }
        bDone = true;
        const uint32_t nLen = rewrite(a, buf);
        if (nLen == 0)
            return DataSwap::Refused;
        image.Append(buf.data(), nLen);
    }
    if (step == CAttrWalk::Damaged || !bDone)
        return DataSwap::Missing;
    image.End();
    return DataSwap::Done;
}

bool CNtfsAdjust::MoveMftRecords(const std::vector<uint64_t>& list, bool bReal, std::vector<Rebuilt>& deferred)
{
    if (list.empty())
        return true;
    if (!bReal)
        SetStageFraction(0.03);
    if (!MoveFrData(list, true, &deferred)) {
        GetObjectLog()->Write("%s: MoveFrData failed.", ZX_LOC);
        return false;
    }
    return true;
}

// Handles the metafiles whose content depends on the size of the volume, in both passes. The
// journal is written by ResetLogFile and the $BadClus records here, in the real pass only. For
// $Bitmap this only takes clusters and prepares the record; its data and record go out later
// through CommitBitmap.
bool CNtfsAdjust::RebuildSizeMetafiles(bool bReal, Mft* pLogFrom, const std::vector<ClusterExtent>& keptBad,
                                       std::vector<std::pair<int64_t, std::vector<uint8_t>>>& badClusImages,
                                       std::vector<ClusterExtent>& bitmapExtents, std::vector<uint8_t>& record6)
{
    if (!ResetLogFile(true, pLogFrom)) {
        GetObjectLog()->Write("%s: Failed to reset $Logfile.", ZX_LOC);
        return false;
    }
    if (!ResetBadClus(m_nNewClusters, keptBad, &badClusImages)) {
        GetObjectLog()->Write("%s: Failed to reset $Badclus.", ZX_LOC);
        return false;
    }
    if (bReal) {
        for (const auto& img : badClusImages)
            if (!WriteRecordBytes(img.first, img.second))
                return false;
    }
    if (!ProcessBitmap(m_nNewClusters, false, bitmapExtents, &record6, nullptr)) {
        GetObjectLog()->Write("%s: Failed to process $Bitmap.", ZX_LOC);
        return false;
    }
    return true;
}

// No renumber list is requested, because a shrink does not shift the volume and records outside
// the band keep their cluster numbers.
bool CNtfsAdjust::SortShrinkRecords(std::vector<uint64_t>& vecMove, std::vector<uint64_t>& vecMftMove)
{
    SetStageFraction(0.1);
    if (!EnumFileRecord(vecMove, vecMftMove, nullptr)) {
        GetObjectLog()->Write("%s: EnumFileRecord failed.", ZX_LOC);
        return false;
    }
    return true;
}

// Saves the map as it stands before the dry run allocates anything. The real pass has to start
// from this same state, otherwise it would be given other clusters and CommitBitmap would refuse.
void CNtfsAdjust::BeginCheckingPass(NtfsClusMgr& snapshot)
{
    snapshot.Assign(m_ClusMgr);
    GetObjectLog()->Write("%s: Begin checking volume.", ZX_LOC);
    m_bDryRun = 1;
    SetStageFraction(0.12);
}

// Prepares the record of $Bitmap for nClusters clusters and returns it in pRecord6, with the
// extents in newExtents; the disk is not touched. bKeepGeometry keeps the present number of
// clusters and the sizes, and pInPlace supplies the extents instead of the allocator. Since the
// clusters taken here must themselves be marked in the bitmap, the final map can only be taken
// afterwards.
bool CNtfsAdjust::ProcessBitmap(int64_t nClusters, bool bKeepGeometry, std::vector<ClusterExtent>& newExtents,
                                std::vector<uint8_t>* pRecord6, const std::vector<ClusterExtent>* pInPlace)
{
    MftFile rec;
    if (!ReadRecord(ntfsrec::kBitmap, rec))
        return false;
    const int64_t nClusterBytes = static_cast<int64_t>(m_nSecPerClus) * m_nBytesPerSector;
    CRecordImage image;
    const DataSwap swap = SwapDataRuns(rec, image, [&](const uint8_t* a, std::vector<uint8_t>& buf) -> uint32_t {
        // One bit per cluster, rounded up to bytes and then to clusters. For 1,000,001 clusters
        // that is 125,001 bytes and, at 4096 bytes each, 31 clusters.
        const int64_t nBytes = (nClusters + 7) / 8;
        const int64_t c = bKeepGeometry ? static_cast<int64_t>(Rd64(a + kAttrLastVcn)) + 1
                                        : (nBytes + nClusterBytes - 1) / nClusterBytes;
        newExtents.clear();
        if (pInPlace)
            newExtents = *pInPlace;
        else if (c <= 0 || c > 0xFFFFFFFFll || !m_ClusMgr.Allocate(static_cast<uint32_t>(c), newExtents, 0)) {
            FragmentationMessage();
            GetObjectLog()->Write("%s: Too much file fragment, please defragment.", ZX_LOC);
            SetError(ntfserr::kNoSpace);
            // Zero makes SwapDataRuns return Refused, for which no second error is reported.
            return 0;
        }
        const uint32_t nLen = EncodeAttrRuns(a, newExtents, buf);
        if (!bKeepGeometry) {
            // The data size is rounded up to a multiple of 8 bytes, here from 125,001 to 125,008,
            // while the allocated size is that of the 31 clusters.
            const int64_t nData = (nBytes + 7) & ~static_cast<int64_t>(7);
            SetNonResidentSizes(buf.data(), c - 1, c * nClusterBytes, nData, nData);
        }
        return nLen;
    });
    if (swap == DataSwap::Refused)
        return false;
    if (swap == DataSwap::Missing) {
        GetObjectLog()->Write("%s: Failed to read the file record, FrNumber:%lld.", ZX_LOC,
                              static_cast<long long>(ntfsrec::kBitmap));
        SetError(ntfserr::kRecord);
        return false;
    }
    if (!image.Fits()) {
        FragmentationMessage();
        GetObjectLog()->Write("%s: Too much file fragment, please defragment.", ZX_LOC);
        SetError(ntfserr::kNoSpace);
        return false;
    }
    image.ToDisk(*pRecord6);
    return true;
}

// Hands the map to WriteVolumeBitmap together with callbacks for writing, counting and showing
// text. The extents use the new numbering, and the bias of -m_nShift turns them back into the
// numbering the disk is addressed with.
bool CNtfsAdjust::WriteBitmapData(const NtfsClusMgr& map, const std::vector<ClusterExtent>& extents)
{
    BitmapWriteTarget t;
    t.pExtents = &extents;
    t.nSecPerClus = m_nSecPerClus;
    t.nBytesPerSector = m_nBytesPerSector;
    t.nLcnBias = -m_nShift;
    t.write = [this](int64_t nSector, const uint8_t* p, int32_t nCount) {
        return OutIo().WriteSector(p, nSector, nCount);
    };
    t.written = [this](int64_t nSectors) {
        m_nSectorsMoved += nSectors;
        // The lower bound of 1 avoids a division by zero when no cluster had to move.
        UpdateProgress(static_cast<int>(m_nSectorsMoved * 100 / std::max<int64_t>(1, m_nSecPerClus * m_nClustersToMove)));
    };
    t.text = [this](int nPercent) { BitmapText(nPercent); };
    if (!WriteVolumeBitmap(map, t)) {
        SetError(ntfserr::kWriteFailed);
        return false;
    }
    return true;
}

// Reads from the data of $MFT through the run list of the output volume, one run at a time. With
// 4096-byte clusters and runs of 2 and 4 clusters, 12,288 bytes from offset 0 are read as 8192 and
// 4096. nOffset and nBytes should be whole sectors, as sector counts are found by division. A
// failure is logged, but setting the error code is left to the caller.
bool CNtfsAdjust::ReadMftBytes(int64_t nOffset, uint8_t* pBuf, int64_t nBytes)
{
    const int64_t nClusterBytes = static_cast<int64_t>(m_nSecPerClus) * m_nBytesPerSector;
    const std::vector<DataRunEntry>& runs = OutMftRuns();
    while (nBytes > 0) {
        const int64_t nVcn = nOffset / nClusterBytes;
        const DataRunEntry* pRun = nullptr;
        for (const DataRunEntry& r : runs)
            if (r.nVcn <= nVcn && nVcn < r.nVcn + r.nLength)
                pRun = &r;
        if (!pRun || pRun->nLcn < 0 || nOffset % m_nBytesPerSector != 0) {
            GetObjectLog()->Write("%s: Failed to get the data run.", ZX_LOC);
            return false;
        }
        const int64_t nRunEnd = (pRun->nVcn + pRun->nLength) * nClusterBytes;
        const int64_t nTake = std::min(nBytes, nRunEnd - nOffset);
        const int64_t nSector = ToSector(pRun->nLcn + m_nShift) + (nOffset - pRun->nVcn * nClusterBytes) / m_nBytesPerSector;
        if (!OutIo().ReadSector(pBuf, nSector, static_cast<int32_t>(nTake / m_nBytesPerSector))) {
            GetObjectLog()->Write("%s: Read sector to fail.", ZX_LOC);
            return false;
        }
        pBuf += nTake;
        nOffset += nTake;
        nBytes -= nTake;
    }
    return true;
}

// Compares the two lists node by node, so the same clusters split into other extents count as
// different. The sizes are compared first, which keeps q from running past its head while p is
// still on the way.
bool CNtfsAdjust::SameUsed(const NtfsClusMgr& a, const NtfsClusMgr& b)
{
    const ExtentList& x = a.GetUsedList();
    const ExtentList& y = b.GetUsedList();
    if (x.nSize != y.nSize)
        return false;
    for (auto *p = x.pHead->pNext, *q = y.pHead->pNext; p != x.pHead; p = p->pNext, q = q->pNext)
        if (p->data.nStart != q->data.nStart || p->data.nCount != q->data.nCount)
            return false;
    return true;
}

// Keeps the map the dry run ended with, to become the new $Bitmap. The extents in m_Protected were
// held as used to keep the allocator away from them, but the finished volume does not own them, so
// they are taken out. All allocations of the pass must be done by then.
void CNtfsAdjust::TakeFinalMap()
{
    m_FinalMap.Assign(m_ClusMgr);
    for (const ClusterExtent& e : m_Protected)
        m_FinalMap.RemoveUsed(static_cast<uint32_t>(e.nStart), e.nCount);
}

// Writes the bitmap made in the dry run, but first brings the real pass's map to the same form and
// compares the two. A difference means that data went to clusters the bitmap would show as free,
// and the call stops before writing.
bool CNtfsAdjust::CommitBitmap(const std::vector<ClusterExtent>& extents, const std::vector<uint8_t>& record6)
{
    // The bitmap about to be written was made from the checking pass's map.
    NtfsClusMgr real;
    real.Assign(m_ClusMgr);
    for (const ClusterExtent& e : m_Protected)
        real.RemoveUsed(static_cast<uint32_t>(e.nStart), e.nCount);
    if (!SameUsed(real, m_FinalMap)) {
        GetObjectLog()->Write("%s: The real pass took other clusters than the checking pass.", ZX_LOC);
        SetError(ntfserr::kNoSpace);
        return false;
    }
    // The bitmap data goes to its clusters first, and the record that points to them follows only
    // if that succeeded.
    if (!WriteBitmapData(m_FinalMap, extents)) {
        GetObjectLog()->Write("%s: Move $Bitmap data failed.", ZX_LOC);
        return false;
    }
    return WriteRecordBytes(ntfsrec::kBitmap, record6);
}

// The cache is dropped first, so that the flag comes from the disk and not from an earlier read.
// bDirty is set only on success.
bool CNtfsAdjust::IsVolumeDirty(bool& bDirty)
{
    MftFile rec;
    m_Mft.ClearCache();
    if (!ReadRecord(ntfsrec::kVolume, rec))
        return false;
    const uint8_t* a = rec.FindAttribute(kAttrVolumeInfo);
    if (!a || !AttrIsResident(a) || AttrValueLength(a) < kVolFlags + 2) {
        GetObjectLog()->Write("%s: Cannot find $VOLUME_INFORMATION attribute of the $Volume.", ZX_LOC);
        SetError(ntfserr::kRecord);
        return false;
    }
    bDirty = (Rd16(AttrValue(a) + kVolFlags) & kVolDirty) != 0;
    return true;
}

// Changes bit 0 of the volume flags and leaves the others alone: clearing it turns 0x0003 into
// 0x0002. The record is written through m_Mft whatever m_bDryRun says. The cache is dropped before
// the read, to start from the current record, and after the write, so that later reads see the new
// flag.
bool CNtfsAdjust::SetVolumeDirty(bool bDirty, int64_t nMirrorLcn)
{
    MftFile rec;
    m_Mft.ClearCache();
    if (!ReadRecord(ntfsrec::kVolume, rec))
        return false;
    uint8_t* a = rec.FindAttribute(kAttrVolumeInfo);
    if (!a || !AttrIsResident(a) || AttrValueLength(a) < kVolFlags + 2) {
        GetObjectLog()->Write("%s: Cannot find $VOLUME_INFORMATION attribute of the $Volume.", ZX_LOC);
        SetError(ntfserr::kRecord);
        return false;
    }
    uint8_t* pFlags = const_cast<uint8_t*>(AttrValue(a)) + kVolFlags;
    Wr16(pFlags, static_cast<uint16_t>(bDirty ? (Rd16(pFlags) | kVolDirty) : (Rd16(pFlags) & ~kVolDirty)));
    std::vector<uint8_t> disk(static_cast<size_t>(rec.GetRecordSize()));
    // The update sequence is applied in a separate buffer, which leaves rec readable and gives the
    // form that both copies on disk need.
    if (!rec.GetProtectedImage(disk.data(), rec.GetRecordSize())) {
        SetError(ntfserr::kRecord);
        return false;
    }
    // The mirror first: until $MFT is written too, both still agree on
    // everything but this one bit.
    if (!WriteMirrorSlot(ntfsrec::kVolume, disk.data(), nMirrorLcn)) {
        GetObjectLog()->Write("%s: Write NTFS Dirty Flag to MftMirr failed.", ZX_LOC);
        return false;
    }
    if (!m_Mft.WriteFileRecord(ntfsrec::kVolume, disk.data())) {
        GetObjectLog()->Write("%s: Write NTFS Dirty Flag failed.", ZX_LOC);
        SetError(ntfserr::kRecord);
        return false;
    }
    m_Mft.ClearCache();
    return true;
}

bool CNtfsAdjust::ReadBootSector(std::vector<uint8_t>& sector)
{
    sector.assign(std::max<uint32_t>(m_nBytesPerSector, 512), 0);
    if (!m_Io.ReadSector(sector.data(), 0, 1)) {
        GetObjectLog()->Write("%s: Read dbr sector failed.", ZX_LOC);
        SetError(ntfserr::kReadFailed);
        return false;
    }
    return true;
}

bool CNtfsAdjust::WriteSizedBootSectors(std::vector<uint8_t>& sector, bool bPlaces, int64_t nMftLcn, int64_t nMirrLcn)
{
    // The volume is one sector shorter than the partition, because the last sector holds the
    // backup of the boot sector. With 2,048,000 sectors, 2,047,999 is stored here and is also the
    // number of the sector that receives the backup.
    Wr64(sector.data() + ntfsboot::kTotalSectors, static_cast<uint64_t>(m_nNewSectors - 1));
    // Without bPlaces the sector keeps the positions of $MFT and its mirror that it was read with.
    if (bPlaces) {
        Wr64(sector.data() + ntfsboot::kMftLcn, static_cast<uint64_t>(nMftLcn));
        Wr64(sector.data() + ntfsboot::kMftMirrLcn, static_cast<uint64_t>(nMirrLcn));
    }
    return WriteBootSectors(sector, m_nNewSectors - 1);
}

bool CNtfsAdjust::WriteBootSectors(const std::vector<uint8_t>& sector, int64_t nLastSector)
{
    // The backup first: until sector 0 is written the volume is the one it
    // was (or, on a copy's target, no volume at all); that one write turns
    // it into the new one.
    if (!OutIo().WriteSector(sector.data(), nLastSector, 1)) {
        GetObjectLog()->Write("%s: Write DBR backup failed.", ZX_LOC);
        SetError(ntfserr::kWriteFailed);
        return false;
    }
    if (!OutIo().WriteSector(sector.data(), 0, 1)) {
        GetObjectLog()->Write("%s: Write DBR failed.", ZX_LOC);
        SetError(ntfserr::kWriteFailed);
        return false;
    }
    return true;
}

// Replaces, in the run list of $MFT, the parts described by the rebuilt records. runs must be
// sorted by VCN, and a segment must start where a run starts. If VCN 100 to 149 was one run and
// now lies in {700, 20} and {900, 30}, that run is removed and two, at VCN 100 and 120, take its
// place.
bool CNtfsAdjust::MergeMftRuns(const std::vector<Rebuilt>& deferred, std::vector<DataRunEntry>& runs)
{
    for (const Rebuilt& rb : deferred) {
        for (const auto& seg : rb.mftData) {
            int64_t nVcn = seg.first;
            std::vector<DataRunEntry> fresh;
            for (const ClusterExtent& e : seg.second) {
                fresh.push_back(DataRunEntry{e.nStart, nVcn, e.nCount});
                nVcn += e.nCount;
            }
            auto first = std::find_if(runs.begin(), runs.end(),
                                      [&](const DataRunEntry& r) { return r.nVcn >= seg.first; });
            auto last = std::find_if(first, runs.end(), [&](const DataRunEntry& r) { return r.nVcn >= nVcn; });
            first = runs.erase(first, last);
            runs.insert(first, fresh.begin(), fresh.end());
        }
    }
    // Each run has to begin where the one before it ends. This catches gaps as well as overlaps,
    // before the list is used to address file records.
    for (size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].nVcn != runs[i - 1].nVcn + runs[i - 1].nLength) {
            GetObjectLog()->Write("%s: The new runs of $MFT leave a hole at VCN %lld.", ZX_LOC,
                                  static_cast<long long>(runs[i - 1].nVcn + runs[i - 1].nLength));
            SetError(ntfserr::kRunList);
            return false;
        }
    }
    return true;
}

// Only takes the clusters in the map; WriteNewMirror fills them.
bool CNtfsAdjust::AllocateMirror(std::vector<ClusterExtent>& extents)
{
    extents.clear();
    if (!m_ClusMgr.Allocate(MirrorClusters(m_nSecPerClus), extents, 0)) {
        GetObjectLog()->Write("%s: Too much file fragment, please defragment.", ZX_LOC);
        FragmentationMessage();
        SetError(ntfserr::kNoSpace);
        return false;
    }
    return true;
}

// Writes the mirror to its new clusters and makes its record point there. TakeMirrorImage must
// have run before, and the first records of $MFT must be in their final state, because the mirror
// is filled by reading them back. WriteSectors does not look at m_bDryRun, so this belongs in the
// real pass only.
bool CNtfsAdjust::WriteNewMirror(const std::vector<ClusterExtent>& extents)
{
    const int64_t nClusterBytes = static_cast<int64_t>(m_nSecPerClus) * m_nBytesPerSector;
    MftFile rec;
    if (extents.empty() ||
        !rec.Attach(m_MirrorImage.data(), static_cast<int32_t>(m_MirrorImage.size()), ntfsrec::kMftMirr, false)) {
        GetObjectLog()->Write("%s: Failed to init the file record, FrNumber:%lld.", ZX_LOC,
                              static_cast<long long>(ntfsrec::kMftMirr));
        SetError(ntfserr::kMirror);
        return false;
    }
    int64_t c = 0;
    for (const ClusterExtent& e : extents)
        c += e.nCount;
    CRecordImage image;
    const DataSwap swap = SwapDataRuns(rec, image, [&](const uint8_t* a, std::vector<uint8_t>& buf) -> uint32_t {
        const uint32_t nLen = EncodeAttrRuns(a, extents, buf);
        SetNonResidentSizes(buf.data(), c - 1, c * nClusterBytes, c * nClusterBytes, c * nClusterBytes);
        return nLen;
    });
    std::vector<uint8_t> disk;
    if (swap != DataSwap::Done || !image.ToDisk(disk)) {
        GetObjectLog()->Write("%s: Failed to init the file record, FrNumber:%lld.", ZX_LOC,
                              static_cast<long long>(ntfsrec::kMftMirr));
        SetError(ntfserr::kMirror);
        return false;
    }
    std::vector<uint8_t> data(static_cast<size_t>(c * nClusterBytes));
    if (!ReadMftBytes(0, data.data(), static_cast<int64_t>(data.size()))) {
        SetError(ntfserr::kReadFailed);
        return false;
    }
    // What was read still holds the old record of $MFTMirr, which is written to $MFT only further
    // down. The new one is put into its slot, the second, so that the mirror agrees with $MFT once
    // both are written.
    if (data.size() >= 2 * static_cast<size_t>(m_nRecordSize))
        std::memcpy(data.data() + m_nRecordSize, disk.data(), m_nRecordSize);
    int64_t nAt = 0;
    for (const ClusterExtent& e : extents) {
        const int64_t nBytes = static_cast<int64_t>(e.nCount) * nClusterBytes;
        if (!WriteSectors(data.data() + nAt, ToSector(e.nStart), nBytes / m_nBytesPerSector))
            return false;
        nAt += nBytes;
    }
    if (!WriteRecordBytes(ntfsrec::kMftMirr, disk))
        return false;
    // Set only after the mirror and its record are on disk, so a failure before this point leaves
    // the previous values in place.
    m_nNewMirrLcn = extents.front().nStart;
    m_nMirrorBytes = static_cast<uint32_t>(c * nClusterBytes);
    return true;
}

// Keeps the record of $MFTMirr in its on-disk form before anything moves. WriteNewMirror later
// starts from this copy and does not have to find the record in a changed $MFT.
bool CNtfsAdjust::TakeMirrorImage()
{
    MftFile mirror;
    if (!ReadRecord(ntfsrec::kMftMirr, mirror))
        return false;
    m_MirrorImage.assign(static_cast<size_t>(mirror.GetRecordSize()), 0);
    if (!mirror.GetProtectedImage(m_MirrorImage.data(), mirror.GetRecordSize())) {
        SetError(ntfserr::kMirror);
        return false;
    }
    return true;
}

// Returns null if the volume can be handled, otherwise a text with the reason. The order counts:
// info is filled only from a valid boot sector, and a cluster size of zero is refused before the
// divisions further down.
const char* CNtfsAdjust::CheckGeometry(const std::vector<uint8_t>& boot, int64_t nOldSectors, int64_t nNewSectors,
                                       NtfsDbrInfo& info) const
{
    CNtfsDBR dbr;
    if (!dbr.IsValid(boot.data()))
        return "the partition holds no NTFS volume this engine can work with";
    dbr.Parse(boot.data(), &info);
    if (m_nSecPerClus == 0 || DecodeSecPerClus(info.nSecPerClusCode) != m_nSecPerClus)
        return "the cluster size differs from the volume's";
    if (info.nBytesPerSector != m_nBytesPerSector)
        return "the sector size differs from the disk's";
    if (nOldSectors <= 0 || info.nTotalSectors <= 0 || info.nTotalSectors > nOldSectors)
        return "the volume does not lie inside the partition";
    // One sector is set aside for the backup boot sector, and at least 16 whole clusters must
    // remain. With 8 sectors per cluster, 129 sectors are just enough, while 128 leave 127 and
    // thus only 15 clusters.
    if (nNewSectors < 2 || (nNewSectors - 1) / m_nSecPerClus < 16)
        return "the new size is too small for any NTFS volume";
    // Applied to the old size as well as the new one, because cluster numbers of both are cast to
    // 32 bits for the map.
    if (info.nTotalSectors / m_nSecPerClus > kMaxClusters || (nNewSectors - 1) / m_nSecPerClus > kMaxClusters)
        return "the volume would have 2^32 clusters or more";
    return nullptr;
}

// Makes the name fit for the narrow-character log: characters outside ASCII become '?', and the
// text is cut at 255 characters.
std::string CNtfsAdjust::VolumeNameText() const
{
    std::string out;
    for (wchar_t c : m_strVolumeName) {
        if (out.size() >= 255)
            break;
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}
