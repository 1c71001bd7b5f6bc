#include <gtest/gtest.h>

#include "uimodel/htmltext.h"

using namespace uim;

namespace {

// Every character 10 pixels wide, 20 high (24 when bold, so lines grow).
Sz FixedMeasure(const HtmlStyle& style, const std::wstring& s)
{
    return {static_cast<int>(s.size()) * 10, style.bBold ? 24 : 20};
}

std::wstring Texts(const HtmlText& t)
{
    std::wstring s;
    for (const HtmlRun& r : t.runs)
        s += r.bBreak ? L"|" : L"[" + r.strText + L"]";
    return s;
}

} // namespace

TEST(HtmlText, ParsesStylesEntitiesAndBreaks)
{
    struct Case {
        std::wstring strIn;
        std::wstring strRuns;
    };
    const Case cases[] = {
        {L"plain text", L"[plain text]"},
        {L"a <b>bold</b> word", L"[a ][bold][ word]"},
        {L"one<br>two<BR/>three", L"[one]|[two]|[three]"},
        {L"line\r\nnext", L"[line]|[next]"},
        {L"&lt;tag&gt; &amp; &#65;&#x42; &bogus; &", L"[<tag> & AB &bogus; &]"},
        {L"x < y", L"[x < y]"},
        {L"<unknown attr=1>kept</unknown>", L"[kept]"},
        {L"<b>unclosed", L"[unclosed]"},
        {L"</b>stray close", L"[stray close]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(ParseHtmlText(c.strIn)), c.strRuns) << std::string(c.strIn.begin(), c.strIn.end());
}

TEST(HtmlText, StyleAttributesAndNesting)
{
    HtmlText t = ParseHtmlText(
        L"<B>b<i>bi</I></b><font color=\"#FF8000\" size=+2 face='Arial'>f</font>"
        L"<a href=\"https://example.org/x\">link</a><font color=navy size=18>n</font><u><s>us</s></u>");
    ASSERT_EQ(t.runs.size(), 6u);
    EXPECT_TRUE(t.runs[0].style.bBold);
    EXPECT_FALSE(t.runs[0].style.bItalic);
    EXPECT_TRUE(t.runs[1].style.bBold && t.runs[1].style.bItalic);
    EXPECT_FALSE(t.runs[2].style.bBold);
    EXPECT_TRUE(t.runs[2].style.bHasColor);
    EXPECT_EQ(t.runs[2].style.color, Rgb(255, 128, 0));
    EXPECT_EQ(t.runs[2].style.nSizeDelta, 2);
    EXPECT_EQ(t.runs[2].style.strFace, L"Arial");
    EXPECT_EQ(t.runs[3].style.nLink, 0);
    ASSERT_EQ(t.links.size(), 1u);
    EXPECT_EQ(t.links[0], L"https://example.org/x");
    EXPECT_EQ(t.runs[4].style.color, Rgb(0, 0, 128));
    EXPECT_EQ(t.runs[4].style.nSize, 18);
    EXPECT_EQ(t.runs[4].style.nLink, -1);
    EXPECT_TRUE(t.runs[5].style.bUnderline && t.runs[5].style.bStrike);

    Color c = 0;
    EXPECT_FALSE(ParseHtmlColor(L"#12345", c));
    EXPECT_FALSE(ParseHtmlColor(L"#12345G", c));
    EXPECT_FALSE(ParseHtmlColor(L"nocolour", c));
    EXPECT_TRUE(ParseHtmlColor(L"#0a0B0c", c));
    EXPECT_EQ(c, Rgb(10, 11, 12));
}

TEST(HtmlLayout, WrapsAtWordsAndKeepsLinkRectangles)
{
    HtmlText t = ParseHtmlText(L"aaa bbb <a href=x>ccc</a> dd");
    HtmlLayout l = LayoutHtmlText(t, 75, FixedMeasure);
    // "aaa bbb " is 80 wide: the line breaks before bbb's trailing blank would overflow.
    ASSERT_GE(l.pieces.size(), 3u);
    EXPECT_EQ(l.pieces[0].strText, L"aaa bbb");
    EXPECT_EQ(l.pieces[0].rc, (Rc{0, 0, 70, 20}));
    EXPECT_EQ(l.pieces[1].strText, L"ccc");
    EXPECT_EQ(l.pieces[1].rc, (Rc{0, 20, 30, 40}));
    EXPECT_EQ(l.pieces[2].strText, L" dd");
    EXPECT_EQ(l.nHeight, 40);
    ASSERT_EQ(l.linkRects.size(), 1u);
    EXPECT_EQ(l.linkRects[0], (Rc{0, 20, 30, 40}));
    EXPECT_EQ(HtmlLinkAt(l, {5, 25}), 0);
    EXPECT_EQ(HtmlLinkAt(l, {35, 25}), -1);     // the text between links does nothing
    EXPECT_EQ(HtmlLinkAt(l, {5, 5}), -1);
}

TEST(HtmlLayout, LinesShareTheirBottomAndLongWordsBreak)
{
    HtmlLayout l = LayoutHtmlText(ParseHtmlText(L"ab <b>CD</b><br><br>abcdefghij"), 60, FixedMeasure);
    // Line 1 is 24 high (bold); the plain piece sits on the same bottom.
    EXPECT_EQ(l.pieces[0].rc, (Rc{0, 4, 30, 24}));
    EXPECT_EQ(l.pieces[1].rc, (Rc{30, 0, 50, 24}));
    // An empty line of 20, then the long word broken into pieces of the line's width.
    ASSERT_EQ(l.pieces.size(), 4u);
    EXPECT_EQ(l.pieces[2].strText, L"abcdef");
    EXPECT_EQ(l.pieces[2].rc, (Rc{0, 44, 60, 64}));
    EXPECT_EQ(l.pieces[3].strText, L"ghij");
    EXPECT_EQ(l.pieces[3].rc, (Rc{0, 64, 40, 84}));
    EXPECT_EQ(l.nHeight, 84);
}
