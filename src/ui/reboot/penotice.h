// The windows of a program running inside WinPE: the notice that the carried
// work is done, which counts down and then restarts the computer through
// WinPE's tool and ends the program (in its no-reboot form it only ends the
// program), and the plain busy panel laid over a window while its worker
// reads the disks.
//
//     CPeOperationsCompletedDlg dlg(strTitle, strMessage, false);
//     dlg.DoModal();     // normally the program ends inside
#pragma once

#include <string>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"

#define IDD_PE_COMPLETED_DLG 5177
#define IDC_PE_COMPLETED_MESSAGE 1218
#define IDC_PE_COMPLETED_ACTION 1317
#define IDC_PE_COMPLETED_SECOND 1196
#define IDC_PE_COMPLETED_COUNT 1323
#define IDD_PE_LOAD_DEVICE 5134
#define IDC_PE_LOAD_TEXT 1214

// How the notice ends the program: with bRestart WinPE's restart is asked
// for first. The default ends the process with exit code 0; tests put in a
// recorder, after which the notice ends with IDABORT.
using PeNoticeEndFn = void (*)(bool bRestart);
PeNoticeEndFn SetPeNoticeEnd(PeNoticeEndFn pfn);

class CPeOperationsCompletedDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CPeOperationsCompletedDlg)
public:
    CPeOperationsCompletedDlg(std::wstring strTitle, std::wstring strMessage, bool bLong);

    // The no-reboot form: its action button goes back to the program.
    void SetNoReboot() { m_bNoReboot = 1; }

    std::wstring m_strTitle;
    std::wstring m_strMessage;
    int m_nCountdown;
    int m_bNoReboot = 0;
    UINT m_nTickMs = 1000;    // one count; tests make it short

    static constexpr UINT_PTR kTimerId = 888830;

protected:
    BOOL OnInitDialog() override;
    // Enter acts as the action button, Escape closes the notice.
    void OnOK() override { OnBnClickedAction(); }
    void OnCancel() override;
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnBnClickedAction();
    afx_msg void OnBnClickedSecond();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void EndProgram(bool bRestart);
    void ShowCount();

    CBrush m_brWhite;
    CButtonXP m_btnAction;
    CButtonXP m_btnSecond;
    EUI::CUIButton m_skinAction;
    EUI::CUIButton m_skinSecond;
    int m_nDpi = 96;

    DECLARE_MESSAGE_MAP()
};

class CWinPELoadDevice : public CDialog {
    DECLARE_DYNAMIC(CWinPELoadDevice)
public:
    // pOwner: the window it covers (the program's main window when null).
    explicit CWinPELoadDevice(CWnd* pOwner = nullptr);

protected:
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CBrush m_brWhite;

    DECLARE_MESSAGE_MAP()
};
