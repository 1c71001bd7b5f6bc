#include "ui/skin/euiprogress.h"

#include <commctrl.h>

#include "uimodel/filteredit.h"

namespace EUI {

CUIGroupBox::CUIGroupBox()
{
    m_hFont = CreateSkinFont();
}

CUIGroupBox::~CUIGroupBox()
{
    if (m_hFont)
        ::DeleteObject(m_hFont);
}

void CUIGroupBox::SetFontDpi(int nDpi)
{
    if (m_hFont)
        ::DeleteObject(m_hFont);
    m_hFont = CreateSkinFont(nDpi);
    m_nDpi = nDpi > 0 ? nDpi : 96;
}

LRESULT CUIGroupBox::OnPaint(WPARAM, LPARAM)
{
    HWND hWnd = GetHwnd();
    PAINTSTRUCT ps;
    HDC hDC = ::BeginPaint(hWnd, &ps);
    RECT R;
    ::GetClientRect(hWnd, &R);
    // The top line runs through the caption's middle.
    const int yLine = R.top + ::MulDiv(6, m_nDpi, 96);
    const POINT pts[5] = {{R.left, yLine}, {R.left, R.bottom - 1}, {R.right - 1, R.bottom - 1},
                          {R.right - 1, yLine}, {R.left, yLine}};
    for (int i = 0; i < 4; ++i)
        DrawLine(hDC, pts[i], pts[i + 1], m_crLine, 1, PS_SOLID);
    wchar_t szText[512] = {};
    ::GetWindowTextW(hWnd, szText, 512);
    if (szText[0]) {
        RECT rcText = {R.left + ::MulDiv(20, m_nDpi, 96), R.top, R.right, R.top + ::MulDiv(20, m_nDpi, 96)};
        HGDIOBJ hOld = ::SelectObject(hDC, m_hFont);
        ::SetTextColor(hDC, m_crText);
        ::SetBkMode(hDC, OPAQUE);
        ::DrawTextW(hDC, szText, -1, &rcText, DT_SINGLELINE | DT_TOP | DT_LEFT);
        ::SelectObject(hDC, hOld);
    }
    ::EndPaint(hWnd, &ps);
    return -2;
}

LRESULT CUIProgress::OnPaint(WPARAM, LPARAM)
{
    HWND hWnd = GetHwnd();
    PAINTSTRUCT ps;
    HDC hDC = ::BeginPaint(hWnd, &ps);
    if (::IsWindowVisible(hWnd)) {
        RECT R;
        ::GetClientRect(hWnd, &R);
        CUIMemDC mem;
        HDC hMem = mem.Create(hDC, R.right, R.bottom);
        if (hMem) {
            // The bar's own range: a bar set to another range than 0-100
            // fills in proportion to it, and a position outside it is clamped.
            const int nPos = static_cast<int>(::SendMessageW(hWnd, PBM_GETPOS, 0, 0));
            const int nLow = static_cast<int>(::SendMessageW(hWnd, PBM_GETRANGE, TRUE, 0));
            const int nHigh = static_cast<int>(::SendMessageW(hWnd, PBM_GETRANGE, FALSE, 0));
            FillSolidRect(hMem, &R, kBack);
            const int nFill = uim::ProgressFillWidth(R.right, nPos, nLow, nHigh);
            const RECT rcFill = {1, 1, nFill + 1, R.bottom - 1};
            if (nFill > 0)
                FillSolidRect(hMem, &rcFill, kFill);
            const RECT rcFrame = {R.left - 1, R.top - 1, R.right, R.bottom};
            DrawRect(hMem, &rcFrame, nPos > nLow ? kFrameMoved : kFrameIdle, 1);
            ::BitBlt(hDC, 0, 0, R.right, R.bottom, hMem, 0, 0, SRCCOPY);
            mem.Release(hMem);
        }
    }
    ::EndPaint(hWnd, &ps);
    return -2;
}

LRESULT CUIProgress::OnShowWindow(WPARAM, LPARAM)
{
    ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0);
    ::InvalidateRect(GetHwnd(), nullptr, FALSE);
    return 0;
}

} // namespace EUI
