// How the boot store names a partition of a layout, and the recovery
// record's partition found again there and carried into a store file.
#include "engine/exec/mgrhelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "sectortest.h"
#include "engine/core/snaplookup.h"
#include "testenv.h"

using namespace sectortest;

namespace {

class StoreIdentities : public ExecFixture {};

TEST_F(StoreIdentities, MbrAndGptPartitionsAsTheStoreNamesThem)
{
    int32_t nMbr = NewImage(4096, 40000);
    WriteSectors(nMbr, 0, zxtest::MakeMbrSector(4096, {{0, 0x07, 256, 10000}, {0, 0x0C, 10256, 20000}}, true,
                                                0x5EED1234));
    int32_t nGpt = NewImage(512, 200000);
    zxtest::WriteGpt(PathOf(nGpt), 512, 200000,
                     {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 99999, "a"},
                      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 100000, 150000, "b"}},
                     "11223344-5566-7788-99AA-BBCCDDEEFF00");
    Load();
    const std::vector<uint8_t> entries = ReadSectors(nGpt, 2, 1);
    const RypPartitionFinder find = CMgrHelp::RypFinder(Last());
    // A partition by its first sector (its table index is the layout's
    // own, which the record keeps), or a table index no partition has.
    const struct {
        int32_t nDisk;
        int64_t nStart;        // 0: use nTable as it is
        int32_t nTable;
        bool bFound;
        uint64_t nOffset;      // MBR
        size_t nEntry;         // GPT: which entry's unique GUID
    } rows[] = {
        {nMbr, 10256, 0, true, 10256ull * 4096, 0},
        {nMbr, 256, 0, true, 256ull * 4096, 0},
        {nMbr, 0, 9, false, 0, 0},
        {nGpt, 100000, 0, true, 0, 1},
        {nGpt, 2048, 0, true, 0, 0},
        {7, 0, 0, false, 0, 0},
        {nGpt, 0, -1, false, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.nDisk) + "/" + std::to_string(r.nStart) + "/" + std::to_string(r.nTable));
        int32_t nTable = r.nTable;
        if (r.nStart) {
            IPart* p = FindPart(Last(), r.nDisk, r.nStart);
            ASSERT_NE(p, nullptr);
            nTable = p->GetTableIndex();
        }
        BcdPartitionId id;
        ASSERT_EQ(find(r.nDisk, nTable, &id), r.bFound);
        if (!r.bFound)
            continue;
        EXPECT_EQ(id.isMbr, r.nDisk == nMbr);
        if (id.isMbr) {
            EXPECT_EQ(id.nByteOffset, r.nOffset);
            EXPECT_EQ(id.nSignature, 0x5EED1234u);
        } else {
            EXPECT_EQ(0, std::memcmp(id.partGuid, &entries[r.nEntry * 128 + 16], 16));
            EXPECT_EQ(std::vector<uint8_t>(id.diskGuid, id.diskGuid + 16),
                      zxtest::GuidBytes("11223344-5566-7788-99AA-BBCCDDEEFF00"));
        }
    }
}

// A recovery partition that moved: the record written while it was at its
// old place, the layout read after the move, the store follows.
TEST_F(StoreIdentities, StoreFollowsTheRecoveryPartition)
{
    int32_t nDisk = NewImage(512, 100000);
    WriteSectors(nDisk, 0, zxtest::MakeMbrSector(512, {{0, 0x07, 2048, 40000}, {0, 0x27, 50000, 20000}}, true,
                                                 0xCAFE0001));
    Load();
    BcdPartitionId before;
    before.isMbr = true;
    before.nByteOffset = 42048ull * 512;  // where it was
    before.nSignature = 0xCAFE0001;
    RypRecord rec;
    rec.nDiskIndex = nDisk;
    rec.nTableIndex = FindPart(Last(), nDisk, 50000)->GetTableIndex();
    EncodeDeviceBlock(before, rec.block);
    const std::filesystem::path store = m_dir.Path() / "BCD", ryp = m_dir.Path() / "RYP";
    std::vector<uint8_t> storeBytes(4096, 0x77);
    std::copy(rec.block, rec.block + 40, storeBytes.begin() + 1000);
    const std::vector<uint8_t> recBytes = EncodeRypRecord(rec);
    std::ofstream(store, std::ios::binary).write(reinterpret_cast<const char*>(storeBytes.data()), 4096);
    std::ofstream(ryp, std::ios::binary).write(reinterpret_cast<const char*>(recBytes.data()), 48);
    EXPECT_EQ(PatchStoreFromRyp(zxtest::NativePath(store), zxtest::NativePath(ryp), CMgrHelp::RypFinder(Last())),
              RypPatchResult::Patched);
    const std::vector<uint8_t> after = zxtest::ReadAt(store, 1000, 40);
    BcdPartitionId now;
    ASSERT_TRUE(DecodeDeviceBlock(after.data(), &now));
    EXPECT_EQ(now.nByteOffset, 50000ull * 512);
    EXPECT_EQ(now.nSignature, 0xCAFE0001u);
}

}  // namespace
