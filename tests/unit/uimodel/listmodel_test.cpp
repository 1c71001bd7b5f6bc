#include <gtest/gtest.h>

#include "uimodel/listmodel.h"

using namespace uim;

namespace {

ListRow Row(int nHeight, int nState, int nDisk, int nPart)
{
    ListRow r;
    r.nHeight = nHeight;
    r.nState = nState;
    r.key = {nDisk, nPart};
    return r;
}

// The rows the main window gives for one disk with two partitions.
ListModel DiskList(bool bFocused)
{
    ListModel m;
    m.AddItem(Row(12, kRowSpacer, 0, -1));
    m.AddItem(Row(26, kRowNormal, 0, -1));
    m.AddItem(Row(12, kRowSeparator, 0, -1));
    m.AddItem(Row(26, kRowNormal, 0, 1));
    m.AddItem(Row(26, kRowNormal, 0, 2));
    m.AddItem(Row(26, kRowNoClick, 0, 3));
    if (bFocused)
        m.SetFocus();
    return m;
}

const DiskPartKey kNone{-1, -1}, kDisk{0, -1}, kP1{0, 1}, kP2{0, 2}, kP3{0, 3};
constexpr int kRowW = 700;
// A point inside row i of DiskList.
Pt In(const ListModel& m, int i) { return {10, m.Row(i).y + 3}; }

} // namespace

TEST(ListModel, RowsStack)
{
    ListModel m;
    m.AddItem(Row(12, kRowSpacer, 0, -1));
    m.AddItem(Row(26, kRowNormal, 0, -1));
    m.AddItem(Row(12, kRowSeparator, 0, -1));
    m.AddItem(Row(26, kRowNormal, 0, 1));
    EXPECT_EQ(m.Row(0).y, 32);
    EXPECT_EQ(m.Row(1).y, 44);
    EXPECT_EQ(m.Row(2).y, 70);
    EXPECT_EQ(m.Row(3).y, 82);
    EXPECT_EQ(m.ContentHeight(), 108);
    EXPECT_EQ(m.ItemTop(0), 32);
    EXPECT_EQ(m.ItemTop(9), 108);
    ListModel noHeader;
    noHeader.SetHeaderHeight(20);
    noHeader.AddItem(Row(26, kRowNormal, 0, -1));
    EXPECT_EQ(noHeader.Row(0).y, 20);
}

TEST(ListModel, MessageSequences)
{
    using V = std::vector<ListNote>;
    const unsigned SEL = kMsgListSelChanged, DBL = kMsgListDblClk, RCL = kMsgListRClick;

    ListModel m = DiskList(true);
    EXPECT_EQ(m.LButtonDown(In(m, 3), kRowW), (V{{SEL, kP1}}));
    EXPECT_EQ(m.SelectedKey(), kP1);
    // Separators and spacers select and send nothing.
    EXPECT_EQ(m.LButtonDown(In(m, 2), kRowW), V{});
    EXPECT_EQ(m.LButtonDown(In(m, 0), kRowW), V{});
    EXPECT_EQ(m.SelectedKey(), kP1);
    // A row that a left click does not select still reports its key.
    EXPECT_EQ(m.LButtonDown(In(m, 5), kRowW), (V{{SEL, kP3}}));
    EXPECT_EQ(m.SelectedKey(), kP1);
    // Right click: the press, then the release selects and asks for a menu.
    V right = m.RButtonDown(In(m, 4), kRowW);
    V up = m.RButtonUp(In(m, 4), kRowW);
    right.insert(right.end(), up.begin(), up.end());
    EXPECT_EQ(right, (V{{SEL, kP2}, {SEL, kP2}, {RCL, kP2}}));
    EXPECT_EQ(m.LButtonDblClk(In(m, 3), kRowW), (V{{DBL, kP1}}));
    // A right release selects even a row a left click does not.
    m.RButtonUp(In(m, 5), kRowW);
    EXPECT_EQ(m.SelectedKey(), kP3);

    // Unfocused: gaining the focus reports the key selected at that moment,
    // which for a click on a selectable row is already the new one.
    ListModel u = DiskList(true);
    u.SelectItem(3);
    u.KillFocus();
    EXPECT_EQ(u.LButtonDown(In(u, 4), kRowW), (V{{SEL, kP2}, {SEL, kP2}}));
    u.KillFocus();
    EXPECT_EQ(u.LButtonDown(In(u, 2), kRowW), (V{{SEL, kP2}}));
    u.KillFocus();
    EXPECT_EQ(u.SetFocus(), (V{{SEL, kP2}}));
    ListModel empty = DiskList(false);
    EXPECT_EQ(empty.SetFocus(), V{});
}

TEST(ListModel, ArrowKeys)
{
    using V = std::vector<ListNote>;
    const unsigned SEL = kMsgListSelChanged;
    ListModel m = DiskList(true);
    // Nothing selected: Down selects the first selectable row below the spacer.
    EXPECT_EQ(m.KeyDown(), (V{{SEL, kDisk}, {SEL, kDisk}}));
    EXPECT_EQ(m.SelectedIndex(), 1);
    EXPECT_EQ(m.KeyDown(), (V{{SEL, kP1}, {SEL, kP1}}));   // over the separator
    EXPECT_EQ(m.SelectedIndex(), 3);
    EXPECT_EQ(m.KeyDown(), (V{{SEL, kP2}, {SEL, kP2}}));
    EXPECT_EQ(m.KeyDown(), (V{{SEL, kP3}, {SEL, kP3}}));   // arrows do select state 1
    EXPECT_EQ(m.KeyDown(), (V{{SEL, kP3}}));               // past the end
    EXPECT_EQ(m.KeyUp(), (V{{SEL, kP2}, {SEL, kP2}}));
    m.KeyUp();
    EXPECT_EQ(m.KeyUp(), (V{{SEL, kDisk}, {SEL, kDisk}}));
    // Up from the first row under a spacer: the spacer is passed and there is
    // nothing above, so only the current key goes out.
    EXPECT_EQ(m.KeyUp(), (V{{SEL, kDisk}}));

    ListModel top;
    top.AddItem(Row(26, kRowNormal, 1, -1));
    top.AddItem(Row(26, kRowNormal, 1, 1));
    top.SetFocus();
    top.SelectItem(0);
    EXPECT_EQ(top.KeyUp(), (V{{SEL, {1, -1}}}));
    ListModel none = DiskList(true);
    EXPECT_EQ(none.KeyUp(), (V{{SEL, kNone}}));
}

TEST(ListModel, ScrollingAndHover)
{
    ListModel m;
    for (int i = 0; i < 20; ++i)
        m.AddItem(Row(26, kRowNormal, 0, i));   // content 32 + 520 = 552
    m.LayoutV(300);
    EXPECT_EQ(m.VPage(), 300);
    EXPECT_EQ(m.Wheel(-360), 10);     // one line whatever the delta
    EXPECT_EQ(m.Wheel(120), -10);
    EXPECT_EQ(m.Wheel(120), 0);
    EXPECT_EQ(m.VScroll(kSbPageDown, 0), 252);   // up to content - page
    EXPECT_EQ(m.VPos(), 252);
    EXPECT_EQ(m.VScroll(kSbThumbTrack, 100), -152);
    EXPECT_EQ(m.VScroll(4 /* thumb position */, 10), 0);
    // The selected row is brought under the header and above the bottom.
    m.SetFocus();
    m.SelectItem(0);
    EXPECT_EQ(m.EnsureSelectedVisible(300), -100);
    m.SelectItem(19);
    EXPECT_EQ(m.EnsureSelectedVisible(300), 552 - 300);
    m.LayoutV(600);
    EXPECT_EQ(m.VPage(), 0);
    EXPECT_EQ(m.Wheel(-120), 0);

    EXPECT_TRUE(m.MouseMove({10, 40}, kRowW));
    EXPECT_TRUE(m.Row(0).bHover);
    EXPECT_TRUE(m.MouseMove({10, 60}, kRowW));
    EXPECT_FALSE(m.Row(0).bHover);
    EXPECT_TRUE(m.Row(1).bHover);
    EXPECT_FALSE(m.MouseMove({kRowW + 5, 60}, kRowW) && m.Row(1).bHover);
    EXPECT_FALSE(m.MouseLeave());
}

// Compact mode keeps every column at its width: a list narrower than its
// columns scrolls sideways, by the same steps as it scrolls down.
TEST(ListModel, HorizontalScrolling)
{
    ListModel m;
    m.LayoutH(500, 715);
    EXPECT_EQ(m.HPage(), 500);
    EXPECT_EQ(m.HScroll(kSbLineDown, 0), 10);
    EXPECT_EQ(m.HScroll(kSbPageDown, 0), 205);     // up to content - page
    EXPECT_EQ(m.HPos(), 215);
    EXPECT_EQ(m.HScroll(kSbPageDown, 0), 0);
    EXPECT_EQ(m.HScroll(kSbThumbTrack, 50), -165);
    EXPECT_EQ(m.HScroll(kSbLineUp, 0), -10);
    EXPECT_EQ(m.HScroll(4 /* thumb position */, 0), 0);
    // A wider window keeps the place while it still scrolls, within reach.
    m.LayoutH(700, 715);
    EXPECT_EQ(m.HPos(), 14);
    // Wide enough: no bar, back at the left.
    m.LayoutH(800, 715);
    EXPECT_EQ(m.HPage(), 0);
    EXPECT_EQ(m.HPos(), 0);
    EXPECT_EQ(m.HScroll(kSbLineDown, 0), 0);
}

TEST(ListModel, PartitionNames)
{
    EXPECT_EQ(PartitionDisplayName(L'E', L"DATA", L"  "), L"E:  DATA");
    EXPECT_EQ(PartitionDisplayName(L'E', L"", L"  "), L"E:");
    EXPECT_EQ(PartitionDisplayName(L'*', L"SYSTEM", L"  "), L"SYSTEM");
    EXPECT_EQ(PartitionDisplayName(0, L"SYSTEM", L" "), L"SYSTEM");
    EXPECT_EQ(PartitionDisplayName(L'*', L"", L" "), L"*:");
}

TEST(ListHeader, ColumnWidthsFollowTheirTexts)
{
    // The width at 96 DPI at least, whatever the screen: the texts keep
    // their pixel size, and only what they measure widens a column.
    EXPECT_EQ(ColumnPreferredWidth(80, 40, 60), 80);
    EXPECT_EQ(ColumnPreferredWidth(155, 100, 90), 155);
    // A caption or a cell wider than that widens the column.
    EXPECT_EQ(ColumnPreferredWidth(80, 97, 60), 97);
    EXPECT_EQ(ColumnPreferredWidth(80, 40, 180), 180);
}

TEST(ListHeader, FitColumns)
{
    const std::vector<int> pref = {155, 80, 80, 80, 80, 80, 80, 80};
    struct Case {
        const char* name;
        int nWidth;
        bool bNoToggle, bFixed;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"700 wide", 700, false, false, {155, 80, 80, 75, 0, 0, 0, 0}},
        {"300 wide: limit -10", 300, false, false, pref},
        {"dialog mode", 700, true, false, pref},
        {"fixed widths", 700, false, true, pref},
        {"wide enough", 1100, false, false, pref},
        {"limit 690", 1000, false, false, {155, 80, 80, 80, 80, 80, 80, 55}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitColumns(pref, {}, c.nWidth, c.bNoToggle, c.bFixed), c.expected) << c.name;
    // Display order decides which column is cut.
    EXPECT_EQ(FitColumns({100, 200, 50}, {2, 1, 0}, 510, false, false), (std::vector<int>{0, 150, 50}));
    EXPECT_EQ(ViewSwitchX(600, true, 0), 574);
    EXPECT_EQ(ViewSwitchX(600, false, 0), 557);
    EXPECT_EQ(ViewSwitchX(600, true, 30), 544);
    EXPECT_EQ(ColumnToggleX(475), 487);
}

TEST(UsageRing, PercentAndText)
{
    RingFacts f = UsageRing(250000000, 1953525168, 512);
    EXPECT_EQ(f.nPercent, 12);
    EXPECT_EQ(UsageRingText(L"Used", f), L"Used: 119.21GB/931.51GB");
    RingFacts zero = UsageRing(0, 0, 512);
    EXPECT_EQ(zero.nPercent, 0);
    EXPECT_EQ(UsageRingText(L"U", zero), L"U: 0.00GB/0.00GB");
    EXPECT_EQ(UsageRing(10, 5, 512).nPercent, 100);
    EXPECT_EQ(UsageRing(1, 8, 4096).dTotalGb, 32768.0 / 1073741824.0);
    EXPECT_EQ(UsageRingRect(1000, 40), (Rc{740, 110, 960, 330}));
    EXPECT_EQ(UsageRingTextRect(1000, 0, 40), (Rc{740, 340, 960, 370}));
}

TEST(ListRowLook, GroundAndUsageLine)
{
    EXPECT_EQ(ListRowGround(kRowSelected, false, true), Rgb(222, 236, 255));
    EXPECT_EQ(ListRowGround(kRowSelected, true, false), Rgb(205, 226, 255));
    EXPECT_EQ(ListRowGround(kRowNormal, true, true), Rgb(233, 244, 255));
    EXPECT_EQ(ListRowGround(kRowNormal, false, true), Rgb(255, 255, 255));
    EXPECT_EQ(UsageLineEnd(600, 0.5f), 305);
    EXPECT_EQ(UsageLineEnd(600, 0.0f), 5);
    EXPECT_EQ(UsageLineEnd(600, 1.5f), 600);
    // The drive picture of the variant list: hover has none of its own.
    EXPECT_EQ(DriveIconBitmap(false, false), 5305);
    EXPECT_EQ(DriveIconBitmap(false, true), 5305);
    EXPECT_EQ(DriveIconBitmap(true, false), 5304);
    EXPECT_EQ(DriveIconBitmap(true, true), 5306);
}
