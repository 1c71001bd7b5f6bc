/*
 * Works out positions, pictures and hit areas from plain numbers and flags, and keeps nothing
 * between calls. Whatever must last from one event to the next is the caller's: the bBadgeDown
 * that ApplyLButtonDown returns has to be handed to ApplyLButtonUp. LayoutDescription places the
 * lines that WrapDescription cuts. Both badge hit tests derive their areas from the client width
 * alone, so they follow the button when it is resized.
 */
#include "uimodel/toolbarmodel.h"

#include <algorithm>

namespace uim {

std::vector<int> ToolBarLeftX(const std::vector<int>& anWidths)
{
    std::vector<int> xs;
    int x = 11;
    for (int w : anWidths) {
        xs.push_back(x);
        x += w + 6;
    }
    return xs;
}

std::vector<int> ToolBarRightX(int nClientRight, const std::vector<int>& anWidths)
{
    std::vector<int> xs;
    int nEdge = nClientRight;
    for (int w : anWidths) {
        nEdge -= w;
        xs.push_back(nEdge);
    }
    return xs;
}

// The gap after the last button counts too, but not the starting 11: widths 50 and 30 give 92.
int ToolBarButtonsWidth(const std::vector<int>& anWidths)
{
    int n = 0;
    for (int w : anWidths)
        n += w + 6;
    return n;
}

ExPicture ExButtonPicture(const ExButtonLook& l)
{
    // The first state that has a picture wins, so a button both selected and disabled looks
    // pressed; a state without its picture falls through to the next test.
    if (l.bSelected && l.bHasPressed)
        return ExPicture::Pressed;
    if (l.bDisabled && l.bHasDisabled)
        return ExPicture::Disabled;
    if ((l.bHover && l.bHasHover) || (l.bNewStyle && l.bBadgePressed))
        return ExPicture::Hover;
    return ExPicture::Normal;
}

std::wstring BadgeText(int nCount)
{
    if (nCount <= 0)
        return L"";
    // The number is held to two digits: 7 becomes 07, and 100 or more stays at 99.
    int n = nCount >= 100 ? 99 : nCount;
    std::wstring s = std::to_wstring(n);
    return n < 10 ? L"0" + s : s;
}

Rc BadgeRect(int nClientWidth)
{
    return {nClientWidth - 21, 0, nClientWidth, 21};
}

Rc BadgePressRect(int nClientWidth)
{
    return {nClientWidth - 17, 0, nClientWidth, 17};
}

bool InBadge(Pt pt, int w)
{
    Rc r = BadgeRect(w);
    return pt.x >= r.left && pt.x <= r.right && pt.y >= r.top && pt.y <= r.bottom;
}

bool InBadgePress(Pt pt, int w)
{
    return BadgePressRect(w).Contains(pt);
}

ApplyPress ApplyLButtonDown(Pt pt, int w)
{
    ApplyPress p;
    if (InBadgePress(pt, w)) {
        p.bDefault = false;
        p.bOpenTaskList = true;
        p.bBadgeDown = true;
    }
    return p;
}

ApplyRelease ApplyLButtonUp(Pt pt, int w, bool bBadgeDown)
{
    ApplyRelease r;
    if (bBadgeDown && InBadge(pt, w))
        r.bBadgeHover = true;
    return r;
}

std::vector<std::wstring> WrapDescription(const std::wstring& strText, int nLineLen, bool bWordWrap)
{
    std::vector<std::wstring> lines;
    if (nLineLen <= 0) {
        if (!strText.empty())
            lines.push_back(strText);
        return lines;
    }
    std::wstring rest = strText;
    while (!rest.empty()) {
        if (static_cast<int>(rest.size()) <= nLineLen) {
            lines.push_back(rest);
            break;
        }
        std::wstring piece = rest.substr(0, nLineLen);
        size_t nCut = piece.size();
        if (bWordWrap) {
            // For "ab cd ef" and a limit of 4 the piece is "ab c", its last blank stands at 2, and
            // the lines come out as ab, cd and ef.
            size_t nBlank = piece.find_last_of(L' ');
            // A blank at the very start would give an empty line and no
            // progress: break the word hard instead.
            if (nBlank != std::wstring::npos && nBlank > 0)
                nCut = nBlank;
        }
        lines.push_back(rest.substr(0, nCut));
        rest.erase(0, nCut);
        // This also drops the blank after a word that exactly filled its line, so the next line
        // does not start with it.
        if (bWordWrap && !rest.empty() && rest[0] == L' ')
            rest.erase(0, 1);
    }
    return lines;
}

std::vector<DescLine> LayoutDescription(const std::wstring& strText, int nLineLen, bool bWordWrap, Rc rcClient,
                                        int nOffset, int nLineHeight, int nPreferredHeight)
{
    std::vector<DescLine> out;
    Rc rc = rcClient;
    rc.top = rcClient.top + 30 + nOffset;
    rc.bottom = rc.top + nLineHeight;
    for (const std::wstring& line : WrapDescription(strText, nLineLen, bWordWrap)) {
        out.push_back({rc, line});
        rc.top += 17;
        rc.bottom += 17;
        // Tested only after a line is stored, so the first line is returned whatever the height
        // is.
        if (rc.bottom >= nPreferredHeight)
            break;
    }
    return out;
}

TipShape TipShapeFor(Sz szText, Sz szIcon, int nCursorX, int nScreenWidth)
{
    TipShape t;
    int W = szText.cx + 24;
    int H = szText.cy + 24;
    if (szIcon.cx > 0 || szIcon.cy > 0) {
        W += szIcon.cx + 4;
        H = std::max(H, szIcon.cy);
    }
    // A text 100 wide without an icon gives W 124: with the cursor at 950 on a screen of 1000 the
    // sum is 1074, so the arrow moves to the right end.
    t.bArrowRight = nCursorX + W > nScreenWidth;
    if (t.bArrowRight) {
        t.aArrow[0] = {W - 12, 24};
        t.aArrow[1] = {W - 12, 0};
        t.aArrow[2] = {W - 24, 24};
    } else {
        t.aArrow[0] = {12, 24};
        t.aArrow[1] = {12, 0};
        t.aArrow[2] = {24, 24};
    }
    t.rcBody = {0, 12, W, H + 12};
    t.sz = {W, H + 12};
    return t;
}

Pt TipPosition(Pt ptAnchor, int nCursorX, int nTipWidth, int nScreenWidth)
{
    int x = ptAnchor.x + nTipWidth > nScreenWidth ? nCursorX - nTipWidth + 8 : ptAnchor.x;
    return {x, ptAnchor.y + 10};
}

} // namespace uim
