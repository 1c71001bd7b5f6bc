// The side bar as decisions: which command rows each panel holds, how tall a
// panel is, where its rows go after a relayout, the text of a numbered row,
// and where the panels stack and how wide they are.
#pragma once

#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

constexpr int kSideTitleHeight = 29;
constexpr int kSideRowHeight = 30;
constexpr unsigned kMsgSidePanelResized = 3035;
constexpr unsigned kMsgAllTools = 32158;
constexpr int kSideTextMax = 63;   // characters a row or title keeps

// Height of a panel with n rows (t = the top of its title band).
int SidePanelHeight(int nRows, int nTitleTop = 0);
// Tops of the rows after a relayout, by row: -1 for a row hidden because it
// is unavailable; the available ones close up under the first row's top.
std::vector<int> SideRelayoutTops(const std::vector<bool>& abAvailable, int nFirstTop = kSideTitleHeight);
// "n.text" of the n-th row of a numbered panel, cut to what a row keeps.
std::wstring NumberedRowText(int n, const std::wstring& strText);
// A text cut to what a row or a title keeps.
std::wstring SideFieldText(const std::wstring& s);

struct SideRowDef {
    const wchar_t* pszKey;
    unsigned nMsg;
    unsigned nNormal, nHover, nGray;
};
// The rows the side bar offers, by panel (0 wizards, 1 operations), for the
// place the program runs in. The disk speed test needs Windows 6.1 or later.
std::vector<SideRowDef> SideBarRows(int nPanel, bool bWinPE, int nMajor, int nMinor);

struct SideBarPlace {
    int nWidth = 0;           // width of every panel
    int nContentHeight = 0;   // the scroll range
    Pt ptWizards;
    Pt ptOperations;
    Pt ptPending;
};
// Panels stack 10 pixels apart from (6, 6); they are 218 wide while
// everything fits the client height and 200 (room for the scroll bar)
// otherwise. The pending panel counts only while it shows (height > 0).
SideBarPlace PlaceSideBar(int nClientHeight, int nWizardsHeight, int nOperationsHeight, int nPendingHeight = 0);

} // namespace uim
