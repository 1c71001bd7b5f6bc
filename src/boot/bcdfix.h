// The partitions a boot repair points a BCD store at, and where they are on
// the machine's disks.
//
// BcdFixParam (160 bytes, four 40-byte entries: system, boot, recovery, own):
//   0   style: 1 GPT, 0 MBR (32-bit)      4   0
//   8   MBR: disk signature (32-bit)       GPT: disk GUID (8-23)
//   16  MBR: partition byte offset (64-bit)
//   24                                     GPT: partition unique GUID (24-39)
// The own entry counts only when it is set (not all zero).
//
// Boot annotation: 16 bytes kept in the options-GUID place of the boot
// manager's device value of a template store. Byte i names the partition of
// the i-th described partition loader of the display order:
//   bits 7-4  disk number (0-7)
//   bits 3-0  the partition's place in its table + 1 (1-15): the GPT entry
//             array's index, or the MBR primary slot 0-3
// The list ends at the first byte that is 0 or has bit 7 set, or after 16
// bytes. A partition that cannot be named so (not found, disk 8 or higher,
// place 15 or higher) is written as 0xFF and ends the list there.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "baselib/bcdvalue.h"

struct BcdFixEntry {
    int32_t nStyle = 0;
    uint32_t nReserved = 0;
    uint8_t id[32] = {};
};

struct BcdFixParam {
    BcdFixEntry entries[4];
};
static_assert(sizeof(BcdFixEntry) == 40 && sizeof(BcdFixParam) == 160, "BcdFixParam is four 40-byte entries");

constexpr int BCD_FIX_SYSTEM = 0;
constexpr int BCD_FIX_BOOT = 1;
constexpr int BCD_FIX_RECOVERY = 2;
constexpr int BCD_FIX_OWN = 3;
constexpr int32_t BCD_FIX_STYLE_MBR = 0;
constexpr int32_t BCD_FIX_STYLE_GPT = 1;

BcdFixEntry MakeFixEntry(const NQBASE_STATIC::BcdPartitionId& id);
NQBASE_STATIC::BcdPartitionId FixEntryPartition(const BcdFixEntry& entry);
inline bool FixEntryIsGpt(const BcdFixEntry& entry) { return entry.nStyle == BCD_FIX_STYLE_GPT; }
// Same style and same identifiers (signature and offset, or both GUIDs).
bool SameFixEntry(const BcdFixEntry& a, const BcdFixEntry& b);
// Whether an entry is set (not all zero).
bool FixEntryIsSet(const BcdFixEntry& entry);

// A partition by its place: disk number and index in the disk's table; {-1, -1} when not found.
struct BcdPartLocation {
    int32_t nDisk = -1;
    int32_t nPart = -1;
    bool operator==(const BcdPartLocation&) const = default;
};

constexpr size_t BCD_ANNOTATION_BYTES = 16;
using BcdAnnotation = std::array<uint8_t, BCD_ANNOTATION_BYTES>;

BcdAnnotation EncodeBootAnnotation(const std::vector<BcdPartLocation>& locations);
std::vector<BcdPartLocation> DecodeBootAnnotation(const uint8_t* pBytes);

// The disks of the machine are looked at by number, 0 up to this bound; a
// number that does not open is passed over, not the end of the walk.
constexpr uint32_t BCD_MAX_DISKS = 255;

// Lookups over the disks. A GPT disk is read through its checked header
// (entry LBA, count and size) with its own sector size; empty entries are
// passed over. An MBR disk's four primary slots give byte offsets of start
// LBA x its sector size. False, with the outputs untouched, when nothing matches.
bool FindGptPartitionOnDisks(const uint8_t* pDiskGuid, const uint8_t* pPartGuid, BcdPartLocation* pLocation);
bool FindMbrPartitionOnDisks(uint32_t nSignature, uint64_t nByteOffset, BcdPartLocation* pLocation);
// The disk GUID of the GPT disk holding the partition; optionally the entry's
// 1-based number and its bytes (one entry's size, at least 128 bytes).
bool FindGptDiskGuidOnDisks(const uint8_t* pPartGuid, uint8_t* pDiskGuid, uint32_t* pEntryNumber,
                            std::vector<uint8_t>* pEntry);
// The identifiers of the partition at (disk, index): a GPT disk's entry, or an
// MBR disk's primary slot 0-3. False for a disk that cannot be read or an
// empty or missing slot.
bool GetPartitionAtLocation(int32_t nDisk, int32_t nPart, NQBASE_STATIC::BcdPartitionId* pId);
