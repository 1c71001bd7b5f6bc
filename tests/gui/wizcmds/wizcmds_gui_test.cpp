// The main window's wizard commands by their command ids and messages: the
// recovery and the backup wizards open from their commands, and ask before
// pending operations are discarded (No keeps the queue and opens nothing);
// both backup-product commands open the product's window; the Windows 11
// road does nothing without a running system's disk.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "diskimage.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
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
