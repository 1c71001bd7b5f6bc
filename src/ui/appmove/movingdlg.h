// The app mover wizard's last page: the items of the job listed with their
// sizes and states, moved one after the other by a worker thread, with the
// whole progress, the item being moved and the time left above the list.
// The wizard's Next button stops the run while it goes and ends the wizard
// afterwards.
//
// The worker (CMoveRun) never touches a control: every change it has to show
// is sent to this page, whose own thread draws it; so is a question of the
// folder release (which programs to close), asked with the app mover's
// message box. The page waits for the worker before its window goes.
//
//     CPartSlimmingMovingDlg moving(&dlg);
//     dlg.AddPage(&moving, IDD_SLIMMING_MOVING);   // the job's items are moved when it shows
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "afx/xhtmlstatic.h"
#include "services/appmove/moveroad.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/disklist/appslistctrl.h"
#include "ui/skin/euiprogress.h"
#include "ui/wizard/wizdlg.h"

constexpr int IDC_MOVING_PERCENT = 1389;
constexpr int IDC_MOVING_PROGRESS = 1063;
constexpr int IDC_MOVING_CURRENT = 1386;
constexpr int IDC_MOVING_TIMELEFT = 1387;
constexpr int IDC_MOVING_SPARE = 1411;
constexpr int IDC_MOVING_FINAL = 1421;
constexpr int IDC_MOVING_LIST = 9788;

// The worker's messages to the page (sent): one event of the run, a release
// question, the wizard closed during the run (2428), the run has ended (2429).
constexpr UINT WM_MOVING_EVENT = WM_APP + 0x361;
constexpr UINT WM_MOVING_ASK = WM_APP + 0x362;
constexpr UINT WM_MOVING_STATUS = WM_APP + 0x363;  // a row's status into a string (wParam row)
constexpr UINT WM_MOVING_CLOSED = 2428;
constexpr UINT WM_MOVING_DONE = 2429;

class CPartSlimmingMovingDlg : public CWizPage, public ISlimmingMovingPage {
    DECLARE_DYNAMIC(CPartSlimmingMovingDlg)
public:
    explicit CPartSlimmingMovingDlg(CPartSlimmingDlg* pWizard);
    ~CPartSlimmingMovingDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    int OnWizardNext() override;
    int OnWizardFinish() override;
    void OnHelp() override;
    int GetNextPageId() override { return 0; }
    int IsFirstPage() override { return 0; }
    void OnDestroyPage() override;
    void OnSetActive() override;

    // ISlimmingMovingPage (the frame's stop question).
    int CurrentIndex() const override;
    void MarkNotMoved(int nIndex) override;
    void RepaintList() override;

    // A row's status text, asked from any thread.
    std::wstring StatusOf(int nRow) const;
    int Failed() const { return m_nFailed; }
    bool Finished() const { return m_bDone; }

    APPsListCtrl m_list;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void LoadItems();
    void StartWorker();
    void WaitForWorker();
    void ReleaseFolderRelease();
    void ShowSecondsLeft(int nSeconds);
    void SetStatus(int nRow, const std::wstring& strText);
    void EndSteps();
    void OnMoveDone();
    static unsigned __stdcall MoveItemsThreadProc(void* pContext);
    void MoveItemsThread();

    afx_msg void OnTimer(UINT_PTR nIdEvent);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnMovingEvent(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMovingAsk(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMovingClosed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMovingStatus(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMovingDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnIgnored(WPARAM, LPARAM) { return 0; }

    CPartSlimmingDlg* m_pFrame;
    WizardJob* m_pJob = nullptr;
    std::unique_ptr<CMoveRun> m_pRun;
    std::unique_ptr<CAskingFolderRelease> m_pRelease;
    IAppFolderRelease* m_pPrevRelease = nullptr;
    HANDLE m_hThread = nullptr;
    CXHTMLStatic m_final;
    EUI::CUIProgress m_skinProgress;
    CFont m_fontPercent;
    std::vector<HICON> m_icons;
    int m_nIndex = 0;
    int m_nSecondsLeft = 0;
    int m_nPercent = 0;
    int m_nFailed = 0;
    std::atomic<bool> m_bDone{false};
    bool m_bStopAsked = false;

    DECLARE_MESSAGE_MAP()
};
