// The shredder's pass over a compressed file's clusters on the disk itself:
// the file's data runs, as the volume hands out its retrieval pointers, are
// overwritten where they lie, so the compressed data Windows keeps there is
// gone too. The pass stops at the first run that is not on disk (a
// compressed or sparse run), and refuses runs that leave the volume before it
// writes anything.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "uimodel/shredplan.h"

namespace uim {

// One extent of the retrieval pointers: it ends at nNextVcn and lies at
// nLcn, or is not on disk when nLcn is -1.
struct ShredRun {
    int64_t nNextVcn = 0;
    int64_t nLcn = -1;
};
struct ShredExtents {
    int64_t nStartVcn = 0;
    std::vector<ShredRun> runs;
};

// Where the pass writes: (first cluster, cluster count) of each run before
// the first one not on disk; false, with nothing, when a run is malformed or
// leaves the volume's nVolumeClusters clusters.
bool ShredRunsOnDisk(const ShredExtents& ext, int64_t nVolumeClusters,
                     std::vector<std::pair<int64_t, int64_t>>& vecOut);

struct ShredRawVolume {
    uint32_t nDisk = 0;
    int64_t nPartStart = 0;          // the partition's first sector, from the live volume
    uint32_t nBytesPerSector = 512;
    uint32_t nClusterBytes = 4096;
    int64_t nVolumeClusters = 0;
};

// Random data over every cluster of the runs, then zeros over them for the
// zero method. Writes go through the sector I/O in pieces of at most one
// shred block.
ShredResult ShredClusterRuns(const ShredRawVolume& vol, const ShredExtents& ext, int32_t nMethod, CShredFill& fill);

} // namespace uim
