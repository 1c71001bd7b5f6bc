// The usage event of a start: how many disks and partitions the program
// found, and how many of the partitions are encrypted, unknown, unformatted
// or unallocated space.
#pragma once

#include <string>

class IDiskMgr;

namespace uim {

struct LaunchCounts {
    int nDisks = 0;
    int nPartitions = 0;   // every entry of every disk's list, free space included
    int nEncrypted = 0;
    int nUnknown = 0;
    int nUnformatted = 0;
    int nUnallocated = 0;
};

// One entry of a disk's list, counted once: a BitLocker volume as encrypted,
// otherwise by its file-system code.
void CountLaunchPartition(LaunchCounts& counts, bool bBitLocker, int nFileSystem);
// Every disk and entry of a layout snapshot (none: all 0).
LaunchCounts CountLaunch(IDiskMgr* pSnapshot);
// The event's label.
std::string LaunchStatsLabel(const LaunchCounts& counts);

} // namespace uim
