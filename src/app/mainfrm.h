// The main window. Before the window itself its title is needed: a second
// start of the program finds the running instance's window by it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <atomic>
#include <cstdint>
#include <thread>

#include "afx/afxframe.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/mainrules.h"
#include "uimodel/pendinglist.h"
#include "uimodel/toolpanel.h"

namespace uim {
struct ResizeBarInfo;
}

class CDiskListView;
class CDiskPanelView;
class CNoteView;
class CSidebar;
class CExDialogBar;
class CExSplitCtrl;
class CExStatusBar;
class IDisk;
class IManager;
class IOperation;
class IPart;
class COpDialog;
class CCopyWizard;
class CTaskListDlg;
class COutwardJobs;
class CCommonToolDlg;
struct ShredCarriedJob;

// Sent by the rescan worker: may it discard the queue and rescan (1 or 0)?
constexpr UINT kMsgDevicesChanging = 5027;
// Sent by the rescan worker when it has read the disks; lParam is the
// manager holding the new layout, whose snapshots the window takes.
constexpr UINT kMsgDevicesRescanned = 5026;

// A rescan is under way: the reload waits for it.
extern volatile int g_bRescanPending;
// Volume events since the window was made that asked for a rescan.
extern std::atomic<uint32_t> g_nRescanRequests;

// The frame: the tool bar along the top, the side bar at the left and a
// static splitter with the disk views (new style: the list over the map;
// classic: the map, the facts of the selection, the list). It keeps one
// selection across the views, the side bar and the tool bar, opens the
// context menus, and keeps its place and size in wnd.ini.
class CMainFrame : public CFrameWnd, public EUI::CUIWndSkin {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CMainFrame();
    ~CMainFrame() override;

    // The product title (language text 0720); empty when the language file
    // lacks it.
    static std::wstring GetTitleText();

    // The manager and queue the window shows (the process-wide ones unless
    // set before the window is made).
    void SetEngine(IManager* pManager, IOperation* pOperation)
    {
        m_pManager = pManager;
        m_pOperation = pOperation;
    }
    IManager* Manager() const;
    IOperation* Operation() const;

    // Makes the window where wnd.ini says; the caller shows it.
    BOOL CreateFrame();
    // The document template's road to CreateFrame.
    BOOL LoadFrame() override { return CreateFrame(); }

    // The facts the rules judge: the manager's current layout and the queue.
    uim::MainScene Scene() const;
    void RefreshAllViews();
    void RefreshDiskViews(int nDisk, int nPart);
    void UpdateToolbarStates();
    // The caption's own buttons: 5262 opens the program menu, 5400 reloads.
    void OnCaptionButtonClick(int nId) override;
    void OpenCaptionMenu();

    // Runs one operation dialog for the selection (the caller owns the
    // dialog) and brings the views and the pending lists in step with what
    // it queued. nKind is the operation type the dialog queues. Returns what
    // DoModal returned (0 when no dialog was run).
    INT_PTR RunOperationDialog(COpDialog* pDlg, int nKind, int nVariant = 0);
    // After a request was queued on a partition (or a disk): views rebuilt,
    // the partition selected, a numbered line in the pending panel.
    void ShowQueuedOnPartition(IPart* pPart);
    void ShowQueuedOnDisk(IDisk* pDisk);
    IPart* FindPartition(int nDisk, int nPart) const;
    // The partition of the list's selected row; null for a disk row or none.
    IPart* SelectedPartition() const;
    IPart* FindPartitionByStart(int nDisk, int64_t nStart) const;

    CDiskListView* ListView() const { return m_pList.get(); }
    CDiskPanelView* MapView() const { return m_pMap.get(); }
    CSidebar* SideBar() const { return m_pSidebar.get(); }
    CNoteView* NoteView() const { return m_pNote.get(); }
    // The pending operations in the task-list pop-up: a modal one that
    // closes on deactivation (the Apply badge), or the frame's own, refilled
    // and shown (bOwn); HideTaskList hides the frame's own.
    void ShowTaskList(bool bOwn);
    void HideTaskList();
    CTaskListDlg* OwnTaskList() const { return m_pTaskList.get(); }

    // Apply: lock, summary, run; when the run is over the pending lists are
    // emptied and the disks read again.
    void OnApply();
    afx_msg LRESULT OnApplyFinished(WPARAM wParam, LPARAM lParam);
    // Reads every disk again after discarding the queue (asks first while
    // operations are pending, unless m_bReloadSilently).
    void OnReload();
    void RunReloadDlg();

    // The jobs that look outward, started once the window is shown (not in
    // WinPE): the update download, the Windows 11 offer's timer and the
    // watchers of Windows' BitLocker programs. The window's destruction
    // stops them.
    void StartOutwardJobs();
    void StopOutwardJobs();
    // The Windows 11 check: from the timer (automatic, once) and from the
    // command (the button then takes its ordinary look).
    void OnMsgWindows11Check();
    void OnWindows11Check();
    // Help, the manual, the update check, the privacy settings and the web
    // links (mainlinks_win32.cpp); false for any other command.
    bool RunLinkCommand(UINT nCmd);
    void OnHelp();
    void OnUserManual();
    void OnCheckUpdate();
    void OnPrivacySettings();
    // What the last update notice decided (an UpdateOutcome).
    int LastUpdateNotice() const { return m_nLastUpdateNotice; }
    static constexpr UINT_PTR kTimerUpdateNotice = 1003;
    static constexpr UINT_PTR kTimerWin11Check = 1005;
    // The pick-ups of a start inside WinPE, called at once by the window's
    // creation through the timer handler (they are no window timers): the
    // queue a Windows installation carried over, a Windows To Go restore
    // job, a carried shred job.
    static constexpr UINT_PTR kTimerWtgRestore = 6666;
    static constexpr UINT_PTR kTimerWinPEResume = 8888;
    static constexpr UINT_PTR kTimerCarriedShred = 9999;
    // The carried queue: shown, asked, run in the progress dialog.
    void ResumeCarriedQueue();
    void PickUpWtgRestore();
    void PickUpCarriedShred();
    // The shredder (message 32160): with the job the pick-up holds, if any.
    void OnShredFiles();
    // A volume arrived or left, or a rescan was asked for: the queue is
    // discarded (after a question outside WinPE) and a worker reads the disks
    // into a manager of its own; this thread takes the new layout.
    afx_msg LRESULT OnQueryRescan(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRescanDone(WPARAM wParam, LPARAM lParam);
    // The dynamic-disk product (message 9744 from the disk map and the result
    // view): started with the window hidden, or a message box when it cannot
    // be; after it the queue goes and the disks are read again.
    afx_msg LRESULT OnDynamicDiskProduct(WPARAM wParam, LPARAM lParam);
    // The app mover's source page hands back a partition too small for it:
    // selected in every view, and its resize dialog opened where one applies.
    afx_msg LRESULT OnAppMoverNotify(WPARAM wParam, LPARAM lParam);
    // The app mover wizard (command 32949, messages 32161 and 32162): the
    // pending operations applied or discarded first, after a question; run
    // again while a run asks for it; the disks read again when it changed them.
    void OnAppMover();
    int PendingPanelCount() const;
    void RefreshAfterOutsideProgram();
    // The tools panel and the outside programs (maintoolspanel_win32.cpp).
    // True when the command (or, with bMessage, the posted message) is one
    // of theirs; it has run then.
    bool RunToolCommand(unsigned nId, bool bMessage);
    // The panel, modal: under the top-right corner, or below the left part.
    void ShowAllTools(bool bAtLeft);
    void OnExtendWizard();
    void OnDynamicDiskConverter();
    void OnNtfsToFat32();
    void OnWindowsToGo();
    void OnDefrag();
    void OnOpenCommandPrompt();
    void OnOpenLink32936();
    // What the panel's rows ask about this system and the package.
    uim::ToolPanelFacts ToolFacts() const;
    // The panel while it runs; null otherwise.
    CCommonToolDlg* m_pToolPanel = nullptr;

    CPendingOpList m_lstPending;
    uim::SelectionFlags m_flags;
    bool m_bShiftDown = false;
    bool m_bSelFromMap = false;
    int m_bApplying = 0;
    int m_bReloadSilently = 0;
    // A wizard runs: device changes wait until it ends.
    int m_bWizardRunning = 0;
    int m_bWinPeChecked = 0;    // set at a start inside WinPE: rescans ask nothing

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Counts one event and starts the rescan worker unless one runs.
    void RequestRescan();
    // The watcher of the BitLocker unlock and notification programs: when
    // one has ended it asks for a rescan. It lives as long as the window.
    void StartToolWatcher();
    void StopToolWatcher();
    void RecalcLayout(BOOL bNotify = TRUE) override;

    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnMapDiskSelected(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMapDiskMenu(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMapPartSelected(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMapPartMenu(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnListSelChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnListDblClick(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnListContextMenu(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSelectInViews(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLayoutRefresh(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDownloadProgress(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    // Commands whose dialog or window is not in this build.
    void ShowNotAvailable();
    // Runs a program that may change the disks with the window hidden, then
    // discards the queue and reads the disks anew; false when it did not start.
    bool RunOutsideProgram(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs);

    void BuildToolBar();
    void InitSidebar();
    void LayoutSplitterRows();
    void UpdateSideBar(const uim::MainScene& s, const uim::DiskFacts* pDisk, const uim::RegionFacts* pRegion);
    void ResetDiskMapSelection();
    void SelectInViews(int nDisk, int nPart, bool bKeepResultFocus);
    // The central selection update; false when the key names nothing.
    bool ApplySelection(WPARAM wParam, int nDisk, int nPart);
    void TrackMenu(const uim::MenuState& m, POINT pt);
    void OpenMenuForSelection();
    // The {disk, partition} of a list notification: the list's own key or a pair by value.
    bool KeyOfListNote(LPARAM lParam, int& nDisk, int& nPart) const;
    void RunCommand(UINT nCmd);
    // The operation commands whose dialogs this build has; false for others.
    bool RunOperationCommand(UINT nCmd);
    // The properties commands (partition, disk, disk on its SMART tab);
    // false for other commands.
    bool RunPropertiesCommand(UINT nCmd);
    // The disk-copy message: the selected disk's copy when the SMART page's
    // copy link sent it, the copy wizard otherwise.
    void RunDiskCopyFromMessage();
    // The wizard commands (copy, migration, disk copy, backup, recovery,
    // the backup product); false for the others.
    bool RunWizardCommand(UINT nCmd);
    // The commands that change a partition's place and size (resize and
    // move, and the side bar's message for them); false for the others.
    bool RunGeometryCommand(UINT nCmd);
    // The commands that change a disk's layout (split, primary/logical, MBR/GPT); false for the others.
    bool RunLayoutCommand(UINT nCmd);
    // Quick partition of the selected disk (the command and the side bar's message); false for the others.
    bool RunQuickPartCommand(UINT nCmd);
    void SplitCommand();
    // bForWin11: opened by the Windows 11 upgrade action, which says so on an MBR disk.
    void ConvertMbrGptCommand(bool bForWin11 = false);
    void PrilogCommand();
    void ConvertToNtfsCommand();
    // The disk speed test (it keeps the window busy while it is open); false for other commands.
    bool RunSpeedTestCommand(UINT nCmd);
    // The disk tools: the partition check and its tools, the surface test
    // (maintools_win32.cpp); false for other commands.
    bool RunDiskToolCommand(UINT nCmd);
    bool FindPartitionOfLetter(wchar_t chLetter, int* pDisk, int* pPart) const;
    // The carried shred job the user confirmed, until the shredder takes it.
    std::shared_ptr<ShredCarriedJob> m_pCarriedShred;
    void CheckPartitionCommand();
    // One tool of the check dialog on a partition of the last layout.
    void RunCheckTool(int nTool, IPart* pPart);
    // The surface test of the selected disk; of a partition (or, with none,
    // the selected disk) when the check dialog asks for it.
    void SurfaceTestCommand();
    void RunSurfaceTest(IPart* pPart);
    void ResizeMoveCommand(bool bMoveCommand, bool bFromSideBar);
    void AllocateCommand();
    void AlignPartitionCommand();
    void MergeCommand();
    // The end of a drag of the note view's size bar: the new extent queued
    // at once, in the classic style only.
    void OnResizeBarEndDrag(const uim::ResizeBarInfo* pInfo);
    void AlignDiskCommand();
    void OnBackupRestorePartition();
    void OnPartitionRecovery();
    void OnLaunchBackup();
    void OnMigrateOS();
    void OnPartitionCopyWizard();
    void OnCopyPartition();
    void OnDiskCopyWizard();
    void OnCopyDiskSelected();
    // Runs a copy wizard as the operation dialogs run: refused when the
    // selected disk must be applied first, the busy flag up around it, the
    // migration instead when the wizard asks for it, the queued copy shown.
    INT_PTR RunCopyWizard(CCopyWizard* pDlg, int nKind);
    // The MBR/GPT conversion of the running system's disk for Windows 11.
    void ConvertSystemDiskForWin11();
    // The last partition of the running Windows in disk and region order.
    IPart* RunningSystemPart() const;
    // Before a wizard that works on the disks as read: pending operations go
    // after the user agreed. False when they stay (the wizard does not open).
    bool DiscardBeforeWizard();
    bool CreatePartitionCommand();
    void SwitchStyle();
    void ChooseLanguage();
    void SaveWindowPlace();
    IDisk* FindDisk(int nDisk) const;

    std::unique_ptr<CExDialogBar> m_pToolBar;
    std::unique_ptr<CExStatusBar> m_pStatusBar;
    std::unique_ptr<CExSplitCtrl> m_pSplitter;
    std::unique_ptr<CSidebar> m_pSidebar;
    std::unique_ptr<CDiskListView> m_pList;
    std::unique_ptr<CDiskPanelView> m_pMap;
    std::unique_ptr<CNoteView> m_pNote;
    std::unique_ptr<CTaskListDlg> m_pTaskList;
    std::unique_ptr<COutwardJobs> m_pOutward;
    int m_nLastUpdateNotice = 0;
    // The Windows 11 check is showing: the automatic offer does not open a
    // second one over it.
    bool m_bWin11CheckOpen = false;
    IManager* m_pManager = nullptr;
    IOperation* m_pOperation = nullptr;
    bool m_bNewStyle = true;
    bool m_bSplitterReady = false;
    bool m_bFirstRows = true;
    std::thread m_toolWatch;
    HANDLE m_hToolWatchStop = nullptr;

    DECLARE_MESSAGE_MAP()
};
#else
class CMainFrame {
public:
    // The product title (language text 0720); empty when the language file
    // lacks it.
    static std::wstring GetTitleText();
};
#endif
