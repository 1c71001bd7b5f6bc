// The main window's wizard commands by their command ids and messages: the
// copy and migration wizards open with their page order and queue a copy
// chosen by keyboard alone; the recovery and the backup wizards open from
// their commands, and ask before pending operations are discarded (No keeps
// the queue and opens nothing); both backup-product commands open the
// product's window; the Windows 11 road does nothing without a running
// system's disk.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/lang/langfmt.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "guiharness.h"
#include "services/accessor.h"
#include "services/gadata.h"
#include "mainwindowtest.h"
#include "runningwindows.h"
#include "testenv.h"
#include "ui/controls/filteredit.h"
#include "ui/disklist/disklistview.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/wizard/wizdlg.h"
#include "uimodel/copyrules.h"
#include "uimodel/diskcopyrules.h"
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

// The usage event the last run left to send: its action and label (what a
// wizard sent is kept until the next event is filled).
void ClearUsageEvent()
{
    CGATrackingData* pGa = GetGAData();
    pGa->SetFamily(GA_EXCUTE);
    pGa->SetField(GA_EXCUTE, 7, "");
    pGa->SetField(GA_EXCUTE, 8, "");
}
std::pair<std::string, std::string> LastUsageEvent()
{
    const GARecord r = GetGAData()->BuildRecord();
    return {r.strAction, r.strLabel};
}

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

    // With one, its disk is selected and the MBR/GPT dialog says why it is
    // offered; Escape queues nothing.
    MainWindowTest::TearDown();
    const zxtest::RunningWindowsOnImages windows(L"disk:0:part:2");
    OpenTwoPartitions();
    std::wstring strText;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(uim::kMsgConvertMbrGptForWin11, 1, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            WaitUntil([&] { return !GetWindowTextOf(FindChildById(h, 1030)).empty(); }, 5000);
            strText = GetWindowTextOf(FindChildById(h, 1030));
            KeyPress(VK_ESCAPE);
        },
        10000);
    Pump(100);
    EXPECT_EQ(strText, FormatLangText(ShippedText(L"3162"), 0));
    int nDisk = -1, nPart = -1;
    m_pFrame->ListView()->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nDisk, 0);
    EXPECT_EQ(m_pOp->GetCount(), 0u);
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
constexpr int kAdjustBefore = 1162;

std::wstring TextOf(HWND h);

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
    bool bMoveByField;      // the copy moved two cylinders on by its free-space-before field
    bool bFullWizard;       // the source chosen on the wizard's source page, not the selection
};

} // namespace

TEST_F(WizardCommandsGui, PartitionCopiesQueuedByKeyboardAloneLayout)
{
    // judge-copies.sh judges the images these runs leave.
    const KeyboardCopy roads[] = {
        {"copy-used.img", nullptr, false, 1, 0, 296960, true, false},
        {"copy-sectors.img", nullptr, true, 1, 0, 296960, false, true},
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
        ClearUsageEvent();
        const std::string strShot = road.pszTarget ? "" : "wizcmds-copy";
        bool bDest = false, bAdjust = false, bEnded = false, bMoved = false;
        bool bNoneBefore = false;
        std::wstring strMovedText;
        std::vector<std::string> vecLayout;
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, road.bFullWizard ? uim::CmdPartitionCopyWizard : uim::CmdCopyPartition,
                                      0);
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
                if (road.bFullWizard) {
                    // The source page: down the rows to the first partition.
                    if (!WaitUntil([&] { return ShowsControl(h, kSourceInfo); }, 5000))
                        return;
                    FocusControl(h, FindChildById(h, 9788));
                    for (int i = 0; i < 6 && !::IsWindowEnabled(hNext); ++i) {
                        KeyPress(VK_DOWN);
                        WaitUntil([&] { return ::IsWindowEnabled(hNext) != FALSE; }, 300);
                    }
                    next();
                }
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
                if (road.bMoveByField) {
                    // 16 MB before it: two whole cylinders; Tab takes the text.
                    HWND hBefore = FindChildById(h, kAdjustBefore);
                    bNoneBefore = TextOf(hBefore) == FormatSize(0);
                    FocusControl(h, hBefore);
                    ReplaceTyped("16MB", 16);
                    KeyPress(VK_TAB);
                    bMoved = WaitUntil([&] { return TextOf(hBefore) == FormatSize(2 * 16065 * 512); }, 3000);
                    strMovedText = TextOf(hBefore);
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
        if (road.bMoveByField) {
            EXPECT_TRUE(bMoved) << testing::PrintToString(strMovedText);
            EXPECT_TRUE(bNoneBefore) << "the copy did not start with no free space before it";
            // Moved two cylinders into the free space, and no smaller.
            EXPECT_GE(req.nDestStartSector, road.nDestFrom + 2 * 16065);
            EXPECT_GE(req.nDestSectors, 65536);
        }
        // The copy is in the layout the window shows.
        EXPECT_NE(PartOn(road.nDestDisk, req.nDestStartSector), nullptr);
        // The full wizard tells its queued copy; the copy of the selected
        // partition tells nothing.
        const auto [strAction, strLabel] = LastUsageEvent();
        if (road.bFullWizard) {
            EXPECT_NE(strAction.find("partcp"), std::string::npos) << strAction;
            EXPECT_EQ(strLabel, road.bSectorBySector ? "sbscp/optssd0" : "quickcp/optssd0");
        } else {
            EXPECT_EQ(strLabel, "");
        }

        std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
        EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
    }
}

namespace {

// A disk copy of road-copy.img (FAT16, NTFS and ext4, files on each) onto
// a second disk, page by page. judge-copies.sh judges the images it leaves.
enum class CopyLayout { Keep, Fit, Edit, Sectors };
struct DiskCopyRun {
    const char* pszName;        // the images: NAME-src.img and NAME-dest.img
    const char* pszDestFixture; // the destination's fixture; null: a blank disk of nDestBytes
    uint64_t nDestBytes;
    UINT nCmd;
    bool bSourcePage;           // the full wizard, not the one for the selected disk
    CopyLayout eLayout;
    bool bKeyboard;             // Next, the lists and the choices by keys alone
    const char* pszShots;       // the screenshots' prefix, or null
};

constexpr int kDiskStatus = 1103;
constexpr int kKeepSizes = 1105;
constexpr int kFitDisk = 1106;
constexpr int kEditParts = 1107;
constexpr int kSizeBar = 9887;
constexpr int kDiskBar = 9789;
constexpr int kFinishInfo = 1305;
constexpr UINT kFirstBlock = 8790;
constexpr int64_t kSrcStarts[] = {2048, 43008, 108544};

// The visible control of that id (the pages' controls share their ids).
HWND Visible(HWND hRoot, int nId)
{
    struct Find {
        int nId;
        HWND hFound;
    } f{nId, nullptr};
    ::EnumChildWindows(
        hRoot,
        [](HWND c, LPARAM l) {
            auto* p = reinterpret_cast<Find*>(l);
            if (::GetDlgCtrlID(c) == p->nId && ::IsWindowVisible(c)) {
                p->hFound = c;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

std::wstring TextOf(HWND h)
{
    wchar_t sz[600] = {};
    if (h)
        ::SendMessageTimeoutW(h, WM_GETTEXT, 600, reinterpret_cast<LPARAM>(sz), SMTO_BLOCK, 3000, nullptr);
    return sz;
}

// The page whose status says the text is shown.
bool ShowsStatus(HWND hWizard, const wchar_t* pszKey)
{
    return gui::WaitUntil([&] { return TextOf(Visible(hWizard, kDiskStatus)) == gui::ShippedText(pszKey); }, 5000);
}

// The block of the disk bar under the fraction of the bar's blocks.
HWND BlockAtFraction(HWND hWizard, double dFraction)
{
    HWND hBar = Visible(hWizard, kDiskBar);
    std::vector<std::pair<RECT, HWND>> blocks;
    for (HWND c = hBar ? ::GetWindow(hBar, GW_CHILD) : nullptr; c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        const UINT nId = static_cast<UINT>(::GetDlgCtrlID(c));
        RECT rc;
        if (nId >= kFirstBlock && nId < kFirstBlock + 64 && ::IsWindowVisible(c) && ::GetWindowRect(c, &rc))
            blocks.push_back({rc, c});
    }
    if (blocks.empty())
        return nullptr;
    LONG nLeft = blocks[0].first.left, nRight = blocks[0].first.right;
    for (const auto& b : blocks) {
        nLeft = std::min(nLeft, b.first.left);
        nRight = std::max(nRight, b.first.right);
    }
    const LONG x = nLeft + static_cast<LONG>(dFraction * (nRight - nLeft));
    for (const auto& b : blocks)
        if (x >= b.first.left && x < b.first.right)
            return b.second;
    return nullptr;
}

} // namespace

TEST_F(WizardCommandsGui, DiskCopiesQueuedPageByPageLayout)
{
    const uint64_t kMiB = 1024 * 1024;
    const DiskCopyRun runs[] = {
        {"diskcopy-keep", nullptr, 160 * kMiB, uim::CmdDiskCopyWizard, true, CopyLayout::Keep, true, "wizcmds-diskcopy"},
        {"diskcopy-fit", "road-gpt-empty.img", 0, uim::CmdCopyDiskSelected, false, CopyLayout::Fit, false, nullptr},
        {"diskcopy-sectors", nullptr, 160 * kMiB, uim::CmdDiskCopyWizard, true, CopyLayout::Sectors, false, nullptr},
        {"diskcopy-edit", nullptr, 160 * kMiB, uim::CmdDiskCopyWizardAlt, true, CopyLayout::Edit, false,
         "wizcmds-diskcopy-edit"},
    };
    HDC hdc = ::GetDC(nullptr);
    const std::string strDpi = std::to_string(::GetDeviceCaps(hdc, LOGPIXELSY));
    ::ReleaseDC(nullptr, hdc);
    for (const DiskCopyRun& run : runs) {
        SCOPED_TRACE(run.pszName);
        // The rerun at another DPI is for the pages' layout: a run without
        // screenshots is queued, run and judged once.
        if (!run.pszShots && strDpi != "96")
            continue;
        MainWindowTest::TearDown();
        const std::string strName = run.pszName;
        if (!run.pszDestFixture) {
            const std::filesystem::path dest = GuiImagesDir() / (strName + "-dest.img");
            std::filesystem::remove(dest);
            { std::ofstream(dest.string(), std::ios::binary); }
            std::filesystem::resize_file(dest, run.nDestBytes);
        }
        OpenDisks({{"road-copy.img", strName + "-src.img"},
                   {run.pszDestFixture ? run.pszDestFixture : "", strName + "-dest.img"}});
        Select(2048);
        ClearUsageEvent();
        std::vector<std::string> vecFaults;
        HWND hWizard = nullptr;
        auto fault = [&](const std::string& str) {
            // What the window showed when it went wrong.
            if (vecFaults.empty() && hWizard) {
                SaveWindowScreenshot(hWizard, strName + "-fault");
                if (HWND hBox = FindOwnMessageBox()) {
                    vecFaults.push_back("message: " + testing::PrintToString(MessageText(hBox)));
                    SaveWindowScreenshot(hBox, strName + "-fault-box");
                }
            }
            vecFaults.push_back(str);
        };
        auto shoot = [&](HWND h, const char* pszPage) {
            if (!run.pszShots)
                return;
            Painted(h);
            SaveWindowScreenshot(h, std::string(run.pszShots) + "-" + pszPage + "-" + strDpi);
            for (const std::string& str : CheckLayout(h))
                fault(std::string(pszPage) + ": " + str);
        };
        bool bEnded = false;
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, run.nCmd, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                hWizard = h;
                auto drive = [&] {
                HWND hNext = ::GetDlgItem(h, IDC_WIZ_NEXT);
                auto next = [&] {
                    if (!WaitUntil([&] { return ::IsWindowEnabled(hNext) != FALSE; }, 5000))
                        fault("Next stayed disabled");
                    if (run.bKeyboard) {
                        FocusControl(h, hNext);
                        KeyPress(VK_SPACE);
                    } else {
                        // Clicked at once, as a user goes through the pages:
                        // a click soon after the one before is a double click.
                        ClickOn(hNext);
                    }
                };
                auto click = [&](int nId) {
                    HWND hCtl = Visible(h, nId);
                    if (!hCtl)
                        return fault("no control " + std::to_string(nId));
                    ClickOn(hCtl);
                };
                if (!WaitUntil([&] { return ShowsControl(h, kMethodQuick); }, 5000))
                    return fault("no method page");
                if (TextOf(h) != ShippedText(L"0436"))
                    fault("the wizard's title is not 0436");
                shoot(h, "method");
                if (run.eLayout == CopyLayout::Sectors)
                    click(1096);
                next();
                if (run.bSourcePage) {
                    // The first disk is chosen at once: the source.
                    if (!ShowsStatus(h, L"0515"))
                        return fault("no source page");
                    shoot(h, "source");
                    next();
                }
                // The source itself is listed first and refused.
                if (!ShowsStatus(h, L"0494"))
                    return fault("the destination page does not refuse the source");
                if (::IsWindowEnabled(hNext))
                    fault("Next is enabled for the source as destination");
                FocusControl(h, Visible(h, 9788));
                KeyPress(VK_DOWN);
                if (!ShowsStatus(h, L"0491"))
                    return fault("disk 1 is not accepted");
                shoot(h, "dest");
                next();
                // A sector-by-sector copy keeps the source's layout: no layout page.
                if (run.eLayout == CopyLayout::Sectors) {
                    if (!WaitUntil([&] { return TextOf(Visible(h, kFinishInfo)) == ShippedText(L"1235"); }, 5000))
                        return fault("the summary does not follow the destination");
                    if (!TextOf(Visible(h, 1109)).empty())
                        fault("a note on the summary of a data disk's copy");
                    // Back leads to the destination, which plans the copy again.
                    ClickOn(::GetDlgItem(h, IDC_WIZ_BACK));
                    if (!ShowsStatus(h, L"0491"))
                        return fault("Back from the summary does not lead to the destination");
                    next();
                    if (!WaitUntil([&] { return TextOf(Visible(h, kFinishInfo)) == ShippedText(L"1235"); }, 5000))
                        return fault("no summary after the destination again");
                    next();
                    bEnded = WaitUntil([&] { return !::IsWindow(h); }, 8000);
                    if (!bEnded)
                        fault("the wizard did not end");
                    return;
                }
                if (!WaitUntil([&] { return Visible(h, kKeepSizes) != nullptr; }, 5000))
                    return fault("no layout page");
                if (::IsDlgButtonChecked(::GetParent(Visible(h, kKeepSizes)), kKeepSizes) != BST_CHECKED)
                    fault("keep sizes is not the first choice");
                shoot(h, "adjust");
                if (run.eLayout == CopyLayout::Fit) {
                    click(kFitDisk);
                } else if (run.eLayout == CopyLayout::Edit) {
                    click(kEditParts);
                    if (!WaitUntil([&] { return Visible(h, kSizeBar) != nullptr; }, 5000))
                        return fault("no size bar in edit mode");
                    // The NTFS partition's block: about a quarter into the bar.
                    HWND hBlock = BlockAtFraction(h, 0.23);
                    if (!hBlock)
                        return fault("no block under the NTFS partition");
                    ClickOn(hBlock);
                    Pump(200);
                    // Its end dragged to the left: the NTFS copy is made smaller.
                    HWND hBar = Visible(h, kSizeBar);
                    RECT rc;
                    ::GetClientRect(hBar, &rc);
                    POINT pt{rc.right - 12, rc.top + 42};
                    ::ClientToScreen(hBar, &pt);
                    MoveMouse(pt.x, pt.y);
                    ::Sleep(50);
                    MouseDown();
                    // Far enough that the room it leaves is more than a
                    // cylinder: a smaller gap joins the partition again.
                    const LONG nPull = (rc.right - rc.left) * 45 / 100;
                    for (int i = 1; i <= 20; ++i) {
                        MoveMouse(pt.x - nPull * i / 20, pt.y);
                        ::Sleep(40);
                    }
                    MouseUp();
                    Painted(h);
                    shoot(h, "edit");
                }
                next();
                if (!WaitUntil([&] { return TextOf(Visible(h, kFinishInfo)) == ShippedText(L"1235"); }, 5000))
                    return fault("no summary page");
                shoot(h, "finish");
                next();
                bEnded = WaitUntil([&] { return !::IsWindow(h); }, 8000);
                if (!bEnded)
                    fault("the wizard did not end");
                };
                drive();
                // A run that went wrong leaves nothing open behind it.
                for (int i = 0; i < 3 && ::IsWindow(h); ++i) {
                    if (HWND hBox = FindOwnMessageBox())
                        ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
                    ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
                    WaitUntil([&] { return !::IsWindow(h); }, 2000);
                }
            },
            40000);
        Pump(200);
        EXPECT_TRUE(vecFaults.empty()) << testing::PrintToString(vecFaults);
        ASSERT_TRUE(bEnded);
        EXPECT_EQ(m_pOp->GetCount(), 1u);
        ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
        EXPECT_EQ(PanelItems(), 1);
        const std::unique_ptr<DiskCopyRequest> pReq = uim::DiskCopyRequestFromRecord(*m_pFrame->m_lstPending.GetLast());
        ASSERT_TRUE(pReq);
        EXPECT_EQ(pReq->nSrcDiskIndex, 0);
        EXPECT_EQ(pReq->nDestDiskIndex, 1);
        EXPECT_EQ(pReq->bSectorBySector, run.eLayout == CopyLayout::Sectors ? 1 : 0);
        EXPECT_EQ(pReq->bKeepSize, run.eLayout == CopyLayout::Keep ? 1 : 0);
        ASSERT_EQ(pReq->nCount, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(pReq->items[i].nSrcStartSector, kSrcStarts[i]) << i;
        const int64_t nNtfs = pReq->items[1].nDestSectors;
        // The full wizard tells its queued copy; the one for the selected disk does not.
        const auto [strAction, strLabel] = LastUsageEvent();
        if (run.bSourcePage) {
            EXPECT_NE(strAction.find("diskcp"), std::string::npos) << strAction;
            EXPECT_EQ(strLabel, run.eLayout == CopyLayout::Sectors ? "sbscp/optssd0" : "quickcp/optssd0");
        } else {
            EXPECT_EQ(strLabel, "");
        }
        if (run.eLayout == CopyLayout::Keep || run.eLayout == CopyLayout::Sectors) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(pReq->items[i].nDestStartSector, kSrcStarts[i]) << i;
        } else if (run.eLayout == CopyLayout::Fit) {
            EXPECT_GT(nNtfs, 65536) << "the NTFS copy did not grow with the disk";
        } else {
            // Pulled by almost half the bar: the room left after it is more
            // than a cylinder and stays free.
            EXPECT_LT(nNtfs, 60000) << "the NTFS copy was not made smaller";
        }

        std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
        EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
    }
}

TEST_F(WizardCommandsGui, DiskCopyCommandsOpenTheirWizardsInTheirPageOrder)
{
    OpenTwoPartitions();
    struct Road {
        UINT nMsg;
        WPARAM wParam;
        bool bDiskRow;           // the disk's row selected, not a partition's
        const wchar_t* pszNext;  // the status of the page after the method
    };
    // The full wizard asks for the source; the one for the selection starts
    // at the destination, where the source itself is refused.
    const Road roads[] = {
        {WM_COMMAND, uim::CmdDiskCopyWizard, false, L"0515"},
        {WM_COMMAND, uim::CmdDiskCopyWizardAlt, false, L"0515"},
        {32111, 0, false, L"0515"},
        {WM_COMMAND, uim::CmdCopyDiskSelected, true, L"0494"},
        {32120, 0, true, L"0494"},
        {WM_COMMAND, uim::CmdCopySelected, true, L"0494"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(testing::Message() << road.nMsg << "/" << road.wParam);
        if (road.bDiskRow)
            m_pFrame->RefreshDiskViews(0, -1);
        else
            Select(2048);
        Pump(100);
        ClearUsageEvent();
        bool bMethod = false, bNext = false;
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(road.nMsg, road.wParam, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                bMethod = WaitUntil([&] { return ShowsControl(h, kMethodQuick); }, 5000) &&
                          TextOf(h) == ShippedText(L"0436");
                ::PostMessageW(h, WM_COMMAND, IDC_WIZ_NEXT, 0);
                bNext = ShowsStatus(h, road.pszNext);
                ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
                WaitUntil([&] { return !::IsWindow(h); }, 5000);
            },
            15000);
        Pump(100);
        EXPECT_TRUE(bMethod);
        EXPECT_TRUE(bNext);
        EXPECT_EQ(LastUsageEvent().second, "") << "a cancelled wizard sent a usage event";
        EXPECT_EQ(m_pOp->GetCount(), 0u);
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    }
}

namespace {

// A migration of image mode's running Windows (road-big.img's FAT32 volume,
// which leaves the 800 MB a migration needs free) to a second disk, page by
// page by keys, and what it must queue.
struct MigrationRoad {
    const char* pszCase;
    const char* pszSource;     // the fixture of the running Windows' disk
    const char* pszTarget;     // the fixture of the destination disk
    bool bWholeDisk;           // the copy takes the whole destination disk (an empty disk does by itself)
    bool bToGpt;               // the destination is a GPT disk: the Windows' UEFI boot managers are looked for
                               // (nothing is converted: the request's GPT flag stays clear)
};

constexpr int64_t kMigWindows = 2048;        // road-big.img's FAT32 volume
constexpr int kMigFinishLine = 1180;         // a text of the migration's last page

} // namespace

// The request the wizard queues is the one the engine's migration tests run
// and judge (the copy named a migration, its destination disk emptied when
// asked): read back from the pending record, with the queue holding exactly
// one copy and the usage event of a migration.
TEST_F(WizardCommandsGui, TheRunningWindowsMigratesToAnotherDiskPageByPage)
{
    const MigrationRoad roads[] = {
        {"onto an empty MBR disk, the whole disk", "road-big.img", "lost-mbr.img", true, false},
        {"into the free space behind the partitions of an MBR disk", "road-big.img", "road-mbr.img", false, false},
        // Its boot managers lie on its own volume of the image disk (road-winefi.img), which the
        // style check must read there, not on the host's C:.
        {"onto an empty GPT disk, the whole disk", "road-winefi.img", "road-gpt-wide.img", true, true},
    };
    for (const MigrationRoad& road : roads) {
        SCOPED_TRACE(road.pszCase);
        MainWindowTest::TearDown();
        const zxtest::RunningWindowsOnImages windows(L"disk:0:part:1");
        OpenDisks({{road.pszSource, "migrate-source.img"}, {road.pszTarget, "migrate-target.img"}});
        ASSERT_NE(PartAt(kMigWindows), nullptr);
        ASSERT_TRUE(PartAt(kMigWindows)->IsBoot());
        ClearUsageEvent();
        bool bMethod = false, bDest = false, bAdjust = false, bFinish = false, bEnded = false, bNoBareBox = false;
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, uim::CmdMigrateOS, 0);
                return INT_PTR(0);
            },
            [&](HWND h) {
                HWND hNext = ::GetDlgItem(h, IDC_WIZ_NEXT);
                auto next = [&] {
                    WaitUntil([&] { return ::IsWindowEnabled(hNext) != FALSE; }, 5000);
                    FocusControl(h, hNext);
                    KeyPress(VK_SPACE);
                };
                auto fault = [&](const char* pszPage) {
                    SaveWindowScreenshot(h, std::string("wizcmds-migrate-fault-") + pszPage);
                    if (HWND hBox = FindOwnMessageBox()) {
                        ADD_FAILURE() << pszPage << ": " << testing::PrintToString(MessageText(hBox));
                        ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
                    }
                };
                bMethod = WaitUntil([&] { return ShowsControl(h, kMigrationText); }, 5000);
                if (!bMethod)
                    return fault("method");
                next();
                // The destination page: its list, the method's text gone.
                bDest = WaitUntil([&] { return ShowsControl(h, 9788) && !ShowsControl(h, kMigrationText); }, 5000);
                if (!bDest)
                    return fault("method-next");
                // No box without its caption before a row is chosen.
                bNoBareBox = !ShowsControl(h, 1151);
                // Down the rows to the first one the migration can take.
                FocusControl(h, FindChildById(h, 9788));
                for (int i = 0; i < 12 && !::IsWindowEnabled(hNext); ++i) {
                    KeyPress(VK_DOWN);
                    WaitUntil([&] { return ::IsWindowEnabled(hNext) != FALSE; }, 300);
                }
                Painted(h);
                SaveWindowScreenshot(h, "wizcmds-migrate-destination");
                next();
                bAdjust = WaitUntil([&] { return ShowsControl(h, kAdjustType); }, 5000);
                if (!bAdjust)
                    return fault("destination-next");
                next();
                bFinish = WaitUntil([&] { return ShowsControl(h, kMigFinishLine); }, 5000);
                if (!bFinish)
                    return fault("adjust-next");
                Painted(h);
                SaveWindowScreenshot(h, "wizcmds-migrate-finish");
                next();
                bEnded = WaitUntil([&] { return !::IsWindow(h); }, 8000);
                if (!bEnded)
                    fault("finish-next");
            },
            40000);
        Pump(200);
        ASSERT_TRUE(bMethod && bDest && bAdjust && bFinish && bEnded)
            << bMethod << bDest << bAdjust << bFinish << bEnded;
        EXPECT_TRUE(bNoBareBox);
        EXPECT_EQ(m_pOp->GetCount(), 1u);
        ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
        const DiskCopyPartItem req = uim::PartCopyRequestFromRecord(*m_pFrame->m_lstPending.GetLast());
        EXPECT_EQ(req.nSrcDiskIndex, 0);
        EXPECT_EQ(req.nSrcStartSector, kMigWindows);
        EXPECT_EQ(req.nDestDiskIndex, 1);
        EXPECT_EQ(req.bMigrate, 1);
        EXPECT_EQ(req.bDestToGpt, 0);
        IDisk* pDest = FindDisk(m_pMgr->GetLast(), 1);
        ASSERT_NE(pDest, nullptr);
        EXPECT_EQ(pDest->IsGpt() != 0, road.bToGpt);
        EXPECT_EQ(req.bClearDest, road.bWholeDisk ? 1 : 0);
        EXPECT_EQ(req.bSectorBySector, 0);
        EXPECT_EQ(LastUsageEvent().first.empty(), false);
    }
}
