// The recovery-environment builder: one window walking through a welcome
// step, the choice of the tools to integrate into the Windows recovery
// environment and the build step, each a child window below the header
// band. Its decisions are uimodel/recoverybuilder.h's; what the recovery
// environment offers and the integration work itself come from the probe
// and the worker it is given (by default nothing is available and the
// worker has nothing to do).
//
//     CRecoveryToolBuilderDlg dlg(this);
//     dlg.DoModal();
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiprogress.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/recoverybuilder.h"

#define IDD_RECOVERY_BUILDER 5167
#define IDD_RECOVERY_WELCOME 5174
#define IDD_RECOVERY_SELECT 5168
#define IDD_RECOVERY_BUILD 5169
#define IDC_RECOVERY_BACK 1191
#define IDC_RECOVERY_NEXT 11192
#define IDC_RECOVERY_CANCEL 11193
#define IDC_RECOVERY_FOURTH 11194
#define IDC_RECOVERY_ACTION 11195
#define IDC_RECOVERY_BAND 1004
#define IDC_RECOVERY_WELCOME_TEXT 1305
#define IDC_RECOVERY_SELECT_TEXT 1306
#define IDC_RECOVERY_PROGRAM 1307
#define IDC_RECOVERY_BACKUP 1125
#define IDC_RECOVERY_BAR 1009

class CRecoveryToolBuilderDlg;

// A step's child window: white, transparent text.
class CRecoveryStepDlg : public CDialog {
public:
    CRecoveryStepDlg(UINT nTemplate, CRecoveryToolBuilderDlg* pOwner);

protected:
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // Enter and Escape belong to the builder.
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CRecoveryToolBuilderDlg* m_pOwner;
    CBrush m_brWhite;

    DECLARE_MESSAGE_MAP()
};

class CRecoveryToolBuilderDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CRecoveryToolBuilderDlg)
public:
    explicit CRecoveryToolBuilderDlg(CWnd* pParent = nullptr);
    ~CRecoveryToolBuilderDlg() override;

    // What the recovery environment offers; none by default.
    uim::RecoveryEnvProbe m_probe;
    // The integration work, run on a thread of its own; the folder name is
    // the program's (language text 1625), empty when the program is not
    // integrated. Returns at once by default.
    std::function<void(const uim::RecoveryToolOptions&, const std::wstring& strProgramName)> m_pfnBuild;
    // The marker file; empty: below the common application-data folder.
    std::wstring m_strMarkerPath;

    const uim::CRecoveryBuilderModel& Model() const { return m_model; }

    static constexpr UINT WM_RECOVERY_BUILT = WM_APP + 0x103;

    // A click on one of the selection's boxes (from the selection child).
    void OnBoxClicked(int nId);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { OnBnClickedCancel(); }
    void OnCaptionButtonClick(int nId) override;
    afx_msg void OnBnClickedBack();
    afx_msg void OnBnClickedNext();
    afx_msg void OnBnClickedCancel();
    afx_msg void OnBnClickedAction();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnBuilt(WPARAM, LPARAM);
    afx_msg LRESULT OnQueryDragIcon(WPARAM, LPARAM);

    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    void Show();
    void StartWorker();
    bool Ask(const wchar_t* pszKey);
    void Message(const wchar_t* pszKey, UINT nIcon, const std::wstring& strText = std::wstring());
    void Refuse(const uim::RecoveryClick& c);

    uim::CRecoveryBuilderModel m_model;
    CRecoveryStepDlg m_welcome;
    CRecoveryStepDlg m_select;
    CRecoveryStepDlg m_build;
    CButtonXP m_btnBack, m_btnNext, m_btnCancel, m_btnAction;
    EUI::CUIButton m_skinBack, m_skinNext, m_skinCancel, m_skinAction;
    EUI::CUICheckBox m_skinProgram, m_skinBackup;
    EUI::CUIProgress m_skinBar;
    CBrush m_brWhite;
    HICON m_hIcon = nullptr;
    std::thread m_worker;
    std::wstring m_strProgramName;
    int m_nDpi = 96;

    DECLARE_MESSAGE_MAP()
};
