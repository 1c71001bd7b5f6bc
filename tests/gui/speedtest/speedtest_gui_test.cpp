// The disk speed test in the main window over road-mbr.img, its FAT32
// volume lettered E: and E: mapped by Wine to a host folder of the test, so
// that the benchmark and clean-up tools beside the program reach the same
// files as the dialog. Opened by its command, with the shipped texts; a run
// with one-second tool runs shows both speeds with full bars and leaves no
// test file; a stop during the reads ends the tool at once and leaves the
// write result empty; the report copied is the run's; closing during a run asks, and OK stops it and closes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/mainfrm.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/image/imagesystem.h"
#include "testenv.h"
#include "ui/controls/filteredit.h"
#include "ui/speed/speeddlg.h"
#include "uimodel/maincmds.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

const wchar_t* const kSpeedKeys[] = {L"0144", L"4028", L"5100", L"5101", L"5102", L"5104", L"5105", L"5107",
                                     L"5108", L"5109", L"5110", L"5111", L"5113", L"5114", L"5115", L"5116",
                                     L"5117", L"5118", L"5119", L"5121", L"5123", L"5125", L"5127", L"5128",
                                     L"5129", L"5130", L"5131", L"5132", L"5135", L"5138", L"5139", L"5140",
                                     L"5141", L"5142", L"5143", L"5144", L"5145"};

// Starts a host program from inside Wine (Wine starts ELF programs too);
// what it did is judged by its effect, Wine gives no exit status for it.
bool StartHost(const std::wstring& strProgram, const std::wstring& strArgs)
{
    std::wstring strLine = strProgram + L" " + strArgs;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(strProgram.c_str(), strLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    if (pi.hProcess) {
        ::WaitForSingleObject(pi.hProcess, 10000);
        ::CloseHandle(pi.hProcess);
    }
    if (pi.hThread)
        ::CloseHandle(pi.hThread);
    return true;
}

// The host's path of a Windows path (Wine's own export).
std::string UnixPathOf(const fs::path& p)
{
    using Fn = char*(__cdecl*)(const wchar_t*);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn)
        return std::string();
    char* psz = fn(p.c_str());
    if (!psz)
        return std::string();
    std::string str(psz);
    ::HeapFree(::GetProcessHeap(), 0, psz);
    return str;
}

// The clipboard's text, opened for the window.
std::wstring ClipboardText(HWND h)
{
    std::wstring str;
    if (!::OpenClipboard(h))
        return str;
    if (HANDLE hData = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(::GlobalLock(hData))) {
            str = p;
            ::GlobalUnlock(hData);
        }
    }
    ::CloseClipboard();
    return str;
}

// A report without its third line, the time it was made.
std::wstring WithoutDateLine(std::wstring str)
{
    size_t nAt = 0;
    for (int i = 0; i < 2 && nAt != std::wstring::npos; ++i)
        nAt = str.find(L"\r\n", nAt) + 2;
    const size_t nEnd = str.find(L"\r\n", nAt);
    if (nEnd != std::wstring::npos)
        str.erase(nAt, nEnd - nAt);
    return str;
}

class SpeedTestGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        // E: of this prefix is the test's folder, for the program and its tools alike.
        const std::string strHost = UnixPathOf(m_dir.Path());
        char szPrefix[1024] = {};
        ASSERT_FALSE(strHost.empty());
        ASSERT_GT(::GetEnvironmentVariableA("WINEPREFIX", szPrefix, sizeof(szPrefix)), 0u);
        const std::string strLink = std::string(szPrefix) + "/dosdevices/e:";
        std::ofstream(m_dir.Path() / "marker") << "x";
        ASSERT_TRUE(StartHost(L"/bin/ln", L"-sfn \"" + fs::path(strHost).wstring() + L"\" \"" +
                                              fs::path(strLink).wstring() + L"\""));
        ASSERT_TRUE(WaitUntil([] { return ::GetFileAttributesW(L"E:\\marker") != INVALID_FILE_ATTRIBUTES; }, 10000))
            << "E: is not the test's folder";
        fs::remove(m_dir.Path() / "marker");
        PlatSetImageLetters(L"E=disk:0:part:3");
        DiskSpeedTestDlg::SetTimings(1, 10);
        Open("road-mbr.img", "speedtest.img");
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        PlatSetImageLetters(nullptr);
        DiskSpeedTestDlg::SetTimings(5, 100);
    }
    // Runs the command; the driver works the dialog it opens.
    void Command(const std::function<void(HWND)>& driver, int nTimeoutMs = 60000)
    {
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, uim::CmdDiskSpeedTest, 0);
                return INT_PTR(0);
            },
            driver, nTimeoutMs);
        Pump(200);
    }
    static DiskSpeedTestDlg* DialogOf(HWND h)
    {
        DiskSpeedTestDlg* p = DiskSpeedTestDlg::Open();
        return p && p->m_hWnd == h ? p : nullptr;
    }
    static std::wstring Text(HWND h, int nId) { return GetWindowTextOf(::GetDlgItem(h, nId)); }
    // No test folder is left in E:'s root.
    bool RootIsClean() const
    {
        for (const auto& e : fs::directory_iterator(m_dir.Path()))
            if (e.path().filename().wstring().rfind(L"Kavro Zeltrix Disk Speed Test-", 0) == 0)
                return false;
        return true;
    }

    zxtest::TempDir m_dir;
};

} // namespace

TEST_F(SpeedTestGui, LayoutOpenedByItsCommandWithTheLetteredPartition)
{
    for (const wchar_t* pszKey : kSpeedKeys)
        EXPECT_FALSE(ShippedText(pszKey).empty()) << "no text " << std::string(pszKey, pszKey + 4);
    std::wstring strTitle, strEntry, strStart, strHint;
    bool bStatusShown = true;
    std::vector<std::string> vecLayout;
    Command([&](HWND h) {
        PaintNow(h);
        strTitle = GetWindowTextOf(h);
        strEntry = Text(h, IDC_SPEED_LIST);
        strStart = Text(h, IDC_SPEED_START);
        strHint = Text(h, IDC_SPEED_HINT);
        bStatusShown = ::IsWindowVisible(::GetDlgItem(h, IDC_SPEED_STATUS)) != FALSE;
        vecLayout = CheckLayout(h);
        SaveWindowScreenshot(h, "speedtest-idle");
        PressAndWaitGone(h, VK_ESCAPE);
    });
    EXPECT_EQ(strTitle, ShippedText(L"5144"));
    EXPECT_EQ(strEntry.substr(0, 3), L"E:\\");
    EXPECT_EQ(strStart, ShippedText(L"5129"));
    EXPECT_EQ(strHint, ShippedText(L"5139"));
    EXPECT_FALSE(bStatusShown);
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
}

TEST_F(SpeedTestGui, RunShowsBothSpeedsAndAStopEndsTheTool)
{
    uim::SpeedCell read, write, stoppedRead, stoppedWrite;
    int nSize = 0;
    bool bRan = false, bStopped = false, bCleanAfterRun = false, bCleanAfterStop = false;
    bool bThirdRun = false, bClosedByCancel = false, bCleanAfterCancel = false;
    std::wstring strRunning, strStatus, strReport, strCancelQuestion, strCopied;
    Command(
        [&](HWND h) {
            DiskSpeedTestDlg* pDlg = DialogOf(h);
            ASSERT_NE(pDlg, nullptr);
            ClickOn(::GetDlgItem(h, IDC_SPEED_START));
            WaitUntil([&] { return pDlg->IsRunning(); }, 5000);
            strRunning = Text(h, IDC_SPEED_START);
            // Ten one-second runs and the shortened pauses.
            bRan = WaitUntil([&] { return !pDlg->IsRunning() && pDlg->WriteResult().nDone == 5; }, 45000);
            WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_SPEED_EXPORT)) != FALSE; }, 5000);
            read = pDlg->ReadResult();
            write = pDlg->WriteResult();
            nSize = pDlg->TestSizeMiB();
            strReport = pDlg->BuildReport();
            bCleanAfterRun = RootIsClean();
            PaintNow(h);
            SaveWindowScreenshot(h, "speedtest-done");
            // The export menu's copy puts the report on the clipboard.
            ClickOn(::GetDlgItem(h, IDC_SPEED_EXPORT));
            if (AwaitPopup(nullptr, 5000) && ChooseMenuItem(kCmdSpeedCopyText))
                WaitUntil([&] { return !(strCopied = ClipboardText(h)).empty(); }, 5000);

            // Started again and stopped during the reads: the running tool
            // ends at once, the write result stays empty.
            ClickOn(::GetDlgItem(h, IDC_SPEED_START));
            WaitUntil([&] { return pDlg->IsRunning() && pDlg->ReadResult().nDone >= 1; }, 20000);
            strStatus = Text(h, IDC_SPEED_STATUS);
            const DWORD dwStop = ::GetTickCount();
            ClickOn(::GetDlgItem(h, IDC_SPEED_START));
            bStopped = WaitUntil([&] { return !pDlg->IsRunning(); }, 5000) && ::GetTickCount() - dwStop < 5000;
            WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_SPEED_START)) != FALSE; }, 5000);
            stoppedRead = pDlg->ReadResult();
            stoppedWrite = pDlg->WriteResult();
            bCleanAfterStop = RootIsClean();

            // The caption's close button during a run asks first; OK stops
            // the run and closes.
            // Away from the stop's click: two clicks on one spot this soon are a double click.
            const POINT ptStart = CenterOf(::GetDlgItem(h, IDC_SPEED_START));
            Click(ptStart.x + 30, ptStart.y);
            bThirdRun = WaitUntil([&] { return pDlg->IsRunning() && pDlg->ReadResult().nDone >= 1; }, 20000);
            RECT rcWnd;
            ::GetWindowRect(h, &rcWnd);
            const POINT ptClose = WindowPoint(h, rcWnd.right - rcWnd.left - 16, 16);
            Click(ptClose.x, ptClose.y);
            HWND hBox = nullptr;
            WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 5000);
            if (hBox) {
                strCancelQuestion = MessageText(hBox);
                PressAndWaitGone(hBox, VK_RETURN);
            }
            bClosedByCancel = WaitUntil([&] { return !::IsWindow(h); }, 10000);
            bCleanAfterCancel = RootIsClean();
        },
        90000);
    EXPECT_EQ(strRunning, ShippedText(L"5104"));
    ASSERT_TRUE(bRan);
    EXPECT_EQ(read.nDone, 5);
    EXPECT_GT(read.dSpeed, 0.0);
    EXPECT_GT(write.dSpeed, 0.0);
    EXPECT_EQ(nSize, 128);
    EXPECT_NE(strReport.find(L": 128 MB\r\n"), std::wstring::npos) << std::string(strReport.begin(), strReport.end());
    EXPECT_TRUE(bCleanAfterRun);
    // Fifteen lines, each ended by CR LF, the run's figures with two decimals.
    EXPECT_EQ(WithoutDateLine(strCopied), WithoutDateLine(strReport));
    EXPECT_EQ(std::count(strCopied.begin(), strCopied.end(), L'\n'), 15);
    EXPECT_EQ(strCopied.find(L"\n"), strCopied.find(L"\r\n") + 1);
    wchar_t szRead[64];
    std::swprintf(szRead, 64, L"%ls: %.2fMB/s\r\n", ShippedText(L"5117").c_str(), read.dSpeed);
    EXPECT_NE(strCopied.find(szRead), std::wstring::npos) << std::string(strCopied.begin(), strCopied.end());
    EXPECT_TRUE(bStopped);
    EXPECT_FALSE(strStatus.empty());
    EXPECT_LT(stoppedRead.nDone, 5);
    EXPECT_EQ(stoppedWrite.nDone, 0);
    EXPECT_EQ(stoppedWrite.dSpeed, 0.0);
    EXPECT_TRUE(bCleanAfterStop);
    EXPECT_TRUE(bThirdRun);
    EXPECT_EQ(strCancelQuestion, ShippedText(L"5131"));
    EXPECT_TRUE(bClosedByCancel);
    EXPECT_TRUE(bCleanAfterCancel);
}
