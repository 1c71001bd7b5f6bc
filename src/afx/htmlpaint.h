// Drawing the styled runs of uimodel/htmltext.h on a device context: one
// font per style (made from the control's font and kept until cleared), the
// measure the layout asks for, and the laid-out pieces drawn at their places.
// The HTML static and the HTML page view share it.
#pragma once

#include <vector>

#include "platform/win.h"
#include "uimodel/htmltext.h"

class CHtmlFonts {
public:
    CHtmlFonts() = default;
    CHtmlFonts(const CHtmlFonts&) = delete;
    CHtmlFonts& operator=(const CHtmlFonts&) = delete;
    ~CHtmlFonts() { Clear(); }

    // The font of a style, made from hBase (the default GUI font when null);
    // links are underlined, colours do not count.
    HFONT FontFor(const uim::HtmlStyle& style, HFONT hBase);
    void Clear();

    // Text sizes as the fonts of hdc measure them.
    uim::HtmlMeasure Measure(HDC hdc, HFONT hBase);
    // Draws every piece, moved down by nOffsetY: in its run's colour, else in
    // crLink for links and crText for the rest.
    void Draw(HDC hdc, const uim::HtmlText& text, const uim::HtmlLayout& layout, HFONT hBase, COLORREF crText,
              COLORREF crLink, int nOffsetY = 0);

private:
    struct Entry {
        uim::HtmlStyle style;
        HFONT hFont;
    };
    std::vector<Entry> m_fonts;
};
