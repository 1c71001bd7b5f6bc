// The painted scroll bar: thumb size and place from the window's scroll
// range and page, the parts a point hits, and a thumb drag in scroll units.
#include "uimodel/scrollskin.h"

#include <gtest/gtest.h>

using namespace uim;

namespace {

// A bar 20 wide and 240 high with 20-pixel arrows: a 200-pixel track.
CScrollSkinModel Bar(int nMax, int nPage, int nPos)
{
    CScrollSkinModel m;
    m.Layout(20, 240, 20);
    ScrollState s;
    s.nMax = nMax;
    s.nPage = nPage;
    s.nPos = nPos;
    m.SetState(s);
    return m;
}

TEST(ScrollSkin, ThumbFollowsRangePageAndPosition)
{
    struct Case {
        int nMax, nPage, nPos;
        Rc thumb;
    };
    const Case cases[] = {
        {399, 100, 0, {0, 20, 20, 70}},      // a quarter of the range shows: a 50-pixel thumb at the top
        {399, 100, 150, {0, 76, 20, 126}},   // 150 units at 399 units over 150 pixels of travel: 56 pixels down
        {399, 100, 399, {0, 170, 20, 220}},  // the end of the range: the thumb meets the down arrow
        {99, 100, 0, {0, 20, 20, 220}},      // everything shows: the thumb fills the track
        {0, 0, 0, {0, 20, 20, 20}},          // nothing to scroll
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nPos);
        EXPECT_EQ(Bar(c.nMax, c.nPage, c.nPos).ThumbRect(), c.thumb);
    }
}

TEST(ScrollSkin, PartsUnderAPoint)
{
    const CScrollSkinModel m = Bar(399, 100, 150);
    EXPECT_EQ(m.HitTest({5, 5}), ScrollPart::UpArrow);
    EXPECT_EQ(m.HitTest({5, 235}), ScrollPart::DownArrow);
    EXPECT_EQ(m.HitTest({5, 90}), ScrollPart::Thumb);
    EXPECT_EQ(m.HitTest({5, 40}), ScrollPart::None);   // the track above the thumb
    EXPECT_EQ(m.HitTest({5, 200}), ScrollPart::None);  // and below it
}

TEST(ScrollSkin, OnlyTheThumbDragsAndItStaysInTheRange)
{
    CScrollSkinModel m = Bar(399, 100, 150);
    EXPECT_FALSE(m.BeginDrag({5, 40}));
    EXPECT_FALSE(m.DragTo({5, 60}));
    ASSERT_TRUE(m.BeginDrag({5, 90}));
    // 30 pixels down at 399 / 150 units per pixel.
    EXPECT_TRUE(m.DragTo({5, 120}));
    EXPECT_EQ(m.State().nPos, 150 + static_cast<int>(30 * 399.0 / 150));
    EXPECT_EQ(m.State().nTrackPos, m.State().nPos);
    // Far past the end: the position stays where it was.
    const int nBefore = m.State().nPos;
    EXPECT_FALSE(m.DragTo({5, 1000}));
    EXPECT_EQ(m.State().nPos, nBefore);
    EXPECT_TRUE(m.DragTo({5, 90 - 56}));
    EXPECT_EQ(m.State().nPos, 150 - static_cast<int>(56 * 399.0 / 150));
    m.EndDrag();
    EXPECT_FALSE(m.DragTo({5, 100}));
}

} // namespace
