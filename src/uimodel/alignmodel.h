// The alignment dialogs' decisions: where one partition goes so that its
// start becomes a multiple of the chosen sector count, and whether a disk's
// partitions already start on such multiples.
#pragma once

#include <cstdint>
#include <vector>

namespace uim {

// The choices of the alignment list after its first entry (which is 2048).
std::vector<int> AlignmentChoices();

struct PartAlignInput {
    int64_t nStart = 0;
    int64_t nEntrySectors = 0;
    int nValue = 2048;             // sectors
    uint32_t nBytesPerSector = 512;
    bool bResizes = true;          // its engine resizes it: the start moves up, the end stays
    int64_t nEntryExtra = 0;       // sectors the entry takes past the file system
    int64_t nFreeBefore = -1;      // unallocated space right before it (-1: none)
    int64_t nFreeAfter = -1;       // and right after it
};

struct PartAlignResult {
    bool bAligned = false;         // nothing to do: the dialog says so and stays open
    int64_t nNewStart = 0;
    int64_t nNewSize = 0;
};

// A partition moved whole needs free space of at least this many sectors.
constexpr int64_t kAlignFreeRoom = 8192;

PartAlignResult AlignPartition(const PartAlignInput& in);

// One region of a disk for the disk-alignment test.
struct AlignRegion {
    int64_t nStart = 0;
    bool bEntry = false;           // a table entry (nonzero type byte)
    bool bAligns = false;          // the disk alignment moves its file system
};
// Every region the disk alignment would move starts on a multiple of nValue
// (0 stands for 2048).
bool IsDiskAligned(const std::vector<AlignRegion>& regions, int nValue);

} // namespace uim
