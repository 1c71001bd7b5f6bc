// What is wrong with a disk's partition tables, read straight from its
// sectors: overlapping entries, entries over table sectors or past the end,
// logical partitions outside their extended partition, chains the reader
// cannot follow, GPTs that fail their checks, hybrid and orphaned protective
// MBRs. A disk with such a fault is read-only for partition and file-system
// writes; these helpers give the refusal texts.
#pragma once

#include <string>
#include <vector>

#include "engine/core/engine.h"

struct LayoutFaults {
    std::vector<std::string> vecFaults;  // each in words, e.g. "partitions 1 and 2 overlap"
    bool bMayHoldParts = false;          // partitions may exist that were not read
};

// Reads the tables of pDisk and tells what is wrong with them.
LayoutFaults ReadLayoutFaults(IDisk* pDisk);

// Runs ReadLayoutFaults, records the result on the disk and logs it.
void CheckDiskLayout(IDisk* pDisk);

// The one-line warning of a damaged disk ("Disk 2: the partition table is
// damaged: partitions 1 and 2 overlap"); empty when the disk is whole.
std::wstring LayoutWarning(IDisk* pDisk);

// The one-line warning of a write-protected disk ("Disk 2 is
// write-protected."); empty when it may be written.
std::wstring ReadOnlyWarning(IDisk* pDisk);
// Why any write to pDisk is refused because it is write-protected; empty
// when it is not.
std::wstring ReadOnlyRefusal(IDisk* pDisk);
// Why a write to partitions or file systems of pDisk is refused because its
// layout is damaged; empty when it is whole.
std::wstring LayoutRefusal(IDisk* pDisk);
// Why a write to partitions or file systems of pDisk is refused (it is
// write-protected, or its layout is damaged); empty when it may be written.
std::wstring DiskWriteRefusal(IDisk* pDisk);

// Why initialising pDisk is refused: the disk shows partitions, or may hold
// some that could not be read. Empty when it may be initialised.
std::wstring InitDiskRefusal(IDisk* pDisk);
// The second half alone: why a whole-disk rewrite of pDisk is refused while
// partitions that could not be read may lie on it, or while it is
// write-protected. Empty when none may and it may be written.
std::wstring UnreadPartsRefusal(IDisk* pDisk);

// Why the MBR writer would refuse these entries (those of one disk that are
// not free space): more primaries than the MBR holds beside the extended
// partition, a start, size or extended boot record past the 32-bit fields,
// an entry of 0 sectors, an extended partition too long for its entry. Empty
// when they can be written. A queue asks it before it takes a change, the
// writer before it writes, so both give the same text.
std::wstring MbrEntriesRefusal(const std::vector<IPart*>& vecEntries);
// The same for the entries of a layout; empty for a GPT disk.
std::wstring MbrTableRefusal(IPartMgr* pPm);
