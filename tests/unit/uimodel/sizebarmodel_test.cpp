#include <gtest/gtest.h>

#include "uimodel/sizebarmodel.h"

using namespace uim;

namespace {

constexpr int64_t kCylinder = 16065;   // 255 heads x 63 sectors

// A primary NTFS partition on cylinders 1-100 with 100 free cylinders after it.
SizeBarPart Ntfs()
{
    SizeBarPart p;
    p.nDisk = 1;
    p.nPart = 2;
    p.chLetter = L'E';
    p.nFsCode = FSys_Ntfs;
    p.nMbrStart = kCylinder;
    p.nEntrySectors = 100 * kCylinder;
    p.nTotalSectors = 100 * kCylinder - 1;
    p.nUsedSectors = 10 * kCylinder;
    p.nEngineMaxSectors = int64_t(1) << 35;
    p.next = {true, true, false, 101 * kCylinder, 100 * kCylinder, 0};
    return p;
}

Pt Mid(Rc rc) { return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }

// Presses at a point, moves by the steps and releases; the steps' answers.
std::vector<SizeBarStep> Drag(SizeBarModel& m, Pt pt, const std::vector<int>& dxs)
{
    std::vector<SizeBarStep> steps;
    m.LButtonDown(pt);
    for (int dx : dxs) {
        pt.x += dx;
        steps.push_back(m.MouseMove(pt));
    }
    steps.push_back(m.LButtonUp(pt));
    return steps;
}

SizeBarModel Bound(const SizeBarPart& p, int nWidth = 760)
{
    SizeBarModel m;
    m.Size({0, 0, nWidth, 80});
    m.SetPart(p);
    return m;
}

} // namespace

TEST(SizeBarRange, FreeRangeRule)
{
    struct Case {
        const char* name;
        SizeBarPart p;
        int64_t nMin, nMax;
    };
    std::vector<Case> cases;
    cases.push_back({"unallocated after", Ntfs(), kCylinder, 201 * kCylinder - 1});
    SizeBarPart prevFree = Ntfs();
    prevFree.prev = {true, true, false, 0, kCylinder, 0};
    cases.push_back({"free from sector 0: a primary starts after the first track", prevFree, 63, 201 * kCylinder - 1});
    SizeBarPart nextPrimary = Ntfs();
    nextPrimary.next = {true, false, false, 150 * kCylinder, kCylinder, 0};
    cases.push_back({"a partition after", nextPrimary, kCylinder, 150 * kCylinder - 1});
    SizeBarPart nextLogical = Ntfs();
    nextLogical.next = {true, false, true, 150 * kCylinder + 63, kCylinder, 63};
    cases.push_back({"a logical after: up to its table sector", nextLogical, kCylinder, 150 * kCylinder - 1});
    SizeBarPart logical = Ntfs();
    logical.bPrimary = false;
    logical.nRelative = 63;
    logical.nEntrySectors = 100 * kCylinder - 63;
    logical.next = {};
    logical.prev = {true, true, true, 0, kCylinder, 0};
    cases.push_back({"a logical from sector 0: one cylinder in", logical, kCylinder, 101 * kCylinder - 1});
    SizeBarPart big = Ntfs();
    big.next = {true, true, false, 101 * kCylinder, int64_t(1) << 33, 0};
    cases.push_back({"MBR on 512-byte sectors ends at 2^32 - 1", big, kCylinder, 4294967295LL});
    SizeBarPart bigGpt = big;
    bigGpt.bGpt = true;
    cases.push_back({"GPT is not capped", bigGpt, kCylinder, 101 * kCylinder + (int64_t(1) << 33) - 1});
    SizeBarPart big4k = big;
    big4k.nBytesPerSector = 4096;
    cases.push_back({"4096-byte sectors are not capped", big4k, kCylinder, 101 * kCylinder + (int64_t(1) << 33) - 1});
    for (const Case& c : cases) {
        SizeBarModel m = Bound(c.p);
        EXPECT_EQ(m.MinStart(), c.nMin) << c.name;
        EXPECT_EQ(m.MaxEnd(), c.nMax) << c.name;
    }
}

TEST(SizeBarLayout, TrackAndExtent)
{
    SizeBarModel m = Bound(Ntfs());
    EXPECT_EQ(m.CaptionRect(), (Rc{4, 3, 756, 5}));
    EXPECT_EQ(m.FrameRect(), (Rc{4, 7, 756, 78}));
    EXPECT_EQ(m.TrackRect(), (Rc{5, 8, 755, 77}));
    EXPECT_DOUBLE_EQ(m.SectorsPerPixel(), 200.0 * kCylinder / 703);
    EXPECT_EQ(m.ExtentRect().left, 13);
    EXPECT_EQ(m.ExtentRect().right, static_cast<int>(100.0 * kCylinder / m.SectorsPerPixel() + 13 + 31.0));
    EXPECT_EQ(m.LeftHandle(), (Rc{5, 8, 13, 77}));
    EXPECT_EQ(m.LeftGrip(), (Rc{6, 35, 21, 50}));
    SizeBarModel panel;
    panel.m_bPanelMode = true;
    panel.Size({0, 0, 760, 100});
    EXPECT_EQ(panel.CaptionRect(), (Rc{4, 3, 756, 15}));
    EXPECT_EQ(panel.TrackRect(), (Rc{5, 18, 755, 87}));

    SizeBarPart full = Ntfs();
    full.next = {};
    SizeBarModel f = Bound(full);
    EXPECT_EQ(f.ExtentRect().right, 755 - 8);
    EXPECT_TRUE(f.IsMovable());
    SizeBarPart boot = Ntfs();
    boot.bBoot = true;
    EXPECT_FALSE(Bound(boot).IsMovable());
}

TEST(SizeBarDrag, StepsAndRecord)
{
    SizeBarModel m = Bound(Ntfs());
    Pt grip = Mid(m.RightGrip());
    std::vector<SizeBarStep> steps = Drag(m, grip, {10, 10, 10});
    ASSERT_EQ(steps.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(steps[i].bBeginDrag) << i;   // once per move, not only at the start
        EXPECT_TRUE(steps[i].bNotify) << i;
    }
    EXPECT_FALSE(steps[3].bBeginDrag);
    EXPECT_TRUE(steps[3].bNotify);
    EXPECT_EQ(m.DragKind(), 2);
    const ResizeBarInfo& r = steps[3].info;
    EXPECT_EQ(r.nDiskIndex, 1);
    EXPECT_EQ(r.nPartIndex, 2);
    EXPECT_EQ(r.nStart, kCylinder);
    EXPECT_GT(r.nEntrySectors, 100 * kCylinder);
    EXPECT_EQ(r.nEntrySectors % kCylinder, 0);
    EXPECT_EQ(r.nFsSectors, r.nEntrySectors - 1);
    EXPECT_EQ(r.nFreeBefore, 0);
    EXPECT_EQ(r.nFreeAfter, 201 * kCylinder - kCylinder - r.nEntrySectors);
    EXPECT_EQ(r.nFsCode, FSys_Ntfs);
    EXPECT_FALSE(m.IsButtonDown());

    // To the end of the track: nothing left after it.
    std::vector<SizeBarStep> toEnd = Drag(m, Mid(m.RightGrip()), {2000});
    EXPECT_EQ(m.RightHandle().right, m.TrackRect().right);
    EXPECT_EQ(toEnd.back().info.nEntrySectors, 200 * kCylinder);
    EXPECT_EQ(toEnd.back().info.nFreeAfter, 0);
}

TEST(SizeBarDrag, ShrinkStopsAtTheMinimums)
{
    struct Case {
        const char* name;
        int nFs;
        int64_t nUsed;
        int64_t nFloor;
    };
    const Case cases[] = {
        {"used", FSys_Ntfs, 30 * kCylinder + 7, 30 * kCylinder + 7},
        {"NTFS minimum", FSys_Ntfs, 100, 16065},
        {"FAT32 minimum", FSys_Fat32, 100, 80262},
        {"one cylinder", 4 /* exFAT */, 10, kCylinder},
    };
    for (const Case& c : cases) {
        SizeBarPart p = Ntfs();
        p.nFsCode = c.nFs;
        p.nUsedSectors = c.nUsed;
        SizeBarModel m = Bound(p);
        std::vector<SizeBarStep> steps = Drag(m, Mid(m.RightGrip()), {-50, -100, -3000});
        EXPECT_GE(m.ExtentRect().Width(), 31) << c.name;
        EXPECT_GE(m.SizeSectors(), c.nUsed) << c.name;
        for (const SizeBarStep& s : steps)
            EXPECT_GE(s.info.nEntrySectors, c.nFloor) << c.name;
    }
}

TEST(SizeBarDrag, Caps)
{
    SizeBarPart fat = Ntfs();
    fat.nFsCode = FSys_Fat32;
    fat.bGpt = true;
    fat.next = {true, true, false, 101 * kCylinder, int64_t(1) << 34, 0};
    SizeBarModel m = Bound(fat);
    std::vector<SizeBarStep> steps = Drag(m, Mid(m.RightGrip()), {3000});
    EXPECT_LE(steps.back().info.nEntrySectors, FsSizeCap(FSys_Fat32, false) - kCylinder);
    EXPECT_GT(steps.back().info.nEntrySectors, FsSizeCap(FSys_Fat32, false) - 3 * kCylinder);

    SizeBarPart ntfs = fat;
    ntfs.nFsCode = FSys_Ntfs;
    ntfs.next = {true, true, false, 101 * kCylinder, int64_t(1) << 36, 0};
    SizeBarModel n = Bound(ntfs);
    steps = Drag(n, Mid(n.RightGrip()), {3000});
    EXPECT_EQ(steps.back().info.nEntrySectors, (int64_t(1) << 35) - kCylinder);
    EXPECT_EQ(steps.back().info.nFsSectors, (int64_t(1) << 35) - kCylinder);
}

TEST(SizeBarDrag, FatRetyping)
{
    SizeBarPart fat16 = Ntfs();
    fat16.nFsCode = FSys_Fat16;
    fat16.nEntrySectors = fat16.nTotalSectors = 400 * kCylinder;   // 6,426,000
    fat16.nUsedSectors = kCylinder;
    fat16.next = {true, true, false, 401 * kCylinder, 400 * kCylinder, 0};
    SizeBarModel m = Bound(fat16);
    m.m_bFatRetype = true;
    std::vector<SizeBarStep> grow = Drag(m, Mid(m.RightGrip()), {3000});
    EXPECT_EQ(m.ShownFsCode(), FSys_Fat32);
    EXPECT_EQ(grow.back().info.nFsCode, FSys_Fat32);

    SizeBarPart fat32 = fat16;
    fat32.nFsCode = FSys_Fat32;
    fat32.nEntrySectors = fat32.nTotalSectors = 700 * kCylinder;
    fat32.next = {true, true, false, 701 * kCylinder, 100 * kCylinder, 0};
    SizeBarModel s = Bound(fat32);
    s.m_bFatRetype = true;
    std::vector<SizeBarStep> shrink = Drag(s, Mid(s.RightGrip()), {-3000});
    EXPECT_EQ(s.ShownFsCode(), FSys_Fat16);
    // The record carries what the size calls for.
    EXPECT_EQ(shrink.back().info.nFsCode, FSys_Fat16);
}

TEST(SizeBarDrag, StartsAndMoves)
{
    // Dragged into the first track, a primary starts at sectors per track.
    SizeBarPart p = Ntfs();
    p.nMbrStart = 10 * kCylinder;
    p.prev = {true, true, false, 0, 10 * kCylinder, 0};
    SizeBarModel m = Bound(p);
    std::vector<SizeBarStep> steps = Drag(m, Mid(m.LeftGrip()), {-3000});
    EXPECT_EQ(m.DragKind(), 1);
    const ResizeBarInfo& r = steps.back().info;
    EXPECT_EQ(r.nStart, 63);
    EXPECT_EQ((r.nEntrySectors + 63) % kCylinder, 0);
    EXPECT_EQ(r.nFsSectors, r.nEntrySectors - 1);
    EXPECT_EQ(r.nFreeBefore, 0);

    // A fast move toward the left end stops with the handle there.
    SizeBarModel mv = Bound(p);
    std::vector<SizeBarStep> move = Drag(mv, Mid(mv.ExtentRect()), {-5000});
    EXPECT_EQ(mv.LeftHandle().left, mv.TrackRect().left);
    EXPECT_GE(mv.Start(), mv.MinStart());
    EXPECT_EQ(mv.DragKind(), 3);
    EXPECT_EQ(move.back().info.nEntrySectors, 100 * kCylinder - 63);

    // A logical partition reports its aligned start plus its gap.
    SizeBarPart lg = Ntfs();
    lg.bPrimary = false;
    lg.nMbrStart = 10 * kCylinder;
    lg.nRelative = 63;
    lg.nEntrySectors = 50 * kCylinder - 63;
    lg.nTotalSectors = 50 * kCylinder - 64;
    SizeBarModel l = Bound(lg);
    ResizeBarInfo li = l.BuildInfo();
    EXPECT_EQ(li.nStart, 10 * kCylinder + 63);
    EXPECT_EQ(li.nEntrySectors, 50 * kCylinder - 63);
    EXPECT_EQ(li.nFsSectors, 50 * kCylinder - 64);

    // The partition of the running Windows cannot be moved.
    SizeBarPart boot = p;
    boot.bBoot = true;
    SizeBarModel b = Bound(boot);
    ResizeBarInfo before = b.BuildInfo();
    std::vector<SizeBarStep> tried = Drag(b, Mid(b.ExtentRect()), {-40, -40});
    EXPECT_EQ(tried.back().info, before);
    tried = Drag(b, Mid(b.LeftGrip()), {-40});
    EXPECT_EQ(tried.back().info, before);
}

TEST(SizeBarDrag, IgnoredInput)
{
    // No scale on a track too narrow for one.
    SizeBarModel narrow = Bound(Ntfs(), 50);
    narrow.LButtonDown({20, 40});
    EXPECT_FALSE(narrow.MouseMove({25, 40}).bBeginDrag);
    // Unallocated space is not dragged.
    SizeBarPart un = Ntfs();
    un.nFsCode = FSys_UnAlloc;
    SizeBarModel u = Bound(un);
    u.LButtonDown(Mid(u.RightGrip()));
    EXPECT_FALSE(u.MouseMove({Mid(u.RightGrip()).x + 5, 40}).bNotify);
    // A button that went up elsewhere ends the drag.
    SizeBarModel m = Bound(Ntfs());
    Pt pt = Mid(m.RightGrip());
    m.LButtonDown(pt);
    m.CaptureLost();
    EXPECT_FALSE(m.MouseMove({pt.x + 10, pt.y}).bBeginDrag);
    // Fixed edges: an edge drag changes nothing and tells nothing.
    SizeBarModel fixed = Bound(Ntfs());
    fixed.m_bFixedEdges = true;
    fixed.LButtonDown(Mid(fixed.RightGrip()));
    EXPECT_FALSE(fixed.MouseMove({Mid(fixed.RightGrip()).x + 10, 40}).bNotify);
}

TEST(SizeBarAlign, MovedDownEndKeepsTheData)
{
    SizeBarPart p = Ntfs();
    p.nEntrySectors = 2 * kCylinder + 60;
    p.next = {true, true, false, kCylinder + 2 * kCylinder + 60, 40, 0};   // ends at 3C + 99
    p.nUsedSectors = 2 * kCylinder + 50;
    SizeBarModel m = Bound(p);
    ASSERT_EQ(m.MaxEnd(), 3 * kCylinder + 99);
    EXPECT_EQ(m.AlignExtent(kCylinder, 2 * kCylinder + 60), (std::pair<int64_t, int64_t>{kCylinder, 2 * kCylinder + 60}));
    p.nUsedSectors = kCylinder;
    SizeBarModel small = Bound(p);
    EXPECT_EQ(small.AlignExtent(kCylinder, 2 * kCylinder + 60), (std::pair<int64_t, int64_t>{kCylinder, 2 * kCylinder}));
    // Short of a cylinder: one cylinder; a primary at sectors per track one
    // track less.
    EXPECT_EQ(small.AlignExtent(kCylinder, 100), (std::pair<int64_t, int64_t>{kCylinder, kCylinder}));
    EXPECT_EQ(small.AlignExtent(kCylinder + 5, kCylinder + 10), (std::pair<int64_t, int64_t>{kCylinder, 2 * kCylinder}));
    // Past the end: the start moves down to a cylinder that leaves room.
    EXPECT_EQ(small.AlignExtent(2 * kCylinder + 5, 3 * kCylinder), (std::pair<int64_t, int64_t>{kCylinder, 2 * kCylinder}));
}

TEST(SizeBar, UpdateFromPart)
{
    SizeBarModel m = Bound(Ntfs());
    SizeBarPart changed = Ntfs();
    changed.nEntrySectors = 120 * kCylinder;
    changed.nTotalSectors = 120 * kCylinder - 1;
    ResizeBarInfo r = m.UpdateFromPart(changed);
    EXPECT_EQ(r.nStart, kCylinder);
    EXPECT_EQ(r.nEntrySectors, 120 * kCylinder);
    EXPECT_EQ(r.nFreeAfter, 80 * kCylinder);
    EXPECT_EQ(m.ReportedSize(), 120 * kCylinder);

    // An extent off the cylinder grid (a 1 MiB-aligned new partition): the
    // bar names exactly the partition's size, as the dialog's size field does.
    SizeBarPart aligned = Ntfs();
    aligned.nMbrStart = 2048;
    aligned.nEntrySectors = 96256;
    aligned.nTotalSectors = 96255;
    m.UpdateFromPart(aligned);
    EXPECT_EQ(m.ReportedSize(), 96256);
    EXPECT_EQ(m.ShownSizeSectors(), 96256);
}
