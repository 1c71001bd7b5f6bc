// The relocation core shared by the FAT32 resizer, the copy with resize and
// the quick move: read the old geometry, build the directory tree of the
// whole volume (one FdtNode per file or folder with its cluster runs), plan
// for every run whether it stays or moves, move the data, point every
// directory entry at its file's new first cluster, write a new FAT and then
// the reserved area. Nothing is written before the plan is complete; the
// boot sector is written last.
//
// Two numberings exist during a run. Old numbering: old cluster x lies at
// sector dataStart + (x - 2) * oldSpc of the disk it is read from. New
// numbering: that of the new layout; ToNewCluster converts.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/report/errcode.h"
#include "fat/fatboot.h"
#include "fat/fatcluster.h"
#include "fat/fatextent.h"
#include "fat/fattable.h"
#include "platform/win.h"

class IProgress;

// Error codes the relocation engines put on the progress object.
enum : int {
    FATRS_ERR_NO_MEMORY = ErrCode_NoMemory,
    FATRS_ERR_OPEN_DISK = ErrCode_Open,
    FATRS_ERR_CANCELLED = ErrCode_Cancelled,
    FATRS_ERR_PARAM = ErrCode_Param,  // refused cluster-size direction, bad shift, loop or cross-link
    FATRS_ERR_READ = ErrCode_Read,
    FATRS_ERR_WRITE = ErrCode_Write,
    FATRS_ERR_NOT_FAT32 = 46,
    FATRS_ERR_TOTAL_SECTORS = 103, // the new size does not fit the boot sector's 32-bit field
    FATRS_ERR_CLUSTERS = 104,      // the new cluster count does not suit FAT32
    FATRS_ERR_WRITE_RESERVED = 105,
    FATRS_ERR_OLD_FS_INFO = 110,
    FATRS_ERR_CLUSMGR = 111,
    FATRS_ERR_FRAGMENTED = 215,
    FATRS_ERR_JOURNAL_SIZE = 219,  // the new layout would not fit the journal; nothing was written
};

// Folders deeper than this are taken for a loop of the directory tree.
constexpr uint32_t kFatMaxDirDepth = 4096;

struct FdtNode {
    FdtNode* parent = nullptr;
    FdtNode* firstChild = nullptr;
    FdtNode* nextSibling = nullptr;
    uint32_t firstCluster = 0;   // from the directory entry, old numbering; never changed
    uint8_t isDirectory = 0;
    uint8_t wholeMoved = 0;
    uint32_t fileSize = 0;       // from the directory entry; files only
    ExtentVector extents;

    // Start of the first current run, 0 without runs.
    uint32_t FirstCluster() const { return extents.empty() ? 0 : static_cast<uint32_t>(extents[0].nStart); }
    void SetExtents(const ExtentVector& vec) { extents = vec; }
    void ReleaseExtents() { ExtentVector().swap(extents); }
};

// A folder run patched in memory, with the sector where it is written.
struct FolderWrite {
    int64_t nSector = 0;
    std::vector<uint8_t> data;
};

struct DirEntryRef {
    uint32_t firstCluster;
    uint8_t isDirectory;
    uint32_t fileSize;
};

// Relocation item of a growing volume: old clusters in file order that fill
// one or more whole new clusters (or a file's short last group), for one run
// of destination clusters.
struct GatherMove {
    ExtentVector sources;
    uint32_t destCluster = 0;
    FdtNode* node = nullptr;
    bool bReusesVacated = false;  // its destination holds clusters another move vacated
};

// Relocation item of a shrinking volume (and of the quick move): one source
// run and the destination runs that take it.
struct ScatterMove {
    int64_t sourceStart = 0;
    uint32_t sourceCount = 0;
    ExtentVector dests;
    FdtNode* node = nullptr;
};

// The new layout of an in-place resize or a copy with resize.
struct FatResizeGeometry {
    uint64_t nOldSectors = 0;
    uint64_t nNewSectors = 0;
    uint32_t nOldSpc = 0;
    uint32_t nNewSpc = 0;
    uint32_t nBytesPerSector = 0;
    uint32_t nReserved = 0;
    uint32_t nNumFats = 0;
    uint32_t nOldFatSectors = 0;
};

struct FatResizeLayout {
    uint32_t nNewFatSectors = 0;
    uint32_t nNewReserved = 0;
    int64_t nDelta = 0;          // (new FAT sectors - old) * number of FATs, final
    uint32_t nClusterBound = 0;
    uint32_t nZoneStart = 2;
    uint32_t nZoneEnd = 0;
    uint32_t nShiftDown = 0;
    uint32_t nShiftUp = 0;
    uint64_t nNewClusters = 0;   // data clusters of the new volume
    uint64_t nWriteSectors = 0;  // the total the boot sector gets (the new size, or less when the FAT is short)
    uint32_t nUsableBound = 0;   // clusterBound, lowered with the total when the FAT is short
    const char* pszCase = "";    // the log line of the case
};

// The reserved sectors that move the data start by whole clusters: c-sector
// clusters when the FAT grows, d-sector clusters when it shrinks.
uint32_t ComputeReservedSectors(uint32_t nFat, uint32_t nOldFat, uint32_t c, uint32_t d, uint32_t nReserved,
                                uint32_t nNumFats);

// The new layout; false (with *pnCode) when the size or cluster size cannot be
// had: cluster size in the refused direction (32), a size past the 32-bit
// field (103), a cluster count outside FAT32's (104).
bool ComputeResizeLayout(const FatResizeGeometry& g, FatResizeLayout* pOut, int* pnCode);

// Shared machinery of the three engines. The derived engine sets the sides
// (where the old volume is read, where the new one is written) and the
// numbering rules, then drives the steps.
class FatRelocEngine {
public:
    FatRelocEngine();
    virtual ~FatRelocEngine();
    FatRelocEngine(const FatRelocEngine&) = delete;
    FatRelocEngine& operator=(const FatRelocEngine&) = delete;

    // Steps, each true on success.
    bool GetOldFsInfo();
    bool ReadDirEntries(const ExtentVector& extents, std::vector<DirEntryRef>& out);
    bool BuildFdtTree(FdtNode* pRoot);
    bool EnumFdtNode(FdtNode* pRoot);
    bool AnalyseShrinkNode(FdtNode* pNode);
    bool AnalyseExtendNode(FdtNode* pNode);
    virtual bool AnalyseNode(FdtNode* pNode);
    bool MoveGatherItems();
    bool MoveScatterItems();
    bool RewriteDirEntryClusters(FdtNode* pNode, uint8_t* pBuf, size_t nBytes);
    // The update of the folders' entries in two halves: every folder read and
    // patched in memory (nothing written), then the patched runs written.
    bool PatchFolders(std::vector<FolderWrite>& out);
    bool WriteFolders(const std::vector<FolderWrite>& folders);
    bool CombineSplitFatTable(FdtNode* pRoot);
    bool RewriteFat(FdtNode* pRoot);
    bool FillFatWindow(uint8_t* pBuf, uint32_t nEntries, uint64_t nWindow, uint64_t* pWritten);
    bool WriteReservedSectors();
    void BeginEngineStage(double dFraction);
    void ReportStageProgress(int nPercent);
    void EndEngineStage() { ReportStageProgress(100); }

    static std::vector<ExtentVector> SplitIntoGroups(const ExtentVector& extents, uint32_t nRatio);
    bool GroupNeedsMove(const ExtentVector& group, uint32_t nRatio) const;
    uint32_t ToNewCluster(uint32_t x) const;

    // What a run found and planned, for the caller's log and for tests.
    const std::vector<GatherMove>& GetGatherMoves() const { return m_vecGather; }
    const std::vector<ScatterMove>& GetScatterMoves() const { return m_vecScatter; }
    uint32_t GetClusterBound() const { return m_nClusterBound; }
    uint64_t GetClustersToMove() const { return m_nClustersToMove; }
    uint64_t GetUnreadableSectors() const { return m_nUnreadable; }
    // Whether a move overwrote clusters that another move had vacated: from
    // then on the old layout is gone.
    bool HasReusedVacated() const { return m_bCommitted; }
    FdtNode* GetRoot() { return m_pRoot; }
    const std::vector<FdtNode*>& GetPostOrder() const { return m_vecPostOrder; }

protected:
    // Sets up a run: buffers, counters, the progress object.
    void StartRun(IProgress* pProgress);
    // Frees the tree, the plan and the buffers of a previous run.
    void ReleaseRun();
    bool OpenSides();
    void CloseSides();
    bool Cancelled();
    void Fail(int nCode);
    bool ReadClusters(uint8_t* pBuf, int64_t nSector, uint32_t nCount);
    bool WriteCombined(const uint8_t* pData, int64_t nSector, uint32_t nCount, int64_t nLogSector);
    bool FlushWrite();
    // The data move's write: with m_bHoldOverOld, the sectors before the old
    // data start (the old reserved area and FATs) are held in memory instead
    // of written, and join the new layout's writes; the rest is written.
    bool WriteOrHold(const uint8_t* pData, int64_t nSector, uint32_t nCount, int64_t nLogSector);
    // The read overlay: the held sectors inside [nSector, nSector + nCount)
    // copied over what was read from the disk there.
    void OverlayHeld(uint8_t* pBuf, int64_t nSector, uint32_t nCount) const;
    void MoveProgressText();
    bool FragmentFailure();
    // Relocates one run of a node to free clusters: the run's new places go
    // to r (the node's runs in the plan's numbering), nBias turns them into
    // the old numbering of the move.
    bool PlanScatterMove(FdtNode* pNode, const ClusterExtent& ext, int64_t nBias, ExtentVector& r);
    // A node's planned runs become its runs; a folder all of whose runs move
    // has its entries patched while its data moves.
    void FinishNodePlan(FdtNode* pNode, ExtentVector& r, bool bAnyMoved, bool bAllMoved);
    // The map of used clusters below clusterBound, from the old FAT.
    bool BuildClusterMap();
    // The status and stage texts of a stage's periodic step, and its percent.
    void PeriodicStatus(const wchar_t* pszFormat, int nPercent);
    // The root chain and the tree of the whole volume; the FAT in memory is
    // released afterwards and the plan emptied.
    bool ScanTree(const wchar_t* pszWorking);
    bool Analyse(const wchar_t* pszAnalysing);
    // The steps after the data move: entries, the runs in the new numbering
    // (bRenumber), the FAT and the reserved area; a run that met unreadable
    // sectors fails at its end.
    bool UpdateAndRewrite(double dUpdateFraction, bool bRenumber);
    // The planned data move (gathered when bGather, else scattered) inside
    // the stage its caller began, then UpdateAndRewrite; false when either
    // stops (the move's failure is logged here).
    bool MoveAndRewrite(bool bGather, double dUpdateFraction, bool bRenumber);
    void SetTexts(const wchar_t* pszStatus, const wchar_t* pszStage);
    // The dirty mark of the volume in place: set before the first write and
    // taken back when the run fails while the old layout is still whole.
    bool MarkDirty();
    void RestoreClean();
    // Where a directory run given in the plan's numbering lies on the target disk.
    int64_t DirRunSector(int64_t nCluster) const;
    // The first-cluster value an entry gets for a file now starting at old-numbered F.
    virtual uint32_t EntryCluster(uint32_t F) const { return ToNewCluster(F); }
    // Called once everything the new layout needs is in memory (the patched
    // folders, the runs in the new numbering), before its first write: the
    // resizer journals it here. False stops the run with the old layout whole.
    virtual bool BeforeLayoutWrites(const std::vector<FolderWrite>&) { return true; }
    // A cancel request is still honoured after the analysis (copy engine).
    virtual bool CancelToEnd() const { return false; }
    // Extra checks of the copy engine while it moves data.
    virtual bool PollCancelWhileMoving() { return true; }

    // Geometry.
    int32_t m_nSrcDisk = 0;
    uint64_t m_nSrcStart = 0;         // partition start of the old volume
    int32_t m_nDstDisk = 0;
    uint64_t m_nDstStart = 0;         // partition start of the new volume
    uint64_t m_nOldSectors = 0;
    uint64_t m_nNewSectors = 0;
    uint32_t m_nOldSpc = 0;
    uint32_t m_nNewSpc = 0;
    uint32_t m_nBytesPerSector = 512;
    uint32_t m_nOldReserved = 0;
    uint32_t m_nNumFats = 0;
    uint32_t m_nOldFatSectors = 0;
    uint32_t m_nOldRootCluster = 0;
    uint32_t m_nRootClusterToWrite = 0;
    int32_t m_nFsType = FAT_FS_UNKNOWN;
    uint32_t m_nBackupBoot = 0;
    uint32_t m_nFsInfoSector = 0;
    int64_t m_nOldDataStart = 0;      // absolute sector of old cluster 2 on the source disk
    int64_t m_nDestOldDataStart = 0;  // absolute sector of old cluster 2 on the target disk
    int64_t m_nDirBias = 0;           // plan numbering to old numbering for directory runs
    uint32_t m_nNewFatSectors = 0;
    uint32_t m_nNewReserved = 0;
    uint32_t m_nClusterBound = 0;
    uint32_t m_nZoneStart = 2;
    uint32_t m_nZoneEnd = 0;
    uint32_t m_nShiftDown = 0;
    uint32_t m_nShiftUp = 0;
    uint64_t m_nNewClusters = 0;
    uint32_t m_nFsInfoFree = 0;
    uint32_t m_nFsInfoNextFree = 0;
    bool m_bGrowing = false;
    bool m_bWriteHidden = false;      // quick move with the primary flag
    bool m_bCountKept = false;        // kept runs are copied too (copy engine)
    uint32_t m_nSrcDataClusters = 0;
    std::vector<uint8_t> m_vecReserved;   // the old reserved area, read before anything is written
    uint8_t m_nOldDirtyByte = 0;

    // I/O.
    HANDLE m_hSrc = INVALID_HANDLE_VALUE;
    HANDLE m_hDst = INVALID_HANDLE_VALUE;
    uint64_t m_nSrcLimit = UINT64_MAX;    // first sector the read-ahead must not reach
    std::vector<uint8_t> m_vecCache;
    int64_t m_nCacheSector = -1;
    std::vector<uint8_t> m_vecWrite;
    size_t m_nHeld = 0;
    int64_t m_nHeldSector = -1;
    int64_t m_nNextSector = -1;
    bool m_bDirtyMarked = false;
    bool m_bCommitted = false;            // the old layout can no longer be restored
    // Set by an engine that journals its new layout: the data move's runs
    // over the old layout's metadata wait in m_vecHeldWrites (in write order)
    // and are written with the patched folders, after the journal names them.
    bool m_bHoldOverOld = false;
    std::vector<FolderWrite> m_vecHeldWrites;
    uint64_t m_nUnreadable = 0;

    // Tree and plan.
    std::deque<FdtNode> m_nodes;
    FdtNode* m_pRoot = nullptr;
    std::vector<FdtNode*> m_vecPostOrder;
    std::unordered_map<uint32_t, FdtNode*> m_mapFirst;   // first cluster of an entry -> its node
    std::vector<uint64_t> m_vecClaimed;                  // one bit per old cluster of a chain
    ClusList m_clusList;
    FatClusMgr m_clusMgr;
    std::vector<GatherMove> m_vecGather;
    std::vector<ScatterMove> m_vecScatter;
    ExtentVector m_vecVacated;
    ExtentVector m_vecKept;                              // runs that keep their offset (copy engine)

    // Progress.
    IProgress* m_pProgress = nullptr;
    double m_dStageFraction = 0;
    int m_nStageBase = 0;
    uint32_t m_nLastTick = 0;
    uint64_t m_nUsedClusters = 1;
    uint64_t m_nScannedClusters = 0;
    uint64_t m_nEntriesFound = 0;
    uint64_t m_nNodesAnalysed = 0;
    uint64_t m_nDirCount = 0;
    uint64_t m_nDirsUpdated = 0;
    uint64_t m_nClustersToMove = 0;
    uint64_t m_nClustersMoved = 0;
    std::string m_strLogSource;
};
