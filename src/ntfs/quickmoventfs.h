// The NTFS quick move: shifts the start of a volume by whole clusters while
// it keeps its size and cluster size. Cluster X of the volume becomes
// cluster X + shift of the moved one, where the shift is (old start - new
// start) / sectors per cluster; data that stays inside the moved volume is
// not copied, only the cluster numbers in the file records change. The
// clusters that fall outside the moved volume or under its new boot area
// (the band) are relocated into free clusters.
//
// The records are not rewritten in place: the moved volume gets a $MFT of
// its own, a copy of the old one in free clusters with every record in the
// new numbering, and a new $Bitmap and $MFTMirr, also in free clusters. So
// until the boot sector at the new place is written the old volume is
// untouched, but for its $LogFile, which is emptied (a cleanly closed
// volume's journal holds no work). The boot writes come last, in the order
// that touches the old volume only with the very last one: moving towards
// the start of the disk the boot area at the new start (before the old
// volume) comes first and the backup boot sector (inside the old volume's
// vacated tail) last; moving towards the end the backup (after the old
// volume) comes first and the boot area (inside the old volume's vacated
// head) last. The partition table is the caller's, and only after a quick
// move that succeeded.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/ntfsadjust.h"

// Filled by the caller; only read by the engine.
struct QuickMoveParam {
    uint32_t nDiskIndex;
    int64_t nOldStart;           // absolute sector where the partition starts now
    int64_t nNewStart;           // absolute sector where it is to start
    int64_t nVolumeSectors;      // the file system's total sectors
    int64_t nPartitionSectors;   // the partition entry's sector count
    uint16_t nSecPerClus;
    uint32_t bSetHiddenSectors;  // nonzero for a primary partition
};

class CNtfsQuickMove final : public CNtfsAdjust {
public:
    CNtfsQuickMove();
    ~CNtfsQuickMove() override;

    // Nonzero on success; on failure the code is on the progress object and
    // the caller must not change the partition table.
    int QuickMovePartition(const QuickMoveParam* pParam, IProgress* pProgress, uint32_t nUnused);

private:
    void ProgressTexts(const wchar_t* pszMoved, const wchar_t* pszTotal) override;
    const wchar_t* BitmapTextFormat() const override;
    bool AnalyseRecord(int64_t nRecord) const override;
    bool MarkAndListRecord(int64_t nRecord) const override;
    void NoteRun(int64_t nRecord, uint32_t nType, const DataRunEntry& run) override;
    bool OwnRuns(int64_t nRecord, const uint8_t* pAttr, std::vector<ClusterExtent>& runs) override;
    Mft& RecordSink() override { return m_NewMftWriter; }

    bool Setup();
    bool MoveVolume();
    bool Pass(bool bReal);
    bool Finish();
    uint32_t GetBootClusCount();
    void ShiftMap();
    bool CopyMft();
    bool WriteMirror();
    bool WriteBoot();
    bool WriteBootPiece(const uint8_t* pData, int64_t nSector, int64_t nCount, const char* pszWhat);
    // Flushes the disk; a failure is this engine's error (pszBefore names what waits on it).
    bool FlushDisk(const char* pszBefore);

    QuickMoveParam m_Param{};
    uint32_t m_nBootClusters = 0;
    int64_t m_nBootTotalSectors = 0;
    std::vector<uint8_t> m_Boot;
    std::vector<uint64_t> m_List;            // records rebuilt into the new $MFT
    std::vector<ClusterExtent> m_OldMftRuns;     // old numbers, in VCN order
    std::vector<ClusterExtent> m_OldBitmapRuns;
    std::vector<ClusterExtent> m_OldMirrorRuns;
    std::vector<ClusterExtent> m_KeptBad;        // new numbers
    int64_t m_nMftClusters = 0;
    int64_t m_nMirrorClusters = 0;
    std::vector<ClusterExtent> m_NewMftRuns;     // new numbers
    std::vector<ClusterExtent> m_NewBitmap;
    std::vector<ClusterExtent> m_NewMirror;
    std::vector<uint8_t> m_Record6;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> m_BadClusImages;
    Mft m_NewMftWriter;   // writes records into the new $MFT
};

int QuickMovePartition(CNtfsQuickMove* pEngine, const QuickMoveParam* pParam, IProgress* pProgress,
                       uint32_t nUnused);
