// A partition as the boot store names it (MBR disk signature and byte
// offset, or GPT disk and partition GUIDs), found from a volume's NT device
// name ("\Device\HarddiskVolume3") or from its disk and start sector. The
// volume's place comes from the engine's volume services, the identifiers
// from the disk's own table, read through DiskControl.
#pragma once

#include <cstdint>
#include <string>

#include "baselib/bcdvalue.h"

namespace NQBASE_STATIC {

// The partition that starts at the sector of the disk. An MBR disk gives its
// signature and the byte offset; a GPT disk (one whose sector 0 is a
// protective MBR) its disk GUID and the entry's partition GUID, from a sound
// table only. False when the disk cannot be read or has no such partition.
bool GetPartitionIdOnDisk(uint32_t nDisk, uint64_t nStartSector, BcdPartitionId* pId);

// The same for a volume device; false for a name no partition answers to.
bool GetPartitionIdOfVolume(const std::wstring& strDevice, BcdPartitionId* pId);

}  // namespace NQBASE_STATIC
