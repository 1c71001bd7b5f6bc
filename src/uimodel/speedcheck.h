// The speed test's check after a test: whether the tested partition starts
// on a 1 MiB boundary, and whether its volume bitmap still holds a free run
// as long as the test file, which tells a fragmented volume.
#pragma once

#include <cstdint>

namespace uim {

// A partition is aligned when its first byte lies on a 1 MiB boundary,
// whatever its sector size.
bool IsSpeedTargetAligned(int64_t nStartSector, uint32_t nBytesPerSector);

// Sectors per cluster from the raw boot-sector byte: the value itself below
// 240, else 2 to the power (256 - value).
uint32_t SectorsPerClusterOfByte(uint8_t nRaw);

// Clusters a file of nSizeMiB takes; 0 when the cluster size is 0.
uint64_t ClustersForMiB(uint64_t nSizeMiB, uint32_t nBytesPerSector, uint32_t nSectorsPerCluster);

enum FreeRunVerdict {
    FreeRun_Unknown = -1,  // the bitmap could not be read, or the file system is none the defragmenter takes
    FreeRun_None = 0,      // no free run long enough: the volume is fragmented
    FreeRun_Found = 1,
};

// Looks for a run of clear bits of at least the needed length in a volume
// bitmap that arrives in pieces (lowest bit first), the way the volume hands
// it out. A run that reaches the bitmap's end counts: it is free space.
class CFreeRunScan {
public:
    explicit CFreeRunScan(uint64_t nNeeded);
    // nBits bits of p, following the previous piece.
    void Feed(const uint8_t* p, uint64_t nBits);
    // A piece could not be read: unless a run was already found, the answer
    // is unknown rather than "fragmented".
    void Fail() { m_bFailed = true; }
    bool Found() const { return m_bFound; }
    FreeRunVerdict Finish() const;

private:
    uint64_t m_nNeeded;
    uint64_t m_nRun = 0;
    bool m_bFound = false;
    bool m_bFailed = false;
};

// What the check asks, in this order; each only when the one before it was
// not asked or was declined.
struct PostTestQuestions {
    bool bAskGone = false;    // the drive's free space cannot be read: the partition went away
    bool bAskAlign = false;   // not aligned: offer to align it
    bool bAskDefrag = false;  // no free run: offer to defragment it
};
PostTestQuestions DecidePostTest(bool bFreeSpaceRead, bool bAligned, FreeRunVerdict eFreeRun);

} // namespace uim
