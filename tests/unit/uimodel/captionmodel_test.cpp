#include <gtest/gtest.h>

#include "uimodel/captionmodel.h"

using namespace uim;

namespace {

// A dialog 400 pixels wide with border 1 and 32 x 32 caption buttons
// (three-frame strips 96 pixels wide).
constexpr int kW = 400;
constexpr int kBorder = 1;

CCaptionButtons Buttons(std::initializer_list<int> ids)
{
    CCaptionButtons b;
    b.Clear();
    for (int id : ids)
        b.Add(id, kCaptionStateNormal, 96, 32);
    return b;
}

} // namespace

TEST(CaptionButtons, PlacedFromTheRightBorderLeftwards)
{
    CCaptionButtons b = Buttons({kCaptionIdClose, kCaptionIdMax, kCaptionIdMin});
    EXPECT_EQ(b.EntryRect(0, kW, kBorder), (Rc{367, 0, 399, 32}));
    EXPECT_EQ(b.EntryRect(1, kW, kBorder), (Rc{335, 0, 367, 32}));
    EXPECT_EQ(b.EntryRect(2, kW, kBorder), (Rc{303, 0, 335, 32}));

    // A close button alone sits flush with the right border.
    CCaptionButtons only = Buttons({kCaptionIdClose});
    EXPECT_EQ(only.EntryRect(0, kW, kBorder), (Rc{367, 0, 399, 32}));
}

TEST(CaptionButtons, HiddenButtonIsNeitherPlacedNorHitAndOthersMoveRight)
{
    CCaptionButtons b = Buttons({kCaptionIdClose, 5264, kCaptionIdMin});
    ASSERT_TRUE(b.SetHidden(5264, true));
    EXPECT_TRUE(b.EntryRect(1, kW, kBorder).IsEmpty());
    EXPECT_EQ(b.EntryRect(2, kW, kBorder), (Rc{335, 0, 367, 32}));
    EXPECT_EQ(b.HitIndex({340, 10}, kW, kBorder), 2);
    EXPECT_FALSE(b.SetHidden(777, true));
}

TEST(CaptionButtons, HitTestTable)
{
    CCaptionButtons b = Buttons({kCaptionIdClose, kCaptionIdMax});
    b.Add(5264, kCaptionStateNone, 0, 0);   // a picture that failed to load: zero wide
    struct Case {
        Pt pt;
        int nHit;
    };
    const Case cases[] = {
        {{367, 0}, 0}, {{398, 31}, 0}, {{399, 10}, -1}, {{367, 32}, -1},
        {{366, 10}, 1}, {{335, 5}, 1}, {{334, 5}, -1}, {{10, 10}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.HitIndex(c.pt, kW, kBorder), c.nHit) << c.pt.x << "," << c.pt.y;
}

TEST(CaptionButtons, TableHoldsTwentyButtons)
{
    CCaptionButtons b;
    b.Clear();
    for (int i = 0; i < kCaptionMaxButtons; ++i)
        EXPECT_TRUE(b.Add(1000 + i, 0, 30, 30));
    EXPECT_FALSE(b.Add(2000, 0, 30, 30));
    EXPECT_EQ(b.Count(), kCaptionMaxButtons);
}

TEST(CaptionButtons, HotTrackingAndPress)
{
    const void* pLastHot = nullptr;
    CCaptionButtons b = Buttons({kCaptionIdClose, kCaptionIdMax, kCaptionIdMin});

    b.MouseMove(1, pLastHot);
    EXPECT_TRUE(b.Hot());
    EXPECT_EQ(b.At(1).nState, kCaptionStateHover);
    EXPECT_EQ(b.At(0).nState, kCaptionStateNormal);

    b.LButtonDown(1);
    EXPECT_EQ(b.At(1).nState, kCaptionStatePressed);
    // A pressed button stays pressed while the cursor stays on it.
    b.MouseMove(1, pLastHot);
    EXPECT_EQ(b.At(1).nState, kCaptionStatePressed);
    // Moving to another button makes that one hot and the rest normal.
    b.MouseMove(0, pLastHot);
    EXPECT_EQ(b.At(0).nState, kCaptionStateHover);
    EXPECT_EQ(b.At(1).nState, kCaptionStateNormal);
    // Off every button: all normal, no longer hot.
    b.MouseMove(-1, pLastHot);
    EXPECT_FALSE(b.Hot());
    for (int i = 0; i < b.Count(); ++i)
        EXPECT_EQ(b.At(i).nState, kCaptionStateNormal);

    b.LButtonDown(2);
    b.MouseLeave();
    EXPECT_EQ(b.At(2).nState, kCaptionStateNormal);
    b.LButtonDown(2);
    b.CursorOverOtherWindow();
    EXPECT_EQ(b.At(2).nState, kCaptionStateNormal);
}

TEST(CaptionButtons, LastHotEntryIsSharedBetweenWindows)
{
    const void* pLastHot = nullptr;
    CCaptionButtons a = Buttons({kCaptionIdClose});
    CCaptionButtons b = Buttons({kCaptionIdClose});
    a.MouseMove(0, pLastHot);
    EXPECT_TRUE(a.OwnsEntry(pLastHot));
    b.MouseMove(0, pLastHot);
    EXPECT_TRUE(b.OwnsEntry(pLastHot));
    EXPECT_FALSE(a.OwnsEntry(pLastHot));
}

TEST(CaptionButtons, ReleaseActsOnlyOnTheButtonThatWasPressed)
{
    struct Case {
        const char* name;
        int nPressed;       // index pressed before the release, -1 none
        int nReleased;      // index under the release, -1 none
        bool bZoomed;
        CaptionClick expected;
    };
    // Table order: close 0, maximise 1, minimise 2, custom 5264 at 3.
    const Case cases[] = {
        {"click close", 0, 0, false, {kScClose, 0}},
        {"click maximise", 1, 1, false, {kScMaximize, 0}},
        {"click restore", 1, 1, true, {kScRestore, 0}},
        {"click minimise", 2, 2, false, {kScMinimize, 0}},
        {"click custom", 3, 3, false, {0, 5264}},
        {"press close, release on the band", 0, -1, false, {0, 0}},
        {"press minimise, release on close", 2, 0, false, {0, 0}},
        {"press on the band, release on close", -1, 0, false, {0, 0}},
        {"press custom, release on close", 3, 0, false, {0, 0}},
        {"release on the band", -1, -1, false, {0, 0}},
    };
    for (const Case& c : cases) {
        CCaptionButtons b = Buttons({kCaptionIdClose, kCaptionIdMax, kCaptionIdMin, 5264});
        b.LButtonDown(c.nPressed);
        EXPECT_EQ(b.LButtonUp(c.nReleased, c.bZoomed), c.expected) << c.name;
        if (c.expected.nSysCommand == 0 && c.nReleased >= 0) {
            EXPECT_EQ(b.At(c.nReleased).nState, kCaptionStateHover) << c.name;
        }
    }
}

TEST(CaptionButtons, FramesByState)
{
    EXPECT_EQ(CaptionFrameIndex(kCaptionStateNone), 0);
    EXPECT_EQ(CaptionFrameIndex(kCaptionStateNormal), 0);
    EXPECT_EQ(CaptionFrameIndex(kCaptionStateHover), 1);
    EXPECT_EQ(CaptionFrameIndex(kCaptionStatePressed), 2);
}

TEST(CaptionFrame, HitTestPressAndDoubleClickResults)
{
    const int rows[][2] = {{0, 0}, {2, 0}, {3, kHtCaption}, {20, kHtCaption}, {32, kHtCaption}, {33, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(CaptionHitTestResult(r[0]), r[1]) << "row " << r[0];

    EXPECT_EQ(CaptionPressResult(true, kHtCaption), -1);
    EXPECT_EQ(CaptionPressResult(false, kHtCaption), 0);
    for (int ht : {kHtSysMenu, kHtMinButton, kHtMaxButton, kHtClose})
        EXPECT_EQ(CaptionPressResult(false, ht), 1) << ht;
    EXPECT_EQ(CaptionPressResult(false, 10 /* HTLEFT */), 0);

    EXPECT_EQ(CaptionDblClkResult(true, kHtCaption), -1);
    EXPECT_EQ(CaptionDblClkResult(false, kHtSysMenu), 1);
    EXPECT_EQ(CaptionDblClkResult(false, kHtCaption), 0);
}

TEST(CaptionFrame, ClientRectLayoutAndBorders)
{
    EXPECT_EQ(CaptionClientRect({100, 50, 500, 350}, 32, 1), (Rc{101, 82, 499, 349}));

    CaptionLayout l = LayoutCaption(400, 32, 1, 0, {0, 0});
    EXPECT_EQ(l.rcFill, (Rc{1, 1, 400, 32}));
    EXPECT_EQ(l.rcTitle, (Rc{7, 0, 400, 32}));
    CaptionLayout withIcon = LayoutCaption(400, 32, 1, 8, {16, 16});
    EXPECT_EQ(withIcon.ptIcon, (Pt{8, 8}));
    EXPECT_EQ(withIcon.rcTitle.left, 8 + 1 + 16 + 6);
    EXPECT_EQ(LayoutCaption(400, 32, 1, 8, {40, 40}).ptIcon, (Pt{8, 0}));

    EXPECT_EQ(CaptionTitleFontHeight(14, 32), 14);
    EXPECT_EQ(CaptionTitleFontHeight(0, 32), 20);

    BorderStrips s = CaptionBorderStrips(400, 300, 1);
    EXPECT_EQ(s.rc[0], (Rc{0, 0, 1, 300}));
    EXPECT_EQ(s.rc[1], (Rc{399, 0, 400, 300}));
    EXPECT_EQ(s.rc[2], (Rc{0, 0, 400, 1}));
    EXPECT_EQ(s.rc[3], (Rc{0, 299, 400, 300}));
}

TEST(CaptionFrame, TitleText)
{
    EXPECT_EQ(CaptionTitle(L"Format", L"Style"), L"Format");
    EXPECT_EQ(CaptionTitle(L"", L"Style"), L"Style");
    std::wstring strLong(200, L'x');
    EXPECT_EQ(CaptionTitle(strLong, L"").size(), 127u);
}
