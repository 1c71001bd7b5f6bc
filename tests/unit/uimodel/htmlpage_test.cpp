#include <gtest/gtest.h>

#include "uimodel/htmlpage.h"
#include "uimodel/updnotice.h"

using namespace uim;

namespace {

std::string Narrow(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

} // namespace

// What a reader sees of a page: paragraphs and headings apart by a blank
// line, line breaks kept, nothing of the head, scripts, styles or comments,
// entities and UTF-8 decoded, values from the address's query.
TEST(HtmlPage, TextOfAPage)
{
    struct Case {
        const char* pszName;
        std::string strPage;     // UTF-8
        std::wstring strText;
    };
    const Case cases[] = {
        {"head, script, style and comments drop out",
         "<!DOCTYPE html><html><head><title>T</title><style>p{color:red}</style>"
         "<script>if (a < b && c) document.write('<p>x</p>');</script></head>"
         "<body><!-- a <b>note</b> --><p>Shown</p><noscript>no</noscript></body></html>",
         L"Shown"},
        {"paragraphs, headings and breaks",
         "<h1>Title</h1>\n<p>First\n   paragraph\tline</p><p>Second<br>line<br/>three</p>text after",
         L"Title\r\n\r\nFirst paragraph line\r\n\r\nSecond\r\nline\r\nthree\r\n\r\ntext after"},
        {"divs and list items take one line each",
         "<div>a</div><div>b</div><ul><li>one</li><li> two </li></ul>end",
         L"a\r\nb\r\n\r\n\u2022 one\r\n\u2022 two\r\n\r\nend"},
        {"table cells apart by a blank, rows by a line",
         "<table><tr><td>k</td><td>v</td></tr><tr><th>k2</th><td>v2</td></tr></table>",
         L"k v\r\nk2 v2"},
        {"entities, named and numbered",
         "&lt;b&gt; &amp; &copy; &#65;&#x42; &#x1F600; &bogus; &#0; AT&T",
         L"<b> & \u00A9 AB \xD83D\xDE00 &bogus; \uFFFD AT&T"},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF<p>Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</p>", L"Caf\u00E9 \u20AC \xD83D\xDE00"},
        {"malformed UTF-8 becomes replacement characters",
         "a\xFF" "b\xC3" "c\xE0\x80\x80" "d\xED\xA0\x80" "e", L"a\uFFFDb\uFFFDc\uFFFDd\uFFFDe"},
        {"preformatted text keeps its lines and blanks", "<pre>a  b\r\n c</pre>", L"a  b\r\n c"},
        {"a lone < and a cut-off tag", "x < y <b>bold</b> <p unfinished", L"x < y bold"},
        {"an image shows its alternative text", "see <img src=a.png alt=\"[logo]\"> here", L"see [logo] here"},
        {"values from the query, mapped by data- attributes",
         "<p>Cores: <output name=cpu_core>?</output></p><p>TPM: <output name=tpm data-1=Yes data-0=No>x</output>"
         "</p><p>Missing: <output name=nothing></output>.</p>",
         L"Cores: 4\r\n\r\nTPM: No\r\n\r\nMissing: ."},
    };
    const UrlQuery query = ParseUrlQuery(L"C:\\p\\inspect-complete.html?product=zx&cpu_core=4&tpm=0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(HtmlPlainText(ParseHtmlPage(c.strPage, query)), c.strText)
            << Narrow(HtmlPlainText(ParseHtmlPage(c.strPage, query)));
    }
}

// Headings are bold and larger by level; links keep their decoded address
// and their text; inline styles pass through.
TEST(HtmlPage, StylesAndLinks)
{
    const HtmlText t = ParseHtmlPage(
        "<h1>Big</h1><h3>Mid</h3><p>Go to <a href=\"inspect.html?a=1&amp;b=&quot;2&quot;\">the <b>next</b> "
        "page</a> or <em>stay</em>.</p>",
        {});
    ASSERT_EQ(t.links.size(), 1u);
    EXPECT_EQ(t.links[0], L"inspect.html?a=1&b=%222%22");
    bool bSawBig = false, bSawMid = false, bSawNext = false, bSawStay = false;
    for (const HtmlRun& r : t.runs) {
        if (r.strText == L"Big") {
            bSawBig = true;
            EXPECT_TRUE(r.style.bBold);
            EXPECT_EQ(r.style.nSizeDelta, 8);
        } else if (r.strText == L"Mid") {
            bSawMid = true;
            EXPECT_EQ(r.style.nSizeDelta, 4);
        } else if (r.strText == L"next") {
            bSawNext = true;
            EXPECT_TRUE(r.style.bBold);
            EXPECT_EQ(r.style.nLink, 0);
        } else if (r.strText == L"stay") {
            bSawStay = true;
            EXPECT_TRUE(r.style.bItalic);
            EXPECT_EQ(r.style.nLink, -1);
            EXPECT_FALSE(r.style.bBold);
        } else if (r.strText == L" or ") {
            EXPECT_EQ(r.style.nLink, -1);
            EXPECT_EQ(r.style.nSizeDelta, 0);
        }
    }
    EXPECT_TRUE(bSawBig && bSawMid && bSawNext && bSawStay);
}

TEST(HtmlPage, AddressQueries)
{
    struct Case {
        std::wstring strAddress;
        std::wstring strBase;
        UrlQuery query;
    };
    const Case cases[] = {
        {L"C:\\zx\\a.html", L"C:\\zx\\a.html", {}},
        {L"a.html?product=zx&lang=en", L"a.html", {{L"product", L"zx"}, {L"lang", L"en"}}},
        {L"a.html?x=1&&y&z=a%20b+c%C3%A9#top", L"a.html", {{L"x", L"1"}, {L"y", L""}, {L"z", L"a b c\u00E9"}}},
        {L"a.html#frag?no=query", L"a.html", {}},
        {L"a.html?bad=%zz%4", L"a.html", {{L"bad", L"%zz%4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.strAddress));
        EXPECT_EQ(UrlWithoutQuery(c.strAddress), c.strBase);
        EXPECT_EQ(ParseUrlQuery(c.strAddress), c.query);
    }
}

// A link of a readiness page: the pages' three words, then the browser
// for web addresses, the window for pages of its own folder, and nothing
// for anything else.
TEST(HtmlPage, ReadinessPageLinks)
{
    const std::wstring kFolder = L"C:\\Zeltrix\\html\\Win11";
    struct Case {
        std::wstring strHref;
        bool bOs;
        Win11LinkAction action;
        std::wstring strTarget;
    };
    const Case cases[] = {
        {L"zx:begincheck", false, Win11LinkAction::BeginCheck, L""},
        {L"https://www.example.test/?begincheck", false, Win11LinkAction::BeginCheck, L""},
        {L"inspect-complete.html?os=1", false, Win11LinkAction::Nothing, L""},
        {L"https://www.example.test/convert-mbr-to-gpt-for-windows-11-update.html", true,
         Win11LinkAction::ConvertDisk, L""},
        {L"https://www.example.test/convert-mbr-to-gpt-for-windows-11-update.html", false, Win11LinkAction::OpenWeb,
         L"https://www.example.test/convert-mbr-to-gpt-for-windows-11-update.html"},
        {L"HTTPS://www.example.test/help", false, Win11LinkAction::OpenWeb, L"HTTPS://www.example.test/help"},
        {L"http://www.example.test/", false, Win11LinkAction::OpenWeb, L"http://www.example.test/"},
        {L"inspect-pre.html?product=zx&lang=de", false, Win11LinkAction::ShowPage,
         kFolder + L"\\inspect-pre.html?product=zx&lang=de"},
        {L"./more/Info.HTM#part", false, Win11LinkAction::ShowPage, kFolder + L"\\more\\Info.HTM"},
        {L"../../Zeltrix.html", false, Win11LinkAction::Refuse, L""},
        {L"more/../../x.html", false, Win11LinkAction::Refuse, L""},
        {L"C:\\Windows\\x.html", false, Win11LinkAction::Refuse, L""},
        {L"\\\\server\\share\\x.html", false, Win11LinkAction::Refuse, L""},
        {L"/x.html", false, Win11LinkAction::Refuse, L""},
        {L"file:///C:/Zeltrix/html/Win11/inspect.html", false, Win11LinkAction::Refuse, L""},
        {L"javascript:alert(1)", false, Win11LinkAction::Refuse, L""},
        {L"mailto:someone@example.test", false, Win11LinkAction::Refuse, L""},
        {L"report.dat", false, Win11LinkAction::Refuse, L""},
        {L"Zeltrix.exe", false, Win11LinkAction::Refuse, L""},
        {L"ftp://example.test/a.html", false, Win11LinkAction::Refuse, L""},
        {L"", false, Win11LinkAction::Refuse, L""},
        {L".html", false, Win11LinkAction::Refuse, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.strHref));
        const Win11Link link = DecideWin11Link(c.strHref, kFolder, c.bOs);
        EXPECT_EQ(static_cast<int>(link.action), static_cast<int>(c.action));
        EXPECT_EQ(link.strTarget, c.strTarget);
    }
}

TEST(HtmlPage, PathInsideAFolder)
{
    const std::wstring kFolder = L"C:\\Zeltrix\\html\\Win11";
    const struct {
        const wchar_t* pszPath;
        bool bInside;
    } cases[] = {
        {L"C:\\Zeltrix\\html\\Win11\\inspect.html", true},
        {L"c:\\zeltrix\\HTML\\win11\\more\\a.html?x=1", true},
        {L"C:/Zeltrix/html/Win11/inspect-pre.html?product=zx", true},
        {L"C:\\Zeltrix\\html\\Win11", false},
        {L"C:\\Zeltrix\\html\\Win11\\", false},
        {L"C:\\Zeltrix\\html\\Win11x\\a.html", false},
        {L"C:\\Zeltrix\\html\\Win11\\..\\..\\Zeltrix.exe", false},
        {L"C:\\Zeltrix\\html\\a.html", false},
        {L"inspect.html", false},
        {L"https://www.example.test/C:\\Zeltrix\\html\\Win11\\a.html", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPathInFolder(c.pszPath, kFolder), c.bInside) << Narrow(c.pszPath);
    EXPECT_FALSE(IsPathInFolder(L"C:\\a.html", L""));
}
