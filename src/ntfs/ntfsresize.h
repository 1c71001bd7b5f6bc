// The NTFS resizer: a volume made smaller or larger where it stands. A shrink
// moves the data that lies beyond the new end into free clusters below it,
// gives $Bitmap (and $MFTMirr when it lies beyond the end) new clusters and
// writes the boot sector last; a grow gives $Bitmap room for the new
// clusters. The partition table is the caller's: it is written only after a
// resize that succeeded.
//
// What a stop leaves (a failed write, power lost): the volume is marked for a
// check before the first write and every step keeps the old volume readable:
// data is copied before the record that points at it is written, nothing is
// written over a cluster the old volume uses, and $Bitmap always marks every
// cluster in use (it may mark more). Until the boot sector is written the
// volume is the old one; after it, the new one. Only $MFTMirr can lag behind
// $MFT for the few writes that change both; a check (or ntfsfix) copies it
// over again.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/ntfsadjust.h"
#include "platform/win.h"

// Filled by the caller (zeroed first); only read by the engines.
struct NtfsResizeParam {
    int32_t nDiskIndex;
    int64_t nStartSector;        // absolute first sector of the partition
    int64_t nOldSectors;         // the partition entry's sector count before the change
    int64_t nFsSectors;          // the file system's sector count as the partition object gives it
    int64_t nNewSectors;         // the partition's sector count after the change
    int32_t bPrimary;            // kept, not used by the resizer
    uint16_t nSecPerClus;
    uint16_t nHeads;             // kept, not used by the resizer
    uint16_t nSecPerTrack;       // kept, not used by the resizer
    wchar_t szVolumeName[129];   // "(%c: %s)" for the logs and the fragmentation message
    int32_t nTargetDiskIndex;    // copy with resize only
    int64_t nTargetStartSector;  // copy with resize only
    int32_t bCopy;               // nonzero: the copy with resize runs instead
    HANDLE hSourceVolume;        // copy with resize only
    // With a path, the resize keeps an undo log there (engine/io/undolog.h)
    // from its first write to its end, so that a cut is undone by writing it
    // back; null: none (a copy keeps none either).
    const wchar_t* pszUndoLog;
};

class CNtfsResize final : public CNtfsAdjust {
public:
    CNtfsResize();
    ~CNtfsResize() override;

    // The entry: nonzero on success; on failure the code is on the progress
    // object and the caller must not change the partition table.
    int ResizeNtfsPartition(const NtfsResizeParam* pParam, IProgress* pProgress, uint32_t nUnused);

private:
    void ProgressTexts(const wchar_t* pszMoved, const wchar_t* pszTotal) override;
    const wchar_t* BitmapTextFormat() const override;
    bool MarkAndListRecord(int64_t nRecord) const override;
    void NoteRun(int64_t nRecord, uint32_t nType, const DataRunEntry& run) override;

    bool ShrinkWork();
    bool ExpandWork();
    bool ShrinkPass(bool bReal);
    bool CommitShrink();
    // The bitmap the volume has now, made to mark every cluster the shrink
    // will use before any of them is written: planned (the sectors that
    // change, read once), then written.
    bool PlanPreMark(const NtfsClusMgr& finalMap);
    bool WritePreMark();
    bool WriteMirror();
    bool ReadRecordRuns(int64_t nRecord, std::vector<ClusterExtent>& runs, int64_t* pDataSize);
    // Starts the undo log before the first write, when one was asked for:
    // the clusters the cluster map holds free now are the old volume's free
    // ones, which it does not keep.
    bool BeginUndo();
    // Keeps in the undo log, in one go, the sectors the resize is known to
    // rewrite one at a time.
    bool KeepAhead();

    int64_t m_nFsSectors = 0;
    uint32_t m_bExpand = 0;
    // The shrink's plan, the same in both passes.
    std::vector<uint64_t> m_MoveList;
    std::vector<uint64_t> m_MftMoveList;
    std::vector<ClusterExtent> m_OldBitmapRuns;
    std::vector<ClusterExtent> m_OldMirrorRuns;
    bool m_bMirrorMoves = false;
    std::vector<ClusterExtent> m_NewBitmapExtents;
    std::vector<ClusterExtent> m_NewMirrorExtents;
    // The planned first marks: sectors of the partition in the order of the
    // disk, their new bytes and their old ones, one sector after another.
    std::vector<int64_t> m_PreMarkSectors;
    std::vector<uint8_t> m_PreMarkNew;
    std::vector<uint8_t> m_PreMarkOld;
    std::vector<uint8_t> m_Record6;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> m_BadClusImages;
    std::vector<Rebuilt> m_MftDeferred;
    int64_t m_nBootMftLcn = 0;
    int64_t m_nBootMirrLcn = 0;
    std::wstring m_strUndoLog;
    bool m_bUndoUp = false;
};

int ResizeNtfsPartition(CNtfsResize* pEngine, const NtfsResizeParam* pParam, IProgress* pProgress,
                        uint32_t nUnused);
