#include <gtest/gtest.h>

#include "uimodel/toolbarmodel.h"

using namespace uim;

TEST(ToolBar, ButtonPlaces)
{
    EXPECT_EQ(ToolBarLeftX({60, 1, 60}), (std::vector<int>{11, 77, 84}));
    EXPECT_EQ(ToolBarRightX(800, {70, 50}), (std::vector<int>{730, 680}));
    EXPECT_EQ(ToolBarButtonsWidth({60, 1, 60}), 139);
    EXPECT_EQ(ToolBarButtonsWidth({}), 0);
    EXPECT_EQ(ToolBarLeftX({}), std::vector<int>{});
    EXPECT_EQ(ToolCommandId(kCmdWin11Check), 58022);
    EXPECT_EQ(ToolCommandId(kCmdApply), kCmdApply);
}

TEST(ExButton, PictureByState)
{
    struct Case {
        const char* name;
        ExButtonLook l;
        ExPicture expected;
    };
    const Case cases[] = {
        {"normal", {}, ExPicture::Normal},
        {"pressed", {true, false, true}, ExPicture::Pressed},
        {"pressed without a pressed bitmap shows hover", {true, false, true, false, true, true, false, true}, ExPicture::Hover},
        {"pressed without pressed or hover", {true, false, true, false, true, false, false, true}, ExPicture::Normal},
        {"disabled", {false, true}, ExPicture::Disabled},
        {"disabled without a bitmap", {false, true, false, false, true, true, true, false}, ExPicture::Normal},
        {"badge pressed, new style", {false, false, false, true, true}, ExPicture::Hover},
        {"badge pressed, old style", {false, false, false, true, false}, ExPicture::Normal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExButtonPicture(c.l), c.expected) << c.name;
}

TEST(ExButton, Badge)
{
    EXPECT_EQ(BadgeText(0), L"");
    EXPECT_EQ(BadgeText(7), L"07");
    EXPECT_EQ(BadgeText(42), L"42");
    EXPECT_EQ(BadgeText(99), L"99");
    EXPECT_EQ(BadgeText(100), L"99");
    EXPECT_EQ(BadgeText(150), L"99");
    const int w = 70;
    EXPECT_TRUE(InBadge({49, 0}, w));
    EXPECT_TRUE(InBadge({70, 21}, w));   // bounds inclusive
    EXPECT_FALSE(InBadge({48, 5}, w));
    EXPECT_TRUE(InBadgePress({53, 16}, w));
    EXPECT_FALSE(InBadgePress({52, 5}, w));
    EXPECT_FALSE(InBadgePress({60, 17}, w));

    // A press on the badge opens the task list and keeps the button's own
    // click from happening; its release sends nothing anywhere.
    ApplyPress badge = ApplyLButtonDown({60, 5}, w);
    EXPECT_TRUE(badge.bOpenTaskList);
    EXPECT_FALSE(badge.bDefault);
    EXPECT_TRUE(badge.bBadgeDown);
    EXPECT_EQ(ApplyLButtonUp({60, 5}, w, true).nSendCommand, 0);
    EXPECT_TRUE(ApplyLButtonUp({60, 5}, w, true).bBadgeHover);
    EXPECT_EQ(ApplyLButtonUp({10, 40}, w, true).nSendCommand, 0);
    EXPECT_FALSE(ApplyLButtonUp({10, 40}, w, true).bBadgeHover);
    ApplyPress body = ApplyLButtonDown({10, 40}, w);
    EXPECT_TRUE(body.bDefault);
    EXPECT_FALSE(body.bOpenTaskList);
    EXPECT_EQ(ApplyLButtonUp({10, 40}, w, false).nSendCommand, 0);
}

TEST(ExButton, DescriptionWrap)
{
    using V = std::vector<std::wstring>;
    struct Case {
        const char* name;
        std::wstring text;
        int nLen;
        bool bWrap;
        V expected;
    };
    const Case cases[] = {
        {"40 characters, 18 per line", L"Resize and move the selected partition.", 18, true,
         {L"Resize and move", L"the selected", L"partition."}},
        {"no wrap", L"abcdefghij klmnop", 5, false, {L"abcde", L"fghij", L" klmn", L"op"}},
        {"a word longer than a line", L"abcdefghijklmnop qr", 6, true, {L"abcdef", L"ghijkl", L"mnop", L"qr"}},
        {"blank at the start of a piece", L"abcdef  ghijk", 6, true, {L"abcdef", L" ghijk"}},
        {"fits", L"short", 18, true, {L"short"}},
        {"empty", L"", 18, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapDescription(c.text, c.nLen, c.bWrap), c.expected) << c.name;

    // Lines stop at the preferred height even when text remains.
    std::vector<DescLine> lines = LayoutDescription(L"Resize and move the selected partition.", 18, true,
                                                    {0, 0, 120, 140}, 72, 14, 140);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rc, (Rc{0, 102, 120, 116}));
    EXPECT_EQ(lines[1].rc, (Rc{0, 119, 120, 133}));
    EXPECT_EQ(lines[1].strText, L"the selected");
}

TEST(BalloonTip, ShapeAndPlace)
{
    TipShape left = TipShapeFor({100, 13}, {}, 200, 1280);
    EXPECT_EQ(left.sz, (Sz{124, 49}));
    EXPECT_FALSE(left.bArrowRight);
    EXPECT_EQ(left.aArrow[1], (Pt{12, 0}));
    EXPECT_EQ(left.rcBody, (Rc{0, 12, 124, 49}));
    TipShape right = TipShapeFor({100, 26}, {}, 1200, 1280);
    EXPECT_TRUE(right.bArrowRight);
    EXPECT_EQ(right.aArrow[0], (Pt{112, 24}));
    EXPECT_EQ(right.sz, (Sz{124, 62}));
    TipShape icon = TipShapeFor({100, 13}, {32, 48}, 0, 1280);
    EXPECT_EQ(icon.sz, (Sz{160, 60}));

    EXPECT_EQ(TipPosition({300, 400}, 300, 124, 1280), (Pt{300, 410}));
    // No room right of the anchor: the tip's left edge is cursor x - width + 8.
    EXPECT_EQ(TipPosition({1200, 400}, 1200, 124, 1280), (Pt{1084, 410}));
}
