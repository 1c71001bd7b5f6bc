// The file-system check of one partition by our check tool (winchk.exe beside
// the program), reporting only or repairing, with the tool's lines and its
// progress. A repair that cannot run now (the running Windows' partition, a
// volume that cannot be locked) is offered for Windows' check at the next
// start instead; nothing is ever dismounted by force.
//
// The check runs on a worker. The worker never touches a window and never
// waits for this one: it queues the tool's records and posts a note, and the
// dialog shows them. So Stop ends the tool and waits for the worker without
// any risk of the two waiting for each other.
//
//     CChkdskDlg dlg;
//     dlg.m_pPart = pPart; dlg.m_bRepair = 0;
//     dlg.DoModal();
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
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

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCancel() override;

    // The decisions before a run, then the worker.
    void StartCheckThread();
    // Asks, writes the boot-time line and restarts; reason 0 the running
    // Windows' partition, 1 a volume in use. False when it could not be written.
    BOOL ScheduleBootCheck(int nReason);
    void StopAndWait();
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

    // What the worker hands over: a record, or its end (bFailed: the tool
    // could not be run).
    struct Note {
        bool bEnd = false;
        bool bFailed = false;
        uim::CheckRecordView rec;
    };
    std::mutex m_mxNotes;
    std::deque<Note> m_notes;

    HANDLE m_hWorker = nullptr;
    HANDLE m_hStop = nullptr;           // set by Stop: the worker's waits end
    std::atomic<bool> m_bFinished{true};
    std::atomic<bool> m_bStopping{false};
    bool m_bProblems = false;           // the last run's finished record found errors
    // Worker arguments of the run being started.
    int32_t m_nRunDisk = 0;
    int64_t m_nRunStart = 0;
    int32_t m_nRunFs = 0;
    int32_t m_nRunRepair = 0;
    int m_nDpi = 96;

    CButtonWin7 m_btnOK;
    EUI::CUIButton m_skinOK;
    EUI::CUIProgress m_skinTotal;
    EUI::CUIProgress m_skinStage;
    CRichEditCtrlGS m_log;
    CBrush m_brBk;

    DECLARE_MESSAGE_MAP()
};
