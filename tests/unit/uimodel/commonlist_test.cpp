#include "uimodel/commonlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace uim;

// A hover-mode list of 22-pixel rows under a 20-pixel header, one 300-pixel
// column: 'r' a box row, 'h' a heading, 'd' a disabled row, 'a' a disabled
// but always-enabled row, '-' a separator, 's' a spacer, 'x' a removable
// box row, 'b' a box row with an action button, 't' a row of 30 pixels.
struct Fixture {
    CommonListModel m;
    std::vector<int> ticks;

    explicit Fixture(const std::string& rows, bool bHover = true)
        : ticks(rows.size(), 0)
    {
        m.SetHoverMode(bHover);
        m.SetColumns({300});
        m.SetViewWidth(300);
        m.SetClient(320, 1000);
        m.SetRemove(300, false);
        for (size_t i = 0; i < rows.size(); ++i) {
            CommonRow r;
            r.nKey1 = static_cast<int>(i);
            r.pCheck = &ticks[i];
            switch (rows[i]) {
            case 'h': r.nKey2 = kCommonHeadingKey; break;
            case 'd': r.bDisabled = true; break;
            case 'a': r.bDisabled = true; r.bAlwaysEnabled = true; break;
            case '-': r.nState = kRowSeparator; r.nHeight = 4; break;
            case 's': r.nState = kRowSpacer; r.nHeight = 6; break;
            case 'x': r.bRemovable = true; break;
            case 'b': r.bShowButton = true; break;
            case 't': r.nHeight = 30; break;
            default: break;
            }
            m.AddItem(r);
        }
    }
    // A point on row i's text, its box, or its remove hot spot (client).
    Pt Text(int i) const { return {150, m.Row(i).y + 8}; }
    Pt Box(int i) const { const Rc& c = m.Row(i).rcCheck; return {c.left + 4, c.top + 4}; }
    std::vector<CommonNote> Click(Pt p, CommonKeys k = {})
    {
        m.Hover(p);
        return m.ButtonUp(p, {p.x, p.y - m.VPos()}, k);
    }
    std::string States() const
    {
        std::string s;
        for (int i = 0; i < m.Count(); ++i) {
            const int n = m.Row(i).nState;
            s += n == kRowSelected ? 'S' : n == kCommonRowHover ? 'H' : n == kRowSeparator ? '-' : n == kRowSpacer ? 's' : '.';
        }
        return s;
    }
    std::string Ticks() const
    {
        std::string s;
        for (int t : ticks)
            s += t ? '1' : '0';
        return s;
    }
};

TEST(CommonListModel, BoxesOnlyWhereATickMeansSomething)
{
    Fixture f("rhd-sa");
    for (int i : {0, 2, 5})
        EXPECT_FALSE(f.m.Row(i).rcCheck.IsEmpty()) << i;
    for (int i : {1, 3, 4})
        EXPECT_TRUE(f.m.Row(i).rcCheck.IsEmpty()) << i;
    // The hit area covers the box as drawn (13 left of the 20-pixel inset).
    const Rc& c = f.m.Row(0).rcCheck;
    EXPECT_LE(c.left, 7);
    EXPECT_GE(c.right, 7 + 13);
    EXPECT_LE(c.top, f.m.Row(0).y + 5);
    EXPECT_GE(c.bottom, f.m.Row(0).y + 5 + 13);
}

// Clicks in hover mode: the states of the rows and the ticks after a run of
// clicks, each given as (row, where, keys).
struct ClickStep {
    int nRow;
    bool bBox;
    bool bShift;
    bool bCtrl;
};
struct ClickCase {
    const char* pszName;
    const char* pszRows;
    std::vector<ClickStep> steps;
    const char* pszStates;
    const char* pszTicks;
};

TEST(CommonListModel, ClickRules)
{
    const std::vector<ClickCase> cases = {
        {"plain click selects the row alone", "rrrr", {{0, false, false, false}, {2, false, false, false}}, "..S.", "0000"},
        {"a second click on a selected row unselects it", "rrr", {{1, false, false, false}, {1, false, false, false}}, ".H.", "000"},
        {"ctrl keeps the others", "rrrr", {{0, false, false, false}, {2, false, false, true}}, "S.S.", "0000"},
        {"shift selects the range from the anchor", "rrrrr", {{1, false, false, false}, {3, false, true, false}}, ".SSS.", "00000"},
        {"shift range upwards", "rrrrr", {{3, false, false, false}, {0, false, true, false}}, "SSSS.", "00000"},
        {"shift on the anchor itself toggles it alone", "rrr", {{1, false, false, false}, {1, false, true, false}}, ".H.", "000"},
        {"a range passes over lines and disabled rows", "rr-dsrr", {{0, false, false, false}, {5, false, true, false}}, "SS-.sS.", "0000000"},
        {"a range keeps its anchor across shift clicks", "rrrrr", {{2, false, false, false}, {4, false, true, false}, {0, false, true, false}},
         "SSS..", "00000"},
        {"a box click ticks and leaves the selection", "rrr", {{0, false, false, false}, {1, true, false, false}}, ".H.", "010"},
        {"a box click twice clears", "rr", {{0, true, false, false}, {0, true, false, false}}, "H.", "00"},
        {"shift box on a selected row ticks the selection", "rrrrr", {{1, false, false, false}, {3, false, true, false}, {2, true, true, false}},
         ".SSS.", "01110"},
        {"ctrl box on a selected row ticks the selection", "rrrr", {{0, false, false, false}, {2, false, false, true}, {0, true, false, true}},
         "S.S.", "1010"},
        {"a plain box click ticks its row alone", "rrrr", {{0, false, false, false}, {1, false, true, false}, {1, true, false, false}},
         ".S..", "0100"},
        {"a disabled row takes neither click nor tick", "rdr", {{1, false, false, false}, {1, true, false, false}}, "...", "000"},
        {"an always-enabled row takes both", "ra", {{1, false, false, false}, {1, true, false, false}}, ".S", "01"},
        {"a heading has no box", "hr", {{0, true, false, false}}, "S.", "00"},
        {"separators and spacers never take a click", "-s", {{0, false, false, false}, {1, false, false, false}}, "-s", "00"},
    };
    for (const ClickCase& c : cases) {
        Fixture f(c.pszRows);
        for (const ClickStep& s : c.steps) {
            const Pt p = s.bBox && !f.m.Row(s.nRow).rcCheck.IsEmpty() ? f.Box(s.nRow) : f.Text(s.nRow);
            f.Click(p, {s.bShift, s.bCtrl});
        }
        EXPECT_EQ(f.States(), c.pszStates) << c.pszName;
        EXPECT_EQ(f.Ticks(), c.pszTicks) << c.pszName;
    }
}

TEST(CommonListModel, NotesGoToTheOwnerWithTheRow)
{
    Fixture f("rbr");
    EXPECT_EQ(f.Click(f.Box(0)), (std::vector<CommonNote>{{kCommonNoteCheck, 0}}));
    // The button shows on the hovered row at the view's right end.
    const Pt pText = f.Text(1);
    f.m.Hover(pText);
    const Rc b = f.m.Row(1).rcButton;
    ASSERT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.right, 300);
    const Pt pb{b.left + 5, b.top + 5};
    f.m.Hover(pb);
    EXPECT_TRUE(f.m.Row(1).bButtonHot);
    EXPECT_EQ(f.m.ButtonUp(pb, pb, {}), (std::vector<CommonNote>{{kCommonNoteButton, 1}}));
    // With Shift or Ctrl a button click is a selection click only.
    f.m.Hover(pb);
    EXPECT_TRUE(f.m.ButtonUp(pb, pb, {false, true}).empty());
    // A selected row under the pointer stays selected and shows no button.
    f.Click(f.Text(1));
    f.Click(f.Text(1));
    f.Click(f.Text(1));
    ASSERT_EQ(f.m.Row(1).nState, kRowSelected);
    f.m.Hover(pText);
    EXPECT_TRUE(f.m.Row(1).rcButton.IsEmpty());
}

TEST(CommonListModel, ButtonFollowsTheVisibleRightEnd)
{
    Fixture f("b");
    f.m.SetColumns({500});        // wider than the 300-pixel view
    f.m.SetClient(300, 200);
    f.m.HScroll(kSbThumbTrack, 120);
    ASSERT_EQ(f.m.HPos(), 120);
    f.m.Hover({200, f.m.Row(0).y + 8});
    EXPECT_EQ(f.m.Row(0).rcButton.right, 420);
    // A row narrower than the view keeps its button at the view's end.
    Fixture g("b");
    g.m.SetColumns({200});
    g.m.Hover({100, g.m.Row(0).y + 8});
    EXPECT_EQ(g.m.Row(0).rcButton.right, 300);
}

TEST(CommonListModel, RemoveHotSpotTakesTheRowOut)
{
    Fixture f("rxtr");
    const int nY2 = f.m.Row(2).y, nY3 = f.m.Row(3).y;
    const Pt p{290, f.m.Row(1).y + 10};
    f.m.Hover(p);
    EXPECT_EQ(f.m.RemoveRect(), (Rc{282, f.m.Row(1).y + 3, 298, f.m.Row(1).y + 25}));
    EXPECT_EQ(f.m.ButtonUp(p, p, {}), (std::vector<CommonNote>{{kCommonNoteRemoved, 1}}));
    ASSERT_EQ(f.m.Count(), 3);
    // The later rows close the gap of the removed (22-pixel) row, each by
    // that row's height, and take their new indexes as key1.
    EXPECT_EQ(f.m.Row(1).y, nY2 - 22);
    EXPECT_EQ(f.m.Row(2).y, nY3 - 22);
    EXPECT_EQ(f.m.Row(1).nKey1, 1);
    EXPECT_EQ(f.m.Row(2).nKey1, 2);
    EXPECT_EQ(f.m.Row(1).nState, kCommonRowHover);
    EXPECT_EQ(f.m.ContentHeight(), 20 + 22 + 30 + 22);

    // Off the hot spot, on a row that is not removable, or with removing
    // disabled, nothing leaves.
    Fixture g("rx");
    g.Click({150, g.m.Row(1).y + 10});
    g.Click({290, g.m.Row(0).y + 10});
    g.m.SetRemove(300, true);
    g.Click({290, g.m.Row(1).y + 10});
    EXPECT_EQ(g.m.Count(), 2);

    // The last row removed leaves no hovered row.
    Fixture h("rx");
    h.Click({290, h.m.Row(1).y + 10});
    EXPECT_EQ(h.m.Count(), 1);
    EXPECT_EQ(h.m.HoverIndex(), -1);

    // With the vertical bar shown the hot spot sits 18 pixels further left.
    Fixture v("xrrrrrrrrr");
    v.m.SetClient(320, 100);
    const Pt q{272, v.m.Row(0).y + 10};
    v.m.Hover(q);
    v.m.ButtonUp(q, q, {});
    EXPECT_EQ(v.m.Count(), 9);
}

TEST(CommonListModel, ScrollingStopsAtBothEnds)
{
    Fixture f("rrrrrrrrrr");      // 20 + 220 high
    f.m.SetClient(320, 100);
    ASSERT_EQ(f.m.VPage(), 100);
    EXPECT_EQ(f.m.VScroll(kSbLineUp, 0), 0);
    EXPECT_EQ(f.m.Wheel(-120), 22);
    EXPECT_EQ(f.m.VScroll(kSbThumbTrack, 1000), 140 - 22);
    EXPECT_EQ(f.m.VPos(), 140);
    EXPECT_EQ(f.m.VScroll(kSbLineDown, 0), 0);
    EXPECT_EQ(f.m.VScroll(kSbPageUp, 0), -100);
    // A list that fits has no page and nothing scrolls; the position goes back.
    f.m.SetClient(320, 1000);
    f.m.Recalc();
    EXPECT_EQ(f.m.VPage(), 0);
    EXPECT_EQ(f.m.VPos(), 0);
    EXPECT_EQ(f.m.Wheel(-120), 0);
    // An empty list has neither page.
    Fixture e("");
    EXPECT_EQ(e.m.VPage(), 0);
    EXPECT_EQ(e.m.HPage(), 0);
}

TEST(CommonListModel, KeysMoveTheFocusAndSpaceTicks)
{
    Fixture f("rd-rh", false);
    EXPECT_TRUE(f.m.KeyStep(1));
    EXPECT_EQ(f.m.SelectedIndex(), 0);
    EXPECT_EQ(f.m.Space({}), (std::vector<CommonNote>{{kCommonNoteCheck, 0}}));
    EXPECT_TRUE(f.m.KeyStep(1));      // over the disabled row and the separator
    EXPECT_EQ(f.m.SelectedIndex(), 3);
    f.m.Space({});
    EXPECT_EQ(f.Ticks(), "10010");
    EXPECT_TRUE(f.m.KeyStep(1));
    EXPECT_TRUE(f.m.Space({}).empty()); // a heading has no box
    EXPECT_FALSE(f.m.KeyStep(1));
}

TEST(CommonListModel, SelectByKeyOnlyInClickMode)
{
    Fixture f("rrr", false);
    EXPECT_TRUE(f.m.SelectItemByKey(2, 0));
    EXPECT_EQ(f.States(), "..S");
    EXPECT_TRUE(f.m.SelectItemByKey(0, 0));
    EXPECT_EQ(f.States(), "S..");
    Fixture g("rrr", true);
    EXPECT_FALSE(g.m.SelectItemByKey(1, 0));
}

TEST(CommonHeaderModel, MinimumWidthAndClicks)
{
    CommonHeaderModel h;
    h.SetMinColumnWidth(60);
    // Columns 0 [0,150) and 1 [150,250).
    h.SetColumns({{0, 0, 150, 24}, {150, 0, 250, 24}}, {0, 1});
    h.ButtonDown({155, 10});          // the grip of column 0 lies up to 10 right of its edge
    EXPECT_EQ(h.PressedColumn(), 0);
    EXPECT_TRUE(h.MouseMove({61, 10}, true));
    EXPECT_FALSE(h.MouseMove({60, 10}, true));
    EXPECT_EQ(h.ReleaseX(20), 61);
    EXPECT_EQ(h.ReleaseX(90), 90);
    // A press on no column names an index past the columns: it holds back no drag.
    h.ButtonDown({400, 10});
    EXPECT_EQ(h.PressedColumn(), 2);
    EXPECT_TRUE(h.MouseMove({5, 10}, true));
    EXPECT_EQ(h.ReleaseX(5), 5);

    struct Case {
        Pt p;
        CommonHeaderClick c;
    };
    const Case cases[] = {
        {{75, 10}, {0, 1}},           // middle of column 0
        {{5, 10}, {-1, 0}},           // within 10 of its left edge
        {{145, 10}, {-1, 0}},         // within 10 of its right edge
        {{200, 10}, {1, 1}},
        {{600, 10}, {-1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h.ButtonUp(c.p), c.c) << c.p.x;
}

TEST(CommonHeaderModel, StateImageHoverAndClick)
{
    CommonHeaderModel h;
    h.SetColumns({{0, 0, 150, 24}}, {0});
    // No image: hovering or clicking where one would stand does nothing.
    EXPECT_TRUE(h.PlaceImage(6, 40, 0, 24).IsEmpty());
    h.MouseMove({65, 10}, false);
    EXPECT_EQ(h.ImageState(), kCommonImageNone);
    EXPECT_EQ(h.HotColumn(), 0);
    h.SetImageState(2);
    const Rc r = h.PlaceImage(6, 40, 0, 24);
    EXPECT_EQ(r, (Rc{61, 3, 76, 19}));
    h.MouseMove({65, 10}, false);
    EXPECT_EQ(h.ImageState(), 5);
    EXPECT_EQ(h.HotColumn(), -1);
    EXPECT_EQ(h.ButtonUp({65, 10}), (CommonHeaderClick{0, 0}));
    h.MouseMove({120, 10}, false);
    EXPECT_EQ(h.ImageState(), 2);
    EXPECT_EQ(h.HotColumn(), 0);
    h.MouseMove({65, 10}, false);
    h.Leave();
    EXPECT_EQ(h.ImageState(), 2);
    EXPECT_EQ(h.HotColumn(), -1);
}

} // namespace
