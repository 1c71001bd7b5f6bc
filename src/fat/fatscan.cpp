// The relocation core's set-up, scan and plan: old geometry, the directory
// tree of the whole volume, and for every run whether it stays or moves.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Include/DiskIO.h"
#include "ondisk/lebytes.h"
#include "fat/fatfmt.h"
#include "fat/fatio.h"
#include "fat/fatreloc.h"
#include "engine/report/logfile.h"
#include "platform/clock.h"
#include "engine/report/progress.h"

namespace {

constexpr size_t kEntryBytes = 32;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr size_t kWriteBytes = 8 * 1024 * 1024;

const char kFragmentText[] = "The drive has too much file fragment, please defrag at first or reserve free space of "
                             "2GB or more for the partition, and retry!";

bool IsDotEntry(const uint8_t* e)
{
    return std::memcmp(e, ".          ", 11) == 0 || std::memcmp(e, "..         ", 11) == 0;
}

// Appends a run, joined to the last one when it continues it.
void AppendRun(ExtentVector& vec, int64_t nStart, uint32_t nCount)
{
    if (!vec.empty() && vec.back().nStart + static_cast<int64_t>(vec.back().nCount) == nStart &&
        static_cast<uint64_t>(vec.back().nCount) + nCount <= UINT32_MAX) {
        vec.back().nCount += nCount;
        return;
    }
    vec.push_back(ClusterExtent{nStart, nCount});
}

bool Overlaps(int64_t s, uint32_t n, uint32_t a, uint32_t b)
{
    return a < b && s < static_cast<int64_t>(b) && s + static_cast<int64_t>(n) > static_cast<int64_t>(a);
}

} // namespace

uint32_t ComputeReservedSectors(uint32_t nFat, uint32_t nOldFat, uint32_t c, uint32_t d, uint32_t nReserved,
                                uint32_t nNumFats)
{
    const int64_t nDelta = (static_cast<int64_t>(nFat) - static_cast<int64_t>(nOldFat)) * nNumFats;
    if (nDelta > 0 && nDelta % c != 0)
        return static_cast<uint32_t>(nReserved + c - nDelta % c);
    if (nDelta < 0)
        return static_cast<uint32_t>(nReserved + (-nDelta) % d);
    return nReserved;
}

bool ComputeResizeLayout(const FatResizeGeometry& g, FatResizeLayout* pOut, int* pnCode)
{
    FatResizeLayout l;
    const bool bGrowing = g.nNewSectors > g.nOldSectors;
    if ((bGrowing && g.nNewSpc < g.nOldSpc) || (!bGrowing && g.nNewSpc > g.nOldSpc) || g.nNewSpc == 0 ||
        g.nOldSpc == 0 || (g.nNewSpc % g.nOldSpc != 0 && g.nOldSpc % g.nNewSpc != 0)) {
        *pnCode = FATRS_ERR_PARAM;
        return false;
    }
    // The boot sector holds the total in 32 bits.
    if (g.nNewSectors > UINT32_MAX) {
        *pnCode = FATRS_ERR_TOTAL_SECTORS;
        return false;
    }
    const int64_t T = static_cast<int64_t>(g.nNewSectors);
    const int64_t R = g.nReserved;
    const int64_t N = g.nNumFats;
    const int64_t nOldFat = g.nOldFatSectors;
    const double dFat = (static_cast<double>(T - R) * 4.0 / (g.nNewSpc * static_cast<double>(g.nBytesPerSector) + 8.0)) +
                        0.999999;
    if (dFat < 1 || dFat >= 4294967295.0) {
        *pnCode = FATRS_ERR_CLUSTERS;
        return false;
    }
    int64_t F = static_cast<uint32_t>(dFat);
    int64_t nDelta = (F - nOldFat) * N;
    int64_t R2 = ComputeReservedSectors(static_cast<uint32_t>(F), g.nOldFatSectors, g.nOldSpc, g.nNewSpc, g.nReserved,
                                        g.nNumFats);
    int64_t k = 0;
    if (nDelta < 0) {
        k = -nDelta / g.nOldSpc;
        const int64_t j = -nDelta / g.nNewSpc;
        F += static_cast<int64_t>(j * 4.0 / g.nBytesPerSector + 0.9999999);
        R2 = ComputeReservedSectors(static_cast<uint32_t>(F), g.nOldFatSectors, g.nOldSpc, g.nNewSpc, g.nReserved,
                                    g.nNumFats);
        nDelta = (F - nOldFat) * N;
    }
    if (!bGrowing && nDelta < 0)
        R2 = ComputeReservedSectors(static_cast<uint32_t>(F), g.nOldFatSectors, g.nOldSpc, g.nOldSpc, g.nReserved,
                                    g.nNumFats);
    const int64_t nMeta = N * F + R2;
    if (nMeta >= T || R2 > UINT16_MAX) {
        *pnCode = FATRS_ERR_CLUSTERS;
        return false;
    }
    l.nNewFatSectors = static_cast<uint32_t>(F);
    l.nNewReserved = static_cast<uint32_t>(R2);
    l.nDelta = nDelta;
    const int64_t nK = nDelta < 0 ? k : 0;
    l.nClusterBound = static_cast<uint32_t>(std::max<int64_t>((T - nMeta) / g.nOldSpc + 2 - nK, 2));
    if (nDelta > 0) {
        const int64_t a = (nDelta + g.nOldSpc - 1) / g.nOldSpc;
        l.nZoneEnd = static_cast<uint32_t>(a + 2);
        l.nShiftDown = static_cast<uint32_t>(a);
        l.pszCase = bGrowing ? "Extend FAT32 and Increase FAT Table." : "Shrink FAT32 and Increase FAT Table.";
    } else if (nDelta < 0 && bGrowing) {
        l.nShiftUp = static_cast<uint32_t>((g.nNewSpc / g.nOldSpc) * ((-nDelta) / g.nNewSpc));
        l.pszCase = "Extend FAT32 and Decrease FAT Table.";
    } else if (nDelta < 0) {
        l.nShiftUp = static_cast<uint32_t>((-nDelta) / g.nOldSpc);
        l.pszCase = "Shrink FAT32 and Decrease FAT Table.";
    } else {
        l.pszCase = "FAT Table No Change.";
    }
    l.nNewClusters = static_cast<uint64_t>(T - nMeta) / g.nNewSpc;
    l.nWriteSectors = static_cast<uint64_t>(T);
    // The size rule rounds its divisions and can leave the FAT an entry or
    // two short of the clusters the new size holds. The volume then ends
    // with its last cluster that has an entry (the partition keeps a few
    // unused sectors), and nothing is placed past it.
    const uint64_t nCapacity = static_cast<uint64_t>(F) * g.nBytesPerSector / 4;
    if (l.nNewClusters + 2 > nCapacity) {
        l.nNewClusters = nCapacity - 2;
        l.nWriteSectors = static_cast<uint64_t>(nMeta) + l.nNewClusters * g.nNewSpc;
        const int64_t nBound = static_cast<int64_t>(l.nWriteSectors - nMeta) / g.nOldSpc + 2 - nK;
        l.nUsableBound = static_cast<uint32_t>(std::max<int64_t>(std::min<int64_t>(nBound, l.nClusterBound), 2));
    } else {
        l.nUsableBound = l.nClusterBound;
    }
    // Systems go by the cluster count to tell FAT16 from FAT32.
    if (l.nNewClusters < fatfmt::kFat32MinClusters || l.nNewClusters > fatfmt::kFat32MaxClusters) {
        *pnCode = FATRS_ERR_CLUSTERS;
        return false;
    }
    *pOut = l;
    return true;
}

FatRelocEngine::FatRelocEngine() = default;

FatRelocEngine::~FatRelocEngine()
{
    CloseSides();
}

void FatRelocEngine::Fail(int nCode)
{
    if (m_pProgress)
        m_pProgress->SetErrorCode(nCode);
}

void FatRelocEngine::ReleaseRun()
{
    m_nodes.clear();
    m_pRoot = nullptr;
    m_vecPostOrder.clear();
    m_mapFirst.clear();
    std::vector<uint64_t>().swap(m_vecClaimed);
    m_vecGather.clear();
    m_vecScatter.clear();
    m_vecVacated.clear();
    m_vecKept.clear();
    m_vecHeldWrites.clear();
    m_clusList.FreeFtable();
    std::vector<uint8_t>().swap(m_vecCache);
    std::vector<uint8_t>().swap(m_vecWrite);
    std::vector<uint8_t>().swap(m_vecReserved);
}

void FatRelocEngine::StartRun(IProgress* pProgress)
{
    ReleaseRun();
    CloseSides();
    m_pProgress = pProgress;
    m_vecWrite.assign(kWriteBytes, 0);
    m_nCacheSector = -1;
    m_nHeld = 0;
    m_nHeldSector = -1;
    m_nNextSector = -1;
    m_bDirtyMarked = false;
    m_bCommitted = false;
    m_bHoldOverOld = false;
    m_nUnreadable = 0;
    m_nUsedClusters = 1;
    m_nScannedClusters = m_nEntriesFound = m_nNodesAnalysed = m_nDirCount = m_nDirsUpdated = 0;
    m_nClustersToMove = m_nClustersMoved = 0;
    m_nFsInfoFree = m_nFsInfoNextFree = 0;
    m_nZoneStart = 2;
    m_nZoneEnd = 0;
    m_nShiftDown = m_nShiftUp = 0;
    m_nDirBias = 0;
    m_bWriteHidden = false;
    m_nSrcLimit = UINT64_MAX;
}

bool FatRelocEngine::OpenSides()
{
    m_hSrc = OpenDisk(static_cast<uint32_t>(m_nSrcDisk));
    if (m_hSrc == INVALID_HANDLE_VALUE || m_hSrc == nullptr) {
        m_hSrc = INVALID_HANDLE_VALUE;
        GetObjectLog()->Write("%s: Open disk failed.", ZX_LOC);
        Fail(FATRS_ERR_OPEN_DISK);
        return false;
    }
    if (m_nDstDisk == m_nSrcDisk) {
        m_hDst = m_hSrc;
    } else {
        m_hDst = OpenDisk(static_cast<uint32_t>(m_nDstDisk));
        if (m_hDst == INVALID_HANDLE_VALUE || m_hDst == nullptr) {
            m_hDst = INVALID_HANDLE_VALUE;
            GetObjectLog()->Write("%s: Open disk failed.", ZX_LOC);
            Fail(FATRS_ERR_OPEN_DISK);
            return false;
        }
    }
    m_nBytesPerSector = GetBytesPerSector(m_hSrc);
    if (GetBytesPerSector(m_hDst) != m_nBytesPerSector) {
        GetObjectLog()->Write("%s: The source disk has %u bytes per sector, the target %u.", ZX_LOC,
                              m_nBytesPerSector, GetBytesPerSector(m_hDst));
        Fail(FATRS_ERR_PARAM);
        return false;
    }
    return true;
}

void FatRelocEngine::CloseSides()
{
    if (m_hDst != m_hSrc)
        CloseDisk(m_hDst);
    CloseDisk(m_hSrc);
    m_hSrc = m_hDst = INVALID_HANDLE_VALUE;
}

bool FatRelocEngine::GetOldFsInfo()
{
    std::vector<uint8_t> vecSector(std::max<uint32_t>(m_nBytesPerSector, 512), 0);
    if (!ReadSectorFull(m_hSrc, vecSector.data(), static_cast<int64_t>(m_nSrcStart), 1)) {
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return false;
    }
    FatDbrInfo info{};
    // Offsets are counted in disk sectors: a boot sector that says another
    // size, or a layout that does not fit its volume, cannot be computed with.
    if (!FatReadDbr(vecSector.data(), &info) || !FatLayoutIsSane(info) || info.nBytesPerSector != m_nBytesPerSector) {
        GetObjectLog()->Write("%s: Invalid DBR", ZX_LOC);
        return false;
    }
    m_nFsType = info.nFsType;
    m_nOldReserved = info.nReservedSectors;
    m_nOldFatSectors = info.nSectorsPerFat;
    m_nNumFats = info.nNumFats;
    m_nOldRootCluster = info.nRootCluster;
    m_nRootClusterToWrite = info.nRootCluster;
    m_nBackupBoot = info.nBackupBootSector;
    m_nFsInfoSector = GetLe16(vecSector.data() + fatdbr::kFsInfo32);
    m_nOldDirtyByte = vecSector[fatdbr::kDirty32];
    m_nSrcDataClusters = FatDataClusters(info);
    // Everything the reserved area holds is kept, so it is read before
    // anything is written; a part that cannot be read must not come back as
    // zeros over a working boot sector.
    m_vecReserved.assign(static_cast<size_t>(m_nOldReserved) * m_nBytesPerSector, 0);
    if (!ReadSectorFull(m_hSrc, m_vecReserved.data(), static_cast<int64_t>(m_nSrcStart),
                        static_cast<int32_t>(m_nOldReserved))) {
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return false;
    }
    return true;
}

bool FatRelocEngine::Cancelled()
{
    if (!m_pProgress->IsAborted())
        return false;
    Fail(FATRS_ERR_CANCELLED);
    GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
    return true;
}

void FatRelocEngine::BeginEngineStage(double dFraction)
{
    m_nLastTick = PlatGetTickCount();
    m_dStageFraction = dFraction;
    m_nStageBase = static_cast<int>(m_pProgress->GetStageWeight() / 100.0 * m_pProgress->GetPercent());
}

void FatRelocEngine::ReportStageProgress(int nPercent)
{
    const int v = static_cast<int>(std::min(nPercent, 100) * m_dStageFraction + m_nStageBase);
    if (m_pProgress->GetPercent() < v)
        m_pProgress->SetPercent(v);
}

bool FatRelocEngine::ReadDirEntries(const ExtentVector& extents, std::vector<DirEntryRef>& out)
{
    std::vector<uint8_t> buf;
    for (const ClusterExtent& ext : extents) {
        const size_t nSectors = static_cast<size_t>(ext.nCount) * m_nOldSpc;
        buf.assign(nSectors * m_nBytesPerSector, 0);
        const int64_t nSector = m_nOldDataStart + (ext.nStart - 2) * static_cast<int64_t>(m_nOldSpc);
        if (!ReadSectorFull(m_hSrc, buf.data(), nSector, static_cast<int32_t>(nSectors))) {
            Fail(FATRS_ERR_READ);
            GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
            return false;
        }
        for (size_t off = 0; off + kEntryBytes <= buf.size(); off += kEntryBytes) {
            const uint8_t* e = &buf[off];
            if (e[0] == 0x00)
                break;
            if (e[0] == 0xE5 || IsDotEntry(e))
                continue;
            const uint32_t c = static_cast<uint32_t>(GetLe16(e + 20)) << 16 | GetLe16(e + 26);
            if (c < 2 || e[11] == kAttrLongName)
                continue;
            out.push_back({c, static_cast<uint8_t>((e[11] & kAttrDirectory) ? 1 : 0), GetLe32(e + 28)});
        }
    }
    return true;
}

bool FatRelocEngine::BuildFdtTree(FdtNode* pRoot)
{
    // Every cluster of every chain is claimed once: a cluster met twice is a
    // cross-link or a folder that contains itself, and a tree built over it
    // would give one cluster two owners in the new FAT.
    const uint64_t nBits = static_cast<uint64_t>(m_nSrcDataClusters) + 2;
    m_vecClaimed.assign((nBits + 63) / 64, 0);
    auto claim = [&](const ExtentVector& runs) {
        for (const ClusterExtent& r : runs) {
            for (int64_t c = r.nStart; c < r.nStart + static_cast<int64_t>(r.nCount); ++c) {
                uint64_t& w = m_vecClaimed[static_cast<uint64_t>(c) / 64];
                const uint64_t bit = uint64_t(1) << (static_cast<uint64_t>(c) % 64);
                if (w & bit) {
                    GetObjectLog()->Write("%s: Cluster %lld belongs to two files or folders (a loop or a "
                                          "cross-link); run a disk check first.",
                                          ZX_LOC, static_cast<long long>(c));
                    Fail(FATRS_ERR_PARAM);
                    return false;
                }
                w |= bit;
            }
        }
        return true;
    };
    if (!claim(pRoot->extents))
        return false;
    m_mapFirst[pRoot->firstCluster] = pRoot;

    struct Frame {
        FdtNode* pDir;
        std::vector<DirEntryRef> vecEntries;
        size_t nNext;
        FdtNode* pLast;
    };
    std::vector<Frame> stack;
    stack.push_back({pRoot, {}, 0, nullptr});
    if (!ReadDirEntries(pRoot->extents, stack.back().vecEntries))
        return false;
    m_nEntriesFound += stack.back().vecEntries.size();
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.nNext == f.vecEntries.size()) {
            stack.pop_back();
            continue;
        }
        const DirEntryRef e = f.vecEntries[f.nNext++];
        const uint32_t nLen = m_clusList.GetClusterCount(e.firstCluster);
        if (nLen == 0) {
            Fail(static_cast<int>(m_clusList.GetErrorCode() ? m_clusList.GetErrorCode() : static_cast<uint32_t>(FATRS_ERR_PARAM)));
            return false;
        }
        m_nScannedClusters += nLen;
        if (PlatGetTickCount() - m_nLastTick > 999) {
            if (Cancelled())
                return false;
            PeriodicStatus(L"Filesystem Scanning (%d%%)...",
                           static_cast<int>(std::min<uint64_t>(m_nScannedClusters * 100 / m_nUsedClusters, 100)));
        }
        m_nodes.emplace_back();
        FdtNode* pChild = &m_nodes.back();
        pChild->parent = f.pDir;
        pChild->firstCluster = e.firstCluster;
        pChild->fileSize = e.fileSize;
        for (uint32_t i = 0; i < nLen; ++i)
            AppendRun(pChild->extents, m_clusList.GetChain()[i], 1);
        if (!claim(pChild->extents))
            return false;
        m_mapFirst[e.firstCluster] = pChild;
        if (f.pLast)
            f.pLast->nextSibling = pChild;
        else
            f.pDir->firstChild = pChild;
        f.pLast = pChild;
        if (e.isDirectory) {
            pChild->isDirectory = 1;
            ++m_nDirCount;
            if (stack.size() >= kFatMaxDirDepth) {
                GetObjectLog()->Write("%s: The folders nest deeper than %u levels; run a disk check first.", ZX_LOC,
                                      kFatMaxDirDepth);
                Fail(FATRS_ERR_PARAM);
                return false;
            }
            Frame child{pChild, {}, 0, nullptr};
            if (!ReadDirEntries(pChild->extents, child.vecEntries))
                return false;
            m_nEntriesFound += child.vecEntries.size();
            stack.push_back(std::move(child));
        }
    }
    // Post-order (children before their folder, entries in folder order, the
    // root last), walked without recursion by every later step.
    m_vecPostOrder.clear();
    std::vector<std::pair<FdtNode*, bool>> walk{{pRoot, false}};
    while (!walk.empty()) {
        auto [p, bExpanded] = walk.back();
        walk.pop_back();
        if (bExpanded || !p->firstChild) {
            m_vecPostOrder.push_back(p);
            continue;
        }
        walk.push_back({p, true});
        std::vector<FdtNode*> kids;
        for (FdtNode* c = p->firstChild; c; c = c->nextSibling)
            kids.push_back(c);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            walk.push_back({*it, false});
    }
    return true;
}

bool FatRelocEngine::EnumFdtNode(FdtNode*)
{
    for (FdtNode* p : m_vecPostOrder) {
        ++m_nNodesAnalysed;
        if (PlatGetTickCount() - m_nLastTick > 999) {
            if (Cancelled())
                return false;
            const uint64_t nFound = std::max<uint64_t>(m_nEntriesFound, 1);
            PeriodicStatus(L"Filesystem Analysing (%d%%)...",
                           static_cast<int>(std::min<uint64_t>(m_nNodesAnalysed * 100 / nFound, 100)));
        }
        if (!p->extents.empty() && !AnalyseNode(p))
            return false;
    }
    return true;
}

bool FatRelocEngine::AnalyseNode(FdtNode* pNode)
{
    return m_bGrowing ? AnalyseExtendNode(pNode) : AnalyseShrinkNode(pNode);
}

bool FatRelocEngine::FragmentFailure()
{
    const std::wstring strText(kFragmentText, kFragmentText + sizeof(kFragmentText) - 1);
    m_pProgress->AppendLog(strText.c_str());
    GetObjectLog()->Write("%s: Too much file fragment, please defrag.", ZX_LOC);
    Fail(FATRS_ERR_FRAGMENTED);
    return false;
}

bool FatRelocEngine::AnalyseShrinkNode(FdtNode* pNode)
{
    bool bAllMoved = true;
    bool bAnyMoved = false;
    ExtentVector r;
    for (const ClusterExtent& ext : pNode->extents) {
        const bool bStays = ext.nStart + static_cast<int64_t>(ext.nCount) < static_cast<int64_t>(m_nClusterBound) &&
                            !(m_nShiftDown > 0 && Overlaps(ext.nStart, ext.nCount, m_nZoneStart, m_nZoneEnd));
        if (bStays) {
            AppendRun(r, ext.nStart, ext.nCount);
            m_vecKept.push_back(ext);
            m_nClustersToMove += m_bCountKept ? ext.nCount : 0;
            bAllMoved = false;
            continue;
        }
        if (!PlanScatterMove(pNode, ext, 0, r))
            return false;
        bAnyMoved = true;
    }
    FinishNodePlan(pNode, r, bAnyMoved, bAllMoved);
    return true;
}

bool FatRelocEngine::PlanScatterMove(FdtNode* pNode, const ClusterExtent& ext, int64_t nBias, ExtentVector& r)
{
    ExtentVector dests;
    if (!m_clusMgr.AllocClusters(ext.nCount, dests))
        return FragmentFailure();
    ScatterMove mv;
    mv.sourceStart = ext.nStart;
    mv.sourceCount = ext.nCount;
    for (const ClusterExtent& d : dests) {
        AppendRun(r, d.nStart, d.nCount);
        mv.dests.push_back(ClusterExtent{d.nStart + nBias, d.nCount});
    }
    mv.node = pNode;
    m_vecScatter.push_back(std::move(mv));
    m_nClustersToMove += ext.nCount;
    return true;
}

void FatRelocEngine::FinishNodePlan(FdtNode* pNode, ExtentVector& r, bool bAnyMoved, bool bAllMoved)
{
    MergeExtents(r);
    pNode->extents.swap(r);
    if (pNode->isDirectory && bAnyMoved && bAllMoved)
        pNode->wholeMoved = 1;
}

bool FatRelocEngine::BuildClusterMap()
{
    m_nSrcLimit = std::min<uint64_t>(m_nSrcStart + m_nOldSectors, FatDiskSectors(m_hSrc, m_nBytesPerSector));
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

void FatRelocEngine::PeriodicStatus(const wchar_t* pszFormat, int nPercent)
{
    wchar_t sz[128];
    std::swprintf(sz, 128, pszFormat, nPercent);
    m_pProgress->SetStatusText(sz);
    std::swprintf(sz, 128, L"Status:%d", nPercent);
    m_pProgress->SetStageText(sz);
    m_nLastTick = PlatGetTickCount();
    ReportStageProgress(nPercent);
}

bool FatRelocEngine::ScanTree(const wchar_t* pszWorking)
{
    if (!m_clusList.Init(m_nSrcDisk, m_nSrcStart)) {
        GetObjectLog()->Write("%s: Failed to init ClusList.", ZX_LOC);
        Fail(static_cast<int>(m_clusList.GetErrorCode()));
        return false;
    }
    const uint32_t nRootLen = m_clusList.GetClusterCount(m_nOldRootCluster);
    if (nRootLen == 0) {
        Fail(static_cast<int>(m_clusList.GetErrorCode() ? m_clusList.GetErrorCode()
                                                        : static_cast<uint32_t>(FATRS_ERR_PARAM)));
        GetObjectLog()->Write("%s: Get cluster list error.", ZX_LOC);
        return false;
    }
    if (Cancelled())
        return false;
    BeginEngineStage(0.1);
    m_pProgress->SetStatusText(L"Filesystem Scanning...");
    m_pProgress->SetStageText(pszWorking);
    m_nodes.emplace_back();
    m_pRoot = &m_nodes.back();
    m_pRoot->firstCluster = m_nOldRootCluster;
    m_pRoot->isDirectory = 1;
    for (uint32_t i = 0; i < nRootLen; ++i)
        AppendRun(m_pRoot->extents, m_clusList.GetChain()[i], 1);
    if (!BuildFdtTree(m_pRoot)) {
        GetObjectLog()->Write("%s: Failed to build fdt tree.", ZX_LOC);
        return false;
    }
    EndEngineStage();
    m_clusList.FreeFtable();
    m_vecGather.clear();
    m_vecScatter.clear();
    m_vecVacated.clear();
    return true;
}

bool FatRelocEngine::Analyse(const wchar_t* pszAnalysing)
{
    BeginEngineStage(0.07);
    m_pProgress->SetStatusText(L"Filesystem Analysing...");
    m_pProgress->SetStageText(pszAnalysing);
    if (!EnumFdtNode(m_pRoot)) {
        GetObjectLog()->Write("%s: Failed to enum FDT node.", ZX_LOC);
        return false;
    }
    EndEngineStage();
    return true;
}

std::vector<ExtentVector> FatRelocEngine::SplitIntoGroups(const ExtentVector& extents, uint32_t nRatio)
{
    std::vector<ExtentVector> groups;
    ExtentVector cur;
    uint32_t nInGroup = 0;
    for (const ClusterExtent& ext : extents) {
        int64_t s = ext.nStart;
        uint32_t n = ext.nCount;
        while (n > 0) {
            const uint32_t nTake = std::min(n, nRatio - nInGroup);
            cur.push_back(ClusterExtent{s, nTake});
            s += nTake;
            n -= nTake;
            nInGroup += nTake;
            if (nInGroup == nRatio) {
                groups.push_back(std::move(cur));
                cur.clear();
                nInGroup = 0;
            }
        }
    }
    if (!cur.empty())
        groups.push_back(std::move(cur));
    return groups;
}

bool FatRelocEngine::GroupNeedsMove(const ExtentVector& group, uint32_t nRatio) const
{
    if (group.size() >= 2)
        return true;
    for (const ClusterExtent& ext : group)
        if (Overlaps(ext.nStart, ext.nCount, m_nZoneStart, m_nZoneEnd))
            return true;
    const int64_t nOffset = group[0].nStart - static_cast<int64_t>(m_nShiftDown) - 2;
    return nOffset < 0 || nOffset % nRatio != 0;
}

bool FatRelocEngine::AnalyseExtendNode(FdtNode* pNode)
{
    const uint32_t nRatio = std::max<uint32_t>(1, m_nNewSpc / m_nOldSpc);
    const uint32_t nMergeLimit = static_cast<uint32_t>(kWriteBytes / m_nBytesPerSector);
    bool bAllMoved = true;
    bool bAnyMoved = false;
    ExtentVector r;
    for (const ExtentVector& g : SplitIntoGroups(pNode->extents, nRatio)) {
        if (!GroupNeedsMove(g, nRatio)) {
            AppendRun(r, g[0].nStart, g[0].nCount);
            m_vecKept.push_back(g[0]);
            m_nClustersToMove += m_bCountKept ? g[0].nCount : 0;
            bAllMoved = false;
            continue;
        }
        ExtentVector dest;
        bool bReuse = false;
        if (!m_clusMgr.AllocAligned(nRatio, dest, m_nShiftDown)) {
            // The clusters earlier groups left behind are taken only now:
            // from here on an interrupted run has overwritten old data.
            for (const ClusterExtent& v : m_vecVacated)
                m_clusMgr.MarkFree(static_cast<uint64_t>(v.nStart), v.nCount);
            const ExtentVector vacated = m_vecVacated;
            m_vecVacated.clear();
            dest.clear();
            if (!m_clusMgr.AllocAligned(nRatio, dest, m_nShiftDown))
                return FragmentFailure();
            for (const ClusterExtent& v : vacated)
                if (Overlaps(dest[0].nStart, dest[0].nCount, static_cast<uint32_t>(v.nStart),
                             static_cast<uint32_t>(v.nStart + v.nCount)))
                    bReuse = true;
        }
        for (const ClusterExtent& ext : g) {
            if (ext.nStart >= static_cast<int64_t>(m_nZoneEnd))
                AppendRun(m_vecVacated, ext.nStart, ext.nCount);
        }
        MergeExtents(m_vecVacated);
        AppendRun(r, dest[0].nStart, dest[0].nCount);
        uint32_t nCount = 0;
        for (const ClusterExtent& ext : g)
            nCount += ext.nCount;
        GatherMove* pLast = m_vecGather.empty() ? nullptr : &m_vecGather.back();
        if (pLast && pLast->node == pNode && pLast->sources.size() == 1 && g.size() == 1 &&
            pLast->sources[0].nStart + static_cast<int64_t>(pLast->sources[0].nCount) == g[0].nStart &&
            pLast->destCluster + static_cast<int64_t>(pLast->sources[0].nCount) == dest[0].nStart &&
            static_cast<uint64_t>(pLast->sources[0].nCount) * m_nOldSpc < nMergeLimit) {
            pLast->sources[0].nCount += g[0].nCount;
            pLast->bReusesVacated = pLast->bReusesVacated || bReuse;
        } else {
            GatherMove mv;
            mv.sources = g;
            mv.destCluster = static_cast<uint32_t>(dest[0].nStart);
            mv.node = pNode;
            mv.bReusesVacated = bReuse;
            m_vecGather.push_back(std::move(mv));
        }
        m_nClustersToMove += nCount;
        bAnyMoved = true;
    }
    FinishNodePlan(pNode, r, bAnyMoved, bAllMoved);
    return true;
}

uint32_t FatRelocEngine::ToNewCluster(uint32_t x) const
{
    int64_t y = m_nNewFatSectors < m_nOldFatSectors ? static_cast<int64_t>(x) + m_nShiftUp - 2
                                                    : static_cast<int64_t>(x) - m_nShiftDown - 2;
    if (m_nNewSpc < m_nOldSpc)
        y = y * (m_nOldSpc / m_nNewSpc) + 2;
    else
        y = y / (m_nNewSpc / m_nOldSpc) + 2;
    return static_cast<uint32_t>(y);
}
