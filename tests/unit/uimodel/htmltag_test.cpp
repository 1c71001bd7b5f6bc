#include <gtest/gtest.h>

#include <cwctype>

#include "uimodel/htmltag.h"

using namespace uim;

namespace {

bool AnyWhiteSpace(wchar_t c)
{
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

bool HtmlBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f';
}

std::wstring AmpDecoded(const std::wstring& s)
{
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s.compare(i, 5, L"&amp;") == 0)
            i += 4;
    }
    return out;
}

// "name", "/name" when closing, then "|attr=value" per attribute.
std::wstring TagShown(const HtmlTag& t)
{
    std::wstring s = (t.bClosing ? L"/" : L"") + t.strName;
    for (const auto& a : t.attrs)
        s += L"|" + a.first + L"=" + a.second;
    return s;
}

} // namespace

// The styled statics' rules (any white space, "/" ends the attributes, values
// as written) beside the pages' (HTML's blanks, "/" passed over, values
// decoded), each case read under both.
TEST(HtmlTag, ReadsUnderEitherRules)
{
    const HtmlTagRules textRules{&AnyWhiteSpace, true, nullptr};
    const HtmlTagRules pageRules{&HtmlBlank, false, &AmpDecoded};
    struct Case {
        const wchar_t* pszIn;
        const wchar_t* pszText;
        const wchar_t* pszPage;
    };
    const Case cases[] = {
        {L"A HREF=\"x y\" Title='T'", L"a|href=x y|title=T", L"a|href=x y|title=T"},
        {L"/B", L"/b", L"/b"},
        {L"br/", L"br", L"br"},
        {L"font size=+2  face = Arial", L"font|size=+2|face=Arial", L"font|size=+2|face=Arial"},
        {L"input disabled/ x=1", L"input|disabled=", L"input|disabled=|x=1"},
        {L"a href=\"p?a=1&amp;b=2\"", L"a|href=p?a=1&amp;b=2", L"a|href=p?a=1&b=2"},
        {L"b\vx=1", L"b|x=1", L"b\vx=1"},
        {L" p", L"p", L"p"},
        {L"p = x", L"p|x=", L"p|x="},
        {L"a href=\"cut", L"a|href=cut", L"a|href=cut"},
        {L"img alt=a/b", L"img|alt=a/b", L"img|alt=a/b"},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.pszIn)));
        EXPECT_EQ(TagShown(ReadHtmlTag(c.pszIn, textRules)), c.pszText);
        EXPECT_EQ(TagShown(ReadHtmlTag(c.pszIn, pageRules)), c.pszPage);
    }
}
