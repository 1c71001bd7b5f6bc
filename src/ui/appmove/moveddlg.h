// The app mover's way back: the moved-items list (CPartSlimmingRestoreDlg),
// from which checked items are restored (PartSlimmingRestoringDlg, with its
// worker), broken ones pointed at their files again (PartSlimmingFixDlg) or
// forgotten, and the log opened. The wizard runs it from its moved-items
// button:
//
//     CPartSlimmingRestoreDlg dlg(pWizard);
//     dlg.DoModal();
//     if (dlg.m_bRestored) something came back: the disks are read again
//
// Every decision lives in CMovedItemsModel and the restore road; these
// windows show them. The restore worker posts what it did and never touches
// a control.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "services/appmove/apptask.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/movedroad.h"
#include "ui/controls/buttonwin7.h"
#include "ui/controls/mystatic.h"
#include "ui/controls/pngbtn.h"
#include "ui/disklist/appslistctrl.h"
#include "ui/update/infodlg.h"
#include "uimodel/movedlist.h"

constexpr int IDD_SLIMMING_RESTORE = 5502;
constexpr int IDD_SLIMMING_RESTORING = 5509;
constexpr int IDD_SLIMMING_FIX = 5515;

constexpr int IDC_MOVED_LIST = 9788;
constexpr int IDC_MOVED_SUMMARY = 1030;
constexpr int IDC_MOVED_RESTORE = 1394;
constexpr int IDC_MOVED_RELOCATE = 1415;
constexpr int IDC_MOVED_REMOVE = 1416;
constexpr int IDC_MOVED_LOGLINK = 1431;
constexpr int IDC_MOVED_LOGS = 1395;
constexpr int IDC_MOVED_CAPTION = 1346;
constexpr int IDC_MOVED_CLOSE = 1396;

constexpr int IDC_RESTORING_HEAD1 = 1405;
constexpr int IDC_RESTORING_HEAD2 = 1406;
constexpr int IDC_RESTORING_PERCENT = 1407;
constexpr int IDC_RESTORING_BAR = 1063;
constexpr int IDC_RESTORING_CURRENT = 1408;
constexpr int IDC_RESTORING_LEFT = 1409;
constexpr int IDC_RESTORING_SUMMARY = 1414;
constexpr int IDC_RESTORING_STOP = 1410;

constexpr int IDC_FIX_TEXT = 1417;
constexpr int IDC_FIX_PATH = 1419;
constexpr int IDC_FIX_BROWSE = 1420;

// The restore worker tells its dialog one event (lParam: a RestoreEvent
// made with new, which the dialog deletes).
constexpr UINT WM_RESTORE_EVENT = WM_APP + 0x2A3;

// The white skinned dialogs of the way back: statics black on white, the
// app mover's two button looks.
class CMovedBaseDlg : public CInfoDlg {
public:
    CMovedBaseDlg(UINT nTemplate, CWnd* pParent) : CInfoDlg(nTemplate, pParent) {}

protected:
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    // A skinned button of the app mover: primary or secondary look.
    void LookButton(EUI::CUIButton& skin, int nId, const std::wstring& strText, bool bPrimary);
    void Show(int nId, bool bShow);
    void Enable(int nId, bool bEnable);

    DECLARE_MESSAGE_MAP()
};

class PartSlimmingFixDlg : public CMovedBaseDlg {
public:
    explicit PartSlimmingFixDlg(CWnd* pParent = nullptr);
    ~PartSlimmingFixDlg() override;

    // 1: the original path is gone (confirm only); 0: the files are gone
    // from the current path (choose where they are now).
    void SetTarget(int nMode, const std::wstring& strPath)
    {
        m_nMode = nMode;
        m_strPath = strPath;
    }
    std::wstring m_strItemName;
    // What OK hands back: the chosen folder, or the shown path when none was chosen.
    std::wstring m_strNewPath;

    // Whether the folder browser may accept a folder: not a root, readable,
    // no junction, not system-marked or unindexed, nothing under C:\Windows.
    static bool FolderAcceptable(const std::wstring& strPath);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override { EndDialog(0); }
    afx_msg void OnPaint();
    afx_msg void OnBrowse();

    int m_nMode = 1;
    std::wstring m_strPath;
    CButtonXP m_btnOk, m_btnCancel, m_btnBrowse;
    EUI::CUIButton m_skinOk, m_skinCancel, m_skinBrowse;

    DECLARE_MESSAGE_MAP()
};

class PartSlimmingRestoringDlg : public CMovedBaseDlg {
public:
    explicit PartSlimmingRestoringDlg(CWnd* pParent = nullptr);
    ~PartSlimmingRestoringDlg() override;

    void SetItems(const std::vector<TaskRecord>& vecItems, int64_t llTotalKiB)
    {
        m_vecItems = vecItems;
        m_llTotalKB = llTotalKiB;
    }
    // The run has gone through its end steps.
    bool Finished() const { return m_bFinished != 0; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { OnCloseCmd(); }
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR nId);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    afx_msg void OnStop();
    afx_msg void OnCloseCmd();
    afx_msg LRESULT OnRestoreEvent(WPARAM wParam, LPARAM lParam);
    // The stop question; true when the user confirmed.
    bool AskStop();
    void MarkRestNotDone();
    void SetStatus(int nRow, const std::wstring& strText);
    void ShowEnd(const RestoreEvent& e);
    static DWORD WINAPI RestoreItemsThreadProc(void* pParam);
    // Where the run writes its log entries (the process-wide log).
    virtual IExpandLogMgr* LogManager() { return GetObjectLogMgr(); }

    std::vector<TaskRecord> m_vecItems;
    int64_t m_llTotalKB = 0;
    std::vector<HICON> m_icons;
    APPsListCtrl m_list;
    CButtonXP m_btnStop;
    EUI::CUIButton m_skinStop;
    CBrush m_brBand;
    HFONT m_hPercentFont = nullptr;
    CRestoreRun* m_pRun = nullptr;
    IExpandLogMgr* m_pLogs = nullptr;
    HANDLE m_hThread = nullptr;
    int m_nIndex = 0;
    int m_bFinished = 0;
    int m_bStopAsked = 0;
    int m_nSecondsLeft = 0;

    DECLARE_MESSAGE_MAP()
};

class CPartSlimmingRestoreDlg : public CMovedBaseDlg {
public:
    explicit CPartSlimmingRestoreDlg(CWnd* pParent = nullptr);
    ~CPartSlimmingRestoreDlg() override;

    int m_bRestored = 0;     // a restoring dialog has run
    int m_bOtherResult = 0;  // kept for the opener; always 0

    // The model of what is shown (for the owner's tests).
    const CMovedItemsModel& Model() const { return m_model; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnListNote(WPARAM wParam, LPARAM lParam);
    afx_msg void OnRestore();
    afx_msg void OnRelocate();
    afx_msg void OnRemoveRecords();
    afx_msg void OnShowLogs();
    void LoadMovedItems();
    void FillRows();
    void SetRowCells(int nRow);
    void UpdateSelection();
    void FreeIcons();

    CMovedItemsModel m_model;
    APPsListCtrl m_list;
    CMyStatic m_link;
    CButtonXP m_btnRestore, m_btnRelocate, m_btnRemove;
    EUI::CUIButton m_skinRestore, m_skinRelocate, m_skinRemove;
    std::vector<HICON> m_icons;

    DECLARE_MESSAGE_MAP()
};

// The moved-items dialog over the wizard; TRUE when something came back.
BOOL RunMovedItemsDialog(CWnd* pOwner);
