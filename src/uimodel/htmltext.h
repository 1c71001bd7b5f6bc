// The small HTML subset that the program's HTML statics show (message texts
// with bold words, colours and links), parsed into styled runs and laid out
// into lines. Measuring text is the caller's (a device context in the
// window, a fixed-width stand-in in tests).
//
// Markup: <b>/<strong>, <i>/<em>, <u>, <s>/<strike>, <font color= size= face=>,
// <a href=...>, <br>, and the entities &amp; &lt; &gt; &quot; &apos; &nbsp;
// &#N; &#xN;. A line feed in the text breaks the line as <br> does. Tag and
// attribute names are case-insensitive; unknown tags are dropped, their text
// is kept. Colours: #RRGGBB or a colour name. size: a height in pixels, or
// +N / -N relative to the control's font.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

struct HtmlStyle {
    bool bBold = false;
    bool bItalic = false;
    bool bUnderline = false;
    bool bStrike = false;
    bool bHasColor = false;
    Color color = 0;
    std::wstring strFace;       // empty: the control's face
    int nSize = 0;              // absolute height in pixels; 0: the control's
    int nSizeDelta = 0;         // added to the control's height when nSize is 0
    int nLink = -1;             // index into HtmlText::links, or -1
    bool operator==(const HtmlStyle&) const = default;
};

struct HtmlRun {
    std::wstring strText;       // empty for a line break
    HtmlStyle style;
    bool bBreak = false;
};

struct HtmlText {
    std::vector<HtmlRun> runs;
    std::vector<std::wstring> links;    // the href of each link, in order
};

HtmlText ParseHtmlText(const std::wstring& strMarkup);
// The code point a numeric character reference names (the text between &
// and ;, "#65" or "#x41"); false when it is none or lies beyond U+10FFFF.
bool ParseCharReference(const std::wstring& strRef, uint32_t& rValue);
// The colour a colour attribute names; false when it names none.
bool ParseHtmlColor(const std::wstring& strValue, Color& rColor);

// One laid-out piece of text.
struct HtmlPiece {
    int nRun = 0;               // index of the run it comes from
    std::wstring strText;
    Rc rc;                      // where it is drawn
};

struct HtmlLayout {
    std::vector<HtmlPiece> pieces;
    std::vector<Rc> linkRects;          // one per piece of a link
    std::vector<int> linkRectLinks;     // the link index of each of those rectangles
    int nHeight = 0;
};

// Size of a text in a run's style.
typedef std::function<Sz(const HtmlStyle& style, const std::wstring& strText)> HtmlMeasure;

// Lays the runs out in lines no wider than nWidth (words that do not fit
// move to the next line; a word wider than a whole line is broken between
// characters). Pieces of one line share its bottom.
HtmlLayout LayoutHtmlText(const HtmlText& text, int nWidth, const HtmlMeasure& measure);

// The link under a point, or -1.
int HtmlLinkAt(const HtmlLayout& layout, Pt pt);

} // namespace uim
