#include "ui/apply/finishmsgdlg.h"

#include <cwchar>

#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "services/procutil.h"
#include "ui/skin/drawhelp.h"

IMPLEMENT_DYNAMIC(CFinishSuccessMessageDlg, CDialog)

BEGIN_MESSAGE_MAP(CFinishSuccessMessageDlg, CDialog)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_FINISH_SUCCESS_STOP, OnBnClickedStop)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CFinishSuccessMessageDlg::CFinishSuccessMessageDlg(bool bCountDown, int nSeconds, CWnd* pParent)
    : CDialog(IDD_FINISH_SUCCESS_DLG, pParent), m_bCountDown(bCountDown), m_nSeconds(nSeconds)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

BOOL CFinishSuccessMessageDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ILang* pLang = GetObjectLang();
    SetWindowText(pLang->GetString(L"0144").c_str());
    m_btnOK.SubclassDlgItem(IDOK, this);
    m_btnOK.SetWindowText(pLang->GetString(L"0122").c_str());
    m_ctlText.SubclassDlgItem(IDC_FINISH_SUCCESS_TEXT, this);
    m_ctlText.SetWindowText(pLang->GetString(L"0269").c_str());
    if (m_bCountDown) {
        m_bCounting = true;
        ShowSecondsLeft();
        SetTimer(kTimerId, 1000);
    } else {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_FINISH_SUCCESS_COUNT), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_FINISH_SUCCESS_STOP), SW_HIDE);
    }
    CenterWindow();
    return TRUE;
}

void CFinishSuccessMessageDlg::ShowSecondsLeft()
{
    wchar_t sz[96];
    std::swprintf(sz, 96, L"After %d second ,will restart computer", m_nSeconds);
    SetDlgItemText(IDC_FINISH_SUCCESS_COUNT, sz);
}

void CFinishSuccessMessageDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kTimerId || !m_bCounting)
        return;
    --m_nSeconds;
    if (m_nSeconds >= 0) {
        ShowSecondsLeft();
        return;
    }
    KillTimer(kTimerId);
    m_bCounting = false;
    m_bRestartAsked = true;
    // Through the power functions: the shutdown privilege, then a restart
    // that closes only applications that hang.
    if (!RebootComputer())
        GetObjectLog()->Write("%s: failed to restart.", ZX_LOC);
}

void CFinishSuccessMessageDlg::OnBnClickedStop()
{
    if (m_bCounting) {
        KillTimer(kTimerId);
        m_bCounting = false;
    }
    OnOK();
}

HBRUSH CFinishSuccessMessageDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hbr = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
