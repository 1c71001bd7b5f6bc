#include <gtest/gtest.h>

#include <algorithm>

#include "uimodel/sidemodel.h"

using namespace uim;

TEST(SidePanel, HeightsAndRelayout)
{
    EXPECT_EQ(SidePanelHeight(0), 29);
    EXPECT_EQ(SidePanelHeight(3), 119);
    EXPECT_EQ(SidePanelHeight(3, 2), 117);
    EXPECT_EQ(SideRelayoutTops({true, true, true}), (std::vector<int>{29, 59, 89}));
    EXPECT_EQ(SideRelayoutTops({true, false, true, false, true}), (std::vector<int>{29, -1, 59, -1, 89}));
    EXPECT_EQ(SideRelayoutTops({false, false}), (std::vector<int>{-1, -1}));
    EXPECT_EQ(SideRelayoutTops({}), (std::vector<int>{}));
}

TEST(SidePanel, NumberedTexts)
{
    EXPECT_EQ(NumberedRowText(1, L"Resize C:"), L"1.Resize C:");
    EXPECT_EQ(NumberedRowText(12, L"x"), L"12.x");
    std::wstring strLong(200, L'a');
    std::wstring cut = NumberedRowText(3, strLong);
    EXPECT_EQ(cut.size(), 63u);
    EXPECT_EQ(cut.substr(0, 3), L"3.a");
    EXPECT_EQ(SideFieldText(strLong).size(), 63u);
}

static bool Has(const std::vector<SideRowDef>& rows, unsigned nMsg)
{
    return std::any_of(rows.begin(), rows.end(), [nMsg](const SideRowDef& r) { return r.nMsg == nMsg; });
}

TEST(SideBar, RowsByPlace)
{
    std::vector<SideRowDef> wiz = SideBarRows(0, false, 10, 0);
    ASSERT_EQ(wiz.size(), 5u);
    EXPECT_EQ(wiz[2].nMsg, 32146u);
    EXPECT_EQ(wiz.back().nMsg, kMsgAllTools);
    std::vector<SideRowDef> wizPe = SideBarRows(0, true, 10, 0);
    ASSERT_EQ(wizPe.size(), 4u);
    EXPECT_EQ(std::wstring(wizPe[2].pszKey), L"1084");

    struct Case {
        bool bWinPE;
        int nMajor, nMinor;
        bool bSpeed, bMover, bDiskProps;
        size_t nRows;
    };
    const Case cases[] = {
        {false, 6, 0, false, true, true, 32},
        {false, 6, 1, true, true, true, 33},
        {false, 6, 3, true, true, true, 33},
        {false, 10, 0, true, true, true, 33},   // 6.1 or later, 10.0 included
        {false, 5, 1, false, true, true, 32},
        {true, 10, 0, false, false, false, 30},
    };
    for (const Case& c : cases) {
        std::vector<SideRowDef> ops = SideBarRows(1, c.bWinPE, c.nMajor, c.nMinor);
        EXPECT_EQ(Has(ops, 32989), c.bSpeed) << c.nMajor << "." << c.nMinor;
        EXPECT_EQ(Has(ops, 32162), c.bMover);
        EXPECT_EQ(Has(ops, 32986), c.bDiskProps);
        EXPECT_EQ(ops.size(), c.nRows);
    }
    EXPECT_EQ(SideBarRows(1, false, 10, 0).front().nMsg, 32113u);
    EXPECT_EQ(SideBarRows(1, false, 10, 0).back().nMsg, 32133u);
}

TEST(SideBar, Placement)
{
    SideBarPlace fits = PlaceSideBar(1000, 179, 500);
    EXPECT_EQ(fits.nWidth, 218);
    EXPECT_EQ(fits.nContentHeight, 699);
    EXPECT_EQ(fits.ptWizards, (Pt{6, 6}));
    EXPECT_EQ(fits.ptOperations, (Pt{6, 195}));
    EXPECT_EQ(fits.ptPending, (Pt{6, 705}));
    EXPECT_EQ(PlaceSideBar(699, 179, 500).nWidth, 218);
    EXPECT_EQ(PlaceSideBar(698, 179, 500).nWidth, 200);
}

TEST(SideBar, PlacementWithThePendingPanelShown)
{
    // The pending panel adds its height and one more gap while it shows;
    // the width narrows once the three panels no longer fit.
    struct Case {
        int nClient, nPending, nContent, nWidth;
    } cases[] = {
        {1000, 0, 699, 218},          // hidden: as without it
        {1000, 29 + 30, 768, 218},    // one line
        {768, 29 + 30, 768, 218},     // exactly fits
        {767, 29 + 30, 768, 200},     // one pixel short
        {1000, 29 + 12 * 30, 1098, 200},
    };
    for (const Case& c : cases) {
        SideBarPlace p = PlaceSideBar(c.nClient, 179, 500, c.nPending);
        EXPECT_EQ(p.nContentHeight, c.nContent) << c.nClient << " " << c.nPending;
        EXPECT_EQ(p.nWidth, c.nWidth) << c.nClient << " " << c.nPending;
        EXPECT_EQ(p.ptPending, (Pt{6, 705})) << c.nPending;
    }
}
