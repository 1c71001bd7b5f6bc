// The decisions of the resize and move dialog that need no window: what its
// OK road queues from the fields and the bar, and the steps of the amount
// fields of the allocate dialog and of the resize dialog's allocate mode.
// File-system limits come in from the file system's row (the caller fills
// MovsizeFs); nothing here tells file systems apart by their codes.
#pragma once

#include <cstdint>

namespace uim {

// What the OK road needs of the partition's file system.
struct MovsizeFs {
    bool bResizes = true;          // its engine resizes it (else: moved only)
    int nSmallFatCode = -1;        // the code a volume of kSmallFatSectors or fewer becomes (-1: keeps its own)
};

// FAT16 volumes this small are written as FAT12.
constexpr int64_t kSmallFatSectors = 32130;

// Bits of the change masks: the start moved, the size changed.
constexpr unsigned kChangeStart = 1, kChangeSize = 2;

struct MovsizeOkInput {
    int64_t nOrigStart = 0;        // start and file-system sectors when the dialog opened
    int64_t nOrigSize = 0;
    int64_t nStart = 0;            // what the fields and the bar hold now
    int64_t nSize = 0;
    int64_t nFreeBefore = 0;
    int64_t nBarMinStart = 0;      // the bar's free range starts here
    int nTrackSectors = 63;
    int64_t nCylinderSectors = 16065;
    unsigned nBarChanges = 0;      // the bar's own change mask
    unsigned nFieldChanges = 0;    // the dialog's fields' change mask
    bool bAlign = false;           // the 1 MiB box is ticked
    bool bLogical = false;
    bool bPartitionBefore = false; // a table entry lies before the new start
    int nFsCode = 0;
    MovsizeFs fs;
};

struct MovsizeOkResult {
    bool bQueue = false;           // false: the dialog ends with nothing queued
    int64_t nStart = 0;
    int64_t nSize = 0;
    int nFsCode = 0;
    int nAlign = 0;                // the record's alignment flag
};

// The resize OK road: start at the first track, the unchanged side kept,
// the small-FAT retype, 1 MiB alignment and a logical's first cylinder.
MovsizeOkResult MovsizeOkRoad(const MovsizeOkInput& in);

// The app mover's note of the resize dialog: the running Windows' partition
// with less than 20 % free (whole per cents); a partition of no size never.
bool ShowsLowSpaceNote(bool bRunningWindows, int64_t nTotal, int64_t nUsed);
// A note text longer than this is laid out on two lines.
constexpr size_t kNoteOneLineChars = 125;

// A drag of the note view's size bar, ended: what the main window queues
// without a dialog.
struct BarDropInput {
    int64_t nOldStart = 0;         // the partition's start and file-system sectors now
    int64_t nOldSize = 0;
    int64_t nStart = 0;            // the bar's record of the drop
    int64_t nSize = 0;
    int64_t nFreeBefore = 0;
    int64_t nFreeAfter = 0;
    int64_t nBarMinStart = 0;      // the bar's free range starts here
    unsigned nChanges = 0;         // the bar's change mask (kChangeStart, kChangeSize)
    int nTrackSectors = 63;
    int64_t nCylinderSectors = 16065;
    int64_t nDiskSectors = 0;
    uint32_t nBytesPerSector = 512;
};
struct BarDropResult {
    bool bQueue = false;
    int64_t nStart = 0;
    int64_t nSize = 0;
};
// The first track for a drop at the disk's front, the unchanged side kept,
// a remainder of less than a cylinder behind a moved end taken in.
BarDropResult BarDropRoad(const BarDropInput& in);

// The smallest size the size field of the resize dialog leaves: the used
// sectors plus one cylinder, and no less than the file system's own minimum.
int64_t MovsizeMinimum(int64_t nUsed, int64_t nCylinder, int64_t nFsMinimum);

// The allocate dialog's amount, in sectors of nBytesPerSector.
struct AllocateLimits {
    int64_t nMinimum = 0;          // 100 MiB
    int64_t nMaximum = 0;          // the source keeps its used sectors and 512 MiB
    int64_t nDefault = 0;          // half of what could go
    bool bPossible = false;        // the maximum reaches the minimum
};
AllocateLimits AllocateAmountLimits(int64_t nSourceTotal, int64_t nSourceUsed, uint32_t nBytesPerSector);
// A typed amount held within the limits (OK clamps again).
int64_t ClampAllocateAmount(const AllocateLimits& lim, int64_t nAmount);
// A spin click: a negative delta is the upper arrow.
int64_t StepAllocateAmount(const AllocateLimits& lim, int64_t nAmount, int nDelta, uint32_t nBytesPerSector);
// Below this the allocate mode's OK queues nothing (64 MiB).
int64_t AllocateSmallest(uint32_t nBytesPerSector);

// The size spin of the resize dialog's allocate mode: this partition's new
// size t after a click, given its size T1 and the source's T2 and used U2;
// t unchanged when the step is refused.
int64_t StepAllocateModeSize(int64_t t, int nDelta, int64_t T1, int64_t T2, int64_t U2, uint32_t nBytesPerSector);

} // namespace uim
