// The update-available window: names the new release and the program's own
// version, lists the release notes of the downloaded update information
// (ZXupgrade.ini beside the program, deleted once read) in the user's
// language, opens the download page in the browser, and, unless the user
// asked for the check, offers a box that stops the start-up notice for this
// release.
//
//     CCheckUpdateNewDLG dlg;
//     dlg.m_bManualCheck = 1;   // asked for by the user: no don't-remind box
//     dlg.DoModal();
#pragma once

#include <string>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/updnotice.h"

#define IDD_CHECK_UPDATE_NEW 5574
#define IDC_UPDATE_ICON 1450
#define IDC_UPDATE_NOREMIND 1451
#define IDC_UPDATE_DOWNLOAD 1452
#define IDC_UPDATE_VERSION 1458
#define IDC_UPDATE_INTRO 1459
#define IDC_UPDATE_NOTES 1469
#define IDC_UPDATE_HEADING 1470
#define IDC_UPDATE_NOREMIND_LABEL 1471

class CCheckUpdateNewDLG : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CCheckUpdateNewDLG)
public:
    explicit CCheckUpdateNewDLG(CWnd* pParent = nullptr);
    ~CCheckUpdateNewDLG() override;

    int m_bManualCheck = 0;

    // What the window read, for its owner and for tests.
    const uim::NewRelease& Release() const { return m_release; }
    int NoteLines() const { return m_nNoteLines; }

protected:
    BOOL OnInitDialog() override;
    void LoadVersionInfo();
    void ShowReleaseNotes();
    afx_msg void OnNoRemind();
    afx_msg void OnDownload();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    HFONT MakeFont(int nHeight, bool bBold) const;

    uim::UpdateNoticeLang m_lang;
    uim::NewRelease m_release;
    int m_nNotes = 0;
    int m_nNoteLines = 0;
    int m_nDpi = 96;
    HFONT m_hHeadFont = nullptr;     // 16 bold
    HFONT m_hVersionFont = nullptr;  // 13
    HFONT m_hIntroFont = nullptr;    // 16
    CBrush m_brWhite;
    CButtonXP m_btnDownload;
    EUI::CUIButton m_skinDownload;
    EUI::CUICheckBox m_skinNoRemind;

    DECLARE_MESSAGE_MAP()
};
