#include <gtest/gtest.h>

#include <vector>

#include "uimodel/wizlists.h"

using namespace uim;

namespace {

// The disk list as the wizard pages fill it: a 6-pixel spacer, then one
// 35-pixel row per disk (disk numbers 0, 1 and 12).
DiskPickModel Disks()
{
    DiskPickModel m;
    m.AddItem({6, kRowSpacer, -1, -1});
    for (int nDisk : {0, 1, 12})
        m.AddItem({35, kRowNormal, nDisk, -1});
    return m;
}

// Found partitions keyed 0..n-1, 22 pixels high, box at x 15..27.
FoundListModel Found(int n)
{
    FoundListModel m;
    for (int i = 0; i < n; ++i) {
        CheckRow r;
        r.nHeight = 22;
        r.nDisk = 3;
        r.nPart = i;
        m.AddItem(r);
        m.SetCheckRect(i, 15, 27);
    }
    m.SetRowWidth(535);
    return m;
}

Pt Box(const FoundListModel& m, int i) { return {20, m.Row(i).y + 5}; }
Pt Text(const FoundListModel& m, int i) { return {100, m.Row(i).y + 5}; }

} // namespace

TEST(DiskPickModel, RowsStackBelowTheHeader)
{
    DiskPickModel m = Disks();
    EXPECT_EQ(m.Row(0).y, 20);      // no header window yet: 20 pixels
    EXPECT_EQ(m.Row(1).y, 26);
    EXPECT_EQ(m.Row(3).y, 96);
    EXPECT_EQ(m.ContentHeight(), 131);
    EXPECT_EQ(m.ItemTop(7), 131);
    m.DeleteAllItems();
    m.SetHeaderHeight(24);
    m.AddItem({35, kRowNormal, 0, -1});
    EXPECT_EQ(m.Row(0).y, 24);
}

TEST(DiskPickModel, SelectionPassesOverTheSpacer)
{
    struct Case {
        const char* pszName;
        int nBefore;        // selected before (-1 none)
        int nSelect;
        bool bChanged;
        int nAfter;
        int nValue;         // what the page is told
    } cases[] = {
        {"row 0 is the spacer: the first disk", -1, 0, true, 1, 0},
        {"a disk row", 1, 3, true, 3, 12},          // disk 12 reported whole
        {"the same row again", 2, 2, true, 2, 1},
        {"past the end", 1, 4, false, 1, 0},
        {"negative", 1, -1, false, 1, 0},
        {"up onto the spacer leaves the list", 1, 0, false, 1, 0},
    };
    for (const Case& c : cases) {
        DiskPickModel m = Disks();
        if (c.nBefore >= 0)
            m.SelectItem(c.nBefore);
        EXPECT_EQ(m.SelectItem(c.nSelect), c.bChanged) << c.pszName;
        EXPECT_EQ(m.SelectedIndex(), c.nAfter) << c.pszName;
        EXPECT_EQ(m.SelectionValue(), c.nValue) << c.pszName;
    }
    // Down with nothing selected takes the first disk; up with nothing selected nothing.
    DiskPickModel m = Disks();
    EXPECT_FALSE(m.SelectItem(m.SelectedIndex() - 1));
    EXPECT_TRUE(m.SelectItem(m.SelectedIndex() + 1));
    EXPECT_EQ(m.SelectedIndex(), 1);
}

TEST(DiskPickModel, PartitionModeReportsThePartition)
{
    DiskPickModel m;
    m.SetPartitionMode(true);
    m.AddItem({35, kRowNormal, 2, 5});
    m.SelectItem(0);
    EXPECT_EQ(m.SelectionValue(), 5);
}

TEST(DiskPickModel, HitsSkipSpacersAndTheAreaRightOfTheRows)
{
    DiskPickModel m = Disks();
    EXPECT_EQ(m.HitTest({10, 22}, 520, false), -1);     // the spacer
    EXPECT_EQ(m.HitTest({10, 30}, 520, false), 1);
    EXPECT_EQ(m.HitTest({519, 100}, 520, false), 3);
    EXPECT_EQ(m.HitTest({520, 100}, 520, false), -1);
    EXPECT_EQ(m.HitTest({10, 200}, 520, false), -1);    // below the last row
    // The right button's release marks the row without the focus rules.
    m.SelectItem(1);
    m.MarkSelected(m.HitTest({10, 100}, 520, true));
    EXPECT_EQ(m.SelectedIndex(), 3);
    EXPECT_EQ(m.Row(1).nState, kRowNormal);
}

TEST(DiskPickModel, ScrollsWhenTheRowsDoNotFit)
{
    DiskPickModel m;
    for (int i = 0; i < 10; ++i)
        m.AddItem({35, kRowNormal, i, -1});
    m.LayoutV(170);
    EXPECT_EQ(m.VPage(), 170);
    EXPECT_EQ(m.VScroll(kSbLineDown, 0), 10);
    EXPECT_EQ(m.VScroll(kSbThumbTrack, 1000), 370 - 170 - 10);
    EXPECT_EQ(m.Wheel(120), -10);
    m.SelectItem(0);
    EXPECT_EQ(m.EnsureSelectedVisible(170), -190);
    EXPECT_EQ(m.VPos(), 0);
    m.LayoutV(1000);
    EXPECT_EQ(m.VPage(), 0);
    EXPECT_EQ(m.Wheel(-120), 0);
}

TEST(FoundListModel, ClicksOnTheBoxTickAndReportInOrder)
{
    struct Case {
        const char* pszName;
        int nX;
        std::vector<CheckNote> notes;
        bool bChecked;
    } cases[] = {
        {"inside the box", 20, {{kMsgListRowClick, 1, 0}, {kMsgListCheckChanged, 1, 1}}, true},
        {"the box's left edge", 15, {{kMsgListRowClick, 1, 0}}, false},
        {"the box's right edge", 27, {{kMsgListRowClick, 1, 0}}, false},
        {"the text", 100, {{kMsgListRowClick, 1, 0}}, false},
        {"right of the columns", 535, {}, false},
    };
    for (const Case& c : cases) {
        FoundListModel m = Found(3);
        EXPECT_EQ(m.ButtonDown({c.nX, m.Row(1).y + 5}), c.notes) << c.pszName;
        EXPECT_EQ(m.Row(1).bChecked, c.bChecked) << c.pszName;
        EXPECT_EQ(m.SelectedIndex(), c.notes.empty() ? -1 : 1) << c.pszName;
    }
    FoundListModel m = Found(3);
    m.ButtonDown(Box(m, 2));
    EXPECT_EQ(m.ButtonDown(Box(m, 2)),
              (std::vector<CheckNote>{{kMsgListRowClick, 2, 0}, {kMsgListCheckChanged, 2, 0}}));
    // A box never painted cannot be toggled.
    FoundListModel fresh;
    CheckRow r;
    r.nHeight = 22;
    r.nPart = 0;
    fresh.AddItem(r);
    EXPECT_EQ(fresh.ButtonDown({0, 25}).size(), 1u);
    EXPECT_FALSE(fresh.Row(0).bChecked);
}

TEST(FoundListModel, GreyedRowsTakeNoTickByMouseOrSpace)
{
    FoundListModel m = Found(3);
    m.SetItemDisabled(1, true);
    EXPECT_TRUE(m.ButtonDown(Box(m, 1)).empty());
    EXPECT_FALSE(m.Row(1).bChecked);
    EXPECT_EQ(m.SelectedIndex(), -1);
    // A double click reports and selects it, but Space then ticks nothing.
    EXPECT_EQ(m.DoubleClick(Text(m, 1)), (std::vector<CheckNote>{{kMsgListRowClick, 1, 1}}));
    EXPECT_EQ(m.SelectedIndex(), 1);
    EXPECT_TRUE(m.Space().empty());
    EXPECT_FALSE(m.Row(1).bChecked);
    // An enabled selected row: Space ticks and unticks.
    m.SelectItem(2);
    EXPECT_EQ(m.Space(), (std::vector<CheckNote>{{kMsgListCheckChanged, 2, 1}}));
    EXPECT_EQ(m.Space(), (std::vector<CheckNote>{{kMsgListCheckChanged, 2, 0}}));
    // Nothing selected: Space sends nothing.
    FoundListModel none = Found(2);
    EXPECT_TRUE(none.Space().empty());
    // An unallocated row is never greyed.
    FoundListModel u;
    CheckRow ur;
    ur.nHeight = 22;
    ur.bUnalloc = true;
    u.AddItem(ur);
    u.SetItemDisabled(0, true);
    EXPECT_FALSE(u.Row(0).bDisabled);
}

TEST(FoundListModel, KeysPassOverGreyedRows)
{
    struct Case {
        const char* pszName;
        std::vector<int> vecGreyed;
        int nStart;         // selected before (-1 none)
        bool bDown;
        int nAfter;
    } cases[] = {
        {"down over a greyed row", {1}, 0, true, 2},
        {"down from the last enabled row with only greyed rows after", {2, 3}, 1, true, 1},
        {"up over a greyed row", {1}, 2, false, 0},
        {"up onto a greyed row 0", {0}, 1, false, 0},
        {"down with nothing selected", {}, -1, true, 0},
        {"down with nothing selected and row 0 greyed", {0}, -1, true, 1},
        {"up with nothing selected", {}, -1, false, 0},
    };
    for (const Case& c : cases) {
        FoundListModel m = Found(4);
        if (c.nStart >= 0)
            m.SelectItem(c.nStart);
        for (int i : c.vecGreyed)
            m.SetItemDisabled(i, true);
        c.bDown ? m.KeyDown() : m.KeyUp();
        EXPECT_EQ(m.SelectedIndex(), c.nAfter) << c.pszName;
    }
}

TEST(FoundListModel, TickedRowsAndTheirRemoval)
{
    FoundListModel m = Found(4);
    m.ButtonDown(Box(m, 3));
    m.ButtonDown(Box(m, 1));
    EXPECT_EQ(m.GetCheckedItems(), (std::vector<int>{1, 3}));     // row order, not tick order
    EXPECT_TRUE(m.IsPartitionChecked(3));
    EXPECT_FALSE(m.IsPartitionChecked(0));
    m.ClearItemCheck(3);
    m.ClearItemCheck(-1);
    m.ClearItemCheck(9);
    EXPECT_EQ(m.GetCheckedItems(), (std::vector<int>{1}));
    m.DeleteAllItems();
    EXPECT_TRUE(m.GetCheckedItems().empty());
    EXPECT_EQ(m.ContentHeight(), m.HeaderHeight());
}
