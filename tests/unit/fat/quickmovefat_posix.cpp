// The FAT32 quick move judged by dosfstools and mtools: a volume shifted
// towards the end or the start of its disk by whole clusters must pass
// fsck.fat at its new start and hold every file and folder unchanged.
#include "fat/quickmovefat.h"
#include "fatmovejudge.h"

using namespace fattest;
using namespace fatmovetest;

TEST(FatQuickMoveTools, ShiftedVolumesPassFsckAndKeepEveryFile)
{
    struct Case {
        const char* pszFixture;
        uint64_t nOld;
        int64_t nShiftClusters;
        int32_t bPrimary;
    };
    const Case kCases[] = {
        {"mv-fat32", 100000, 5000, 1},       // towards the end past every file: all of them move
        {"mv-fat32", 100000, -3000, 0},      // towards the start
        {"rs-fat32-full", 30000, -9000, 1},  // nearly full, towards the start: runs land over the old FATs
        {"rs-fat32-spc2", 10000, 700, 0},    // two sectors per cluster, towards the end
    };
    zxtest::TempDir dir;
    for (const Case& c : kCases) {
        const MoveFixture fx = GetMoveFixture(c.pszFixture);
        const uint64_t nNew = static_cast<uint64_t>(static_cast<int64_t>(c.nOld) + c.nShiftClusters * fx.nSpc);
        SCOPED_TRACE(std::string(c.pszFixture) + " from " + std::to_string(c.nOld) + " to " + std::to_string(nNew));
        const fs::path disk = dir / "d.img";
        PlaceVolume(disk, fx, c.nOld, std::max(c.nOld, nNew) + fx.nTotal + 64);
        const std::vector<uint8_t> before = BootSector(disk, c.nOld);
        {
            Disks disks({DiskEntry(disk)});
            CaptureLog log;
            MoveProgress progress;
            FatQuickMoveParam p{};
            p.nOldStartSector = c.nOld;
            p.nNewStartSector = nNew;
            p.nTotalSectors = fx.nTotal;
            p.nSecPerClus = static_cast<uint16_t>(fx.nSpc);
            p.bPrimary = c.bPrimary;
            ASSERT_EQ(GetObjectFat()->FatQuickMove(&p, &progress, 0), 1) << log.All();
            EXPECT_FALSE(progress.bPercentWentBack);
        }
        ExpectSameVolume(disk, nNew, fx.nTotal, fx, dir);
        const std::vector<uint8_t> boot = BootSector(disk, nNew);
        EXPECT_EQ(GetLe32(&boot[fatdbr::kHidden]), c.bPrimary ? static_cast<uint32_t>(nNew)
                                                              : GetLe32(&before[fatdbr::kHidden]));
        EXPECT_EQ(BootSector(disk, nNew, 6), boot);
    }
}
