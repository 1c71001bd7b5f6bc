// A dialog whose whole client area is an HTML page: the program's page
// resource 593 or a page the owner names, placed where the owner says. The
// page's "ButtonOK" element ends the dialog with IDOK; "ButtonCancel", Esc
// and the close box leave it open while its page is shown (the page has its
// own way out), and close it when the page could not be shown.
//
//     CHtmlDlg dlg;
//     dlg.SetPage(strFolder + L"\\notice.html");
//     dlg.SetRect(CRect(100, 100, 600, 500));
//     if (dlg.DoModal() == IDOK) ...
#pragma once

#include <string>

#include "afx/afxwin.h"
#include "ui/controls/htmlhost.h"

#define IDD_HTML_DLG 5200
#define IDR_HTML_DLG_PAGE 593

class CHtmlDlg : public CDialog {
    DECLARE_DYNAMIC(CHtmlDlg)
public:
    CHtmlDlg();
    ~CHtmlDlg() override;

    void SetRect(const RECT& rc);
    void SetPage(const std::wstring& strPage);

    const CHtmlViewHost& Host() const { return m_host; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;
    afx_msg void OnSize(UINT nType, int cx, int cy);
    // A page element's click: "ButtonOK" or "ButtonCancel".
    bool OnElement(const std::wstring& strUrl);

    std::wstring m_strPage;
    int m_bHasPage = 0;
    RECT m_rect = {};
    int m_bHasRect = 0;
    CHtmlViewHost m_host;

    DECLARE_MESSAGE_MAP()
};
