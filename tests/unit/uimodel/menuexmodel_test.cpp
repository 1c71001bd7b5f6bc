#include <gtest/gtest.h>

#include "uimodel/menuexmodel.h"

using namespace uim;

// The window's size follows the entries and the margin; entries are 218 x
// 24 from (1, 1), and a point belongs to at most one of them.
TEST(MenuExModel, SizesEntriesAndHits)
{
    struct SizeCase {
        int nEntries, nMargin, cx, cy;
    };
    const SizeCase sizes[] = {
        {3, 2, 220, 74},    // the window a three-entry menu with margin 2 gets
        {1, 1, 218, 24},
        {0, 2, 220, 2},
        {7, 4, 224, 174},
        {-1, 2, 220, 2},
    };
    for (const SizeCase& c : sizes) {
        const Sz sz = MenuExWindowSize(c.nEntries, c.nMargin);
        EXPECT_EQ(sz.cx, c.cx) << c.nEntries << " entries, margin " << c.nMargin;
        EXPECT_EQ(sz.cy, c.cy) << c.nEntries << " entries, margin " << c.nMargin;
    }
    EXPECT_EQ(MenuExEntryRect(0), (Rc{1, 1, 219, 25}));
    EXPECT_EQ(MenuExEntryRect(2), (Rc{1, 49, 219, 73}));

    struct HitCase {
        Pt pt;
        int nEntries, nHit;
    };
    const HitCase hits[] = {
        {{1, 1}, 3, 0},     {{218, 24}, 3, 0},  {{218, 25}, 3, 1},  {{100, 72}, 3, 2},
        {{100, 73}, 3, -1}, {{0, 10}, 3, -1},   {{219, 10}, 3, -1}, {{100, 30}, 1, -1},
        {{100, 0}, 3, -1},
    };
    for (const HitCase& c : hits)
        EXPECT_EQ(MenuExHitTest(c.nEntries, c.pt), c.nHit) << c.pt.x << "," << c.pt.y << " of " << c.nEntries;
}

// A submenu opens at its entry's right edge, raised by the margin; the
// arrow's tip is at the given x on the entry's middle.
TEST(MenuExModel, SubmenuPlaceAndArrow)
{
    EXPECT_EQ(MenuExSubMenuOrigin(Rc{101, 225, 319, 249}, 2), (Pt{319, 223}));
    EXPECT_EQ(MenuExSubMenuOrigin(Rc{0, 0, 218, 24}, 0), (Pt{218, 0}));
    const auto a = MenuExArrow(Rc{1, 25, 219, 49}, 215, 4);
    EXPECT_EQ(a[0], (Pt{215, 37}));
    EXPECT_EQ(a[1], (Pt{211, 33}));
    EXPECT_EQ(a[2], (Pt{211, 41}));
}
