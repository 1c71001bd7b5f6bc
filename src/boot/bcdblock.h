// The partition blocks of the boot store's devices, the recovery partition's
// record kept beside the store ("RYP"), and the byte patch that carries the
// store's references to that partition to where it is now.
//
// Device block (40 bytes, the partition part of a store device value; the
// patch searches the store file for it byte for byte):
//   0  16  MBR: the partition's byte offset (8) and 8 zero bytes; GPT: its unique GUID
//   16  4  zero
//   20  4  style: 1 MBR, 0 GPT
//   24 16  MBR: the disk signature (4) and 12 zero bytes; GPT: the disk GUID
// Device record (40 bytes, the form the store service takes):
//   0   1  kind: 0 GPT, 1 MBR (the rest of the first 8 bytes zero)
//   8      GPT: the unique GUID (16), the disk GUID at 24 (16)
//          MBR: the byte offset (8), the disk signature at 16 (4)
// Recovery record "RYP" (48 bytes):
//   0   4  disk index of the recovery partition (signed, -1: not found)
//   4   4  its table index (signed, -1: not found)
//   8  40  its device block as the store holds it
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "baselib/bcdvalue.h"

constexpr size_t BCD_DEVICE_BLOCK_BYTES = 40;
constexpr size_t BCD_DEVICE_RECORD_BYTES = 40;
constexpr size_t RYP_RECORD_BYTES = 48;
// The patch looks at the first 4 MiB of a store file only.
constexpr size_t STORE_PATCH_WINDOW = 4u << 20;

using NQBASE_STATIC::BcdPartitionId;

void EncodeDeviceBlock(const BcdPartitionId& id, uint8_t* pBlock);
// False when the style word is neither 0 nor 1, or a field that must be zero is not.
bool DecodeDeviceBlock(const uint8_t* pBlock, BcdPartitionId* pId);
void EncodeDeviceRecord(const BcdPartitionId& id, uint8_t* pRecord);
// False when the kind byte is neither 0 nor 1.
bool DecodeDeviceRecord(const uint8_t* pRecord, BcdPartitionId* pId);

struct RypRecord {
    int32_t nDiskIndex = -1;
    int32_t nTableIndex = -1;
    uint8_t block[BCD_DEVICE_BLOCK_BYTES] = {};
};
std::vector<uint8_t> EncodeRypRecord(const RypRecord& rec);
// False when fewer than 48 bytes are given or the device block is all zeros.
bool DecodeRypRecord(const uint8_t* pBytes, size_t nBytes, RypRecord* pRec);

// Replaces every copy of the old block in the first STORE_PATCH_WINDOW bytes
// of the store by the new one; the number replaced. A store of 40 bytes or
// less is never changed; a replaced block is not searched again.
size_t ReplaceDeviceBlocks(std::vector<uint8_t>* pStore, const uint8_t* pOld, const uint8_t* pNew);

// Where the record's partition is now: its identity from the disk and table
// index of the record; false when no such partition is there.
using RypPartitionFinder = std::function<bool(int32_t nDiskIndex, int32_t nTableIndex, BcdPartitionId* pId)>;

enum class RypPatchResult {
    Patched,     // blocks replaced, the store written, the record deleted
    NoMatch,     // nothing matched: store and record as they were
    NoRecord,    // no record, a short one, or one with an empty block
    NoPartition, // the record's partition is not on its disk any more
    NoStore,     // the store cannot be read
    WriteFailed, // the store could not be written; its old bytes were put back
};
// The store and record are files of the volume-file seam. After a patch the
// record is deleted, so running it again changes nothing.
RypPatchResult PatchStoreFromRyp(const std::wstring& strStore, const std::wstring& strRyp,
                                 const RypPartitionFinder& find);
