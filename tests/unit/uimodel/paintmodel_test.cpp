#include <gtest/gtest.h>

#include "uimodel/paintmodel.h"

using namespace uim;

TEST(StripFrames, WidthAndSourceColumns)
{
    // Frame 3 of a four-frame strip 80 pixels wide is columns 60 to 79.
    int w = StripFrameWidth(80, 4);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(StripFrameX(w, 3), 60);
    EXPECT_EQ(StripFrameWidth(96, 3), 32);
    EXPECT_EQ(StripFrameWidth(304, 4), 76);
    // A picture without a recorded size gives zero-wide frames.
    EXPECT_EQ(StripFrameWidth(0, 4), 0);
    EXPECT_EQ(StripFrameWidth(80, 0), 0);
}

TEST(TextRecordFormat, FlagTable)
{
    struct Case {
        bool bSingle, bRight, bVCenter, bCenter, bNoPrefix;
        uint32_t nFlags;
    };
    const Case cases[] = {
        {true, false, false, false, false, kDtSingleLine},
        {false, false, false, false, false, kDtWordBreak},
        {true, true, true, false, false, kDtSingleLine | kDtRight | kDtVCenter},
        {true, false, true, true, false, kDtSingleLine | kDtVCenter | kDtCenter},
        {false, false, false, true, true, kDtWordBreak | kDtCenter | kDtNoPrefix},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextRecordFormat(c.bSingle, c.bRight, c.bVCenter, c.bCenter, c.bNoPrefix), c.nFlags);
}

TEST(SkinFont, EmptyFaceIsTahomaAndBoldIsHeavy)
{
    EXPECT_EQ(SkinFontChoice(14, false, L""), (FontChoice{14, kFwNormal, L"Tahoma"}));
    EXPECT_EQ(SkinFontChoice(20, true, L"Arial"), (FontChoice{20, 900, L"Arial"}));
}

TEST(LangFont, HeightFaceAndColourRule)
{
    struct Case {
        const char* name;
        std::wstring strName, strSize;
        int nHeight;
        bool bBold;
        LangFontChoice expected;
    };
    const Case cases[] = {
        {"no FontSize", L"", L"", 0, false, {13, kFwNormal, L"Tahoma", false}},
        {"FontSize 16", L"", L"16", 0, false, {16, kFwNormal, L"Tahoma", false}},
        {"given height wins", L"", L"16", 12, false, {12, kFwNormal, L"Tahoma", false}},
        {"face from the file", L"Segoe UI", L"", 0, true, {13, kFwBold, L"Segoe UI", true}},
        {"FontSize not a number", L"", L"big", 0, false, {0, kFwNormal, L"Tahoma", false}},
        {"FontSize with blanks", L"", L" 15px", 0, false, {15, kFwNormal, L"Tahoma", false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLangFont(c.strName, c.strSize, c.nHeight, c.bBold), c.expected) << c.name;
}

TEST(Gradient, HorizontalBandsOverOneHundredPixels)
{
    Color from = Rgb(0, 0, 0), to = Rgb(255, 128, 0);
    std::vector<GradientBand> bands = GradientBands({10, 0, 110, 20}, from, to, false);
    ASSERT_EQ(bands.size(), 100u);
    // The leftmost column has the colour of band 2, the first that is not empty.
    EXPECT_EQ(bands.front().rc, (Rc{10, 0, 11, 20}));
    EXPECT_EQ(bands.front().color, GradientBandColor(from, to, 2));
    EXPECT_EQ(bands.back().rc.right, 110);
    for (size_t i = 1; i < bands.size(); ++i)
        EXPECT_EQ(bands[i].rc.left, bands[i - 1].rc.right);
}

TEST(Gradient, BandColoursAndVerticalDirection)
{
    EXPECT_EQ(GradientBandColor(Rgb(0, 0, 0), Rgb(255, 255, 255), 0), Rgb(0, 0, 0));
    EXPECT_EQ(GradientBandColor(Rgb(0, 0, 0), Rgb(255, 255, 255), 128), Rgb(127, 127, 127));
    EXPECT_EQ(GradientBandColor(Rgb(200, 100, 0), Rgb(0, 100, 200), 255), Rgb(0, 100, 199));

    std::vector<GradientBand> v = GradientBands({0, 0, 10, 512}, Rgb(255, 0, 0), Rgb(0, 0, 255), true);
    ASSERT_EQ(v.size(), 256u);
    EXPECT_EQ(v.front().rc, (Rc{0, 510, 10, 512}));   // "from" at the bottom
    EXPECT_EQ(v.front().color, Rgb(255, 0, 0));
    EXPECT_EQ(v.back().rc, (Rc{0, 0, 10, 2}));

    std::vector<GradientBand> one = GradientBands({0, 0, 10, 10}, Rgb(1, 2, 3), Rgb(1, 2, 3), false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].rc, (Rc{0, 0, 10, 10}));
}

TEST(PercentPie, PolygonTable)
{
    const Rc sq{0, 0, 220, 220};   // centre (110, 110), h 110
    struct Case {
        int nPercent;
        std::vector<Pt> pts;
    };
    const Case cases[] = {
        {0, {{110, 0}, {110, 110}, {110, 0}}},
        {10, {{110, 0}, {110, 110}, {110 + 79, 0}}},            // 36 degrees: 110 * tan 36 = 79.9
        {25, {{110, 0}, {110, 110}, {220, 110}, {220, 0}}},
        {50, {{110, 0}, {110, 110}, {110, 220}, {220, 220}, {220, 0}}},
        {75, {{110, 0}, {110, 110}, {0, 110}, {0, 220}, {220, 220}, {220, 0}}},
        {100, {{110, 0}, {110, 110}, {110, 0}, {0, 0}, {0, 220}, {220, 220}, {220, 0}}},
        {101, {}},
    };
    for (const Case& c : cases) {
        std::vector<Pt> got = PercentPiePolygon(sq, c.nPercent);
        ASSERT_EQ(got.size(), c.pts.size()) << c.nPercent;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.pts[i].x, 1) << c.nPercent << " point " << i;
            EXPECT_NEAR(got[i].y, c.pts[i].y, 1) << c.nPercent << " point " << i;
        }
    }
}
