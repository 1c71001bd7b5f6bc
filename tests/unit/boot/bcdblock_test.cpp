// The store's partition blocks, the recovery record beside the store and the
// byte patch, as tables of golden bytes; the patch also on files (both
// builds, so Windows' own file calls run it too).
#include "boot/bcdblock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testenv.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const char* psz)
{
    Bytes v;
    for (const char* p = psz; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        v.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return v;
}

BcdPartitionId Mbr(uint64_t nOffset, uint32_t nSignature)
{
    BcdPartitionId id;
    id.isMbr = true;
    id.nByteOffset = nOffset;
    id.nSignature = nSignature;
    return id;
}

BcdPartitionId Gpt(uint8_t nPart, uint8_t nDisk)
{
    BcdPartitionId id;
    for (uint8_t i = 0; i < 16; ++i) {
        id.partGuid[i] = static_cast<uint8_t>(nPart + i);
        id.diskGuid[i] = static_cast<uint8_t>(nDisk + i);
    }
    return id;
}

TEST(BcdBlocks, DeviceBlockAndRecordBytes)
{
    const struct {
        const char* pszWhat;
        BcdPartitionId id;
        const char* pszBlock;
        const char* pszRecord;
    } rows[] = {
        {"mbr", Mbr(0x100000, 0x5EED1234),
         "0000100000000000 0000000000000000 00000000 01000000 3412ED5E000000000000000000000000",
         "0100000000000000 0000100000000000 3412ED5E00000000 00000000000000000000000000000000"},
        {"gpt", Gpt(0x10, 0xA0),
         "101112131415161718191A1B1C1D1E1F 00000000 00000000 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF",
         "0000000000000000 101112131415161718191A1B1C1D1E1F A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pszWhat);
        Bytes block(BCD_DEVICE_BLOCK_BYTES), record(BCD_DEVICE_RECORD_BYTES);
        EncodeDeviceBlock(r.id, block.data());
        EncodeDeviceRecord(r.id, record.data());
        EXPECT_EQ(block, Hex(r.pszBlock));
        EXPECT_EQ(record, Hex(r.pszRecord));
        BcdPartitionId fromBlock, fromRecord;
        ASSERT_TRUE(DecodeDeviceBlock(block.data(), &fromBlock));
        ASSERT_TRUE(DecodeDeviceRecord(record.data(), &fromRecord));
        for (const BcdPartitionId* p : {&fromBlock, &fromRecord}) {
            EXPECT_EQ(p->isMbr, r.id.isMbr);
            EXPECT_EQ(p->nByteOffset, r.id.nByteOffset);
            EXPECT_EQ(p->nSignature, r.id.nSignature);
            EXPECT_EQ(Bytes(p->partGuid, p->partGuid + 16), Bytes(r.id.partGuid, r.id.partGuid + 16));
            EXPECT_EQ(Bytes(p->diskGuid, p->diskGuid + 16), Bytes(r.id.diskGuid, r.id.diskGuid + 16));
        }
    }
    // Blocks that are no partition block: a style of 2, a nonzero word at
    // 16, MBR padding that is not zero; a record kind of 2.
    Bytes block(BCD_DEVICE_BLOCK_BYTES);
    BcdPartitionId id;
    for (size_t nAt : {size_t(20), size_t(16), size_t(9), size_t(30)}) {
        EncodeDeviceBlock(Mbr(0x100000, 0x5EED1234), block.data());
        block[nAt] ^= 2;
        EXPECT_FALSE(DecodeDeviceBlock(block.data(), &id)) << nAt;
    }
    Bytes record(BCD_DEVICE_RECORD_BYTES, 0);
    record[0] = 2;
    EXPECT_FALSE(DecodeDeviceRecord(record.data(), &id));
}

TEST(BcdBlocks, RecoveryRecordBytes)
{
    RypRecord rec;
    rec.nDiskIndex = 1;
    rec.nTableIndex = 3;
    EncodeDeviceBlock(Mbr(0x200000, 0xCAFE0001), rec.block);
    const Bytes bytes = EncodeRypRecord(rec);
    EXPECT_EQ(bytes, Hex("01000000 03000000 0000200000000000 0000000000000000 00000000 01000000 0100FECA"
                         "000000000000000000000000"));
    RypRecord back;
    ASSERT_TRUE(DecodeRypRecord(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(EncodeRypRecord(back), bytes);
    // Not found: -1 and -1, still a record.
    RypRecord none;
    EncodeDeviceBlock(Gpt(1, 2), none.block);
    const Bytes noneBytes = EncodeRypRecord(none);
    EXPECT_EQ(Bytes(noneBytes.begin(), noneBytes.begin() + 8), Hex("FFFFFFFF FFFFFFFF"));
    EXPECT_TRUE(DecodeRypRecord(noneBytes.data(), noneBytes.size(), &back));
    EXPECT_EQ(back.nDiskIndex, -1);
    // Short, or an empty block: no record.
    EXPECT_FALSE(DecodeRypRecord(bytes.data(), RYP_RECORD_BYTES - 1, &back));
    EXPECT_FALSE(DecodeRypRecord(EncodeRypRecord(RypRecord()).data(), RYP_RECORD_BYTES, &back));
}

TEST(BcdBlocks, PatchReplacesEveryWholeCopyInsideTheWindow)
{
    Bytes oldBlock(BCD_DEVICE_BLOCK_BYTES), newBlock(BCD_DEVICE_BLOCK_BYTES);
    EncodeDeviceBlock(Mbr(0x100000, 0x11111111), oldBlock.data());
    EncodeDeviceBlock(Mbr(0x900000, 0x22222222), newBlock.data());
    // Stores made of filler with copies of the old block at given places.
    const struct {
        const char* pszWhat;
        size_t nSize;
        std::vector<size_t> vecAt;
        std::vector<bool> vecReplaced;
    } rows[] = {
        {"exactly one block", 40, {0}, {false}},
        {"one byte more", 41, {1}, {true}},
        {"two copies", 4096, {100, 3000}, {true, true}},
        {"back to back", 200, {10, 50}, {true, true}},
        {"none", 4096, {}, {}},
        {"at the end of the window and beyond it", STORE_PATCH_WINDOW + 100,
         {STORE_PATCH_WINDOW - 40, STORE_PATCH_WINDOW + 10}, {true, false}},
        {"across the end of the window", STORE_PATCH_WINDOW + 100, {STORE_PATCH_WINDOW - 20}, {false}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pszWhat);
        Bytes store(r.nSize, 0x5A);
        for (size_t nAt : r.vecAt)
            std::copy(oldBlock.begin(), oldBlock.end(), store.begin() + static_cast<std::ptrdiff_t>(nAt));
        Bytes want = store;
        size_t nWant = 0;
        for (size_t i = 0; i < r.vecAt.size(); ++i)
            if (r.vecReplaced[i]) {
                std::copy(newBlock.begin(), newBlock.end(), want.begin() + static_cast<std::ptrdiff_t>(r.vecAt[i]));
                ++nWant;
            }
        EXPECT_EQ(ReplaceDeviceBlocks(&store, oldBlock.data(), newBlock.data()), nWant);
        EXPECT_TRUE(store == want);
    }
}

// The patch on files: the store follows the recovery partition to its new
// place and the record goes; every other outcome leaves both files alone.
TEST(BcdBlocks, StoreFilePatchedFromTheRecord)
{
    zxtest::TempDir dir;
    const std::filesystem::path store = dir.Path() / "BCD", ryp = dir.Path() / "RYP";
    const BcdPartitionId oldId = Mbr(0x100000, 0x11111111), newId = Mbr(0x900000, 0x11111111);
    RypRecord rec;
    rec.nDiskIndex = 0;
    rec.nTableIndex = 2;
    EncodeDeviceBlock(oldId, rec.block);
    Bytes newBlock(BCD_DEVICE_BLOCK_BYTES);
    EncodeDeviceBlock(newId, newBlock.data());
    auto write = [](const std::filesystem::path& p, const Bytes& v) {
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
    };
    auto read = [](const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    Bytes storeBytes(8192, 0x33);
    std::copy(rec.block, rec.block + 40, storeBytes.begin() + 512);
    std::copy(rec.block, rec.block + 40, storeBytes.begin() + 6000);
    const RypPartitionFinder finder = [&](int32_t nDisk, int32_t nTable, BcdPartitionId* pId) {
        if (nDisk != 0 || nTable != 2)
            return false;
        *pId = newId;
        return true;
    };
    const RypPartitionFinder gone = [](int32_t, int32_t, BcdPartitionId*) { return false; };

    const struct {
        const char* pszWhat;
        Bytes record;
        bool bStore;
        const RypPartitionFinder* pFind;
        RypPatchResult want;
    } rows[] = {
        {"partition gone", EncodeRypRecord(rec), true, &gone, RypPatchResult::NoPartition},
        {"short record", Bytes(20, 1), true, &finder, RypPatchResult::NoRecord},
        {"no store", EncodeRypRecord(rec), false, &finder, RypPatchResult::NoStore},
        {"patched", EncodeRypRecord(rec), true, &finder, RypPatchResult::Patched},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pszWhat);
        std::filesystem::remove(store);
        write(ryp, r.record);
        if (r.bStore)
            write(store, storeBytes);
        EXPECT_EQ(PatchStoreFromRyp(zxtest::NativePath(store), zxtest::NativePath(ryp), *r.pFind), r.want);
        if (r.want != RypPatchResult::Patched) {
            EXPECT_EQ(read(ryp), r.record);
            if (r.bStore) {
                EXPECT_EQ(read(store), storeBytes);
            }
            continue;
        }
        Bytes want = storeBytes;
        std::copy(newBlock.begin(), newBlock.end(), want.begin() + 512);
        std::copy(newBlock.begin(), newBlock.end(), want.begin() + 6000);
        EXPECT_EQ(read(store), want);
        EXPECT_FALSE(std::filesystem::exists(ryp));
    }
    // Once more with the record back: the old blocks are gone, nothing changes.
    const Bytes patched = read(store);
    write(ryp, EncodeRypRecord(rec));
    EXPECT_EQ(PatchStoreFromRyp(zxtest::NativePath(store), zxtest::NativePath(ryp), finder), RypPatchResult::NoMatch);
    EXPECT_EQ(read(store), patched);
    EXPECT_TRUE(std::filesystem::exists(ryp));
}

}  // namespace
