#include "ui/update/infodlg.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CInfoDlg, CDialog)

BEGIN_MESSAGE_MAP(CInfoDlg, CDialog)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CInfoDlg::CInfoDlg(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

CInfoDlg::~CInfoDlg()
{
    for (HFONT h : m_hFonts)
        if (h)
            ::DeleteObject(h);
}

void CInfoDlg::InitLook(const std::wstring& strTitle)
{
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetupDialogSkin(m_hWnd, strTitle.c_str(), false);
    SetWindowText(strTitle.c_str());
}

void CInfoDlg::SizeWindow(int cx, int cy, bool bCenter)
{
    SetWindowPos(nullptr, 0, 0, Scaled(cx), Scaled(cy), SWP_NOZORDER | SWP_NOMOVE);
    if (bCenter)
        CenterWindow();
    // Centred over a small owner near the screen's corner, or grown from its
    // template's corner, a window must still lie on the screen.
    RECT rcWork = {0, 0, 1024, 768};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    RECT rc;
    GetWindowRect(&rc);
    const int x = std::max<int>(rcWork.left, std::min<int>(rc.left, rcWork.right - (rc.right - rc.left)));
    const int y = std::max<int>(rcWork.top, std::min<int>(rc.top, rcWork.bottom - (rc.bottom - rc.top)));
    if (x != rc.left || y != rc.top)
        SetWindowPos(nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CInfoDlg::PlaceItem(int nId, int x, int y, int cx, int cy)
{
    ::SetWindowPos(::GetDlgItem(m_hWnd, nId), nullptr, Scaled(x), Scaled(y), Scaled(cx), Scaled(cy), SWP_NOZORDER);
}

void CInfoDlg::SkinButton(EUI::CUIButton& skin, int nId, const std::wstring& strText)
{
    HWND h = ::GetDlgItem(m_hWnd, nId);
    ::SetWindowTextW(h, strText.c_str());
    skin.SetPrimaryLook();
    skin.Attach(h, m_hWnd);
}

void CInfoDlg::PaintSeparator(CDC& dc, int y)
{
    CRect rc;
    GetClientRect(&rc);
    const int yAt = y >= 0 ? Scaled(y) : rc.bottom - Scaled(-y);
    dc.FillSolidRect(0, yAt, rc.Width(), 1, kSeparator);
}

HFONT CInfoDlg::MakeFont(int nHeight, bool bBold)
{
    for (HFONT& h : m_hFonts) {
        if (!h) {
            h = ::CreateFontW(-Scaled(nHeight), 0, 0, 0, bBold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                              DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
            return h;
        }
    }
    return nullptr;
}

HBRUSH CInfoDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor != CTLCOLOR_DLG && nCtlColor != CTLCOLOR_STATIC)
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_brWhite.m_hObject);
}
