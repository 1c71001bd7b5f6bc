// The dialog in which the queue runs. A worker thread switches AutoPlay off,
// binds a progress object to the dialog and runs the operation object's
// Execute; the progress object sends the dialog its updates, which move the
// bars, show the running operation and its log, ask the engine's questions
// and hand the user's Cancel to the engine. At the end the dialog reports
// the outcome, posts the finish message to the main window and closes.
//
//     CProgressDlg dlg(nullptr);
//     dlg.m_bCheckBeforeApply = ...;
//     dlg.DoModal();
#pragma once

#include <mutex>
#include <vector>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euictl.h"
#include "ui/skin/euiprogress.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/applytext.h"

class IManager;
class IOperation;
class IProgress;

#define IDD_PROGRESS_DLG 179
#define IDC_PRG_LOG 1007
#define IDC_PRG_CURRENT_BAR 1009
#define IDC_PRG_TOTAL_BAR 1010
#define IDC_PRG_CURRENT_PERCENT 1057
#define IDC_PRG_TOTAL_PERCENT 1058
#define IDC_PRG_TOTAL_TEXT 1169
#define IDC_PRG_CURRENT_TEXT 1170
#define IDC_PRG_STATUS 1070
#define IDC_PRG_DOTS 1056
#define IDC_PRG_YES_TO_ALL 8888
#define IDC_PRG_SHUTDOWN 1126
#define IDC_PRG_WEB 1309
// The picture at the dialog's top left.
#define IDB_PRG_HEADER 5165

// Posted to the main window when a run is over (wParam, lParam 0).
constexpr UINT kMsgExecutionDone = 7388;
// Posted by the worker when it has left Execute.
constexpr UINT kMsgApplyWorkerDone = 0x1C75;
constexpr UINT_PTR kProgressDotsTimer = 12300;

class CProgressDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CProgressDlg)
public:
    explicit CProgressDlg(CWnd* pParent = nullptr);
    ~CProgressDlg() override;

    // The queue to run (the process-wide one unless set).
    void SetOperation(IOperation* pOperation) { m_pOperation = pOperation; }
    // The manager whose layouts the queue holds (the process-wide one unless set).
    void SetManager(IManager* pManager) { m_pManager = pManager; }

    int m_bCheckBeforeApply = 0;
    int m_bCarryOverAllowed = 0;
    int m_bResume = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg LRESULT OnProgress(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnGetLogText(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSetLogText(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    afx_msg void OnBnClickedWebLink();

    static DWORD WINAPI ProgressApplyThread(LPVOID pParam);
    void ShowStepHeader(IProgress* pProgress, IOperation* pOperation);
    void Finish(IProgress* pProgress);
    void EndRun();
    void WaitWorker();

    IOperation* m_pOperation = nullptr;
    IManager* m_pManager = nullptr;
    int m_bCarriedOver = 0;
    // The worker's progress object while it runs Execute; the Cancel
    // handler reads it under the lock the worker takes to clear it.
    IProgress* m_pProgress = nullptr;
    std::mutex m_mtxProgress;
    int m_bCancelRequested = 0;
    HANDLE m_hThread = nullptr;
    std::vector<uim::TextRange> m_vecBoldRanges;
    int m_nLastStep = -1;
    int m_nLastCancelable = -1;   // unset until the first update
    int m_nDots = 0;
    DWORD m_dwDotsTime = 0;
    bool m_bDotsStarted = false;
    bool m_bEnded = false;
    int m_nDpi = 96;
    CBrush m_brWhite;
    CButtonXP m_btnCancel;
    EUI::CUIButton m_skinCancel;
    CButtonXP m_btnWeb;
    EUI::CUIButton m_skinWeb;
    EUI::CUIProgress m_skinBars[2];
    EUI::CUICheckBox m_skinYesToAll;
    EUI::CUICheckBox m_skinShutdown;
    CBitmap m_bmHeader;

    DECLARE_MESSAGE_MAP()
};

// Set while a run or the reload after it holds the disks: the main window
// ignores volume arrivals and removals meanwhile.
extern volatile int g_bDisksBusy;
