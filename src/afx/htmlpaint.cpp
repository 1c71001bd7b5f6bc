#include "afx/htmlpaint.h"

#include <algorithm>

void CHtmlFonts::Clear()
{
    for (Entry& f : m_fonts)
        ::DeleteObject(f.hFont);
    m_fonts.clear();
}

HFONT CHtmlFonts::FontFor(const uim::HtmlStyle& style, HFONT hBase)
{
    uim::HtmlStyle key = style;
    key.bHasColor = false;
    key.color = 0;
    key.nLink = key.nLink >= 0 ? 0 : -1;    // every link looks alike
    for (const Entry& f : m_fonts) {
        if (f.style == key)
            return f.hFont;
    }
    LOGFONTW lf = {};
    if (!hBase || !::GetObjectW(hBase, sizeof(lf), &lf)) {
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    }
    if (style.bBold)
        lf.lfWeight = FW_BOLD;
    if (style.bItalic)
        lf.lfItalic = TRUE;
    if (style.bUnderline || style.nLink >= 0)
        lf.lfUnderline = TRUE;
    if (style.bStrike)
        lf.lfStrikeOut = TRUE;
    if (!style.strFace.empty())
        lstrcpynW(lf.lfFaceName, style.strFace.c_str(), LF_FACESIZE);
    int nHeight = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    if (nHeight == 0)
        nHeight = 13;
    if (style.nSize > 0)
        nHeight = style.nSize;
    else if (style.nSizeDelta != 0)
        nHeight = std::max(4, nHeight + style.nSizeDelta);
    lf.lfHeight = -nHeight;
    HFONT hFont = ::CreateFontIndirectW(&lf);
    m_fonts.push_back({key, hFont});
    return hFont;
}

uim::HtmlMeasure CHtmlFonts::Measure(HDC hdc, HFONT hBase)
{
    return [this, hdc, hBase](const uim::HtmlStyle& style, const std::wstring& s) {
        HGDIOBJ hOld = ::SelectObject(hdc, FontFor(style, hBase));
        SIZE sz = {};
        ::GetTextExtentPoint32W(hdc, s.c_str(), static_cast<int>(s.size()), &sz);
        TEXTMETRICW tm = {};
        ::GetTextMetricsW(hdc, &tm);
        ::SelectObject(hdc, hOld);
        return uim::Sz{sz.cx, std::max<int>(sz.cy, tm.tmHeight)};
    };
}

void CHtmlFonts::Draw(HDC hdc, const uim::HtmlText& text, const uim::HtmlLayout& layout, HFONT hBase,
                      COLORREF crText, COLORREF crLink, int nOffsetY)
{
    ::SetBkMode(hdc, TRANSPARENT);
    for (const uim::HtmlPiece& p : layout.pieces) {
        const uim::HtmlStyle& style = text.runs[static_cast<size_t>(p.nRun)].style;
        HGDIOBJ hOld = ::SelectObject(hdc, FontFor(style, hBase));
        ::SetTextColor(hdc, style.bHasColor ? style.color : (style.nLink >= 0 ? crLink : crText));
        // Each character at the place the layout measured for it: some
        // renderers advance glyphs differently from what they measure.
        const int n = static_cast<int>(p.strText.size());
        std::vector<int> extents(static_cast<size_t>(n) + 1, 0), dx(static_cast<size_t>(n) + 1, 0);
        SIZE sz = {};
        const int y = p.rc.top + nOffsetY;
        if (n > 0 && ::GetTextExtentExPointW(hdc, p.strText.c_str(), n, 0, nullptr, extents.data(), &sz)) {
            for (int i = 0; i < n; ++i)
                dx[static_cast<size_t>(i)] = extents[static_cast<size_t>(i)] - (i ? extents[static_cast<size_t>(i) - 1] : 0);
            ::ExtTextOutW(hdc, p.rc.left, y, 0, nullptr, p.strText.c_str(), static_cast<UINT>(n), dx.data());
        } else {
            ::TextOutW(hdc, p.rc.left, y, p.strText.c_str(), n);
        }
        ::SelectObject(hdc, hOld);
    }
}
