// The NTFS copy with resize: a volume copied from its partition into a
// smaller one elsewhere (another disk, or another place on the same disk).
// The source is only read. Used clusters below the new end go to the same
// cluster number on the target; data at or beyond it is relocated into
// clusters that are free below it, and the records that point to it are
// rewritten on the target only. The target gets its own $MFT run list, a
// reset $LogFile, an empty $BadClus, a new $Bitmap and $MFTMirr, and boot
// sectors with the new size (the backup in the target's last sector).
//
// What a stop leaves (a failed write, a cancel, power lost): the source as it
// was, and a target that is no volume. Sector 0 of the target is zeroed before
// anything else is written there, and the boot sector is the last write of
// the copy (its backup just before it). The caller writes the target's table
// entry only after a copy that succeeded.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/ntfsadjust.h"
#include "ntfs/ntfsresize.h"

// What a copy would do, as its checking pass found it (nothing written).
struct NtfsCopyPlan {
    int64_t nNewClusters = 0;
    // Records whose data is relocated, and those of them that hold $MFT's own
    // attributes.
    std::vector<uint64_t> moveList;
    std::vector<uint64_t> mftMoveList;
    // Clusters copied to their own place, and clusters relocated.
    int64_t nCopyClusters = 0;
    int64_t nMoveClusters = 0;
    std::vector<ClusterExtent> bitmapExtents;
    uint64_t nBitmapDataSize = 0;     // the new $Bitmap's data size in bytes
    std::vector<ClusterExtent> mirrorExtents;
    int64_t nMftLcn = -1;             // first cluster of $MFT on the target
};

class CNtfsCopyEx final : public CNtfsAdjust {
public:
    CNtfsCopyEx();
    ~CNtfsCopyEx() override;

    // The copy: 1 on success, 0 with the reason on the progress object.
    // Refused with 32 before anything is written: a target that is not
    // smaller than the source (the used-cluster mover and an in-place grow
    // make larger copies), one that overlaps the source on the same disk,
    // or one on a disk of another sector size.
    int CopyPartition(const NtfsResizeParam* pParam, IProgress* pProgress);
    // The analysis and the checking pass of the same request: whether the
    // copy fits and what it would move; writes nothing.
    int PlanCopy(const NtfsResizeParam* pParam, IProgress* pProgress, NtfsCopyPlan* pPlan);

private:
    int Run(const NtfsResizeParam* pParam, IProgress* pProgress, NtfsCopyPlan* pPlan);
    bool CheckRequest(const NtfsResizeParam& p, std::vector<uint8_t>& boot);
    bool ShrinkWork(NtfsCopyPlan* pPlan);
    bool CopyPass(bool bReal);
    bool CopyUsedClusters(const NtfsClusMgr& map);
    bool StopAsked();

    void ProgressTexts(const wchar_t* pszMoved, const wchar_t* pszTotal) override;
    const wchar_t* BitmapTextFormat() const override;
    bool MarkAndListRecord(int64_t nRecord) const override;
    Mft& RecordSink() override { return m_DstMft; }
    PartitionIo& OutIo() override { return m_DstIo; }
    const std::vector<DataRunEntry>& OutMftRuns() override { return m_TargetRuns; }

    PartitionIo m_DstIo;
    Mft m_DstMft;
    std::vector<DataRunEntry> m_TargetRuns;
    int64_t m_nBootMftLcn = 0;
    std::vector<uint64_t> m_MoveList;
    std::vector<uint64_t> m_MftMoveList;
    std::vector<Rebuilt> m_MftDeferred;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> m_BadClusImages;
    std::vector<ClusterExtent> m_NewBitmapExtents;
    std::vector<ClusterExtent> m_NewMirrorExtents;
    std::vector<uint8_t> m_Record6;
    int64_t m_nCopyClusters = 0;
};
