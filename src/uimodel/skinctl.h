// The small skinned controls of the dialogs as decisions: the drop-down
// list's state and arrow frame, the check box's eight states, and the spin
// overlay's two arrows and the step a press repeats. The window side keeps
// the state these return and paints the frame they name.
#pragma once

#include <cstdint>
#include <string>

namespace uim {

// ---- The drop-down list (states 1 normal, 2 hover, 3 pressed or dropped, 4 disabled) ----

int ComboMouseMoveState(bool bDropped);
int ComboMouseLeaveState(bool bDropped);
// A press on the closed box drops the list (3); a press while it is
// dropped closes it (2, the mouse is still over the box).
int ComboLButtonDownState(bool bDropped);
int ComboEnabledState(bool bEnabled);
// Frame of the four-frame arrow strip for a state.
int ComboArrowFrame(int nState);
// The text the closed box shows: at most 255 characters of the item.
std::wstring ComboShownText(const std::wstring& strItem);

// ---- The check box (frame = state) ----

constexpr int kChkOff = 0, kChkOffHover = 1, kChkOffPressed = 2, kChkOffDisabled = 3;
constexpr int kChkOn = 4, kChkOnHover = 5, kChkOnPressed = 6, kChkOnDisabled = 7;

struct CheckStep {
    int nState = kChkOff;
    bool bPaintNow = false;
    bool operator==(const CheckStep&) const = default;
};
CheckStep CheckMouseMove(int nState);
CheckStep CheckMouseLeave(int nState);
CheckStep CheckLButtonDown(int nState);
CheckStep CheckLButtonUp(int nState);
// BM_SETCHECK: wParam 0 or 1 sets the state by the enabled flag; any other
// value keeps it.
int CheckSetCheckState(int nState, uintptr_t nCheck, bool bDisabled);
// WM_ENABLE and skin initialisation.
int CheckEnabledState(bool bChecked, bool bEnabled);
// Frame of the eight-frame strip (0 for a state out of range).
int CheckFrame(int nState);
bool CheckStateDisabled(int nState);
// The label the box shows: at most 255 characters.
inline std::wstring CheckLabelText(const std::wstring& strText) { return strText.substr(0, 255); }

// ---- The spin overlay (states as the drop-down list's, per arrow) ----

struct SpinStates {
    int nUp = 1;
    int nDown = 1;
    int nDelta = 0;     // the step a press repeats: -1 up, +1 down
    bool operator==(const SpinStates&) const = default;
};
bool SpinIsUpperHalf(int y, int nClientHeight);
SpinStates SpinHover(bool bUpper);
SpinStates SpinPress(bool bUpper);
// The frames both arrows show; a disabled partner shows frame 3 on both.
struct SpinFrames {
    int nUp = 0;
    int nDown = 0;
    bool operator==(const SpinFrames&) const = default;
};
SpinFrames SpinFramesFor(int nUpState, int nDownState, bool bPartnerEnabled);
// A held arrow steps once at the press, then every kSpinRepeatMs.
constexpr int kSpinRepeatMs = 100;
constexpr unsigned kSpinTimerId = 666;

} // namespace uim
