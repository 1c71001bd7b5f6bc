// The FAT32 resizer judged by dosfstools and mtools: filled volumes grown
// and shrunk in place, with and without a change of cluster size, whether
// the FAT grows, shrinks or stays, must pass fsck.fat, hold every file and
// folder unchanged and carry the layout the rules compute.
#include <regex>

#include "fat/fatresize.h"
#include "fatmovejudge.h"

using namespace fattest;
using namespace fatmovetest;

namespace {

constexpr uint64_t kStart = 2048;

struct ResizeCase {
    const char* pszFixture;
    uint64_t nNewSectors;
    uint32_t nNewSpc;
    const char* pszCase;
};

const ResizeCase kResizes[] = {
    {"mv-fat32", 120000, 1, "Shrink FAT32 and Decrease FAT Table."},
    {"mv-fat32", 170000, 1, "Extend FAT32 and Increase FAT Table."},
    {"mv-fat32", 300000, 2, "Extend FAT32 and Decrease FAT Table."},
    {"rs-fat32-spc2", 200000, 1, "Shrink FAT32 and Increase FAT Table."},
    {"rs-fat32-spc2", 250000, 2, "Shrink FAT32 and Decrease FAT Table."},
    {"rs-fat32-spc2", 400000, 2, "Extend FAT32 and Increase FAT Table."},
    {"rs-fat32-spc2", 600000, 4, "Extend FAT32 and Decrease FAT Table."},
    {"rs-fat32-full", 137216, 2, "Extend FAT32 and Decrease FAT Table."},
    {"rs-fat32-full", 115000, 1, "Shrink FAT32 and Decrease FAT Table."},
};

FatResizeParam Param(const MoveFixture& fx, uint64_t nNew, uint32_t nNewSpc)
{
    FatResizeParam p{};
    p.nDiskIndex = 0;
    p.nStartSector = kStart;
    p.nOldTotalSectors = fx.nTotal;
    p.nNewTotalSectors = nNew;
    p.nOldSecPerClus = static_cast<uint16_t>(fx.nSpc);
    p.nNewSecPerClus = static_cast<uint16_t>(nNewSpc);
    p.nFsType = FAT_FS_FAT32;
    return p;
}

FatResizeLayout Layout(const std::vector<uint8_t>& boot, uint64_t nNew, uint32_t nNewSpc)
{
    FatDbrInfo info{};
    EXPECT_EQ(FatReadDbr(boot.data(), &info), 1);
    FatResizeGeometry g;
    g.nOldSectors = info.nTotalSectors;
    g.nNewSectors = nNew;
    g.nOldSpc = info.nSecPerClus;
    g.nNewSpc = nNewSpc;
    g.nBytesPerSector = info.nBytesPerSector;
    g.nReserved = info.nReservedSectors;
    g.nNumFats = info.nNumFats;
    g.nOldFatSectors = info.nSectorsPerFat;
    FatResizeLayout l;
    int nCode = 0;
    EXPECT_TRUE(ComputeResizeLayout(g, &l, &nCode)) << nCode;
    return l;
}

} // namespace

TEST(FatResizeTools, ResizedVolumesPassFsckKeepEveryFileAndCarryTheComputedLayout)
{
    zxtest::TempDir dir;
    for (const ResizeCase& c : kResizes) {
        const MoveFixture fx = GetMoveFixture(c.pszFixture);
        SCOPED_TRACE(std::string(c.pszFixture) + " to " + std::to_string(c.nNewSectors) + " sectors, " +
                     std::to_string(c.nNewSpc) + " sectors per cluster");
        const fs::path disk = dir / "disk.img";
        PlaceVolume(disk, fx, kStart, kStart + std::max(fx.nTotal, c.nNewSectors) + 64);
        const FatResizeLayout l = Layout(BootSector(disk, kStart), c.nNewSectors, c.nNewSpc);
        Disks disks({DiskEntry(disk)});
        CaptureLog log;
        MoveProgress progress;
        FatResizeParam p = Param(fx, c.nNewSectors, c.nNewSpc);
        ASSERT_EQ(GetObjectFat()->FatResize(&p, &progress, 0), 1) << log.All();
        EXPECT_TRUE(log.Has(c.pszCase)) << log.All();
        EXPECT_FALSE(progress.bPercentWentBack);
        EXPECT_EQ(progress.GetPercent(), 100);
        ExpectSameVolume(disk, kStart, l.nWriteSectors, fx, dir);

        const std::vector<uint8_t> boot = BootSector(disk, kStart);
        EXPECT_EQ(boot[fatdbr::kSecPerClus], c.nNewSpc);
        EXPECT_EQ(GetLe16(&boot[fatdbr::kReserved]), l.nNewReserved);
        EXPECT_EQ(GetLe32(&boot[fatdbr::kTotal32]), l.nWriteSectors);
        EXPECT_EQ(GetLe32(&boot[fatdbr::kFatSize32]), l.nNewFatSectors);
        EXPECT_EQ(boot[fatdbr::kDirty32], 0);
        EXPECT_EQ(BootSector(disk, kStart, 6), boot);
        // Both FSInfo copies hold the free count fsck.fat counts.
        const std::vector<uint8_t> info1 = BootSector(disk, kStart, 1);
        const std::vector<uint8_t> info7 = BootSector(disk, kStart, 7);
        EXPECT_EQ(GetLe32(&info1[488]), GetLe32(&info7[488]));
        EXPECT_EQ(GetLe32(&info1[492]), GetLe32(&info7[492]));
    }
}
