#include "uimodel/wndplace.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace uim {

CreatePlace PlaceForCreate(const WndIniPlace& v)
{
    CreatePlace p;
    if (v.nMax == 0) {
        p.bSize = p.bPos = true;
        p.cx = v.nWidth;
        p.cy = v.nHeight;
        p.x = v.nX;
        p.y = v.nY;
    } else if (v.nHeight != -1) {
        p.bSize = true;
        p.cx = v.nWidth / 3 * 2;
        p.cy = v.nHeight;
    }
    return p;
}

std::vector<IniWrite> WritesAtClose(const CloseState& c)
{
    int l = c.nLeft, t = c.nTop, r = c.nRight, b = c.nBottom;
    if (c.bMinimised) {
        l = 0;
        t = 0;
        r = 800;
        b = 600;
    }
    const int w = std::max(r - l, 1280);
    std::vector<IniWrite> v = {
        {L"MainWidow", L"X", std::to_wstring(l)},
        {L"MainWidow", L"Y", std::to_wstring(t)},
        {L"MainWidow", L"Width", std::to_wstring(w)},
        {L"MainWidow", L"Height", std::to_wstring(b - t)},
    };
    if (c.bNewStyle)
        v.push_back({L"SplitCtrl", L"Value", std::to_wstring(c.nRow1Height + 30)});
    v.push_back({L"MainWidow", L"MAX", (c.bMaximised || c.bMinimised) ? L"1" : L"0"});
    return v;
}

std::wstring NextStyleText(const std::wstring& strText)
{
    const std::wstring s = strText.substr(0, 99);
    // The value as the C library reads a number: leading digits, else 0.
    const long v = std::wcstol(s.c_str(), nullptr, 10);
    return (!s.empty() && v == 0) ? L"1" : L"0";
}

std::pair<int, int> FirstSplitRows(int nHeight, std::optional<int> nValue)
{
    const int v = nValue ? *nValue : nHeight / 3;
    return {std::max(nHeight - v, 0), v};
}

int NeededWidth(int nButtonsWidth, int nHeaderColumnsWidth)
{
    return std::max(nButtonsWidth, nHeaderColumnsWidth + 565);
}

} // namespace uim
