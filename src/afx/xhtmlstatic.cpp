#include "afx/xhtmlstatic.h"

#include <shellapi.h>

#include <cwctype>
#include <optional>
#include <vector>

#include "engine/report/logfile.h"
#include "platform/process.h"
#include "uimodel/linkcmd.h"

IMPLEMENT_DYNAMIC(CXHTMLStatic, CStatic)

BEGIN_MESSAGE_MAP(CXHTMLStatic, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SETCURSOR()
    ON_CONTROL_REFLECT_EX(STN_CLICKED, OnClicked)
END_MESSAGE_MAP()

CXHTMLStatic::CXHTMLStatic() = default;

CXHTMLStatic::~CXHTMLStatic()
{
    ClearFonts();
}

void CXHTMLStatic::ClearFonts()
{
    for (FontEntry& f : m_fonts)
        ::DeleteObject(f.hFont);
    m_fonts.clear();
}

void CXHTMLStatic::PreSubclassWindow()
{
    // Clicks arrive as STN_CLICKED, which a static sends only with SS_NOTIFY.
    ModifyStyle(0, SS_NOTIFY);
    CStatic::PreSubclassWindow();
}

void CXHTMLStatic::Reset()
{
    m_text = uim::HtmlText();
    m_layout = uim::HtmlLayout();
    m_bParsed = false;
    ClearFonts();
}

void CXHTMLStatic::SetWindowText(const wchar_t* pszText)
{
    Reset();
    CStatic::SetWindowText(pszText);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CXHTMLStatic::SetBkColor(COLORREF cr)
{
    m_crBack = cr;
    if (m_hWnd)
        Invalidate(TRUE);
}

void CXHTMLStatic::SetTextColor(COLORREF cr)
{
    m_crText = cr;
    if (m_hWnd)
        Invalidate(TRUE);
}

void CXHTMLStatic::SetLinkCallback(LinkCallback pfn, void* pContext, BOOL bEnable)
{
    m_pfnLink = pfn;
    m_pLinkContext = pContext;
    m_bLinkCallback = bEnable;
}

HFONT CXHTMLStatic::FontFor(const uim::HtmlStyle& style, HFONT hBase)
{
    uim::HtmlStyle key = style;
    key.bHasColor = false;
    key.color = 0;
    key.nLink = key.nLink >= 0 ? 0 : -1;    // every link looks alike
    for (const FontEntry& f : m_fonts) {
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

BOOL CXHTMLStatic::OnEraseBkgnd(CDC*)
{
    return TRUE;    // the paint fills the whole client area
}

void CXHTMLStatic::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    if (rc.IsRectEmpty())
        return;

    CDC mem;
    if (!mem.CreateCompatibleDC(&dc))
        return;
    CBitmap bmp;
    bmp.CreateCompatibleBitmap(&dc, rc.Width(), rc.Height());
    CBitmap* pOldBmp = mem.SelectObject(&bmp);

    // Background and text colour as a static's parent asks for them, unless set here.
    HWND hParent = ::GetParent(m_hWnd);
    HBRUSH hBrush = reinterpret_cast<HBRUSH>(
        ::SendMessageW(hParent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(mem.m_hDC), reinterpret_cast<LPARAM>(m_hWnd)));
    COLORREF crText = m_crText != CLR_INVALID ? m_crText : mem.GetTextColor();
    if (m_crBack != CLR_INVALID)
        mem.FillSolidRect(&rc, m_crBack);
    else
        ::FillRect(mem.m_hDC, &rc, hBrush ? hBrush : ::GetSysColorBrush(COLOR_BTNFACE));

    HFONT hBase = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (!m_bParsed) {
        CString str;
        GetWindowText(str);
        m_text = uim::ParseHtmlText(str.ToStd());
        m_bParsed = true;
    }
    HDC hMem = mem.m_hDC;
    uim::HtmlMeasure measure = [this, hMem, hBase](const uim::HtmlStyle& style, const std::wstring& s) {
        HGDIOBJ hOld = ::SelectObject(hMem, FontFor(style, hBase));
        SIZE sz = {};
        ::GetTextExtentPoint32W(hMem, s.c_str(), static_cast<int>(s.size()), &sz);
        TEXTMETRICW tm = {};
        ::GetTextMetricsW(hMem, &tm);
        ::SelectObject(hMem, hOld);
        return uim::Sz{sz.cx, std::max<int>(sz.cy, tm.tmHeight)};
    };
    m_layout = uim::LayoutHtmlText(m_text, rc.Width(), measure);

    mem.SetBkMode(TRANSPARENT);
    for (const uim::HtmlPiece& p : m_layout.pieces) {
        const uim::HtmlStyle& style = m_text.runs[static_cast<size_t>(p.nRun)].style;
        HGDIOBJ hOld = ::SelectObject(hMem, FontFor(style, hBase));
        COLORREF cr = style.bHasColor ? style.color : (style.nLink >= 0 ? m_crLink : crText);
        ::SetTextColor(hMem, cr);
        // Each character at the place the layout measured for it: some
        // renderers advance glyphs differently from what they measure.
        int n = static_cast<int>(p.strText.size());
        std::vector<int> extents(static_cast<size_t>(n) + 1, 0), dx(static_cast<size_t>(n) + 1, 0);
        SIZE sz = {};
        if (n > 0 && ::GetTextExtentExPointW(hMem, p.strText.c_str(), n, 0, nullptr, extents.data(), &sz)) {
            for (int i = 0; i < n; ++i)
                dx[static_cast<size_t>(i)] = extents[static_cast<size_t>(i)] - (i ? extents[static_cast<size_t>(i) - 1] : 0);
            ::ExtTextOutW(hMem, p.rc.left, p.rc.top, 0, nullptr, p.strText.c_str(), static_cast<UINT>(n), dx.data());
        } else {
            ::TextOutW(hMem, p.rc.left, p.rc.top, p.strText.c_str(), n);
        }
        ::SelectObject(hMem, hOld);
    }

    dc.BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
    mem.SelectObject(pOldBmp);
}

BOOL CXHTMLStatic::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    POINT pt;
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    if (LinkAt(pt) >= 0) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    }
    return CStatic::OnSetCursor(pWnd, nHitTest, message);
}

BOOL CXHTMLStatic::OnClicked()
{
    POINT pt;
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    int nLink = LinkAt(pt);
    if (nLink < 0 || static_cast<size_t>(nLink) >= m_text.links.size())
        return FALSE;   // not on a link: the parent hears of the click as usual
    const std::wstring& strHref = m_text.links[static_cast<size_t>(nLink)];
    if (m_bRunCommand)
        RunCommand();
    else if (m_bLinkCallback && m_pfnLink)
        m_pfnLink(strHref.c_str(), m_pLinkContext);
    else
        OpenLink(strHref);
    return TRUE;
}

bool CXHTMLStatic::SetCommandLine(const std::wstring& strLine)
{
    m_strCommand.clear();
    m_bRunCommand = 0;
    if (strLine.size() >= uim::kLinkCommandUnits) {
        GetObjectLog()->Write("%s: Command line of %u characters refused, the field holds %u.", ZX_LOC,
                              static_cast<unsigned>(strLine.size()), static_cast<unsigned>(uim::kLinkCommandUnits - 1));
        return false;
    }
    m_strCommand = strLine;
    m_bRunCommand = strLine.empty() ? 0 : 1;
    return true;
}

bool CXHTMLStatic::RunCommand()
{
    const std::optional<uim::LinkCommand> cmd = uim::ParseLinkCommand(m_strCommand);
    if (!cmd) {
        GetObjectLog()->Write("%s: Link command not started, not a quoted full program path: %ls", ZX_LOC,
                              m_strCommand.c_str());
        return false;
    }
    PlatProcess process;
    if (!PlatStartProcessEx(cmd->strProgram, cmd->vecArgs, true, &process)) {
        GetObjectLog()->Write("%s: CreateProcess(%ls) failed.", ZX_LOC, cmd->strProgram.c_str());
        return false;
    }
    PlatCloseProcess(&process);
    return true;
}

BOOL CXHTMLStatic::OpenLink(const std::wstring& strHref)
{
    std::wstring lower;
    for (wchar_t c : strHref)
        lower += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    // Texts come from language files, which anyone can edit: a link opens an
    // address, never a program or a file.
    if (lower.rfind(L"http://", 0) != 0 && lower.rfind(L"https://", 0) != 0 && lower.rfind(L"mailto:", 0) != 0) {
        GetObjectLog()->Write("%s: Link not opened, not a web or mail address: %ls", ZX_LOC, strHref.c_str());
        return FALSE;
    }
    HINSTANCE h = ::ShellExecuteW(nullptr, L"open", strHref.c_str(), nullptr, nullptr, SW_SHOW);
    return reinterpret_cast<INT_PTR>(h) > 32;
}
