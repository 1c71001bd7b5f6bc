// The look the wizard pages' lists share: the header's id and colours, the
// selected row's ground and the format of a text wider than its cell.
#pragma once

#include "platform/win.h"

constexpr UINT kWizListHeaderId = 1314;
constexpr COLORREF kWizListHeaderGround = RGB(243, 246, 250);
constexpr COLORREF kWizListHeaderLine = RGB(223, 228, 236);
constexpr COLORREF kWizListSelectedGround = RGB(222, 236, 255);
// Left-aligned single line with a word ellipsis.
constexpr UINT kWizListCutFormat = 0x40824;

// The rows' font: "MS Sans Serif", 15 pixels; the caller deletes it.
HFONT WizListRowFont(bool bBold);
