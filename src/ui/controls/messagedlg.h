// The generic message dialog: one message, which may use the HTML static's
// markup, on white with a single OK button. DoModal gives IDOK for OK and
// IDCANCEL when the dialog is closed otherwise.
//
//     CMessageDlg dlg(this);
//     dlg.m_strTitle = L" ";      // " " keeps the default title (text 0144)
//     dlg.m_strMessage = strText;
//     dlg.DoModal();
#pragma once

#include "afx/afxwin.h"
#include "afx/xhtmlstatic.h"
#include "ui/controls/buttonwin7.h"

// Template and controls of the dialog.
#define IDD_MESSAGE_DLG 6025
#define IDC_MESSAGE_TEXT 1218

class CMessageDlg : public CDialog {
    DECLARE_DYNAMIC(CMessageDlg)
public:
    explicit CMessageDlg(CWnd* pParent = nullptr);
    ~CMessageDlg() override;

    CString m_strTitle;     // " " keeps the default title; empty gives no title
    CString m_strMessage;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CBrush m_brushBack;
    CXHTMLStatic m_ctlMessage;
    CButtonXP m_btnOK;

    DECLARE_MESSAGE_MAP()
};
