#include "uimodel/htmltag.h"

#include <cwctype>

namespace uim {

std::wstring HtmlLower(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

HtmlTag ReadHtmlTag(const std::wstring& s, const HtmlTagRules& rules)
{
    HtmlTag t;
    size_t i = 0;
    const auto blank = [&](size_t k) { return rules.pfnIsBlank(s[k]); };
    const auto skipBlank = [&] {
        while (i < s.size() && blank(i))
            ++i;
    };
    skipBlank();
    if (i < s.size() && s[i] == L'/') {
        t.bClosing = true;
        ++i;
    }
    const size_t n = i;
    while (i < s.size() && !blank(i) && s[i] != L'/')
        ++i;
    t.strName = HtmlLower(s.substr(n, i - n));
    for (;;) {
        while (i < s.size() && (blank(i) || (s[i] == L'/' && !rules.bSlashEndsAttributes)))
            ++i;
        if (i >= s.size() || s[i] == L'/')
            break;
        const size_t a = i;
        while (i < s.size() && s[i] != L'=' && !blank(i) && s[i] != L'/')
            ++i;
        if (i == a) {
            ++i;    // a stray character: never loop on it
            continue;
        }
        std::wstring strAttr = HtmlLower(s.substr(a, i - a));
        skipBlank();
        std::wstring strValue;
        if (i < s.size() && s[i] == L'=') {
            ++i;
            skipBlank();
            if (i < s.size() && (s[i] == L'"' || s[i] == L'\'')) {
                const wchar_t q = s[i++];
                const size_t v = i;
                while (i < s.size() && s[i] != q)
                    ++i;
                strValue = s.substr(v, i - v);
                if (i < s.size())
                    ++i;
            } else {
                const size_t v = i;
                while (i < s.size() && !blank(i))
                    ++i;
                strValue = s.substr(v, i - v);
            }
        }
        if (rules.pfnDecodeValue)
            strValue = rules.pfnDecodeValue(strValue);
        t.attrs.emplace_back(std::move(strAttr), std::move(strValue));
    }
    return t;
}

} // namespace uim
