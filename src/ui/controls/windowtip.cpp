#include "ui/controls/windowtip.h"

#include "ui/skin/drawhelp.h"
#include "uimodel/toolbarmodel.h"

namespace {
constexpr UINT_PTR kTimerShow = 100;
constexpr UINT_PTR kTimerWatch = 101;
} // namespace

BEGIN_MESSAGE_MAP(CWindowTip, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CWindowTip::CWindowTip()
{
    m_pszClass = AfxRegisterWndClass(0);
}

CWindowTip::~CWindowTip()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CWindowTip::Create(CWnd* pParent)
{
    BOOL bOk = CreateEx(0, m_pszClass, L"", WS_POPUP, 0, 0, 0, 0, pParent ? pParent->m_hWnd : nullptr, nullptr);
    m_pFont = CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    return bOk;
}

void CWindowTip::AddTool(CWnd* pWnd, const wchar_t* pszText)
{
    if (pWnd && pWnd->m_hWnd)
        m_tools[pWnd->m_hWnd] = pszText;
}

void CWindowTip::SetFont(CFont* pFont)
{
    m_pFont = pFont;
    if (m_hWnd)
        RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CWindowTip::ShowTip(const CString& strText, const POINT* pt)
{
    if (pt)
        m_ptAnchor = *pt;
    else
        ::GetCursorPos(&m_ptAnchor);
    m_strText = strText;
    KillTimer(kTimerWatch);
    m_nTimer = SetTimer(kTimerShow, m_nDelay);
}

void CWindowTip::Hide()
{
    if (m_hWnd && IsWindowVisible())
        ShowWindow(SW_HIDE);
}

void CWindowTip::RelayEvent(MSG* pMsg)
{
    if (!m_hWnd)
        return;
    // Only a button held now counts, not one pressed since the last call.
    if ((::GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (::GetAsyncKeyState(VK_RBUTTON) & 0x8000))
        Hide();
    switch (pMsg->message) {
    case WM_MOUSEMOVE: {
        POINT pt;
        ::GetCursorPos(&pt);
        if (pt.x != m_ptAnchor.x || pt.y != m_ptAnchor.y) {
            // A shown tip goes with any move; resting again brings it back.
            Hide();
            HWND hUnder = ::WindowFromPoint(pt);
            auto it = hUnder ? m_tools.find(hUnder) : m_tools.end();
            if (it != m_tools.end()) {
                m_pToolWnd = CWnd::FromHandle(hUnder);
                ShowTip(it->second, &pt);
            }
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        Hide();
        break;
    default:
        break;
    }
}

BOOL CWindowTip::CalcTipRegion(CDC* pDC, HRGN* phRgn, SIZE* pSize)
{
    CFont* pOld = m_pFont ? pDC->SelectObject(m_pFont) : nullptr;
    CRect rcText(0, 0, 0, 0);
    pDC->DrawText(m_strText, &rcText, DT_CALCRECT);
    POINT ptCursor;
    ::GetCursorPos(&ptCursor);
    uim::TipShape t = uim::TipShapeFor({rcText.Width(), rcText.Height()}, {}, ptCursor.x,
                                       ::GetSystemMetrics(SM_CXSCREEN));
    HRGN hBody = ::CreateRoundRectRgn(t.rcBody.left, t.rcBody.top, t.rcBody.right, t.rcBody.bottom, 12, 12);
    POINT arrow[3];
    for (int i = 0; i < 3; ++i)
        arrow[i] = {t.aArrow[i].x, t.aArrow[i].y};
    HRGN hArrow = ::CreatePolygonRgn(arrow, 3, ALTERNATE);
    HRGN hRgn = ::CreateRectRgn(0, 0, t.sz.cx, t.sz.cy);
    ::CombineRgn(hRgn, hBody, hArrow, RGN_OR);
    ::DeleteObject(hBody);
    ::DeleteObject(hArrow);
    *phRgn = hRgn;
    if (pSize)
        *pSize = {t.sz.cx, t.sz.cy};
    if (pOld)
        pDC->SelectObject(pOld);
    return TRUE;
}

int CWindowTip::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    return CWnd::OnCreate(lpCreateStruct) == -1 ? -1 : 0;
}

void CWindowTip::OnDestroy()
{
    KillTimer(m_nTimer);
    CWnd::OnDestroy();
}

void CWindowTip::OnTimer(UINT_PTR nIDEvent)
{
    POINT pt;
    ::GetCursorPos(&pt);
    if (nIDEvent == kTimerShow) {
        KillTimer(m_nTimer);
        HWND hUnder = ::WindowFromPoint(pt);
        if (m_pToolWnd && hUnder == m_pToolWnd->m_hWnd) {
            CDC* pDC = GetDC();
            HRGN hRgn = nullptr;
            SIZE sz{};
            CalcTipRegion(pDC, &hRgn, &sz);
            ReleaseDC(pDC);
            SetWindowRgn(hRgn, TRUE);
            uim::Pt at = uim::TipPosition({m_ptAnchor.x, m_ptAnchor.y}, pt.x, sz.cx, ::GetSystemMetrics(SM_CXSCREEN));
            ::SetWindowPos(m_hWnd, HWND_TOP, at.x, at.y, sz.cx, sz.cy, SWP_SHOWWINDOW | SWP_NOACTIVATE);
            m_nTimer = SetTimer(kTimerWatch, uim::kTipWatchMs);
        }
    } else if (nIDEvent == kTimerWatch) {
        if (pt.x != m_ptAnchor.x || pt.y != m_ptAnchor.y) {
            KillTimer(m_nTimer);
            Hide();
        }
    }
    CWnd::OnTimer(nIDEvent);
}

void CWindowTip::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    HRGN hRgn = nullptr;
    CalcTipRegion(&dc, &hRgn, nullptr);
    HBRUSH hWhite = ::CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH hGrey = ::CreateSolidBrush(RGB(150, 150, 150));
    ::FillRgn(dc, hRgn, hWhite);
    ::FrameRgn(dc, hRgn, hWhite, 2, 2);
    ::FrameRgn(dc, hRgn, hGrey, 1, 1);
    ::DeleteObject(hWhite);
    ::DeleteObject(hGrey);
    CRect rcText = rc;
    rcText.left += 12;
    rcText.top += 24;
    CFont* pOld = m_pFont ? dc.SelectObject(m_pFont) : nullptr;
    dc.SetBkMode(TRANSPARENT);
    DrawLangText(&dc, &rcText, dc.GetTextColor(), m_strText, 0, FALSE, 0);
    ::DeleteObject(hRgn);
    if (pOld)
        dc.SelectObject(pOld);
}
