// The app mover wizard: its frame and first page opened from the main
// window's command and messages (the pending operations first), their
// layout and keys, and what closing means while a move runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/ops/optimpl.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/appmove/selfolderdlg.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/appmove/slimminfodlg.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "uimodel/maincmds.h"
#include "uimodel/pendingrecord.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

// A null handle gives an empty string, so a control that is missing shows up as a failed
// comparison in the test. Text longer than 1023 characters is cut, as the buffer also holds the
// terminator.
std::wstring TextOf(HWND h)
{
    wchar_t sz[1024] = {};
    if (h)
        ::GetWindowTextW(h, sz, 1024);
    return sz;
}

// GetDlgItem looks at direct children only, so the root must be the window that owns the control:
// the frame for Back, Next and the moved button, the page for the two choices. A control that
// exists under a hidden parent counts as not shown, since IsWindowVisible looks at the ancestors
// too.
bool Shown(HWND hRoot, int nId)
{
    HWND h = ::GetDlgItem(hRoot, nId);
    return h && ::IsWindowVisible(h);
}

// The first page's window inside the frame.
HWND FirstPage(HWND hFrame)
{
    // The button is searched for from the frame and its parent is then the page. Null means that
    // no first page is there, which the tests also use to tell the wizard from other dialogs.
    HWND hButton = FindChildById(hFrame, IDC_SLIMMING_APPS);
    return hButton ? ::GetParent(hButton) : nullptr;
}

// A top-level window of the process other than hNot that holds a control
// with the id (the page of a wizard is a dialog too, but no top-level one).
HWND AwaitTopLevelWith(HWND hNot, int nId, int nTimeoutMs = 5000)
{
    // EnumWindows takes a plain function pointer, so its callback can capture nothing; what it
    // looks for and what it finds travel through this struct in the LPARAM.
    struct Find {
        HWND hNot;
        int nId;
        HWND hFound;
    } f{hNot, nId, nullptr};
    // The windows are enumerated afresh on each poll, because the one awaited may not exist yet.
    // After a timeout hFound is still null and the caller has to check for it.
    WaitUntil(
        [&] {
            ::EnumWindows(
                [](HWND h, LPARAM l) {
                    auto* p = reinterpret_cast<Find*>(l);
                    DWORD dwPid = 0;
                    ::GetWindowThreadProcessId(h, &dwPid);
                    if (h != p->hNot && dwPid == ::GetCurrentProcessId() && ::IsWindowVisible(h) &&
                        ::GetDlgItem(h, p->nId)) {
                        p->hFound = h;
                        // FALSE ends the enumeration at the first match, so a later window cannot
                        // replace it.
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&f));
            return f.hFound != nullptr;
        },
        nTimeoutMs);
    return f.hFound;
}

// The app mover's message box over hNot (a dialog of the process with
// the two text controls), or null.
HWND AwaitInfoBox(HWND hNot)
{
    return AwaitTopLevelWith(hNot, IDC_APPMOVE_INFO_TEXT1);
}

class AppWizardGui : public MainWindowTest {
protected:
    // The expected strings are looked up with ShippedText, so a failure here is fatal and the test
    // body does not run.
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    // Works on a copy so that the fixture stays unchanged, and writes sector 0 before Open so that
    // the program reads the new table. The single entry carries 2048, the same number QueueLabel
    // passes for its operation.
    void OpenOneDisk()
    {
        const std::filesystem::path path = GuiImagesDir() / "appwizard.img";
        CopyImage(zxtest::FixturePath("lost-mbr.img"), path);
        zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x07, 2048, 65536}}));
        Open("", "appwizard.img");
    }
    // Queues one label change by hand in three places that have to agree: the engine's list, the
    // frame's pending records and the side panel. The panel line takes its text from the operation
    // just added, so SetLabel comes first. Needs the disk from OpenOneDisk.
    void QueueLabel()
    {
        ASSERT_EQ(m_pOp->SetLabel(0, 2048, L"PENDING"), 1);
        PendingOpRecord rec = uim::MakePendingRecord(3, 0, 2048);
        uim::PutLabel(rec, uim::pendoff::kLabel, L"PENDING");
        m_pFrame->m_lstPending.Push(rec);
        m_pFrame->SideBar()->GetPendingPanel()->AddItem(m_pOp->GetLastText(), 0, 0, 0, 0);
        ASSERT_EQ(PanelItems(), 1);
    }
};

// A moving page as the frame sees it: which item moves, which were marked.
class FakeMovingPage : public ISlimmingMovingPage {
public:
    int CurrentIndex() const override { return nCurrent; }
    // Indexes are kept in call order with repeats, so comparing the whole vector also catches an
    // item marked twice or out of turn.
    void MarkNotMoved(int nIndex) override { vecMarked.push_back(nIndex); }
    void RepaintList() override { ++nRepaints; }
    int nCurrent = 0;
    std::vector<int> vecMarked;
    int nRepaints = 0;
};

} // namespace

TEST_F(AppWizardGui, FirstPageFromTheCommandItsKeysAndItsLayout)
{
    OpenOneDisk();
    // Most defaults are the opposite of what is expected, for example bBackShown starts true and
    // bMovedShown false, so a driver that returns early fails the checks instead of passing them.
    struct Seen {
        bool bWizard = false;
        std::wstring strTitle, strHeading, strExplanation;
        bool bBackShown = true, bNextShown = true, bMovedShown = false, bChoices = false;
        bool bOpenAfterKeys = false, bFocusOnApps = false;
        std::vector<std::string> vecLayout;
        bool bFolderPage = false;
        bool bClosed = false;
    } seen;
    // Three ways to the same wizard: the menu command with its id in WPARAM, and two messages sent
    // with both parameters zero. The keys, the layout and the folder page are checked in the
    // command pass only.
    for (const UINT nMsg : {UINT(WM_COMMAND), UINT(32161), UINT(32162)}) {
        SCOPED_TRACE(nMsg);
        
        // Without the reset, a value left by the previous pass could satisfy this one.
        seen = Seen{};
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(nMsg, nMsg == WM_COMMAND ? WPARAM(uim::CmdAppMover) : 0, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                HWND hPage = FirstPage(h);
                
                seen.bWizard = hPage != nullptr;
                if (!hPage)
                    return;
                seen.strTitle = TextOf(h);
                seen.strHeading = TextOf(::GetDlgItem(hPage, 1430));
                seen.strExplanation = TextOf(::GetDlgItem(hPage, 1429));
                seen.bBackShown = Shown(h, IDC_WIZ_BACK);
                seen.bNextShown = Shown(h, IDC_WIZ_NEXT);
                seen.bMovedShown = Shown(h, IDC_SLIMMING_MOVED);
                seen.bChoices = Shown(hPage, IDC_SLIMMING_APPS) && Shown(hPage, IDC_SLIMMING_FOLDERS);
                // Posted rather than sent, so the driver does not wait inside the frame's own
                // handling of the close.
                if (nMsg != WM_COMMAND) {
                    ::PostMessageW(h, WM_CLOSE, 0, 0);
                    seen.bClosed = WaitUntil([&] { return !::IsWindow(h); }, 5000);
                    return;
                }
                PaintNow(h);
                SaveWindowScreenshot(h, "appwizard-first");
                seen.vecLayout = CheckLayout(h);
                // The page starts with the focus on the first choice. Escape
                // neither closes nor advances: the Tab after it (the same
                // input queue) still finds the wizard on its first page.
                ::SetForegroundWindow(h);
                seen.bFocusOnApps = FocusOf(h) == ::GetDlgItem(hPage, IDC_SLIMMING_APPS);
                KeyPress(VK_ESCAPE);
                HWND hFolders = ::GetDlgItem(hPage, IDC_SLIMMING_FOLDERS);
                // Three things must hold together: the Tab reached the folder choice, the frame is
                // still up, and the first page is still the one shown. Had Escape closed or
                // advanced the wizard, one of them would fail.
                seen.bOpenAfterKeys = TabTo(hFolders) && ::IsWindowVisible(h) && Shown(hPage, IDC_SLIMMING_APPS);
                // Space on the folder choice goes to the folder page.
                KeyPress(VK_SPACE);
                // The key press is handled some time after it is made, so the change of page is
                // polled for. Seeing the add button is not enough; the first page must be hidden
                // as well.
                seen.bFolderPage = WaitUntil(
                    [&] {
                        HWND hAdd = FindChildById(h, IDC_SELFOLDER_ADD);
                        return hAdd && ::IsWindowVisible(hAdd) && !::IsWindowVisible(hPage);
                    },
                    5000);
                // The caption's close (WM_CLOSE) ends the wizard at once when no move runs.
                ::PostMessageW(h, WM_CLOSE, 0, 0);
                seen.bClosed = WaitUntil([&] { return !::IsWindow(h); }, 5000);
            },
            20000);
        Pump(100);
        EXPECT_TRUE(seen.bWizard);
        EXPECT_EQ(seen.strTitle, ShippedText(L"5012"));
        EXPECT_EQ(seen.strHeading, ShippedText(L"5010"));
        EXPECT_EQ(seen.strExplanation, ShippedText(L"5011"));
        EXPECT_FALSE(seen.bBackShown);
        EXPECT_FALSE(seen.bNextShown);
        EXPECT_TRUE(seen.bMovedShown);
        EXPECT_TRUE(seen.bChoices);
        EXPECT_TRUE(seen.bClosed);
        if (nMsg == WM_COMMAND) {
            // The streamed front() is evaluated only when the expectation fails, that is when the
            // vector has an element.
            EXPECT_TRUE(seen.vecLayout.empty()) << seen.vecLayout.front();
            EXPECT_TRUE(seen.bFocusOnApps);
            EXPECT_TRUE(seen.bOpenAfterKeys);
            EXPECT_TRUE(seen.bFolderPage);
        }
    }
}

TEST_F(AppWizardGui, PendingOperationsAreAskedAboutBeforeTheWizard)
{
    OpenOneDisk();
    QueueLabel();
    // Cancel: the queue stays and nothing opens.
    std::wstring strAsked;
    // Starts true, so the check below passes only if the driver got as far as looking for a second
    // window.
    bool bOtherWindow = true;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdAppMover, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            strAsked = MessageText(h);
            ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
            WaitUntil([&] { return !::IsWindow(h); }, 5000);
            // The question must be gone before this search, or it would be found itself. Null
            // after 300 ms is the wanted result.
            bOtherWindow = AwaitDialog(nullptr, 300) != nullptr;
        },
        8000);
    Pump(100);
    EXPECT_EQ(strAsked, ShippedText(L"5028"));
    EXPECT_FALSE(bOtherWindow);
    EXPECT_EQ(PanelItems(), 1);
    EXPECT_EQ(m_pOp->GetCount(), 1u);

    // No: the queue goes and the wizard opens (from the posted message).
    bool bWizard = false;
    // Taken before the driver starts, which looks for the dialogs of this thread by its id.
    const DWORD dwUi = ::GetCurrentThreadId();
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdAppMover, 0);
            // The wizard comes from the message the answer posted.
            PumpUntil([&] { return bWizard; }, 8000);
            return INT_PTR(0);
        },
        [&](HWND h) {
            ::PostMessageW(h, WM_COMMAND, IDNO, 0);
            HWND hWizard = nullptr;
            WaitUntil(
                [&] {
                    // Just after the answer is posted the question may still be the dialog found,
                    // so only one with a first page is taken for the wizard.
                    HWND d = FindDialogOf(dwUi);
                    if (d && FirstPage(d))
                        hWizard = d;
                    return hWizard != nullptr;
                },
                8000);
            // Set before the close is posted: when the wizard's modal loop returns, the PumpUntil
            // around it finds the flag true and ends without using up its 8 seconds.
            bWizard = hWizard != nullptr;
            if (hWizard)
                ::PostMessageW(hWizard, WM_CLOSE, 0, 0);
        },
        15000);
    Pump(200);
    EXPECT_TRUE(bWizard);
    // The panel and the engine are checked separately, since clearing one does not show that the
    // other was cleared.
    EXPECT_EQ(PanelItems(), 0);
    EXPECT_EQ(m_pOp->GetCount(), 0u);
}

TEST_F(AppWizardGui, ClosingDuringAMoveAsksAndMarksOnlyTheLaterItems)
{
    // The frame over a move in progress: the second of three items moves.
    CPartSlimmingDlg dlg(nullptr);
    PartSlimmingFirstDlg first(&dlg);
    dlg.AddPage(&first, IDD_SLIMMING_FIRST);
    FakeMovingPage page;
    page.nCurrent = 1;
    // With four entries and index 1 moving, index 0 is past and 2 and 3 are still to come, which
    // gives the {2, 3} expected below.
    dlg.m_job.vecItems.resize(4);
    // The job keeps a plain pointer, so the page has to live until DoModal has returned.
    dlg.m_job.pMovingPage = &page;
    // No worker thread is started here; the flags alone make the frame believe that a move runs,
    // and the driver plays the worker's end later.
    dlg.m_job.bRunning = 1;
    struct Seen {
        std::wstring strText1, strText2;
        bool bOpenAfterNo = false, bOpenAfterOk = false, bClosedWhenDone = false;
        std::wstring strNext;
        bool bNextEnabled = true;
        // The -1 tells a driver that never got this far from an answer that marked nothing.
        int nMarkedAfterNo = -1;
    } seen;
    RunModalWithDriver([&] { return dlg.DoModal(); },
                       [&](HWND h) {
                           // Cancel is the close: the same question. Its second button changes nothing.
                           ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
                           HWND hBox = AwaitInfoBox(h);
                           if (!hBox)
                               return;
                           seen.strText1 = TextOf(::GetDlgItem(hBox, IDC_APPMOVE_INFO_TEXT1));
                           seen.strText2 = TextOf(::GetDlgItem(hBox, IDC_APPMOVE_INFO_TEXT2));
                           ClickOn(::GetDlgItem(hBox, IDCANCEL));
                           WaitUntil([&] { return !::IsWindow(hBox); }, 5000);
                           // Counted between the two questions, as the final vector could not show
                           // which of the answers did the marking.
                           seen.nMarkedAfterNo = static_cast<int>(page.vecMarked.size());
                           seen.bOpenAfterNo = ::IsWindow(h) && !dlg.m_job.bStopRequested;
                           // The caption's close, answered OK: the stop is asked for.
                           ::PostMessageW(h, WM_CLOSE, 0, 0);
                           hBox = AwaitInfoBox(h);
                           if (!hBox)
                               return;
                           ClickOn(::GetDlgItem(hBox, IDOK));
                           WaitUntil([&] { return !::IsWindow(hBox); }, 5000);
                           // OK only requests the stop. The item being moved has to finish first,
                           // so the frame stays up while bFinished is unset.
                           seen.bOpenAfterOk = ::IsWindow(h) && ::IsWindowVisible(h);
                           HWND hNext = ::GetDlgItem(h, IDC_WIZ_NEXT);
                           seen.strNext = TextOf(hNext);
                           seen.bNextEnabled = ::IsWindowEnabled(hNext) != FALSE;
                           // The worker has ended: closing ends the wizard at once.
                           dlg.m_job.bFinished = 1;
                           ::PostMessageW(h, WM_CLOSE, 0, 0);
                           seen.bClosedWhenDone = WaitUntil([&] { return !::IsWindow(h); }, 5000);
                       },
                       20000);
    EXPECT_EQ(seen.strText1, ShippedText(L"1895"));
    EXPECT_EQ(seen.strText2, ShippedText(L"1896"));
    EXPECT_TRUE(seen.bOpenAfterNo);
    EXPECT_EQ(seen.nMarkedAfterNo, 0);
    EXPECT_TRUE(seen.bOpenAfterOk);
    EXPECT_EQ(dlg.m_job.bStopRequested.load(), 1);
    EXPECT_EQ(page.vecMarked, (std::vector<int>{2, 3}));
    // Two items are marked but the list is repainted once, after the marking as a whole and not
    // per item.
    EXPECT_EQ(page.nRepaints, 1);
    EXPECT_EQ(seen.strNext, ShippedText(L"1899"));
    EXPECT_FALSE(seen.bNextEnabled);
    EXPECT_TRUE(seen.bClosedWhenDone);
}

TEST_F(AppWizardGui, StoppingWhileTheLastItemMovesOnlyAsksForTheStop)
{
    CPartSlimmingDlg dlg(nullptr);
    PartSlimmingFirstDlg first(&dlg);
    dlg.AddPage(&first, IDD_SLIMMING_FIRST);
    FakeMovingPage page;
    page.nCurrent = 2;
    // Index 2 of three entries is the last: the first later index would be 3, which equals the
    // count, so there is nothing to mark and no reason to repaint.
    dlg.m_job.vecItems.resize(3);
    dlg.m_job.pMovingPage = &page;
    dlg.m_job.bRunning = 1;
    // Keeps this value if the driver returns early, so a caption that was never read differs from
    // one that was read as empty.
    std::wstring strNext = L"?";
    bool bOpen = false;
    RunModalWithDriver([&] { return dlg.DoModal(); },
                       [&](HWND h) {
                           ::PostMessageW(h, WM_CLOSE, 0, 0);
                           HWND hBox = AwaitInfoBox(h);
                           if (!hBox)
                               return;
                           // Enter is OK in the message box.
                           PressAndWaitGone(hBox, VK_RETURN);
                           bOpen = ::IsWindow(h) != FALSE;
                           strNext = TextOf(::GetDlgItem(h, IDC_WIZ_NEXT));
                           // Set before the close is posted, because no worker exists to set it
                           // and the frame would still see a move in progress.
                           dlg.m_job.bFinished = 1;
                           ::PostMessageW(h, WM_CLOSE, 0, 0);
                           WaitUntil([&] { return !::IsWindow(h); }, 5000);
                       },
                       15000);
    EXPECT_TRUE(bOpen);
    EXPECT_EQ(dlg.m_job.bStopRequested.load(), 1);
    EXPECT_TRUE(page.vecMarked.empty());
    EXPECT_EQ(page.nRepaints, 0);
    // The caption differs from the 1899 of the test above, where later items were given up.
    EXPECT_EQ(strNext, ShippedText(L"0481"));
}
