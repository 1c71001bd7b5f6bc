#include "uimodel/htmltext.h"

#include <algorithm>
#include <cwctype>

#include "ondisk/hexdigit.h"
#include "uimodel/htmltag.h"

namespace uim {

namespace {

struct NamedColor {
    const wchar_t* pszName;
    Color color;
};

const NamedColor kNamedColors[] = {
    {L"black", Rgb(0, 0, 0)},        {L"white", Rgb(255, 255, 255)}, {L"red", Rgb(255, 0, 0)},
    {L"green", Rgb(0, 128, 0)},      {L"blue", Rgb(0, 0, 255)},      {L"yellow", Rgb(255, 255, 0)},
    {L"gray", Rgb(128, 128, 128)},   {L"grey", Rgb(128, 128, 128)},  {L"silver", Rgb(192, 192, 192)},
    {L"maroon", Rgb(128, 0, 0)},     {L"navy", Rgb(0, 0, 128)},      {L"purple", Rgb(128, 0, 128)},
    {L"teal", Rgb(0, 128, 128)},     {L"olive", Rgb(128, 128, 0)},   {L"lime", Rgb(0, 255, 0)},
    {L"aqua", Rgb(0, 255, 255)},     {L"fuchsia", Rgb(255, 0, 255)}, {L"orange", Rgb(255, 165, 0)},
    {L"darkblue", Rgb(0, 0, 139)},   {L"darkred", Rgb(139, 0, 0)},   {L"darkgreen", Rgb(0, 100, 0)},
};

bool IsTextBlank(wchar_t c)
{
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

// Tags of the styled texts: any white space is a blank, "/" ends the
// attributes, values are taken as written.
HtmlTag ParseTag(const std::wstring& s)
{
    return ReadHtmlTag(s, HtmlTagRules{&IsTextBlank, true, nullptr});
}

// The character an entity (the text between & and ;) stands for, or 0.
wchar_t DecodeEntity(const std::wstring& e)
{
    if (e == L"amp")
        return L'&';
    if (e == L"lt")
        return L'<';
    if (e == L"gt")
        return L'>';
    if (e == L"quot")
        return L'"';
    if (e == L"apos")
        return L'\'';
    if (e == L"nbsp")
        return 0xA0;
    // One UTF-16 unit only: the runs keep characters, not pairs.
    uint32_t v = 0;
    if (!ParseCharReference(e, v) || v > 0xFFFF)
        return 0;
    return static_cast<wchar_t>(v);
}

class CParser {
public:
    HtmlText Parse(const std::wstring& s)
    {
        m_stack.push_back({L"", HtmlStyle{}});
        size_t i = 0;
        while (i < s.size()) {
            wchar_t c = s[i];
            if (c == L'<') {
                size_t end = s.find(L'>', i + 1);
                if (end == std::wstring::npos) {
                    m_strText += c;
                    ++i;
                    continue;
                }
                OnTag(ParseTag(s.substr(i + 1, end - i - 1)));
                i = end + 1;
            } else if (c == L'&') {
                size_t end = s.find(L';', i + 1);
                wchar_t d = 0;
                if (end != std::wstring::npos && end - i <= 9)
                    d = DecodeEntity(s.substr(i + 1, end - i - 1));
                if (d != 0) {
                    m_strText += d;
                    i = end + 1;
                } else {
                    m_strText += c;
                    ++i;
                }
            } else if (c == L'\r') {
                ++i;
            } else if (c == L'\n') {
                Break();
                ++i;
            } else {
                m_strText += c;
                ++i;
            }
        }
        Flush();
        return std::move(m_out);
    }

private:
    const HtmlStyle& Style() const { return m_stack.back().second; }

    void Flush()
    {
        if (m_strText.empty())
            return;
        HtmlRun r;
        r.strText = std::move(m_strText);
        r.style = Style();
        m_out.runs.push_back(std::move(r));
        m_strText.clear();
    }

    void Break()
    {
        Flush();
        HtmlRun r;
        r.bBreak = true;
        r.style = Style();
        m_out.runs.push_back(std::move(r));
    }

    void Push(const std::wstring& strName, const HtmlStyle& style)
    {
        Flush();
        m_stack.emplace_back(strName, style);
    }

    void Pop(const std::wstring& strName)
    {
        for (size_t k = m_stack.size(); k-- > 1;) {
            if (m_stack[k].first == strName) {
                Flush();
                m_stack.resize(k);
                return;
            }
        }
    }

    void OnTag(const HtmlTag& t)
    {
        std::wstring n = t.strName;
        if (n == L"strong")
            n = L"b";
        else if (n == L"em")
            n = L"i";
        else if (n == L"strike")
            n = L"s";
        if (n == L"br") {
            Break();
            return;
        }
        if (t.bClosing) {
            Pop(n);
            return;
        }
        HtmlStyle st = Style();
        if (n == L"b") {
            st.bBold = true;
        } else if (n == L"i") {
            st.bItalic = true;
        } else if (n == L"u") {
            st.bUnderline = true;
        } else if (n == L"s") {
            st.bStrike = true;
        } else if (n == L"font") {
            for (const auto& a : t.attrs) {
                if (a.first == L"color") {
                    Color col;
                    if (ParseHtmlColor(a.second, col)) {
                        st.bHasColor = true;
                        st.color = col;
                    }
                } else if (a.first == L"face") {
                    st.strFace = a.second;
                } else if (a.first == L"size" && !a.second.empty()) {
                    int v = 0;
                    size_t k = (a.second[0] == L'+' || a.second[0] == L'-') ? 1 : 0;
                    for (; k < a.second.size() && a.second[k] >= L'0' && a.second[k] <= L'9' && v < 1000; ++k)
                        v = v * 10 + (a.second[k] - L'0');
                    if (a.second[0] == L'+') {
                        st.nSize = 0;
                        st.nSizeDelta = v;
                    } else if (a.second[0] == L'-') {
                        st.nSize = 0;
                        st.nSizeDelta = -v;
                    } else if (v > 0) {
                        st.nSize = v;
                    }
                }
            }
        } else if (n == L"a") {
            std::wstring strHref;
            for (const auto& a : t.attrs) {
                if (a.first == L"href")
                    strHref = a.second;
            }
            st.nLink = static_cast<int>(m_out.links.size());
            m_out.links.push_back(strHref);
        } else {
            return;     // an unknown tag: its text stays, its markup goes
        }
        Push(n, st);
    }

    std::vector<std::pair<std::wstring, HtmlStyle>> m_stack;
    std::wstring m_strText;
    HtmlText m_out;
};

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

class CLayout {
public:
    CLayout(int nWidth, const HtmlMeasure& measure) : m_nWidth(nWidth), m_measure(measure) {}

    HtmlLayout Run(const HtmlText& text)
    {
        for (size_t r = 0; r < text.runs.size(); ++r) {
            const HtmlRun& run = text.runs[r];
            if (run.bBreak) {
                if (m_line.empty())
                    m_nLineHeight = std::max(m_nLineHeight, m_measure(run.style, L" ").cy);
                EndLine();
                continue;
            }
            const std::wstring& s = run.strText;
            size_t i = 0;
            while (i < s.size()) {
                size_t j = i;
                bool bBlank = IsBlank(s[i]);
                while (j < s.size() && IsBlank(s[j]) == bBlank)
                    ++j;
                PlaceToken(static_cast<int>(r), s.substr(i, j - i), bBlank, run.style);
                i = j;
            }
        }
        EndLine();
        m_out.nHeight = m_nTop;
        for (const HtmlPiece& p : m_out.pieces) {
            int nLink = text.runs[static_cast<size_t>(p.nRun)].style.nLink;
            if (nLink >= 0) {
                m_out.linkRects.push_back(p.rc);
                m_out.linkRectLinks.push_back(nLink);
            }
        }
        return std::move(m_out);
    }

private:
    void PlaceToken(int nRun, const std::wstring& tok, bool bBlank, const HtmlStyle& style)
    {
        Sz sz = m_measure(style, tok);
        if (bBlank) {
            if (m_bWrapped && m_x == 0)
                return;     // a wrapped line does not start with the blank it wrapped at
            if (m_x + sz.cx > m_nWidth) {
                NewWrappedLine();
                return;
            }
            Put(nRun, tok, sz);
            return;
        }
        if (m_x > 0 && m_x + sz.cx > m_nWidth)
            NewWrappedLine();
        if (sz.cx <= m_nWidth || m_nWidth <= 0) {
            Put(nRun, tok, sz);
            return;
        }
        // Wider than a whole line: break it between characters.
        size_t i = 0;
        while (i < tok.size()) {
            size_t n = 1;
            Sz szPart = m_measure(style, tok.substr(i, 1));
            while (i + n < tok.size()) {
                Sz szNext = m_measure(style, tok.substr(i, n + 1));
                if (m_x + szNext.cx > m_nWidth)
                    break;
                szPart = szNext;
                ++n;
            }
            if (m_x > 0 && m_x + szPart.cx > m_nWidth) {
                NewWrappedLine();
                continue;
            }
            Put(nRun, tok.substr(i, n), szPart);
            i += n;
            if (i < tok.size())
                NewWrappedLine();
        }
    }

    void Put(int nRun, const std::wstring& tok, Sz sz)
    {
        if (!m_line.empty()) {
            HtmlPiece& last = m_out.pieces[m_line.back()];
            if (last.nRun == nRun && last.rc.right == m_x) {
                last.strText += tok;
                last.rc.right += sz.cx;
                last.rc.bottom = std::max(last.rc.bottom, sz.cy);
                m_x += sz.cx;
                m_nLineHeight = std::max(m_nLineHeight, sz.cy);
                return;
            }
        }
        HtmlPiece p;
        p.nRun = nRun;
        p.strText = tok;
        p.rc = {m_x, 0, m_x + sz.cx, sz.cy};    // top is fixed when the line ends
        m_line.push_back(m_out.pieces.size());
        m_out.pieces.push_back(std::move(p));
        m_x += sz.cx;
        m_nLineHeight = std::max(m_nLineHeight, sz.cy);
    }

    void EndLine()
    {
        for (size_t k : m_line) {
            Rc& rc = m_out.pieces[k].rc;
            int h = rc.bottom;
            rc.top = m_nTop + m_nLineHeight - h;
            rc.bottom = m_nTop + m_nLineHeight;
        }
        m_nTop += m_nLineHeight;
        m_line.clear();
        m_x = 0;
        m_nLineHeight = 0;
        m_bWrapped = false;
    }

    void NewWrappedLine()
    {
        EndLine();
        m_bWrapped = true;
    }

    int m_nWidth;
    const HtmlMeasure& m_measure;
    HtmlLayout m_out;
    std::vector<size_t> m_line;
    int m_x = 0;
    int m_nTop = 0;
    int m_nLineHeight = 0;
    bool m_bWrapped = false;
};

} // namespace

bool ParseCharReference(const std::wstring& strRef, uint32_t& rValue)
{
    if (strRef.size() < 2 || strRef[0] != L'#')
        return false;
    const bool bHex = strRef[1] == L'x' || strRef[1] == L'X';
    size_t i = bHex ? 2 : 1;
    if (i >= strRef.size())
        return false;
    uint32_t v = 0;
    for (; i < strRef.size(); ++i) {
        const wchar_t c = strRef[i];
        const int d = bHex ? HexDigitValue(c) : (c >= L'0' && c <= L'9' ? c - L'0' : -1);
        if (d < 0)
            return false;
        v = v * (bHex ? 16 : 10) + static_cast<uint32_t>(d);
        if (v > 0x10FFFF)
            return false;
    }
    rValue = v;
    return true;
}

bool ParseHtmlColor(const std::wstring& strValue, Color& rColor)
{
    std::wstring v = HtmlLower(strValue);
    if (!v.empty() && v[0] == L'#') {
        if (v.size() != 7)
            return false;
        int d[6];
        for (int k = 0; k < 6; ++k) {
            d[k] = HexDigitValue(v[static_cast<size_t>(k) + 1]);
            if (d[k] < 0)
                return false;
        }
        rColor = Rgb(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]);
        return true;
    }
    for (const NamedColor& n : kNamedColors) {
        if (v == n.pszName) {
            rColor = n.color;
            return true;
        }
    }
    return false;
}

HtmlText ParseHtmlText(const std::wstring& strMarkup)
{
    return CParser().Parse(strMarkup);
}

HtmlLayout LayoutHtmlText(const HtmlText& text, int nWidth, const HtmlMeasure& measure)
{
    return CLayout(nWidth, measure).Run(text);
}

int HtmlLinkAt(const HtmlLayout& layout, Pt pt)
{
    for (size_t k = 0; k < layout.linkRects.size(); ++k) {
        if (layout.linkRects[k].Contains(pt))
            return layout.linkRectLinks[k];
    }
    return -1;
}

} // namespace uim
