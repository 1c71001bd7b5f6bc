#include "ui/skin/euibutton.h"

#include "uimodel/buttonmodel.h"
#include "uimodel/paintmodel.h"

namespace EUI {


CUIButton::CUIButton()
{
    m_bkColors = StateColors(CLR_INVALID, CLR_INVALID, CLR_INVALID, CLR_INVALID);
    m_borderColors = m_bkColors;
    m_hFont = CreateSkinFont();
}

CUIButton::~CUIButton()
{
    m_image.Release();
    if (m_hFont)
        ::DeleteObject(m_hFont);
}

void CUIButton::SetFontDpi(int nDpi)
{
    if (m_hFont)
        ::DeleteObject(m_hFont);
    m_hFont = CreateSkinFont(nDpi);
}

void CUIButton::SetImage(const UIImageInfo& info)
{
    m_imageInfo = info;
    m_bImageMode = true;
    m_nFrameCount = 0;
}

void CUIButton::SetImageEx(const UIImageInfo& info, const int anFrames[5])
{
    m_imageInfo = info;
    m_bImageMode = true;
    m_nFrameCount = anFrames[0];
    for (int i = 0; i < 4; ++i)
        m_anFrames[i] = anFrames[i + 1];
}

void CUIButton::SetBkColors(const UIStateColors& colors)
{
    m_bkColors = colors;
    m_bImageMode = false;
}

void CUIButton::SetBorderColors(const UIStateColors& colors, int nWidth)
{
    m_borderColors = colors;
    m_nBorderWidth = nWidth;
    m_bBorder = true;
}

void CUIButton::SetPrimaryLook()
{
    SetBkColors(StateColors(RGB(46, 141, 230), RGB(60, 155, 244), RGB(24, 118, 206), RGB(255, 255, 255)));
    SetBorderColors(StateColors(RGB(46, 141, 230), RGB(60, 155, 244), RGB(24, 118, 206), RGB(226, 231, 238)), 1);
    SetTextColors(StateColors(RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(184, 184, 184)));
}

void CUIButton::SetSecondaryLook()
{
    SetBkColors(StateColors(RGB(255, 255, 255), RGB(60, 155, 244), RGB(24, 118, 206), RGB(255, 255, 255)));
    SetBorderColors(StateColors(RGB(141, 173, 216), RGB(60, 155, 244), RGB(24, 118, 206), RGB(226, 231, 238)), 1);
    SetTextColors(StateColors(RGB(106, 142, 190), RGB(255, 255, 255), RGB(255, 255, 255), RGB(184, 184, 184)));
}

void CUIButton::Paint()
{
    HWND hWnd = GetHwnd();
    ::GetWindowTextW(hWnd, m_szText, 256);
    PaintOverWindow(hWnd, [this](HDC hMem, const RECT& rc) {
        if (m_bImageMode) {
            uim::StripFrame f = uim::SkinButtonFrame(m_image.GetWidth(), m_nFrameCount, m_anFrames, m_nState);
            DrawImageFrame(hMem, &m_image, 0, 0, f.nFrameWidth, f.nIndex);
        } else {
            FillSolidRect(hMem, &rc, m_bkColors.ForState(m_nState));
        }
        if (m_bBorder) {
            RECT rcFrame = {rc.left - 1, rc.top - 1, rc.right, rc.bottom};
            DrawRect(hMem, &rcFrame, m_borderColors.ForState(m_nState), m_nBorderWidth);
        }
        UITextInfo ti;
        ti.pszText = m_szText;
        ti.crText = m_textColors.ForState(m_nState);
        ti.bSingleLine = (m_nTextFormat & 1) != 0;
        ti.bVCenter = (m_nTextFormat & 2) != 0;
        ti.bCenter = (m_nTextFormat & 4) != 0;
        ti.hFont = m_hFont;
        DrawText(hMem, &rc, &ti, false, false);
    });
}

LRESULT CUIButton::OnPaint(WPARAM, LPARAM)
{
    Paint();
    return -2;      // the default procedure validates the update region
}

LRESULT CUIButton::OnMouseMove(WPARAM, LPARAM)
{
    TRACKMOUSEEVENT tme = {};
    tme.cbSize = sizeof(tme);
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = GetHwnd();
    tme.dwHoverTime = HOVER_DEFAULT;
    ::TrackMouseEvent(&tme);
    uim::ButtonStep s = uim::SkinButtonMouseMove(m_nState);
    m_nState = s.nState;
    if (s.bPaintNow)
        Paint();
    return 0;
}

LRESULT CUIButton::OnMouseLeave(WPARAM, LPARAM)
{
    uim::ButtonStep s = uim::SkinButtonMouseLeave(m_nState, ::IsWindowEnabled(GetHwnd()) != 0);
    m_nState = s.nState;
    if (s.bPaintNow)
        Paint();
    return 0;
}

LRESULT CUIButton::OnLButtonUp(WPARAM, LPARAM)
{
    uim::ButtonStep s = uim::SkinButtonLButtonUp(m_nState);
    m_nState = s.nState;
    if (s.bPaintNow)
        Paint();
    return 0;
}

LRESULT CUIButton::OnLButtonDown(WPARAM, LPARAM)
{
    uim::ButtonStep s = uim::SkinButtonLButtonDown(m_nState);
    m_nState = s.nState;
    if (s.bPaintNow)
        Paint();
    return 0;
}

LRESULT CUIButton::OnEraseBkgnd(WPARAM, LPARAM)
{
    ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0);
    return 0;
}

LRESULT CUIButton::OnSetCursor(WPARAM wParam, LPARAM lParam)
{
    switch (HIWORD(lParam)) {
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, 0);
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(wParam, 0);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CUIButton::OnEnable(WPARAM wParam, LPARAM)
{
    m_nState = uim::SkinButtonEnabledState(wParam != 0);
    ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0);
    return 0;
}

LRESULT CUIButton::OnSetText(WPARAM, LPARAM)
{
    ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0);
    return 0;
}

LRESULT CUIButton::OnSkinInit(WPARAM, LPARAM)
{
    HWND hWnd = GetHwnd();
    if (m_bImageMode) {
        m_image.SetModule(reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hWnd, GWLP_HINSTANCE)));
        m_image.LoadFromResource(m_imageInfo.nResourceId, m_imageInfo.nResourceId, 0);
        int nFrames = m_nFrameCount > 0 ? m_nFrameCount : 4;
        ::SetWindowPos(hWnd, nullptr, 0, 0, uim::StripFrameWidth(m_image.GetWidth(), nFrames), m_image.GetHeight(),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_nState = uim::SkinButtonEnabledState(::IsWindowEnabled(hWnd) != 0);
    return 0;
}

} // namespace EUI
