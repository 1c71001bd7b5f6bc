// The main window's tool bar as decisions: where its buttons go, which
// picture an image button shows, the Apply button's counter badge and what a
// press on it does, how a button's description wraps, and the balloon tip's
// size and place.
#pragma once

#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

constexpr int kCmdApply = 32783;
constexpr int kCmdTaskList = 33936;
constexpr int kCmdWin11Check = 123558;

// Commands travel in the low 16 bits of WM_COMMAND's wParam, so an id past
// 0xFFFF reaches the frame as its low 16 bits; every table that matches
// commands uses the same form.
constexpr int ToolCommandId(int nId) { return nId & 0xFFFF; }

// Left buttons from x 11, each (width + 6) after the one before.
std::vector<int> ToolBarLeftX(const std::vector<int>& anWidths);
// Right buttons from the client's right edge leftward, without gaps.
std::vector<int> ToolBarRightX(int nClientRight, const std::vector<int>& anWidths);
int ToolBarButtonsWidth(const std::vector<int>& anWidths);

// ---- The image button ----
enum class ExPicture { Normal, Hover, Pressed, Disabled };
struct ExButtonLook {
    bool bSelected = false;   // ODS_SELECTED
    bool bDisabled = false;   // ODS_DISABLED
    bool bHover = false;
    bool bBadgePressed = false;
    bool bNewStyle = true;
    bool bHasHover = true, bHasPressed = true, bHasDisabled = true;
};
ExPicture ExButtonPicture(const ExButtonLook& l);

// The badge text for a pending count; empty when there is nothing pending.
std::wstring BadgeText(int nCount);
// The badge's picture area (hover) and its press area, client coordinates.
Rc BadgeRect(int nClientWidth);
Rc BadgePressRect(int nClientWidth);
// Hit tests of the Apply button's badge; the hover area counts its right and
// bottom bounds as inside.
bool InBadge(Pt pt, int nClientWidth);
bool InBadgePress(Pt pt, int nClientWidth);

// A press on the Apply button: on the badge it opens the task list and
// keeps the button's own press (and so its click) from happening.
struct ApplyPress {
    bool bDefault = true;        // the button's own handling runs
    bool bOpenTaskList = false;  // WM_COMMAND 33936 to the parent
    bool bBadgeDown = false;
};
ApplyPress ApplyLButtonDown(Pt pt, int nClientWidth);
// The release after a press: Apply comes only from the button's own click
// (press and release on its body); a release after a badge press sends
// nothing, wherever it lands.
struct ApplyRelease {
    bool bBadgeHover = false;
    int nSendCommand = 0;        // 0: nothing is sent
};
ApplyRelease ApplyLButtonUp(Pt pt, int nClientWidth, bool bBadgeDown);

// ---- Descriptions under a caption ----
// Lines of at most nLineLen characters; with word wrap a line ends at the
// last blank inside it, the blank is dropped, and a word longer than a line
// is broken hard.
std::vector<std::wstring> WrapDescription(const std::wstring& strText, int nLineLen, bool bWordWrap);
struct DescLine {
    Rc rc;
    std::wstring strText;
};
// The lines that fit above the button's preferred height, first line at
// client top + 30 + offset, 17 pixels apart.
std::vector<DescLine> LayoutDescription(const std::wstring& strText, int nLineLen, bool bWordWrap, Rc rcClient,
                                        int nOffset, int nLineHeight, int nPreferredHeight);

// ---- The balloon tip ----
constexpr int kTipShowDelayMs = 800;
// While shown, the tip checks the pointer this often (a move hides it).
constexpr int kTipWatchMs = 30;
struct TipShape {
    Sz sz;                  // window size: body height + 12 for the arrow
    bool bArrowRight = false;
    Pt aArrow[3];
    Rc rcBody;              // the rounded body
};
TipShape TipShapeFor(Sz szText, Sz szIcon, int nCursorX, int nScreenWidth);
// The tip window's top-left for an anchor point and the cursor.
Pt TipPosition(Pt ptAnchor, int nCursorX, int nTipWidth, int nScreenWidth);

} // namespace uim
