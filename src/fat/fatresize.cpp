#include "fat/fatresize.h"

#include <algorithm>

#include "engine/io/movejnl.h"
#include "fat/fatio.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"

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
    GetObjectLog()->Write("%s: %s", ZX_LOC, l.pszCase);
    return BuildClusterMap();
}

bool FatResizeEngine::ScanAndAnalyse()
{
    if (!ScanTree(m_pszWorking))
        return false;
    if (m_nZoneStart < m_nZoneEnd)
        m_clusMgr.MarkUsed(m_nZoneStart, m_nZoneEnd - m_nZoneStart);
    return Analyse(m_pszAnalysing);
}

bool FatResizeEngine::RelocateAndRewrite()
{
    if (!ScanAndAnalyse())
        return false;
    m_pProgress->SetCancelable(0);
    m_strJournal = m_param.pszJournal && *m_param.pszJournal && !m_param.bCopy ? m_param.pszJournal : L"";
    if (!m_strJournal.empty() && !WriteUndoJournal())
        return false;
    if (!MarkDirty()) {
        DropJournalIfClean();
        return false;
    }
    BeginEngineStage(0.6);
    SetTexts(L"Data Moving...", L"Moving Data");
    if (MoveAndRewrite(m_bGrowing, 0.08, true))
        return true;
    // Stopped in the move, or in the rewrite before the new layout's first
    // write: the old volume is whole.
    if (!m_bCommitted)
        RestoreClean();
    DropJournalIfClean();
    return false;
}

bool FatResizeEngine::Plan(const FatResizeParam& param, IProgress* pProgress)
{
    const bool bOk = param.nOldTotalSectors == param.nNewTotalSectors || (SetUp(param, pProgress) && ScanAndAnalyse());
    CloseSides();
    ReleaseRun();
    return bOk;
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
