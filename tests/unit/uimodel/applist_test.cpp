#include "uimodel/applist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace uim;

// A list whose rows are described by letters: 'r' a box row of group 1, a
// digit a box row of that group, 'h' a heading, 'a' an always-enabled row,
// 'b' a blocked row, '-' a separator, 's' a spacer, 'i' an icon row.
AppListModel Make(const std::string& strRows)
{
    AppListModel m;
    m.SetHeaderHeight(20);
    int k = 0;
    for (char c : strRows) {
        AppRow r;
        r.nKey1 = k++;
        r.nKey2 = c >= '0' && c <= '9' ? c - '0' : 1;
        switch (c) {
        case 'h': r.nKey2 = kAppHeadingKey; break;
        case 'a': r.bAlwaysEnabled = true; r.nKey2 = 50; break;
        case 'b': r.nState = kRowNoClick; break;
        case '-': r.nState = kRowSeparator; r.nHeight = 4; break;
        case 's': r.nState = kRowSpacer; r.nHeight = 6; break;
        case 'i': r.nFirstColumnMode = kAppFirstIcon; break;
        default: break;
        }
        m.AddItem(r);
    }
    // Where the window would paint the boxes: 5 to 17 of every box row.
    for (int i = 0; i < m.Count(); ++i)
        if (m.CanTick(i))
            m.SetCheckRect(i, 5, 17);
    return m;
}

Pt BoxOf(const AppListModel& m, int i) { return {10, m.Row(i).y + 5}; }
Pt TextOf(const AppListModel& m, int i) { return {100, m.Row(i).y + 5}; }

std::string Greyed(const AppListModel& m)
{
    std::string s;
    for (int i = 0; i < m.Count(); ++i)
        s += m.Row(i).bDisabled ? 'x' : '.';
    return s;
}

std::string Ticked(const AppListModel& m)
{
    std::string s;
    for (int i = 0; i < m.Count(); ++i)
        s += m.Row(i).bChecked ? 'v' : '.';
    return s;
}

TEST(AppListTicks, ClickOnTheBoxSelectsFlipsAndReportsTheClickedRow)
{
    AppListModel m = Make("hrrr");
    // A click beside the box selects and tells nothing.
    EXPECT_TRUE(m.ButtonDown(TextOf(m, 1)).empty());
    EXPECT_EQ(m.SelectedIndex(), 1);
    EXPECT_EQ(Ticked(m), "....");
    // The box of another row: that row is selected, ticked and reported.
    const std::vector<AppNote> notes = m.ButtonDown(BoxOf(m, 3));
    EXPECT_EQ(m.SelectedIndex(), 3);
    const std::vector<AppNote> want = {{kMsgAppHeaderBox, kAppBoxSome, 0},
                                       {kMsgAppListNote, kAppNoteTick, 0, 3, 1},
                                       {kMsgAppListClicked, 1, 0}};
    EXPECT_EQ(notes, want);
    // A heading takes no tick and is never selected by a box click.
    EXPECT_TRUE(m.ButtonDown(BoxOf(m, 0)).empty());
    EXPECT_EQ(m.GetCheckedRows(), std::vector<int>{3});
    // Space ticks the selected row; the box then shows all three ticked.
    m.ButtonDown(TextOf(m, 2));
    m.Space();
    m.ButtonDown(TextOf(m, 1));
    const std::vector<AppNote> last = m.Space();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last[0], (AppNote{kMsgAppHeaderBox, kAppBoxAll, 0}));
    EXPECT_EQ(m.GetCheckedRows(), (std::vector<int>{1, 2, 3}));
}

TEST(AppListTicks, BlockedIconAndLineRowsTakeNoTickNorSelection)
{
    AppListModel m = Make("rbi-s");
    EXPECT_TRUE(m.Row(1).bDisabled);
    for (int i : {1, 3, 4}) {
        EXPECT_TRUE(m.ButtonDown(BoxOf(m, i)).empty()) << i;
        EXPECT_EQ(m.SelectedIndex(), -1) << i;
    }
    // The icon row is selected but has no box to tick, by click or Space.
    EXPECT_TRUE(m.ButtonDown(BoxOf(m, 2)).empty());
    EXPECT_EQ(m.SelectedIndex(), 2);
    EXPECT_TRUE(m.Space().empty());
    EXPECT_EQ(Ticked(m), ".....");
}

TEST(AppListTicks, OneTickKeepsItsGroupNeighboursAndAlwaysEnabledRows)
{
    struct Case {
        const char* pszRows;
        int nTick;
        const char* pszGrey;
    } cases[] = {
        // Group 7: its rows, the rows just before and after its last row, always-enabled rows, headings.
        {"h1177122", 3, ".xx...xx"},
        {"1a7a1", 2, "....."},            // neighbours past always-enabled rows: rows 0 and 4
        {"117a11", 2, "x....x"},           // before: row 1; after skips the always-enabled row 3 to 4
        {"7111", 0, "..xx"},
        {"b7", 1, ".."},                  // the blocked neighbour stays grey
    };
    for (const Case& c : cases) {
        AppListModel m = Make(c.pszRows);
        m.ButtonDown(BoxOf(m, c.nTick));
        std::string want = c.pszGrey;
        // Blocked rows are always grey.
        for (size_t i = 0; i < want.size(); ++i)
            if (c.pszRows[i] == 'b')
                want[i] = 'x';
        EXPECT_EQ(Greyed(m), want) << c.pszRows;
        // Clearing the one tick frees every row but the blocked ones.
        m.ButtonDown(BoxOf(m, c.nTick));
        std::string free(want.size(), '.');
        for (size_t i = 0; i < free.size(); ++i)
            if (c.pszRows[i] == 'b')
                free[i] = 'x';
        EXPECT_EQ(Greyed(m), free) << c.pszRows;
    }
}

TEST(AppListTicks, HundredthTickGreysTheRestAndGivingOneBackFreesNone)
{
    AppListModel m = Make("h" + std::string(105, 'r') + "a");
    for (int i = 1; i <= 100; ++i)
        m.ButtonDown(BoxOf(m, i));
    EXPECT_EQ(m.CountChecked(), 100);
    for (int i = 101; i <= 105; ++i)
        EXPECT_TRUE(m.Row(i).bDisabled) << i;
    EXPECT_FALSE(m.Row(0).bDisabled);
    EXPECT_FALSE(m.Row(106).bDisabled);
    // A greyed row's box does nothing.
    EXPECT_TRUE(m.ButtonDown(BoxOf(m, 103)).empty());
    EXPECT_EQ(m.HeaderBox(), kAppBoxSome);
    // Unticking one of the hundred leaves the others grey; ticking it again is allowed.
    m.ButtonDown(BoxOf(m, 50));
    EXPECT_TRUE(m.Row(101).bDisabled);
    m.ButtonDown(BoxOf(m, 50));
    EXPECT_TRUE(m.Row(50).bChecked);
}

TEST(AppListTicks, TickAllSkipsGreyedBlockedAndHeadingRowsUpToTheLimit)
{
    struct Case {
        std::string strRows;
        int nFirst;                 // a row ticked before (-1 none)
        std::string strTicked;      // after TickAll(true)
        AppBox eBox;
    } cases[] = {
        // Headings and blocked rows do not keep the box from "all".
        {"hrrbhr-s", -1, ".vv..v..", kAppBoxAll},
        // One tick in group 2 greys group 1's far rows: they stay unticked.
        {"2221111", 0, "vvvv...", kAppBoxSome},
        {"ii", -1, "..", kAppBoxNone},
    };
    for (const Case& c : cases) {
        AppListModel m = Make(c.strRows);
        if (c.nFirst >= 0)
            m.ButtonDown(BoxOf(m, c.nFirst));
        const std::vector<AppNote> notes = m.TickAll(true);
        EXPECT_EQ(Ticked(m), c.strTicked) << c.strRows;
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0], (AppNote{kMsgAppHeaderBox, c.eBox, 0})) << c.strRows;
        // One note for each row whose tick changed.
        int nChanged = 0;
        for (char t : c.strTicked)
            nChanged += t == 'v';
        nChanged -= c.nFirst >= 0 ? 1 : 0;
        EXPECT_EQ(static_cast<int>(notes.size()) - 1, nChanged) << c.strRows;
        // Clearing all frees every row but the blocked ones and reports each cleared row.
        const std::vector<AppNote> cleared = m.TickAll(false);
        EXPECT_EQ(Ticked(m), std::string(c.strRows.size(), '.'));
        EXPECT_EQ(cleared[0], (AppNote{kMsgAppHeaderBox, kAppBoxNone, 0}));
        for (int i = 0; i < m.Count(); ++i)
            EXPECT_EQ(m.Row(i).bDisabled, c.strRows[static_cast<size_t>(i)] == 'b') << c.strRows << i;
    }

    // A long list: the limit holds, and the list is at its top at once.
    AppListModel m = Make(std::string(130, 'r'));
    m.LayoutV(200);
    m.VScroll(kSbPageDown, 0);
    ASSERT_GT(m.VPos(), 0);
    m.TickAll(true);
    EXPECT_EQ(m.VPos(), 0);
    EXPECT_EQ(m.CountChecked(), kAppTickLimit);
    EXPECT_TRUE(m.Row(129).bDisabled);
    EXPECT_EQ(m.HeaderBox(), kAppBoxSome);
}

TEST(AppListInput, KeysWheelAndHoverRemoval)
{
    AppListModel m = Make("rbr-r");
    // Down and Up pass over blocked rows and separators.
    EXPECT_TRUE(m.KeyDown());
    EXPECT_EQ(m.SelectedIndex(), 0);
    EXPECT_TRUE(m.KeyDown());
    EXPECT_EQ(m.SelectedIndex(), 2);
    EXPECT_TRUE(m.KeyDown());
    EXPECT_EQ(m.SelectedIndex(), 4);
    EXPECT_FALSE(m.KeyDown());
    EXPECT_TRUE(m.KeyUp());
    EXPECT_EQ(m.SelectedIndex(), 2);

    // One wheel message scrolls one line of 22 pixels, whatever its delta.
    AppListModel tall = Make(std::string(20, 'r'));
    tall.LayoutV(100);
    EXPECT_EQ(tall.Wheel(-360), 22);
    EXPECT_EQ(tall.VPos(), 22);
    EXPECT_EQ(tall.Wheel(120), -22);

    // Hover mode: no selection by mouse; the remove button takes the row out.
    AppListModel h = Make("rrrr");
    h.SetHoverMode(true);
    h.EnableRemove(true);
    h.SetViewWidth(400);
    for (int i = 0; i < h.Count(); ++i) {
        AppRow r = h.Row(i);
        r.bRemovable = true;
        h.SetRowInfo(i, r);
    }
    EXPECT_TRUE(h.ButtonDown(TextOf(h, 1)).empty());
    EXPECT_EQ(h.SelectedIndex(), -1);
    const int nY2 = h.Row(2).y;
    const int nY3 = h.Row(3).y;
    EXPECT_TRUE(h.Hover(TextOf(h, 1)));
    EXPECT_EQ(h.Row(1).nState, kAppRowHover);
    const Rc rc = h.RemoveRect();
    EXPECT_EQ(rc.left, 382);
    // A release off the button removes nothing.
    EXPECT_TRUE(h.ButtonUp(TextOf(h, 1)).empty());
    const std::vector<AppNote> notes = h.ButtonUp({rc.left + 4, rc.top + 4});
    EXPECT_EQ(notes, (std::vector<AppNote>{{kMsgAppListNote, kAppNoteRemoved, 1}}));
    ASSERT_EQ(h.Count(), 3);
    // The gap is closed, later rows renumbered, the row in the place hovered.
    EXPECT_EQ(h.Row(1).y, nY2 - 22);
    EXPECT_EQ(h.Row(2).y, nY3 - 22);
    EXPECT_EQ(h.Row(1).nKey1, 1);
    EXPECT_EQ(h.Row(2).nKey1, 2);
    EXPECT_EQ(h.Row(1).nState, kAppRowHover);
    EXPECT_TRUE(h.Leave());
    EXPECT_EQ(h.Row(1).nState, kRowNormal);
}

TEST(AppHeader, BoxAndSortStates)
{
    AppHeaderModel m;
    EXPECT_EQ(m.BoxBitmap(), kAppBmpEmpty);
    EXPECT_EQ(m.BoxClick(), 1);
    EXPECT_EQ(m.BoxBitmap(), kAppBmpTicked);
    // A sort click while the box is ticked shows it clear; the next box click ticks.
    EXPECT_EQ(m.SortClick(1), 1);
    EXPECT_EQ(m.ArrowBitmap(), kAppBmpArrowUp);
    EXPECT_EQ(m.BoxBitmap(), kAppBmpEmpty);
    EXPECT_EQ(m.SortClick(1), 0);
    EXPECT_EQ(m.ArrowBitmap(), kAppBmpArrowDown);
    EXPECT_EQ(m.SortedPosition(), 1);
    EXPECT_EQ(m.BoxClick(), 1);
    // The list's count decides the box and what its next click does.
    struct Case {
        int nBox;
        int nBitmap;
        int nNextClick;
    } cases[] = {{kAppBoxSome, kAppBmpSome, 0}, {kAppBoxAll, kAppBmpTicked, 0}, {kAppBoxNone, kAppBmpEmpty, 1}};
    for (const Case& c : cases) {
        m.FromList(c.nBox);
        EXPECT_EQ(m.BoxBitmap(), c.nBitmap) << c.nBox;
        AppHeaderModel copy = m;
        EXPECT_EQ(copy.BoxClick(), c.nNextClick) << c.nBox;
    }
    m.FromList(kAppBoxAll);
    m.Clear();
    EXPECT_EQ(m.SortedPosition(), -1);
    EXPECT_EQ(m.BoxClick(), 1);
    m.Reset(kAppResetArrowFirst);
    EXPECT_EQ(m.SortedPosition(), 0);
    EXPECT_EQ(m.BoxBitmap(), kAppBmpEmpty);
    EXPECT_EQ(m.SortClick(2), 1);

    EXPECT_EQ(AppHeaderModel::BoxRect({100, 0, 300, 30}), (Rc{108, 7, 120, 19}));
    EXPECT_FALSE(AppHeaderModel::ResizeMoveAllowed(190, 100));
    EXPECT_TRUE(AppHeaderModel::ResizeMoveAllowed(191, 100));
}

TEST(AppPages, NextFollowsTicksAndADiskRowStopsIt)
{
    AppListModel m = Make("hrr");
    EXPECT_FALSE(AppPageNextEnabled(m));
    m.ButtonDown(BoxOf(m, 2));
    EXPECT_TRUE(AppPageNextEnabled(m));
    m.ButtonDown(BoxOf(m, 2));
    EXPECT_FALSE(AppPageNextEnabled(m));
    struct Case {
        DiskPartKey key;
        bool bNext;
    } cases[] = {{{0, -1}, false}, {{0, 0}, true}, {{2, 3}, true}, {{-1, -1}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(SourcePageNextEnabled(c.key), c.bNext) << c.key.nDisk << "," << c.key.nPart;
}

} // namespace
