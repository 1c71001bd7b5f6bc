#include <gtest/gtest.h>

#include "uimodel/splitmodel.h"

using namespace uim;

namespace {

constexpr int W = 660;   // a client width as the dialogs make it
constexpr int H = 70;

SplitPartInfo Record(int64_t nTotal, int64_t nUsed, int nBps)
{
    SplitPartInfo r;
    r.chFirstLetter = L'E';
    r.nTotal = nTotal;
    r.nUsed = nUsed;
    r.strFirstName = L"NTFS";
    r.strFirstLabel = L"Data";
    r.bFirstPrimary = r.bSecondPrimary = true;
    r.chSecondLetter = L'F';
    r.strSecondName = L"NTFS";
    r.nBytesPerSector = nBps;
    return r;
}

SplitSideInfo Side(wchar_t ch, int64_t nSize, int64_t nUsed, int nBps = 512)
{
    SplitSideInfo s;
    s.chLetter = ch;
    s.nSize = nSize;
    s.nUsed = nUsed;
    s.strName = L"NTFS";
    s.nBytesPerSector = nBps;
    return s;
}

// Presses on the handle, moves to x and releases; the value of the last step.
int64_t DragTo(SplitModel& m, int x)
{
    const int x0 = m.HandleX();
    m.LButtonDown({x0, 30});
    SplitStep s = m.MouseMove({x, 30});
    m.LButtonUp();
    EXPECT_TRUE(s.bNotify);
    return s.nValue;
}

} // namespace

// Either part of a split keeps 256 MiB and the first keeps its data, whatever
// the sector size; the handle stops on the used space and short of the end.
TEST(SplitBar, OnePartitionLimits)
{
    struct Case {
        const char* name;
        int nBps;
        int64_t nTotal, nUsed;
        int64_t nMinPart, nLeftValue, nRightValue;
    };
    const Case cases[] = {
        {"512-byte sectors", 512, 4194304, 1000000, 524288, 1000000 + 524288, 4194304 - 524288},
        {"4096-byte sectors", 4096, 524288, 100000, 65536, 100000 + 65536, 524288 - 65536},
        {"empty partition: the left end is the minimum part", 512, 4194304, 0, 524288, 524288, 4194304 - 524288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitModel m(Record(c.nTotal, c.nUsed, c.nBps));
        m.Size(W, H);
        EXPECT_EQ(m.MinPart(), c.nMinPart);
        EXPECT_TRUE(m.CanSplit());
        // The layout starts half way between the data and the end.
        EXPECT_EQ(m.GetPosition(), c.nUsed + (c.nTotal - c.nUsed) / 2);

        EXPECT_EQ(DragTo(m, 0), c.nLeftValue);
        EXPECT_EQ(m.HandleX(), m.MinX());
        EXPECT_EQ(m.GetPosition(), c.nLeftValue);

        EXPECT_EQ(DragTo(m, W + 200), c.nRightValue);
        EXPECT_EQ(m.HandleX(), W - 6);

        // Every step in between stays within the two limits.
        for (int x = 0; x <= W; x += 7) {
            const int64_t v = DragTo(m, x);
            EXPECT_GE(v, c.nLeftValue) << x;
            EXPECT_LE(v, c.nRightValue) << x;
        }
    }
}

// Used + two minimum parts above the total: the split cannot be made, the
// owner keeps OK disabled, and nothing is reported above the data's end.
TEST(SplitBar, CannotSplitWhenTheDataLeavesNoRoom)
{
    struct Case {
        const char* name;
        int64_t nTotal, nUsed;
        bool bCan;
    };
    const Case cases[] = {
        {"exactly two minimum parts beside the data", 1000000 + 2 * 524288, 1000000, true},
        {"one sector short", 1000000 + 2 * 524288 - 1, 1000000, false},
        {"full partition", 1200000, 1200000, false},
        {"smaller than one part", 400000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitModel m(Record(c.nTotal, c.nUsed, 512));
        m.Size(W, H);
        EXPECT_EQ(m.CanSplit(), c.bCan);
        for (int x : {0, W / 2, W})
            EXPECT_GE(DragTo(m, x), c.nUsed + 524288);
        if (c.bCan) {
            EXPECT_EQ(m.ClampFirst(0), c.nUsed + 524288);
            EXPECT_EQ(m.ClampFirst(c.nTotal), c.nTotal - 524288);
        }
    }
    // A record left zero (an owner that filled nothing) lays out without a fault.
    SplitModel zero{SplitPartInfo{}};
    zero.Size(W, H);
    EXPECT_FALSE(zero.CanSplit());
    DragTo(zero, W / 2);
}

// Two-part mode: the second side gives free space to the first. The handle
// never goes left of the boundary it had, the first side never shrinks, and
// the second keeps its used sectors and the minimum part.
TEST(SplitBar, TwoPartBoundary)
{
    struct Case {
        const char* name;
        SplitSideInfo first, second;
    };
    const Case cases[] = {
        {"even sides", Side(L'E', 2000000, 500000), Side(L'F', 2000000, 1000000)},
        {"first side above 80 %", Side(L'E', 9000000, 100000), Side(L'F', 1000000, 0)},
        {"first side below 10 %", Side(L'E', 600000, 100000), Side(L'F', 9000000, 200000)},
        {"second side nearly full", Side(L'E', 2000000, 0), Side(L'F', 2000000, 1900000)},
        {"second side below the minimum part", Side(L'E', 2000000, 0), Side(L'F', 400000, 0)},
        {"4096-byte sectors", Side(L'E', 250000, 1000, 4096), Side(L'F', 250000, 1000, 4096)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitModel m;
        m.SetParts(c.first, c.second);
        m.Size(W, H);
        const int64_t nMin = c.first.nBytesPerSector > 512 ? 268435456 / c.first.nBytesPerSector : 524288;
        EXPECT_EQ(m.MinPart(), nMin);
        EXPECT_EQ(m.GetPosition(), c.first.nSize);
        EXPECT_EQ(m.GetFirstMax(), c.first.nSize + c.second.nSize - c.second.nUsed);
        const int nBoundary = m.HandleX();

        EXPECT_EQ(DragTo(m, 0), c.first.nSize);
        EXPECT_EQ(m.HandleX(), nBoundary);
        for (int x = 0; x <= W + 20; x += 5) {
            const int64_t v = DragTo(m, x);
            EXPECT_GE(m.HandleX(), nBoundary);
            EXPECT_GE(v, c.first.nSize) << x;
            EXPECT_LE(v, m.GetFirstMax()) << x;
            const int64_t nSecond = c.first.nSize + c.second.nSize - v;
            if (c.second.nSize >= nMin)
                EXPECT_GE(nSecond, nMin) << x;
            else
                EXPECT_EQ(v, c.first.nSize) << x;
            // Back to the boundary for the next drag.
            DragTo(m, 0);
        }
    }
}

// Even sides move on one scale: a drag right of the boundary gives the
// first side what the pixels stand for, and the boxes show both sides.
TEST(SplitBar, TwoPartDragReportsTheFirstSide)
{
    SplitModel m;
    m.SetParts(Side(L'E', 2000000, 500000), Side(L'F', 2000000, 1000000));
    m.Size(W, H);
    EXPECT_EQ(m.BoundaryX(), 330);
    // 4,000,000 sectors over 660 pixels (whole sectors per pixel) times the
    // 260 pixels left to the second side.
    const int64_t nSecond = 4000000 / W * (W - 400);
    EXPECT_EQ(DragTo(m, 400), 4000000 - nSecond);
    EXPECT_EQ(m.GetPosition(), 4000000 - nSecond);
    EXPECT_EQ(m.Box(0).nBytes, (4000000 - nSecond) * 512);
    EXPECT_EQ(m.Box(1).nBytes, nSecond * 512);
    EXPECT_EQ(m.Box(0).chLetter, L'E');
    EXPECT_EQ(m.Box(1).chLetter, L'F');
    // The owner's edit moves the handle back and keeps the value.
    m.SetPosition(2500000);
    EXPECT_EQ(m.GetPosition(), 2500000);
    EXPECT_EQ(m.HandleX(), static_cast<int>(W / 4000000.0 * 2500000));
}

// The message goes out at every move while the button is down, even where
// the handle stays, and never after the release; the next drag starts where
// the last one left the handle.
TEST(SplitBar, StepsWhileTheButtonIsDown)
{
    SplitModel m(Record(4194304, 1000000, 512));
    m.Size(W, H);
    EXPECT_FALSE(m.MouseMove({300, 30}).bNotify);
    m.LButtonDown({m.HandleX(), 30});
    SplitStep a = m.MouseMove({300, 30});
    SplitStep b = m.MouseMove({300, 30});
    EXPECT_TRUE(a.bNotify);
    EXPECT_TRUE(b.bNotify);
    EXPECT_EQ(a.nValue, b.nValue);
    m.LButtonUp();
    EXPECT_FALSE(m.MouseMove({500, 30}).bNotify);
    EXPECT_EQ(m.HandleX(), 300);
    // Grabbing the handle 4 pixels off its line and moving 10 moves it 10.
    m.LButtonDown({304, 30});
    m.MouseMove({314, 30});
    EXPECT_EQ(m.HandleX(), 310);
    m.LButtonUp();

    // The owner's edit places the handle without changing the position,
    // SetPosition changes both.
    const int64_t nBefore = m.GetPosition();
    m.SetSplitPos(3000000);
    EXPECT_EQ(m.GetPosition(), nBefore);
    m.SetPosition(3000000);
    EXPECT_EQ(m.GetPosition(), 3000000);
    EXPECT_EQ(m.Box(0).nBytes, int64_t(3000000) * 512);
    EXPECT_EQ(m.Box(1).nBytes, int64_t(4194304 - 3000000) * 512);
    // Near the ends the handle keeps 31 pixels from either side.
    m.SetPosition(524288);
    EXPECT_EQ(m.HandleX(), 31);
    m.SetPosition(4194304 - 524288);
    EXPECT_EQ(m.HandleX(), W - 31);
}
