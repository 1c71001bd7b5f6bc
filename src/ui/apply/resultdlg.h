// The small dialogs around a run of the queue: the engine's yes/no question
// (CPromptUserDlg: 1 for OK, -1 for Cancel, Escape or the close box) and the
// report of a run that ended with an error (CFinishNoteDlg).
#pragma once

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"

class IProgress;

#define IDD_PROMPT_USER_DLG 6024
#define IDD_FINISH_NOTE_DLG 259
#define IDC_RESULT_TEXT 6015

class CPromptUserDlg : public CDialog {
    DECLARE_DYNAMIC(CPromptUserDlg)
public:
    CPromptUserDlg();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CBrush m_brWhite;
    CButtonXP m_btnOK;
    CButtonXP m_btnCancel;

    DECLARE_MESSAGE_MAP()
};

class CFinishNoteDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CFinishNoteDlg)
public:
    CFinishNoteDlg();

    IProgress* m_pProgress = nullptr;   // the finished run's; not owned

protected:
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CBrush m_brWhite;
    CBrush m_brReport;
    CButtonXP m_btnOK;
    EUI::CUIButton m_skinOK;

    DECLARE_MESSAGE_MAP()
};
