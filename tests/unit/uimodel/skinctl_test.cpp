#include <gtest/gtest.h>

#include "uimodel/skinctl.h"

using namespace uim;

TEST(SkinCombo, StatesAndArrowFrames)
{
    struct Case {
        bool bDropped;
        int nMove, nLeave, nPress;
    };
    // Closed: hover, back to normal, a press drops the list. Dropped: moves
    // and leaves keep it pressed; a press closes it under the mouse.
    const Case cases[] = {{false, 2, 1, 3}, {true, 3, 3, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(ComboMouseMoveState(c.bDropped), c.nMove) << c.bDropped;
        EXPECT_EQ(ComboMouseLeaveState(c.bDropped), c.nLeave) << c.bDropped;
        EXPECT_EQ(ComboLButtonDownState(c.bDropped), c.nPress) << c.bDropped;
    }
    EXPECT_EQ(ComboEnabledState(true), 1);
    EXPECT_EQ(ComboEnabledState(false), 4);
    const int anFrame[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0, 0}, {9, 0}};
    for (const auto& f : anFrame)
        EXPECT_EQ(ComboArrowFrame(f[0]), f[1]) << f[0];
    EXPECT_EQ(ComboShownText(std::wstring(300, L'x')).size(), 255u);
    EXPECT_EQ(ComboShownText(L"NTFS"), L"NTFS");
}

TEST(SkinCheckBox, ClickRoundsAndCheckMessages)
{
    // Unchecked: hover, press, release; the toggle's BM_SETCHECK 1 checks it.
    int s = kChkOff;
    s = CheckMouseMove(s).nState;
    EXPECT_EQ(s, kChkOffHover);
    s = CheckLButtonDown(s).nState;
    EXPECT_EQ(s, kChkOffPressed);
    s = CheckLButtonUp(s).nState;
    EXPECT_EQ(s, kChkOff);
    s = CheckSetCheckState(s, 1, false);
    EXPECT_EQ(s, kChkOn);
    // Checked: the same round, then BM_SETCHECK 0.
    EXPECT_EQ(CheckMouseMove(kChkOn), (CheckStep{kChkOnHover, true}));
    EXPECT_EQ(CheckLButtonDown(kChkOnHover), (CheckStep{kChkOnPressed, true}));
    EXPECT_EQ(CheckLButtonUp(kChkOnPressed).nState, kChkOn);
    EXPECT_EQ(CheckSetCheckState(kChkOn, 0, false), kChkOff);
    // Pressed and dragged off: the leave brings it back.
    EXPECT_EQ(CheckMouseLeave(kChkOnPressed).nState, kChkOn);
    EXPECT_EQ(CheckMouseLeave(kChkOffPressed).nState, kChkOff);
    // Disabled: no hover; a check from the dialog shows frame 7; other values keep the state.
    EXPECT_EQ(CheckMouseMove(kChkOffDisabled), (CheckStep{kChkOffDisabled, false}));
    EXPECT_EQ(CheckSetCheckState(kChkOffDisabled, 1, true), kChkOnDisabled);
    EXPECT_EQ(CheckSetCheckState(kChkOnHover, 2, false), kChkOnHover);
    const struct {
        bool bChecked, bEnabled;
        int nState;
    } enable[] = {{false, true, 0}, {false, false, 3}, {true, true, 4}, {true, false, 7}};
    for (const auto& e : enable)
        EXPECT_EQ(CheckEnabledState(e.bChecked, e.bEnabled), e.nState);
    EXPECT_EQ(CheckFrame(7), 7);
    EXPECT_EQ(CheckFrame(8), 0);
    EXPECT_EQ(CheckFrame(-1), 0);
    EXPECT_EQ(CheckLabelText(std::wstring(300, L'a')).size(), 255u);
}

TEST(SkinSpin, HalvesPressesAndFrames)
{
    // A 20-pixel overlay: rows 0..10 are the upper half.
    EXPECT_TRUE(SpinIsUpperHalf(0, 20));
    EXPECT_TRUE(SpinIsUpperHalf(10, 20));
    EXPECT_FALSE(SpinIsUpperHalf(11, 20));
    EXPECT_EQ(SpinHover(true), (SpinStates{2, 1, 0}));
    EXPECT_EQ(SpinHover(false), (SpinStates{1, 2, 0}));
    EXPECT_EQ(SpinPress(true), (SpinStates{3, 1, -1}));
    EXPECT_EQ(SpinPress(false), (SpinStates{1, 3, 1}));
    EXPECT_EQ(SpinFramesFor(3, 1, true), (SpinFrames{2, 0}));
    EXPECT_EQ(SpinFramesFor(1, 2, true), (SpinFrames{0, 1}));
    EXPECT_EQ(SpinFramesFor(3, 1, false), (SpinFrames{3, 3}));
}
