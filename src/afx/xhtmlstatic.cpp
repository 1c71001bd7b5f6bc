#include "afx/xhtmlstatic.h"

#include <shellapi.h>

#include <cwctype>
#include <optional>
#include <vector>

#include "afx/bufpaint.h"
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

CXHTMLStatic::~CXHTMLStatic() = default;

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
    m_fonts.Clear();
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

BOOL CXHTMLStatic::OnEraseBkgnd(CDC*)
{
    return TRUE;    // the paint fills the whole client area
}

void CXHTMLStatic::OnPaint()
{
    CBufferedPaint paint(this);
    if (!paint.Ready())
        return;
    CDC& mem = paint.DC();
    const CRect& rc = paint.Client();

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
    m_layout = uim::LayoutHtmlText(m_text, rc.Width(), m_fonts.Measure(mem.m_hDC, hBase));
    m_fonts.Draw(mem.m_hDC, m_text, m_layout, hBase, crText, m_crLink);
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
