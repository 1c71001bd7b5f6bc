// The push buttons' looks as decisions: which state a skinned button is in
// after each mouse or enable event, which frame of its picture strip shows,
// and which bitmap slices the program's bitmap push button lays out for its
// state and width.
#pragma once

#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

// ---- The skinned push button (flat colours or a picture strip) ----

// States: 1 normal, 2 hover, 3 pressed, 4 disabled.
constexpr int kBtnNormal = 1;
constexpr int kBtnHover = 2;
constexpr int kBtnPressed = 3;
constexpr int kBtnDisabled = 4;

struct ButtonStep {
    int nState = kBtnNormal;
    bool bPaintNow = false;     // paint at once (else a paint is posted or nothing happens)
    bool operator==(const ButtonStep&) const = default;
};

ButtonStep SkinButtonMouseMove(int nState);
ButtonStep SkinButtonMouseLeave(int nState, bool bEnabled);
ButtonStep SkinButtonLButtonDown(int nState);
ButtonStep SkinButtonLButtonUp(int nState);
// WM_ENABLE and skin initialisation: normal or disabled (a paint is posted).
int SkinButtonEnabledState(bool bEnabled);

// Frame of the picture strip for a state. nFrameCount 0 or less means four
// frames in state order; otherwise anFrames gives the frame of normal,
// hover, pressed and disabled.
struct StripFrame {
    int nFrameWidth = 0;
    int nIndex = 0;
    bool operator==(const StripFrame&) const = default;
};
StripFrame SkinButtonFrame(int nStripWidth, int nFrameCount, const int anFrames[4], int nState);
// Index 0..3 of a four-entry state colour record for a state (normal for
// anything that is not 2, 3 or 4).
int StateColorIndex(int nState);
// Bits of the skinned button's text format: 1 single line, 2 vertically
// centred, 4 horizontally centred.
uint32_t SkinButtonTextFormat(int nFormatBits);

// ---- The program's bitmap push button ----

// Slice bitmaps (19 pixels high) by resource id.
constexpr int kW7NormalLeft = 406, kW7NormalMid = 405, kW7NormalRight = 404;
constexpr int kW7HoverLeft = 412, kW7HoverMid = 411, kW7HoverRight = 410;
constexpr int kW7FocusLeft = 400, kW7FocusMid = 414, kW7FocusRight = 413;
constexpr int kW7FocusHoverLeft = 409, kW7FocusHoverMid = 408, kW7FocusHoverRight = 407;
constexpr int kW7PressedLeft = 403, kW7PressedMid = 402, kW7PressedRight = 401;
constexpr int kW7DisabledLeft = 432, kW7DisabledMid = 431, kW7DisabledRight = 430;
// The 140 x 32 fixed-image look.
constexpr int kW7FixedNormal = 5446, kW7FixedHot = 5445, kW7FixedPressed = 5444;
constexpr int kW7FaceHeight = 19;
constexpr Color kW7FixedFill = Rgb(215, 215, 215);

struct ButtonFlags {
    bool bEnabled = true;
    bool bFocus = false;
    bool bHover = false;
    bool bPressed = false;
};

enum class W7Row { Pressed, FocusHover, Focus, Hover, Normal, Disabled };
W7Row Win7Row(const ButtonFlags& f);

struct SliceDraw {
    int nBitmapId = 0;
    int x = 0;
    bool operator==(const SliceDraw&) const = default;
};
// The slices of the three-slice face in drawing order: left cap at 0, right
// cap, then the middle slices from left to right.
std::vector<SliceDraw> Win7FaceSlices(const ButtonFlags& f, int nClientWidth);
// The picture of the fixed-image look.
int Win7FixedImage(const ButtonFlags& f);
// Which of the three custom pictures and text colours shows: 0 pressed,
// 1 hover, 2 normal.
int Win7CustomChoice(const ButtonFlags& f);
// Top-left of the caption text: centred, one pixel down and right while the
// button is pressed under the mouse.
Pt Win7CaptionOrigin(Rc rcClient, Sz szText, const ButtonFlags& f);

} // namespace uim
