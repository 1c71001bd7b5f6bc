#include "uimodel/skinctl.h"

#include <cstdint>

namespace uim {

int ComboMouseMoveState(bool bDropped) { return bDropped ? 3 : 2; }
int ComboMouseLeaveState(bool bDropped) { return bDropped ? 3 : 1; }
int ComboLButtonDownState(bool bDropped) { return bDropped ? 2 : 3; }
int ComboEnabledState(bool bEnabled) { return bEnabled ? 1 : 4; }

int ComboArrowFrame(int nState)
{
    switch (nState) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
    }
}

std::wstring ComboShownText(const std::wstring& strItem) { return strItem.substr(0, 255); }

CheckStep CheckMouseMove(int nState)
{
    if (nState == kChkOn)
        return {kChkOnHover, true};
    if (nState == kChkOff)
        return {kChkOffHover, true};
    return {nState, false};
}

CheckStep CheckMouseLeave(int nState)
{
    if (nState == kChkOnHover || nState == kChkOnPressed)
        return {kChkOn, true};
    if (nState == kChkOffHover || nState == kChkOffPressed)
        return {kChkOff, true};
    return {nState, true};
}

CheckStep CheckLButtonDown(int nState)
{
    if (nState == kChkOnHover)
        return {kChkOnPressed, true};
    if (nState == kChkOffHover)
        return {kChkOffPressed, true};
    return {nState, true};
}

CheckStep CheckLButtonUp(int nState)
{
    if (nState == kChkOnPressed)
        return {kChkOn, true};
    if (nState == kChkOffPressed)
        return {kChkOff, true};
    return {nState, true};
}

int CheckSetCheckState(int nState, uintptr_t nCheck, bool bDisabled)
{
    if (nCheck == 0)
        return bDisabled ? kChkOffDisabled : kChkOff;
    if (nCheck == 1)
        return bDisabled ? kChkOnDisabled : kChkOn;
    return nState;
}

int CheckEnabledState(bool bChecked, bool bEnabled)
{
    if (bChecked)
        return bEnabled ? kChkOn : kChkOnDisabled;
    return bEnabled ? kChkOff : kChkOffDisabled;
}

int CheckFrame(int nState) { return nState >= 0 && nState <= 7 ? nState : 0; }
bool CheckStateDisabled(int nState) { return nState == kChkOffDisabled || nState == kChkOnDisabled; }

bool SpinIsUpperHalf(int y, int nClientHeight) { return y <= nClientHeight / 2; }

SpinStates SpinHover(bool bUpper) { return bUpper ? SpinStates{2, 1, 0} : SpinStates{1, 2, 0}; }
SpinStates SpinPress(bool bUpper) { return bUpper ? SpinStates{3, 1, -1} : SpinStates{1, 3, 1}; }

SpinFrames SpinFramesFor(int nUpState, int nDownState, bool bPartnerEnabled)
{
    if (!bPartnerEnabled)
        return {3, 3};
    return {ComboArrowFrame(nUpState), ComboArrowFrame(nDownState)};
}


} // namespace uim
