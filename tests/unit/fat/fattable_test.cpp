#include "fat/fattable.h"
#include "fattest.h"

using namespace fattest;

namespace {

SynthVolume Volume(int32_t nFsType)
{
    SynthVolume v;
    v.nFsType = nFsType;
    if (nFsType == FAT_FS_FAT32) {
        v.nSectorsPerFat = 32;
        v.nTotalSectors = 32 + 64 + 3000;
    } else {
        v.nReserved = 1;
        v.nRootEntries = 512;
        v.nSectorsPerFat = 16;
        v.nTotalSectors = 1 + 32 + 32 + 3000;
    }
    return v;
}

uint32_t EndMark(int32_t nFsType)
{
    return nFsType == FAT_FS_FAT32 ? 0x0FFFFFFF : (nFsType == FAT_FS_FAT16 ? 0xFFFF : 0xFFF);
}

uint32_t BadMark(int32_t nFsType)
{
    return nFsType == FAT_FS_FAT32 ? FAT32_BAD : (nFsType == FAT_FS_FAT16 ? FAT16_BAD : FAT12_BAD);
}

} // namespace

// A chain 5 -> 9 -> 6 -> last, where last is the case's value.
TEST(FatChain, WalksAndStopsAsTheTableSays)
{
    struct Case {
        const char* pszName;
        uint32_t (*pfnLast)(int32_t nFsType, uint32_t n);
        uint32_t nExpectCount;
        uint32_t nExpectError;
        const char* pszLog;
    };
    const Case cases[] = {
        {"end mark", [](int32_t t, uint32_t) { return EndMark(t); }, 3, 0, nullptr},
        {"lowest end mark",
         [](int32_t t, uint32_t) { return t == FAT_FS_FAT32 ? 0x0FFFFFF8u : (t == FAT_FS_FAT16 ? 0xFFF8u : 0xFF8u); },
         3, 0, nullptr},
        {"free entry inside", [](int32_t, uint32_t) { return 0u; }, 0, FAT_ERR_BROKEN_CHAIN,
         "Invalid the cluster number."},
        {"bad cluster", [](int32_t t, uint32_t) { return BadMark(t); }, 0, FAT_ERR_BAD_CLUSTER,
         "The bad cluster be found in the cluster chain."},
        {"past the last cluster", [](int32_t, uint32_t n) { return n + 2; }, 0, FAT_ERR_BROKEN_CHAIN,
         "The cluster chain can not end."},
        {"loop back", [](int32_t, uint32_t) { return 5u; }, 0, FAT_ERR_BROKEN_CHAIN, "loops"},
    };
    zxtest::TempDir dir;
    for (int32_t nFsType : {FAT_FS_FAT32, FAT_FS_FAT16, FAT_FS_FAT12}) {
        const SynthVolume v = Volume(nFsType);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "fs " << nFsType << ": " << c.pszName);
            const fs::path img = dir / "v.img";
            MakeSynthImage(img, v, 100);
            SetFatEntry(img, v, 5, 9, 100);
            SetFatEntry(img, v, 9, 6, 100);
            SetFatEntry(img, v, 6, c.pfnLast(nFsType, v.DataClusters()), 100);
            SetFatEntry(img, v, 8, 7, 100);  // neighbours that must not disturb the chain
            SetFatEntry(img, v, 7, EndMark(nFsType), 100);
            Disks disks({DiskEntry(img)});
            CaptureLog log;
            ClusList list;
            ASSERT_EQ(list.Init(0, 100), 1);
            EXPECT_EQ(list.GetClusterCount(5), c.nExpectCount);
            EXPECT_EQ(list.GetErrorCode(), c.nExpectError);
            if (c.pszLog) {
                EXPECT_TRUE(log.Has(c.pszLog)) << log.All();
            }
            if (c.nExpectCount == 3) {
                EXPECT_EQ(list.GetCluster(0), 5u);
                EXPECT_EQ(list.GetCluster(1), 9u);
                EXPECT_EQ(list.GetCluster(2), 6u);
                EXPECT_EQ(list.GetCluster(3), 0u);
                EXPECT_TRUE(log.Has("The index invalid."));
            }
        }
    }
}

TEST(FatChain, LastDataClusterIsValidAndReservedBitsAreIgnored)
{
    zxtest::TempDir dir;
    const SynthVolume v = Volume(FAT_FS_FAT32);
    const uint32_t n = v.DataClusters();
    MakeSynthImage(dir / "v.img", v);
    // 3 -> n+1 -> 4 with reserved top bits set on the links -> end.
    SetFatEntry(dir / "v.img", v, 3, 0xF0000000 | (n + 1));
    SetFatEntry(dir / "v.img", v, n + 1, 0x10000004);
    SetFatEntry(dir / "v.img", v, 4, 0xFFFFFFFF);
    Disks disks({DiskEntry(dir / "v.img")});
    ClusList list(0, 0);
    ASSERT_EQ(list.GetClusterCount(3), 3u);
    EXPECT_EQ(list.GetCluster(1), n + 1);
    EXPECT_EQ(list.GetCluster(2), 4u);
}

TEST(FatChain, RefusalsBeforeTheTable)
{
    zxtest::TempDir dir;
    const SynthVolume v = Volume(FAT_FS_FAT32);
    MakeSynthImage(dir / "v.img", v);
    zxtest::MakeSparseFile(dir / "blank.img", 1 << 20);
    Disks disks({DiskEntry(dir / "v.img"), DiskEntry(dir / "blank.img")});
    CaptureLog log;

    ClusList list(0, 0);
    EXPECT_EQ(list.GetClusterCount(1), 0u);
    EXPECT_EQ(list.GetLoadCount(), 0u);

    ClusList none;
    EXPECT_EQ(none.GetClusterCount(5), 0u);
    EXPECT_TRUE(log.Has("Get a invalid FAT."));

    ClusList invalid;
    EXPECT_EQ(invalid.Init(1, 0), 0);
    EXPECT_EQ(invalid.GetErrorCode(), FAT_ERR_INVALID_DBR);
    EXPECT_TRUE(log.Has("Failed to initizlize."));

    ClusList missing;
    EXPECT_EQ(missing.Init(5, 0), 0);
    EXPECT_EQ(missing.GetErrorCode(), FAT_ERR_OPEN_DISK);
    EXPECT_TRUE(log.Has("Failed to open DISK(5)."));
}

TEST(FatChain, UnreadableTable)
{
    zxtest::TempDir dir;
    const SynthVolume v = Volume(FAT_FS_FAT32);
    MakeSynthImage(dir / "v.img", v);
    SetFatEntry(dir / "v.img", v, 5, 0x0FFFFFFF);
    Disks disks({DiskEntry(dir / "v.img")});
    PlatInjectFault(0, 40, 1, PlatFaultReadError);
    ClusList list(0, 0);
    EXPECT_EQ(list.GetClusterCount(5), 0u);
    EXPECT_EQ(list.GetErrorCode(), FAT_ERR_READ);
}

TEST(FatChain, LargeTableWithLittleMemoryMovesAWindow)
{
    // A FAT32 table of 300000 sectors (about 146 MiB) for two million
    // clusters, on a machine with 100 MiB to spare: only 4 MiB windows of
    // one million entries are held, and a chain that jumps between distant
    // regions loads a new one at every jump.
    zxtest::TempDir dir;
    SynthVolume v;
    v.nSectorsPerFat = 300000;
    v.nTotalSectors = 32 + 2 * 300000 + 2000000;
    MakeSynthImage(dir / "v.img", v);
    SetFatEntry(dir / "v.img", v, 2, 1500000);
    SetFatEntry(dir / "v.img", v, 1500000, 3);
    SetFatEntry(dir / "v.img", v, 3, 1500001);
    SetFatEntry(dir / "v.img", v, 1500001, 0x0FFFFFFF);
    Disks disks({DiskEntry(dir / "v.img")});
    ClusList::SetAvailableMemoryForTest(100ull << 20);
    ClusList list(0, 0);
    EXPECT_EQ(list.GetClusterCount(2), 4u);
    EXPECT_EQ(list.GetCluster(1), 1500000u);
    EXPECT_EQ(list.GetCluster(3), 1500001u);
    EXPECT_EQ(list.GetLoadCount(), 4u);
    ClusList::SetAvailableMemoryForTest(0);
}

TEST(FatChain, OversizedTableIsLoadedFromTheWantedSector)
{
    // Fewer than a million entries, but a FAT of 128 MiB or more: one window
    // of the table from the sector that holds the first cluster's entry.
    zxtest::TempDir dir;
    SynthVolume v;
    v.nSectorsPerFat = 270000;
    v.nTotalSectors = 32 + 2 * 270000 + 500000;
    MakeSynthImage(dir / "v.img", v);
    SetFatEntry(dir / "v.img", v, 400000, 400001);
    SetFatEntry(dir / "v.img", v, 400001, 0x0FFFFFFF);
    Disks disks({DiskEntry(dir / "v.img")});
    ClusList::SetAvailableMemoryForTest(100ull << 20);
    ClusList list(0, 0);
    EXPECT_EQ(list.GetClusterCount(400000), 2u);
    EXPECT_EQ(list.GetLoadCount(), 1u);
    ClusList::SetAvailableMemoryForTest(0);
}

TEST(FatChain, EntryDecodingStaysInsideTheBuffer)
{
    const uint8_t buf[6] = {0xF8, 0xFF, 0xFF, 0x03, 0x40, 0x00};
    uint32_t v = 0;
    ASSERT_TRUE(FatEntryInBuffer(buf, 6, FAT_FS_FAT12, 2, &v));
    EXPECT_EQ(v, 0x003u);
    ASSERT_TRUE(FatEntryInBuffer(buf, 6, FAT_FS_FAT12, 3, &v));
    EXPECT_EQ(v, 0x004u);
    EXPECT_FALSE(FatEntryInBuffer(buf, 6, FAT_FS_FAT12, 4, &v));
    EXPECT_TRUE(FatEntryInBuffer(buf, 6, FAT_FS_FAT16, 2, &v));
    EXPECT_FALSE(FatEntryInBuffer(buf, 6, FAT_FS_FAT16, 3, &v));
    EXPECT_FALSE(FatEntryInBuffer(buf, 6, FAT_FS_FAT32, 1, &v));
    EXPECT_FALSE(FatEntryInBuffer(buf, 6, 1, 0, &v));
    EXPECT_FALSE(FatEntryInBuffer(buf, 6, FAT_FS_FAT32, 0xFFFFFFFF, &v));
}
