// The check tool's dialog over road-mbr.img's FAT32 volume (drive E:), our
// stand-in check tool in each of its modes, with the shipped texts: from the
// partition check command by keyboard, a clean report fills both bars and
// ends with "no errors"; a report that finds errors offers the repair in the
// same dialog, which runs and says the volume was repaired, as does a repair
// asked for at the start on a volume that can be locked; a tool that
// hangs is stopped at once by the button while Escape does nothing; a tool
// that ends without a word is reported as not started and the dialog stays.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/image/imagesystem.h"
#include "testenv.h"
#include "ui/attrdlg/checkdlg.h"
#include "ui/controls/filteredit.h"
#include "ui/disktools/chkdskdlg.h"
#include "uimodel/maincmds.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr int64_t kChkdskFat32 = 165888;

const wchar_t* const kChkdskKeys[] = {L"0120", L"0122", L"0135", L"0265", L"0266", L"0386", L"0387", L"0388",
                                      L"0796", L"0797", L"0799", L"1050", L"1051", L"1052", L"1053", L"1054",
                                      L"1055", L"0112", L"0113"};

class ChkdskGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        PlatSetImageLetters(L"E=disk:0:part:3");
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        PlatSetImageLetters(nullptr);
        ::SetEnvironmentVariableW(L"ZX_WINCHK_MODE", nullptr);
    }
    static std::wstring Text(HWND h, int nId) { return GetWindowTextOf(::GetDlgItem(h, nId)); }
    static bool LogHas(HWND h, const std::wstring& str, int nMs = 15000)
    {
        return WaitUntil([&] { return Text(h, IDC_CHKDSK_LOG).find(str) != std::wstring::npos; }, nMs);
    }
    // The title says "repaired" when the tool's last record arrives, before
    // the tool has ended; the button reads OK again once it has.
    static bool Finished(HWND h) { return WaitUntil([&] { return Text(h, IDOK) == ShippedText(L"0122"); }, 15000); }
    static bool Gone(HWND h, int nMs = 5000)
    {
        return WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, nMs);
    }
    // The check tool's dialog among the UI thread's windows: a repair first
    // shows the lock dialog, which the harness may find before it.
    static HWND AwaitChkdskWindow(HWND hFound, int nMs = 20000)
    {
        const DWORD dwThread = ::GetWindowThreadProcessId(hFound, nullptr);
        HWND hChk = nullptr;
        WaitUntil(
            [&] {
                ::EnumThreadWindows(
                    dwThread,
                    [](HWND w, LPARAM l) {
                        if (::IsWindowVisible(w) && ::GetDlgItem(w, IDC_CHKDSK_LOG)) {
                            *reinterpret_cast<HWND*>(l) = w;
                            return FALSE;
                        }
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&hChk));
                return hChk != nullptr;
            },
            nMs);
        return hChk;
    }
    // Runs the tool's dialog on the FAT32 volume; the driver works it.
    void RunChkdsk(int32_t bRepair, const std::function<void(HWND)>& driver)
    {
        CChkdskDlg dlg;
        dlg.m_pPart = PartAt(kChkdskFat32);
        dlg.m_bRepair = bRepair;
        RunModalWithDriver(
            [&] { return dlg.DoModal(); },
            [&](HWND hFirst) {
                HWND h = AwaitChkdskWindow(hFirst);
                ASSERT_NE(h, nullptr) << "the check tool's dialog never came up";
                driver(h);
                // The dialog takes no Escape while its tool runs: a step the
                // loaded machine left running is stopped by the button, and a
                // stopped dialog closed by it, so the test never hangs in
                // the modal loop.
                for (int i = 0; i < 3 && !Gone(h, 2000); ++i)
                    ClickOn(::GetDlgItem(h, IDOK));
            },
            30000);
    }
};

} // namespace

TEST_F(ChkdskGui, EveryTextOfTheDialogIsShipped)
{
    for (const wchar_t* pszKey : kChkdskKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
}

TEST_F(ChkdskGui, LayoutCleanReportFromTheCommandByKeyboard)
{
    Open("road-mbr.img", "chkdsk-road.img");
    ASSERT_NE(PartAt(kChkdskFat32), nullptr);
    ASSERT_EQ(PartAt(kChkdskFat32)->GetDirveLetter(), L'E');

    // From the command, by keyboard: the check dialog's report option is on,
    // Enter runs it.
    Select(kChkdskFat32);
    std::wstring strTitle, strButton, strTotal, strStage;
    bool bClean = false, bGone = false;
    std::vector<std::string> vecLayout;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdCheckPartition, 0);
            return INT_PTR(0);
        },
        [&](HWND hCheck) {
            KeyPress(VK_RETURN);
            HWND h = AwaitDialog(nullptr, 10000, hCheck);
            if (!h)
                return;
            bClean = LogHas(h, ShippedText(L"0796"));
            WaitUntil([&] { return Text(h, IDOK) == ShippedText(L"0122"); }, 5000);
            strTitle = GetWindowTextOf(h);
            strButton = Text(h, IDOK);
            strTotal = Text(h, IDC_CHKDSK_TOTAL_TEXT);
            strStage = Text(h, IDC_CHKDSK_STAGE_TEXT);
            PaintNow(h);
            vecLayout = CheckLayout(h);
            SaveWindowScreenshot(h, "chkdsk-clean");
            ClickOn(::GetDlgItem(h, IDOK));
            bGone = Gone(h);
        },
        30000);
    EXPECT_TRUE(bClean);
    EXPECT_EQ(strTitle, ShippedText(L"0135"));
    EXPECT_EQ(strButton, ShippedText(L"0122"));
    EXPECT_EQ(strTotal, L"100%");
    EXPECT_EQ(strStage, L"100%");
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_TRUE(bGone);
}

// Under load this left the dialog open with its repaired title: the stop
// waited without bound for a worker whose tool had not ended (now it ends
// the tool and waits a bounded time while handing messages on), and the
// driver could take the lock dialog a repair shows first for this one.
TEST_F(ChkdskGui, ProblemsRepairedHangStoppedExitReported)
{
    Open("road-mbr.img", "chkdsk-modes.img");
    ASSERT_NE(PartAt(kChkdskFat32), nullptr);

    // Errors found: Yes to the repair question repairs in the same dialog.
    ::SetEnvironmentVariableW(L"ZX_WINCHK_MODE", L"problems");
    std::wstring strAsked, strRepairTitle;
    bool bErrors = false, bRepaired = false;
    RunChkdsk(0, [&](HWND h) {
        bErrors = LogHas(h, ShippedText(L"0797"));
        HWND hBox = nullptr;
        WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 10000);
        if (!hBox)
            return;
        strAsked = MessageText(hBox);
        PressAndWaitGone(hBox, 'Y');
        bRepaired = WaitUntil([&] { return GetWindowTextOf(h) == ShippedText(L"1054"); }, 30000);
        strRepairTitle = GetWindowTextOf(h);
        SaveWindowScreenshot(h, "chkdsk-repaired");
        Finished(h);
        ClickOn(::GetDlgItem(h, IDOK));
        Gone(h);
    });
    EXPECT_TRUE(bErrors);
    EXPECT_EQ(strAsked, ShippedText(L"1052"));
    EXPECT_TRUE(bRepaired) << std::string(strRepairTitle.begin(), strRepairTitle.end());

    // A repair asked for at the start: the volume of an image is not the
    // running Windows' and can be locked, so it is repaired now.
    ::SetEnvironmentVariableW(L"ZX_WINCHK_MODE", nullptr);
    std::wstring strFirstTitle, strLastTitle;
    bool bRepairLine = false, bRepairDone = false;
    RunChkdsk(1, [&](HWND h) {
        strFirstTitle = GetWindowTextOf(h);
        bRepairLine = LogHas(h, FormatCheckedKey(L"0799", "c", L"", L'E'));
        bRepairDone = WaitUntil([&] { return GetWindowTextOf(h) == ShippedText(L"1054"); }, 30000);
        strLastTitle = GetWindowTextOf(h);
        Finished(h);
        ClickOn(::GetDlgItem(h, IDOK));
        Gone(h);
    });
    EXPECT_EQ(strFirstTitle, ShippedText(L"1051"));
    EXPECT_TRUE(bRepairLine);
    EXPECT_TRUE(bRepairDone) << std::string(strLastTitle.begin(), strLastTitle.end());

    // A tool that never ends: Escape does nothing, the button stops it at once.
    ::SetEnvironmentVariableW(L"ZX_WINCHK_MODE", L"hang");
    bool bLine = false, bStayed = false;
    std::wstring strCancel;
    long long nStopMs = -1;
    RunChkdsk(0, [&](HWND h) {
        bLine = LogHas(h, L"winchk 0 165888");
        strCancel = Text(h, IDOK);
        KeyPress(VK_ESCAPE);
        Pump(0);
        bStayed = !Gone(h, 300);
        const auto t0 = std::chrono::steady_clock::now();
        ClickOn(::GetDlgItem(h, IDOK));
        if (Gone(h, 10000))
            nStopMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                          .count();
    });
    EXPECT_TRUE(bLine);
    EXPECT_EQ(strCancel, ShippedText(L"0120"));
    EXPECT_TRUE(bStayed);
    EXPECT_GE(nStopMs, 0);
    EXPECT_LT(nStopMs, 5000);

    // A tool that ends at once: the dialog says it could not run it and stays.
    ::SetEnvironmentVariableW(L"ZX_WINCHK_MODE", L"exit");
    std::wstring strFailed;
    bool bStillOpen = false;
    RunChkdsk(0, [&](HWND h) {
        HWND hBox = nullptr;
        WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 20000);
        if (!hBox)
            return;
        strFailed = MessageText(hBox);
        PressAndWaitGone(hBox, VK_RETURN);
        bStillOpen = ::IsWindowVisible(h) != FALSE;
        ClickOn(::GetDlgItem(h, IDOK));
        Gone(h);
    });
    EXPECT_EQ(strFailed, ShippedText(L"0388"));
    EXPECT_TRUE(bStillOpen);
}
