// The check for updates the user asks for: a small window that says it is
// looking while a worker downloads the update information (ZXupgrade.ini
// beside the program, address language text 3147), then compares its
// version with the program's and opens the update-available window (without
// its don't-remind box) or the up-to-date window, and ends. A download that
// fails says so (0143) and ends the window. The older road of upgrade.ini
// and its update page (timers 0 and 1) answers a notice with id 0, which no
// road of the program sends.
//
//     CCheckUpdateDlg dlg;
//     dlg.DoModal();
#pragma once

#include <memory>

#include "services/checkupdate.h"
#include "ui/update/infodlg.h"

#define IDD_CHECK_UPDATE 255
#define IDC_CHECK_UPDATE_STATUS 1030

class CCheckUpdateDlg : public CInfoDlg {
    DECLARE_DYNAMIC(CCheckUpdateDlg)
public:
    explicit CCheckUpdateDlg(CWnd* pParent = nullptr);
    ~CCheckUpdateDlg() override;

    // Timer ids: the older update file, the update page, the update information.
    static constexpr UINT_PTR kTimerUpgradeIni = 0;
    static constexpr UINT_PTR kTimerUpgradePage = 1;
    static constexpr UINT_PTR kTimerUpdateInfo = 3;
    // What the last tick decided, for tests: which result window opened.
    enum Result { ResultNone, ResultNewer, ResultCurrent, ResultFailed, ResultPage, ResultNotNewer };
    Result LastResult() const { return m_result; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override;
    afx_msg LRESULT OnDownloadProgress(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();

    void OnUpdateInfo();
    void OnUpgradeIni();
    void OnUpgradePage();

    std::unique_ptr<CUpdateCheck> m_pCheck;
    std::unique_ptr<CUpdateCheck> m_pPage;     // the update page's download
    Result m_result = ResultNone;

    DECLARE_MESSAGE_MAP()
};
