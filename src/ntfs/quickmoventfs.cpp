/*
 * Moves an NTFS volume to a new start sector without copying what can stay: a cluster that lies
 * inside both the old and the new bounds keeps its place on the disk and just gets a new number,
 * old number plus m_nShift. Setup checks the request, works out the shift and the band of old
 * clusters that must be vacated, and keeps the boot area in memory. MoveVolume lists the records
 * to change, turns the cluster map into new numbers with ShiftMap, then runs Pass twice from the
 * same map, first as a dry run and then for real. Finish writes $Bitmap, $MFTMirr and the log
 * file, and the boot area comes last because it is what names the new $MFT. Disk access through
 * m_Io counts from the old start throughout, so new cluster numbers go through ToSector or have
 * the shift taken off first.
 */
#include "ntfs/quickmoventfs.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ondisk/lebytes.h"
#include "platform/clock.h"

using namespace ntfs;

namespace {

constexpr int64_t kMaxClusters = 0xFFFFFFFFll;   // cluster numbers are 32-bit in the map

// The extents that hold the clusters [nFirst, nEnd) of a stream whose
// clusters lie in the extents in order.
std::vector<ClusterExtent> Slice(const std::vector<ClusterExtent>& extents, int64_t nFirst, int64_t nEnd)
{
    // nVcn is the stream position at which the current extent begins. With extents {100, 4} and
    // {300, 6}, the range [2, 7) gives {102, 2} and {300, 3}. A range that reaches past the
    // stream's end is cut short without notice, and an empty one gives an empty list.
    std::vector<ClusterExtent> out;
    int64_t nVcn = 0;
    for (const ClusterExtent& e : extents) {
        const int64_t a = std::max(nFirst, nVcn), b = std::min(nEnd, nVcn + e.nCount);
        if (a < b)
            out.push_back(ClusterExtent{e.nStart + (a - nVcn), static_cast<uint32_t>(b - a)});
        nVcn += e.nCount;
    }
    return out;
}

} // namespace

CNtfsQuickMove::CNtfsQuickMove() = default;

CNtfsQuickMove::~CNtfsQuickMove() = default;

int QuickMovePartition(CNtfsQuickMove* pEngine, const QuickMoveParam* pParam, IProgress* pProgress, uint32_t nUnused)
{
    // Takes pEngine as given, so it must not be null; a null pParam is allowed here and is dealt
    // with by the method.
    return pEngine->QuickMovePartition(pParam, pProgress, nUnused);
}

void CNtfsQuickMove::ProgressTexts(const wchar_t* pszMoved, const wchar_t* pszTotal)
{
    wchar_t sz[256];
    // Both texts are needed for the counted form; if either is null the plain one is shown.
    if (pszMoved && pszTotal) {
        std::swprintf(sz, 256, L"Filesystem Adjusting (Status: %ls/%ls)", pszMoved, pszTotal);
        m_pProgress->SetStatusText(sz);
        std::swprintf(sz, 256, L"Status:%ls/%ls", pszMoved, pszTotal);
        m_pProgress->SetStageText(sz);
        return;
    }
    m_pProgress->SetStatusText(L"Filesystem Adjusting...");
    m_pProgress->SetStageText(L"Adjusting...");
}

const wchar_t* CNtfsQuickMove::BitmapTextFormat() const
{
    // A printf format that takes one int; the doubled percent sign prints as a single one.
    return L"Process volume bitmap: %d%%";
}

bool CNtfsQuickMove::AnalyseRecord(int64_t nRecord) const
{
    // $Boot keeps cluster 0: its data is written at the new start.
    return nRecord != ntfsrec::kBoot;
}

bool CNtfsQuickMove::MarkAndListRecord(int64_t nRecord) const
{
    // $MFTMirr and $Bitmap get new clusters; their old ones stay the old
    // volume's until the end.
    return nRecord != ntfsrec::kMftMirr && nRecord != ntfsrec::kBitmap && CNtfsAdjust::MarkAndListRecord(nRecord);
}

// Collects the old places of the two streams that get new clusters, still in old numbers; ShiftMap
// converts them later. MoveVolume stops with a record error if either list is still empty after
// the enumeration.
void CNtfsQuickMove::NoteRun(int64_t nRecord, uint32_t nType, const DataRunEntry& run)
{
    if (nType != kAttrData)
        return;
    const ClusterExtent e{run.nLcn, static_cast<uint32_t>(run.nLength)};
    if (nRecord == ntfsrec::kBitmap)
        m_OldBitmapRuns.push_back(e);
    else if (nRecord == ntfsrec::kMftMirr)
        m_OldMirrorRuns.push_back(e);
}

// Supplies the runs that Pass has already allocated for $MFT and $MFTMirr, in new numbers. A false
// result leaves runs untouched and means that the attribute is not one of these. Named streams are
// excluded because the allocated runs belong to the unnamed $DATA.
bool CNtfsQuickMove::OwnRuns(int64_t nRecord, const uint8_t* pAttr, std::vector<ClusterExtent>& runs)
{
    if (Rd32(pAttr + kAttrType) != kAttrData || pAttr[kAttrNameLength] != 0)
        return false;
    if (IsMftFr(static_cast<uint64_t>(nRecord))) {
        // $MFT's $DATA may be split over several records, each holding a range of VCNs, so each
        // gets just its own part of the new runs. The last VCN is inclusive, hence the + 1: a
        // piece with VCNs 64 to 127 takes the slice [64, 128).
        runs = Slice(m_NewMftRuns, static_cast<int64_t>(Rd64(pAttr + kAttrFirstVcn)),
                     static_cast<int64_t>(Rd64(pAttr + kAttrLastVcn)) + 1);
        return true;
    }
    if (nRecord == ntfsrec::kMftMirr) {
        runs = m_NewMirror;
        return true;
    }
    return false;
}

int CNtfsQuickMove::QuickMovePartition(const QuickMoveParam* pParam, IProgress* pProgress, uint32_t)
{
    // The engine object can be used for several moves, so all results of an earlier run are
    // dropped first. The run lists in particular are appended to later and would otherwise mix two
    // volumes.
    ResetAdjust();
    m_List.clear();
    m_OldMftRuns.clear();
    m_OldBitmapRuns.clear();
    m_OldMirrorRuns.clear();
    m_KeptBad.clear();
    m_NewMftRuns.clear();
    m_NewBitmap.clear();
    m_NewMirror.clear();
    m_Record6.clear();
    m_BadClusImages.clear();
    m_Boot.clear();
    m_nBootClusters = 0;
    GetObjectLog()->Write("%s: --------Quickly Move NTFS Partition------------", ZX_LOC);
    if (pParam)
        m_Param = *pParam;
    if (!OpenRequest("quick move", pParam != nullptr, pProgress, m_Param.nDiskIndex, m_Param.nOldStart,
                     m_Param.nSecPerClus))
        return 0;
    // Nothing to move counts as success, and this is settled before the volume is examined.
    if (m_Param.nOldStart == m_Param.nNewStart) {
        m_Io.Close();
        return 1;
    }
    // The cleanup below runs after a failure as well. The progress texts are blanked on success
    // alone, so a failed move leaves the last stage on display.
    const bool bOk = Setup() && MoveVolume();
    m_Mft.ClearCache();
    m_NewMftWriter.ClearCache();
    ClearMftRunList();
    if (bOk) {
        m_pProgress->SetStatusText(L" ");
        m_pProgress->SetStageText(L"");
    }
    m_Io.Close();
    return bOk ? 1 : 0;
}

bool CNtfsQuickMove::Setup()
{
    ILogFile* pLog = GetObjectLog();
    m_nRecordSize = static_cast<uint32_t>(
        std::max(1024, GetFileRecordSize(m_Io.nDiskIndex, m_Io.nStartSector, INVALID_HANDLE_VALUE)));
    m_nBytesPerSector = GetDiskSectorSize(m_Io.nDiskIndex);
    // At least 512 bytes even if the sector size query returns less, since the boot sector fields
    // are parsed from this buffer.
    std::vector<uint8_t> sector(std::max<uint32_t>(m_nBytesPerSector, 512));
    if (!m_Io.ReadSector(sector.data(), 0, 1)) {
        pLog->Write("%s: Read dbr sector failed.", ZX_LOC);
        SetError(ntfserr::kReadFailed);
        return false;
    }
    // Everything the request says must fit the volume that is there; all of
    // it is checked before anything is written.
    CNtfsDBR dbr;
    NtfsDbrInfo info;
    const bool bNtfs = dbr.IsValid(sector.data());
    if (bNtfs)
        dbr.Parse(sector.data(), &info);
    const int64_t nSpc = m_nSecPerClus;
    // Positive when the volume moves towards the start of the disk. From sector 4096 to 2048 the
    // delta is 2048 sectors, which at 8 sectors per cluster makes a shift of +256: old cluster 100
    // becomes new cluster 356.
    const int64_t nDelta = m_Param.nOldStart - m_Param.nNewStart;
    const int64_t nPart = m_Param.nPartitionSectors;
    const char* pszBad = nullptr;
    if (!bNtfs)
        pszBad = "the partition holds no NTFS volume this engine can work with";
    else if (nSpc == 0 || DecodeSecPerClus(info.nSecPerClusCode) != nSpc)
        pszBad = "the cluster size differs from the volume's";
    else if (info.nBytesPerSector != m_nBytesPerSector)
        pszBad = "the sector size differs from the disk's";
    else if (info.nTotalSectors <= 0 || nPart < info.nTotalSectors)
        pszBad = "the volume does not lie inside the partition";
    else if (info.nTotalSectors / nSpc > kMaxClusters)
        pszBad = "the volume has 2^32 clusters or more";
    else if (m_Param.nNewStart < 0)
        pszBad = "the new start lies before the disk";
    if (pszBad) {
        pLog->Write("%s: Invalid Param: %s.", ZX_LOC, pszBad);
        SetError(ntfserr::kBadParameters);
        return false;
    }
    // Clusters that stay in place need a whole-number shift, or the new cluster grid would not
    // line up with the old one. At 8 sectors per cluster a delta of 2048 passes and one of 2052 is
    // refused.
    if (nDelta % nSpc != 0) {
        pLog->Write("%s: The start sector of the partition moved is wrong.", ZX_LOC);
        SetError(ntfserr::kBadParameters);
        return false;
    }
    m_nBootTotalSectors = info.nTotalSectors;
    m_nOldClusters = m_nNewClusters = info.nTotalSectors / nSpc;
    m_nShift = nDelta / nSpc;

    ClearMftRunList();
    if (!CheckCleanlyClosed(m_Io.nDiskIndex, m_Io.nStartSector))
        return false;
    m_pProgress->SetStatusText(L"Analyzing partition...");
    m_pProgress->SetStageText(L"Analysing");
    if (!m_Mft.Open(m_Io.nDiskIndex, m_Io.nStartSector, 1, 0, INVALID_HANDLE_VALUE)) {
        pLog->Write("%s: Initialize $MFT to fail.", ZX_LOC);
        SetError(ntfserr::kMftOpen);
        return false;
    }
    // Needs the opened $MFT, and must come before the distance check and the band, which both use
    // the count.
    m_nBootClusters = GetBootClusCount();
    if (m_nBootClusters == 0)
        return false;
    const int64_t B = m_nBootClusters;
    // A shorter move would make the new boot area overlap the old one, or, when moving down, run
    // into the old volume's first clusters. WriteBoot's order of writes relies on this distance.
    if ((nDelta < 0 ? -nDelta : nDelta) < B * nSpc) {
        pLog->Write("%s: Invalid Param.", ZX_LOC);
        SetError(ntfserr::kBadParameters);
        return false;
    }
    // The whole boot area is kept in memory from here on; WriteBoot changes a few fields in this
    // copy and writes it at the new start.
    m_Boot.assign(static_cast<size_t>(B * nSpc * m_nBytesPerSector), 0);
    if (!m_Io.ReadSector(m_Boot.data(), 0, static_cast<int32_t>(B * nSpc))) {
        pLog->Write("%s: Invalid Param.", ZX_LOC);
        SetError(ntfserr::kReadFailed);
        return false;
    }
    const int64_t N = m_nNewClusters, D = m_nShift;
    // The band is the range of old clusters whose contents cannot stay. With N = 1000, B = 2 and a
    // shift of +256, old clusters 744 to 999 would get numbers of 1000 or more, so the band is
    // [744, 1000). With a shift of -256, old clusters 0 to 255 lie before the new start and 256
    // and 257 lie under the new boot area, so the band is [0, 258).
    if (D > 0) {
        m_nBandStart = N - D;
        m_nBandEnd = N;
    } else {
        m_nBandStart = 0;
        m_nBandEnd = B - D;
    }
    if (!InitNewPartBadClusterInfo(m_Io.nDiskIndex, m_Io.nStartSector, N)) {
        pLog->Write("%s: InitNewPartBadClusterInfo() was called to fail.", ZX_LOC);
        SetError(ntfserr::kBadClusters);
        return false;
    }
    // Bad clusters inside the moved volume stay listed, in new numbers; one
    // under the new boot area would take the boot sector with it.
    for (const ClusterExtent& e : m_BadExtents) {
        // Converted to new numbers and clipped to the moved volume. With N = 1000 and a shift of
        // +256, a bad cluster at 900 would become 1156 and is dropped, while one at 700 is kept as
        // 956.
        const int64_t a = std::max<int64_t>(e.nStart + D, 0), b = std::min<int64_t>(e.nStart + e.nCount + D, N);
        if (a >= b)
            continue;
        if (a < B) {
            pLog->Write("%s: Invalid Param: a bad cluster lies under the new boot area.", ZX_LOC);
            SetError(ntfserr::kBadParameters);
            return false;
        }
        m_KeptBad.push_back(ClusterExtent{a, static_cast<uint32_t>(b - a)});
    }
    std::sort(m_KeptBad.begin(), m_KeptBad.end(),
              [](const ClusterExtent& x, const ClusterExtent& y) { return x.nStart < y.nStart; });
    m_pCopier = std::make_unique<CClusterCopier>(&m_Io, m_nSecPerClus, m_nBytesPerSector, 0);
    if (!m_pCopier->Ready()) {
        pLog->Write("%s: No sufficient memory.", ZX_LOC);
        SetError(ntfserr::kWriteFailed);
        return false;
    }
    // Records of the moved volume are written through a reader of its own,
    // pointed at the new $MFT once that has clusters.
    m_NewMftWriter.ClearCache();
    if (!m_NewMftWriter.Open(m_Io.nDiskIndex, m_Io.nStartSector, 1, 0, INVALID_HANDLE_VALUE)) {
        pLog->Write("%s: Initialize $MFT to fail.", ZX_LOC);
        SetError(ntfserr::kMftOpen);
        return false;
    }
    // The writer is opened on the old volume because no $MFT exists at the new start yet; CopyMft
    // gives it the new run list in the real pass.
    m_NewMftWriter.SetTarget(m_Io.nDiskIndex, m_Param.nNewStart, -1, 0);
    return true;
}

// Adds up the allocated clusters of $Boot's non-resident $DATA, skipping sparse runs. Returns 0 on
// failure, which callers must treat as an error; a usable count lies between 1 and 0xFFFF.
uint32_t CNtfsQuickMove::GetBootClusCount()
{
    MftFile rec;
    if (!ReadRecord(ntfsrec::kBoot, rec))
        return 0;
    CAttrWalk walk(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
    const uint8_t* a;
    std::vector<DataRunEntry> runs;
    int64_t B = 0;
    while (walk.Next(&a) == CAttrWalk::Attribute) {
        if (AttrIsResident(a) || Rd32(a + kAttrType) != kAttrData)
            continue;
        if (!DecodeRuns(a, ntfsrec::kBoot, runs))
            return 0;
        for (const DataRunEntry& r : runs)
            if (r.nLcn >= 0)
                B += r.nLength;
    }
    if (B <= 0 || B > 0xFFFF) {
        GetObjectLog()->Write("%s: Failed to initialize DataRun List, FrNumber:%lld, AttrCode:0x%X.", ZX_LOC,
                              static_cast<long long>(ntfsrec::kBoot), kAttrData);
        SetError(ntfserr::kRunList);
        return 0;
    }
    return static_cast<uint32_t>(B);
}

void CNtfsQuickMove::ShiftMap()
{
    // The map in new numbers: what stays moves by the shift, what falls
    // outside the moved volume is gone; the new boot area is taken.
    const int64_t N = m_nNewClusters, D = m_nShift;
    // Copied out first because Clear empties the very list being walked.
    std::vector<ClusterExtent> used;
    const ExtentList& list = m_ClusMgr.GetUsedList();
    for (auto* p = list.pHead->pNext; p != list.pHead; p = p->pNext)
        used.push_back(p->data);
    m_ClusMgr.Clear();
    m_ClusMgr.SetTotalClusters(N);
    // Converts one old extent to new numbers, clips it to [0, N) and marks it used. An extent that
    // lies wholly outside adds nothing, and one that straddles a border adds the part inside.
    auto add = [&](const ClusterExtent& e, std::vector<ClusterExtent>* pOut) {
        const int64_t a = std::max<int64_t>(e.nStart + D, 0), b = std::min<int64_t>(e.nStart + e.nCount + D, N);
        if (a >= b)
            return;
        m_ClusMgr.AddUsed(static_cast<uint32_t>(a), static_cast<uint32_t>(b - a));
        if (pOut)
            pOut->push_back(ClusterExtent{a, static_cast<uint32_t>(b - a)});
    };
    for (const ClusterExtent& e : used)
        add(e, nullptr);
    m_ClusMgr.AddUsed(0, m_nBootClusters);
    // What the old volume's metadata holds now ($MFT, $Bitmap, $MFTMirr and
    // its boot area) is taken while the work runs and free afterwards.
    std::vector<ClusterExtent> old = m_OldMftRuns;
    old.insert(old.end(), m_OldBitmapRuns.begin(), m_OldBitmapRuns.end());
    old.insert(old.end(), m_OldMirrorRuns.begin(), m_OldMirrorRuns.end());
    old.push_back(ClusterExtent{0, m_nBootClusters});
    for (const ClusterExtent& e : old) {
        std::vector<ClusterExtent> got;
        add(e, &got);
        for (const ClusterExtent& g : got) {
            // The new boot area is the new volume's, not a leftover.
            const int64_t a = std::max<int64_t>(g.nStart, m_nBootClusters), b = g.nStart + g.nCount;
            if (a < b)
                m_Protected.push_back(ClusterExtent{a, static_cast<uint32_t>(b - a)});
        }
    }
}

bool CNtfsQuickMove::MoveVolume()
{
    ILogFile* pLog = GetObjectLog();
    SetStageFraction(0.02);
    UpdateProgress(100);
    // Checked first, as the later steps expect $Bitmap's runs in record 6 itself and not spread
    // over further records by an attribute list.
    if (HasBitmapAttrList()) {
        pLog->Write("%s: There is 0x20 in $Bitmap.", ZX_LOC);
        SetError(ntfserr::kBitmapAttrList);
        return false;
    }
    m_ClusMgr.Clear();
    m_ClusMgr.SetTotalClusters(m_nNewClusters);
    if (!CollectMftFrNumbers()) {
        pLog->Write("%s: error.", ZX_LOC);
        return false;
    }
    {
        MftFile mirror;
        if (!ReadRecord(ntfsrec::kMftMirr, mirror))
            return false;
        const uint8_t* a = mirror.FindAttribute(kAttrData);
        if (!a || AttrIsResident(a)) {
            pLog->Write("%s: Failed to init the file record, FrNumber:%lld.", ZX_LOC,
                        static_cast<long long>(ntfsrec::kMftMirr));
            SetError(ntfserr::kMirror);
            return false;
        }
        // The last VCN is inclusive, so a mirror with last VCN 0 has one cluster. The byte size is
        // capped at 1 MiB, which also keeps it within 32 bits.
        m_nMirrorClusters = static_cast<int64_t>(Rd64(a + kAttrLastVcn)) + 1;
        m_nMirrorBytes = static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(Rd64(a + kAttrDataSize)), 0x100000));
    }
    SetStageFraction(0.1);
    std::vector<uint64_t> vecMove, vecMftMove, vecRenumber;
    if (!EnumFileRecord(vecMove, vecMftMove, &vecRenumber)) {
        pLog->Write("%s: EnumFileRecord failed.", ZX_LOC);
        return false;
    }
    // The three lists can name the same record more than once, and a record handled twice would be
    // renumbered twice. Sorting comes first because std::unique drops adjacent duplicates only.
    // $MFT is added by hand, since its runs change in every move.
    m_List = vecMove;
    m_List.insert(m_List.end(), vecMftMove.begin(), vecMftMove.end());
    m_List.insert(m_List.end(), vecRenumber.begin(), vecRenumber.end());
    m_List.push_back(ntfsrec::kMft);
    std::sort(m_List.begin(), m_List.end());
    m_List.erase(std::unique(m_List.begin(), m_List.end()), m_List.end());
    // These records have steps of their own: WriteMirror, ProcessBitmap with CommitBitmap, and
    // ResetBadClus. $Boot keeps its cluster numbers, so its record needs no new runs.
    m_List.erase(std::remove_if(m_List.begin(), m_List.end(),
                                [this](uint64_t n) {
                                    return n == ntfsrec::kMftMirr || n == ntfsrec::kBitmap || n == ntfsrec::kBoot ||
                                           IsBadClusFr(n);
                                }),
                 m_List.end());
    m_nMftClusters = 0;
    for (const DataRunEntry& r : GetMftRunList()) {
        if (r.nLcn < 0) {
            pLog->Write("%s: $MFT has a sparse run.", ZX_LOC);
            SetError(ntfserr::kRunList);
            return false;
        }
        m_OldMftRuns.push_back(ClusterExtent{r.nLcn, static_cast<uint32_t>(r.nLength)});
        m_nMftClusters += r.nLength;
    }
    if (m_OldBitmapRuns.empty() || m_OldMirrorRuns.empty() || m_nMftClusters == 0) {
        pLog->Write("%s: Filesystem error", ZX_LOC);
        SetError(ntfserr::kRecord);
        return false;
    }
    // Has to follow the collection of all three old run lists, which it marks as taken, and the
    // enumeration, whose map it converts. From here on m_ClusMgr holds new numbers.
    ShiftMap();
    int64_t nBitmapClusters = 0;
    for (const ClusterExtent& e : m_OldBitmapRuns)
        nBitmapClusters += e.nCount;
    m_nClustersToMove += m_nMftClusters + nBitmapClusters + m_nMirrorClusters;

    // Both passes have to start from the same map, so that the real one finds the free space the
    // dry run has shown to be enough. A lack of space thus shows up before the real pass begins.
    NtfsClusMgr snapshot;
    snapshot.Assign(m_ClusMgr);
    pLog->Write("%s: Begin checking volume.", ZX_LOC);
    SetStageFraction(0.12);
    if (!Pass(false))
        return false;
    // Called while m_ClusMgr still holds the dry run's complete result. That includes $MFTMirr's
    // clusters, which the real pass allocates only after ProcessBitmap; the snapshot restored
    // below does not have them.
    TakeFinalMap();

    pLog->Write("%s: Begin moving volume.", ZX_LOC);
    m_nRealPassTick = PlatGetTickCount64();
    m_ClusMgr.Assign(snapshot);
    snapshot.Clear();
    SetStageFraction(0.7);
    // From here data is written for good, so cancelling is switched off before the real pass
    // starts.
    m_pProgress->SetCancelable(0);
    if (!Pass(true))
        return false;
    return Finish();
}

// One run through all allocations and record changes, dry or real. The order of the allocations
// must be the same in both: $MFT, file data, $Bitmap, then $MFTMirr. The results of the previous
// pass are cleared first, so the new run lists describe the current pass alone.
bool CNtfsQuickMove::Pass(bool bReal)
{
    m_bDryRun = bReal ? 0 : 1;
    m_nNewMftLcn = -1;
    m_nNewMirrLcn = -1;
    m_NewMftRuns.clear();
    m_NewMirror.clear();
    m_BadClusImages.clear();
    // The new $MFT first, in one piece where a gap holds it.
    if (!m_ClusMgr.Allocate(static_cast<uint32_t>(m_nMftClusters), m_NewMftRuns, 1)) {
        FragmentationMessage();
        GetObjectLog()->Write("%s: Too much file fragment, please defragment.", ZX_LOC);
        SetError(ntfserr::kNoSpace);
        return false;
    }
    // Must come before the records are rewritten: it copies the old $MFT whole and would overwrite
    // changed records with their old contents if it ran later.
    if (bReal && !CopyMft())
        return false;
    if (!MoveFrData(m_List, false, nullptr)) {
        GetObjectLog()->Write("%s: MoveFrData failed.", ZX_LOC);
        return false;
    }
    if (!ResetBadClus(m_nNewClusters, m_KeptBad, &m_BadClusImages)) {
        GetObjectLog()->Write("%s: Failed to reset $Badclus.", ZX_LOC);
        return false;
    }
    for (const auto& img : m_BadClusImages)
        if (!WriteRecordBytes(img.first, img.second))
            return false;
    if (!ProcessBitmap(m_nNewClusters, true, m_NewBitmap, &m_Record6, nullptr)) {
        GetObjectLog()->Write("%s: Failed to process $Bitmap.", ZX_LOC);
        return false;
    }
    if (!m_ClusMgr.Allocate(static_cast<uint32_t>(m_nMirrorClusters), m_NewMirror, 1)) {
        FragmentationMessage();
        GetObjectLog()->Write("%s: Too much file fragment, please defragment.", ZX_LOC);
        SetError(ntfserr::kNoSpace);
        return false;
    }
    // The -1 set at the top must have been replaced while the records were handled; WriteBoot
    // would otherwise put it into the boot sector as the place of $MFT.
    if (m_nNewMftLcn == -1) {
        GetObjectLog()->Write("%s: The new place of $MFT is not known.", ZX_LOC);
        SetError(ntfserr::kRecord);
        return false;
    }
    return true;
}

bool CNtfsQuickMove::CopyMft()
{
    // The writer's run list, in new cluster numbers, with each run's VCN being the sum of the
    // lengths before it: new runs of 16 and 14 clusters start at VCN 0 and 16.
    std::vector<DataRunEntry> target;
    int64_t nVcn = 0;
    for (const ClusterExtent& e : m_NewMftRuns) {
        target.push_back(DataRunEntry{e.nStart, nVcn, e.nCount});
        nVcn += e.nCount;
    }
    m_NewMftWriter.SetTargetRunList(target);
    m_NewMftWriter.ClearCache();
    // Every record as it stands, so that the records that need no change
    // (free ones, those with resident data only) are there too; the others
    // are written over it in new numbers.
    std::vector<MoveItem> items;
    nVcn = 0;
    // Old and new $MFT may be split differently, so each old run is matched to the new ones by
    // stream position. Old runs of 10 and 20 clusters against new runs of 16 and 14 give one piece
    // of 10, then pieces of 6 and 14.
    for (const ClusterExtent& r : m_OldMftRuns) {
        MoveItem item{r.nStart, r.nCount, {}};
        for (const ClusterExtent& d : Slice(m_NewMftRuns, nVcn, nVcn + r.nCount))
            item.dest.push_back(ClusterExtent{d.nStart - m_nShift, d.nCount});
        items.push_back(std::move(item));
        nVcn += r.nCount;
    }
    return CopyItems(items);
}

// A barrier between writes: what was written earlier must be on the disk before the caller goes
// on. On false the caller has to stop; pszBefore serves the log message alone.
bool CNtfsQuickMove::FlushDisk(const char* pszBefore)
{
    if (m_Io.Flush())
        return true;
    GetObjectLog()->Write("%s: The disk could not be flushed before %s; nothing further is written.", ZX_LOC,
                          pszBefore);
    SetError(ntfserr::kWriteFailed);
    return false;
}

bool CNtfsQuickMove::Finish()
{
    if (!CommitBitmap(m_NewBitmap, m_Record6) || !WriteMirror())
        return false;
    if (!ResetLogFile(true, &m_NewMftWriter)) {
        GetObjectLog()->Write("%s: Failed to reset $Logfile.", ZX_LOC);
        return false;
    }
    // The boot writes name the new $MFT and $MFTMirr: all that the moved
    // volume holds must be on the disk before the first of them, or a cut
    // could leave a boot sector pointing at clusters a write cache dropped.
    if (!FlushDisk("the boot writes") || !WriteBoot()) {
        GetObjectLog()->Write("%s: Failed to process $Boot", ZX_LOC);
        return false;
    }
    m_pProgress->SetPercent(100);
    GetObjectLog()->Write("%s: End moving volume.", ZX_LOC);
    return true;
}

// Writes $MFTMirr's record first and its contents second, because the contents are a copy of the
// new $MFT's first clusters, which hold that record too. All other changes to those records must
// be made before this; with 64 KB clusters and 1 KB records, one cluster covers records 0 to 63.
bool CNtfsQuickMove::WriteMirror()
{
    MftFile rec;
    if (!ReadRecord(ntfsrec::kMftMirr, rec))
        return false;
    Rebuilt rb;
    if (RebuildRecord(ntfsrec::kMftMirr, rec, false, rb) != Outcome::Done) {
        GetObjectLog()->Write("%s: Failed to process $MFTMirror", ZX_LOC);
        // A more exact error set during the rebuild is kept; the general one is a fallback.
        if (GetError() == 0)
            SetError(ntfserr::kMirror);
        return false;
    }
    if (!WriteRebuilt(ntfsrec::kMftMirr, rb.image))
        return false;
    // The mirror holds the new $MFT's first clusters, read back from it.
    const int64_t nClusterBytes = static_cast<int64_t>(m_nSecPerClus) * m_nBytesPerSector;
    std::vector<uint8_t> data(static_cast<size_t>(m_nMirrorClusters * nClusterBytes));
    int64_t nAt = 0;
    // The data passes through one buffer because source and target can be split differently; nAt
    // is the byte offset in it and starts again at 0 for the writes.
    for (const ClusterExtent& e : Slice(m_NewMftRuns, 0, m_nMirrorClusters)) {
        if (!m_Io.ReadSector(data.data() + nAt, ToSector(e.nStart), static_cast<int32_t>(e.nCount * m_nSecPerClus))) {
            GetObjectLog()->Write("%s: Read sector to fail.", ZX_LOC);
            SetError(ntfserr::kReadFailed);
            return false;
        }
        nAt += e.nCount * nClusterBytes;
    }
    nAt = 0;
    for (const ClusterExtent& e : m_NewMirror) {
        if (!WriteSectors(data.data() + nAt, ToSector(e.nStart), e.nCount * m_nSecPerClus))
            return false;
        nAt += e.nCount * nClusterBytes;
    }
    // The boot sector has room for the first cluster alone, so the start of the first extent is
    // what WriteBoot needs. It is set after the mirror's contents are written.
    m_nNewMirrLcn = m_NewMirror.front().nStart;
    return true;
}

bool CNtfsQuickMove::WriteBootPiece(const uint8_t* pData, int64_t nSector, int64_t nCount, const char* pszWhat)
{
    if (!m_Io.WriteSector(pData, nSector, static_cast<int32_t>(nCount))) {
        GetObjectLog()->Write("%s: %s", ZX_LOC, pszWhat);
        SetError(ntfserr::kWriteFailed);
        return false;
    }
    return true;
}

bool CNtfsQuickMove::WriteBoot()
{
    // The first sector of m_Boot also serves as the backup, so patching it before any write gives
    // the boot sector and its backups the same contents.
    uint8_t* pSector = m_Boot.data();
    PutLe64(pSector + ntfsboot::kMftLcn, static_cast<uint64_t>(m_nNewMftLcn));
    PutLe64(pSector + ntfsboot::kMftMirrLcn, static_cast<uint64_t>(m_nNewMirrLcn));
    if (m_Param.bSetHiddenSectors)
        PutLe32(pSector + ntfsboot::kHiddenSectors, static_cast<uint32_t>(m_Param.nNewStart));
    const int64_t nSpc = m_nSecPerClus;
    const int64_t nAt = ToSector(0);   // the new start, counted from the old one
    const int64_t nBootSectors = static_cast<int64_t>(m_nBootClusters) * nSpc;
    // The backup in the sector after the volume, and in the partition's last
    // sector when that lies further on.
    std::vector<int64_t> backups;
    // With 7999 sectors in the volume and 8000 in the partition there is one backup, at 7999. A
    // partition of 8010 gets two, at 7999 and 8009. If both sizes are equal there is no sector
    // left for one, the list stays empty and writeBackups succeeds without writing.
    if (m_nBootTotalSectors < m_Param.nPartitionSectors)
        backups.push_back(m_nBootTotalSectors);
    if (m_Param.nPartitionSectors - 1 > m_nBootTotalSectors)
        backups.push_back(m_Param.nPartitionSectors - 1);
    auto writeBackups = [&]() {
        for (int64_t s : backups)
            if (!WriteBootPiece(pSector, nAt + s, 1, "Write DBR backup failed."))
                return false;
        return true;
    };
    // Only the last write may reach the old volume's clusters (see the header),
    // and it must not land before the first: a flush between them. The one
    // after it keeps the caller's table write behind both.
    auto writeBoot = [&]() { return WriteBootPiece(pSector, nAt, nBootSectors, "Write DBR failed."); };
    // Moving down by 2048 sectors, the boot area lies before the old volume, but a backup at 7999
    // lands on old sector 5951, so the backups go last. Moving up by 2048, the backup lands on
    // 10047, past the old volume's end, while the boot area overwrites old sectors from 2048 on,
    // so the boot area goes last.
    if (m_nShift > 0)
        return writeBoot() && FlushDisk("the backup boot sector") && writeBackups() &&
               FlushDisk("the partition table");
    return writeBackups() && FlushDisk("the boot area") && writeBoot() && FlushDisk("the partition table");
}
