// The progress of a preparation for a restart mode: a picture, a bar with
// its percentage, and a button with which the user asks to close (the
// window stays until the work is finished). A worker writes the five fields
// from its own thread; the window's timer reads them. Results: 1 the work
// finished, 0 it failed, 1222 the user had asked to close.
//
//     CRestartModDlg dlg;
//     std::thread worker([&] { dlg.m_nTotal = n; dlg.m_nState = 1; ...; dlg.m_nState = 3; });
//     const INT_PTR n = dlg.DoModal();
#pragma once

#include <atomic>
#include <cstdint>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"

#define IDD_RESTART_MOD_DLG 5199
#define IDC_RESTART_MOD_CLOSE 1222
#define IDC_RESTART_MOD_BAR 1223
#define IDC_RESTART_MOD_TEXT 1224
#define IDC_RESTART_MOD_PERCENT 1225

class CRestartModDlg : public CDialog {
    DECLARE_DYNAMIC(CRestartModDlg)
public:
    CRestartModDlg();

    // Written by the worker.
    std::atomic<int> m_nState{0};        // 0 not started, 1 or 2 running, 3 finished
    std::atomic<uint32_t> m_nDone{0};
    std::atomic<uint32_t> m_nTotal{0};
    std::atomic<int> m_bError{0};
    // Set when the user pressed the close button.
    std::atomic<int> m_bCloseRequested{0};

    static constexpr UINT_PTR kTimerId = 272;
    static constexpr UINT kTimerMs = 100;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnBnClickedClose();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // The work decides when the window ends: Escape and Enter do nothing.
    void OnOK() override {}
    void OnCancel() override {}

    CBrush m_brWhite;
    CButtonXP m_btnClose;

    DECLARE_MESSAGE_MAP()
};
