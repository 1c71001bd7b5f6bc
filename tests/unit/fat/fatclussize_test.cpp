#include <cwchar>

#include "engine/report/sizetext.h"
#include "fat/fatstd.h"
#include "fattest.h"

using namespace fattest;

TEST(FatClusterSize, Rules)
{
    struct Case {
        int64_t nSectors;
        int32_t nFsType;
        int32_t nBps;
        uint32_t nDefault, nMin, nMax;
    };
    const Case cases[] = {
        // The upper end of FAT16 on 4096-byte sectors, and one past it.
        {8385930, FAT_FS_FAT16, 4096, 16, 16, 64},
        {8385931, FAT_FS_FAT16, 4096, 0, 4, 8},
        // The upper end of FAT32 on 512-byte sectors, and one past it.
        {4294967296, FAT_FS_FAT32, 512, 128, 32, 128},
        {4294967297, FAT_FS_FAT32, 512, 8, 4, 4},
        // Row boundaries are half-open.
        {80261, FAT_FS_FAT32, 512, 8, 4, 4},
        {80262, FAT_FS_FAT32, 512, 1, 1, 1},
        {532000, FAT_FS_FAT32, 512, 8, 1, 8},
        {16777216, FAT_FS_FAT32, 512, 16, 1, 128},
        {65515, FAT_FS_FAT16, 512, 2, 1, 8},
        // FAT12 falls back to 8 in the default rule and to 4 in the others.
        {32131, FAT_FS_FAT12, 512, 8, 4, 4},
        {1827, FAT_FS_FAT12, 512, 2, 2, 8},
        {100, FAT_FS_FAT12, 1024, 4, 4, 32},
        // The 1024-byte FAT32 jumps; 256 cannot be stored, so 128 is the most.
        {4194304, FAT_FS_FAT32, 1024, 4, 4, 128},
        {2147483648, FAT_FS_FAT32, 1024, 128, 128, 128},
        {5000000, FAT_FS_FAT16, 1024, 64, 64, 128},
        // A code that is not FAT takes the fallback.
        {1000000, 1, 2048, 0, 8, 16},
        // Sector sizes without rules answer 0.
        {1000000, FAT_FS_FAT32, 8192, 0, 0, 0},
        {1000000, FAT_FS_FAT32, 0, 0, 0, 0},
    };
    IFatStd* pFat = GetObjectFat();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nSectors << " sectors, fs " << c.nFsType << ", " << c.nBps << " B/s");
        EXPECT_EQ(pFat->GetDefaultClusterSize(c.nSectors, c.nFsType, c.nBps), c.nDefault);
        EXPECT_EQ(pFat->GetMinClusterSize(c.nSectors, c.nFsType, c.nBps), c.nMin);
        EXPECT_EQ(pFat->GetMaxClusterSize(c.nSectors, c.nFsType, c.nBps), c.nMax);
        EXPECT_EQ(FatGetDefaultClusterSize(c.nSectors, c.nFsType, c.nBps), c.nDefault);
    }
}

TEST(FatClusterSize, EveryAnswerIsStorable)
{
    for (int32_t nBps : {512, 1024, 2048, 4096})
        for (int32_t nFs : {FAT_FS_FAT12, FAT_FS_FAT16, FAT_FS_FAT32})
            for (int64_t s = 1000; s < 5000000000LL; s = s * 3 / 2)
                for (uint32_t v : {FatGetDefaultClusterSize(s, nFs, nBps), FatGetMinClusterSize(s, nFs, nBps),
                                   FatGetMaxClusterSize(s, nFs, nBps)})
                    EXPECT_TRUE(v <= 128 && (v & (v - 1)) == 0) << s << " " << nFs << " " << nBps << " -> " << v;
}

TEST(FatSizeText, Table)
{
    struct Case {
        int64_t n;
        const wchar_t* pszText;
    };
    const Case cases[] = {
        {0, L"0KB"},
        {512, L".50KB"},
        {1024, L"1.00KB"},
        {1048575, L"1024.00KB"},
        {1048576, L"1.00MB"},
        {1572864, L"1.50MB"},
        {1234567890, L"1.15GB"},
        {int64_t(1) << 40, L"1.00TB"},
    };
    for (const Case& c : cases) {
        wchar_t sz[64];
        std::wmemset(sz, L'#', 64);
        SizeToText(sz, c.n);
        EXPECT_EQ(std::wstring(sz), std::wstring(c.pszText)) << c.n;
    }
}

TEST(FatFormatEstimate, FreshVolumeSizes)
{
    // FAT size by the formula, then the fresh volume: two FATs, the reserved
    // area and the first cluster (FAT32) or the root directory (FAT12/16).
    const uint32_t f32 = FatSectorCountForSectorSize(512, 1048576, 8, 32, FAT_FS_FAT32);
    EXPECT_EQ(f32, static_cast<uint32_t>((1048576.0 - 32) * 4 / (4096 + 8) + 0.999999));
    const uint32_t f16 = FatSectorCountForSectorSize(512, 131072, 4, 1, FAT_FS_FAT16);
    EXPECT_EQ(f16, static_cast<uint32_t>((131072.0 - 1 - 32) * 2 / (2048 + 4) + 0.999999));
    const uint32_t f12 = FatSectorCountForSectorSize(512, 8192, 2, 1, FAT_FS_FAT12);
    EXPECT_EQ(f12, static_cast<uint32_t>((8192.0 - 1 - 32) * 1.5 / (1024 + 3) + 0.999999));
    EXPECT_EQ(FatSectorCountForSectorSize(512, 10, 1, 32, FAT_FS_FAT32), 0u);

    zxtest::TempDir dir;
    zxtest::MakeSparseFile(dir / "d.img", 1 << 20);
    Disks disks({DiskEntry(dir / "d.img")});
    IFatStd* pFat = GetObjectFat();
    EXPECT_EQ(pFat->GetFormatUsedSectors(0, 1048576, 8, FAT_FS_FAT32), 2 * f32 + 32 + 8);
    EXPECT_EQ(pFat->GetFormatUsedSectors(0, 131072, 4, FAT_FS_FAT16), 2 * f16 + 33);
    EXPECT_EQ(pFat->GetFormatUsedSectors(0, 8192, 2, FAT_FS_FAT12), 2 * f12 + 33);
    EXPECT_EQ(pFat->GetFormatUsedSectors(0, 1048576, 8, 1), 0u);
}
