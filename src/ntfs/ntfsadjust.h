// The frame of the engines that change where a volume's clusters lie while
// the volume stays where it is on the disk or shifts by whole clusters: the
// resizer and the quick mover. Both run the same steps: an analysis that
// sorts every file record by where its data lies against a band of clusters
// that must be vacated, a checking pass that allocates and rebuilds without
// writing, a real pass from the same starting map, and a finalisation.
//
// Cluster numbers: "old" numbers are those of the volume as it stands; the
// band [band start, band end) is in old numbers. A cluster keeps its place on
// the disk and gets the new number old + shift (the shift is 0 for a resize).
// Sectors are relative to the volume's present first sector, so a cluster
// with new number Y lies at sector (Y - shift) x sectors per cluster.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/report/errcode.h"
#include "ntfs/clustercopy.h"
#include "ondisk/extentlist.h"
#include "ntfs/mft.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsclusmgr.h"
#include "ntfs/recbuild.h"

class IProgress;
struct NtfsDbrInfo;
struct NtfsResizeParam;

// Error codes of the engines that move NTFS data.
namespace ntfserr {
constexpr int kBadParameters = 32;
constexpr int kReadFailed = 33;
constexpr int kWriteFailed = 34;
constexpr int kDiskNotOpened = 22;
constexpr int kMftOpen = 208;
constexpr int kRecordBitmap = 209;
constexpr int kRecord = 210;
constexpr int kRunList = 211;
constexpr int kBadClusters = 213;
constexpr int kNoSpace = 215;
constexpr int kMirror = 216;
constexpr int kBadClusRecord = 218;
constexpr int kBitmapAttrList = 220;
// The volume was not closed cleanly (marked for a check, hibernated, or its
// journal still holds work): emptying its $LogFile would lose that work.
constexpr int kNotClean = 221;
} // namespace ntfserr

// The metafile records the engines treat by number.
namespace ntfsrec {
constexpr int64_t kMft = 0;
constexpr int64_t kMftMirr = 1;
constexpr int64_t kLogFile = 2;
constexpr int64_t kVolume = 3;
constexpr int64_t kBitmap = 6;
constexpr int64_t kBoot = 7;
constexpr int64_t kBadClus = 8;
} // namespace ntfsrec

class CNtfsAdjust {
public:
    CNtfsAdjust();
    virtual ~CNtfsAdjust();
    CNtfsAdjust(const CNtfsAdjust&) = delete;
    CNtfsAdjust& operator=(const CNtfsAdjust&) = delete;

    // A rebuilt record: its image, the pieces of data that must reach their
    // new clusters before the image is written, and for the $MFT's own
    // records the new runs of each $DATA segment (first VCN, runs).
    struct Rebuilt {
        CRecordImage image;
        std::vector<MoveItem> items;
        bool bMoved = false;
        bool bSetMftLcn = false;
        int64_t nRecord = -1;
        std::vector<std::pair<int64_t, std::vector<ClusterExtent>>> mftData;
    };

protected:
    enum class Outcome { Done, Overflow, Failed };

    // Progress: a stage is a share of the caller's step; percents never go down.
    void SetStageFraction(double dFraction);
    void UpdateProgress(int nPercent);
    // The engine's words for the texts of UpdateProgress: (moved, total) or none.
    virtual void ProgressTexts(const wchar_t* pszMoved, const wchar_t* pszTotal) = 0;
    // True (with error 23 set and logged) when the user asked to stop; only
    // asked while nothing has been written.
    bool Cancelled();
    void SetError(int nCode);
    int GetError() const;

    // Reset to an empty engine for a new job.
    void ResetAdjust();
    // The opening of a job: a request and a progress object are there
    // (bHaveRequest), the partition at nStart of disk nDisk opens, and the
    // progress starts (1 %, cancelable). False with the reason logged, and
    // the code set when the disk does not open. pszJob names the job in the log.
    // hLent: an open handle of the volume itself (its sector 0 is the
    // volume's boot sector, a frozen view of it for a copy) that the volume
    // is read through instead, and that stays open; m_hSrcVolume keeps it.
    bool OpenRequest(const char* pszJob, bool bHaveRequest, IProgress* pProgress, uint32_t nDisk, int64_t nStart,
                     uint32_t nSecPerClus, HANDLE hLent = INVALID_HANDLE_VALUE);
    // The same for a resize or copy request, which also brings the old and
    // new sizes and the volume's name.
    bool OpenRequest(const char* pszJob, const NtfsResizeParam* pParam, IProgress* pProgress,
                     HANDLE hLent = INVALID_HANDLE_VALUE);

    // Refuses a volume that is marked dirty, hibernated or whose journal is
    // not clean (error 221, with a line for the user). Runs before anything
    // builds the $MFT run list: the root lookup empties it.
    bool CheckCleanlyClosed(uint32_t nDiskIndex, int64_t nStartSector);

    bool InitNewPartBadClusterInfo(uint32_t nDiskIndex, int64_t nStartSector, int64_t nClusters);
    bool CollectMftFrNumbers();
    // The records that hold $BadClus's attributes.
    bool CollectBadClusFrNumbers();
    // The numbers of the records that hold a file's attributes (its own and
    // its attribute list's), in the order met.
    bool CollectHolders(int64_t nRecord, std::vector<uint64_t>& holders);
    bool IsBadClusFr(uint64_t nRecord) const;
    bool IsMftFr(uint64_t nRecord) const;

    // Reads record nRecord (base record only) into rec, validity checked.
    bool ReadRecord(int64_t nRecord, MftFile& rec);
    // Decodes the runs of a non-resident attribute and checks that each lies
    // inside the volume (error 211 otherwise).
    bool DecodeRuns(const uint8_t* pAttr, int64_t nRecord, std::vector<DataRunEntry>& runs);

    // The analysis: every record in use sorted by the band; marks in the
    // cluster map (old numbers) what stays. Records 1 and 6 and the $BadClus
    // records are handled by the callers' rules (hooks below).
    bool EnumFileRecord(std::vector<uint64_t>& vecMove, std::vector<uint64_t>& vecMftMove,
                        std::vector<uint64_t>* pRenumber);
    // Per-record rules of the analysis: whether a record's runs are looked at
    // at all, and whether they are marked and listed.
    virtual bool AnalyseRecord(int64_t nRecord) const;
    virtual bool MarkAndListRecord(int64_t nRecord) const;
    virtual void NoteRun(int64_t nRecord, uint32_t nType, const DataRunEntry& run) {}
    // Runs an engine gives a non-resident attribute itself (new numbers),
    // instead of the band's rule; false leaves the attribute to the rule.
    virtual bool OwnRuns(int64_t nRecord, const uint8_t* pAttr, std::vector<ClusterExtent>& runs) { return false; }
    // Where rebuilt records are written: the volume's own $MFT, or one the
    // engine builds elsewhere.
    virtual Mft& RecordSink() { return m_Mft; }
    // The channel every sector the engine writes goes through (the volume's
    // own, or a copy's target), and the runs of $MFT as it is written there.
    virtual PartitionIo& OutIo() { return m_Io; }
    virtual const std::vector<DataRunEntry>& OutMftRuns() { return GetMftRunList(); }
    // Whether two maps mark the same clusters used.
    static bool SameUsed(const NtfsClusMgr& a, const NtfsClusMgr& b);
    // m_FinalMap from the map after the checking pass: what the volume's
    // bitmap says at the end, the clusters the old metadata holds while the
    // work runs free again.
    void TakeFinalMap();
    // The analysis of a shrink (EnumFileRecord), logged when it fails.
    bool SortShrinkRecords(std::vector<uint64_t>& vecMove, std::vector<uint64_t>& vecMftMove);
    // The checking pass begins: the map as it stands is kept in snapshot for
    // the real pass, and nothing is written until that one.
    void BeginCheckingPass(NtfsClusMgr& snapshot);
    // After the real pass: checks that it took the clusters the checking
    // pass took, then writes $Bitmap's data into its extents and then its
    // record (the data before the record that points at it).
    bool CommitBitmap(const std::vector<ClusterExtent>& extents, const std::vector<uint8_t>& record6);

    // Rebuilds one record whose data meets the band: runs outside the band are
    // shifted, pieces inside get new clusters from the map. bRetry asks for
    // contiguous allocation anchored on the run before each piece.
    Outcome RebuildRecord(int64_t nRecord, const MftFile& rec, bool bRetry, Rebuilt& out);
    // Releases what a rebuilt record took in the map (before a retry).
    void ReleaseRebuilt(const Rebuilt& r);
    // The run list of one attribute after the move; pieces to copy are added
    // to items. False (error 215 and the user's line) when no clusters are left.
    bool MoveRuns(const std::vector<DataRunEntry>& runs, bool bRetry, std::vector<ClusterExtent>& out,
                  std::vector<MoveItem>* pItems);
    // Rebuilds the records of a list (the $MFT's own with bMftPhase) in both
    // passes; in the real pass each record's data is copied and then the
    // record written, except in the $MFT phase, whose data and records wait in
    // pMftDeferred for the caller.
    bool MoveFrData(const std::vector<uint64_t>& list, bool bMftPhase, std::vector<Rebuilt>* pMftDeferred);
    // The $MFT phase of MoveFrData for a list (nothing for an empty one), a
    // stage of its own in the checking pass; logged when it fails.
    bool MoveMftRecords(const std::vector<uint64_t>& list, bool bReal, std::vector<Rebuilt>& deferred);
    bool CopyItems(const std::vector<MoveItem>& items);

    // Writes a rebuilt record through the $MFT run list (never in the checking pass).
    bool WriteRebuilt(int64_t nRecord, const CRecordImage& image);
    // Writes a record in its on-disk form; a record that $MFTMirr holds goes
    // into the live mirror first, so that the two disagree for one write only.
    bool WriteRecordBytes(int64_t nRecord, const std::vector<uint8_t>& disk);
    bool WriteMirrorSlot(int64_t nRecord, const uint8_t* pDisk, int64_t nMirrorLcn);
    // nCount sectors at a sector of the channel; a failure is logged and sets 34.
    bool WriteSectors(const void* pData, int64_t nSector, int64_t nCount);

    // $LogFile's clusters (as record 2 lists them, shifted when bShifted)
    // filled with 0xFF. pFrom: read record 2 from that reader's target
    // instead of the volume's $MFT.
    bool ResetLogFile(bool bShifted, Mft* pFrom = nullptr);
    bool HasBitmapAttrList();
    bool BeginShrinkWork();
    // The $BadClus records rebuilt for a volume of nClusters (new numbers):
    // the bad clusters that lie inside it stay listed, the stream gets the
    // volume's length. pImages receives the records instead of writing them.
    bool ResetBadClus(int64_t nClusters, const std::vector<ClusterExtent>& keptBad,
                      std::vector<std::pair<int64_t, std::vector<uint8_t>>>* pImages);
    // Record 6 rebuilt around new extents; bKeepGeometry keeps its cluster
    // count and sizes, else they follow nClusters.
    // pInPlace: extents to keep instead of allocating new ones.
    // A record's attributes copied into image (started and ended here), its
    // first non-resident $DATA replaced by what rewrite encodes into buf
    // (returning the attribute's length, 0 to refuse; it sets the error).
    enum class DataSwap { Done, Missing, Refused };
    DataSwap SwapDataRuns(const MftFile& rec, CRecordImage& image,
                          const std::function<uint32_t(const uint8_t* pAttr, std::vector<uint8_t>& buf)>& rewrite);
    bool ProcessBitmap(int64_t nClusters, bool bKeepGeometry, std::vector<ClusterExtent>& newExtents,
                       std::vector<uint8_t>* pRecord6, const std::vector<ClusterExtent>* pInPlace);
    // The metafiles every pass that makes a volume of m_nNewClusters ends
    // with, in this order: $LogFile emptied (record 2 read through pLogFrom
    // when given), $BadClus rebuilt to list keptBad (its records kept in
    // badClusImages, and written in the real pass), and record 6 rebuilt
    // around $Bitmap's new extents (its data and record written later by
    // CommitBitmap). Each failure is logged.
    bool RebuildSizeMetafiles(bool bReal, Mft* pLogFrom, const std::vector<ClusterExtent>& keptBad,
                              std::vector<std::pair<int64_t, std::vector<uint8_t>>>& badClusImages,
                              std::vector<ClusterExtent>& bitmapExtents, std::vector<uint8_t>& record6);
    bool WriteBitmapData(const NtfsClusMgr& map, const std::vector<ClusterExtent>& extents);
    // Bytes of $MFT's data from byte nOffset, as written: through OutMftRuns
    // on the output channel.
    bool ReadMftBytes(int64_t nOffset, uint8_t* pBuf, int64_t nBytes);
    // The boot sector of the volume (sector 0 of m_Io).
    bool ReadBootSector(std::vector<uint8_t>& sector);
    // The backup into nLastSector first, then sector 0, through the output
    // channel: the boot sector itself is the last write of a job.
    bool WriteBootSectors(const std::vector<uint8_t>& sector, int64_t nLastSector);
    // The boot sector as read (sector) given the new volume's size, and with
    // bPlaces the new places of $MFT and $MFTMirr, then written as above.
    bool WriteSizedBootSectors(std::vector<uint8_t>& sector, bool bPlaces, int64_t nMftLcn, int64_t nMirrLcn);
    // $MFT's run list with the new runs of the rebuilt $MFT records put in
    // place of the VCNs they cover (error 211 when a hole is left).
    bool MergeMftRuns(const std::vector<Rebuilt>& deferred, std::vector<DataRunEntry>& runs);
    // Clusters a new $MFTMirr takes: 4 KiB, at least one cluster.
    static uint32_t MirrorClusters(uint32_t nSecPerClus) { return nSecPerClus >= 8 ? 1 : 8 / nSecPerClus; }
    // m_MirrorImage: record 1 as it stands, in its on-disk form.
    bool TakeMirrorImage();
    // Allocates them (first fit) into extents; 215 with the user's line when
    // no room is left.
    bool AllocateMirror(std::vector<ClusterExtent>& extents);
    // A mirror in new extents: record 1 (from m_MirrorImage) rebuilt around
    // them, $MFT's first clusters as written copied there with the new
    // record 1 in its slot, then record 1 written. Sets m_nNewMirrLcn.
    bool WriteNewMirror(const std::vector<ClusterExtent>& extents);
    // The dirty bit of $Volume in $MFT and in the mirror at nMirrorLcn.
    bool SetVolumeDirty(bool bDirty, int64_t nMirrorLcn);
    bool IsVolumeDirty(bool& bDirty);

    // Why a volume whose boot sector is boot cannot be made nNewSectors long
    // from a partition of nOldSectors (null when it can; info then parsed).
    const char* CheckGeometry(const std::vector<uint8_t>& boot, int64_t nOldSectors, int64_t nNewSectors,
                              NtfsDbrInfo& info) const;
    // The volume's name for the log lines (ASCII, 255 characters at most).
    std::string VolumeNameText() const;

    // Bytes of $MFT that $MFTMirr holds.
    uint32_t MirrorBytes() const { return m_nMirrorBytes; }
    int64_t ToSector(int64_t nNewLcn) const { return (nNewLcn - m_nShift) * m_nSecPerClus; }
    void FragmentationMessage();
    void BitmapText(int nPercent);
    virtual const wchar_t* BitmapTextFormat() const = 0;

    // State.
    PartitionIo m_Io;
    // The lent handle m_Io reads through (sector numbers from the volume's
    // first sector, m_Io.nStartSector 0), or INVALID_HANDLE_VALUE when m_Io
    // opened the disk itself. Every reader of the volume gets it.
    HANDLE m_hSrcVolume = INVALID_HANDLE_VALUE;
    IProgress* m_pProgress = nullptr;
    uint32_t m_bDryRun = 1;
    NtfsClusMgr m_ClusMgr;
    std::vector<uint64_t> m_MftFrVtr;
    std::vector<uint64_t> m_BadClusFrVtr;
    int64_t m_nNewClusters = 0;       // N
    int64_t m_nOldClusters = 0;       // clusters of the volume as it stands
    Mft m_Mft;
    std::vector<ClusterExtent> m_BadExtents;   // old numbers
    int64_t m_nClustersToMove = 0;
    std::vector<uint8_t> m_MirrorImage;
    uint32_t m_nMirrorBytes = 0;
    int64_t m_nNewMftLcn = -1;
    int64_t m_nNewMirrLcn = -1;
    double m_dStageFraction = 0;
    int m_nStageBase = 0;
    int64_t m_nSectorsMoved = 0;
    uint64_t m_nRealPassTick = 0;
    uint32_t m_nRecordSize = 1024;
    uint32_t m_nBytesPerSector = 512;
    uint32_t m_nSecPerClus = 0;
    int64_t m_nBandStart = 0;
    int64_t m_nBandEnd = 0;
    int64_t m_nShift = 0;
    std::wstring m_strVolumeName;
    int64_t m_nOldSectors = 0;   // the partition's sectors before and after a resize or copy
    int64_t m_nNewSectors = 0;
    std::unique_ptr<CClusterCopier> m_pCopier;
    // Clusters (new numbers) the old volume still uses while the work runs:
    // nothing may be allocated there, and they are free once it is done.
    std::vector<ClusterExtent> m_Protected;
    NtfsClusMgr m_FinalMap;
    bool m_bSetDirty = false;
    // Where the mirror that the volume uses now lies (-1: records are not
    // copied into it as they are written).
    int64_t m_nLiveMirrorLcn = -1;
};
