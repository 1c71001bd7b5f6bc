// The Windows 11 readiness window: shows the readiness pages of the
// program's html\Win11 folder, runs the readiness tool when the page asks
// for the check (a link naming "begincheck"), and shows the results page
// with the tool's findings in its address's query. Pages of the same folder
// are shown here; every other link is the page's call to the program and
// goes through the page bridge (ui/bridge/pagebridge.h) as a script's
// CB_OpenURL would: the check, web addresses to the browser, the
// MBR-to-GPT conversion handed to the main window once the user agrees.
//
//     CCheckNewWinVersion dlg;
//     dlg.DoModal();
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "afx/afxwin.h"
#include "ui/bridge/pagebridge.h"
#include "ui/controls/htmlhost.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/updnotice.h"

#define IDD_CHECK_NEW_WIN 5578
#define IDC_WIN11_BROWSER 1473

// The readiness window's page: the browser control, whose sites answer as
// the page bridge's, or our page view. Its manager is enabled while it lives.
class CExplorer_check_new_win : public CHtmlViewHost {
public:
    CExplorer_check_new_win();
    ~CExplorer_check_new_win() override;

private:
    CCustomOccManager* m_pOccManager;
};

class CCheckNewWinVersion : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CCheckNewWinVersion)
public:
    explicit CCheckNewWinVersion(int bOpenedAutomatically = 0);
    ~CCheckNewWinVersion() override;

    // The readiness pages' folder beside the program.
    static std::wstring PagesFolder();
    // The view, for its owner and for tests.
    CExplorer_check_new_win& Browser() { return m_browser; }
    bool CheckRunning() const { return m_bWorker; }

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCancel() override;
    afx_msg LRESULT OnBeginCheck(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg void OnSize(UINT nType, int cx, int cy);

    afx_msg void OnDestroy();

    // A navigation the page asked for; true when it went to the bridge.
    bool OnLink(const std::wstring& strHref);
    void ShowPage(uim::Win11Page page, const std::wstring& strQuery);
    // Lets a running check go on alone: its findings are dropped.
    void AbandonWorker();
    void PlaceBrowser();
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }

    // What the worker leaves for the window; shared, so a worker the user
    // walked away from never writes into a closed window.
    struct CheckResult {
        std::mutex mutex;
        std::atomic<bool> bFinished{false};
        uim::Win11Findings findings;
    };

    int m_bOpenedAutomatically = 0;
    int m_nDpi = 96;
    std::wstring m_strLang;
    bool m_bOsFinding = false;          // the last finished check's os finding
    bool m_bWorker = false;             // a check's worker runs (or its findings wait)
    std::shared_ptr<CheckResult> m_pResult;
    CExplorer_check_new_win m_browser;

    DECLARE_MESSAGE_MAP()
};
