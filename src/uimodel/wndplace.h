// The main window's place, size and splitter rows kept in wnd.ini
// ([MainWidow] X, Y, Width, Height, MAX, NewStyle; [SplitCtrl] Value).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace uim {

struct WndIniPlace {
    int nWidth = 880;
    int nHeight = -1;
    int nX = 0;
    int nY = 0;
    int nMax = 1;
};

struct CreatePlace {
    bool bSize = false;       // cx, cy are given
    bool bPos = false;        // x, y are given
    int x = 0, y = 0, cx = 0, cy = 0;
};
// Where the window is made, from the stored values (absent keys keep the
// defaults of WndIniPlace).
CreatePlace PlaceForCreate(const WndIniPlace& v);

struct CloseState {
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
    bool bMinimised = false;
    bool bMaximised = false;
    bool bNewStyle = true;
    int nRow1Height = 0;
};
// The keys the close writes, in writing order: {section, key, value}.
struct IniWrite {
    std::wstring strSection, strKey, strValue;
};
std::vector<IniWrite> WritesAtClose(const CloseState& c);

// The NewStyle text for the next start; strText is the stored text (empty
// when the file or the key is missing).
std::wstring NextStyleText(const std::wstring& strText);

// The first new-style row layout: {row 0, row 1} heights from the client
// height and the stored [SplitCtrl] Value (absent: a third of the height).
std::pair<int, int> FirstSplitRows(int nHeight, std::optional<int> nValue);

// The width the window needs: the tool bar's buttons or the list's columns
// plus 565.
int NeededWidth(int nButtonsWidth, int nHeaderColumnsWidth);

} // namespace uim
