// The update page: upgrade.html, which the older update road downloaded
// beside the program, shown in an HTML control, with a box that switches the
// automatic update page on or off (cfg.ini [ZX] CHECKUPDATE) and a close
// button. The page is a downloaded one: it runs without the page bridge.
//
//     CShowHtmlDlg dlg;
//     dlg.DoModal();
#pragma once

#include "ui/controls/buttonwin7.h"
#include "ui/controls/htmlctrl.h"
#include "ui/skin/euictl.h"
#include "ui/update/infodlg.h"

#define IDD_SHOW_HTML 5082
#define IDC_SHOW_HTML_AUTO 1179

class CShowHtmlDlg : public CInfoDlg {
    DECLARE_DYNAMIC(CShowHtmlDlg)
public:
    explicit CShowHtmlDlg(CWnd* pParent = nullptr);
    ~CShowHtmlDlg() override;

    const CHtmlCtrl& Html() const { return m_html; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnCheckUpdateBox();
    afx_msg void OnPaint();

    CHtmlCtrl m_html;
    CButtonXP m_btnClose;
    EUI::CUIButton m_skinClose;
    EUI::CUICheckBox m_skinBox;

    DECLARE_MESSAGE_MAP()
};
