// The wizard framework: CWizDialog, a modal dialog that owns an ordered list
// of pages, the Back, Next, Help and Cancel buttons and a coloured header
// band, and CWizPage, a child dialog that is one step. One page is shown at
// a time between the header band (the bottom of control 1004) and the
// button row (the top of control 1003). The pages decide the road (uim::WizNav
// carries it out); the wizard makes, places and hides their windows.
//
//     CRecoveryPartitionDlg dlg(pMainWnd);    // adds its pages itself
//     dlg.DoModal();
//     if (dlg.m_bAccepted) ...
//
// Page windows are made the first time they are shown and kept, hidden,
// until the wizard ends, so what the user entered survives Back and Next.
// Pages share the wizard's data through GetWizardData().
#pragma once

#include <vector>

#include "afx/afxwin.h"
#include "uimodel/wiznav.h"

class CButtonWin7;
namespace EUI {
class CUIWndSkin;
class CUIButton;
} // namespace EUI

// Control ids of the wizard templates.
constexpr int IDC_WIZ_NEXT = 1000;
constexpr int IDC_WIZ_BACK = 6016;
constexpr int IDC_WIZ_HELP = 1002;
constexpr int IDC_WIZ_HEADER = 1004;     // its bottom is the top of the page area
constexpr int IDC_WIZ_BUTTONROW = 1003;  // its top is the bottom of the page area
constexpr int IDC_WIZ_PICTURE = 6042;    // the header picture, shown with every page
constexpr int IDC_WIZ_CAPTION_HELP = 5264;

// The pages' colours: the frame around a page's list, and the chosen and the
// other panel of a page that offers two ways.
constexpr COLORREF kWizListFrame = RGB(0xDF, 0xE4, 0xEC);    // colour value 0xECE4DF
constexpr COLORREF kWizPanelChosen = RGB(0xD1, 0xE9, 0xFF);  // 0xFFE9D1
constexpr COLORREF kWizPanelOther = RGB(0xF1, 0xF4, 0xF8);   // 0xF8F4F1

class CWizDialog;

class CWizPage : public CDialog, public uim::IWizNavPage {
    DECLARE_DYNAMIC(CWizPage)
public:
    CWizPage(UINT nPageId, CWizDialog* pWizard);
    ~CWizPage() override;

    int GetPageId() const { return m_nPageId; }
    const CString& GetTitle() const { return m_strTitle; }
    void SetTitle(const wchar_t* psz) { m_strTitle = psz; }
    const CString& GetSubTitle() const { return m_strSubTitle; }
    void SetSubTitle(const wchar_t* psz) { m_strSubTitle = psz; }

    // ---- the page's overridables, with the framework's defaults ----
    int OnCreatePage() override { return 1; }
    void OnDestroyPage() override {}
    int OnKillActive() override { return 1; }
    void OnSetActive() override {}
    virtual int OnPageReserved() { return 1; }
    int OnWizardBack() override { return 0; }
    int OnWizardNext() override { return 0; }
    virtual int OnWizardFinish() { return 1; }
    virtual void OnHelp() {}
    int GetNextPageId() override { return 0; }
    int GetPrevPageId() override { return 0; }
    int IsFirstPage() override { return 0; }
    int OnEnterPage() override { return 0; }
    int QueryCancel() override { return 0; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

    CBrush m_brBackground;
    CWizDialog* m_pWizard;
    CString m_strTitle;
    CString m_strSubTitle;
    int m_bCreated = 0;
    int m_bActive = 0;
    int m_nPageId;

protected:
    BOOL OnInitDialog() override;
    // Enter and Escape never end a page.
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // Page templates are made 700 x 355 (96-DPI pixels); the wizard then fits them.
    int Scaled(int n) const;

    DECLARE_MESSAGE_MAP()
};

class CWizDialog : public CDialog, public uim::IWizNavHost {
    DECLARE_DYNAMIC(CWizDialog)
public:
    CWizDialog(UINT nIDTemplate, CWnd* pParent);
    ~CWizDialog() override;

    void AddPage(CWizPage* pPage, int nId);
    BOOL ShowPage(CWizPage* pPage);
    BOOL StartFirstPage();
    CWizPage* GetPage(int nId) const;
    CWizPage* GetActivePage() const;
    int GetActivePageIndex() const { return m_nav.ActiveIndex(); }
    CWizPage* GetFirstPage() const;
    BOOL HideActivePage();
    BOOL DestroyPage(CWizPage* pPage);
    // Enables or disables a button and repaints it at once (skinned buttons
    // show the new state without waiting).
    void EnableNext(bool bEnable) override;
    void EnableBack(bool bEnable) override;
    void SetNextText(const wchar_t* psz);
    void* GetWizardData() const { return m_pWizardData; }
    void SetWizardData(void* p) { m_pWizardData = p; }
    void ResetResult()
    {
        m_bAccepted = 1;
        m_bSwitchToMigration = 0;
    }
    int Count() const { return static_cast<int>(m_listPages.size()); }

    // The commands, for the pages that advance by a button of their own.
    void OnWizardNextCmd();
    void OnWizardBackCmd();
    void OnHelpCmd();
    void OnCancelCmd() { OnCancel(); }

    std::vector<CWizPage*> m_listPages;
    void* m_pWizardData = nullptr;
    int m_bAccepted = 1;
    int m_bSwitchToMigration = 0;

protected:
    BOOL OnInitDialog() override;
    // Cancel: the active page may refuse (the wizard stays open and keeps its
    // result); otherwise the wizard ends cancelled, not accepted.
    void OnCancel() override;
    void OnOK() override {}
    // The standard frame of the skinned wizards: 700 x 500, the skin with its
    // help caption button, the buttons placed, skinned and captioned.
    void SetupStandardFrame(EUI::CUIWndSkin* pSkin);
    int Scaled(int n) const;

    // ---- what the road asks of the window ----
    bool CreatePageWindow(int i) override;
    void HidePageWindow(int i) override;
    void ShowPageWindow(int i) override;
    void DestroyPageWindow(int i) override;
    void EnableButton(int nId, bool bEnable);

    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    uim::WizNav m_nav;
    CBrush m_brWhite;
    EUI::CUIButton* m_pSkinNext = nullptr;
    EUI::CUIButton* m_pSkinBack = nullptr;
    CButtonWin7* m_pHelpButton = nullptr;
    CButtonWin7* m_pCancelButton = nullptr;
    CBitmap m_bmpPicture;
    int m_nDpi = 96;

    DECLARE_MESSAGE_MAP()
};

// Help for a topic (a page file name such as "copydiskwizard.html"): the
// online tutorials for languages that have them, else the help program
// beside this one with the topic.
void OpenHelpTopic(CWnd* pOwner, const char* pszTopic);
// Help from a language text: a web address opens in the browser; any other
// text is a topic of the help program.
void OpenHelpText(CWnd* pOwner, const std::wstring& strText);

// The thin frame the wizard pages draw one pixel outside a list of theirs
// (the page's coordinates); bFill paints the inside white first, for a list
// that leaves the frame's inside to the page. bOpenTop leaves the row above
// the list alone, where its header's edge is.
void DrawWizListFrame(CDC& dc, CWnd& page, CWnd& list, bool bFill, bool bOpenTop = false);
