#include "fat/fatresize.h"

#include <algorithm>

#include "fat/fatio.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"

void FatResizeEngine::SetTexts(const wchar_t* pszStatus, const wchar_t* pszStage)
{
    m_pProgress->SetStatusText(pszStatus);
    m_pProgress->SetStageText(pszStage);
}

bool FatResizeEngine::SetUp(const FatResizeParam& param, IProgress* pProgress)
{
    StartRun(pProgress);
    BeginEngineStage(0.01);
    EndEngineStage();
    m_param = param;
    m_nSrcDisk = param.nDiskIndex;
    m_nSrcStart = param.nStartSector;
    m_nDstDisk = param.bCopy ? param.nDstDiskIndex : param.nDiskIndex;
    m_nDstStart = param.bCopy ? param.nDstStartSector : param.nStartSector;
    m_nOldSectors = param.nOldTotalSectors;
    m_nNewSectors = param.nNewTotalSectors;
    m_nOldSpc = param.nOldSecPerClus;
    m_nNewSpc = param.nNewSecPerClus;
    m_bGrowing = m_nNewSectors > m_nOldSectors;
    pProgress->SetCancelable(1);
    // Both disks are opened, and checked, before anything is read or written.
    if (!OpenSides())
        return false;
    SetTexts(L"Filesystem Initializing...", L"Init...");
    if (!GetOldFsInfo()) {
        Fail(FATRS_ERR_OLD_FS_INFO);
        GetObjectLog()->Write("%s: Failed to get old filesystem info.", ZX_LOC);
        return false;
    }
    if (!param.bCopy && m_nFsType != FAT_FS_FAT32) {
        GetObjectLog()->Write("%s: The fat12 or fat16 does not support to be resized.", ZX_LOC);
        Fail(FATRS_ERR_NOT_FAT32);
        return false;
    }
    if (param.bCopy && m_nFsType != FAT_FS_FAT32) {
        GetObjectLog()->Write("%s: The source is not FAT32.", ZX_LOC);
        Fail(FATRS_ERR_NOT_FAT32);
        return false;
    }
    // The cluster size the caller names is the one the layout is computed
    // with: it must be the volume's.
    const uint8_t nDbrSpc = m_vecReserved[13];
    if (nDbrSpc != m_nOldSpc) {
        GetObjectLog()->Write("%s: The volume has %u sectors per cluster, not %u.", ZX_LOC, nDbrSpc, m_nOldSpc);
        Fail(FATRS_ERR_PARAM);
        return false;
    }
    FatResizeGeometry g;
    g.nOldSectors = m_nOldSectors;
    g.nNewSectors = m_nNewSectors;
    g.nOldSpc = m_nOldSpc;
    g.nNewSpc = m_nNewSpc;
    g.nBytesPerSector = m_nBytesPerSector;
    g.nReserved = m_nOldReserved;
    g.nNumFats = m_nNumFats;
    g.nOldFatSectors = m_nOldFatSectors;
    FatResizeLayout l;
    int nCode = 0;
    if (!ComputeResizeLayout(g, &l, &nCode)) {
        if (nCode == FATRS_ERR_PARAM)
            GetObjectLog()->Write("%s: Don't support the feature when shrink the FAT32.", ZX_LOC);
        else
            GetObjectLog()->Write("%s: A FAT32 volume of %llu sectors with %u sectors per cluster cannot be made.",
                                  ZX_LOC, static_cast<unsigned long long>(m_nNewSectors), m_nNewSpc);
        Fail(nCode);
        return false;
    }
    m_nNewFatSectors = l.nNewFatSectors;
    m_nNewReserved = l.nNewReserved;
    m_nClusterBound = l.nUsableBound;
    if (l.nWriteSectors != m_nNewSectors)
        GetObjectLog()->Write("%s: The new FAT holds %llu clusters: the volume takes %llu of the %llu sectors.", ZX_LOC,
                              static_cast<unsigned long long>(l.nNewClusters),
                              static_cast<unsigned long long>(l.nWriteSectors),
                              static_cast<unsigned long long>(m_nNewSectors));
    m_nNewSectors = l.nWriteSectors;
    m_nZoneStart = l.nZoneStart;
    m_nZoneEnd = l.nZoneEnd;
    m_nShiftDown = l.nShiftDown;
    m_nShiftUp = l.nShiftUp;
    m_nNewClusters = l.nNewClusters;
    m_nOldDataStart = static_cast<int64_t>(m_nSrcStart) + m_nOldReserved +
                      static_cast<int64_t>(m_nNumFats) * m_nOldFatSectors;
    m_nDestOldDataStart = static_cast<int64_t>(m_nDstStart) + m_nOldReserved +
                          static_cast<int64_t>(m_nNumFats) * m_nOldFatSectors;
    m_nSrcLimit = std::min<uint64_t>(m_nSrcStart + m_nOldSectors, FatDiskSectors(m_hSrc, m_nBytesPerSector));
    GetObjectLog()->Write("%s: %s", ZX_LOC, l.pszCase);
    if (Cancelled())
        return false;
    if (!m_clusMgr.Init(m_nSrcDisk, m_nSrcStart, m_nClusterBound)) {
        GetObjectLog()->Write("%s: Failed to init FatClusMgr", ZX_LOC);
        Fail(FATRS_ERR_CLUSMGR);
        return false;
    }
    m_nUsedClusters = std::max<uint32_t>(m_clusMgr.GetUsedCount(), 1);
    m_nScannedClusters = 0;
    BeginEngineStage(0.02);
    EndEngineStage();
    return !Cancelled();
}

bool FatResizeEngine::ScanAndAnalyse()
{
    if (!m_clusList.Init(m_nSrcDisk, m_nSrcStart)) {
        GetObjectLog()->Write("%s: Failed to init ClusList.", ZX_LOC);
        Fail(static_cast<int>(m_clusList.GetErrorCode()));
        return false;
    }
    const uint32_t nRootLen = m_clusList.GetClusterCount(m_nOldRootCluster);
    if (nRootLen == 0) {
        Fail(static_cast<int>(m_clusList.GetErrorCode() ? m_clusList.GetErrorCode() : static_cast<uint32_t>(FATRS_ERR_PARAM)));
        GetObjectLog()->Write("%s: Get cluster list error.", ZX_LOC);
        return false;
    }
    if (Cancelled())
        return false;
    BeginEngineStage(0.1);
    SetTexts(L"Filesystem Scanning...", m_pszWorking);
    m_nodes.emplace_back();
    m_pRoot = &m_nodes.back();
    m_pRoot->firstCluster = m_nOldRootCluster;
    m_pRoot->isDirectory = 1;
    for (uint32_t i = 0; i < nRootLen; ++i)
        m_pRoot->extents.push_back(ClusterExtent{m_clusList.GetChain()[i], 1});
    MergeExtents(m_pRoot->extents);
    if (!BuildFdtTree(m_pRoot)) {
        GetObjectLog()->Write("%s: Failed to build fdt tree.", ZX_LOC);
        return false;
    }
    EndEngineStage();
    m_clusList.FreeFtable();
    m_vecGather.clear();
    m_vecScatter.clear();
    m_vecVacated.clear();
    if (m_nZoneStart < m_nZoneEnd)
        m_clusMgr.MarkUsed(m_nZoneStart, m_nZoneEnd - m_nZoneStart);
    BeginEngineStage(0.07);
    SetTexts(L"Filesystem Analysing...", m_pszAnalysing);
    if (!EnumFdtNode(m_pRoot)) {
        GetObjectLog()->Write("%s: Failed to enum FDT node.", ZX_LOC);
        return false;
    }
    EndEngineStage();
    return true;
}

bool FatResizeEngine::UpdateAndRewrite(double dUpdateFraction)
{
    BeginEngineStage(dUpdateFraction);
    SetTexts(L"File Items Updating...", L"Updating Files");
    if (!UpdateFileItems(m_pRoot)) {
        GetObjectLog()->Write("%s: Update 1st Cluster Number on each file fail.", ZX_LOC);
        return false;
    }
    EndEngineStage();
    BeginEngineStage(0.02);
    SetTexts(L"FAT Table Rewriting...", L"Writing FAT");
    CombineSplitFatTable(m_pRoot);
    EndEngineStage();
    BeginEngineStage(0.1);
    if (!RewriteFat(m_pRoot)) {
        GetObjectLog()->Write("%s: Failed to write FAT table.", ZX_LOC);
        return false;
    }
    EndEngineStage();
    SetTexts(L"DBR Rewriting...", L"Writing DBR");
    if (!WriteReservedSectors()) {
        GetObjectLog()->Write("%s: Failed to write Reserved Sector.", ZX_LOC);
        return false;
    }
    m_pProgress->SetPercent(100);
    return true;
}

bool FatResizeEngine::RelocateAndRewrite()
{
    if (!ScanAndAnalyse())
        return false;
    m_pProgress->SetCancelable(0);
    if (!MarkDirty())
        return false;
    BeginEngineStage(0.6);
    SetTexts(L"Data Moving...", L"Moving Data");
    const bool bMoved = m_bGrowing ? MoveGatherItems() : MoveScatterItems();
    if (!bMoved) {
        GetObjectLog()->Write("%s: Failed to move data.", ZX_LOC);
        if (!m_bCommitted)
            RestoreClean();
        return false;
    }
    m_vecGather.clear();
    m_vecScatter.clear();
    EndEngineStage();
    if (!UpdateAndRewrite(0.08))
        return false;
    if (m_nUnreadable > 0) {
        // The new layout is complete and consistent, but the sectors that
        // could not be read are zeros in the files that held them.
        GetObjectLog()->Write("%s: %llu sectors could not be read and are zeros in the resized volume.", ZX_LOC,
                              static_cast<unsigned long long>(m_nUnreadable));
        Fail(FATRS_ERR_READ);
        return false;
    }
    return true;
}

bool FatResizeEngine::Resize(const FatResizeParam& param, IProgress* pProgress)
{
    GetObjectLog()->Write("%s: --------Resize FAT32 Partition------------", ZX_LOC);
    bool bOk = false;
    if (param.nOldTotalSectors == param.nNewTotalSectors) {
        m_pProgress = pProgress;
        bOk = true;
    } else if (SetUp(param, pProgress)) {
        if (RelocateAndRewrite()) {
            SetTexts(L" ", L"");
            pProgress->SetCancelable(1);
            bOk = true;
        } else {
            GetObjectLog()->Write("%s: Error in resizing FAT.", ZX_LOC);
        }
    }
    CloseSides();
    return bOk;
}
