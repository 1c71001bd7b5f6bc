#include "ui/apply/lockmsgdlg.h"

#include "engine/lang/translang.h"
#include "ui/skin/drawhelp.h"

IMPLEMENT_DYNAMIC(CLockVolumeMsgDlg, CDialog)

BEGIN_MESSAGE_MAP(CLockVolumeMsgDlg, CDialog)
    ON_BN_CLICKED(IDC_LOCK_MSG_RETRY, OnBnClickedRetry)
    ON_BN_CLICKED(IDC_LOCK_MSG_OTHER, OnBnClickedOther)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CLockVolumeMsgDlg::CLockVolumeMsgDlg() : CDialog(IDD_LOCK_MSG_DLG, nullptr)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    if (HDC hdc = ::GetDC(nullptr)) {
        m_nDpiX = ::GetDeviceCaps(hdc, LOGPIXELSX);
        ::ReleaseDC(nullptr, hdc);
    }
}

BOOL CLockVolumeMsgDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ILang* pLang = GetObjectLang();
    SetWindowText(pLang->GetString(L"0327").c_str());
    SetDlgItemText(IDC_LOCK_MSG_TEXT, pLang->GetString(L"1345").c_str());
    ::SendDlgItemMessageW(m_hWnd, IDC_LOCK_MSG_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_INFORMATION)), 0);
    m_btnRetry.SubclassDlgItem(IDC_LOCK_MSG_RETRY, this);
    m_btnOther.SubclassDlgItem(IDC_LOCK_MSG_OTHER, this);
    m_btnRetry.SetWindowText(pLang->GetString(L"0094").c_str());
    m_btnOther.SetWindowText(pLang->GetString(L"0095").c_str());
    // The buttons sit in the band, centred in its height.
    CRect rc;
    GetClientRect(&rc);
    const int y = rc.bottom - BandHeight() + (BandHeight() - 24) / 2;
    ::SetWindowPos(m_btnRetry.m_hWnd, nullptr, rc.right - 2 * (76 + 12), y, 76, 24, SWP_NOZORDER);
    ::SetWindowPos(m_btnOther.m_hWnd, nullptr, rc.right - (76 + 12), y, 76, 24, SWP_NOZORDER);
    m_skinRetry.SetPrimaryLook();
    m_skinRetry.Attach(m_btnRetry.m_hWnd, m_hWnd);
    m_skinOther.SetSecondaryLook();
    m_skinOther.Attach(m_btnOther.m_hWnd, m_hWnd);
    CenterWindow();
    m_btnRetry.SetFocus();
    return FALSE;
}

void CLockVolumeMsgDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(0, rc.bottom - BandHeight(), rc.Width(), BandHeight(), kBandColour);
}

HBRUSH CLockVolumeMsgDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hbr = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
