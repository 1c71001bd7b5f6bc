#include "ui/controls/mystatic.h"

#include <commctrl.h>

IMPLEMENT_DYNAMIC(CMyStatic, CStatic)

BEGIN_MESSAGE_MAP(CMyStatic, CStatic)
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEHOVER()
    ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

void CMyStatic::PreSubclassWindow()
{
    // The static keeps its alignment: only the type becomes owner-drawn, so
    // a right-aligned or centred static still draws its text.
    const DWORD dwStyle = GetStyle();
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((dwStyle & ~SS_TYPEMASK) | SS_OWNERDRAW));
    CStatic::PreSubclassWindow();
}

void CMyStatic::DrawItem(LPDRAWITEMSTRUCT lpDIS)
{
    HDC hdc = lpDIS->hDC;
    wchar_t szText[512] = {};
    ::GetWindowTextW(m_hWnd, szText, 511);
    const COLORREF crBack = ::GetBkColor(hdc);
    const UINT nFormat = m_nFormat == -1 ? DT_BOTTOM : static_cast<UINT>(m_nFormat);
    HFONT hFont = nullptr;
    HGDIOBJ hOld = nullptr;
    if (m_bUnderlineFont) {
        hFont = ::CreateFontW(13, 0, 0, 0, 400, FALSE, TRUE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                              CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
        hOld = ::SelectObject(hdc, hFont);
    }
    RECT rc = lpDIS->rcItem;
    ::SetTextColor(hdc, crBack);
    ::DrawTextW(hdc, szText, -1, &rc, nFormat);
    ::SetTextColor(hdc, m_crNormal);
    ::DrawTextW(hdc, szText, -1, &rc, nFormat);
    if (m_bHover == 1) {
        ::SetTextColor(hdc, crBack);
        ::DrawTextW(hdc, szText, -1, &rc, nFormat);
        ::SetTextColor(hdc, m_crHover);
        ::DrawTextW(hdc, szText, -1, &rc, nFormat);
    }
    if (hFont) {
        ::SelectObject(hdc, hOld);
        ::DeleteObject(hFont);
    }
}

void CMyStatic::OnMouseMove(UINT, CPoint)
{
    if (!m_bNoHandCursor)
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_HOVER | TME_LEAVE, m_hWnd, 100};
        m_bTracking = ::_TrackMouseEvent(&tme);
    }
    Default();
}

void CMyStatic::OnMouseHover(UINT, CPoint)
{
    m_bHover = 1;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMyStatic::OnMouseLeave()
{
    m_bHover = 0;
    m_bTracking = 0;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}
