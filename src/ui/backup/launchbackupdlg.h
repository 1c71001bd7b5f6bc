// The small window about the maker's backup product, KAVRO Stovian: its main
// button starts the installed product (found by its uninstall entry), or,
// when it is not installed, opens its download page in the browser; the
// second button closes. Each button sends one usage event (consent kept by
// the usage object).
//
//     CLaunchBackupDlg dlg;
//     dlg.DoModal();
#pragma once

#include <string>

#include "afx/afxwin.h"
#include "afx/xhtmlstatic.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"

constexpr int IDD_LAUNCH_BACKUP = 5257;
constexpr int IDC_LAUNCH_MAIN = 1353;
constexpr int IDC_LAUNCH_SECOND = 1222;
constexpr int IDC_LAUNCH_TEXT = 1354;
constexpr int IDB_LAUNCH_PICTURE = 5259;

class CLaunchBackupDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CLaunchBackupDlg)
public:
    CLaunchBackupDlg();
    ~CLaunchBackupDlg() override;

    int m_bFound = 0;
    std::wstring m_strPath;

protected:
    BOOL OnInitDialog() override;
    void SendEvent(const char* pszLabel);
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    afx_msg void OnPaint();
    afx_msg void OnLaunchOrDownload();
    afx_msg void OnCancelBackup();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CBrush m_brWhite;
    CBitmap m_bmpPicture;
    CXHTMLStatic m_text;
    EUI::CUIButton m_skinMain;
    EUI::CUIButton m_skinSecond;
    int m_nDpi = 96;

    DECLARE_MESSAGE_MAP()
};
