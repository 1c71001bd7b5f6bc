#include "boot/bcdblock.h"

#include <algorithm>
#include <cstring>

#include "boot/bcdlayout.h"
#include "boot/hostedit.h"
#include "engine/report/logfile.h"
#include "ondisk/lebytes.h"
#include "platform/volfiles.h"

namespace {

// A device block is the partition field of a device value (bcdlayout.h).
constexpr size_t kBlockStyle = bcdlayout::FIELD_STYLE;
constexpr size_t kBlockDisk = bcdlayout::FIELD_DISK;
constexpr uint32_t kStyleMbr = bcdlayout::STYLE_MBR;
constexpr size_t kRecordId = 8;
constexpr size_t kRecordSignature = 16;
constexpr size_t kRecordDiskGuid = 24;
constexpr uint8_t kKindMbr = 1;
// The record file is small; a store file larger than this is not a store.
constexpr uint64_t kStoreReadLimit = 256u << 20;

bool AllZero(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

}  // namespace

void EncodeDeviceBlock(const BcdPartitionId& id, uint8_t* p)
{
    std::memset(p, 0, BCD_DEVICE_BLOCK_BYTES);
    if (id.isMbr) {
        PutLe64(p, id.nByteOffset);
        PutLe32(p + kBlockStyle, kStyleMbr);
        PutLe32(p + kBlockDisk, id.nSignature);
    } else {
        std::memcpy(p, id.partGuid, 16);
        std::memcpy(p + kBlockDisk, id.diskGuid, 16);
    }
}

bool DecodeDeviceBlock(const uint8_t* p, BcdPartitionId* pId)
{
    const uint32_t nStyle = GetLe32(p + kBlockStyle);
    if (nStyle > kStyleMbr || !AllZero(p + 16, 4))
        return false;
    *pId = BcdPartitionId();
    pId->isMbr = nStyle == kStyleMbr;
    if (pId->isMbr) {
        if (!AllZero(p + 8, 8) || !AllZero(p + kBlockDisk + 4, 12))
            return false;
        pId->nByteOffset = GetLe64(p);
        pId->nSignature = GetLe32(p + kBlockDisk);
    } else {
        std::memcpy(pId->partGuid, p, 16);
        std::memcpy(pId->diskGuid, p + kBlockDisk, 16);
    }
    return true;
}

void EncodeDeviceRecord(const BcdPartitionId& id, uint8_t* p)
{
    std::memset(p, 0, BCD_DEVICE_RECORD_BYTES);
    if (id.isMbr) {
        p[0] = kKindMbr;
        PutLe64(p + kRecordId, id.nByteOffset);
        PutLe32(p + kRecordSignature, id.nSignature);
    } else {
        std::memcpy(p + kRecordId, id.partGuid, 16);
        std::memcpy(p + kRecordDiskGuid, id.diskGuid, 16);
    }
}

bool DecodeDeviceRecord(const uint8_t* p, BcdPartitionId* pId)
{
    if (p[0] > kKindMbr)
        return false;
    *pId = BcdPartitionId();
    pId->isMbr = p[0] == kKindMbr;
    if (pId->isMbr) {
        pId->nByteOffset = GetLe64(p + kRecordId);
        pId->nSignature = GetLe32(p + kRecordSignature);
    } else {
        std::memcpy(pId->partGuid, p + kRecordId, 16);
        std::memcpy(pId->diskGuid, p + kRecordDiskGuid, 16);
    }
    return true;
}

std::vector<uint8_t> EncodeRypRecord(const RypRecord& rec)
{
    std::vector<uint8_t> v(RYP_RECORD_BYTES, 0);
    PutLe32(v.data(), static_cast<uint32_t>(rec.nDiskIndex));
    PutLe32(v.data() + 4, static_cast<uint32_t>(rec.nTableIndex));
    std::memcpy(v.data() + 8, rec.block, BCD_DEVICE_BLOCK_BYTES);
    return v;
}

bool DecodeRypRecord(const uint8_t* pBytes, size_t nBytes, RypRecord* pRec)
{
    if (!pBytes || nBytes < RYP_RECORD_BYTES || AllZero(pBytes + 8, BCD_DEVICE_BLOCK_BYTES))
        return false;
    pRec->nDiskIndex = static_cast<int32_t>(GetLe32(pBytes));
    pRec->nTableIndex = static_cast<int32_t>(GetLe32(pBytes + 4));
    std::memcpy(pRec->block, pBytes + 8, BCD_DEVICE_BLOCK_BYTES);
    return true;
}

size_t ReplaceDeviceBlocks(std::vector<uint8_t>* pStore, const uint8_t* pOld, const uint8_t* pNew)
{
    const size_t n = std::min(pStore->size(), STORE_PATCH_WINDOW);
    if (n <= BCD_DEVICE_BLOCK_BYTES)
        return 0;
    size_t nReplaced = 0;
    uint8_t* p = pStore->data();
    for (size_t i = 0; i + BCD_DEVICE_BLOCK_BYTES <= n;) {
        if (std::memcmp(p + i, pOld, BCD_DEVICE_BLOCK_BYTES) == 0) {
            std::memcpy(p + i, pNew, BCD_DEVICE_BLOCK_BYTES);
            ++nReplaced;
            i += BCD_DEVICE_BLOCK_BYTES;
        } else {
            ++i;
        }
    }
    return nReplaced;
}

RypPatchResult PatchStoreFromRyp(const std::wstring& strStore, const std::wstring& strRyp,
                                 const RypPartitionFinder& find)
{
    ILogFile* pLog = GetObjectLog();
    std::vector<uint8_t> record;
    RypRecord rec;
    if (!ReadSeamFile(strRyp, &record, RYP_RECORD_BYTES * 16) ||
        !DecodeRypRecord(record.data(), record.size(), &rec)) {
        pLog->Write("%s: No usable recovery record beside the store.", ZX_LOC);
        return RypPatchResult::NoRecord;
    }
    BcdPartitionId now;
    if (!find || !find(rec.nDiskIndex, rec.nTableIndex, &now)) {
        pLog->Write("%s: The recovery partition (disk %d, table index %d) is not there any more.", ZX_LOC,
                    rec.nDiskIndex, rec.nTableIndex);
        return RypPatchResult::NoPartition;
    }
    uint8_t block[BCD_DEVICE_BLOCK_BYTES];
    EncodeDeviceBlock(now, block);
    std::vector<uint8_t> store;
    if (!ReadSeamFile(strStore, &store, kStoreReadLimit)) {
        pLog->Write("%s: The store cannot be read.", ZX_LOC);
        return RypPatchResult::NoStore;
    }
    const std::vector<uint8_t> before = store;
    if (ReplaceDeviceBlocks(&store, rec.block, block) == 0)
        return RypPatchResult::NoMatch;
    if (!WriteSeamFile(strStore, store)) {
        pLog->Write("%s: The patched store could not be written; its old bytes are put back.", ZX_LOC);
        if (!WriteSeamFile(strStore, before))
            pLog->Write("%s: The store's old bytes could not be put back either.", ZX_LOC);
        return RypPatchResult::WriteFailed;
    }
    if (!PlatGetVolFiles()->DeleteFile(strRyp))
        pLog->Write("%s: The recovery record could not be deleted; a second patch finds nothing to change.", ZX_LOC);
    return RypPatchResult::Patched;
}
