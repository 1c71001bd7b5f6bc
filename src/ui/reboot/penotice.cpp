#include "ui/reboot/penotice.h"

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "ui/skin/drawhelp.h"
#include "services/procutil.h"

namespace {

constexpr COLORREF kPeNoticeLine = RGB(0xE6, 0xEB, 0xF2);   // colour value 0xF2EBE6

void EndProcessForReal(bool bRestart)
{
    if (bRestart)
        WinPEReboot();
    ::ExitProcess(0);
}

PeNoticeEndFn g_pfnPeNoticeEnd = EndProcessForReal;

std::wstring PeNoticeText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

} // namespace

PeNoticeEndFn SetPeNoticeEnd(PeNoticeEndFn pfn)
{
    const PeNoticeEndFn pfnOld = g_pfnPeNoticeEnd;
    g_pfnPeNoticeEnd = pfn ? pfn : EndProcessForReal;
    return pfnOld == EndProcessForReal ? nullptr : pfnOld;
}

// ---- the notice that the carried work is done ----

IMPLEMENT_DYNAMIC(CPeOperationsCompletedDlg, CDialog)

BEGIN_MESSAGE_MAP(CPeOperationsCompletedDlg, CDialog)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_PE_COMPLETED_ACTION, OnBnClickedAction)
    ON_BN_CLICKED(IDC_PE_COMPLETED_SECOND, OnBnClickedSecond)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CPeOperationsCompletedDlg::CPeOperationsCompletedDlg(std::wstring strTitle, std::wstring strMessage, bool bLong)
    : CDialog(IDD_PE_COMPLETED_DLG, nullptr), m_strTitle(std::move(strTitle)), m_strMessage(std::move(strMessage)),
      m_nCountdown(bLong ? 60 : 30)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

BOOL CPeOperationsCompletedDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    m_nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    SetWindowPos(nullptr, 0, 0, ::MulDiv(500, m_nDpi, 96), ::MulDiv(220, m_nDpi, 96), SWP_NOMOVE | SWP_NOZORDER);
    SetupDialogSkin(m_hWnd, m_strTitle.c_str(), false);
    CenterWindow();
    m_btnAction.SubclassDlgItem(IDC_PE_COMPLETED_ACTION, this);
    m_btnSecond.SubclassDlgItem(IDC_PE_COMPLETED_SECOND, this);
    CRect rc;
    GetClientRect(&rc);
    const int yButton = rc.Height() - ::MulDiv(40, m_nDpi, 96);
    // The buttons keep the 24 pixels their skin is drawn for; their width
    // grows with the text's size.
    const int cxButton = ::MulDiv(76, m_nDpi, 96);
    ::SetWindowPos(m_btnSecond.m_hWnd, nullptr, rc.Width() - ::MulDiv(97, m_nDpi, 96), yButton, cxButton, 24,
                   SWP_NOZORDER);
    ::SetWindowPos(m_btnAction.m_hWnd, nullptr, rc.Width() - ::MulDiv(193, m_nDpi, 96), yButton, cxButton, 24,
                   SWP_NOZORDER);
    m_skinAction.SetPrimaryLook();
    m_skinAction.Attach(m_btnAction.m_hWnd, m_hWnd);
    m_skinSecond.SetSecondaryLook();
    m_skinSecond.Attach(m_btnSecond.m_hWnd, m_hWnd);
    SetWindowText(m_strTitle.c_str());
    SetDlgItemText(IDC_PE_COMPLETED_MESSAGE, m_strMessage.c_str());
    m_btnAction.SetWindowText(PeNoticeText(m_bNoReboot ? L"5212" : L"1339").c_str());
    m_btnSecond.SetWindowText(PeNoticeText(L"0120").c_str());
    // The count is there from the start (the first tick comes a second later).
    ShowCount();
    SetTimer(kTimerId, m_nTickMs);
    return TRUE;
}

void CPeOperationsCompletedDlg::ShowCount()
{
    SetDlgItemText(IDC_PE_COMPLETED_COUNT, FormatCheckedKey(L"1344", "d", L"%d", m_nCountdown).c_str());
}

void CPeOperationsCompletedDlg::EndProgram(bool bRestart)
{
    KillTimer(kTimerId);
    g_pfnPeNoticeEnd(bRestart);
    EndDialog(IDABORT);
}

void CPeOperationsCompletedDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kTimerId)
        return;
    if (--m_nCountdown < 0) {
        EndProgram(!m_bNoReboot);
        return;
    }
    ShowCount();
}

void CPeOperationsCompletedDlg::OnBnClickedAction()
{
    if (m_bNoReboot)
        EndDialog(0);
    else
        EndProgram(true);
}

void CPeOperationsCompletedDlg::OnBnClickedSecond()
{
    if (m_bNoReboot)
        EndProgram(false);
    else
        EndDialog(0);
}

void CPeOperationsCompletedDlg::OnCancel()
{
    KillTimer(kTimerId);
    EndDialog(IDCANCEL);
}

void CPeOperationsCompletedDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(0, rc.bottom - ::MulDiv(54, m_nDpi, 96), rc.Width(), 1, kPeNoticeLine);
}

HBRUSH CPeOperationsCompletedDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hbr = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// ---- the busy panel ----

IMPLEMENT_DYNAMIC(CWinPELoadDevice, CDialog)

BEGIN_MESSAGE_MAP(CWinPELoadDevice, CDialog)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CWinPELoadDevice::CWinPELoadDevice(CWnd* pOwner) : CDialog(IDD_PE_LOAD_DEVICE, pOwner)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

BOOL CWinPELoadDevice::OnInitDialog()
{
    CDialog::OnInitDialog();
    HWND hParent = ::GetWindow(m_hWnd, GW_OWNER);
    if (!hParent)
        hParent = ::GetParent(m_hWnd);
    if (hParent) {
        RECT rc;
        ::GetWindowRect(hParent, &rc);
        ::SetWindowPos(m_hWnd, nullptr, rc.left + 1, rc.top + 90, rc.right - rc.left - 2, 353, SWP_NOZORDER);
    }
    // The text across the middle of the panel, whatever its width.
    RECT rcPanel;
    ::GetClientRect(m_hWnd, &rcPanel);
    HDC hdc = ::GetDC(m_hWnd);
    const int cyText = ::MulDiv(20, ::GetDeviceCaps(hdc, LOGPIXELSY), 96);
    ::ReleaseDC(m_hWnd, hdc);
    ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_PE_LOAD_TEXT), nullptr, 0, (rcPanel.bottom - cyText) / 2, rcPanel.right,
                   cyText, SWP_NOZORDER);
    SetDlgItemText(IDC_PE_LOAD_TEXT, GetObjectLang()->GetString(L"1016").c_str());
    return FALSE;
}

HBRUSH CWinPELoadDevice::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (HBRUSH hbr = PlainDialogBrush(pDC, nCtlColor, static_cast<HBRUSH>(m_brWhite.m_hObject)))
        return hbr;
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
