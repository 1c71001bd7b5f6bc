// The up-to-date window: the update check found no newer release. It names
// the product and the program's version, says that this is the newest, and
// shows the maker's link (zxcfg.ini's AboutDlgLink when it names a web
// address, else language text 0338).
//
//     CCheckUpdateIsNewDlg dlg;
//     dlg.DoModal();
#pragma once

#include "afx/xhtmlstatic.h"
#include "ui/controls/buttonwin7.h"
#include "ui/update/infodlg.h"

#define IDD_CHECK_UPDATE_IS_NEW 5576
#define IDC_UPTODATE_ICON 1450
#define IDC_UPTODATE_MESSAGE 1407
#define IDC_UPTODATE_LINK 1466
#define IDC_UPTODATE_PRODUCT 1467
#define IDC_UPTODATE_OK 1195

class CCheckUpdateIsNewDlg : public CInfoDlg {
    DECLARE_DYNAMIC(CCheckUpdateIsNewDlg)
public:
    explicit CCheckUpdateIsNewDlg(CWnd* pParent = nullptr);
    ~CCheckUpdateIsNewDlg() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnOkButton();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CXHTMLStatic m_link;
    CButtonXP m_btnOk;
    EUI::CUIButton m_skinOk;

    DECLARE_MESSAGE_MAP()
};
