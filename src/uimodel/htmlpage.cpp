#include "uimodel/htmlpage.h"

#include <cstdint>
#include <cwctype>

#include "ondisk/hexdigit.h"
#include "uimodel/htmltag.h"

namespace uim {

namespace pagetext {

bool IsSpaceChar(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f';
}

void AppendCodePoint(std::wstring& out, uint32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

struct NamedEntity {
    const wchar_t* pszName;
    uint32_t cp;
};

const NamedEntity kEntities[] = {
    {L"amp", '&'},      {L"lt", '<'},        {L"gt", '>'},        {L"quot", '"'},      {L"apos", '\''},
    {L"nbsp", 0xA0},    {L"copy", 0xA9},     {L"reg", 0xAE},      {L"trade", 0x2122},  {L"deg", 0xB0},
    {L"middot", 0xB7},  {L"bull", 0x2022},   {L"hellip", 0x2026}, {L"ndash", 0x2013},  {L"mdash", 0x2014},
    {L"lsquo", 0x2018}, {L"rsquo", 0x2019},  {L"ldquo", 0x201C},  {L"rdquo", 0x201D},  {L"laquo", 0xAB},
    {L"raquo", 0xBB},   {L"times", 0xD7},    {L"euro", 0x20AC},   {L"shy", 0xAD},      {L"check", 0x2713},
};

// The entity at s[i] ('&'): its code point and length, or 0.
uint32_t EntityAt(const std::wstring& s, size_t i, size_t* pLen)
{
    const size_t end = s.find(L';', i + 1);
    if (end == std::wstring::npos || end - i > 10)
        return 0;
    const std::wstring e = s.substr(i + 1, end - i - 1);
    *pLen = end - i + 1;
    if (e.size() >= 2 && e[0] == L'#') {
        uint32_t v = 0;
        if (!ParseCharReference(e, v))
            return 0;
        // No NUL, no lone surrogate.
        return v == 0 || (v >= 0xD800 && v <= 0xDFFF) ? 0xFFFD : v;
    }
    for (const NamedEntity& n : kEntities)
        if (e == n.pszName)
            return n.cp;
    return 0;
}

// Text as the markup parser reads it back unchanged.
void AppendEscaped(std::wstring& out, uint32_t cp)
{
    if (cp == '<')
        out += L"&lt;";
    else if (cp == '>')
        out += L"&gt;";
    else if (cp == '&')
        out += L"&amp;";
    else
        AppendCodePoint(out, cp);
}

// Entities of an attribute value decoded.
std::wstring DecodeAttr(const std::wstring& s)
{
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 0;
        const uint32_t cp = s[i] == L'&' ? EntityAt(s, i, &n) : 0;
        if (cp) {
            AppendCodePoint(out, cp);
            i += n;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Tags of the pages: HTML's own blanks, a "/" between attributes passed
// over, values with their entities decoded.
HtmlTag ReadTag(const std::wstring& s)
{
    return ReadHtmlTag(s, HtmlTagRules{&IsSpaceChar, false, &DecodeAttr});
}

const std::wstring* TagAttr(const HtmlTag& t, const wchar_t* pszName)
{
    for (const auto& a : t.attrs)
        if (a.first == pszName)
            return &a.second;
    return nullptr;
}

bool NameIn(const std::wstring& strName, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* psz : names)
        if (strName == psz)
            return true;
    return false;
}

// Elements whose content never shows.
bool IsHiddenElement(const std::wstring& n)
{
    return NameIn(n, {L"head", L"script", L"style", L"title", L"noscript", L"template", L"iframe", L"object",
                      L"svg", L"select", L"textarea"});
}

// Elements whose content is not markup.
bool IsRawTextElement(const std::wstring& n)
{
    return NameIn(n, {L"script", L"style", L"textarea", L"title"});
}

// Line breaks before and after a block element (2: a blank line between).
int BlockBreaks(const std::wstring& n)
{
    if (NameIn(n, {L"p", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6", L"ul", L"ol", L"table", L"blockquote", L"pre",
                   L"dl", L"form", L"fieldset", L"figure"}))
        return 2;
    if (NameIn(n, {L"div", L"li", L"tr", L"section", L"article", L"header", L"footer", L"nav", L"main",
                   L"aside", L"address", L"center", L"dt", L"dd", L"hr", L"body", L"html", L"caption"}))
        return 1;
    return 0;
}

// Extra height of a heading over the body text.
int HeadingDelta(const std::wstring& n)
{
    if (n.size() == 2 && n[0] == L'h' && n[1] >= L'1' && n[1] <= L'6') {
        static const int kDelta[] = {8, 6, 4, 2, 1, 0};
        return kDelta[n[1] - L'1'];
    }
    return -1;
}

class CPageWriter {
public:
    explicit CPageWriter(const UrlQuery& query) : m_query(query) {}

    std::wstring Run(const std::wstring& s)
    {
        size_t i = 0;
        while (i < s.size()) {
            const wchar_t c = s[i];
            if (c == L'<' && i + 1 < s.size() &&
                (std::iswalpha(static_cast<wint_t>(s[i + 1])) || s[i + 1] == L'/' || s[i + 1] == L'!' ||
                 s[i + 1] == L'?')) {
                i = OnMarkup(s, i);
            } else if (m_nHidden > 0) {
                ++i;
            } else if (c == L'&') {
                size_t n = 0;
                const uint32_t cp = EntityAt(s, i, &n);
                if (cp) {
                    Text(cp);
                    i += n;
                } else {
                    Text(c);
                    ++i;
                }
            } else {
                Text(c);
                ++i;
            }
        }
        return m_out;
    }

private:
    // Comments, declarations and tags; returns where the text goes on.
    size_t OnMarkup(const std::wstring& s, size_t i)
    {
        if (s.compare(i, 4, L"<!--") == 0) {
            const size_t end = s.find(L"-->", i + 4);
            return end == std::wstring::npos ? s.size() : end + 3;
        }
        const size_t end = s.find(L'>', i + 1);
        if (end == std::wstring::npos)
            return s.size();    // a cut-off tag at the end shows nothing
        if (s[i + 1] == L'!' || s[i + 1] == L'?')
            return end + 1;
        const HtmlTag t = ReadTag(s.substr(i + 1, end - i - 1));
        size_t next = end + 1;
        if (!t.bClosing && IsRawTextElement(t.strName)) {
            // Everything up to the matching end tag is skipped unread.
            const std::wstring strLower = HtmlLower(s.substr(next));
            const size_t close = strLower.find(L"</" + t.strName);
            if (close == std::wstring::npos)
                return s.size();
            const size_t closeEnd = s.find(L'>', next + close);
            return closeEnd == std::wstring::npos ? s.size() : closeEnd + 1;
        }
        if (IsHiddenElement(t.strName)) {
            if (t.bClosing)
                m_nHidden = m_nHidden > 0 ? m_nHidden - 1 : 0;
            else
                ++m_nHidden;
            return next;
        }
        if (m_nHidden > 0)
            return next;
        OnTag(t);
        if (!t.bClosing && t.strName == L"output")
            next = SkipUntilClose(s, next, L"output");
        return next;
    }

    size_t SkipUntilClose(const std::wstring& s, size_t from, const wchar_t* pszName)
    {
        const std::wstring strLower = HtmlLower(s.substr(from));
        const size_t close = strLower.find(std::wstring(L"</") + pszName);
        if (close == std::wstring::npos)
            return from;
        const size_t closeEnd = s.find(L'>', from + close);
        return closeEnd == std::wstring::npos ? s.size() : closeEnd + 1;
    }

    void OnTag(const HtmlTag& t)
    {
        const std::wstring& n = t.strName;
        if (n == L"br") {
            Flush();
            m_out += L"<br>";
            m_bLineStart = true;
            return;
        }
        if (n == L"pre") {
            Block(2);
            m_bPre = !t.bClosing;
            return;
        }
        const int nHeading = HeadingDelta(n);
        if (nHeading >= 0) {
            Block(2);
            if (t.bClosing)
                m_out += L"</font></b>";
            else
                m_out += L"<b><font size=+" + std::to_wstring(nHeading) + L">";
            return;
        }
        if (const int nBreaks = BlockBreaks(n)) {
            Block(nBreaks);
            if (n == L"li" && !t.bClosing)
                m_strBullet = L"\u2022 ";
            return;
        }
        if (NameIn(n, {L"td", L"th"})) {
            if (!t.bClosing)
                Blank();
            return;
        }
        if (NameIn(n, {L"b", L"strong", L"i", L"em", L"u", L"s", L"strike"})) {
            m_out += (t.bClosing ? L"</" : L"<") + n + L">";
            return;
        }
        if (n == L"a") {
            if (t.bClosing) {
                m_out += L"</a>";
                return;
            }
            const std::wstring* pHref = TagAttr(t, L"href");
            std::wstring strHref;
            // The markup's attribute has no escapes: characters that would
            // end it are written as an address writes them.
            for (wchar_t c : pHref ? *pHref : std::wstring()) {
                if (c == L'"')
                    strHref += L"%22";
                else if (c == L'>')
                    strHref += L"%3E";
                else if (!IsSpaceChar(c) || !strHref.empty())
                    strHref += c;
            }
            while (!strHref.empty() && IsSpaceChar(strHref.back()))
                strHref.pop_back();
            m_out += L"<a href=\"" + strHref + L"\">";
            return;
        }
        if (n == L"img" && !t.bClosing) {
            if (const std::wstring* pAlt = TagAttr(t, L"alt"))
                for (wchar_t c : *pAlt)
                    Text(c);
            return;
        }
        if (n == L"output" && !t.bClosing) {
            const std::wstring* pName = TagAttr(t, L"name");
            std::wstring strValue;
            for (const auto& kv : m_query)
                if (pName && kv.first == *pName)
                    strValue = kv.second;
            if (const std::wstring* pShown = TagAttr(t, (L"data-" + HtmlLower(strValue)).c_str()))
                strValue = *pShown;
            for (wchar_t c : strValue)
                Text(c);
            return;
        }
        // Any other element: its text stays, its markup goes.
    }

    void Block(int nBreaks)
    {
        if (nBreaks > m_nPending)
            m_nPending = nBreaks;
        m_bLineStart = true;
        m_strBullet.clear();
    }

    void Text(uint32_t cp)
    {
        if (m_bPre) {
            if (cp == '\r')
                return;
            if (cp == '\n') {
                Flush();
                m_out += L"<br>";
                m_bLineStart = true;
                return;
            }
            Flush();
            AppendEscaped(m_out, cp);
            m_bLineStart = false;
            m_bLastBlank = false;
            return;
        }
        if (cp < 0x10000 && IsSpaceChar(static_cast<wchar_t>(cp))) {
            Blank();
            return;
        }
        Flush();
        AppendEscaped(m_out, cp);
        m_bLineStart = false;
        m_bLastBlank = false;
    }

    // White space between words: one blank, none at the start of a line.
    // It goes out at once, so it belongs to the text before a tag.
    void Blank()
    {
        if (m_bLineStart || m_bLastBlank)
            return;
        m_out += L' ';
        m_bLastBlank = true;
    }

    // The breaks a block asked for, before the first text that follows it
    // (none at the top of the page).
    void Flush()
    {
        if (m_nPending > 0) {
            if (m_bAnyText)
                for (int k = 0; k < m_nPending; ++k)
                    m_out += L"<br>";
            m_nPending = 0;
        }
        if (!m_strBullet.empty()) {
            const std::wstring strBullet = m_strBullet;
            m_strBullet.clear();
            m_out += strBullet;
        }
        m_bAnyText = true;
    }

    const UrlQuery& m_query;
    std::wstring m_out;
    int m_nHidden = 0;
    int m_nPending = 0;
    bool m_bLastBlank = false;
    bool m_bLineStart = true;
    bool m_bAnyText = false;
    bool m_bPre = false;
    std::wstring m_strBullet;
};

// The value of a query part: %XX escapes as UTF-8 bytes, "+" as a blank.
std::wstring DecodeQueryPart(const std::wstring& s)
{
    std::string bytes;
    for (size_t i = 0; i < s.size(); ++i) {
        const int hi = s[i] == L'%' && i + 2 < s.size() ? HexDigitValue(s[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigitValue(s[i + 2]) : -1;
        if (lo >= 0) {
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (s[i] == L'+') {
            bytes += ' ';
        } else if (s[i] < 0x80) {
            bytes += static_cast<char>(s[i]);
        } else {
            // Already text: kept as UTF-8 so the whole decodes at once.
            uint32_t cp = s[i];
            if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((static_cast<uint32_t>(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            }
            if (cp < 0x800) {
                bytes += static_cast<char>(0xC0 | (cp >> 6));
            } else if (cp < 0x10000) {
                bytes += static_cast<char>(0xE0 | (cp >> 12));
                bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            } else {
                bytes += static_cast<char>(0xF0 | (cp >> 18));
                bytes += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            }
            bytes += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return DecodeUtf8Text(bytes);
}

} // namespace pagetext

std::wstring DecodeUtf8Text(const std::string& bytes)
{
    std::wstring out;
    size_t i = 0;
    if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xEF && static_cast<uint8_t>(bytes[1]) == 0xBB &&
        static_cast<uint8_t>(bytes[2]) == 0xBF)
        i = 3;
    while (i < bytes.size()) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        int nMore = 0;
        uint32_t cp = 0, nMin = 0;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            nMore = 1, cp = b & 0x1F, nMin = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            nMore = 2, cp = b & 0x0F, nMin = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            nMore = 3, cp = b & 0x07, nMin = 0x10000;
        } else {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= static_cast<size_t>(nMore); ++k) {
            if (i + k >= bytes.size() || (static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
        }
        if (k <= static_cast<size_t>(nMore) || cp < nMin || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // A malformed sequence: one replacement for the bytes read of it.
            out += static_cast<wchar_t>(0xFFFD);
            i += k;
            continue;
        }
        pagetext::AppendCodePoint(out, cp);
        i += k;
    }
    return out;
}

std::wstring UrlWithoutQuery(const std::wstring& strAddress)
{
    return strAddress.substr(0, strAddress.find_first_of(L"?#"));
}

UrlQuery ParseUrlQuery(const std::wstring& strAddress)
{
    UrlQuery query;
    // A "?" after the fragment's "#" is the fragment's.
    const size_t nQuery = strAddress.find_first_of(L"?#");
    if (nQuery == std::wstring::npos || strAddress[nQuery] != L'?')
        return query;
    const size_t nEnd = strAddress.find(L'#', nQuery);
    const std::wstring s = strAddress.substr(nQuery + 1, nEnd == std::wstring::npos ? std::wstring::npos : nEnd - nQuery - 1);
    size_t i = 0;
    while (i <= s.size()) {
        size_t amp = s.find(L'&', i);
        if (amp == std::wstring::npos)
            amp = s.size();
        const std::wstring part = s.substr(i, amp - i);
        if (!part.empty()) {
            const size_t eq = part.find(L'=');
            query.emplace_back(pagetext::DecodeQueryPart(part.substr(0, eq)),
                               eq == std::wstring::npos ? std::wstring() : pagetext::DecodeQueryPart(part.substr(eq + 1)));
        }
        i = amp + 1;
    }
    return query;
}

std::wstring HtmlPageMarkup(const std::wstring& strPage, const UrlQuery& query)
{
    return pagetext::CPageWriter(query).Run(strPage);
}

HtmlText ParseHtmlPage(const std::string& bytes, const UrlQuery& query)
{
    return ParseHtmlText(HtmlPageMarkup(DecodeUtf8Text(bytes), query));
}

std::wstring HtmlPlainText(const HtmlText& text)
{
    std::wstring out, line;
    auto endLine = [&](bool bLast) {
        while (!line.empty() && (line.back() == L' ' || line.back() == 0xA0))
            line.pop_back();
        out += line;
        if (!bLast)
            out += L"\r\n";
        line.clear();
    };
    for (const HtmlRun& r : text.runs) {
        if (r.bBreak)
            endLine(false);
        else
            line += r.strText;
    }
    endLine(true);
    return out;
}

std::wstring ResolveLocalPage(const std::wstring& strHref, const std::wstring& strFolder)
{
    const size_t nQuery = strHref.find_first_of(L"?#");
    const std::wstring strPath = strHref.substr(0, nQuery);
    std::wstring strQuery;
    if (nQuery != std::wstring::npos && strHref[nQuery] == L'?')
        strQuery = strHref.substr(nQuery, strHref.find(L'#', nQuery) - nQuery);
    // A scheme, a drive, a root or a share: not a page of this folder.
    if (strPath.empty() || strPath.find(L':') != std::wstring::npos || strPath[0] == L'/' || strPath[0] == L'\\')
        return std::wstring();
    std::wstring strJoined;
    size_t i = 0;
    while (i <= strPath.size()) {
        size_t sep = strPath.find_first_of(L"/\\", i);
        if (sep == std::wstring::npos)
            sep = strPath.size();
        const std::wstring part = strPath.substr(i, sep - i);
        if (part == L"..")
            return std::wstring();
        if (!part.empty() && part != L".")
            strJoined += (strJoined.empty() ? L"" : L"\\") + part;
        i = sep + 1;
    }
    const std::wstring strLower = HtmlLower(strJoined);
    auto endsWith = [&](const wchar_t* psz) {
        const std::wstring e(psz);
        return strLower.size() > e.size() && strLower.compare(strLower.size() - e.size(), e.size(), e) == 0;
    };
    if (!endsWith(L".html") && !endsWith(L".htm"))
        return std::wstring();
    return strFolder + L"\\" + strJoined + strQuery;
}

bool IsPathInFolder(const std::wstring& strPath, const std::wstring& strFolder)
{
    const std::wstring strFile = UrlWithoutQuery(strPath);
    if (strFolder.empty() || strFile.size() <= strFolder.size() + 1 || strFile.find(L"..") != std::wstring::npos)
        return false;
    for (size_t i = 0; i < strFolder.size(); ++i) {
        wchar_t a = strFile[i], b = strFolder[i];
        a = a == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(a));
        b = b == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(b));
        if (a != b)
            return false;
    }
    const wchar_t chNext = strFile[strFolder.size()];
    return chNext == L'\\' || chNext == L'/';
}

} // namespace uim
