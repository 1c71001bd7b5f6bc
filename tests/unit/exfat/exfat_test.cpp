#include "exfat/exfat.h"
#include "exfat/exfatboot.h"
#include "exfattest.h"
#include "ondisk/lebytes.h"

using namespace exfattest;

namespace {

std::wstring Label(uint32_t nDisk, uint64_t nStart)
{
    wchar_t sz[64] = L"junk";
    return GetExFatObject()->ExFatGetLabel(nDisk, nStart, sz, 64) ? std::wstring(sz) : L"<failed>";
}

} // namespace

TEST(ExFatFixtures, AgreeWithTheTools)
{
    const std::vector<Row> rows = LoadRows();
    ASSERT_GE(rows.size(), 5u) << "exfat-fixtures.txt missing or short";
    IExFat* pEx = GetExFatObject();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.strName);
        Disks disks({zxtest::FixturePath(r.strImage)});
        uint64_t nTotal = 0;
        uint32_t nSpc = 0;
        ASSERT_EQ(pEx->ExFatGetGeometry(0, r.nStart, &nTotal, &nSpc), 1);
        EXPECT_EQ(nTotal, r.nTotal);
        EXPECT_EQ(nSpc, r.nSecPerClus);
        uint32_t nSerial = 0;
        ASSERT_EQ(pEx->ExFatGetSerial(0, r.nStart, &nSerial), 1);
        EXPECT_EQ(nSerial, r.nSerial);
        uint64_t nUsed = 0;
        ASSERT_EQ(pEx->ExFatGetUsedSectors(0, r.nStart, &nUsed, 0), 1);
        EXPECT_EQ(nUsed, r.nUsed);
        EXPECT_EQ(Label(0, r.nStart), r.strLabel == "-" ? L"" : Widen(r.strLabel));
        // Every fixture is freshly made: the estimate of a new volume of the
        // same size and cluster lands within a few clusters of it.
        const uint64_t nEstimate = pEx->ExFatGetFormatUsedSectors(0, r.nTotal, r.nSecPerClus);
        EXPECT_LE(nEstimate, r.nUsed + 4ull * r.nSecPerClus);
        EXPECT_GE(nEstimate + 4ull * r.nSecPerClus, r.nUsed);
    }
}

TEST(ExFat, SetLabel)
{
    const std::vector<Row> rows = LoadRows();
    zxtest::TempDir dir;
    IExFat* pEx = GetExFatObject();
    for (const char* pszName : {"exfat-small", "exfat-nolabel", "exfat-disk-p1"}) {
        SCOPED_TRACE(pszName);
        const Row* r = Find(rows, pszName);
        ASSERT_NE(r, nullptr);
        const fs::path img = Copy(dir, r->strImage);
        Disks disks({img});
        for (const wchar_t* psz : {L"Eleven Char", L"\u00e9t\u00e9 2024", L"", L"x"}) {
            ASSERT_EQ(pEx->ExFatSetLabel(0, static_cast<int64_t>(r->nStart), psz), 1);
            EXPECT_EQ(Label(0, r->nStart), psz);
        }
        const std::vector<uint8_t> before = ReadMetadata(img, r->nStart);
        EXPECT_EQ(pEx->ExFatSetLabel(0, static_cast<int64_t>(r->nStart), L"Twelve Chars"), 0);
        EXPECT_TRUE(ReadMetadata(img, r->nStart) == before);
    }
}

TEST(ExFat, SetSerialFindsTheVolumeByItsOwnOffset)
{
    const std::vector<Row> rows = LoadRows();
    zxtest::TempDir dir;
    const Row* rWhole = Find(rows, "exfat-small");
    const Row* rPart = Find(rows, "exfat-disk-p1");
    ASSERT_TRUE(rWhole && rPart);
    const fs::path whole = Copy(dir, rWhole->strImage);
    const fs::path disk = Copy(dir, rPart->strImage);
    Disks disks({whole, disk});
    IExFat* pEx = GetExFatObject();

    std::vector<uint8_t> boot = zxtest::ReadAt(whole, 0, 512);
    PutLe32(&boot[100], 0x12345678);
    ASSERT_EQ(pEx->ExFatSetSerial(0, boot.data(), nullptr), 1);
    uint32_t nSerial = 0;
    ASSERT_EQ(pEx->ExFatGetSerial(0, 0, &nSerial), 1);
    EXPECT_EQ(nSerial, 0x12345678u);
    // Both regions carry it, each with a checksum that matches.
    for (uint64_t nRegion : {0, 12}) {
        const std::vector<uint8_t> region = zxtest::ReadAt(whole, nRegion * 512, 12 * 512);
        EXPECT_EQ(GetLe32(&region[100]), 0x12345678u);
        EXPECT_EQ(GetLe32(&region[11 * 512 + 508]), ExFatBootChecksum(region.data(), 512));
    }

    // The partition's boot sector says it lies at sector 0 of the disk, where
    // the partition table is: refused, nothing written.
    std::vector<uint8_t> partBoot = zxtest::ReadAt(disk, rPart->nStart * 512, 512);
    PutLe32(&partBoot[100], 0xAABBCCDD);
    const std::vector<uint8_t> before = ReadMetadata(disk, 0);
    EXPECT_EQ(pEx->ExFatSetSerial(1, partBoot.data(), nullptr), 0);
    EXPECT_TRUE(ReadMetadata(disk, 0) == before);

    // With its offset recorded (as a formatter that knows the partition
    // writes it) the volume is found.
    for (uint64_t nRegion : {0, 12}) {
        std::vector<uint8_t> region = zxtest::ReadAt(disk, (rPart->nStart + nRegion) * 512, 12 * 512);
        PutLe64(&region[64], rPart->nStart);
        const uint32_t nSum = ExFatBootChecksum(region.data(), 512);
        for (uint32_t i = 0; i < 512; i += 4)
            PutLe32(&region[11 * 512 + i], nSum);
        zxtest::WriteAt(disk, (rPart->nStart + nRegion) * 512, region.data(), region.size());
    }
    partBoot = zxtest::ReadAt(disk, rPart->nStart * 512, 512);
    PutLe32(&partBoot[100], 0xAABBCCDD);
    ASSERT_EQ(pEx->ExFatSetSerial(1, partBoot.data(), nullptr), 1);
    ASSERT_EQ(pEx->ExFatGetSerial(1, rPart->nStart, &nSerial), 1);
    EXPECT_EQ(nSerial, 0xAABBCCDDu);

    // An image of another volume is not written over this one.
    std::vector<uint8_t> other = zxtest::ReadAt(whole, 0, 512);
    PutLe32(&other[72], 99999);
    EXPECT_EQ(pEx->ExFatSetSerial(0, other.data(), nullptr), 0);
}

TEST(ExFat, DamagedVolumesFailWithoutHarm)
{
    const std::vector<Row> rows = LoadRows();
    const Row* r = Find(rows, "exfat-small");
    ASSERT_NE(r, nullptr);
    zxtest::TempDir dir;
    IExFat* pEx = GetExFatObject();
    const fs::path img = Copy(dir, r->strImage);
    Disks disks({img, dir / "missing.img"});
    const std::vector<uint8_t> boot = zxtest::ReadAt(img, 0, 512);
    const uint32_t nFat = GetLe32(&boot[80]);
    const uint32_t nRoot = GetLe32(&boot[96]);
    uint64_t nUsed = 0;

    // The root's FAT entry points back to itself.
    uint8_t loop[4];
    PutLe32(loop, nRoot);
    zxtest::WriteAt(img, nFat * 512ull + nRoot * 4ull, loop, 4);
    EXPECT_EQ(pEx->ExFatGetUsedSectors(0, 0, &nUsed, 0), 0);
    EXPECT_EQ(pEx->ExFatSetLabel(0, 0, L"X"), 0);

    // A cluster count larger than the volume.
    std::vector<uint8_t> bad = boot;
    PutLe32(&bad[92], 0x7FFFFFFF);
    zxtest::WriteAt(img, 0, bad.data(), bad.size());
    EXPECT_EQ(pEx->ExFatGetUsedSectors(0, 0, &nUsed, 0), 0);
    EXPECT_EQ(Label(0, 0), L"<failed>");

    // Not exFAT at all, and no disk.
    const std::vector<uint8_t> zero(512, 0);
    zxtest::WriteAt(img, 0, zero.data(), zero.size());
    EXPECT_EQ(pEx->ExFatGetUsedSectors(0, 0, &nUsed, 0), 0);
    EXPECT_EQ(pEx->ExFatGetUsedSectors(1, 0, &nUsed, 0), 0);
    EXPECT_EQ(pEx->ExFatSetSerial(0, zero.data(), nullptr), 0);
}

// The used count reads the allocation bitmap a word at a time, then the
// bytes of its tail: each part counts, and the bits after the last cluster
// (the rest of the bitmap's last byte and cluster) do not.
TEST(ExFat, UsedCountTakesEveryBitmapBitOfAClusterAndNoneAfterTheLast)
{
    const std::vector<Row> rows = LoadRows();
    const Row* r = Find(rows, "exfat-tiny");
    ASSERT_NE(r, nullptr);
    zxtest::TempDir dir;
    IExFat* pEx = GetExFatObject();
    const fs::path img = Copy(dir, r->strImage);
    Disks disks({img});
    // The made volumes all have whole 64-bit words of clusters; the heap is
    // told to end three clusters sooner (its last ones are free), so that
    // the bitmap ends inside a word and inside a byte.
    std::vector<uint8_t> region = zxtest::ReadAt(img, 0, 12 * 512);
    ASSERT_EQ(region[108], 9) << "the fixture has 512-byte sectors";
    const uint32_t nClusters = GetLe32(&region[92]) - 3;
    PutLe32(&region[92], nClusters);
    ExFatSealBootRegion(region.data(), 512);
    zxtest::WriteAt(img, 0, region.data(), region.size());
    const std::vector<uint8_t> boot(region.begin(), region.begin() + 512);
    const uint64_t nHeap = GetLe32(&boot[88]);
    const uint32_t nRoot = GetLe32(&boot[96]);
    const uint64_t nClusterBytes = (512ull << boot[109]);
    ASSERT_NE(nClusters % 64, 0u);
    ASSERT_NE(nClusters % 8, 0u);
    auto clusterAt = [&](uint32_t nCluster) { return (nHeap * 512) + (nCluster - 2) * nClusterBytes; };
    const std::vector<uint8_t> root = zxtest::ReadAt(img, clusterAt(nRoot), static_cast<size_t>(nClusterBytes));
    uint32_t nBitmap = 0;
    for (size_t i = 0; i + 32 <= root.size() && nBitmap == 0; i += 32)
        if (root[i] == 0x81)
            nBitmap = GetLe32(&root[i + 20]);
    ASSERT_GE(nBitmap, 2u);
    const uint64_t nBitmapAt = clusterAt(nBitmap);
    const uint64_t nBitmapBytes = (nClusters + 7) / 8;
    ASSERT_GT(nBitmapBytes, nClusterBytes) << "the bitmap should span clusters";

    uint64_t nUsed = 0;
    ASSERT_EQ(pEx->ExFatGetUsedSectors(0, 0, &nUsed, 0), 1);
    ASSERT_EQ(nUsed, r->nUsed);
    const uint64_t nPerCluster = nClusterBytes / 512;
    // A bit of a free cluster in the word part of the bitmap's second
    // cluster, one in the last byte, then the bits past the last cluster.
    struct Step {
        const char* pszWhat;
        uint64_t nByte;
        uint8_t nOr;
        uint64_t nMore;
    };
    const uint64_t nLastByte = nBitmapBytes - 1;
    const uint8_t nLastBit = static_cast<uint8_t>(1u << ((nClusters - 1) % 8));
    const uint8_t nPastBits = static_cast<uint8_t>(0xFF & ~((nLastBit << 1) - 1));
    const Step steps[] = {
        {"a word of the second bitmap cluster", nClusterBytes + 8, 0x10, nPerCluster},
        {"the last cluster's bit", nLastByte, nLastBit, nPerCluster},
        {"bits past the last cluster", nLastByte, nPastBits, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pszWhat);
        std::vector<uint8_t> b = zxtest::ReadAt(img, nBitmapAt + step.nByte, 1);
        ASSERT_EQ(b[0] & step.nOr, 0) << "the bit is expected free in the fixture";
        b[0] |= step.nOr;
        zxtest::WriteAt(img, nBitmapAt + step.nByte, b.data(), 1);
        const uint64_t nBefore = nUsed;
        ASSERT_EQ(pEx->ExFatGetUsedSectors(0, 0, &nUsed, 0), 1);
        EXPECT_EQ(nUsed, nBefore + step.nMore);
    }
    // The rest of the bitmap's last cluster, past its length, set as well.
    const uint64_t nTail = nClusterBytes - nBitmapBytes % nClusterBytes;
    if (nBitmapBytes % nClusterBytes != 0) {
        const std::vector<uint8_t> ones(static_cast<size_t>(nTail), 0xFF);
        zxtest::WriteAt(img, nBitmapAt + nBitmapBytes, ones.data(), ones.size());
        const uint64_t nBefore = nUsed;
        ASSERT_EQ(pEx->ExFatGetUsedSectors(0, 0, &nUsed, 0), 1);
        EXPECT_EQ(nUsed, nBefore);
    }
}

TEST(ExFat, SizeRules)
{
    IExFat* pEx = GetExFatObject();
    struct Case {
        uint64_t nBytes;
        uint32_t nBps;
        uint32_t nExpectBytes;
    };
    for (const Case& c : {Case{64ull << 20, 512, 4096}, Case{256ull << 20, 512, 4096},
                          Case{(256ull << 20) + 4096, 4096, 32768}, Case{32ull << 30, 512, 32768},
                          Case{(32ull << 30) + 512, 512, 131072}}) {
        EXPECT_EQ(pEx->ExFatGetDefaultClusterSize(c.nBytes / c.nBps, c.nBps) * c.nBps, c.nExpectBytes) << c.nBytes;
    }
    EXPECT_EQ(pEx->ExFatGetDefaultClusterSize(100000, 8192), 0u);
    EXPECT_EQ(pEx->ExFatGetMinVolumeSectors(512), 16384u);
    EXPECT_EQ(pEx->ExFatGetMinVolumeSectors(4096), 2048u);
    EXPECT_EQ(pEx->ExFatGetMinClusterSize(512), 1u);
    EXPECT_EQ(pEx->ExFatGetMaxClusterSize(512), 65536u);
    EXPECT_EQ(pEx->ExFatGetMaxClusterSize(4096), 8192u);
}

TEST(ExFat, MoveFailsAndAnEmptyFormatBlockIsRefused)
{
    ExFatFormatBlock block{};
    ExFatMoveRecord move{};
    EXPECT_NE(GetExFatObject()->ExFatFormat(&block, nullptr), 0);
    EXPECT_EQ(GetExFatObject()->ExFatMove(&move, nullptr, 0), 0);
}
