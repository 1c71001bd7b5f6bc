// The success note that can count down to a restart. No road of the program
// opens it; it is kept whole so a road can. With the countdown the note
// writes the seconds left each second and, at the end, asks Windows to
// restart through the program's power function (applications that answer
// keep their say; nothing is forced closed); the stop button or OK ends the
// note before that. Results: IDOK.
//
//     CFinishSuccessMessageDlg dlg(true, 10, nullptr);
//     dlg.DoModal();
#pragma once

#include "afx/afxwin.h"
#include "afx/xhtmlstatic.h"
#include "ui/controls/buttonwin7.h"

#define IDD_FINISH_SUCCESS_DLG 5191
#define IDC_FINISH_SUCCESS_TEXT 1088
#define IDC_FINISH_SUCCESS_COUNT 1291
#define IDC_FINISH_SUCCESS_STOP 1292

class CFinishSuccessMessageDlg : public CDialog {
    DECLARE_DYNAMIC(CFinishSuccessMessageDlg)
public:
    CFinishSuccessMessageDlg(bool bCountDown, int nSeconds, CWnd* pParent);

    bool m_bCountDown = false;
    int m_nSeconds = 0;
    // Whether the countdown ran out and the restart was asked for.
    bool m_bRestartAsked = false;

    static constexpr UINT_PTR kTimerId = 10086;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnBnClickedStop();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void ShowSecondsLeft();

    CBrush m_brWhite;
    CButtonWin7 m_btnOK;
    CXHTMLStatic m_ctlText;
    bool m_bCounting = false;

    DECLARE_MESSAGE_MAP()
};
