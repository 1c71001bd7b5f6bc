#include <gtest/gtest.h>

#include "uimodel/buttonmodel.h"
#include "uimodel/paintmodel.h"

using namespace uim;

TEST(SkinButtonState, EventsTable)
{
    // Press, drag off and release outside: the leave brings it back to normal.
    EXPECT_EQ(SkinButtonMouseMove(kBtnNormal), (ButtonStep{kBtnHover, true}));
    EXPECT_EQ(SkinButtonLButtonDown(kBtnHover), (ButtonStep{kBtnPressed, true}));
    EXPECT_EQ(SkinButtonMouseMove(kBtnPressed), (ButtonStep{kBtnPressed, false}));
    EXPECT_EQ(SkinButtonMouseLeave(kBtnPressed, true), (ButtonStep{kBtnNormal, true}));
    // Release over the button.
    EXPECT_EQ(SkinButtonLButtonUp(kBtnPressed), (ButtonStep{kBtnHover, true}));
    EXPECT_EQ(SkinButtonLButtonUp(kBtnHover), (ButtonStep{kBtnHover, false}));
    EXPECT_EQ(SkinButtonMouseMove(kBtnHover), (ButtonStep{kBtnHover, false}));
    EXPECT_EQ(SkinButtonLButtonDown(kBtnPressed), (ButtonStep{kBtnPressed, false}));
    // Disabled: a leave keeps it disabled without painting.
    EXPECT_EQ(SkinButtonMouseLeave(kBtnDisabled, false), (ButtonStep{kBtnDisabled, false}));
    EXPECT_EQ(SkinButtonEnabledState(true), kBtnNormal);
    EXPECT_EQ(SkinButtonEnabledState(false), kBtnDisabled);
}

TEST(SkinButtonFrame, FourFramesInStateOrderOrConfiguredFrames)
{
    const int anNone[4] = {0, 0, 0, 0};
    struct Case {
        int nState;
        StripFrame four;        // 304-wide strip, frame count 0
        StripFrame two;         // 5916-style: two frames {0, 1, 1, 0}
    };
    const int anTwo[4] = {0, 1, 1, 0};
    const Case cases[] = {
        {kBtnNormal, {76, 0}, {40, 0}},
        {kBtnHover, {76, 1}, {40, 1}},
        {kBtnPressed, {76, 2}, {40, 1}},
        {kBtnDisabled, {76, 3}, {40, 0}},
        {0, {76, 0}, {40, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkinButtonFrame(304, 0, anNone, c.nState), c.four) << c.nState;
        EXPECT_EQ(SkinButtonFrame(80, 2, anTwo, c.nState), c.two) << c.nState;
    }
    EXPECT_EQ(SkinButtonFrame(304, -1, anNone, kBtnHover), (StripFrame{76, 1}));
}

TEST(SkinButtonFrame, TextFormatBits)
{
    EXPECT_EQ(SkinButtonTextFormat(7), kDtSingleLine | kDtVCenter | kDtCenter);
    EXPECT_EQ(SkinButtonTextFormat(3), kDtSingleLine | kDtVCenter);     // the link look, left-aligned
    EXPECT_EQ(SkinButtonTextFormat(0), kDtWordBreak);
}

TEST(Win7Button, RowByFlags)
{
    struct Case {
        ButtonFlags f;
        W7Row row;
        int nFixed;
        int nCustom;
    };
    const Case cases[] = {
        {{true, false, false, false}, W7Row::Normal, kW7FixedNormal, 2},
        {{true, false, true, false}, W7Row::Hover, kW7FixedHot, 1},
        {{true, true, false, false}, W7Row::Focus, kW7FixedHot, 2},
        {{true, true, true, false}, W7Row::FocusHover, kW7FixedHot, 1},
        {{true, true, true, true}, W7Row::Pressed, kW7FixedPressed, 0},
        // Held but the mouse left the button: the focus look.
        {{true, true, false, true}, W7Row::Focus, kW7FixedHot, 2},
        // Disabled whatever the flags say.
        {{false, true, true, true}, W7Row::Disabled, kW7FixedNormal, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Win7Row(c.f), c.row);
        EXPECT_EQ(Win7FixedImage(c.f), c.nFixed);
        EXPECT_EQ(Win7CustomChoice(c.f), c.nCustom);
    }
}

TEST(Win7Button, SlicesForEachRow)
{
    auto ids = [](const std::vector<SliceDraw>& v) {
        std::vector<int> x;
        for (const SliceDraw& s : v)
            x.push_back(s.nBitmapId);
        return x;
    };
    auto xs = [](const std::vector<SliceDraw>& v) {
        std::vector<int> x;
        for (const SliceDraw& s : v)
            x.push_back(s.x);
        return x;
    };
    // Normal, 10 wide: caps at 0 and 7, 1-pixel middles at 3..6.
    std::vector<SliceDraw> n = Win7FaceSlices({true, false, false, false}, 10);
    EXPECT_EQ(ids(n), (std::vector<int>{406, 404, 405, 405, 405, 405}));
    EXPECT_EQ(xs(n), (std::vector<int>{0, 7, 3, 4, 5, 6}));
    // Focus, 12 wide: caps at 0 and 8, 2-pixel middles at 4 and 6.
    std::vector<SliceDraw> f = Win7FaceSlices({true, true, false, false}, 12);
    EXPECT_EQ(ids(f), (std::vector<int>{400, 413, 414, 414}));
    EXPECT_EQ(xs(f), (std::vector<int>{0, 8, 4, 6}));
    // Focus and hover, 12 wide: middles at 3, 5, 7 (the last may cover the right cap's first column).
    std::vector<SliceDraw> fh = Win7FaceSlices({true, true, true, false}, 12);
    EXPECT_EQ(ids(fh), (std::vector<int>{409, 407, 408, 408, 408}));
    EXPECT_EQ(xs(fh), (std::vector<int>{0, 8, 3, 5, 7}));
    // Pressed, 10 wide: right cap at 7, middles at 3 and 5.
    std::vector<SliceDraw> p = Win7FaceSlices({true, true, true, true}, 10);
    EXPECT_EQ(ids(p), (std::vector<int>{403, 401, 402, 402}));
    EXPECT_EQ(xs(p), (std::vector<int>{0, 7, 3, 5}));
    // Hover.
    EXPECT_EQ(ids(Win7FaceSlices({true, false, true, false}, 7)), (std::vector<int>{412, 410, 411}));
    // Disabled, 12 wide.
    std::vector<SliceDraw> d = Win7FaceSlices({false, false, false, false}, 12);
    EXPECT_EQ(ids(d), (std::vector<int>{432, 430, 431, 431}));
    EXPECT_EQ(xs(d), (std::vector<int>{0, 8, 4, 6}));
    // Narrower than its caps: the right cap overdraws the left, no middle.
    std::vector<SliceDraw> narrow = Win7FaceSlices({true, false, false, false}, 5);
    EXPECT_EQ(ids(narrow), (std::vector<int>{406, 404}));
    EXPECT_EQ(xs(narrow), (std::vector<int>{0, 2}));
}

TEST(Win7Button, CaptionIsCentredAndShiftsWhilePressed)
{
    EXPECT_EQ(Win7CaptionOrigin({0, 0, 75, 19}, {20, 13}, {true, false, false, false}), (Pt{27, 3}));
    EXPECT_EQ(Win7CaptionOrigin({0, 0, 75, 19}, {20, 13}, {true, true, true, true}), (Pt{28, 4}));
    EXPECT_EQ(Win7CaptionOrigin({0, 0, 75, 19}, {20, 13}, {true, true, false, true}), (Pt{27, 3}));
    // Wider than the button: centred, so it starts left of the button.
    EXPECT_EQ(Win7CaptionOrigin({0, 0, 40, 19}, {100, 13}, {true, false, false, false}), (Pt{-30, 3}));
}
