#include "afx/htmlpagectrl.h"

#include <algorithm>
#include <cstdio>

#include "afx/bufpaint.h"
#include "platform/plainfile.h"
#include "uimodel/htmlpage.h"

IMPLEMENT_DYNAMIC(CHtmlPageCtrl, CWnd)

BEGIN_MESSAGE_MAP(CHtmlPageCtrl, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_WM_VSCROLL()
    ON_WM_MOUSEWHEEL()
    ON_WM_SETCURSOR()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_KEYDOWN()
    ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

namespace {

// The page file's bytes; false when it cannot be read or is too large.
bool ReadPageFile(const std::wstring& strPath, std::string* pBytes)
{
    FILE* f = PlatFileOpen(strPath, "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n = 0;
    bool bOk = true;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        if (pBytes->size() + n > CHtmlPageCtrl::kMaxPageBytes) {
            bOk = false;
            break;
        }
        pBytes->append(buf, n);
    }
    if (std::ferror(f))
        bOk = false;
    std::fclose(f);
    return bOk;
}

} // namespace

CHtmlPageCtrl::CHtmlPageCtrl() = default;

CHtmlPageCtrl::~CHtmlPageCtrl()
{
    m_fonts.Clear();
    if (m_hFont)
        ::DeleteObject(m_hFont);
}

BOOL CHtmlPageCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    // No double clicks: two quick clicks on links where one page's link was
    // and the next page's is are two clicks.
    const wchar_t* pszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW));
    return CWnd::CreateEx(0, pszClass, L"", dwStyle | WS_VSCROLL | WS_TABSTOP, rect, pParentWnd, nID);
}

HFONT CHtmlPageCtrl::BaseFont()
{
    if (!m_hFont) {
        HDC hdc = ::GetDC(m_hWnd);
        const int nDpi = hdc ? ::GetDeviceCaps(hdc, LOGPIXELSY) : 96;
        if (hdc)
            ::ReleaseDC(m_hWnd, hdc);
        m_hFont = ::CreateFontW(-::MulDiv(13, nDpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                L"Tahoma");
    }
    return m_hFont;
}

int CHtmlPageCtrl::Margin() const
{
    HDC hdc = ::GetDC(m_hWnd);
    const int nDpi = hdc ? ::GetDeviceCaps(hdc, LOGPIXELSY) : 96;
    if (hdc)
        ::ReleaseDC(m_hWnd, hdc);
    return ::MulDiv(12, nDpi, 96);
}

bool CHtmlPageCtrl::Navigate(const std::wstring& strAddress)
{
    m_strAddress = strAddress;
    m_strMarkup.clear();
    return Refresh();
}

void CHtmlPageCtrl::ShowMarkup(const std::string& bytes, const std::wstring& strAddress)
{
    m_strAddress = strAddress;
    m_strMarkup = bytes.empty() ? std::string(" ") : bytes;
    ShowBytes(m_strMarkup, true);
}

bool CHtmlPageCtrl::Refresh()
{
    if (!m_strMarkup.empty()) {
        ShowBytes(m_strMarkup, true);
        return true;
    }
    std::string bytes;
    const bool bRead = ReadPageFile(uim::UrlWithoutQuery(m_strAddress), &bytes);
    ShowBytes(bytes, bRead);
    return bRead;
}

void CHtmlPageCtrl::ShowBytes(const std::string& bytes, bool bRead)
{
    if (bRead) {
        m_text = uim::ParseHtmlPage(bytes, uim::ParseUrlQuery(m_strAddress));
    } else {
        // What a browser shows for a page it cannot open, and nothing else.
        m_text = uim::HtmlText();
        uim::HtmlRun head;
        head.strText = L"This page cannot be shown.";
        head.style.bBold = true;
        uim::HtmlRun brk;
        brk.bBreak = true;
        uim::HtmlRun path;
        path.strText = uim::UrlWithoutQuery(m_strAddress);
        m_text.runs = {head, brk, path};
    }
    m_fonts.Clear();
    m_nScroll = 0;
    m_nPressedLink = -1;
    if (m_hWnd) {
        ::SetWindowTextW(m_hWnd, uim::HtmlPlainText(m_text).c_str());
        Relayout();
        Invalidate(TRUE);
    }
}

void CHtmlPageCtrl::Relayout()
{
    if (!m_hWnd)
        return;
    CRect rc;
    GetClientRect(&rc);
    const int nMargin = Margin();
    HDC hdc = ::GetDC(m_hWnd);
    m_layout = uim::LayoutHtmlText(m_text, std::max(1, rc.Width() - 2 * nMargin), m_fonts.Measure(hdc, BaseFont()));
    ::ReleaseDC(m_hWnd, hdc);
    // The layout starts at the margin.
    for (uim::HtmlPiece& p : m_layout.pieces) {
        p.rc.left += nMargin;
        p.rc.right += nMargin;
        p.rc.top += nMargin;
        p.rc.bottom += nMargin;
    }
    for (uim::Rc& r : m_layout.linkRects) {
        r.left += nMargin;
        r.right += nMargin;
        r.top += nMargin;
        r.bottom += nMargin;
    }
    SCROLLINFO si = {};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    si.nMax = m_layout.nHeight + 2 * nMargin - 1;
    si.nPage = static_cast<UINT>(std::max<LONG>(0, rc.Height()));
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    ScrollTo(m_nScroll);
}

void CHtmlPageCtrl::ScrollTo(int nPos)
{
    CRect rc;
    GetClientRect(&rc);
    const int nMax = std::max(0, m_layout.nHeight + 2 * Margin() - rc.Height());
    nPos = std::clamp(nPos, 0, nMax);
    if (nPos != m_nScroll) {
        m_nScroll = nPos;
        Invalidate(FALSE);
    }
    SCROLLINFO si = {};
    si.cbSize = sizeof(si);
    si.fMask = SIF_POS;
    si.nPos = m_nScroll;
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
}

bool CHtmlPageCtrl::LinkRect(int nLink, RECT* pRect) const
{
    for (size_t i = 0; i < m_layout.linkRects.size(); ++i) {
        if (m_layout.linkRectLinks[i] == nLink) {
            const uim::Rc& r = m_layout.linkRects[i];
            *pRect = RECT{r.left, r.top - m_nScroll, r.right, r.bottom - m_nScroll};
            return true;
        }
    }
    return false;
}

int CHtmlPageCtrl::LinkAtClient(CPoint pt) const
{
    return uim::HtmlLinkAt(m_layout, {pt.x, pt.y + m_nScroll});
}

BOOL CHtmlPageCtrl::OnEraseBkgnd(CDC*)
{
    return TRUE;    // the paint fills the whole client area
}

void CHtmlPageCtrl::OnPaint()
{
    CBufferedPaint paint(this);
    if (!paint.Ready())
        return;
    CDC& mem = paint.DC();
    mem.FillSolidRect(&paint.Client(), RGB(255, 255, 255));
    m_fonts.Draw(mem.m_hDC, m_text, m_layout, BaseFont(), kTextColor, kLinkColor, -m_nScroll);
}

void CHtmlPageCtrl::OnSize(UINT, int, int)
{
    Relayout();
    Invalidate(FALSE);
}

void CHtmlPageCtrl::OnVScroll(UINT nSBCode, int nPos, HWND)
{
    CRect rc;
    GetClientRect(&rc);
    const int nLine = ::MulDiv(Margin(), 5, 3);
    switch (nSBCode) {
    case SB_LINEUP: ScrollTo(m_nScroll - nLine); break;
    case SB_LINEDOWN: ScrollTo(m_nScroll + nLine); break;
    case SB_PAGEUP: ScrollTo(m_nScroll - rc.Height()); break;
    case SB_PAGEDOWN: ScrollTo(m_nScroll + rc.Height()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(nPos); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(m_layout.nHeight); break;
    default: break;
    }
}

BOOL CHtmlPageCtrl::OnMouseWheel(UINT, short zDelta, CPoint)
{
    ScrollTo(m_nScroll - ::MulDiv(zDelta, Margin() * 5, WHEEL_DELTA));
    return TRUE;
}

void CHtmlPageCtrl::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    switch (nChar) {
    case VK_UP: OnVScroll(SB_LINEUP, 0, nullptr); break;
    case VK_DOWN: OnVScroll(SB_LINEDOWN, 0, nullptr); break;
    case VK_PRIOR: OnVScroll(SB_PAGEUP, 0, nullptr); break;
    case VK_NEXT: OnVScroll(SB_PAGEDOWN, 0, nullptr); break;
    case VK_HOME: OnVScroll(SB_TOP, 0, nullptr); break;
    case VK_END: OnVScroll(SB_BOTTOM, 0, nullptr); break;
    default: CWnd::OnKeyDown(nChar, nRepCnt, nFlags); break;
    }
}

UINT CHtmlPageCtrl::OnGetDlgCode()
{
    return DLGC_WANTARROWS;
}

BOOL CHtmlPageCtrl::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    POINT pt;
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    if (nHitTest == HTCLIENT && LinkAtClient(CPoint(pt.x, pt.y)) >= 0) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

void CHtmlPageCtrl::OnLButtonDown(UINT, CPoint point)
{
    SetFocus();
    m_nPressedLink = LinkAtClient(point);
}

void CHtmlPageCtrl::OnLButtonUp(UINT, CPoint point)
{
    // A link is followed when the button goes up over the link it went down on.
    const int nLink = LinkAtClient(point);
    const int nPressed = m_nPressedLink;
    m_nPressedLink = -1;
    if (nLink < 0 || nLink != nPressed || static_cast<size_t>(nLink) >= m_text.links.size())
        return;
    if (m_fnLink) {
        // The handler may show another page: it gets its own copy of the address.
        const std::wstring strHref = m_text.links[static_cast<size_t>(nLink)];
        m_fnLink(strHref);
    }
}
