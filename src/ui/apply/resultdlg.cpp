/*
 * Shows two modal dialogs around a run: a question answered by the dialog result, and a report
 * built from the finished run's error code and log text. Each takes its texts by key when it opens
 * and paints with brushes it holds as members. The report goes two ways, into the edit control
 * with line breaks adapted and into the log file as code page text. Its m_pProgress must be set
 * before DoModal; left null, the report is built for code 0 with no log text.
 */
#include "ui/apply/resultdlg.h"

#include <string>

#include "console/errcodetext.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "uimodel/applytext.h"

namespace {

constexpr COLORREF kReportBack = RGB(0xF4, 0xF8, 0xFE);   // colour value 0xFEF8F4

std::wstring ResultText(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

} // namespace

// ---- the engine's question ----

IMPLEMENT_DYNAMIC(CPromptUserDlg, CDialog)

BEGIN_MESSAGE_MAP(CPromptUserDlg, CDialog)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CPromptUserDlg::CPromptUserDlg() : CDialog(IDD_PROMPT_USER_DLG, nullptr)
{
    // OnCtlColor hands this brush to the system, which does not take it over, so it has to live as
    // long as the dialog.
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
}

BOOL CPromptUserDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The buttons are subclassed first, because SetWindowText needs the window handles.
    m_btnOK.SubclassDlgItem(IDOK, this);
    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    SetWindowText(ResultText(L"0809").c_str());
    m_btnOK.SetWindowText(ResultText(L"1061").c_str());
    m_btnCancel.SetWindowText(ResultText(L"1062").c_str());
    ::MessageBeep(MB_OK);
    SetDlgItemText(IDC_RESULT_TEXT, ResultText(L"1060").c_str());
    return TRUE;
}

void CPromptUserDlg::OnOK()
{
    EndDialog(1);
}

void CPromptUserDlg::OnCancel()
{
    // Replaces the IDCANCEL that the base class would return. DoModal also gives -1 when the
    // dialog cannot be created, so a caller reads that as a cancel.
    EndDialog(-1);
}

HBRUSH CPromptUserDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brWhite.m_hObject);
    }
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

// ---- the report of a failed run ----

IMPLEMENT_DYNAMIC(CFinishNoteDlg, CDialog)

BEGIN_MESSAGE_MAP(CFinishNoteDlg, CDialog)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CFinishNoteDlg::CFinishNoteDlg() : CDialog(IDD_FINISH_NOTE_DLG, nullptr)
{
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
    m_brReport.CreateSolidBrush(kReportBack);
}

BOOL CFinishNoteDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HDC hdc = ::GetDC(m_hWnd);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(m_hWnd, hdc);
    // Sizes are for 96 dpi: at 144 dpi, 500 by 276 becomes 750 by 414. CenterWindow below relies
    // on this final size.
    SetWindowPos(nullptr, 0, 0, ::MulDiv(500, nDpi, 96), ::MulDiv(276, nDpi, 96), SWP_NOMOVE | SWP_NOZORDER);
    const std::wstring strTitle = ResultText(L"0144");
    SetupDialogSkin(m_hWnd, strTitle.c_str(), false);
    m_btnOK.SubclassDlgItem(IDOK, this);
    m_skinOK.SetPrimaryLook();
    m_skinOK.Attach(m_btnOK.m_hWnd, m_hWnd);
    SetWindowText(strTitle.c_str());
    m_btnOK.SetWindowText(ResultText(L"0122").c_str());
    ::MessageBeep(MB_OK);

    const int nCode = m_pProgress ? m_pProgress->GetErrorCode() : 0;
    const std::wstring strReport =
        uim::BuildFinishReport(nCode, ErrorCodeText(nCode), m_pProgress ? m_pProgress->GetLogText() : nullptr);
    // An edit control breaks lines at "\r\n" only.
    std::wstring strShown;
    // "a\nb" becomes "a\r\nb", while an existing "\r\n" stays as it is, since the last character
    // written is already '\r'.
    for (wchar_t ch : strReport) {
        if (ch == L'\n' && (strShown.empty() || strShown.back() != L'\r'))
            strShown += L'\r';
        strShown += ch;
    }
    SetDlgItemText(IDC_RESULT_TEXT, strShown.c_str());
    auto* pLog = GetObjectLog();
    const std::string strSlashes(47, '/');
    pLog->Write("%s", strSlashes.c_str());
    char szAnsi[4096] = {};
    // At most two bytes a character in the code page: 2047 characters fit.
    const std::wstring strCut = strReport.substr(0, 2047);
    ::WideCharToMultiByte(CP_ACP, 0, strCut.c_str(), -1, szAnsi, sizeof(szAnsi) - 1, nullptr, nullptr);
    const std::string strAnsi = szAnsi;
    // The report is passed as an argument, not as the format, so a percent sign in it is plain
    // text.
    pLog->Write("%s", strAnsi.c_str());
    pLog->Write("%s", strSlashes.c_str());
    CenterWindow();
    // The report is read, not selected: the focus goes to OK.
    ::SendDlgItemMessageW(m_hWnd, IDC_RESULT_TEXT, EM_SETSEL, 0, 0);
    m_btnOK.SetFocus();
    // FALSE keeps the focus just set; TRUE would let the dialog manager choose the control.
    return FALSE;
}

HBRUSH CFinishNoteDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // Tested first: a read-only edit control asks with CTLCOLOR_STATIC and would otherwise get the
    // white brush below.
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_RESULT_TEXT) {
        pDC->SetBkMode(TRANSPARENT);
        pDC->SetBkColor(kReportBack);
        return static_cast<HBRUSH>(m_brReport.m_hObject);
    }
    if (nCtlColor == CTLCOLOR_DLG || nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brWhite.m_hObject);
    }
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
