// The menu dialog's place, size and rows in its three styles.
#include <gtest/gtest.h>

#include "uimodel/menudlgmodel.h"

namespace {

using namespace uim;

TEST(MenuDlg, PlaceAndRowsByStyle)
{
    const Rc rcParent{100, 50, 1380, 1074};
    struct Case {
        const char* pszName;
        MenuDlgStyle style;
        int nRows;
        Rc rcWindow;
        int nFirstTop;
    } cases[] = {
        // Seven entries anchored: 200 x 177, 205 left of the parent's right edge, 30 below its top.
        {"anchored", MenuDlgStyle::Anchored, 7, {1175, 80, 1375, 257}, 8},
        {"flat", MenuDlgStyle::Flat, 7, {300, 400, 520, 570}, 1},
        {"over a rectangle", MenuDlgStyle::AtRect, 2, {10, 20, 150, 70}, 1},
        {"anchored, no entries", MenuDlgStyle::Anchored, 0, {1175, 80, 1375, 89}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const Rc rc = MenuDlgWindow(c.style, rcParent, {300, 400}, {10, 20, 150, 99}, c.nRows);
        EXPECT_EQ(rc, c.rcWindow);
        const std::vector<Rc> rows = MenuDlgRows(c.style, rc.Width(), c.nRows);
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.nRows));
        for (int i = 0; i < c.nRows; ++i)
            EXPECT_EQ(rows[static_cast<size_t>(i)], (Rc{1, c.nFirstTop + 24 * i, rc.Width() - 1, c.nFirstTop + 24 * (i + 1)}));
        // Every row lies inside the window's client area.
        if (c.nRows) {
            EXPECT_LE(rows.back().bottom, rc.Height() - 1);
        }
    }
}

TEST(MenuDlg, HitTestByRow)
{
    const std::vector<Rc> rows = MenuDlgRows(MenuDlgStyle::Anchored, 200, 3);
    struct Case {
        Pt pt;
        int nRow;
    } cases[] = {{{100, 7}, -1}, {{100, 8}, 0}, {{100, 31}, 0}, {{100, 32}, 1}, {{0, 40}, -1},
                 {{198, 79}, 2}, {{199, 79}, -1}, {{100, 80}, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(MenuDlgHitTest(rows, c.pt), c.nRow) << c.pt.x << "," << c.pt.y;
}

} // namespace
