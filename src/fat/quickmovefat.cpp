#include "fat/quickmovefat.h"

#include <algorithm>

#include "engine/io/movejnl.h"
#include "fat/fatio.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"

bool FatQuickMoveEngine::SetUp(const FatQuickMoveParam& param)
{
    if (!OpenSides())
        return false;
    m_pProgress->SetStatusText(L"Filesystem Initializing...");
    m_pProgress->SetStageText(L"Init...");
    if (!GetOldFsInfo()) {
        Fail(FATRS_ERR_OLD_FS_INFO);
        GetObjectLog()->Write("%s: Failed to get old filesystem info.", ZX_LOC);
        return false;
    }
    if (m_nFsType != FAT_FS_FAT32) {
        GetObjectLog()->Write("%s: Only a FAT32 volume can be moved quickly.", ZX_LOC);
        Fail(FATRS_ERR_NOT_FAT32);
        return false;
    }
    // The shift is counted in the caller's clusters: they must be the volume's.
    if (m_vecReserved[13] != m_nOldSpc) {
        GetObjectLog()->Write("%s: The volume has %u sectors per cluster, not %u.", ZX_LOC, m_vecReserved[13],
                              m_nOldSpc);
        Fail(FATRS_ERR_PARAM);
        return false;
    }
    const uint64_t nMeta = static_cast<uint64_t>(m_nOldReserved) + static_cast<uint64_t>(m_nNumFats) * m_nOldFatSectors;
    if (m_nOldSectors <= nMeta) {
        GetObjectLog()->Write("%s: The volume size is smaller than its FATs.", ZX_LOC);
        Fail(FATRS_ERR_PARAM);
        return false;
    }
    m_nNewReserved = m_nOldReserved;
    m_nNewFatSectors = m_nOldFatSectors;
    m_nOldDataStart = static_cast<int64_t>(m_nSrcStart + nMeta);
    m_nDestOldDataStart = m_nOldDataStart;
    m_nClusterBound = static_cast<uint32_t>((m_nOldSectors - nMeta) / m_nOldSpc + 2);
    m_nNewClusters = m_nClusterBound - 2;
    // Clusters past the table's entries would have no place in the new FAT.
    if (m_nNewClusters + 2 > static_cast<uint64_t>(m_nOldFatSectors) * m_nBytesPerSector / 4) {
        GetObjectLog()->Write("%s: The FAT cannot hold the clusters of the volume.", ZX_LOC);
        Fail(FATRS_ERR_CLUSTERS);
        return false;
    }
    return BuildClusterMap();
}

bool FatQuickMoveEngine::QuickMove(const FatQuickMoveParam& param, IProgress* pProgress)
{
    StartRun(pProgress);
    GetObjectLog()->Write("%s: --------Quickly Move FAT32 Partition------------", ZX_LOC);
    BeginEngineStage(0.01);
    EndEngineStage();
    m_quick = param;
    m_nSrcDisk = m_nDstDisk = param.nDiskIndex;
    m_nSrcStart = param.nOldStartSector;
    m_nDstStart = param.nNewStartSector;
    m_nOldSectors = m_nNewSectors = param.nTotalSectors;
    m_nOldSpc = m_nNewSpc = param.nSecPerClus;
    m_bWriteHidden = param.bPrimary != 0;
    pProgress->SetCancelable(1);
    if (param.nNewStartSector == param.nOldStartSector)
        return true;
    const uint64_t nShift = param.nNewStartSector > param.nOldStartSector
                                ? param.nNewStartSector - param.nOldStartSector
                                : param.nOldStartSector - param.nNewStartSector;
    if (param.nSecPerClus == 0 || nShift % param.nSecPerClus != 0) {
        Fail(FATRS_ERR_PARAM);
        GetObjectLog()->Write("%s: The start sector of the partition moved is wrong.", ZX_LOC);
        return false;
    }
    if (param.nTotalSectors > UINT32_MAX) {
        Fail(FATRS_ERR_TOTAL_SECTORS);
        GetObjectLog()->Write("%s: A volume of %llu sectors does not fit FAT32.", ZX_LOC,
                              static_cast<unsigned long long>(param.nTotalSectors));
        return false;
    }
    bool bOk = false;
    if (SetUp(param)) {
        if (RenumberAndRewrite()) {
            pProgress->SetStatusText(L" ");
            pProgress->SetStageText(L"");
            pProgress->SetCancelable(1);
            bOk = true;
        } else {
            GetObjectLog()->Write("%s: Error in resizing FAT.", ZX_LOC);
        }
    }
    CloseSides();
    return bOk;
}

bool FatQuickMoveEngine::RenumberAndRewrite()
{
    const uint64_t nShift = (m_nDstStart > m_nSrcStart ? m_nDstStart - m_nSrcStart : m_nSrcStart - m_nDstStart) /
                            m_nOldSpc;
    if (m_nDstStart > m_nSrcStart) {
        m_nShiftDown = static_cast<uint32_t>(std::min<uint64_t>(nShift, m_nClusterBound));
        m_nLostStart = 2;
        m_nLostEnd = static_cast<uint32_t>(std::min<uint64_t>(m_nShiftDown + 2ull, m_nClusterBound));
    } else {
        m_nShiftUp = static_cast<uint32_t>(std::min<uint64_t>(nShift, m_nClusterBound));
        m_nLostStart = std::max<uint32_t>(2, m_nClusterBound > m_nShiftUp ? m_nClusterBound - m_nShiftUp : 2);
        m_nLostEnd = m_nClusterBound;
    }
    m_nDirBias = static_cast<int64_t>(m_nShiftDown) - static_cast<int64_t>(m_nShiftUp);

    // The cluster map in the new numbering: what stays, at its new number.
    if (m_nLostStart < m_nLostEnd)
        m_clusMgr.MarkFree(m_nLostStart, m_nLostEnd - m_nLostStart);
    if (m_nShiftUp > 0)
        m_clusMgr.MarkFree(0, 2);
    std::vector<ClusterExtent> runs;
    for (const ExtentNode* p = m_clusMgr.GetUsedList().pHead->pNext; p != m_clusMgr.GetUsedList().pHead; p = p->pNext)
        runs.push_back(p->data);
    m_clusMgr.MarkFree(0, static_cast<uint32_t>(m_clusMgr.GetEntryCount()));
    for (ClusterExtent r : runs) {
        if (m_nShiftDown > 0 && r.nStart >= static_cast<int64_t>(m_nShiftDown))
            r.nStart -= m_nShiftDown;
        r.nStart += m_nShiftUp;
        m_clusMgr.MarkUsed(static_cast<uint64_t>(r.nStart), r.nCount);
    }
    m_clusMgr.MarkUsed(0, 2);

    if (!ScanTree(L"Working") || !Analyse(L"Analysing"))
        return false;
    m_pProgress->SetCancelable(0);
    m_strJournal = m_quick.pszJournal && *m_quick.pszJournal ? m_quick.pszJournal : L"";
    if (!m_strJournal.empty()) {
        // What the data move holds goes into the journal: a shift that could
        // not fit it is not begun.
        const uint64_t nHeldBytes = static_cast<uint64_t>(m_nShiftUp) * m_nOldSpc * m_nBytesPerSector;
        if (nHeldBytes > kMoveJournalTailBytes) {
            GetObjectLog()->Write("%s: A shift of %u clusters is too far to journal; nothing was written.", ZX_LOC,
                                  m_nShiftUp);
            Fail(FATRS_ERR_JOURNAL_SIZE);
            return false;
        }
        m_bHoldOverOld = true;
        if (!WriteUndoJournal())
            return false;
    }
    if (!MarkDirty()) {
        DropJournalIfClean();
        return false;
    }
    BeginEngineStage(0.6);
    SetTexts(L"Data Moving...", L"Moving Data");
    if (MoveAndRewrite(false, 0.1, false))
        return true;
    // Stopped in the move, or in the rewrite before the new layout's first
    // write: the old volume is whole.
    if (!m_bCommitted)
        RestoreClean();
    DropJournalIfClean();
    return false;
}

bool FatQuickMoveEngine::BeforeLayoutWrites(const std::vector<FolderWrite>& folders)
{
    const bool bJournaled = !m_strJournal.empty();
    if (!FatResizeEngine::BeforeLayoutWrites(folders))
        return false;
    if (bJournaled && m_strJournal.empty()) {
        // The resizer goes on without a journal here; a quick move rewrites
        // every folder in place and would leave a cut unfinishable.
        GetObjectLog()->Write("%s: The moved layout is too large for the journal; the volume is left as it was.",
                              ZX_LOC);
        Fail(FATRS_ERR_JOURNAL_SIZE);
        return false;
    }
    return true;
}

bool FatQuickMoveEngine::AnalyseQuickMoveNode(FdtNode* pNode)
{
    bool bAllMoved = true;
    bool bAnyMoved = false;
    ExtentVector r;
    const int64_t nBias = static_cast<int64_t>(m_nShiftDown) - static_cast<int64_t>(m_nShiftUp);
    for (const ClusterExtent& ext : pNode->extents) {
        if (ext.nStart + static_cast<int64_t>(ext.nCount) <= static_cast<int64_t>(m_nLostStart) ||
            ext.nStart >= static_cast<int64_t>(m_nLostEnd)) {
            const ClusterExtent kept{ext.nStart - nBias, ext.nCount};
            if (!r.empty() && r.back().nStart + static_cast<int64_t>(r.back().nCount) == kept.nStart)
                r.back().nCount += kept.nCount;
            else
                r.push_back(kept);
            bAllMoved = false;
            continue;
        }
        if (!PlanScatterMove(pNode, ext, nBias, r))
            return false;
        bAnyMoved = true;
    }
    FinishNodePlan(pNode, r, bAnyMoved, bAllMoved);
    return true;
}
