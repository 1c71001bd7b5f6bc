// The restart dialog: the user confirms the restart that carries the queue
// over and chooses who runs it, WinPE or the boot-time program. Without the
// restart-only flag a ticked retry box sends the user back to the lock step
// (result 11). Results: IDOK restart in the chosen mode, 0 the Cancel button,
// IDCANCEL Escape or the close box, 11 lock again.
//
//     CRebootMsgDlg dlg(bAllowPe, nullptr);
//     dlg.SetEngine(pManager, pOperation);
//     if (bRestartOnly) { dlg.SetRestartOnly(); dlg.SetBootDiskChanged(bHint); }
//     if (dlg.DoModal() == IDOK) mode = dlg.IsPeMode() ? WinPE : boot time;
#pragma once

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiwndskin.h"

class IManager;
class IOperation;

#define IDD_REBOOT_MSG_DLG 5189
#define IDC_REBOOT_OK 1317
#define IDC_REBOOT_CANCEL 1196
#define IDC_REBOOT_HEADING 1218
#define IDC_REBOOT_RETRY 1319
#define IDC_REBOOT_NOTE 1318
#define IDC_REBOOT_DESCRIPTION 1178
#define IDC_REBOOT_PE 1366
#define IDC_REBOOT_PREOS 1367
// The help caption button.
#define IDC_REBOOT_HELP 5264

class CRebootMsgDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CRebootMsgDlg)
public:
    CRebootMsgDlg(bool bAllowPe, CWnd* pParent);

    void SetRestartOnly() { m_bRestartOnly = true; }
    void SetBootDiskChanged(bool b) { m_bBootDiskChanged = b; }
    // The manager and queue it looks at (the process-wide ones unless set).
    void SetEngine(IManager* pManager, IOperation* pOperation)
    {
        m_pManager = pManager;
        m_pOperation = pOperation;
    }
    bool IsPeMode() const { return m_bPeMode; }

    bool m_bPeMode = false;
    bool m_bAllowPe = false;
    bool m_bRestartOnly = false;
    bool m_bPreOsAllowed = true;
    bool m_bPreOsHidden = false;
    bool m_bForcePreOs = false;
    bool m_bBootDiskChanged = false;

    void OnCaptionButtonClick(int nId) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnBnClickedOk();
    afx_msg void OnBnClickedCancel();
    afx_msg void OnBnClickedPe();
    afx_msg void OnBnClickedPreOs();
    void SetMode(int nId);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    IManager* Manager() const;
    IOperation* Operation() const;
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    void Place(int nId, int x, int y, int cx, int cy);

    CBrush m_brWhite;
    HFONT m_hBold = nullptr;
    CButtonXP m_btnOK;
    CButtonXP m_btnCancel;
    EUI::CUIButton m_skinOK;
    EUI::CUIButton m_skinCancel;
    EUI::CUICheckBox m_skinRetry;
    IManager* m_pManager = nullptr;
    IOperation* m_pOperation = nullptr;
    int m_nDpi = 96;

public:
    ~CRebootMsgDlg() override;

    DECLARE_MESSAGE_MAP()
};
