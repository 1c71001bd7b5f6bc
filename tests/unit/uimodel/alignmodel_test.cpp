#include <gtest/gtest.h>

#include "uimodel/alignmodel.h"

using namespace uim;

TEST(PartAlignment, NewStartAndSize)
{
    constexpr int64_t E = 4000000;
    struct Case {
        const char* name;
        PartAlignInput in;
        bool bAligned;
        int64_t nStart, nSize;
    };
    const Case cases[] = {
        {"63 to 2048", {63, E, 2048, 512, true, 0}, false, 2048, E - 1985},
        {"NTFS: one sector less for its backup boot sector", {63, E, 2048, 512, true, 1}, false, 2048, E - 1986},
        {"2047: a shift of 1 goes one alignment further", {2047, E, 2048, 512, true, 0}, false, 4096, E - 2049},
        {"value 8 from 63 gives 320", {63, E, 8, 512, true, 0}, false, 320, E - 257},
        {"FAT16 after free space moves whole to 8192", {10000, E, 2048, 512, false, 0, 9000, -1}, false, 8192, E},
        {"moved whole towards free space after: 240 is below 256, one step more", {10000, E, 2048, 512, false, 0, 100, 9000}, false, 12288, E},
        {"no free space big enough: stays", {10000, E, 2048, 512, false, 0, 8191, 8191}, false, 10000, E},
        {"already aligned", {4096, E, 2048, 512, true, 0}, true, 0, 0},
        {"4096-byte sectors count as aligned", {63, E, 2048, 4096, true, 0}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PartAlignResult r = AlignPartition(c.in);
        EXPECT_EQ(r.bAligned, c.bAligned);
        if (c.bAligned)
            continue;
        EXPECT_EQ(r.nNewStart, c.nStart);
        EXPECT_EQ(r.nNewSize, c.nSize);
    }
    EXPECT_EQ(AlignmentChoices(), (std::vector<int>{2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096}));
}

TEST(DiskAlignment, AlignedTest)
{
    const std::vector<AlignRegion> disk = {{0, false, false}, {2048, true, true}, {1050000, true, false},
                                           {2099200, true, true}};
    EXPECT_TRUE(IsDiskAligned(disk, 0));      // the first entry stands for 2048
    EXPECT_TRUE(IsDiskAligned(disk, 2048));
    EXPECT_FALSE(IsDiskAligned(disk, 4096));  // 2099200 is no multiple of 4096
    std::vector<AlignRegion> old = disk;
    old[1].nStart = 63;
    EXPECT_FALSE(IsDiskAligned(old, 0));
    EXPECT_TRUE(IsDiskAligned({}, 0));
}
