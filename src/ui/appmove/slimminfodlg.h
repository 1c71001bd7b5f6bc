// The app mover's message box: a title in the skinned caption, two lines of
// text, OK and, when asked for, a second button. Results: IDOK for OK (or
// Enter), IDCANCEL for the second button, Esc or the close command.
//
//     PartSlimmingInfoDlg dlg;
//     dlg.m_strTitle = GetObjectLang()->GetString(L"1883");
//     dlg.m_strText1 = FormatCheckedKey(L"1834", "%s", L"...", strDrive);
//     dlg.m_strText2 = GetObjectLang()->GetString(L"1835");
//     dlg.m_bTwoButtons = TRUE;
//     if (dlg.DoModal() == IDOK) ...
#pragma once

#include <string>

#include "ui/controls/buttonwin7.h"
#include "ui/controls/pngbtn.h"
#include "ui/update/infodlg.h"

#define IDD_APPMOVE_INFO 5513
#define IDC_APPMOVE_INFO_TEXT1 1412
#define IDC_APPMOVE_INFO_TEXT2 1413
#define IDC_APPMOVE_INFO_TITLE 1398
#define IDC_APPMOVE_INFO_CLOSE 1396

class PartSlimmingInfoDlg : public CInfoDlg {
    DECLARE_DYNAMIC(PartSlimmingInfoDlg)
public:
    explicit PartSlimmingInfoDlg(CWnd* pParent = nullptr);
    ~PartSlimmingInfoDlg() override;

    std::wstring m_strTitle;
    std::wstring m_strText1;
    std::wstring m_strText2;
    BOOL m_bTwoButtons = FALSE;
    // The caller's window, kept for the caller's sake.
    HWND m_hCaller = nullptr;

    static constexpr COLORREF kBlue = RGB(46, 141, 230);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnClose() { OnCancel(); }

    CBrush m_brBlue;
    CButtonXP m_btnOk;
    CButtonXP m_btnCancel;
    EUI::CUIButton m_skinOk;
    EUI::CUIButton m_skinCancel;
    PngBtn m_close;

    DECLARE_MESSAGE_MAP()
};
