// About: the product and its version, a second line, and the maker's link
// (zxcfg.ini's AboutDlgLink when it names a web address, else language text
// 0338), on a white window of 580 x 260 with OK at its lower right. F1 in it
// opens nothing.
#pragma once

#ifdef _WIN32
#include "afx/xhtmlstatic.h"
#include "ui/controls/buttonwin7.h"
#include "ui/update/infodlg.h"

#define IDD_ABOUTBOX 100
#define IDC_ABOUT_TITLE 1086
#define IDC_ABOUT_SECOND 1087
#define IDC_ABOUT_LINK 1088

class CAboutDlg : public CInfoDlg {
    DECLARE_DYNAMIC(CAboutDlg)
public:
    CAboutDlg();
    ~CAboutDlg() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnPaint();
    afx_msg LRESULT OnHelpInfo(WPARAM wParam, LPARAM lParam);

    CButtonXP m_btnOK;
    EUI::CUIButton m_skinOK;
    CStatic m_title;
    CStatic m_second;
    CXHTMLStatic m_link;

    DECLARE_MESSAGE_MAP()
};
#endif
