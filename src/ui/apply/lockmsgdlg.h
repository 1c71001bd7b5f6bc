// The prompt shown when a volume cannot be locked: a message, an information
// icon, and two buttons. Results: 11 the retry button, 0 the other button,
// 12 the window closed from its title bar (or Escape).
//
//     CLockVolumeMsgDlg dlg;
//     switch (dlg.DoModal()) { case 11: lock again; case 0: go on; case 12: stop; }
#pragma once

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"

#define IDD_LOCK_MSG_DLG 5192
#define IDC_LOCK_MSG_TEXT 1218
#define IDC_LOCK_MSG_ICON 1318
#define IDC_LOCK_MSG_RETRY 1324
#define IDC_LOCK_MSG_OTHER 1325

class CLockVolumeMsgDlg : public CDialog {
    DECLARE_DYNAMIC(CLockVolumeMsgDlg)
public:
    CLockVolumeMsgDlg();

    static constexpr int kRetry = 11;
    static constexpr int kOther = 0;
    static constexpr int kClosed = 12;
    static constexpr COLORREF kBandColour = RGB(0xE6, 0xE6, 0xE6);

    // The grey band along the bottom: 50 pixels at 96 pixels per inch.
    int BandHeight() const { return ::MulDiv(50, m_nDpiX, 96); }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { EndDialog(kClosed); }
    afx_msg void OnBnClickedRetry() { EndDialog(kRetry); }
    afx_msg void OnBnClickedOther() { EndDialog(kOther); }
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CBrush m_brWhite;
    CButtonXP m_btnRetry;
    CButtonXP m_btnOther;
    EUI::CUIButton m_skinRetry;
    EUI::CUIButton m_skinOther;
    int m_nDpiX = 0;

    DECLARE_MESSAGE_MAP()
};
