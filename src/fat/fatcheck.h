// Whether a FAT12, FAT16 or FAT32 volume may be rewritten, asked before an
// engine writes anything. The movers copy the clusters the first FAT marks
// used, and the resizers rebuild the FAT from the chains they walk: both are
// safe only where the copies of the FAT agree (a chain only the second copy
// holds would be dropped) and every chain the folders name can be walked to
// its end without meeting a free, bad or foreign cluster, or one that
// another file claims too. A volume that fails has errors only a check can
// put right. FAT32 volumes that keep one active FAT (mirroring off) have no
// copies to compare. The check reads and never writes.
#pragma once

#include <cstdint>
#include <string>

class IProgress;

struct FatCheckRequest {
    int32_t nDisk = 0;
    uint64_t nStart = 0;          // absolute first sector of the volume
    uint64_t nPartSectors = 0;    // the entry's sectors; 0: not compared
};

// 0 when the volume may be rewritten; else the error code, also put on the
// progress object: 222 (the volume has errors), 21 (no memory), 22 (the disk
// does not open), 33 (it cannot be read). The reason goes to the log; pWhy
// receives it too when given.
int FatCheckVolume(const FatCheckRequest& req, IProgress* pProgress, std::string* pWhy = nullptr);

// A FAT32 resize in place, planned to its end and not begun: whether the
// resizer would refuse it (FAT12 and FAT16 are not resized, the cluster size
// the layout knows is not the volume's, a size the boot sector or FAT32 cannot
// take, files too fragmented for the room) before it writes anything. 0 when
// it would run; else its code, also on the progress object (which the
// resizer's steps need: 32 without one).
struct FatResizePlanRequest {
    int32_t nDisk = 0;
    uint64_t nStart = 0;
    uint64_t nOldSectors = 0;   // the volume's sectors
    uint64_t nNewSectors = 0;
    uint16_t nOldSpc = 0;
    uint16_t nNewSpc = 0;
};
int FatPlanResize(const FatResizePlanRequest& req, IProgress* pProgress);
