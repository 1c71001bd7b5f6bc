// The sector mover on volumes built byte by byte: what it copies, what it
// never writes, and how it fails.
#include "fat/fatcpy.h"
#include "fatmovetest.h"

using namespace fattest;
using namespace fatmovetest;

namespace {

// A FAT16 volume of 4096 sectors at sector 100 of a disk of 8192 sectors,
// clusters 2..5 used by one file whose sectors are filled with 0x5A.
SynthVolume Fat16Volume()
{
    SynthVolume v;
    v.nFsType = FAT_FS_FAT16;
    v.nSecPerClus = 4;
    v.nReserved = 1;
    v.nSectorsPerFat = 4;
    v.nRootEntries = 512;
    v.nTotalSectors = 4096;
    return v;
}

constexpr uint64_t kSrcStart = 100;

void MakeFat16Disk(const fs::path& img, const SynthVolume& v)
{
    MakeSynthImage(img, v, kSrcStart);
    fs::resize_file(img, 8192 * 512);
    SetFatEntry(img, v, 0, 0xFFF8, kSrcStart, true);
    SetFatEntry(img, v, 1, 0xFFFF, kSrcStart, true);
    for (uint32_t k = 2; k <= 5; ++k)
        SetFatEntry(img, v, k, k == 5 ? 0xFFFF : k + 1, kSrcStart, true);
    const std::vector<uint8_t> data(16 * 512, 0x5A);
    zxtest::WriteAt(img, (kSrcStart + v.DataStart()) * 512, data.data(), data.size());
}

FatMoveParam Param(uint64_t nDstStart, int32_t bPrimary = 0)
{
    FatMoveParam p{};
    p.hSource = -1;
    p.nSrcDiskIndex = 0;
    p.nSrcStartSector = kSrcStart;
    p.nUsedSectors = 64;
    p.nDstDiskIndex = 0;
    p.nDstStartSector = nDstStart;
    p.bPrimary = bPrimary;
    p.bCancelable = 1;
    return p;
}

} // namespace

TEST(FatMove, SlackEntriesPastTheLastClusterAreNeverCopied)
{
    zxtest::TempDir dir;
    SynthVolume v = Fat16Volume();
    MakeFat16Disk(dir / "d.img", v);
    // The table has room for 1024 entries, the volume for fewer clusters:
    // garbage in the entries past the last cluster must not become a run
    // that is written past the volume's end.
    const uint32_t nLast = v.DataClusters() + 1;
    for (uint32_t k = nLast + 1; k < 1024; ++k)
        SetFatEntry(dir / "d.img", v, k, 0x1234, kSrcStart);
    const uint64_t nDst = 3000;
    const std::vector<uint8_t> marker(512, 0xC3);
    zxtest::WriteAt(dir / "d.img", (nDst + v.nTotalSectors) * 512, marker.data(), marker.size());
    Disks disks({DiskEntry(dir / "d.img")});
    CFatCpy mover;
    MoveProgress progress;
    FatMoveParam p = Param(nDst);
    ASSERT_EQ(mover.Move(p, &progress), 1);
    ASSERT_EQ(mover.GetRuns().size(), 1u);
    EXPECT_EQ(mover.GetRuns()[0].nFirst, 2u);
    EXPECT_EQ(mover.GetRuns()[0].nCount, 4u);
    EXPECT_EQ(zxtest::ReadAt(dir / "d.img", (nDst + v.nTotalSectors) * 512, 512), marker);
    EXPECT_EQ(zxtest::ReadAt(dir / "d.img", (nDst + v.DataStart()) * 512, 16 * 512),
              std::vector<uint8_t>(16 * 512, 0x5A));
}

TEST(FatMove, RefusalsAndFailures)
{
    struct Row {
        const char* pszName;
        std::function<void(const fs::path&)> fnPrepare;
        int32_t bPrimary;
        int nCode;
        bool bNothingWritten;
    };
    const uint64_t nDst = 3000;
    const std::vector<Row> rows = {
        {"source not FAT",
         [](const fs::path& img) {
             const std::vector<uint8_t> zero(512, 0);
             zxtest::WriteAt(img, kSrcStart * 512, zero.data(), zero.size());
         },
         0, FATCPY_ERR_INVALID_DBR, true},
        {"target write fails", [&](const fs::path&) { PlatInjectFault(0, nDst + 40, 1, PlatFaultWriteError); }, 0,
         FATCPY_ERR_WRITE, false},
        {"moved boot sector unreadable",
         [&](const fs::path&) { PlatInjectFault(0, nDst, 1, PlatFaultReadError); }, 1, FATCPY_ERR_READ, false},
        {"short read inside the disk",
         [&](const fs::path&) { PlatInjectFault(0, kSrcStart + 1, 1, PlatFaultReadShort); }, 0, FATCPY_ERR_READ,
         false},
        {"cancelled", nullptr, 0, FATCPY_ERR_CANCELLED, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        zxtest::TempDir dir;
        MakeFat16Disk(dir / "d.img", Fat16Volume());
        Disks disks({DiskEntry(dir / "d.img")});
        if (row.fnPrepare)
            row.fnPrepare(dir / "d.img");
        CaptureLog log;
        MoveProgress progress;
        if (row.nCode == FATCPY_ERR_CANCELLED)
            progress.fnCancel = [](MoveProgress&) { return true; };
        FatMoveParam p = Param(nDst, row.bPrimary);
        EXPECT_EQ(GetObjectFat()->FatMove(&p, &progress, 1), 0) << log.All();
        EXPECT_EQ(progress.GetErrorCode(), row.nCode) << log.All();
        if (row.bNothingWritten) {
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
        }
    }
}

TEST(FatMove, DisksOfDifferentSectorSizesAreRefused)
{
    zxtest::TempDir dir;
    MakeFat16Disk(dir / "d.img", Fat16Volume());
    zxtest::MakeSparseFile(dir / "e.img", 8192 * 4096);
    Disks disks({DiskEntry(dir / "d.img"), DiskEntry(dir / "e.img", 4096)});
    MoveProgress progress;
    FatMoveParam p = Param(10);
    p.nDstDiskIndex = 1;
    EXPECT_EQ(GetObjectFat()->FatMove(&p, &progress, 0), 0);
    EXPECT_EQ(progress.GetErrorCode(), FATCPY_ERR_PARAM);
    EXPECT_EQ(PlatGetWriteCount(1), 0u);
}
