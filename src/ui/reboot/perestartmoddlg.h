// The restart into the WinPE image by the program's own means: a progress
// window whose worker makes the next start boot the image once and writes
// the resume marker, and the small choice between the two restart modes.
// No road of the program opens them yet; a caller runs one modally and
// restarts the computer when the progress window ends with 0.
//
//     CPeRestartModDlg dlg(this);
//     if (dlg.DoModal() == 0)
//         RebootComputer();
//
// Results of CPeRestartModDlg: 0 entry and marker in place; -1 cancelled
// (what the worker had made is taken back); IDCANCEL the worker failed;
// IDOK the time limit passed without an end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "afx/afxwin.h"
#include "boot/perestart.h"
#include "ui/controls/buttonwin7.h"
#include "ui/controls/windowtip.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"

class IBootQuickCfg;

#define IDD_PE_RESTART_MOD_DLG 5201
#define IDC_PE_RESTART_PERCENT 1225
#define IDC_PE_RESTART_NOTE 1218
#define IDC_PE_RESTART_BAR 1063
#define IDC_PE_RESTART_HIDDEN 1322
#define IDC_PE_RESTART_INFO 1318
#define IDC_PE_RESTART_CANCEL 1196
#define IDD_RESTART_OK_DLG 5202
#define IDC_RESTART_OK_PE 1288
#define IDC_RESTART_OK_PREOS 1289
#define IDC_RESTART_OK_TEXT 1290
#define IDC_RESTART_OK_PE_TIP 1294
#define IDC_RESTART_OK_PREOS_TIP 1295
#define IDC_RESTART_OK_QUESTION 1297
#define IDC_RESTART_OK_HINT_TIP 1298
#define IDC_RESTART_OK_BACK 1083

class CPeRestartModDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CPeRestartModDlg)
public:
    explicit CPeRestartModDlg(CWnd* pParent = nullptr);
    ~CPeRestartModDlg() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Where the image "kvpe.iso" is looked for; empty: the program's folder.
    std::wstring m_strProgramFolder;
    // The resume marker; empty: the root of the Windows drive.
    std::wstring m_strMarker;
    // Makes the boot configuration the worker uses; empty: the real one,
    // logging to Log\PeRestart.log.
    std::function<std::unique_ptr<IBootQuickCfg>()> m_pfnMakeCfg;
    UINT m_nTickMs = 888;
    uint32_t m_nLimitMs;

    // The record shared with the worker; it stays valid after the dialog.
    std::shared_ptr<PeRestartProgress> Progress() const { return m_pProgress; }

    static constexpr UINT_PTR kTimerId = 16877704;
    static constexpr UINT WM_PE_RESTART_STATE = WM_APP + 0x104;

protected:
    BOOL OnInitDialog() override;
    // Escape asks like the close request; Enter does nothing.
    void OnOK() override {}
    void OnCancel() override { OnBnClickedCancel(); }
    void OnCaptionButtonClick(int nId) override;
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg void OnBnClickedCancel();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnWorkerState(WPARAM, LPARAM);
    void Step();
    std::unique_ptr<IBootQuickCfg> MakeCfg();

    std::shared_ptr<PeRestartProgress> m_pProgress;
    CBrush m_brWhite;
    CButtonXP m_btnCancel;
    EUI::CUIButton m_skinCancel;
    CWindowTip m_tip;
    DWORD m_dwStart = 0;
    bool m_bAsking = false;
    bool m_bEnded = false;
    int m_nDpi = 96;

    DECLARE_MESSAGE_MAP()
};

class CRestartOkDlg : public CDialog {
    DECLARE_DYNAMIC(CRestartOkDlg)
public:
    explicit CRestartOkDlg(CWnd* pParent = nullptr);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    int m_nMode = 0;  // 0 WinPE mode, 1 PreOS mode
    std::wstring m_strText;
    int m_bAllowPe = 1;
    int m_bDisableBack = 0;
    // The system's major version; 0: the running system's.
    DWORD m_dwMajorVersion = 0;

    static constexpr INT_PTR kBack = 11;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnBnClickedMode();
    afx_msg void OnBnClickedBack();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CBrush m_brBack;
    CButtonWin7 m_btnOk;
    CButtonWin7 m_btnCancel;
    CButtonWin7 m_btnBack;
    CWindowTip m_tip;

    DECLARE_MESSAGE_MAP()
};
