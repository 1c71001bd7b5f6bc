#include <functional>

#include "fattest.h"

using namespace fattest;

namespace {

struct ValidityCase {
    const char* pszName;
    std::function<void(std::vector<uint8_t>&)> change;
    int32_t nFsType;
    int nExpected;
};

SynthVolume Base(int32_t nFsType)
{
    SynthVolume v;
    v.nFsType = nFsType;
    if (nFsType != FAT_FS_FAT32) {
        v.nReserved = 1;
        v.nRootEntries = 512;
        v.nSectorsPerFat = 16;
        v.nTotalSectors = nFsType == FAT_FS_FAT12 ? 8000 : 60000;
    }
    return v;
}

} // namespace

TEST(FatBoot, ValidityRules)
{
    const ValidityCase cases[] = {
        {"fat12 plain", [](auto&) {}, FAT_FS_FAT12, 1},
        {"fat16 plain", [](auto&) {}, FAT_FS_FAT16, 1},
        {"fat32 plain", [](auto&) {}, FAT_FS_FAT32, 1},
        {"fat12 small total 32130", [](auto& s) { PutLe16(&s[19], 32130); }, FAT_FS_FAT12, 1},
        {"fat12 small total 32131", [](auto& s) { PutLe16(&s[19], 32131); }, FAT_FS_FAT12, 0},
        {"fat12 small total 0 ignores the large one",
         [](auto& s) { PutLe16(&s[19], 0); PutLe32(&s[32], 99999999); }, FAT_FS_FAT12, 1},
        {"fat16 large total 8385930", [](auto& s) { PutLe16(&s[19], 0); PutLe32(&s[32], 8385930); }, FAT_FS_FAT16, 1},
        {"fat16 large total 8385931", [](auto& s) { PutLe16(&s[19], 0); PutLe32(&s[32], 8385931); }, FAT_FS_FAT16, 0},
        {"root entries 2048", [](auto& s) { PutLe16(&s[17], 2048); }, FAT_FS_FAT16, 1},
        {"root entries 2049", [](auto& s) { PutLe16(&s[17], 2049); }, FAT_FS_FAT16, 0},
        {"16 root entries on 1024-byte sectors", [](auto& s) { PutLe16(&s[11], 1024); PutLe16(&s[17], 16); },
         FAT_FS_FAT16, 0},
        {"fat12 sector size 0", [](auto& s) { PutLe16(&s[11], 0); }, FAT_FS_FAT12, 0},
        {"fat16 sectors per fat 0", [](auto& s) { PutLe16(&s[22], 0); }, FAT_FS_FAT16, 0},
        {"three FATs", [](auto& s) { s[16] = 3; }, FAT_FS_FAT16, 0},
        {"no FAT", [](auto& s) { s[16] = 0; }, FAT_FS_FAT32, 0},
        {"one FAT", [](auto& s) { s[16] = 1; }, FAT_FS_FAT32, 1},
        {"cluster size 0", [](auto& s) { s[13] = 0; }, FAT_FS_FAT32, 0},
        {"cluster size 3", [](auto& s) { s[13] = 3; }, FAT_FS_FAT12, 0},
        {"cluster size 128", [](auto& s) { s[13] = 128; }, FAT_FS_FAT32, 1},
        {"fat32 4096-byte sectors, no root entries", [](auto& s) { PutLe16(&s[11], 4096); }, FAT_FS_FAT32, 1},
        {"fat32 totals 0", [](auto& s) { PutLe32(&s[32], 0); PutLe16(&s[19], 0); }, FAT_FS_FAT32, 1},
        {"fat32 sectors per fat 0", [](auto& s) { PutLe32(&s[36], 0); }, FAT_FS_FAT32, 0},
        {"no signature", [](auto& s) { s[511] = 0; }, FAT_FS_FAT32, 0},
        {"type text without its blanks", [](auto& s) { s[87] = 0; }, FAT_FS_FAT32, 0},
    };
    CFatDBR dbr;
    for (const ValidityCase& c : cases) {
        std::vector<uint8_t> s = MakeBootSector(Base(c.nFsType));
        c.change(s);
        EXPECT_EQ(dbr.IsValid(s.data()), c.nExpected) << c.pszName;
    }
}

TEST(FatBoot, Fat16TextWinsOverFat32Text)
{
    std::vector<uint8_t> s = MakeBootSector(Base(FAT_FS_FAT16));
    std::memcpy(&s[82], "FAT32   ", 8);
    CFatDBR dbr;
    FatDbrInfo info{};
    dbr.Parse(s.data(), &info);
    EXPECT_EQ(info.nFsType, FAT_FS_FAT16);
    EXPECT_EQ(dbr.IsValid(s.data()), 1);
}

TEST(FatBoot, ParseFillsTheRecord)
{
    SynthVolume v32 = Base(FAT_FS_FAT32);
    v32.nTotalSectors = 123456;
    v32.nSectorsPerFat = 1000;
    v32.nRootCluster = 7;
    v32.nBackupBoot = 6;
    v32.nSerial = 0xCAFEBABE;
    v32.nSecPerClus = 8;
    FatDbrInfo info{};
    IFatDBR* pDbr = CreateFatDBR();
    std::vector<uint8_t> s = MakeBootSector(v32);
    pDbr->Parse(s.data(), &info);
    EXPECT_EQ(info.nFsType, FAT_FS_FAT32);
    EXPECT_EQ(info.nTotalSectors, 123456u);
    EXPECT_EQ(info.nSectorsPerFat, 1000u);
    EXPECT_EQ(info.nRootCluster, 7u);
    EXPECT_EQ(info.nBackupBootSector, 6u);
    EXPECT_EQ(info.nSerial, 0xCAFEBABEull);
    EXPECT_EQ(info.nSecPerClus, 8u);
    EXPECT_EQ(info.nFirstFatSector, 32u);
    EXPECT_EQ(info.nRootEntries, 0u);
    EXPECT_EQ(pDbr->CheckFs(), 1);

    SynthVolume v16 = Base(FAT_FS_FAT16);
    v16.nTotalSectors = 70000;  // large field, small one 0
    s = MakeBootSector(v16);
    pDbr->Parse(s.data(), &info);
    EXPECT_EQ(info.nFsType, FAT_FS_FAT16);
    EXPECT_EQ(info.nTotalSectors, 70000u);
    EXPECT_EQ(info.nRootEntries, 512u);
    EXPECT_EQ(info.nRootCluster, 0u);
    EXPECT_EQ(info.nSerial, 0x11223344ull);
    pDbr->Release();
}

TEST(FatBoot, ParseOfOtherSectorSetsOnlyTheCode)
{
    std::vector<uint8_t> s(512, 0);
    std::memcpy(&s[3], "NTFS    ", 8);
    FatDbrInfo info{};
    info.nTotalSectors = 777;
    info.nSecPerClus = 9;
    CFatDBR().Parse(s.data(), &info);
    EXPECT_EQ(info.nFsType, FAT_FS_UNKNOWN);
    EXPECT_EQ(info.nTotalSectors, 777u);
    EXPECT_EQ(info.nSecPerClus, 9u);
    EXPECT_EQ(CFatDBR().IsValid(s.data()), 0);
}

TEST(FatBoot, LayoutSanityGuardsTheArithmetic)
{
    FatDbrInfo info{};
    std::vector<uint8_t> s = MakeBootSector(Base(FAT_FS_FAT32));
    ASSERT_EQ(FatReadDbr(s.data(), &info), 1);
    EXPECT_TRUE(FatLayoutIsSane(info));
    EXPECT_EQ(FatDataClusters(info), 4096u - 32 - 16);

    FatDbrInfo bad = info;
    bad.nBytesPerSector = 0;  // valid FAT32 boot sector, but nothing can be computed
    EXPECT_FALSE(FatLayoutIsSane(bad));
    EXPECT_EQ(FatDataClusters(bad), 0u);
    bad = info;
    bad.nSectorsPerFat = 5000;  // the FATs reach past the volume
    EXPECT_FALSE(FatLayoutIsSane(bad));
    bad = info;
    bad.nFirstFatSector = 0;
    EXPECT_FALSE(FatLayoutIsSane(bad));
}
