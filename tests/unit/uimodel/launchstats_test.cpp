// The start's usage event: how the entries of a layout are counted, read
// from an image disk, and the label they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "testenv.h"
#include "uimodel/launchstats.h"

namespace {

using namespace uim;

TEST(LaunchStats, EachEntryCountsOnceEncryptedFirst)
{
    struct Case {
        bool bBitLocker;
        int nFileSystem;
        int nEncrypted, nUnknown, nUnformatted, nUnallocated;
    } cases[] = {
        {false, FSys_Ntfs, 0, 0, 0, 0},       {true, FSys_Unformatted, 1, 0, 0, 0},
        {true, FSys_Unknown, 1, 0, 0, 0},     {false, FSys_Unknown, 0, 1, 0, 0},
        {false, FSys_Unformatted, 0, 0, 1, 0}, {false, FSys_UnAlloc, 0, 0, 0, 1},
        {false, FSys_Other, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LaunchCounts n;
        CountLaunchPartition(n, c.bBitLocker, c.nFileSystem);
        EXPECT_EQ(n.nPartitions, 1);
        EXPECT_EQ(n.nEncrypted, c.nEncrypted) << c.nFileSystem;
        EXPECT_EQ(n.nUnknown, c.nUnknown) << c.nFileSystem;
        EXPECT_EQ(n.nUnformatted, c.nUnformatted) << c.nFileSystem;
        EXPECT_EQ(n.nUnallocated, c.nUnallocated) << c.nFileSystem;
    }
    EXPECT_EQ(CountLaunch(nullptr).nDisks, 0);
}

// One disk read from an image: a partition with an NTFS boot sector and
// nothing behind it (the engine reads it as unformatted), a BitLocker
// partition and free space. Every entry of the list counts once.
TEST(LaunchStats, ALayoutReadFromAnImage)
{
    zxtest::TempDir dir;
    const auto path = dir / "d0.img";
    zxtest::MakeImage(path, 512, 131072);
    zxtest::WriteSector(path, 512, 0,
                        zxtest::MakeMbrSector(512, {{0x80, 0x07, 2048, 40960}, {0, 0x07, 43008, 40960}}, true, 0x5157));
    zxtest::WriteNtfsBootSector(path, 512, 2048, 40960);
    std::vector<uint8_t> fve(512, 0);
    const char szOem[] = "-FVE-FS-";
    std::copy(szOem, szOem + 8, fve.begin() + 3);
    fve[510] = 0x55;
    fve[511] = 0xAA;
    zxtest::WriteSector(path, 512, 43008, fve);
    zxtest::ImageDiskList list(zxtest::DiskEntry(path));
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    const LaunchCounts n = CountLaunch(pMgr->GetLast());
    EXPECT_EQ(LaunchStatsLabel(n), "complete launch/disks/1/partitions/3/encry-partitions/1/unknown-parttions/0/"
                                   "unformatted-partitions/1/unallocated-partitions/1");
}

} // namespace
