// The numbers boot.ini's ARC paths give the partitions of an MBR disk, and
// boot.ini kept in step when a layout change renumbers them.
//
// Windows numbers a disk's partitions from 1: the primary partitions in the
// order of their table slots (empty slots and extended containers take no
// number), then the logical partitions in the order of their chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boot/bootini.h"

struct ArcLayoutEntry {
    uint64_t nStart = 0;   // first sector
    uint8_t nType = 0;     // the table's type byte; 0 is no partition
    bool bLogical = false;
    uint32_t nSlot = 0;    // primary: its slot 0-3; logical: its place in the chain
};

// One number per entry, in the entries' order; 0 for an entry without one.
std::vector<uint32_t> ArcPartitionNumbers(const std::vector<ArcLayoutEntry>& layout);

// The change records for boot.ini when a disk's layout went from the old
// entries to the new ones: every partition at the same first sector in both
// whose number changed (and every one when the signature changed).
std::vector<BootIniChange> ArcRenumbering(const ArcPath& disk, uint32_t nOldSignature,
                                          const std::vector<ArcLayoutEntry>& oldLayout, uint32_t nNewSignature,
                                          const std::vector<ArcLayoutEntry>& newLayout);

// boot.ini in the root of a volume (its files through the volume-file seam)
// rewritten with the changes: 1 when it is in step or there is none, 0 when
// it could not be read or written (then it is as it was, or the failure was
// logged as such).
int UpdateBootIniOnVolume(const std::wstring& strVolumeRoot, const std::vector<BootIniChange>& changes);
