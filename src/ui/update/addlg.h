// The news window: news.html, which the main window downloaded beside the
// program, in a small window at the screen's lower right, with a
// don't-show-again box that shares cfg.ini [ZX] POPUPMESSAGE with the
// update notice (the update information's FORCEPOPUPMESSAGE removes the
// box). It is modeless and owned by the main window; the page is a
// downloaded one and runs without the page bridge. Open makes one on the
// heap that frees itself when its window goes.
//
//     CAdDlg::Open();
#pragma once

#include "afx/afxwin.h"
#include "ui/controls/htmlctrl.h"

#define IDD_NEWS 6021
#define IDC_NEWS_DONT_SHOW 1192

class CAdDlg : public CDialog {
    DECLARE_DYNAMIC(CAdDlg)
public:
    CAdDlg();
    ~CAdDlg() override;

    // A news window of its own, shown half a second later; null when it
    // could not be made.
    static CAdDlg* Open();
    // News windows whose objects exist.
    static int Alive();

    const CHtmlCtrl& Html() const { return m_html; }
    static constexpr UINT_PTR kTimerPlace = 1000;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;
    void OnOK() override;
    void PostNcDestroy() override;
    afx_msg void OnDontShowAgain();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CHtmlCtrl m_html;
    CBrush m_brWhite;
    int m_cxClient = 0;
    int m_cyClient = 0;
    bool m_bOwnsItself = false;

    DECLARE_MESSAGE_MAP()
};
