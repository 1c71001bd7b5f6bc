// The main window's wizard commands by their command ids and messages: the
// copy and migration wizards open with their page order and queue a copy
// chosen by keyboard alone; the recovery and the backup wizards open from
// their commands, and ask before pending operations are discarded (No keeps
// the queue and opens nothing); both backup-product commands open the
// product's window; the Windows 11 road does nothing without a running
// system's disk.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/wizard/wizdlg.h"
#include "uimodel/copyrules.h"
#include "uimodel/maincmds.h"
#include "uimodel/pendingrecord.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

class WizardCommandsGui : public MainWindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    void OpenTwoPartitions()
    {
        const std::filesystem::path path = GuiImagesDir() / "wizard-commands.img";
        CopyImage(zxtest::FixturePath("lost-mbr.img"), path);
        zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x06, 2048, 65536}, {0, 0x07, 67584, 131072}}));
        Open("", "wizard-commands.img");
    }
    // One pending label change, queued as the label dialog queues it.
    void QueueLabel()
    {
        ASSERT_EQ(m_pOp->SetLabel(0, 67584, L"PENDING"), 1);
        PendingOpRecord rec = uim::MakePendingRecord(3, 0, 67584);
        uim::PutLabel(rec, uim::pendoff::kLabel, L"PENDING");
        m_pFrame->m_lstPending.Push(rec);
        m_pFrame->SideBar()->GetPendingPanel()->AddItem(m_pOp->GetLastText(), 0, 0, 0, 0);
        ASSERT_EQ(PanelItems(), 1);
    }
    // Runs the command; the first window it opens is handed to the driver
    // (which must close it), and what it was is told by a control it holds.
    bool OpensWindowWith(UINT nMsg, WPARAM wParam, int nControlId, const std::string& strShot)
    {
        bool bFound = false;
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(nMsg, wParam, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                bFound = FindDescendant(h, nControlId) != nullptr;
                if (!strShot.empty())
                    SaveWindowScreenshot(h, strShot);
                ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
            },
            8000);
        Pump(100);
        return bFound;
    }
    // A top-level window of the thread that holds a control with the id.
    static HWND FindWindowWith(DWORD dwThread, int nId)
    {
        struct Find {
            int nId;
            HWND hFound;
        } f{nId, nullptr};
        ::EnumThreadWindows(
            dwThread,
            [](HWND h, LPARAM l) {
                auto* p = reinterpret_cast<Find*>(l);
                if (::IsWindowVisible(h) && FindDescendant(h, p->nId)) {
                    p->hFound = h;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&f));
        return f.hFound;
    }
    static HWND FindDescendant(HWND h, int nId)
    {
        struct Find {
            int nId;
            HWND hFound;
        } f{nId, nullptr};
        ::EnumChildWindows(
            h,
            [](HWND c, LPARAM l) {
                auto* p = reinterpret_cast<Find*>(l);
                if (::GetDlgCtrlID(c) == p->nId) {
                    p->hFound = c;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&f));
        return f.hFound;
    }
};

constexpr int kRecoveryList = 9788;
constexpr int kBackupOption = 1205;
constexpr int kLaunchButton = 1353;

} // namespace

TEST_F(WizardCommandsGui, RecoveryAndBackupOpenFromTheirCommands)
{
    OpenTwoPartitions();
    EXPECT_TRUE(OpensWindowWith(WM_COMMAND, uim::CmdPartitionRecovery, kRecoveryList, "wizcmds-recovery"));
    // The side bar's message runs the same command.
    EXPECT_TRUE(OpensWindowWith(32138, 0, kRecoveryList, ""));
    EXPECT_TRUE(OpensWindowWith(WM_COMMAND, uim::CmdBackupRestorePartition, kBackupOption, "wizcmds-backup"));
    for (const UINT n : {UINT(WM_COMMAND), UINT(32157), UINT(32156)}) {
        const WPARAM w = n == WM_COMMAND ? WPARAM(uim::CmdLaunchBackupA) : 0;
        EXPECT_TRUE(OpensWindowWith(n, w, kLaunchButton, "")) << n;
    }
    EXPECT_TRUE(OpensWindowWith(WM_COMMAND, uim::CmdLaunchBackupB, kLaunchButton, ""));
}

TEST_F(WizardCommandsGui, PendingOperationsGoOnlyWhenTheUserAgrees)
{
    OpenTwoPartitions();
    for (const UINT nCmd : {UINT(uim::CmdPartitionRecovery), UINT(uim::CmdBackupRestorePartition)}) {
        SCOPED_TRACE(nCmd);
        QueueLabel();
        // No: the queue stays and no wizard opens.
        std::wstring strAsked;
        bool bOtherWindow = false;
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, nCmd, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                wchar_t sz[400] = {};
                ::EnumChildWindows(
                    h,
                    [](HWND c, LPARAM l) {
                        if (::GetDlgCtrlID(c) == 0xFFFF)
                            ::GetWindowTextW(c, reinterpret_cast<wchar_t*>(l), 400);
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(sz));
                strAsked = sz;
                ::PostMessageW(h, WM_COMMAND, IDNO, 0);
                // Nothing else may follow.
                ::Sleep(800);
                bOtherWindow = FindOwnMessageBox() != nullptr;
            },
            8000);
        Pump(200);
        EXPECT_EQ(strAsked, ShippedText(L"0340"));
        EXPECT_FALSE(bOtherWindow);
        EXPECT_EQ(PanelItems(), 1);
        EXPECT_EQ(m_pOp->GetCount(), 1u);
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);

        // Yes: the queue goes, the disks are read again and the wizard opens.
        bool bWizard = false;
        const DWORD dwUi = ::GetCurrentThreadId();
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, nCmd, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                ::PostMessageW(h, WM_COMMAND, IDYES, 0);
                const int nId = nCmd == uim::CmdPartitionRecovery ? kRecoveryList : kBackupOption;
                HWND hWizard = nullptr;
                WaitUntil([&] { return (hWizard = FindWindowWith(dwUi, nId)) != nullptr; }, 8000);
                bWizard = hWizard != nullptr;
                if (hWizard)
                    ::PostMessageW(hWizard, WM_COMMAND, IDCANCEL, 0);
            },
            15000);
        Pump(200);
        EXPECT_TRUE(bWizard);
        EXPECT_EQ(PanelItems(), 0);
        EXPECT_EQ(m_pOp->GetCount(), 0u);
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
        // The label on the disk is the one it had.
        EXPECT_NE(std::wstring(PartAt(67584)->GetLabel()), L"PENDING");
    }
}

TEST_F(WizardCommandsGui, TheWindows11RoadNeedsTheRunningSystemsDisk)
{
    OpenTwoPartitions();
    // No partition holds the running Windows: nothing opens, nothing is asked.
    m_pFrame->SendMessage(uim::kMsgConvertMbrGptForWin11, 1, 0);
    Pump(300);
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
}

namespace {

// What a road of the copy commands shows: the control that tells its
// first page, and the one that tells the page Next leads to.
struct CopyRoad {
    UINT nMsg;
    WPARAM wParam;
    bool bSelect;
    int nFirstPageControl;
    int nSecondPageControl;
    const char* pszShot;
};

// The id of a visible control of the wizard (a control of a hidden page is not).
bool ShowsControl(HWND hWizard, int nId)
{
    HWND h = gui::FindChildById(hWizard, nId);
    return h && ::IsWindowVisible(h);
}

// Waits until the window's thread has painted what the last step showed
// (a screenshot before that shows half a page).
void Painted(HWND h)
{
    DWORD_PTR n = 0;
    ::SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &n);
    ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ::SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &n);
}

// The focus to a control of a dialog, as Tab would move it.
void FocusControl(HWND hDlg, HWND hCtl)
{
    ::PostMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hCtl), TRUE);
    gui::WaitUntil([&] { return ::GetFocus() == hCtl || ::GetForegroundWindow() == hDlg; }, 500);
    ::Sleep(100);
}

constexpr int kMethodQuick = 1095;
constexpr int kMigrationText = 1099;
constexpr int kSourceInfo = 1100;
constexpr int kDestAlign = 1150;
constexpr int kAdjustType = 1160;

} // namespace

TEST_F(WizardCommandsGui, CopyCommandsOpenTheirWizardsInTheirPageOrderLayout)
{
    OpenTwoPartitions();
    const CopyRoad roads[] = {
        // From the selection: no source page, the destination follows the method.
        {WM_COMMAND, uim::CmdCopyPartition, true, kMethodQuick, kDestAlign, "copy-method"},
        {32114, 0, true, kMethodQuick, kDestAlign, ""},
        {WM_COMMAND, uim::CmdCopySelected, true, kMethodQuick, kDestAlign, ""},
        // The full wizard asks for the source first.
        {WM_COMMAND, uim::CmdPartitionCopyWizard, false, kMethodQuick, kSourceInfo, ""},
        {32112, 0, false, kMethodQuick, kSourceInfo, ""},
        // The migration without a running Windows: no preset source, and
        // its method page refuses to go on (one message, the wizard stays).
        {WM_COMMAND, uim::CmdMigrateOS, false, kMigrationText, 0, "migration-method"},
        {WM_COMMAND, uim::CmdMigrateOSAlt, false, kMigrationText, 0, ""},
        {32139, 0, false, kMigrationText, 0, ""},
    };
    for (const CopyRoad& road : roads) {
        SCOPED_TRACE(testing::Message() << road.nMsg << "/" << road.wParam);
        if (road.bSelect)
            Select(2048);
        bool bFirst = false, bSecond = false, bStayed = false;
        std::vector<std::string> vecLayout;
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(road.nMsg, road.wParam, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                bFirst = WaitUntil([&] { return ShowsControl(h, road.nFirstPageControl); }, 5000);
                if (road.pszShot[0]) {
                    Painted(h);
                    SaveWindowScreenshot(h, std::string("wizcmds-") + road.pszShot);
                    vecLayout = CheckLayout(h);
                }
                ::PostMessageW(h, WM_COMMAND, IDC_WIZ_NEXT, 0);
                if (road.nSecondPageControl) {
                    bSecond = WaitUntil([&] { return ShowsControl(h, road.nSecondPageControl); }, 5000);
                } else {
                    HWND hBox = nullptr;
                    WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 5000);
                    if (hBox) {
                        ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
                        WaitUntil([&] { return !::IsWindow(hBox); }, 5000);
                    }
                    bStayed = hBox && ShowsControl(h, road.nFirstPageControl);
                }
                ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
            },
            15000);
        Pump(100);
        EXPECT_TRUE(bFirst);
        EXPECT_TRUE(road.nSecondPageControl ? bSecond : bStayed);
        EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
        // A cancelled wizard queues nothing.
        EXPECT_EQ(m_pOp->GetCount(), 0u);
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    }
}

namespace {

// A copy of road-mbr.img's FAT16 volume (files on it), made by keyboard alone
// but for the click on the method.
struct KeyboardCopy {
    const char* pszCopy;    // the image of the source disk
    const char* pszTarget;  // a second disk (lost-mbr.img: no table) or none
    bool bSectorBySector;
    int nFreeSpace;         // the how-manyth free space of the list it goes to
    int nDestDisk;
    int64_t nDestFrom;      // where that free space begins
};

} // namespace

TEST_F(WizardCommandsGui, PartitionCopiesQueuedByKeyboardAloneLayout)
{
    // judge-copies.sh judges the images these runs leave.
    const KeyboardCopy roads[] = {
        {"copy-used.img", nullptr, false, 1, 0, 296960},
        {"copy-sectors.img", nullptr, true, 1, 0, 296960},
    };
    for (const KeyboardCopy& road : roads) {
        SCOPED_TRACE(road.pszCopy);
        // The window of the road before goes with its engine.
        MainWindowTest::TearDown();
        if (road.pszTarget)
            OpenDisks({{"road-mbr.img", road.pszCopy}, {"lost-mbr.img", road.pszTarget}});
        else
            Open("road-mbr.img", road.pszCopy);
        Select(2048);
        const std::string strShot = road.pszTarget ? "" : "wizcmds-copy";
        bool bDest = false, bAdjust = false, bEnded = false;
        std::vector<std::string> vecLayout;
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, uim::CmdCopyPartition, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                WaitUntil([&] { return ShowsControl(h, kMethodQuick); }, 5000);
                HWND hNext = ::GetDlgItem(h, IDC_WIZ_NEXT);
                // The focus on Next, Space presses it; the list takes the arrows.
                auto next = [&] {
                    WaitUntil([&] { return ::IsWindowEnabled(hNext) != FALSE; }, 5000);
                    FocusControl(h, hNext);
                    KeyPress(VK_SPACE);
                };
                if (road.bSectorBySector) {
                    HWND hChoice = FindChildById(h, 1096);
                    const POINT pt = CenterOf(hChoice);
                    Click(pt.x, pt.y);
                    // On a loaded machine the click may still be queued when
                    // Next is pressed: the choice must have taken first.
                    WaitUntil([&] { return ::SendMessageW(hChoice, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5000);
                }
                next();
                bDest = WaitUntil([&] { return ShowsControl(h, kDestAlign); }, 5000);
                if (!bDest)
                    return;
                if (!strShot.empty()) {
                    Painted(h);
                    SaveWindowScreenshot(h, strShot + "-dest");
                    for (const std::string& str : CheckLayout(h))
                        vecLayout.push_back("destination: " + str);
                }
                // Only free space opens Next: down the rows to the chosen one.
                FocusControl(h, FindChildById(h, 9788));
                int nOpened = 0;
                bool bWasOpen = false;
                for (int i = 0; i < 16 && nOpened < road.nFreeSpace; ++i) {
                    KeyPress(VK_DOWN);
                    const bool bOpen = WaitUntil([&] { return ::IsWindowEnabled(hNext) != FALSE; }, 300);
                    nOpened += bOpen && !bWasOpen;
                    bWasOpen = bOpen;
                }
                next();
                bAdjust = WaitUntil([&] { return ShowsControl(h, kAdjustType); }, 5000);
                if (!bAdjust) {
                    SaveWindowScreenshot(h, "wizcmds-copy-fault");
                    if (HWND hBox = FindOwnMessageBox())
                        SaveWindowScreenshot(hBox, "wizcmds-copy-fault-box");
                    return;
                }
                if (!strShot.empty()) {
                    Painted(h);
                    SaveWindowScreenshot(h, strShot + "-adjust");
                    for (const std::string& str : CheckLayout(h))
                        vecLayout.push_back("size and place: " + str);
                }
                next();
                bEnded = WaitUntil([&] { return !::IsWindow(h); }, 8000);
            },
            30000);
        Pump(200);
        ASSERT_TRUE(bDest);
        ASSERT_TRUE(bAdjust);
        ASSERT_TRUE(bEnded);
        EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
        EXPECT_EQ(m_pOp->GetCount(), 1u);
        ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
        EXPECT_EQ(PanelItems(), 1);
        const DiskCopyPartItem req = uim::PartCopyRequestFromRecord(*m_pFrame->m_lstPending.GetLast());
        EXPECT_EQ(req.nSrcDiskIndex, 0);
        EXPECT_EQ(req.nSrcStartSector, 2048);
        EXPECT_EQ(req.nDestDiskIndex, road.nDestDisk);
        EXPECT_GE(req.nDestStartSector, road.nDestFrom);
        EXPECT_EQ(req.bSectorBySector, road.bSectorBySector ? 1 : 0);
        // The copy is in the layout the window shows.
        EXPECT_NE(PartOn(road.nDestDisk, req.nDestStartSector), nullptr);

        std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
        EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
    }
}
