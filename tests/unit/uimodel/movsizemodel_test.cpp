// The resize dialog's OK road and the amount fields of the allocate dialog
// and of the resize dialog's allocate mode.
#include <gtest/gtest.h>

#include "uimodel/movsizemodel.h"

using namespace uim;

namespace {

constexpr int64_t MiB = 2048;        // sectors of 512 bytes
constexpr int64_t GiB = 1024 * MiB;

MovsizeOkInput Moved(int64_t nNewStart, bool bAlign)
{
    MovsizeOkInput in;
    in.nOrigStart = 100000;
    in.nOrigSize = 2000000;
    in.nStart = nNewStart;
    in.nSize = in.nOrigSize + in.nOrigStart - nNewStart;   // the end kept
    in.nFreeBefore = nNewStart - 63;
    in.nBarMinStart = 63;
    in.nBarChanges = kChangeStart;
    in.bAlign = bAlign;
    return in;
}

} // namespace

TEST(MovsizeOk, Road)
{
    struct Case {
        const char* name;
        MovsizeOkInput in;
        bool bQueue;
        int64_t nStart, nSize;
        int nAlign;
    };
    std::vector<Case> cases;
    cases.push_back({"aligned from 4095: 6144, 2049 less", Moved(4095, true), true, 6144,
                     2000000 + 100000 - 4095 - 2049, 1});
    cases.push_back({"aligned from 3000: 4096, 1096 less", Moved(3000, true), true, 4096,
                     2000000 + 100000 - 3000 - 1096, 1});
    cases.push_back({"already aligned: unchanged, flag kept", Moved(4096, true), true, 4096,
                     2000000 + 100000 - 4096, 1});
    cases.push_back({"not ticked", Moved(4095, false), true, 4095, 2000000 + 100000 - 4095, 0});
    MovsizeOkInput untouched = Moved(100000, false);
    untouched.nBarChanges = 0;
    cases.push_back({"nothing touched", untouched, false, 0, 0, 0});
    MovsizeOkInput sizeOnly = Moved(100000, false);
    sizeOnly.nStart = 90000;          // the bar's start drifted, only the size was asked
    sizeOnly.nSize = 2500000;
    sizeOnly.nBarChanges = kChangeSize;
    cases.push_back({"size only: the start it had", sizeOnly, true, 100000, 2500000, 0});
    MovsizeOkInput leftOnly = Moved(50000, false);
    leftOnly.nSize = 1234;            // whatever the fields hold, the end stays
    cases.push_back({"left edge only: the end it had", leftOnly, true, 50000, 2050000, 0});
    MovsizeOkInput front = Moved(63, false);
    front.nStart = 100;
    front.nSize = 2000000;
    front.nFreeBefore = 0;
    front.nBarChanges = kChangeStart | kChangeSize;
    cases.push_back({"dragged to the front: first track, end kept", front, true, 63, 2000037, 0});
    MovsizeOkInput back = Moved(100000, false);
    back.nFieldChanges = kChangeStart | kChangeSize;
    back.nBarChanges = 0;
    cases.push_back({"back where it was", back, false, 0, 0, 0});
    MovsizeOkInput logical = Moved(4000, false);
    logical.bLogical = true;
    cases.push_back({"logical with nothing before: one cylinder in, end kept", logical, true, 16065,
                     2100000 - 16065, 0});
    MovsizeOkInput logicalAfter = logical;
    logicalAfter.bPartitionBefore = true;
    cases.push_back({"logical after another entry", logicalAfter, true, 4000, 2100000 - 4000, 0});
    MovsizeOkInput moveOnly = Moved(50000, false);
    moveOnly.nBarChanges = kChangeStart | kChangeSize;
    moveOnly.nSize = 3000000;
    moveOnly.fs.bResizes = false;
    cases.push_back({"moved only: the size it had", moveOnly, true, 50000, 2000000, 0});
    MovsizeOkInput moveOnlyAligned = moveOnly;
    moveOnlyAligned.bAlign = true;
    cases.push_back({"moved only and aligned: the size it had, the end moves", moveOnlyAligned, true, 51200, 2000000,
                     1});
    MovsizeOkInput moveOnlyLogical = Moved(4000, false);
    moveOnlyLogical.bLogical = true;
    moveOnlyLogical.fs.bResizes = false;
    cases.push_back({"moved only, logical one cylinder in: the size it had", moveOnlyLogical, true, 16065, 2000000, 0});
    // The bar reports no free space before a partition it left where it was
    // while only its end was dragged: the start stays, and so do the sectors
    // before it.
    MovsizeOkInput endOnly = Moved(100000, false);
    endOnly.nStart = 2048;
    endOnly.nSize = 2500000 - 2048;
    endOnly.nFreeBefore = 0;
    endOnly.nBarChanges = kChangeSize;
    cases.push_back({"end only, no free space shown before: the start it had", endOnly, true, 100000,
                     2500000 - 2048, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MovsizeOkResult r = MovsizeOkRoad(c.in);
        EXPECT_EQ(r.bQueue, c.bQueue);
        if (!c.bQueue)
            continue;
        EXPECT_EQ(r.nStart, c.nStart);
        EXPECT_EQ(r.nSize, c.nSize);
        EXPECT_EQ(r.nAlign, c.nAlign);
    }
}

TEST(BarDrop, Road)
{
    // A partition at 100000 of 2000000 sectors on a disk of 10000000.
    const auto drop = [](int64_t nStart, int64_t nSize, unsigned nMask) {
        BarDropInput in;
        in.nOldStart = 100000;
        in.nOldSize = 2000000;
        in.nStart = nStart;
        in.nSize = nSize;
        in.nFreeBefore = nStart - 63;
        in.nFreeAfter = 100 * 16065;
        in.nBarMinStart = 63;
        in.nChanges = nMask;
        in.nDiskSectors = 10000000;
        return in;
    };
    struct Case {
        const char* name;
        BarDropInput in;
        bool bQueue;
        int64_t nStart, nSize;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing dragged", drop(120000, 1990000, 0), false, 0, 0});
    BarDropInput front = drop(80, 2100000 - 80, kChangeStart);
    front.nFreeBefore = 0;
    cases.push_back({"left edge to the front: the first track, the end kept", front, true, 63, 2100000 - 63});
    cases.push_back({"right edge only: the start it had, though the bar rounded it",
                     drop(96390, 2500000, kChangeSize), true, 100000, 2500000});
    BarDropInput rightFront = drop(96390, 2500000, kChangeSize);
    rightFront.nFreeBefore = 0;
    cases.push_back({"right edge only, no free space shown before: the start it had", rightFront, true, 100000,
                     2500000});
    BarDropInput sliver = drop(100000, 2500000, kChangeSize);
    sliver.nFreeAfter = 16064;
    cases.push_back({"a cylinder less one sector left after: taken in", sliver, true, 100000, 2500000 + 16064});
    BarDropInput cylinder = drop(100000, 2500000, kChangeSize);
    cylinder.nFreeAfter = 16065;
    cases.push_back({"a whole cylinder left after: stays free", cylinder, true, 100000, 2500000});
    BarDropInput leftOnly = drop(50000, 1234, kChangeStart);
    leftOnly.nFreeAfter = 100;
    cases.push_back({"left edge only: the end it had, no remainder taken", leftOnly, true, 50000, 2050000});
    BarDropInput nearEnd = drop(100000, 10000000 - 100000 - 4000, kChangeSize);
    nearEnd.nFreeAfter = 4000;
    cases.push_back({"the remainder within the disk's last 2 MiB stays", nearEnd, true, 100000,
                     10000000 - 100000 - 4000});
    cases.push_back({"dropped where it was", drop(100000, 2000000, kChangeStart | kChangeSize), false, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BarDropResult r = BarDropRoad(c.in);
        EXPECT_EQ(r.bQueue, c.bQueue);
        if (!c.bQueue)
            continue;
        EXPECT_EQ(r.nStart, c.nStart);
        EXPECT_EQ(r.nSize, c.nSize);
    }
}

TEST(MovsizeOk, LowSpaceNote)
{
    // 19 % free shows the note, 20 % does not; only on the running Windows;
    // a partition of no size is never called full (and nothing is divided).
    EXPECT_TRUE(ShowsLowSpaceNote(true, 100000, 81000));
    EXPECT_FALSE(ShowsLowSpaceNote(true, 100000, 80000));
    EXPECT_FALSE(ShowsLowSpaceNote(false, 100000, 99000));
    EXPECT_FALSE(ShowsLowSpaceNote(true, 0, 0));
    EXPECT_TRUE(ShowsLowSpaceNote(true, 100000, 100000));
}

TEST(MovsizeOk, SmallFatQueuedAsFat12)
{
    for (int64_t nSize : {int64_t(32130), int64_t(32131)}) {
        MovsizeOkInput in = Moved(100000, false);
        in.nOrigSize = 40000;
        in.nSize = nSize;
        in.nFsCode = 3;
        in.fs.nSmallFatCode = 2;
        in.nBarChanges = kChangeSize;
        const MovsizeOkResult r = MovsizeOkRoad(in);
        ASSERT_TRUE(r.bQueue);
        EXPECT_EQ(r.nFsCode, nSize <= kSmallFatSectors ? 2 : 3) << nSize;
    }
}

TEST(MovsizeOk, SizeFieldMinimum)
{
    // Used 20000 with the NTFS minimum: used + one cylinder; used 1000: the
    // file system's own minimum; no minimum of its own: one cylinder.
    EXPECT_EQ(MovsizeMinimum(20000, 16065, 16065), 20000 + 16065);
    EXPECT_EQ(MovsizeMinimum(1000, 16065, 16065), 16065);
    EXPECT_EQ(MovsizeMinimum(1000, 16065, 80262), 80262);
    EXPECT_EQ(MovsizeMinimum(100000, 16065, 80262), 100000 + 16065);
    EXPECT_EQ(MovsizeMinimum(1000, 16065, 0), 16065);
}

TEST(AllocateAmount, DefaultLimitsAndClamp)
{
    const AllocateLimits lim = AllocateAmountLimits(100 * GiB, 20 * GiB, 512);
    EXPECT_EQ(lim.nDefault, (100 * GiB - 512 * MiB - 20 * GiB) / 2);
    EXPECT_EQ(lim.nDefault * 512, int64_t(39.75 * 1073741824.0));
    EXPECT_TRUE(lim.bPossible);
    EXPECT_EQ(ClampAllocateAmount(lim, 50 * MiB), 100 * MiB);
    EXPECT_EQ(ClampAllocateAmount(lim, 90 * GiB), lim.nMaximum);
    // A source that cannot give 100 MiB: OK stays disabled.
    const AllocateLimits full = AllocateAmountLimits(1 * GiB, 450 * MiB, 512);
    EXPECT_FALSE(full.bPossible);
    // 4096-byte sectors: the same bytes.
    const AllocateLimits big = AllocateAmountLimits(100 * GiB / 8, 20 * GiB / 8, 4096);
    EXPECT_EQ(big.nMinimum, 100 * MiB / 8);
    EXPECT_EQ(big.nDefault * 4096, lim.nDefault * 512);
}

TEST(AllocateAmount, SpinSteps)
{
    const AllocateLimits lim = AllocateAmountLimits(100 * GiB, 20 * GiB, 512);
    struct Case {
        int64_t a;
        int nDelta;
        int64_t want;
    };
    const Case cases[] = {
        {900 * MiB, -1, 1000 * MiB}, {1000 * MiB, -1, 1100 * MiB}, {GiB, -1, 2 * GiB},
        {5 * GiB, -1, 6 * GiB},      {250 * MiB, 1, 50 * MiB},     {150 * MiB, 1, 150 * MiB},
        {3 * GiB, 1, 2 * GiB},       {GiB, 1, GiB - 200 * MiB},   {50 * MiB, -1, 200 * MiB},
        // A step that would reach the maximum keeps the amount.
        {lim.nMaximum - GiB, -1, lim.nMaximum - GiB},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepAllocateAmount(lim, c.a, c.nDelta, 512), c.want) << c.a << " " << c.nDelta;
    EXPECT_EQ(AllocateSmallest(512), 131072);
    EXPECT_EQ(AllocateSmallest(4096), 16384);
}

TEST(AllocateMode, SizeSpin)
{
    const int64_t T1 = 4 * GiB, T2 = 8 * GiB, U2 = 2 * GiB;
    struct Case {
        const char* name;
        int64_t t, T1, T2, U2;
        int nDelta;
        uint32_t b;
        int64_t want;
    };
    const Case cases[] = {
        {"grow by 100 MiB", T1, T1, T2, U2, -1, 512, T1 + 204800},
        {"shrink by 100 MiB", T1 + GiB, T1, T2, U2, 1, 512, T1 + GiB - 204800},
        {"never below its old size", T1 + 10, T1, T2, U2, 1, 512, T1 + 10},
        {"a small partition steps by 10 MiB", 50 * MiB, 50 * MiB, T2, U2, -1, 512, 50 * MiB + 20480},
        {"a source with little free space steps by 10 MiB", T1, T1, U2 + 300 * MiB / 4, U2, -1, 512, T1},
        {"the source keeps used + 256 MiB", T1 + T2 - U2 - 256 * MiB, T1, T2, U2, -1, 512, T1 + T2 - U2 - 256 * MiB},
        {"one step less fits", T1 + T2 - U2 - 256 * MiB - 204800, T1, T2, U2, -1, 512, T1 + T2 - U2 - 256 * MiB},
        {"4096-byte sectors step 25600", T1 / 8, T1 / 8, T2 / 8, U2 / 8, -1, 4096, T1 / 8 + 25600},
        {"4096-byte sectors small step 2560", 50 * MiB / 8, 50 * MiB / 8, T2 / 8, U2 / 8, -1, 4096, 50 * MiB / 8 + 2560},
        {"zero delta", T1, T1, T2, U2, 0, 512, T1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepAllocateModeSize(c.t, c.nDelta, c.T1, c.T2, c.U2, c.b), c.want) << c.name;
}
