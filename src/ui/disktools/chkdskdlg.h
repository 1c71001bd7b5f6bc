// The file-system check of one partition by our check tool (winchk.exe beside
// the program), reporting only or repairing, with the tool's lines and its
// progress. A repair that cannot run now (the running Windows' partition, a
// volume that cannot be locked) is offered for Windows' check at the next
// start instead; nothing is ever dismounted by force.
//
// The check runs on a worker. The worker never touches a window and never
// waits for this one: it queues the tool's records in a run record it shares
// with the dialog and posts a note, and the dialog shows them. Stop ends the
// tool and waits for the worker a bounded time while handing messages on (a
// tool being started or ending may need this thread's windows to answer);
// a worker that outlives the wait keeps only the shared run record, so the
// dialog can close whatever the worker's timing.
//
//     CChkdskDlg dlg;
//     dlg.m_pPart = pPart; dlg.m_bRepair = 0;
//     dlg.DoModal();
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "afx/afxwin.h"
#include "ui/controls/buttonwin7.h"
#include "ui/controls/richeditgs.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiprogress.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/checkdlgmodel.h"

class IPart;

#define IDD_CHKDSK_DLG 201
#define IDC_CHKDSK_LOG 1062
#define IDC_CHKDSK_TOTAL_BAR 1063
#define IDC_CHKDSK_TOTAL_TEXT 1064
#define IDC_CHKDSK_STAGE_BAR 6036
#define IDC_CHKDSK_STAGE_TEXT 1066
#define IDC_CHKDSK_STAGE_LABEL 1169
#define IDC_CHKDSK_TOTAL_LABEL 1170

class CChkdskDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CChkdskDlg)
public:
    CChkdskDlg();
    ~CChkdskDlg() override;

    IPart* m_pPart = nullptr;
    int32_t m_bRepair = 0;
    // The boot-time line of the last scheduled check (empty when none).
    std::wstring m_strBootLine;
    // True while a worker runs; false when none ever ran or the last one ended.
    bool IsChecking() const { return m_hWorker != nullptr && !m_bFinished.load(); }

    // What the worker hands over: a record, or its end (bFailed: the tool
    // could not be run).
    struct Note {
        bool bEnd = false;
        bool bFailed = false;
        uim::CheckRecordView rec;
    };
    // One run, shared by the dialog and its worker; the worker holds its own
    // reference, so it may end after the dialog.
    struct CheckRun {
        CheckRun();
        ~CheckRun();
        std::mutex mx;
        std::deque<Note> notes;      // under mx
        HWND hWnd = nullptr;         // under mx; cleared when the dialog lets the run go
        HANDLE hStop = nullptr;      // set by Stop: the worker's waits end
        std::atomic<bool> bStopping{false};
        int32_t nDisk = 0;
        int64_t nStart = 0;
        int32_t nFs = 0;
        int32_t nRepair = 0;
        // Queues a note and tells the dialog, when there still is one.
        void Hand(const Note& note);
    };
    // The longest the stop waits for the worker to end.
    static constexpr DWORD kStopLimitMs = 8000;

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCancel() override;

    // The decisions before a run, then the worker.
    void StartCheckThread();
    // Asks, writes the boot-time line and restarts; reason 0 the running
    // Windows' partition, 1 a volume in use. False when it could not be written.
    BOOL ScheduleBootCheck(int nReason);
    // Ends the tool and waits for the worker (at most kStopLimitMs, messages
    // handed on); true when the worker has ended. Either way the worker is let go.
    bool StopAndWait();
    // The dialog stops listening to the current run.
    void LetRunGo();
    void Append(const std::wstring& str);
    void SetTitle(const std::wstring& str);
    void ShowRecord(const uim::CheckRecordView& v);
    std::wstring Text(const wchar_t* pszKey) const;

    static DWORD WINAPI ChkdskThread(LPVOID pParam);
    static int CheckRecordCallback(void* pRecord, void* pData);

    afx_msg void OnOkButton();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnRecords(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    std::shared_ptr<CheckRun> m_pRun;   // the current run; null before the first
    HANDLE m_hWorker = nullptr;
    std::atomic<bool> m_bFinished{true};
    bool m_bStopping = false;           // the user stopped the current run
    bool m_bInStop = false;             // StopAndWait is on the stack
    bool m_bProblems = false;           // the last run's finished record found errors
    int m_nDpi = 96;

    CButtonWin7 m_btnOK;
    EUI::CUIButton m_skinOK;
    EUI::CUIProgress m_skinTotal;
    EUI::CUIProgress m_skinStage;
    CRichEditCtrlGS m_log;
    CBrush m_brBk;

    DECLARE_MESSAGE_MAP()
};
