#include <gtest/gtest.h>

#include "uimodel/resviewmodel.h"

using namespace uim;

TEST(ResViewLayout, BlocksPerRow)
{
    struct Case {
        int nWidth;
        int nSecondX, nSecondY;   // where the second block of a disk goes
    };
    const Case cases[] = {{819, 20, 146}, {820, 400, 46}, {1200, 400, 46}};
    for (const Case& c : cases) {
        ResLayout l;
        ASSERT_TRUE(LayoutResItems({true, false, false, false, false}, c.nWidth, true, l));
        EXPECT_EQ(l.rects[2].left, c.nSecondX) << c.nWidth;
        EXPECT_EQ(l.rects[2].top, c.nSecondY) << c.nWidth;
    }
    ResLayout three;
    LayoutResItems({true, false, false, false, false}, 1200, true, three);
    EXPECT_EQ(three.rects[3], (Rc{780, 46, 1140, 126}));
    EXPECT_EQ(three.rects[4], (Rc{20, 146, 380, 226}));
}

TEST(ResViewLayout, HeadingsAndContentHeight)
{
    ResLayout l;
    ASSERT_TRUE(LayoutResItems({true, false, false, false}, 819, true, l));
    EXPECT_EQ(l.rects[0], (Rc{5, 0, 788, 26}));
    EXPECT_EQ(l.rects[1].top, 46);
    EXPECT_EQ(l.rects[2].top, 146);
    EXPECT_EQ(l.rects[3].top, 246);
    EXPECT_EQ(l.nContentHeight, 346);
    // A second disk: its heading 42 below the row before it.
    ResLayout two;
    LayoutResItems({true, false, true, false}, 1200, false, two);
    EXPECT_EQ(two.rects[0], (Rc{5, 0, 1152, 26}));
    EXPECT_EQ(two.rects[2].top, 188);
    EXPECT_EQ(two.rects[3].top, 234);
    EXPECT_EQ(two.nContentHeight, 334);
    ResLayout endsInHeading;
    LayoutResItems({true, false, true}, 1200, true, endsInHeading);
    EXPECT_EQ(endsInHeading.nContentHeight, 188 + 72);
    EXPECT_FALSE(LayoutResItems({true}, 439, true, l));
}

TEST(ResView, SizeTexts)
{
    EXPECT_EQ(ResSizeText(1073741823ULL), L"1024.00MB");
    EXPECT_EQ(ResSizeText(1073741824ULL), L"1.00GB");
    EXPECT_EQ(ResSizeText(2199023255552ULL), L"2.00TB");
    EXPECT_EQ(ResSizeText(524288ULL), L"0.50MB");
}

TEST(ResView, UsageBar)
{
    struct Case {
        const char* name;
        ResBlockFacts f;
        ResBarColors colors;
        Rc rcFill;
    };
    const Rc item{20, 46, 380, 126};
    const Case cases[] = {
        {"90 % keeps normal", {900, 1000, false, false, false, L""}, ResBarColors::Normal, {72, 84, 72 + 253, 94}},
        {"95 % is nearly full", {950, 1000, false, false, false, L""}, ResBarColors::NearlyFull, {72, 84, 72 + 267, 94}},
        {"MSR stays normal", {950, 1000, false, false, false, L"GPT,MSR"}, ResBarColors::Normal, {72, 84, 339, 94}},
        {"WRE stays normal", {950, 1000, false, false, false, L"GPT,WRE"}, ResBarColors::Normal, {72, 84, 339, 94}},
        {"system not boot", {950, 1000, false, true, false, L""}, ResBarColors::Normal, {72, 84, 339, 94}},
        {"unallocated, nothing used", {0, 1000, true, false, false, L""}, ResBarColors::Unallocated, {72, 84, 354, 94}},
        {"total 0", {5, 0, false, false, false, L""}, ResBarColors::Normal, {72, 84, 72, 94}},
        {"used beyond total", {5000, 1000, false, false, true, L""}, ResBarColors::NearlyFull, {72, 84, 354, 94}},
    };
    for (const Case& c : cases) {
        ResBar b = ResBlockBar(item, c.f);
        EXPECT_EQ(b.colors, c.colors) << c.name;
        EXPECT_EQ(b.rcFill, c.rcFill) << c.name;
        EXPECT_EQ(b.rcOutline, (Rc{69, 81, 356, 96})) << c.name;
    }
    EXPECT_EQ(ResBlockBar(item, cases[1].f).crFill, Rgb(218, 38, 39));
    EXPECT_EQ(ResBlockBar(item, cases[5].f).crOutline, Rgb(188, 192, 201));
}

TEST(ResView, InfoBoxAndScrolling)
{
    const Rc client{0, 0, 820, 400};
    // Room: right of the block's right edge - 14, below its top + 28.
    EXPECT_EQ(ResInfoBox({20, 46, 380, 126}, client, 0, 200, 100, 4), (Rc{366, 74, 566, 174}));
    // Near the right edge it ends 27 pixels before the client's right.
    EXPECT_EQ(ResInfoBox({400, 46, 760, 126}, client, 0, 200, 100, 4), (Rc{593, 74, 793, 174}));
    // Near the bottom it goes above the block.
    EXPECT_EQ(ResInfoBox({20, 300, 380, 380}, client, 0, 200, 100, 4), (Rc{366, 204, 566, 304}));
    EXPECT_EQ(ResInfoBox({20, 300, 380, 380}, client, 0, 200, 130, 5), (Rc{366, 180, 566, 310}));
    EXPECT_EQ(ResInfoBox({20, 300, 380, 380}, client, 100, 200, 100, 4), (Rc{366, 328, 566, 428}));

    // A heading is brought up with its first row of blocks.
    EXPECT_EQ(ResScrollToItem({5, 600, 788, 626}, true, client, 0), 346);
    EXPECT_EQ(ResScrollToItem({5, 0, 788, 26}, true, client, 300), 0);
    EXPECT_EQ(ResScrollToItem({20, 646, 380, 726}, false, client, 0), 346);
    EXPECT_EQ(ResScrollToItem({20, 146, 380, 226}, false, client, 300), 126);
    EXPECT_EQ(ResScrollToItem({20, 146, 380, 226}, false, client, 0), 0);

    EXPECT_EQ(ResScroll(0, 1, 0, 400, 1000), 10);
    EXPECT_EQ(ResScroll(590, 3, 0, 400, 1000), 600);
    EXPECT_EQ(ResScroll(5, 0, 0, 400, 1000), 0);
    EXPECT_EQ(ResScroll(0, 5, 250, 400, 1000), 250);
    EXPECT_EQ(ResScroll(40, 7, 0, 400, 1000), 40);
    EXPECT_EQ(ResScroll(0, 1, 0, 400, 300), 0);
}

TEST(ResView, ClickNotes)
{
    using V = std::vector<ResNote>;
    EXPECT_EQ(ResLeftUpNotes(ResItemKind::Block), (V{{2140, 2, true, true}}));
    EXPECT_EQ(ResLeftUpNotes(ResItemKind::Heading), (V{{2138, 2, true, false}}));
    EXPECT_EQ(ResLeftUpNotes(ResItemKind::StateBlock), (V{{2138, 2, true, false}}));
    EXPECT_EQ(ResRightDownNotes(ResItemKind::Block), (V{{2140, 1, false, true}, {2141, 1, true, true}}));
    EXPECT_EQ(ResRightDownNotes(ResItemKind::StateBlock), (V{{2138, 0, false, false}, {2139, 0, true, false}}));
}
