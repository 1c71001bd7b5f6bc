// The app mover wizard: the frame CPartSlimmingDlg with its job record
// WizardJob, and the first page PartSlimmingFirstDlg, where the user chooses
// between moving installed applications and moving folders. The main
// window's command builds a frame and its pages, runs it modally and runs a
// fresh one while the last run asks for it (nRunAgain):
//
//     CPartSlimmingDlg dlg(pMainWnd);
//     PartSlimmingFirstDlg first(&dlg);
//     dlg.AddPage(&first, IDD_SLIMMING_FIRST);     // ... the other pages
//     dlg.DoModal();
//     if (dlg.m_job.bChanged) reload the disks
//
// While a move runs, closing the window (or Cancel) asks whether to stop;
// the frame never ends before the move worker has (the moving page ends it).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "afx/afxbar.h"
#include "afx/afxwin.h"
#include "services/appmove/apptask.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"
#include "ui/toolbar/exbutton.h"
#include "ui/wizard/wizdlg.h"

constexpr int IDD_SLIMMING_WIZARD = 6031;
constexpr int IDD_SLIMMING_FIRST = 6035;
constexpr int IDD_SLIMMING_SELPART = 6032;
constexpr int IDD_SLIMMING_SELAPP = 6033;
constexpr int IDD_SLIMMING_SELFOLDER = 6042;
constexpr int IDD_SLIMMING_MOVING = 6034;

constexpr int IDC_SLIMMING_MOVED = 1393;      // the moved-items link button
constexpr int IDC_SLIMMING_MOVED_ICON = 1390;
constexpr int IDC_SLIMMING_APPS = 1529;       // the first page's choices
constexpr int IDC_SLIMMING_FOLDERS = 1480;

// The moving page tells the frame the end of the wizard (posted).
constexpr UINT WM_SLIMMING_END = 0x97A;

// What the frame's stop question needs of the moving page.
class ISlimmingMovingPage {
public:
    virtual ~ISlimmingMovingPage() = default;
    // The index in vecItems of the item being moved.
    virtual int CurrentIndex() const = 0;
    // Shows an item as left where it was (its status column) without painting.
    virtual void MarkNotMoved(int nIndex) = 0;
    virtual void RepaintList() = 0;
};

class CPartSlimmingSelPartDlg;

// The job the pages fill and the moving page and its worker read; a fresh
// one for every run of the wizard. The three flags are shared with the move
// worker: each is written by one side and read by the other.
struct WizardJob {
    std::atomic<int> bFinished{0};       // the move worker has ended
    std::atomic<int> bRunning{0};        // a move is running
    std::atomic<int> bStopRequested{0};  // the user asked to stop the move
    ISlimmingMovingPage* pMovingPage = nullptr;
    CPartSlimmingSelPartDlg* pSourcePage = nullptr;
    // 1: the destination is a drive chosen from the list (its root, or its
    // kvzx_migra folder for folders); 0: a folder the user browsed to.
    int bToMigrationFolder = 0;
    std::wstring wszSourceLetter;        // the source partition's letter, one character
    std::wstring wszDestination;
    long long llTotalKiB = 0;
    int nRunAgain = 0;                   // the main window runs a fresh wizard afterwards
    int bChanged = 0;                    // something was moved or restored: reload the disks
    int bFolders = 0;                    // the items are folders (1) or applications (0)
    int nPartitionCount = 0;             // partition rows of the source page
    std::vector<TaskRecord> vecItems;
};

class CPartSlimmingDlg : public CWizDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CPartSlimmingDlg)
public:
    explicit CPartSlimmingDlg(CWnd* pParent);
    ~CPartSlimmingDlg() override;

    WizardJob m_job;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCaptionButtonClick(int nId) override;
    // Closing the window: at once when no move runs; otherwise the stop
    // question, and on OK the remaining items are marked and Next says so.
    virtual void OnCloseRequest();
    // The frame's buttons, for the pages.
    void ShowBackNext(bool bShow);
    void ShowMovedItems(bool bShow);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    // Cancel while a move runs is the close with its stop question.
    void OnCancel() override;
    void AskToStop();
    afx_msg void OnClose();
    afx_msg void OnMovedItems();
    afx_msg LRESULT OnEndWizard(WPARAM wParam, LPARAM lParam);

    CButtonWin7 m_btnMoved;
    EUI::CUIButton m_skinMoved;

    DECLARE_MESSAGE_MAP()
};

class PartSlimmingFirstDlg : public CWizPage {
    DECLARE_DYNAMIC(PartSlimmingFirstDlg)
public:
    explicit PartSlimmingFirstDlg(CPartSlimmingDlg* pWizard);
    ~PartSlimmingFirstDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnSetActive() override;
    int OnWizardNext() override { return 0; }
    void OnHelp() override;
    int GetNextPageId() override { return m_nNextPageId; }
    int IsFirstPage() override { return m_bFirstPage; }
    virtual void SetNextPageId(int nId) { m_nNextPageId = nId; }

    CExButton m_btnApps;
    CExButton m_btnFolders;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnApps();
    afx_msg void OnFolders();
    void Choose(int nPageId);

    CPartSlimmingDlg* m_pFrame;
    CToolTipCtrl m_tip;
    int m_bFirstPage = 1;
    int m_nNextPageId = 0;

    DECLARE_MESSAGE_MAP()
};

// The message of a road this build does not have yet.
void ShowSlimmingNotAvailable(CWnd* pOwner);
