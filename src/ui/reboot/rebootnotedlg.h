// The older form of the restart dialog: the lock prompt runs first, then a
// note names the volumes that could not be locked and one box chooses WinPE
// for the restart. No road of the program opens it; it is kept whole so a
// road can. Results: IDOK restart (m_bPeMode the mode), 11 lock again (from
// the prompt or the back button), 0 the prompt was closed, IDCANCEL Cancel.
//
//     CRebootNoteDlg dlg(L"E: F:", bAllowPe, nullptr);
//     if (dlg.DoModal() == IDOK) mode = dlg.m_bPeMode ? WinPE : boot time;
#pragma once

#include <string>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiwndskin.h"

class IManager;

#define IDD_REBOOT_NOTE_DLG 5190
#define IDC_REBOOT_NOTE_BACK 1083
#define IDC_REBOOT_NOTE_VOLUMES 1084
#define IDC_REBOOT_NOTE_MODE 1085
#define IDC_REBOOT_NOTE_PE_BOX 1319
#define IDC_REBOOT_NOTE_PE_TEXT 1320
#define IDC_REBOOT_NOTE_CANCEL 1196
#define IDC_REBOOT_NOTE_HELP 5264

class CRebootNoteDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CRebootNoteDlg)
public:
    CRebootNoteDlg(const std::wstring& strVolumes, bool bAllowPe, CWnd* pParent);
    ~CRebootNoteDlg() override;

    // The manager whose first layout the duplicate-disk test reads (the
    // process-wide one unless set).
    void SetManager(IManager* pManager) { m_pManager = pManager; }

    std::wstring m_strVolumes;
    bool m_bDisableBack = false;
    bool m_bAllowPe = false;
    bool m_bPeMode = false;

    void OnCaptionButtonClick(int nId) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    // Escape is swallowed; the Cancel button has an id of its own.
    void OnCancel() override {}
    afx_msg void OnBnClickedCancel() { EndDialog(IDCANCEL); }
    afx_msg void OnBnClickedBack() { EndDialog(11); }
    afx_msg void OnBnClickedPeBox();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CBrush m_brWhite;
    CButtonWin7 m_btnBack;
    CButtonXP m_btnOK;
    CButtonXP m_btnCancel;
    EUI::CUIButton m_skinOK;
    EUI::CUIButton m_skinCancel;
    EUI::CUICheckBox m_skinPeBox;
    IManager* m_pManager = nullptr;

    DECLARE_MESSAGE_MAP()
};
