#include <gtest/gtest.h>

#include "uimodel/diskmapmodel.h"
#include "uimodel/sizetext.h"

using namespace uim;

TEST(DiskMapLayout, BlocksOfARow)
{
    struct Case {
        const char* name;
        Rc rc;
        std::vector<int64_t> weights;
        std::vector<Rc> expected;
    };
    const Case cases[] = {
        {"600 wide, 100 and 300 sectors", {0, 0, 600, 85}, {100, 300}, {{105, 5, 251, 80}, {256, 5, 595, 80}}},
        {"a single block ends at R - 5", {0, 0, 600, 85}, {7}, {{105, 5, 595, 80}}},
        {"offset row", {16, 10, 616, 95}, {100, 300}, {{121, 15, 267, 90}, {272, 15, 611, 90}}},
        {"weights summing to 0 leave the blocks", {0, 0, 600, 85}, {0, 0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayoutBlocks(c.rc, c.weights), c.expected) << c.name;
}

TEST(DiskMapLayout, ManyBlocksKeepAPixel)
{
    std::vector<int64_t> weights(60, 1);
    weights[0] = 1000000;
    std::vector<Rc> places = LayoutBlocks({0, 0, 600, 85}, weights);
    ASSERT_EQ(places.size(), weights.size());
    for (const Rc& rc : places)
        EXPECT_GE(rc.Width(), 1);
}

TEST(DiskMapLayout, RowsScrollAndWheel)
{
    EXPECT_EQ(MapRowRect(0, 627), (Rc{16, 10, 616, 95}));
    EXPECT_EQ(MapRowRect(1, 627).top, 105);
    EXPECT_EQ(MapRowRect(2, 627).top, 200);
    EXPECT_EQ(MapRowRect(2, 627).Height(), 85);
    EXPECT_EQ(MapScrollHeight(3), 295);
    // The selected disk's own row comes to the top, within the range.
    EXPECT_EQ(MapScrollToRow(2, 3, 50), 200);
    EXPECT_EQ(MapScrollToRow(2, 3, 100), 195);
    EXPECT_EQ(MapScrollToRow(0, 3, 100), 10);
    EXPECT_EQ(MapScrollToRow(2, 3, 400), 0);
    // Half a wheel delta, truncated toward zero.
    EXPECT_EQ(MapWheelPos(100, 120, 5, 100), 40);
    EXPECT_EQ(MapWheelPos(100, -120, 5, 100), 160);
    EXPECT_EQ(MapWheelPos(100, 1, 5, 100), 100);
    EXPECT_EQ(MapWheelPos(20, 120, 5, 100), 0);
    EXPECT_EQ(MapWheelPos(300, -120, 5, 100), 360);
    EXPECT_EQ(MapWheelPos(350, -120, 5, 100), 385);
}

TEST(PartBlockFace, BarSetsAndMarkers)
{
    struct Case {
        const char* name;
        BlockState s;
        BarSet set;
        int nMarker;
    };
    const Case cases[] = {
        {"exactly 0.9 stays green", {false, false, false, false, false, false, 1000, 900}, BarSet::Normal, 0},
        {"above 0.9 turns red", {false, false, false, false, false, false, 1000, 901}, BarSet::NearlyFull, 0},
        {"system, not boot, stays green", {false, false, false, false, false, true, 1000, 990}, BarSet::Normal, 0},
        {"system and boot turns red", {false, false, false, false, true, true, 1000, 990}, BarSet::NearlyFull, 0},
        {"unallocated, marked: no marker", {false, false, true, true, false, false, 1000, 1000}, BarSet::Unallocated, 0},
        {"total 0", {false, false, false, false, false, false, 0, 0}, BarSet::Normal, 0},
        {"marked", {false, false, true, false, false, false, 1000, 10}, BarSet::Normal, kMarkerPlain},
        {"marked, selected", {true, false, true, false, false, false, 1000, 10}, BarSet::Normal, kMarkerSelected},
    };
    for (const Case& c : cases) {
        BlockFace f = PartBlockFace({0, 0, 200, 75}, c.s);
        EXPECT_EQ(f.set, c.set) << c.name;
        EXPECT_EQ(f.nMarkerId, c.nMarker) << c.name;
    }
}

TEST(PartBlockFace, GroundFrameAndMarkerPlace)
{
    BlockState s;
    s.bMarked = true;
    s.nTotalSectors = 100;
    BlockFace plain = PartBlockFace({0, 0, 26, 75}, s);
    EXPECT_EQ(plain.crGround, Rgb(255, 255, 255));
    EXPECT_FALSE(plain.bFrame);
    EXPECT_EQ(plain.ptMarker, (Pt{6, 40}));
    s.bHover = true;
    BlockFace hover = PartBlockFace({0, 0, 25, 75}, s);
    EXPECT_EQ(hover.crGround, Rgb(234, 253, 237));
    EXPECT_EQ(hover.crFrame, Rgb(145, 218, 163));
    EXPECT_EQ(hover.ptMarker, (Pt{10, 40}));
    s.bSelected = true;
    BlockFace sel = PartBlockFace({0, 0, 25, 75}, s);
    EXPECT_EQ(sel.crGround, Rgb(193, 247, 200));
    EXPECT_EQ(sel.crFrame, Rgb(161, 222, 176));
}

TEST(PartBlockFace, UsageBarTiles)
{
    BlockState half;
    half.nTotalSectors = 200;
    half.nUsedSectors = 100;
    BlockFace f = PartBlockFace({10, 0, 110, 75}, half);   // W = 80
    EXPECT_EQ(f.nUsedWidth, 40);
    ASSERT_EQ(f.bar.size(), 2u + 80u + 40u);
    EXPECT_EQ(f.bar[0], (SliceDraw{371, 18}));
    EXPECT_EQ(f.bar[1], (SliceDraw{381, 100}));
    EXPECT_EQ(f.bar[2], (SliceDraw{379, 20}));
    EXPECT_EQ(f.bar[81], (SliceDraw{379, 99}));
    EXPECT_EQ(f.bar[82], (SliceDraw{380, 20}));
    EXPECT_EQ(f.bar.back(), (SliceDraw{380, 59}));

    BlockState over = half;
    over.nUsedSectors = 500;   // more used than the partition holds
    EXPECT_EQ(PartBlockFace({10, 0, 110, 75}, over).nUsedWidth, 80);

    BlockFace narrow = PartBlockFace({0, 0, 20, 75}, half);  // W = 0: the caps only
    EXPECT_EQ(narrow.bar.size(), 2u);

    BlockState un;
    un.bUnallocated = true;
    un.nTotalSectors = 100;
    un.nUsedSectors = 100;
    BlockFace u = PartBlockFace({0, 0, 50, 75}, un);  // W = 30
    std::vector<int> xs;
    for (size_t i = 2; i < u.bar.size(); ++i) {
        EXPECT_EQ(u.bar[i].nBitmapId, 374);
        xs.push_back(u.bar[i].x);
    }
    EXPECT_EQ(xs, (std::vector<int>{10, 14, 18, 22, 26, 30, 34, 36}));
    EXPECT_EQ(u.nUsedWidth, 0);
}

TEST(PartBlockPress, MessagesByRules)
{
    using N = PostedNote;
    const NoteTarget O = NoteTarget::Owner, P = NoteTarget::Parent;
    struct Case {
        const char* name;
        BlockPressRules r;
        bool bRight;
        std::vector<N> expected;
    };
    const Case cases[] = {
        {"left, main window", {false, false, false, true}, false, {{O, 2140, 0}, {P, 2140, 0}}},
        {"left, notify the row", {true, false, false, true}, false, {{O, 2140, 0}}},
        {"left ignored", {false, true, false, true}, false, {}},
        {"right, main window", {false, false, false, true}, true, {{O, 2140, 1}, {O, 2141, 1}, {P, 2140, 1}}},
        {"right, notify the row", {true, false, false, true}, true, {{O, 2140, 1}, {O, 2141, 1}, {P, 2140, 1}}},
        {"right ignored", {false, false, true, true}, true, {}},
        {"left, no parent", {false, false, false, false}, false, {{O, 2140, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlockPressNotes(c.r, c.bRight), c.expected) << c.name;
}

TEST(DiskHead, Pictures)
{
    struct Case {
        HeadDisk d;
        int nHealth;
        int normal, selected, hover;
    };
    const Case cases[] = {
        {{false, true, true, false, false}, 1, 5074, 5075, 5074},
        {{true, true, true, false, false}, 3, 5394, 5395, 5461},
        {{true, true, false, false, false}, 3, 5571, 5572, 5573},
        {{true, true, false, false, false}, 2, 5607, 5608, 5609},
        {{true, true, false, false, false}, 1, 5396, 5397, 5460},
        {{true, false, false, true, true}, 1, 5429, 5428, 5463},
        {{true, false, false, false, true}, 1, 5431, 5430, 5462},
        {{true, false, false, false, false}, 3, 5571, 5572, 5573},
        {{true, false, false, false, false}, 2, 5607, 5608, 5609},
        {{true, false, false, false, false}, 1, 5074, 5075, 5459},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeadPictureId(c.d, c.nHealth, HeadLook::Normal), c.normal);
        EXPECT_EQ(HeadPictureId(c.d, c.nHealth, HeadLook::Selected), c.selected);
        EXPECT_EQ(HeadPictureId(c.d, c.nHealth, HeadLook::Hover), c.hover);
    }
    EXPECT_EQ(RowGround(false, false), Rgb(230, 240, 255));
    EXPECT_EQ(RowFrame(true, true), Rgb(161, 222, 176));
}

TEST(SizeText, Bounds)
{
    EXPECT_STREQ(FormatSize(1023), L"1.00KB");
    EXPECT_STREQ(FormatSize(1048576), L"1.00MB");
    EXPECT_STREQ(FormatSize(1073741823), L"1024.00MB");
    EXPECT_STREQ(FormatSize(int64_t(1) << 40), L"1.00TB");
    EXPECT_STREQ(FormatSize(1000204886016LL), L"931.51GB");
}

TEST(PartBlockPress, KeyTravelsByValue)
{
    for (auto [d, p] : {std::pair{0, -1}, std::pair{3, 7}, std::pair{-1, -1}, std::pair{127, 0}}) {
        int64_t v = PackDiskPart(d, p);
        EXPECT_EQ(UnpackDisk(v), d);
        EXPECT_EQ(UnpackPart(v), p);
    }
}
