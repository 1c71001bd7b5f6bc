// The recovery-environment builder with the shipped texts, by mouse and
// keys: the welcome and selection steps at the screen's DPI, Next with
// nothing to choose, Back, closing; a marker file in the common-data folder
// naming the program integrated opens it at the selection, where the action
// button runs the work, closing is refused only while the work runs, and
// Next finishes. The main window opens it from its command and its tile.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/mainfrm.h"
#include "engine/lang/translang.h"
#include "guienv.h"
#include "guiharness.h"
#include "platform/sysinfo.h"
#include "testdisks.h"
#include "testenv.h"
#include "ui/skin/uistyle.h"
#include "ui/tools/recoverybuilderdlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/toolpanel.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

void ShipBuilderTexts()
{
    TestLang().SetShipped({L"0903", L"0497", L"0481", L"0805", L"3210", L"0915", L"0916", L"0908", L"1625", L"1626",
                           L"3209", L"0804", L"3211", L"3215", L"0906", L"0748", L"0904", L"0905", L"1725", L"0731"});
}

std::wstring Text(HWND h)
{
    wchar_t sz[512] = {};
    ::GetWindowTextW(h, sz, 512);
    return sz;
}

// The child of the builder that shows a step, with the control.
HWND StepControl(HWND hBuilder, int nId)
{
    return FindChildById(hBuilder, nId);
}

bool Visible(HWND h) { return h && ::IsWindowVisible(h); }

// Answers the message box that opens with the key; its text for the check.
std::wstring Answer(HWND hBuilder, WORD vk)
{
    HWND hBox = nullptr;
    WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr && hBox != hBuilder; }, 5000);
    if (!hBox)
        return L"(no message)";
    const std::wstring str = MessageText(hBox);
    PressAndWaitGone(hBox, vk);
    return str;
}

TEST(RecoveryBuilderGui, LayoutWelcomeSelectionAndNothingChosen)
{
    ShipBuilderTexts();
    zxtest::TempDir dir;
    CRecoveryToolBuilderDlg dlg;
    dlg.m_strMarkerPath = (dir.Path() / "none" / "Kavro.ini").wstring();
    std::vector<std::string> vecWelcome, vecSelect;
    std::wstring strWelcome, strProgram, strBackup, strChoose, strNextAtSelection;
    bool bBoxesDisabled = false, bStayed = false, bBackToWelcome = false;
    const INT_PTR n = RunModalWithDriver(
        [&] { return dlg.DoModal(); },
        [&](HWND h) {
            Pump(100);
            strWelcome = Text(StepControl(h, IDC_RECOVERY_WELCOME_TEXT));
            vecWelcome = CheckLayout(h);
            SaveWindowScreenshot(h, "recovery_builder_welcome");
            ClickOn(::GetDlgItem(h, IDC_RECOVERY_NEXT));
            WaitUntil([&] { return Visible(StepControl(h, IDC_RECOVERY_PROGRAM)); });
            HWND hProgram = StepControl(h, IDC_RECOVERY_PROGRAM);
            HWND hBackup = StepControl(h, IDC_RECOVERY_BACKUP);
            strProgram = Text(hProgram);
            strBackup = Text(hBackup);
            strNextAtSelection = Text(::GetDlgItem(h, IDC_RECOVERY_NEXT));
            bBoxesDisabled = !::IsWindowEnabled(hProgram) && !::IsWindowEnabled(hBackup);
            vecSelect = CheckLayout(h);
            SaveWindowScreenshot(h, "recovery_builder_select");
            // Nothing can be chosen: Next says so and stays.
            ClickOn(::GetDlgItem(h, IDC_RECOVERY_NEXT));
            strChoose = Answer(h, VK_RETURN);
            bStayed = Visible(hProgram);
            ClickOn(::GetDlgItem(h, IDC_RECOVERY_BACK));
            WaitUntil([&] { return Visible(StepControl(h, IDC_RECOVERY_WELCOME_TEXT)); });
            bBackToWelcome = !Visible(hProgram) && !::IsWindowEnabled(::GetDlgItem(h, IDC_RECOVERY_BACK));
            // With no work running the window closes.
            KeyPress(VK_ESCAPE);
            WaitUntil([&] { return !::IsWindow(h); });
        },
        15000);
    EXPECT_EQ(IDCANCEL, n);
    EXPECT_TRUE(vecWelcome.empty()) << vecWelcome.front();
    EXPECT_TRUE(vecSelect.empty()) << vecSelect.front();
    EXPECT_EQ(TestLang().GetString(L"0915"), strWelcome);
    EXPECT_EQ(L"Zeltrix", strProgram);
    EXPECT_EQ(L"Stovian", strBackup);
    EXPECT_EQ(TestLang().GetString(L"0804"), strNextAtSelection);
    EXPECT_TRUE(bBoxesDisabled);
    EXPECT_EQ(TestLang().GetString(L"0906"), strChoose);
    EXPECT_TRUE(bStayed);
    EXPECT_TRUE(bBackToWelcome);
}

TEST(RecoveryBuilderGui, IntegratedProgramUpdatedByTheActionButton)
{
    ShipBuilderTexts();
    zxtest::TempDir dir;
    const fs::path marker = dir.Path() / "RIRUVUR" / "KavroRecover" / "Kavro.ini";
    fs::create_directories(marker.parent_path());
    std::ofstream(marker) << "[ZxSvIsExist]\r\nZxIsExist=10\r\nSvIsExist=0\r\n";
    std::atomic<int> bHold{1}, nRuns{0};
    uim::RecoveryToolOptions seen;
    std::wstring strName;
    CRecoveryToolBuilderDlg dlg;
    dlg.m_strMarkerPath = marker.wstring();
    dlg.m_pfnBuild = [&](const uim::RecoveryToolOptions& o, const std::wstring& str) {
        seen = o;
        strName = str;
        while (bHold.load())
            ::Sleep(5);
        ++nRuns;
    };
    bool bOpensAtSelection = false, bProgramFixed = false, bNextBackOff = false, bRefusedStayed = false;
    bool bNextAfter = false;
    std::wstring strQuestion, strRefusal;
    const INT_PTR n = RunModalWithDriver(
        [&] { return dlg.DoModal(); },
        [&](HWND h) {
            Pump(100);
            HWND hProgram = StepControl(h, IDC_RECOVERY_PROGRAM);
            HWND hAction = ::GetDlgItem(h, IDC_RECOVERY_ACTION);
            bOpensAtSelection = Visible(hProgram) && Visible(hAction) && ::IsWindowEnabled(hAction);
            bProgramFixed = ::SendMessageW(hProgram, BM_GETCHECK, 0, 0) == BST_CHECKED && !::IsWindowEnabled(hProgram);
            bNextBackOff = !::IsWindowEnabled(::GetDlgItem(h, IDC_RECOVERY_NEXT)) &&
                           !::IsWindowEnabled(::GetDlgItem(h, IDC_RECOVERY_BACK));
            ClickOn(hAction);
            strQuestion = Answer(h, VK_RETURN);  // Yes
            WaitUntil([&] { return Visible(StepControl(h, IDC_RECOVERY_BAR)); });
            // The work runs: closing is refused with a warning, by Escape and by the caption's close.
            KeyPress(VK_ESCAPE);
            strRefusal = Answer(h, VK_RETURN);
            ::PostMessageW(h, WM_CLOSE, 0, 0);
            const std::wstring strAgain = Answer(h, VK_RETURN);
            bRefusedStayed = ::IsWindow(h) && strAgain == strRefusal;
            bHold = 0;
            bNextAfter = WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_RECOVERY_NEXT)) != FALSE; });
            ClickOn(::GetDlgItem(h, IDC_RECOVERY_NEXT));
            WaitUntil([&] { return !::IsWindow(h); });
        },
        15000);
    bHold = 0;
    EXPECT_EQ(IDOK, n);
    EXPECT_TRUE(bOpensAtSelection);
    EXPECT_TRUE(bProgramFixed);
    EXPECT_TRUE(bNextBackOff);
    EXPECT_EQ(TestLang().GetString(L"3215"), strQuestion);
    EXPECT_EQ(TestLang().GetString(L"0748"), strRefusal);
    EXPECT_TRUE(bRefusedStayed);
    EXPECT_TRUE(bNextAfter);
    EXPECT_EQ(1, nRuns.load());
    EXPECT_EQ(1, seen.bProgram);
    EXPECT_EQ(0, seen.bBackup);
    EXPECT_EQ(1, seen.bByAction);
    EXPECT_EQ(L"Zeltrix", strName);
}

// The main window's command and the tools panel's message both open it; the
// panel's bootable-media message opens the WinPE media wizard.
TEST(RecoveryBuilderGui, MainWindowOpensItFromCommandAndTile)
{
    ShipBuilderTexts();
    zxtest::TempDir dir;
    PlatSetModulePathForTest((dir.Path() / "Zeltrix.exe").wstring());
    SetNewUiStyle(true);
    auto* pFrame = new CMainFrame;
    pFrame->SetEngine(TestDiskManager(), nullptr);
    ASSERT_TRUE(pFrame->CreateFrame());
    AfxSetMainWnd(pFrame);
    pFrame->ShowWindow(SW_SHOW);
    Pump(100);
    for (const bool bCommand : {true, false}) {
        SCOPED_TRACE(bCommand ? "command" : "tile");
        std::atomic<bool> bDone{false};
        bool bOpened = false;
        std::thread driver([&] {
            HWND h = AwaitDialog(TestLang().GetString(L"0903").c_str(), 8000);
            bOpened = h != nullptr;
            if (h)
                PressAndWaitGone(h, VK_ESCAPE);
            bDone = true;
        });
        if (bCommand)
            pFrame->PostMessage(WM_COMMAND, uim::CmdRecoveryEnvBuilder, 0);
        else
            pFrame->PostMessage(uim::kMsgRecoveryEnvBuilder, 0, 0);
        PumpUntil([&] { return bDone.load(); }, 10000);
        driver.join();
        EXPECT_TRUE(bOpened);
    }
    {
        // The bootable-media tile opens the WinPE media wizard; its Cancel closes it.
        std::atomic<bool> bDone{false};
        bool bOpened = false, bClosed = false;
        std::thread driver([&] {
            HWND h = AwaitDialog(TestLang().GetString(L"0731").c_str(), 8000);
            bOpened = h != nullptr;
            if (h) {
                ClickOn(::GetDlgItem(h, IDCANCEL));
                bClosed = WaitUntil([&] { return !::IsWindow(h); }, 5000);
            }
            bDone = true;
        });
        pFrame->PostMessage(32154, 0, 0);
        PumpUntil([&] { return bDone.load(); }, 15000);
        driver.join();
        EXPECT_TRUE(bOpened) << "the bootable-media tile";
        EXPECT_TRUE(bClosed);
    }
    AfxSetMainWnd(nullptr);
    pFrame->DestroyWindow();
    PlatSetModulePathForTest(L"");
}

} // namespace
