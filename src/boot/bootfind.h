// The Windows partitions a system partition boots: the OS loaders of its BCD
// store ("\EFI\Microsoft\Boot\BCD", then "\Boot\BCD") and the entries of its
// boot.ini ("\boot.ini", then "\Boot\boot.ini"), found on the disks as they
// are now.
//
// Store: every object of the display order whose application path holds
// "winload." (any case) names its partition by its device element. A
// loader's device of 80 bytes or less voids the store's whole answer (it is
// not a device this code can read). The display order is walked only as far
// as its value's length reaches.
// boot.ini: the lines of the [operating systems] section (and after) whose
// key holds multi(, disk(, rdisk(, partition( and "windows" (any case);
// disk(D) names the disk (0: the system partition's own disk) and
// partition(N) the N-th partition of its table, primaries first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "baselib/bcdvalue.h"

// A partition by the disk that holds it and its start sector.
struct BootPartPlace {
    uint32_t nDisk = 0;
    int64_t nStartSector = -1;
    bool operator==(const BootPartPlace&) const = default;
};

// The loaders' partitions of a store file, in display order; false (and
// nothing) when the store does not open or a loader's device is too short.
bool ReadStoreLoaderPartitions(const std::wstring& strStore, std::vector<NQBASE_STATIC::BcdPartitionId>* pIds);
// The (disk, partition number) pairs of a boot.ini's Windows entries.
std::vector<std::pair<uint32_t, uint32_t>> ParseBootIniEntries(const std::string& strText);
// Where the partition a store names starts now; false when no disk has it.
bool LocateStorePartition(const NQBASE_STATIC::BcdPartitionId& id, BootPartPlace* pPlace);
// Everything a system partition's folder (its root, as a path of this
// machine) names: the store's loaders first, then boot.ini's entries.
std::vector<BootPartPlace> FindBootPartitions(const std::wstring& strSystemRoot, uint32_t nSystemDisk);
