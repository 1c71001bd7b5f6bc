// The Windows 11 readiness window: shows the readiness pages of the
// program's html\Win11 folder, runs the readiness tool when the page asks
// for the check (a link naming "begincheck"), and shows the results page
// with the tool's findings in its address's query. Links follow one rule
// (uim::DecideWin11Link): web addresses go to the browser through the
// shell, pages of the same folder are shown here, the MBR-to-GPT page hands
// the conversion to the main window when the check asked for it.
//
//     CCheckNewWinVersion dlg;
//     dlg.DoModal();
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "afx/afxwin.h"
#include "afx/htmlpagectrl.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/updnotice.h"

#define IDD_CHECK_NEW_WIN 5578
#define IDC_WIN11_BROWSER 1473

// Sent to the window to start the check; answered 0.
constexpr UINT MsgBeginWin11Check = 6003;

// The page view of the readiness window.
class CExplorer_check_new_win : public CHtmlPageCtrl {
    DECLARE_DYNAMIC(CExplorer_check_new_win)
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
    bool CheckRunning() const { return m_pWorker != nullptr; }

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCancel() override;
    afx_msg LRESULT OnBeginCheck(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg void OnSize(UINT nType, int cx, int cy);

    void OnLink(const std::wstring& strHref);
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
    std::unique_ptr<std::thread> m_pWorker;
    std::shared_ptr<CheckResult> m_pResult;
    CExplorer_check_new_win m_browser;

    DECLARE_MESSAGE_MAP()
};
