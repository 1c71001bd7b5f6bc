#include "ntfs/ntfscpyex.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

namespace {
constexpr int64_t kChunkBytes = 0x800000;
} // namespace

CNtfsCopyEx::CNtfsCopyEx() = default;

CNtfsCopyEx::~CNtfsCopyEx()
{
    m_DstIo.Close();
}

void CNtfsCopyEx::ProgressTexts(const wchar_t* pszMoved, const wchar_t* pszTotal)
{
    if (pszMoved && pszTotal) {
        wchar_t sz[256];
        std::swprintf(sz, 256, L"Moving data (Status: %ls/%ls)", pszMoved, pszTotal);
        m_pProgress->SetStatusText(sz);
        std::swprintf(sz, 256, L"%ls/%ls", pszMoved, pszTotal);
        m_pProgress->SetStageText(sz);
        return;
    }
    m_pProgress->SetStatusText(L"Moving data...");
    m_pProgress->SetStageText(L"Moving data...");
}

const wchar_t* CNtfsCopyEx::BitmapTextFormat() const
{
    return L"Moving data (Process volume bitmap: %d%%)";
}

bool CNtfsCopyEx::MarkAndListRecord(int64_t nRecord) const
{
    // $MFTMirr and $Bitmap are made anew on the target; the $BadClus records
    // list clusters that are never read.
    return nRecord != ntfsrec::kMftMirr && nRecord != ntfsrec::kBitmap && CNtfsAdjust::MarkAndListRecord(nRecord);
}

int CNtfsCopyEx::CopyPartition(const NtfsResizeParam* pParam, IProgress* pProgress)
{
    return Run(pParam, pProgress, nullptr);
}

int CNtfsCopyEx::PlanCopy(const NtfsResizeParam* pParam, IProgress* pProgress, NtfsCopyPlan* pPlan)
{
    if (!pPlan)
        return 0;
    *pPlan = NtfsCopyPlan();
    return Run(pParam, pProgress, pPlan);
}

bool CNtfsCopyEx::StopAsked()
{
    if (!m_pProgress->IsAborted())
        return false;
    SetError(ErrCode_Cancelled);
    GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
    return true;
}

int CNtfsCopyEx::Run(const NtfsResizeParam* pParam, IProgress* pProgress, NtfsCopyPlan* pPlan)
{
    ResetAdjust();
    m_DstIo.Close();
    m_DstIo = PartitionIo();
    m_TargetRuns.clear();
    m_MoveList.clear();
    m_MftMoveList.clear();
    m_MftDeferred.clear();
    m_BadClusImages.clear();
    m_NewBitmapExtents.clear();
    m_NewMirrorExtents.clear();
    m_Record6.clear();
    m_nCopyClusters = 0;
    GetObjectLog()->Write("--------Copy NTFS Partition------------");
    // A caller that froze the source (a shadow copy of a volume in use)
    // lends its handle: every read of the source goes through it.
    if (!OpenRequest("copy", pParam, pProgress, pParam ? pParam->hSourceVolume : INVALID_HANDLE_VALUE))
        return 0;
    m_nRecordSize = static_cast<uint32_t>(
        std::max(1024, GetFileRecordSize(m_Io.nDiskIndex, m_Io.nStartSector, m_hSrcVolume)));
    m_nBytesPerSector = IsLentHandle(m_hSrcVolume) ? GetBytesPerSector(m_hSrcVolume) : GetDiskSectorSize(m_Io.nDiskIndex);
    if (pParam->nTargetDiskIndex < 0 ||
        !m_DstIo.Open(static_cast<uint32_t>(pParam->nTargetDiskIndex), pParam->nTargetStartSector)) {
        GetObjectLog()->Write("%s: Failed to open disk %d.", ZX_LOC, pParam->nTargetDiskIndex);
        SetError(ntfserr::kDiskNotOpened);
        m_Io.Close();
        return 0;
    }

    bool bResult = false;
    std::vector<uint8_t> boot;
    if (CheckRequest(*pParam, boot)) {
        ClearMftRunList();
        if (CheckCleanlyClosed(m_Io.nDiskIndex, m_Io.nStartSector)) {
            m_pProgress->SetStatusText(L"Analyzing volume...");
            m_pProgress->SetStageText(L"Analysing");
            m_nNewClusters = (m_nNewSectors - 1) / m_nSecPerClus;
            if (!m_Mft.Open(m_Io.nDiskIndex, m_Io.nStartSector, 1, 0, m_hSrcVolume) ||
                !m_DstMft.Open(m_Io.nDiskIndex, m_Io.nStartSector, 1, 0, m_hSrcVolume)) {
                GetObjectLog()->Write("%s: Initialize $MFT to fail.", ZX_LOC);
                SetError(ntfserr::kMftOpen);
            } else {
                m_DstMft.SetTarget(m_DstIo.nDiskIndex, m_DstIo.nStartSector, m_Io.nDiskIndex, m_Io.nStartSector);
                m_pCopier = std::make_unique<CClusterCopier>(&m_Io, m_nSecPerClus, m_nBytesPerSector, 0, &m_DstIo);
                m_pCopier->moved = [this](int64_t nSectors) {
                    m_nSectorsMoved += nSectors;
                    UpdateProgress(static_cast<int>(
                        m_nSectorsMoved * 100.0 / std::max<int64_t>(1, m_nSecPerClus * m_nClustersToMove)));
                };
                if (!m_pCopier->Ready()) {
                    SetError(ntfserr::kWriteFailed);
                } else if (!InitNewPartBadClusterInfo(m_Io.nDiskIndex, m_Io.nStartSector, m_nOldClusters)) {
                    GetObjectLog()->Write("%s: InitNewPartBadClusterInfo() was called to fail.", ZX_LOC);
                    SetError(ntfserr::kBadClusters);
                } else {
                    bResult = ShrinkWork(pPlan);
                }
            }
        }
    }
    m_Mft.ClearCache();
    m_DstMft.ClearCache();
    ClearMftRunList();
    if (bResult) {
        m_pProgress->SetStatusText(L" ");
        m_pProgress->SetStageText(L"");
    }
    m_pCopier.reset();
    m_DstIo.Close();
    m_Io.Close();
    return bResult ? 1 : 0;
}

bool CNtfsCopyEx::CheckRequest(const NtfsResizeParam& p, std::vector<uint8_t>& boot)
{
    if (!ReadBootSector(boot))
        return false;
    NtfsDbrInfo info;
    const char* pszBad = CheckGeometry(boot, m_nOldSectors, m_nNewSectors, info);
    const bool bSameDisk = p.nTargetDiskIndex == p.nDiskIndex;
    if (pszBad) {
    } else if (m_nNewSectors >= m_nOldSectors) {
        // An equal size copies nothing here; larger copies are the
        // used-cluster mover's and the in-place grow's.
        pszBad = "the target is not smaller than the source";
    } else if (GetDiskSectorSize(m_DstIo.nDiskIndex) != m_nBytesPerSector) {
        pszBad = "the target disk has another sector size";
    } else if (p.nTargetStartSector < 0 ||
               (bSameDisk && p.nTargetStartSector < p.nStartSector + m_nOldSectors &&
                p.nStartSector < p.nTargetStartSector + m_nNewSectors)) {
        pszBad = "the target overlaps the source";
    }
    if (pszBad) {
        GetObjectLog()->Write("%s: Invalid Param: %s.", ZX_LOC, pszBad);
        SetError(ntfserr::kBadParameters);
        return false;
    }
    m_nOldClusters = info.nTotalSectors / m_nSecPerClus;
    m_nBootMftLcn = info.nMftLcn;
    return true;
}

bool CNtfsCopyEx::ShrinkWork(NtfsCopyPlan* pPlan)
{
    if (!BeginShrinkWork())
        return false;
    if (!SortShrinkRecords(m_MoveList, m_MftMoveList))
        return false;
    const int64_t nMoveClusters = m_nClustersToMove;
    // The source's bad clusters stay out of every allocation, are never read,
    // and are free on the target (whose $BadClus lists none).
    for (const ClusterExtent& e : m_BadExtents)
        if (e.nStart < m_nNewClusters)
            m_Protected.push_back(ClusterExtent{
                e.nStart, static_cast<uint32_t>(std::min<int64_t>(e.nCount, m_nNewClusters - e.nStart))});
    NtfsClusMgr copyMap;
    copyMap.Assign(m_ClusMgr);
    for (const ClusterExtent& e : m_Protected)
        copyMap.RemoveUsed(static_cast<uint32_t>(e.nStart), e.nCount);
    const ExtentList& used = copyMap.GetUsedList();
    for (auto* p = used.pHead->pNext; p != used.pHead; p = p->pNext)
        m_nCopyClusters += p->data.nCount;
    const int64_t nClusterBytes = static_cast<int64_t>(m_nSecPerClus) * m_nBytesPerSector;
    m_nClustersToMove += m_nCopyClusters + ((m_nNewClusters + 7) / 8 + nClusterBytes - 1) / nClusterBytes;

    NtfsClusMgr snapshot;
    BeginCheckingPass(snapshot);
    if (!CopyPass(false))
        return false;
    TakeFinalMap();
    if (pPlan) {
        pPlan->nNewClusters = m_nNewClusters;
        pPlan->moveList = m_MoveList;
        pPlan->mftMoveList = m_MftMoveList;
        pPlan->nCopyClusters = m_nCopyClusters;
        pPlan->nMoveClusters = nMoveClusters;
        pPlan->bitmapExtents = m_NewBitmapExtents;
        pPlan->nBitmapDataSize = ((static_cast<uint64_t>(m_nNewClusters) + 7) / 8 + 7) & ~7ull;
        pPlan->mirrorExtents = m_NewMirrorExtents;
        pPlan->nMftLcn = m_nNewMftLcn == -1 ? m_nBootMftLcn : m_nNewMftLcn;
        return true;
    }

    GetObjectLog()->Write("%s: Begin copying volume.", ZX_LOC);
    m_ClusMgr.Assign(snapshot);
    snapshot.Clear();
    SetStageFraction(0.7);
    m_nNewMftLcn = -1;
    m_bDryRun = 0;
    // The target is no volume until its boot sector is written last.
    std::vector<uint8_t> zero(m_nBytesPerSector, 0);
    if (!WriteSectors(zero.data(), 0, 1) || !CopyUsedClusters(copyMap) || !CopyPass(true))
        return false;
    if (!CommitBitmap(m_NewBitmapExtents, m_Record6))
        return false;
    if (!WriteNewMirror(m_NewMirrorExtents)) {
        GetObjectLog()->Write("%s: Failed to process $MFTMirror", ZX_LOC);
        return false;
    }
    std::vector<uint8_t> boot;
    if (!ReadBootSector(boot))
        return false;
    if (!WriteSizedBootSectors(boot, true, m_nNewMftLcn == -1 ? m_nBootMftLcn : m_nNewMftLcn, m_nNewMirrLcn))
        return false;
    m_pProgress->SetPercent(100);
    GetObjectLog()->Write("%s: End copying volume.", ZX_LOC);
    return true;
}

bool CNtfsCopyEx::CopyPass(bool bReal)
{
    m_MftDeferred.clear();
    m_BadClusImages.clear();
    m_TargetRuns = GetMftRunList();
    m_DstMft.SetTargetRunList(m_TargetRuns);
    // $MFT's own records first: every later record is written through the
    // target's run list, which they decide.
    if (!MoveMftRecords(m_MftMoveList, bReal, m_MftDeferred))
        return false;
    if (bReal && !m_MftMoveList.empty()) {
        for (const Rebuilt& rb : m_MftDeferred)
            if (!CopyItems(rb.items))
                return false;
        if (!MergeMftRuns(m_MftDeferred, m_TargetRuns))
            return false;
        m_DstMft.SetTargetRunList(m_TargetRuns);
        for (const Rebuilt& rb : m_MftDeferred)
            if (!WriteRebuilt(rb.nRecord, rb.image))
                return false;
    }
    if (!m_MoveList.empty() && !MoveFrData(m_MoveList, false, nullptr)) {
        GetObjectLog()->Write("%s: MoveFrData failed.", ZX_LOC);
        return false;
    }
    m_Mft.ClearCache();
    m_DstMft.ClearCache();
    // The target's $BadClus lists none of the source's bad clusters.
    if (!RebuildSizeMetafiles(bReal, bReal ? &m_DstMft : nullptr, {}, m_BadClusImages, m_NewBitmapExtents,
                              m_Record6))
        return false;
    return AllocateMirror(m_NewMirrorExtents);
}

bool CNtfsCopyEx::CopyUsedClusters(const NtfsClusMgr& map)
{
    const int64_t nSpc = m_nSecPerClus;
    const int64_t nChunk = std::max<int64_t>(1, kChunkBytes / (nSpc * m_nBytesPerSector));
    const ExtentList& used = map.GetUsedList();
    for (auto* p = used.pHead->pNext; p != used.pHead; p = p->pNext) {
        int64_t nStart = p->data.nStart;
        int64_t nLeft = p->data.nCount;
        if (nStart == 0 && nLeft > 0) {
            // Cluster 0 without its first sector: the boot sector comes last.
            if (nSpc > 1) {
                std::vector<uint8_t> rest(static_cast<size_t>((nSpc - 1) * m_nBytesPerSector));
                if (!m_Io.ReadSector(rest.data(), 1, static_cast<int32_t>(nSpc - 1))) {
                    GetObjectLog()->Write("%s: Read sector to fail.", ZX_LOC);
                    SetError(ntfserr::kReadFailed);
                    return false;
                }
                if (!WriteSectors(rest.data(), 1, nSpc - 1))
                    return false;
            }
            ++nStart;
            --nLeft;
        }
        while (nLeft > 0) {
            const int64_t n = std::min(nLeft, nChunk);
            const MoveItem item{nStart, n, {ClusterExtent{nStart, static_cast<uint32_t>(n)}}};
            if (!CopyItems({item}))
                return false;
            nStart += n;
            nLeft -= n;
            if (StopAsked())
                return false;
        }
    }
    return true;
}
