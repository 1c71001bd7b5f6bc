#include "ntfs/ntfsresize.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/io/undolog.h"
#include "engine/report/logfile.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/runencode.h"
#include "platform/clock.h"
#include "engine/report/progress.h"

using namespace ntfs;

CNtfsResize::CNtfsResize() = default;

CNtfsResize::~CNtfsResize() = default;

void CNtfsResize::ProgressTexts(const wchar_t* pszMoved, const wchar_t* pszTotal)
{
    wchar_t sz[256];
    if (pszMoved && pszTotal) {
        if (m_bExpand) {
            m_pProgress->SetStatusText(L"Extending volume...");
            m_pProgress->SetStageText(L"Extending...");
        } else {
            std::swprintf(sz, 256, L"Shrinking volume (Status: %ls/%ls)", pszMoved, pszTotal);
            m_pProgress->SetStatusText(sz);
            std::swprintf(sz, 256, L"%ls/%ls", pszMoved, pszTotal);
            m_pProgress->SetStageText(sz);
        }
        return;
    }
    m_pProgress->SetStatusText(m_bExpand ? L"Extending volume..." : L"Shrinking volume...");
    m_pProgress->SetStageText(L"Resizing...");
}

const wchar_t* CNtfsResize::BitmapTextFormat() const
{
    return m_bExpand ? L"Extending volume (Process volume bitmap: %d%%)"
                     : L"Shrinking volume (Process volume bitmap: %d%%)";
}

bool CNtfsResize::MarkAndListRecord(int64_t nRecord) const
{
    // $MFTMirr and $Bitmap get their clusters from the drivers below; the
    // $BadClus records list the bad clusters, which are marked on their own.
    return nRecord != ntfsrec::kMftMirr && nRecord != ntfsrec::kBitmap && CNtfsAdjust::MarkAndListRecord(nRecord);
}

void CNtfsResize::NoteRun(int64_t nRecord, uint32_t nType, const DataRunEntry& run)
{
    if (nType != kAttrData)
        return;
    ClusterExtent e{run.nLcn, static_cast<uint32_t>(run.nLength)};
    if (nRecord == ntfsrec::kBitmap)
        m_OldBitmapRuns.push_back(e);
    else if (nRecord == ntfsrec::kMftMirr)
        m_OldMirrorRuns.push_back(e);
}

int ResizeNtfsPartition(CNtfsResize* pEngine, const NtfsResizeParam* pParam, IProgress* pProgress, uint32_t nUnused)
{
    return pEngine->ResizeNtfsPartition(pParam, pProgress, nUnused);
}

int CNtfsResize::ResizeNtfsPartition(const NtfsResizeParam* pParam, IProgress* pProgress, uint32_t)
{
    ResetAdjust();
    m_MoveList.clear();
    m_MftMoveList.clear();
    m_OldBitmapRuns.clear();
    m_OldMirrorRuns.clear();
    m_bMirrorMoves = false;
    m_NewBitmapExtents.clear();
    m_NewMirrorExtents.clear();
    m_Record6.clear();
    m_BadClusImages.clear();
    m_MftDeferred.clear();
    m_PreMarkSectors.clear();
    m_PreMarkNew.clear();
    m_PreMarkOld.clear();
    GetObjectLog()->Write("%s: --------Resize NTFS Partition------------", ZX_LOC);
    if (!OpenRequest("resize", pParam, pProgress))
        return 0;
    m_nFsSectors = pParam->nFsSectors;
    m_strUndoLog = pParam->pszUndoLog && !pParam->bCopy ? pParam->pszUndoLog : L"";
    m_bUndoUp = false;
    if (m_nNewSectors == m_nOldSectors) {
        m_Io.Close();
        return 1;
    }

    m_nRecordSize = static_cast<uint32_t>(std::max(1024, GetFileRecordSize(m_Io.nDiskIndex, m_Io.nStartSector,
                                                                           INVALID_HANDLE_VALUE)));
    m_nBytesPerSector = GetDiskSectorSize(m_Io.nDiskIndex);
    // The request must describe this volume: its cluster size, and a volume
    // that lies inside the partition; both cluster counts must stay 32-bit.
    std::vector<uint8_t> boot;
    if (!ReadBootSector(boot)) {
        m_Io.Close();
        return 0;
    }
    NtfsDbrInfo info;
    const char* pszBad = CheckGeometry(boot, m_nOldSectors, m_nNewSectors, info);
    if (pszBad) {
        GetObjectLog()->Write("%s: Invalid Param: %s.", ZX_LOC, pszBad);
        SetError(ntfserr::kBadParameters);
        m_Io.Close();
        return 0;
    }
    m_nOldClusters = info.nTotalSectors / m_nSecPerClus;
    m_nBootMftLcn = info.nMftLcn;
    m_nBootMirrLcn = info.nMftMirrLcn;

    ClearMftRunList();
    if (!CheckCleanlyClosed(m_Io.nDiskIndex, m_Io.nStartSector)) {
        m_Io.Close();
        return 0;
    }
    m_pProgress->SetStatusText(L"Analyzing volume...");
    m_pProgress->SetStageText(L"Analysing");
    m_nNewClusters = (m_nNewSectors - 1) / m_nSecPerClus;
    if (!m_Mft.Open(m_Io.nDiskIndex, m_Io.nStartSector, 1, 0, INVALID_HANDLE_VALUE)) {
        GetObjectLog()->Write("%s: Initialize $MFT to fail.", ZX_LOC);
        SetError(ntfserr::kMftOpen);
        ClearMftRunList();
        m_Io.Close();
        return 0;
    }
    m_pCopier = std::make_unique<CClusterCopier>(&m_Io, m_nSecPerClus, m_nBytesPerSector, 0);
    if (!m_pCopier->Ready()) {
        SetError(ntfserr::kWriteFailed);
        ClearMftRunList();
        m_Io.Close();
        return 0;
    }
    bool bResult;
    if (m_nNewSectors < m_nOldSectors) {
        if (!InitNewPartBadClusterInfo(m_Io.nDiskIndex, m_Io.nStartSector, m_nOldClusters)) {
            GetObjectLog()->Write("%s: InitNewPartBadClusterInfo() was called to fail.", ZX_LOC);
            SetError(ntfserr::kBadClusters);
            ClearMftRunList();
            m_Io.Close();
            return 0;
        }
        m_bExpand = 0;
        bResult = ShrinkWork();
    } else {
        m_bExpand = 1;
        bResult = ExpandWork();
    }
    if (m_bUndoUp)
        EndUndoLog(m_strUndoLog);
    m_bUndoUp = false;
    m_Mft.ClearCache();
    ClearMftRunList();
    if (bResult) {
        m_pProgress->SetStatusText(L" ");
        m_pProgress->SetStageText(L"");
    }
    m_Io.Close();
    return bResult ? 1 : 0;
}

bool CNtfsResize::ReadRecordRuns(int64_t nRecord, std::vector<ClusterExtent>& runs, int64_t* pDataSize)
{
    runs.clear();
    MftFile rec;
    if (!ReadRecord(nRecord, rec))
        return false;
    CAttrWalk walk(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize()));
    const uint8_t* a;
    std::vector<DataRunEntry> decoded;
    while (walk.Next(&a) == CAttrWalk::Attribute) {
        if (AttrIsResident(a) || Rd32(a + kAttrType) != kAttrData || a[kAttrNameLength] != 0)
            continue;
        if (!DecodeRuns(a, nRecord, decoded))
            return false;
        for (const DataRunEntry& r : decoded)
            runs.push_back(ClusterExtent{r.nLcn, static_cast<uint32_t>(r.nLength)});
        if (pDataSize)
            *pDataSize = static_cast<int64_t>(Rd64(a + kAttrDataSize));
        return true;
    }
    GetObjectLog()->Write("%s: Failed to initialize DataRun List, FrNumber:%lld, AttrCode:0x%X.", ZX_LOC,
                          static_cast<long long>(nRecord), kAttrData);
    SetError(ntfserr::kRunList);
    return false;
}

bool CNtfsResize::BeginUndo()
{
    if (m_strUndoLog.empty())
        return true;
    auto pUsed = std::make_shared<std::vector<bool>>(static_cast<size_t>(m_nOldClusters), false);
    const ExtentList& used = m_ClusMgr.GetUsedList();
    for (auto* p = used.pHead->pNext; p != used.pHead; p = p->pNext)
        for (int64_t c = p->data.nStart; c < p->data.nStart + p->data.nCount && c < m_nOldClusters; ++c)
            if (c >= 0)
                (*pUsed)[static_cast<size_t>(c)] = true;
    // $MFTMirr and $Bitmap get their clusters apart from the map, which then
    // lacks a mirror or a bitmap that lies beyond the new end: the old volume
    // reads them all the same, and a cut must give their old bytes back.
    for (const std::vector<ClusterExtent>* pRuns : {&m_OldMirrorRuns, &m_OldBitmapRuns})
        for (const ClusterExtent& e : *pRuns)
            for (int64_t c = std::max<int64_t>(e.nStart, 0); c < e.nStart + e.nCount && c < m_nOldClusters; ++c)
                (*pUsed)[static_cast<size_t>(c)] = true;
    const int64_t nBase = m_Io.nStartSector;
    const int64_t nSpc = m_nSecPerClus;
    const int64_t nClusters = m_nOldClusters;
    // Only the clusters of the old volume that its bitmap holds free; its
    // boot sectors and anything past its last cluster are always kept.
    auto free = [pUsed, nBase, nSpc, nClusters](int64_t nSector) {
        const int64_t nCluster = (nSector - nBase) / nSpc;
        return nSector >= nBase && nCluster < nClusters && !(*pUsed)[static_cast<size_t>(nCluster)] &&
               nSector - nBase >= nSpc;
    };
    if (!BeginUndoLog(m_strUndoLog, m_Io.nDiskIndex, nBase, nBase + std::max(m_nOldSectors, m_nFsSectors + 1),
                      free)) {
        GetObjectLog()->Write("%s: The undo log cannot be written; nothing was changed.", ZX_LOC);
        SetError(ntfserr::kWriteFailed);
        return false;
    }
    m_bUndoUp = true;
    return KeepAhead();
}

bool CNtfsResize::KeepAhead()
{
    // The sectors of the old volume the resize rewrites one by one (its boot
    // sector, $MFT's first records, the mirror, the records of the files that
    // move, the bitmap's first marks) are kept in one flush of the log here
    // instead of one flush before each of those writes. Old bytes kept early
    // are always right: a sector kept and never written is written back as
    // it was.
    const int64_t nBase = m_Io.nStartSector;
    const int64_t nSpc = m_nSecPerClus;
    const int64_t nClusterBytes = nSpc * m_nBytesPerSector;
    std::vector<std::pair<int64_t, int32_t>> runs;
    runs.emplace_back(nBase, 1);
    runs.emplace_back(nBase + m_nNewSectors - 1, 1);
    for (const ClusterExtent& e : m_OldMirrorRuns)
        if (e.nStart >= 0)
            runs.emplace_back(nBase + e.nStart * nSpc, static_cast<int32_t>(std::min<int64_t>(e.nCount, 64) * nSpc));
    // The mirror the boot sector names takes the dirty mark first (a grow
    // lists no mirror runs of its own).
    if (m_nBootMirrLcn >= 0 && m_nMirrorBytes > 0)
        runs.emplace_back(nBase + ToSector(m_nBootMirrLcn),
                          static_cast<int32_t>((m_nMirrorBytes + m_nBytesPerSector - 1) / m_nBytesPerSector));
    const std::vector<DataRunEntry>& mft = OutMftRuns();
    auto record = [&](int64_t nRecord) {
        const int64_t nOffset = nRecord * m_nRecordSize;
        for (const DataRunEntry& r : mft) {
            const int64_t nRunStart = r.nVcn * nClusterBytes;
            if (r.nLcn < 0 || nOffset < nRunStart || nOffset + m_nRecordSize > nRunStart + r.nLength * nClusterBytes)
                continue;
            runs.emplace_back(nBase + ToSector(r.nLcn) + (nOffset - nRunStart) / m_nBytesPerSector,
                              static_cast<int32_t>(m_nRecordSize / m_nBytesPerSector));
            return;
        }
    };
    for (int64_t n = 0; n < 16; ++n)
        record(n);
    for (uint64_t n : m_MoveList)
        record(static_cast<int64_t>(n));
    for (uint64_t n : m_MftMoveList)
        record(static_cast<int64_t>(n));
    for (int64_t nSector : m_PreMarkSectors)
        runs.emplace_back(nBase + nSector, 1);
    // Neighbours as one run: one record of the log each.
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<int64_t, int32_t>> merged;
    for (const auto& [nFirst, nCount] : runs) {
        if (!merged.empty() && nFirst <= merged.back().first + merged.back().second)
            merged.back().second = static_cast<int32_t>(
                std::max<int64_t>(merged.back().first + merged.back().second, nFirst + nCount) - merged.back().first);
        else
            merged.emplace_back(nFirst, nCount);
    }
    // The bitmap's sectors were read just now for their new marks: their old
    // bytes come from memory when a piece of the log is all of them.
    HANDLE hDisk = m_Io.hDisk;
    const uint32_t nBps = m_nBytesPerSector;
    auto read = [&](void* pBuf, int64_t nAt, int32_t n) {
        auto it = std::lower_bound(m_PreMarkSectors.begin(), m_PreMarkSectors.end(), nAt - nBase);
        const size_t i = static_cast<size_t>(it - m_PreMarkSectors.begin());
        if (n > 0 && i + static_cast<size_t>(n) <= m_PreMarkSectors.size() && *it == nAt - nBase &&
            m_PreMarkSectors[i + static_cast<size_t>(n) - 1] == nAt - nBase + n - 1) {
            std::memcpy(pBuf, m_PreMarkOld.data() + i * nBps, static_cast<size_t>(n) * nBps);
            return true;
        }
        return ReadSectorFull(hDisk, pBuf, nAt, n);
    };
    if (!UndoLogBeforeWrites(hDisk, m_Io.nDiskIndex, merged, read)) {
        GetObjectLog()->Write("%s: The undo log cannot be written; nothing was changed.", ZX_LOC);
        SetError(ntfserr::kWriteFailed);
        return false;
    }
    return true;
}

// ---- Shrink ---------------------------------------------------------------

bool CNtfsResize::ShrinkWork()
{
    if (!BeginShrinkWork())
        return false;
    int64_t nMirrorBytes = 0;
    std::vector<ClusterExtent> mirrorRuns;
    if (!ReadRecordRuns(ntfsrec::kMftMirr, mirrorRuns, &nMirrorBytes))
        return false;
    m_nMirrorBytes = static_cast<uint32_t>(std::min<int64_t>(nMirrorBytes, 0x100000));

    if (!SortShrinkRecords(m_MoveList, m_MftMoveList))
        return false;
    // $MFTMirr keeps its clusters when they all lie below the new end: its
    // place in the boot sector and in its record then never disagree. The
    // old clusters of $Bitmap (and of a mirror that moves) belong to the old
    // volume until the end: nothing is allocated there.
    m_bMirrorMoves = mirrorRuns.empty();
    for (const ClusterExtent& e : m_OldMirrorRuns)
        m_bMirrorMoves = m_bMirrorMoves || e.nStart + e.nCount > m_nNewClusters;
    if (!m_bMirrorMoves) {
        for (const ClusterExtent& e : m_OldMirrorRuns)
            m_ClusMgr.AddUsed(static_cast<uint32_t>(e.nStart), e.nCount);
    } else {
        for (const ClusterExtent& e : m_OldMirrorRuns)
            if (e.nStart < m_nNewClusters)
                m_Protected.push_back(e);
    }
    for (const ClusterExtent& e : m_OldBitmapRuns)
        if (e.nStart < m_nNewClusters)
            m_Protected.push_back(e);
    for (const ClusterExtent& e : m_Protected)
        m_ClusMgr.AddUsed(static_cast<uint32_t>(e.nStart), e.nCount);
    const int64_t nClusterBytes = static_cast<int64_t>(m_nSecPerClus) * m_nBytesPerSector;
    m_nClustersToMove += ((m_nNewClusters + 7) / 8 + nClusterBytes - 1) / nClusterBytes;
    if (m_nClustersToMove == 0)
        m_nClustersToMove = 1;

    NtfsClusMgr snapshot;
    BeginCheckingPass(snapshot);
    if (!ShrinkPass(false))
        return false;
    TakeFinalMap();

    GetObjectLog()->Write("%s: Begin shrinking volume.", ZX_LOC);
    m_nRealPassTick = PlatGetTickCount64();
    m_ClusMgr.Assign(snapshot);
    snapshot.Clear();
    SetStageFraction(0.7);
    m_pProgress->SetCancelable(0);
    m_nNewMftLcn = -1;
    m_bDryRun = 0;
    // Before the first write: a stop from here on must leave a volume that
    // Windows checks, and a bitmap that marks every cluster the data will use.
    if (!PlanPreMark(m_FinalMap) || !BeginUndo() || !SetVolumeDirty(true, m_nBootMirrLcn))
        return false;
    m_bSetDirty = true;
    m_nLiveMirrorLcn = m_nBootMirrLcn;
    if (!WritePreMark() || !ShrinkPass(true))
        return false;
    return CommitShrink();
}

bool CNtfsResize::ShrinkPass(bool bReal)
{
    m_MftDeferred.clear();
    m_BadClusImages.clear();
    m_NewMirrorExtents.clear();
    if (!m_MoveList.empty()) {
        if (!MoveFrData(m_MoveList, false, nullptr)) {
            GetObjectLog()->Write("%s: MoveFrData failed.", ZX_LOC);
            return false;
        }
        m_Mft.ClearCache();
    }
    // Bad clusters below the new end stay listed (and used): Windows must
    // never put data there again.
    std::vector<ClusterExtent> kept;
    for (const ClusterExtent& e : m_BadExtents) {
        if (e.nStart >= m_nNewClusters)
            continue;
        kept.push_back(ClusterExtent{e.nStart, static_cast<uint32_t>(std::min<int64_t>(e.nCount,
                                                                                   m_nNewClusters - e.nStart))});
    }
    std::sort(kept.begin(), kept.end(), [](const ClusterExtent& a, const ClusterExtent& b) { return a.nStart < b.nStart; });
    if (!RebuildSizeMetafiles(bReal, nullptr, kept, m_BadClusImages, m_NewBitmapExtents, m_Record6))
        return false;
    if (m_bMirrorMoves && !AllocateMirror(m_NewMirrorExtents))
        return false;
    return MoveMftRecords(m_MftMoveList, bReal, m_MftDeferred);
}

bool CNtfsResize::PlanPreMark(const NtfsClusMgr& finalMap)
{
    // The sectors of the bitmap the volume has now that must also mark
    // every cluster the shrink will use, with their new bytes and their old
    // ones. Planned before the undo log starts, so that their old bytes are
    // kept in its first flush with the others (KeepAhead); written after the
    // volume is marked for a check (WritePreMark).
    m_PreMarkSectors.clear();
    m_PreMarkNew.clear();
    m_PreMarkOld.clear();
    const int64_t nSpc = m_nSecPerClus;
    const int64_t nBitsPerSector = static_cast<int64_t>(m_nBytesPerSector) * 8;
    std::vector<uint8_t> sec(m_nBytesPerSector);
    int64_t nBit = 0;
    const ExtentList& used = finalMap.GetUsedList();
    // Only bits are set here, none cleared: a cut between these writes
    // leaves a bitmap that marks more than the old volume uses, which it
    // tolerates. The map's extents are sorted and the sectors come in the
    // order of their bits: one cursor walks both (a look from the map's head
    // for each sector made a large volume's plan quadratic).
    auto* pCursor = used.pHead->pNext;
    for (const ClusterExtent& run : m_OldBitmapRuns) {
        const int64_t nSectors = static_cast<int64_t>(run.nCount) * nSpc;
        for (int64_t s = 0; s < nSectors; ++s, nBit += nBitsPerSector) {
            const int64_t x0 = nBit, x1 = nBit + nBitsPerSector;
            while (pCursor != used.pHead && pCursor->data.nStart + pCursor->data.nCount <= x0)
                pCursor = pCursor->pNext;
            if (pCursor == used.pHead || pCursor->data.nStart >= x1)
                continue;
            if (!m_Io.ReadSector(sec.data(), run.nStart * nSpc + s, 1)) {
                GetObjectLog()->Write("%s: Read sector to fail.", ZX_LOC);
                SetError(ntfserr::kReadFailed);
                return false;
            }
            const std::vector<uint8_t> old = sec;
            bool bChanged = false;
            for (auto* p = pCursor; p != used.pHead && p->data.nStart < x1; p = p->pNext) {
                const int64_t a = std::max<int64_t>(p->data.nStart, x0);
                const int64_t b = std::min<int64_t>(p->data.nStart + p->data.nCount, x1);
                for (int64_t x = a; x < b; ++x) {
                    uint8_t& byte = sec[static_cast<size_t>((x - x0) >> 3)];
                    const uint8_t bit = static_cast<uint8_t>(1u << ((x - x0) & 7));
                    bChanged = bChanged || !(byte & bit);
                    byte |= bit;
                }
            }
            if (!bChanged)
                continue;
            m_PreMarkSectors.push_back(run.nStart * nSpc + s);
            m_PreMarkNew.insert(m_PreMarkNew.end(), sec.begin(), sec.end());
            m_PreMarkOld.insert(m_PreMarkOld.end(), old.begin(), old.end());
        }
    }
    // In the order of the disk (a bitmap in pieces may lie backwards), for
    // the writes in runs and the look-ups of KeepAhead.
    std::vector<size_t> order(m_PreMarkSectors.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [this](size_t a, size_t b) { return m_PreMarkSectors[a] < m_PreMarkSectors[b]; });
    std::vector<int64_t> sectors;
    std::vector<uint8_t> fresh, kept;
    for (size_t i : order) {
        sectors.push_back(m_PreMarkSectors[i]);
        fresh.insert(fresh.end(), m_PreMarkNew.begin() + static_cast<std::ptrdiff_t>(i * m_nBytesPerSector),
                     m_PreMarkNew.begin() + static_cast<std::ptrdiff_t>((i + 1) * m_nBytesPerSector));
        kept.insert(kept.end(), m_PreMarkOld.begin() + static_cast<std::ptrdiff_t>(i * m_nBytesPerSector),
                    m_PreMarkOld.begin() + static_cast<std::ptrdiff_t>((i + 1) * m_nBytesPerSector));
    }
    m_PreMarkSectors.swap(sectors);
    m_PreMarkNew.swap(fresh);
    m_PreMarkOld.swap(kept);
    return true;
}

bool CNtfsResize::WritePreMark()
{
    // Neighbouring sectors go out in one write; their old bytes are kept.
    for (size_t i = 0; i < m_PreMarkSectors.size();) {
        size_t n = 1;
        while (i + n < m_PreMarkSectors.size() &&
               m_PreMarkSectors[i + n] == m_PreMarkSectors[i] + static_cast<int64_t>(n))
            ++n;
        if (!WriteSectors(m_PreMarkNew.data() + i * m_nBytesPerSector, m_PreMarkSectors[i], static_cast<int64_t>(n)))
            return false;
        i += n;
    }
    return true;
}

bool CNtfsResize::CommitShrink()
{
    if (!CommitBitmap(m_NewBitmapExtents, m_Record6))
        return false;

    // $MFT's own pieces: copied first, then its records are written where
    // the new runs put them (its first record last). The mirror is made
    // anew from them below.
    m_nLiveMirrorLcn = -1;
    for (const Rebuilt& rb : m_MftDeferred)
        if (!CopyItems(rb.items))
            return false;
    if (!m_MftDeferred.empty()) {
        std::vector<DataRunEntry> runs = GetMftRunList();
        if (!MergeMftRuns(m_MftDeferred, runs))
            return false;
        GetMftRunList() = runs;
    }
    for (int nPass = 0; nPass < 2; ++nPass) {
        for (size_t i = 0; i < m_MftDeferred.size(); ++i) {
            const int64_t n = static_cast<int64_t>(m_MftMoveList[i]);
            if ((n == ntfsrec::kMft) != (nPass == 1))
                continue;
            if (!WriteRebuilt(n, m_MftDeferred[i].image))
                return false;
        }
    }
    m_Mft.ClearCache();

    std::vector<uint8_t> boot;
    if (!ReadBootSector(boot))
        return false;   // before the mirror is rewritten: no place is taken from an unread sector
    if (m_nNewMftLcn == -1)
        m_nNewMftLcn = m_nBootMftLcn;
    if (!WriteMirror()) {
        GetObjectLog()->Write("%s: Failed to process $MFTMirror", ZX_LOC);
        return false;
    }
    if (m_nNewMirrLcn == -1)
        m_nNewMirrLcn = m_nBootMirrLcn;
    if (!WriteSizedBootSectors(boot, true, m_nNewMftLcn, m_nNewMirrLcn)) {
        GetObjectLog()->Write("%s: Failed to process $Boot", ZX_LOC);
        return false;
    }
    if (m_bSetDirty && !SetVolumeDirty(false, m_nNewMirrLcn))
        return false;
    m_pProgress->SetPercent(100);
    GetObjectLog()->Write("%s: End shrinking volume.", ZX_LOC);
    return true;
}

bool CNtfsResize::WriteMirror()
{
    const int64_t nClusterBytes = static_cast<int64_t>(m_nSecPerClus) * m_nBytesPerSector;
    if (!m_bMirrorMoves) {
        // Same clusters: they get $MFT's first records as they stand now.
        std::vector<uint8_t> data(static_cast<size_t>((m_nMirrorBytes + nClusterBytes - 1) / nClusterBytes *
                                                      nClusterBytes));
        int64_t nHave = 0;
        for (const ClusterExtent& e : m_OldMirrorRuns)
            nHave += static_cast<int64_t>(e.nCount) * nClusterBytes;
        data.resize(static_cast<size_t>(std::min<int64_t>(nHave, static_cast<int64_t>(data.size()))));
        if (!ReadMftBytes(0, data.data(), static_cast<int64_t>(data.size()))) {
            SetError(ntfserr::kReadFailed);
            return false;
        }
        int64_t nAt = 0;
        for (const ClusterExtent& e : m_OldMirrorRuns) {
            const int64_t nTake = std::min<int64_t>(static_cast<int64_t>(e.nCount) * nClusterBytes,
                                                    static_cast<int64_t>(data.size()) - nAt);
            if (nTake <= 0)
                break;
            if (!WriteSectors(data.data() + nAt, ToSector(e.nStart), nTake / m_nBytesPerSector))
                return false;
            nAt += nTake;
        }
        m_nNewMirrLcn = m_OldMirrorRuns.front().nStart;
        return true;
    }
    // A mirror that lay beyond the new end: record 1 rebuilt around its new
    // clusters; the data goes there before the record points there.
    return WriteNewMirror(m_NewMirrorExtents);
}

// ---- Expand ---------------------------------------------------------------

bool CNtfsResize::ExpandWork()
{
    m_bDryRun = 0;
    SetStageFraction(0.1);
    GetObjectLog()->Write("%s: Expand Work on %s.", ZX_LOC, VolumeNameText().c_str());
    if (HasBitmapAttrList()) {
        GetObjectLog()->Write("%s: There is 0x20 in $Bitmap.", ZX_LOC);
        SetError(ntfserr::kBitmapAttrList);
        return false;
    }
    if (!m_ClusMgr.Init(m_Io.nDiskIndex, m_Io.nStartSector, static_cast<int16_t>(m_nSecPerClus), m_nOldClusters,
                        INVALID_HANDLE_VALUE)) {
        GetObjectLog()->Write("%s: Initialize clumgr failed.", ZX_LOC);
        SetError(ntfserr::kMftOpen);
        return false;
    }
    m_BadExtents = m_ClusMgr.GetBadExtents();
    UpdateProgress(30);
    if (!ReadRecordRuns(ntfsrec::kBitmap, m_OldBitmapRuns, nullptr))
        return false;
    int64_t nMirrorBytes = 0;
    std::vector<ClusterExtent> mirrorRuns;
    if (!ReadRecordRuns(ntfsrec::kMftMirr, mirrorRuns, &nMirrorBytes) || mirrorRuns.empty())
        return false;
    m_nMirrorBytes = static_cast<uint32_t>(std::min<int64_t>(nMirrorBytes, 0x100000));
    for (const ClusterExtent& e : m_OldBitmapRuns)
        if (e.nStart < 0) {
            GetObjectLog()->Write("%s: $Bitmap has a sparse run.", ZX_LOC);
            SetError(ntfserr::kRunList);
            return false;
        }

    // Everything is known: from here on a stop leaves a volume marked for a check.
    if (!BeginUndo() || !SetVolumeDirty(true, m_nBootMirrLcn))
        return false;
    m_bSetDirty = true;
    m_nLiveMirrorLcn = m_nBootMirrLcn;
    if (!ResetLogFile(true)) {
        GetObjectLog()->Write("%s: Failed to reset $Logfile.", ZX_LOC);
        return false;
    }
    UpdateProgress(60);
    m_ClusMgr.SetTotalClusters(m_nNewClusters);

    // A bitmap whose clusters hold the new volume stays where it is;
    // otherwise it gets new clusters, and the old ones, still the old
    // volume's, are freed only in the bitmap written at the end.
    const int64_t nClusterBytes = static_cast<int64_t>(m_nSecPerClus) * m_nBytesPerSector;
    const int64_t c = ((m_nNewClusters + 7) / 8 + nClusterBytes - 1) / nClusterBytes;
    int64_t nHave = 0;
    for (const ClusterExtent& e : m_OldBitmapRuns)
        nHave += e.nCount;
    if (c <= nHave) {
        int64_t nLeft = c;
        for (const ClusterExtent& e : m_OldBitmapRuns) {
            const int64_t nTake = std::min<int64_t>(nLeft, e.nCount);
            if (nTake > 0)
                m_NewBitmapExtents.push_back(ClusterExtent{e.nStart, static_cast<uint32_t>(nTake)});
            if (e.nCount > nTake)
                m_Protected.push_back(ClusterExtent{e.nStart + nTake, static_cast<uint32_t>(e.nCount - nTake)});
            nLeft -= nTake;
        }
    } else {
        m_Protected = m_OldBitmapRuns;
    }
    const std::vector<ClusterExtent> inPlace = m_NewBitmapExtents;
    if (!ProcessBitmap(m_nNewClusters, false, m_NewBitmapExtents, &m_Record6, c <= nHave ? &inPlace : nullptr)) {
        GetObjectLog()->Write("%s: Failed to process $Bitmap.", ZX_LOC);
        return false;
    }
    UpdateProgress(100);
    SetStageFraction(0.9);
    // While the boot sector still gives the old size the clusters past the
    // old end read as used, as the old volume expects; they become free
    // once the new size is written.
    NtfsClusMgr finalMap;
    finalMap.Assign(m_ClusMgr);
    for (const ClusterExtent& e : m_Protected)
        finalMap.RemoveUsed(static_cast<uint32_t>(e.nStart), e.nCount);
    NtfsClusMgr windowMap;
    windowMap.Assign(finalMap);
    windowMap.AddUsed(static_cast<uint32_t>(m_nOldClusters), static_cast<uint32_t>(m_nNewClusters - m_nOldClusters));
    if (!WriteBitmapData(windowMap, m_NewBitmapExtents) || !WriteRecordBytes(ntfsrec::kBitmap, m_Record6)) {
        GetObjectLog()->Write("%s: Move $Bitmap data failed.", ZX_LOC);
        return false;
    }
    std::vector<uint8_t> boot;
    if (!ReadBootSector(boot))
        return false;
    if (!WriteSizedBootSectors(boot, false, 0, 0))
        return false;
    // The new volume: its new clusters free, $BadClus as long as the volume.
    std::vector<ClusterExtent> kept = m_BadExtents;
    std::sort(kept.begin(), kept.end(), [](const ClusterExtent& a, const ClusterExtent& b) { return a.nStart < b.nStart; });
    if (!WriteBitmapData(finalMap, m_NewBitmapExtents)) {
        GetObjectLog()->Write("%s: Move $Bitmap data failed.", ZX_LOC);
        return false;
    }
    if (!CollectBadClusFrNumbers() || !ResetBadClus(m_nNewClusters, kept, &m_BadClusImages))
        return false;
    for (const auto& img : m_BadClusImages)
        if (!WriteRecordBytes(img.first, img.second))
            return false;
    if (m_bSetDirty && !SetVolumeDirty(false, m_nBootMirrLcn))
        return false;
    return true;
}
