// The lost-partition recovery wizard: the disk to search (CReciveryPartDest),
// quick or full search (CRecoveryPartMethod), the search with the found
// partitions to tick (CReciveryPartSelect) and the writing of the ticked
// ones (CRecoveryPartFinish). The code that runs it discards the pending
// operations first and re-reads the disks afterwards when the search page
// was entered:
//
//     CRecoveryPartitionDlg dlg(pMainWnd);
//     dlg.SetManager(pManager);
//     dlg.DoModal();
//     if (dlg.m_bSearchEntered) reload the disks
//
// The search runs on a thread of the search page; what it finds reaches the
// page as posted messages carrying copies. Pausing holds the search thread
// inside its callback on an event. The finish page writes on a worker of its
// own through uim::WriteRecoveredParts, on a copy of the disk's layout.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "afx/xhtmlstatic.h"
#include "ui/controls/buttonwin7.h"
#include "ui/disklist/exlistctrlpart.h"
#include "ui/disklist/mylistctrl.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiprogress.h"
#include "ui/skin/euiwndskin.h"
#include "ui/wizard/wizdlg.h"
#include "uimodel/recovery.h"

class IManager;
class IDiskMgr;
class IDisk;
class CDiskPanel;

constexpr int IDD_RECOVERY_WIZARD = 5010;
constexpr int IDD_RECOVERY_DEST = 5011;
constexpr int IDD_RECOVERY_METHOD = 5012;
constexpr int IDD_RECOVERY_FINISH = 5013;
constexpr int IDD_RECOVERY_SELECT = 5014;
constexpr int IDC_RECOVERY_LIST = 9788;
constexpr int IDC_RECOVERY_PANEL = 9789;

struct RecoveryWizardData {
    IDisk* pDisk;
    int nSearchMode;    // 0 quick, 1 full
};

class CRecoveryPartitionDlg;

// The pages' common ground: the wizard's data and its manager.
class CRecoveryPage : public CWizPage {
public:
    CRecoveryPage(UINT nId, CRecoveryPartitionDlg* pWizard);
    void OnHelp() override;

protected:
    RecoveryWizardData* Data() const;
    IManager* Manager() const;
    // The wizard's own copy of the current layout: previews go there, never
    // into the snapshot the main window shows.
    IDiskMgr* Layout() const;
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    CRect ScaledRect(int l, int t, int r, int b) const { return CRect(Scaled(l), Scaled(t), Scaled(r), Scaled(b)); }
    void Place(int nId, int x, int y, int cx, int cy);
    void SetNote(int nId, const wchar_t* pszKey);
    // The frame around a list: its window rectangle one pixel wider left, right and below.
    void DrawListFrame(CDC& dc, CWnd& list);
    // The disk bar under the list: shown only, never clicked.
    CDiskPanel* MakePanel();
    static std::wstring Lang(const wchar_t* pszKey);
    BOOL OnInitDialog() override;

    CRecoveryPartitionDlg* m_pOwner;
    int m_nDpi = 96;
};

class CReciveryPartDest : public CRecoveryPage {
public:
    explicit CReciveryPartDest(CRecoveryPartitionDlg* pWizard);
    ~CReciveryPartDest() override;
    int IsFirstPage() override { return 1; }
    int OnWizardNext() override;
    int GetNextPageId() override { return 0; }
    void OnSetActive() override;

    CMyListCtrl m_list;
    CDiskPanel* m_pPanel = nullptr;
    IDisk* m_pChosen = nullptr;

protected:
    BOOL OnInitDialog() override;
    void FillList();
    afx_msg LRESULT OnDiskChosen(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CRecoveryPartMethod : public CRecoveryPage {
public:
    explicit CRecoveryPartMethod(CRecoveryPartitionDlg* pWizard);
    void OnSetActive() override;
    int OnWizardBack() override { return 0; }
    int OnWizardNext() override;
    int GetNextPageId() override { return IDD_RECOVERY_SELECT; }
    int GetPrevPageId() override { return IDD_RECOVERY_DEST; }

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg void OnChoice();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    CBrush m_brChosen;
    CBrush m_brOther;
    DECLARE_MESSAGE_MAP()
};

// Messages of the search to its page (posted).
constexpr UINT WM_RECOVERY_FOUND = WM_APP + 0x158;       // wParam the search's number, lParam a heap copy
constexpr UINT WM_RECOVERY_PROGRESS = WM_APP + 0x159;    // wParam the search's number, lParam the percent
constexpr UINT WM_RECOVERY_ENDED = WM_APP + 0x15A;       // wParam the search's number

class CReciveryPartSelect : public CRecoveryPage {
public:
    explicit CReciveryPartSelect(CRecoveryPartitionDlg* pWizard);
    ~CReciveryPartSelect() override;
    void OnSetActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;
    int GetNextPageId() override { return IDD_RECOVERY_FINISH; }
    int GetPrevPageId() override { return IDD_RECOVERY_METHOD; }
    int QueryCancel() override;
    // Stops the search and waits for its thread (any end of the wizard).
    void StopSearch();

    // State the tests and the finish page read.
    const std::vector<uim::FoundCopy>& Found() const { return m_vecFound; }
    bool SearchStopped() const { return m_bSearchStopped != 0; }
    bool SearchRunning() const { return m_hSearchThread != nullptr; }
    int Percent() const { return m_nPercent; }
    CExListCtrlPart m_list;
    CDiskPanel* m_pPanel = nullptr;

    int m_nPrimaryCount = 0;
    int m_nLogicalCount = 0;
    int m_nClickedKey = -1;
    int m_nNextKey = 0;
    int m_nSearchMode = -1;
    int m_nDiskIndex = -1;

protected:
    BOOL OnInitDialog() override;
    void StartLostPartSearch();
    void FillPanel();
    void SetNextState();
    void AddFoundPartition(const LostPartInfo& r);
    void OnFoundChecked(int nKey, int nState);
    std::vector<uim::LayoutPart> TypedParts() const;
    IDisk* CurrentDisk() const;
    std::vector<int> CheckedKeys() const;
    void RemovePreviewParts();
    void UpdateOverlapRows(const uim::FoundCopy& e, bool bDisable);
    void CollectCheckedParts();
    void OpenBrowser(const uim::FoundCopy& e);
    void FreeLists();
    static unsigned __stdcall LostPartSearchThread(void* pParam);
    static void OnSearchProgress(ScanProgressInfo* pInfo);

    afx_msg LRESULT OnFoundMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnProgressMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEndedMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnListChecked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnListClicked(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPauseResume();
    afx_msg void OnViewFiles();
    afx_msg void OnPaint();

    std::vector<uim::FoundCopy> m_vecFound;
    std::vector<PartExtent> m_vecExtents;
    ScanDiskInfo* m_pScanDisk = nullptr;
    ScanDiskNode* m_pScanDiskList = nullptr;
    ScanPartList m_hCurPartList = nullptr;
    ScanPartList m_hFoundPartList = nullptr;
    HANDLE m_hSearchThread = nullptr;
    std::atomic<int> m_bSearchStopped{1};
    int m_nSearch = 0;              // the number of the current search; older messages are dropped
    int m_nPercent = 0;
    EUI::CUIButton m_skinPause;
    EUI::CUIProgress m_skinProgress;
    CButtonWin7 m_btnView;

    DECLARE_MESSAGE_MAP()
};

// The ticked finds in the order found, for the finish page.
extern std::vector<LostPartInfo> g_vecRecoverParts;

constexpr UINT WM_RECOVERY_STEP = WM_APP + 0x15B;       // wParam the step: 1 written, 2 letters given, 0 failed
constexpr UINT WM_RECOVERY_ASK_ACTIVE = WM_APP + 0x15C; // lParam the start; answers non-zero to agree

class CRecoveryPartFinish : public CRecoveryPage {
public:
    explicit CRecoveryPartFinish(CRecoveryPartitionDlg* pWizard);
    ~CRecoveryPartFinish() override;
    void OnSetActive() override;
    int OnWizardBack() override { return 0; }
    int OnWizardNext() override;
    int GetPrevPageId() override { return IDD_RECOVERY_SELECT; }
    int OnEnterPage() override { return 1; }
    int QueryCancel() override;

    int m_nDiskIndex = -1;
    std::atomic<int> m_bStop{0};
    HANDLE m_hWorker = nullptr;
    // What the worker came to (for the tests): 0 running, 1 done, -1 failed.
    std::atomic<int> m_nOutcome{0};
    std::wstring m_strError;

protected:
    BOOL OnInitDialog() override;
    void WriteAndGiveLetters();
    static unsigned __stdcall RecoverWriteThread(void* pParam);
    afx_msg LRESULT OnStep(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnAskActive(WPARAM wParam, LPARAM lParam);

    EUI::CUIProgress m_skinProgress;
    CXHTMLStatic m_note;

    DECLARE_MESSAGE_MAP()
};

class CRecoveryPartitionDlg : public CWizDialog, public EUI::CUIWndSkin {
public:
    explicit CRecoveryPartitionDlg(CWnd* pParent);
    ~CRecoveryPartitionDlg() override;

    void SetManager(IManager* p) { m_pManager = p; }
    IManager* Manager() const;
    IDiskMgr* Layout() const { return m_pLayout.get(); }
    void OnCaptionButtonClick(int nId) override;

    CReciveryPartDest m_pageDest;
    CRecoveryPartMethod m_pageMethod;
    CRecoveryPartFinish m_pageFinish;
    CReciveryPartSelect m_pageSelect;
    RecoveryWizardData m_data{};
    int m_bSearchEntered = 0;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnDestroy();
    IManager* m_pManager = nullptr;
    std::unique_ptr<IDiskMgr> m_pLayout;
    DECLARE_MESSAGE_MAP()
};

// The disk bar of the recovery pages for a disk; the selection page's
// variant shows the blocks of a dynamic or offline disk too and marks the
// blocks that start where a find starts.
void FillRecoveryDiskPanel(CDiskPanel* pPanel, IDisk* pDisk, bool bSelectVariant,
                           const std::vector<uim::FoundCopy>* pFound);
