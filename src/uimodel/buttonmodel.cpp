#include "uimodel/buttonmodel.h"

#include "uimodel/paintmodel.h"

namespace uim {

ButtonStep SkinButtonMouseMove(int nState)
{
    if (nState == kBtnHover || nState == kBtnPressed)
        return {nState, false};
    return {kBtnHover, true};
}

ButtonStep SkinButtonMouseLeave(int nState, bool bEnabled)
{
    if (bEnabled)
        return {kBtnNormal, true};
    return {kBtnDisabled, false};
}

ButtonStep SkinButtonLButtonDown(int nState)
{
    if (nState == kBtnPressed)
        return {nState, false};
    return {kBtnPressed, true};
}

ButtonStep SkinButtonLButtonUp(int nState)
{
    if (nState == kBtnPressed)
        return {kBtnHover, true};
    return {nState, false};
}

int SkinButtonEnabledState(bool bEnabled)
{
    return bEnabled ? kBtnNormal : kBtnDisabled;
}

int StateColorIndex(int nState)
{
    switch (nState) {
    case kBtnHover:
        return 1;
    case kBtnPressed:
        return 2;
    case kBtnDisabled:
        return 3;
    default:
        return 0;
    }
}

StripFrame SkinButtonFrame(int nStripWidth, int nFrameCount, const int anFrames[4], int nState)
{
    StripFrame f;
    if (nFrameCount > 0) {
        f.nFrameWidth = StripFrameWidth(nStripWidth, nFrameCount);
        f.nIndex = anFrames[StateColorIndex(nState)];
    } else {
        f.nFrameWidth = StripFrameWidth(nStripWidth, 4);
        f.nIndex = StateColorIndex(nState);
    }
    return f;
}

uint32_t SkinButtonTextFormat(int nFormatBits)
{
    return TextRecordFormat((nFormatBits & 1) != 0, false, (nFormatBits & 2) != 0, (nFormatBits & 4) != 0, false);
}

W7Row Win7Row(const ButtonFlags& f)
{
    if (!f.bEnabled)
        return W7Row::Disabled;
    if (f.bFocus && f.bHover && f.bPressed)
        return W7Row::Pressed;
    if (f.bFocus && f.bHover)
        return W7Row::FocusHover;
    if (f.bFocus)
        return W7Row::Focus;
    if (f.bHover)
        return W7Row::Hover;
    return W7Row::Normal;
}

std::vector<SliceDraw> Win7FaceSlices(const ButtonFlags& f, int nClientWidth)
{
    struct RowInfo {
        int nLeft, nMid, nRight;
        int nRightInset;    // the right cap sits at R - inset
        int nMidStart;
        int nMidStep;       // 2 where the middle slice is 2 pixels wide (a focus dot per 2 pixels)
    };
    RowInfo r{};
    switch (Win7Row(f)) {
    case W7Row::Pressed:
        r = {kW7PressedLeft, kW7PressedMid, kW7PressedRight, 3, 3, 2};
        break;
    case W7Row::FocusHover:
        r = {kW7FocusHoverLeft, kW7FocusHoverMid, kW7FocusHoverRight, 4, 3, 2};
        break;
    case W7Row::Focus:
        r = {kW7FocusLeft, kW7FocusMid, kW7FocusRight, 4, 4, 2};
        break;
    case W7Row::Hover:
        r = {kW7HoverLeft, kW7HoverMid, kW7HoverRight, 3, 3, 1};
        break;
    case W7Row::Normal:
        r = {kW7NormalLeft, kW7NormalMid, kW7NormalRight, 3, 3, 1};
        break;
    case W7Row::Disabled:
        r = {kW7DisabledLeft, kW7DisabledMid, kW7DisabledRight, 4, 4, 2};
        break;
    }
    std::vector<SliceDraw> v;
    v.push_back({r.nLeft, 0});
    int xRight = nClientWidth - r.nRightInset;
    v.push_back({r.nRight, xRight});
    for (int x = r.nMidStart; x < xRight; x += r.nMidStep)
        v.push_back({r.nMid, x});
    return v;
}

int Win7FixedImage(const ButtonFlags& f)
{
    if (!f.bEnabled)
        return kW7FixedNormal;
    if (f.bFocus && f.bHover && f.bPressed)
        return kW7FixedPressed;
    if (f.bFocus || f.bHover)
        return kW7FixedHot;
    return kW7FixedNormal;
}

int Win7CustomChoice(const ButtonFlags& f)
{
    if (!f.bEnabled)
        return 2;
    if (f.bFocus && f.bHover && f.bPressed)
        return 0;
    if (f.bHover)
        return 1;
    return 2;
}

Pt Win7CaptionOrigin(Rc rcClient, Sz szText, const ButtonFlags& f)
{
    Pt p{(rcClient.left + rcClient.right) / 2 - szText.cx / 2, (rcClient.top + rcClient.bottom) / 2 - szText.cy / 2};
    if (f.bPressed && f.bHover) {
        ++p.x;
        ++p.y;
    }
    return p;
}

} // namespace uim
