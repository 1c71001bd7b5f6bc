// The lock dialog of Apply: a worker locks, record by record, what each queued
// operation needs and lists the positions that could not be locked. Nothing
// but the slow-lock Cancel ends it early: Esc and Enter are swallowed, and
// Cancel (offered once locking has taken three minutes) stops the worker
// between two locks, after which every position counts as not lockable.
//
//     std::vector<int32_t> vecFailed;
//     CLockDlg dlg(GetOperation(), GetManager(), &vecFailed, this);
//     dlg.DoModal();          // always 0
#pragma once

#include <cstdint>
#include <vector>

#include "afx/afxwin.h"
#include "engine/apply/lockpass.h"
#include "ui/controls/buttonwin7.h"

class IOperation;
class IManager;

#define IDD_LOCK_DLG 180
#define IDC_LOCK_PROGRESS 1009
#define IDC_LOCK_STATUS 1011
#define IDC_LOCK_NOTE 1030
#define IDC_LOCK_HELP 6014

// Posted by the worker (or the Cancel handler) when the pass is over.
constexpr UINT WM_LOCK_PASS_DONE = 0x1C74;
constexpr UINT_PTR kLockTimerId = 112233;

class CLockDlg : public CDialog {
    DECLARE_DYNAMIC(CLockDlg)
public:
    CLockDlg(IOperation* pOpt, IManager* pMgr, std::vector<int32_t>* pFailed, CWnd* pParent = nullptr);
    ~CLockDlg() override;

    // Seconds of locking after which Cancel, help and the note show.
    int m_nSlowSeconds = 180;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg void OnHelpPage();
    afx_msg LRESULT OnPassDone(WPARAM wParam, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    static DWORD WINAPI LockVolumesThread(LPVOID pParam);
    void StopWorker();

    IOperation* m_pOpt;
    IManager* m_pMgr;
    std::vector<int32_t>* m_pFailed;
    LockPassEnv m_env;
    LockPassCancel m_cancel{false};
    HANDLE m_hWorker = nullptr;
    int m_nTicks = 0;
    bool m_bEnded = false;
    CBrush m_brushBack;
    CButtonXP m_btnCancel;
    CButtonXP m_btnHelp;

    DECLARE_MESSAGE_MAP()
};

#define IDD_LOCK_DRIVE_DLG 203

// Posted by the lock-drive dialog's worker when its test is over.
constexpr UINT WM_LOCK_DRIVE_DONE = 0x1C75;

// Tests whether one volume can be locked before a tool that needs it alone
// runs: the worker locks the volume and lets it go again at once. Esc and
// Enter are swallowed; the dialog ends when the test is over.
//
//     CLockDriveDlg dlg(this);
//     dlg.m_nDisk = 1; dlg.m_nStartSector = 2048;
//     dlg.DoModal();          // always 0
//     if (dlg.m_bLocked) ...
class CLockDriveDlg : public CDialog {
    DECLARE_DYNAMIC(CLockDriveDlg)
public:
    explicit CLockDriveDlg(CWnd* pParent = nullptr);
    ~CLockDriveDlg() override;

    int32_t m_nDisk = 0;
    int64_t m_nStartSector = 0;
    int32_t m_bLocked = 0;      // 1 when the volume could be locked

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg LRESULT OnTestDone(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    static DWORD WINAPI LockDriveThread(LPVOID pParam);
    void WaitWorker();

    HANDLE m_hWorker = nullptr;
    bool m_bEnded = false;
    CBrush m_brushBack;

    DECLARE_MESSAGE_MAP()
};
