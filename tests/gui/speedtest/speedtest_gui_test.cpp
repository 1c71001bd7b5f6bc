// The disk speed test in the main window over road-mbr.img, its FAT32
// volume lettered E: and E: mapped by Wine to a host folder of the test, so
// that the benchmark and clean-up tools beside the program reach the same
// files as the dialog. Opened by its command, with the shipped texts; a run
// with one-second tool runs shows both speeds with full bars and leaves no
// test file; a stop during the reads ends the tool at once and leaves the
// write result empty; the report copied is the run's; closing during a run asks, and OK stops it and closes.
// The advanced mode: one row and all rows run with our tool, a stop during a
// row's reads, the report copied and saved as text (FF FE, CR LF), and the
// window saved as a PNG that the host's zlib decodes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "app/mainfrm.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/image/imagesystem.h"
#include "testenv.h"
#include "ui/controls/filteredit.h"
#include "ui/speed/speeddlg.h"
#include "ui/speed/speedpro.h"
#include "ui/speed/speedwork.h"
#include "uimodel/maincmds.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

const wchar_t* const kSpeedKeys[] = {L"0144", L"4028", L"5100", L"5101", L"5102", L"5104", L"5105", L"5107",
                                     L"5108", L"5109", L"5110", L"5111", L"5113", L"5114", L"5115", L"5116",
                                     L"5117", L"5118", L"5119", L"5121", L"5123", L"5125", L"5127", L"5128",
                                     L"5129", L"5130", L"5131", L"5132", L"5135", L"5138", L"5139", L"5140",
                                     L"5141", L"5142", L"5143", L"5144", L"5145", L"5103", L"5106",
                                     L"5112", L"5120", L"5122", L"5124", L"5126", L"5136", L"5137"};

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

// Picks an entry of a drop list as a user does: opens it with a click and
// clicks the entry in the opened list.
bool PickComboEntry(HWND hCombo, int nIndex)
{
    ClickOn(hCombo);
    COMBOBOXINFO cbi = {};
    cbi.cbSize = sizeof(cbi);
    if (!WaitUntil([&] { return ::GetComboBoxInfo(hCombo, &cbi) && cbi.hwndList && ::IsWindowVisible(cbi.hwndList); },
                   5000))
        return false;
    ::SendMessageW(cbi.hwndList, LB_SETTOPINDEX, static_cast<WPARAM>(nIndex), 0);
    RECT rc = {};
    if (::SendMessageW(cbi.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&rc)) ==
        LB_ERR)
        return false;
    POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(cbi.hwndList, &pt);
    Click(pt.x, pt.y);
    return WaitUntil([&] { return ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0) == nIndex && !::IsWindowVisible(cbi.hwndList); },
                     5000);
}

// The visible dialog of this process that hOwner owns (a save dialog).
HWND AwaitOwnedDialog(HWND hOwner, int nTimeoutMs)
{
    struct Find {
        HWND hOwner, h;
    } f{hOwner, nullptr};
    WaitUntil(
        [&] {
            f.h = nullptr;
            ::EnumWindows(
                [](HWND h, LPARAM l) -> BOOL {
                    auto* p = reinterpret_cast<Find*>(l);
                    wchar_t szClass[16] = {};
                    ::GetClassNameW(h, szClass, 16);
                    if (::IsWindowVisible(h) && wcscmp(szClass, L"#32770") == 0 &&
                        ::GetWindow(h, GW_OWNER) == p->hOwner) {
                        p->h = h;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&f));
            return f.h != nullptr;
        },
        nTimeoutMs);
    return f.h;
}

// Chooses the export menu's command, names the file in the save dialog and
// presses its Save button; true once the dialog has gone.
bool ExportTo(HWND hDlg, HWND hMenuButton, UINT nCmd, const std::wstring& strPath)
{
    ClickOn(hMenuButton);
    if (!AwaitPopup(nullptr, 5000) || !ChooseMenuItem(nCmd))
        return false;
    HWND hSave = AwaitOwnedDialog(hDlg, 10000);
    if (!hSave)
        return false;
    // The name box of the save dialog, then its Save button.
    ::SetDlgItemTextW(hSave, 1148, strPath.c_str());
    ClickOn(::GetDlgItem(hSave, IDOK));
    return WaitUntil([&] { return !::IsWindow(hSave) || !::IsWindowVisible(hSave); }, 10000);
}

std::vector<uint8_t> FileBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The host's judge of a PNG: every chunk's CRC, the zlib stream (its
// Adler-32 too) and the rows; writes "width height colour-type colours".
const char* const kPngJudge = R"(import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n'
at, idat = 8, b''
while at < len(d):
    n, = struct.unpack('>I', d[at:at + 4]); t = d[at + 4:at + 8]; b = d[at + 8:at + 8 + n]
    assert zlib.crc32(t + b) & 0xffffffff == struct.unpack('>I', d[at + 8 + n:at + 12 + n])[0]
    if t == b'IHDR': w, h, depth, kind = struct.unpack('>IIBB', b[:10])
    if t == b'IDAT': idat += b
    at += 12 + n
raw = zlib.decompress(idat)
row = w * 3 + 1
assert depth == 8 and len(raw) == row * h and all(raw[y * row] == 0 for y in range(h))
colours = len(set(raw[y * row + 1 + x * 3:y * row + 4 + x * 3] for y in range(0, h, 2) for x in range(0, w, 2)))
open(sys.argv[2], 'w').write('%d %d %d %d' % (w, h, kind, colours))
)";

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
        // E: is a folder of the build machine's disk, which may be large and
        // nearly full: the test keeps a reserve of 256 MiB there.
        SetSpeedReserveForTests(256ull << 20);
        Open("road-mbr.img", "speedtest.img");
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        PlatSetImageLetters(nullptr);
        DiskSpeedTestDlg::SetTimings(5, 100);
        SetSpeedReserveForTests(0);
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
    bool bStatusShown = true, bAdvancedShown = false, bSimpleBack = false, bStopsHidden = true;
    std::vector<std::string> vecLayout, vecProLayout;
    std::wstring strProTitle, strProAll, strProTarget;
    std::vector<std::wstring> vecProOptions, vecProRows;
    Command([&](HWND h) {
        PaintNow(h);
        strTitle = GetWindowTextOf(h);
        strEntry = Text(h, IDC_SPEED_LIST);
        strStart = Text(h, IDC_SPEED_START);
        strHint = Text(h, IDC_SPEED_HINT);
        bStatusShown = ::IsWindowVisible(::GetDlgItem(h, IDC_SPEED_STATUS)) != FALSE;
        vecLayout = CheckLayout(h);
        SaveWindowScreenshot(h, "speedtest-idle");
        // The advanced mode in the simple window's place, and back.
        DiskSpeedTestDlg* pDlg = DialogOf(h);
        ASSERT_NE(pDlg, nullptr);
        HWND hPro = pDlg->Advanced()->m_hWnd;
        ClickOn(::GetDlgItem(h, IDC_SPEED_ADVANCED));
        bAdvancedShown = WaitUntil([&] { return ::IsWindowVisible(hPro) && !::IsWindowVisible(h); }, 5000);
        PaintNow(hPro);
        strProTitle = GetWindowTextOf(hPro);
        strProAll = Text(hPro, IDC_SPEEDPRO_ALL);
        strProTarget = Text(hPro, IDC_SPEEDPRO_TARGET);
        for (int nId : {IDC_SPEEDPRO_MODE, IDC_SPEEDPRO_SIZE, IDC_SPEEDPRO_RUNS, IDC_SPEEDPRO_DURATION})
            vecProOptions.push_back(Text(hPro, nId));
        for (const SpeedProRowIds& ids : kSpeedProRows) {
            std::wstring str;
            for (int nId : {ids.nType, ids.nBlock, ids.nQueue, ids.nThreads})
                str += Text(hPro, nId) + L"|";
            vecProRows.push_back(str);
            bStopsHidden = bStopsHidden && !::IsWindowVisible(::GetDlgItem(hPro, ids.nStop)) &&
                           ::IsWindowVisible(::GetDlgItem(hPro, ids.nStart));
        }
        vecProLayout = CheckLayout(hPro);
        SaveWindowScreenshot(hPro, "speedtest-advanced-idle");
        ClickOn(::GetDlgItem(hPro, IDC_SPEEDPRO_SIMPLE));
        bSimpleBack = WaitUntil([&] { return ::IsWindowVisible(h) && !::IsWindowVisible(hPro); }, 5000);
        PressAndWaitGone(h, VK_ESCAPE);
    });
    EXPECT_EQ(strTitle, ShippedText(L"5144"));
    EXPECT_EQ(strEntry.substr(0, 3), L"E:\\");
    EXPECT_EQ(strStart, ShippedText(L"5129"));
    EXPECT_EQ(strHint, ShippedText(L"5139"));
    EXPECT_FALSE(bStatusShown);
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_TRUE(bAdvancedShown);
    EXPECT_EQ(strProTitle, ShippedText(L"5144"));
    EXPECT_EQ(strProAll, ShippedText(L"5129"));
    EXPECT_EQ(strProTarget.substr(0, 3), L"E:\\");
    // The options' and the rows' defaults as the lists show them.
    EXPECT_EQ(vecProOptions, (std::vector<std::wstring>{ShippedText(L"5107"), L"128 MB", L"5", L"5s"}));
    const std::wstring strSeq = ShippedText(L"5113"), strRandom = ShippedText(L"5112");
    EXPECT_EQ(vecProRows, (std::vector<std::wstring>{strSeq + L"|1 MB|8|1|", strSeq + L"|1 MB|1|1|",
                                                     strRandom + L"|4 KB|32|1|", strRandom + L"|4 KB|1|1|"}));
    EXPECT_TRUE(bStopsHidden);
    EXPECT_TRUE(vecProLayout.empty()) << testing::PrintToString(vecProLayout);
    EXPECT_TRUE(bSimpleBack);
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

TEST_F(SpeedTestGui, AdvancedRowsRunStopAndExport)
{
    bool bShown = false, bPicked = false, bRowRan = false, bAllRan = false, bStopped = false, bClosed = false;
    bool bCleanAfterRow = false, bCleanAfterAll = false, bCleanAfterStop = false, bCopied = false;
    bool bTextSaved = false, bPictureSaved = false, bJudged = false;
    std::wstring strRunning, strCopied, strReport, strStatus;
    std::vector<uint8_t> textFile;
    std::string strJudge;
    RECT rcPro = {};
    uim::SpeedCell rowCells[2], allCells[8], stopCells[2];
    std::vector<std::pair<int, bool>> rowOrder, allOrder, stopOrder;
    Command(
        [&](HWND h) {
            DiskSpeedTestDlg* pDlg = DialogOf(h);
            ASSERT_NE(pDlg, nullptr);
            DiskSpeedTestProDlg* pPro = pDlg->Advanced();
            HWND hPro = pPro->m_hWnd;
            // Whatever fails below, the dialog is not left open.
            struct Close {
                HWND h;
                ~Close()
                {
                    if (::IsWindow(h))
                        ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
                }
            } close{h};
            ClickOn(::GetDlgItem(h, IDC_SPEED_ADVANCED));
            bShown = WaitUntil([&] { return ::IsWindowVisible(hPro) != FALSE; }, 5000);
            // A 16 MB test file and one run per measurement.
            bPicked = PickComboEntry(::GetDlgItem(hPro, IDC_SPEEDPRO_SIZE), 0) &&
                      PickComboEntry(::GetDlgItem(hPro, IDC_SPEEDPRO_RUNS), 0);

            // Row 2 alone: its read, then its write.
            ClickOn(::GetDlgItem(hPro, kSpeedProRows[1].nStart));
            WaitUntil([&] { return pPro->IsRunning(); }, 5000);
            strRunning = Text(hPro, IDC_SPEEDPRO_ALL);
            bRowRan = WaitUntil([&] { return !pPro->IsRunning(); }, 30000);
            rowCells[0] = pPro->Cell(1, false);
            rowCells[1] = pPro->Cell(1, true);
            rowOrder = pPro->Measured();
            bCleanAfterRow = RootIsClean();

            // All rows: the four reads, then the four writes, on one file.
            WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(hPro, IDC_SPEEDPRO_EXPORT)) != FALSE; }, 5000);
            ClickOn(::GetDlgItem(hPro, IDC_SPEEDPRO_ALL));
            WaitUntil([&] { return pPro->IsRunning(); }, 5000);
            bAllRan = WaitUntil([&] { return !pPro->IsRunning(); }, 60000);
            WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(hPro, IDC_SPEEDPRO_EXPORT)) != FALSE; }, 5000);
            for (int i = 0; i < 8; ++i)
                allCells[i] = pPro->Cell(i / 2, i % 2 == 1);
            allOrder = pPro->Measured();
            bCleanAfterAll = RootIsClean();
            PaintNow(hPro);
            SaveWindowScreenshot(hPro, "speedtest-advanced-done");

            // The exports: the clipboard, a text file, a picture.
            strReport = pPro->BuildReport();
            ClickOn(::GetDlgItem(hPro, IDC_SPEEDPRO_EXPORT));
            if (AwaitPopup(nullptr, 5000) && ChooseMenuItem(kCmdSpeedCopyText))
                bCopied = WaitUntil([&] { return !(strCopied = ClipboardText(hPro)).empty(); }, 5000);
            const fs::path text = m_dir.Path() / "report.txt", picture = m_dir.Path() / "picture.png";
            bTextSaved = ExportTo(hPro, ::GetDlgItem(hPro, IDC_SPEEDPRO_EXPORT), kCmdSpeedSaveText, text.wstring()) &&
                         WaitUntil([&] { return fs::exists(text) && fs::file_size(text) > 2; }, 5000);
            textFile = FileBytes(text);
            ::GetWindowRect(hPro, &rcPro);
            bPictureSaved =
                ExportTo(hPro, ::GetDlgItem(hPro, IDC_SPEEDPRO_EXPORT), kCmdSpeedSavePicture, picture.wstring()) &&
                WaitUntil([&] { return fs::exists(picture) && fs::file_size(picture) > 1000; }, 5000);
            const fs::path judge = m_dir.Path() / "judge.py", verdict = m_dir.Path() / "verdict.txt";
            std::ofstream(judge) << kPngJudge;
            if (bPictureSaved &&
                StartHost(L"/usr/bin/python3", L"\"" + fs::path(UnixPathOf(judge)).wstring() + L"\" \"" +
                                                   fs::path(UnixPathOf(picture)).wstring() + L"\" \"" +
                                                   fs::path(UnixPathOf(verdict)).wstring() + L"\"")) {
                bJudged = WaitUntil([&] { return fs::exists(verdict) && fs::file_size(verdict) > 0; }, 10000);
                std::ifstream in(verdict);
                std::getline(in, strJudge);
            }

            // Row 3 stopped during its read: the tool ends at once, its
            // write is never measured.
            ClickOn(::GetDlgItem(hPro, kSpeedProRows[2].nStart));
            WaitUntil([&] { return pPro->IsRunning() && !pPro->Measured().empty(); }, 20000);
            strStatus = Text(hPro, IDC_SPEEDPRO_STATUS);
            const DWORD dwStop = ::GetTickCount();
            ClickOn(::GetDlgItem(hPro, kSpeedProRows[2].nStop));
            bStopped = WaitUntil([&] { return !pPro->IsRunning(); }, 5000) && ::GetTickCount() - dwStop < 5000;
            stopCells[0] = pPro->Cell(2, false);
            stopCells[1] = pPro->Cell(2, true);
            stopOrder = pPro->Measured();
            bCleanAfterStop = RootIsClean();

            // Esc closes the advanced window and the test with it.
            WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(hPro, IDC_SPEEDPRO_EXPORT)) != FALSE; }, 5000);
            PressAndWaitGone(hPro, VK_ESCAPE);
            bClosed = WaitUntil([&] { return !::IsWindow(h); }, 10000);
        },
        150000);
    ASSERT_TRUE(bShown);
    EXPECT_TRUE(bPicked);
    EXPECT_EQ(strRunning, ShippedText(L"5104"));
    ASSERT_TRUE(bRowRan);
    EXPECT_EQ(rowOrder, (std::vector<std::pair<int, bool>>{{1, false}, {1, true}}));
    EXPECT_EQ(rowCells[0].nDone, 1);
    EXPECT_GT(rowCells[0].dSpeed, 0.0);
    EXPECT_EQ(rowCells[1].nDone, 1);
    EXPECT_GT(rowCells[1].dSpeed, 0.0);
    EXPECT_TRUE(bCleanAfterRow);

    ASSERT_TRUE(bAllRan);
    EXPECT_EQ(allOrder, uim::SpeedAllRowsOrder());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(allCells[i].nDone, 1) << i;
        EXPECT_GT(allCells[i].dSpeed, 0.0) << i;
    }
    EXPECT_TRUE(bCleanAfterAll);

    // 36 lines, each ended by CR LF, the rows' figures with two decimals.
    EXPECT_TRUE(bCopied);
    EXPECT_EQ(WithoutDateLine(strCopied), WithoutDateLine(strReport));
    EXPECT_EQ(std::count(strCopied.begin(), strCopied.end(), L'\n'), 36);
    EXPECT_EQ(std::count(strCopied.begin(), strCopied.end(), L'\r'), 36);
    EXPECT_NE(strCopied.find(L": 16 MB\r\n"), std::wstring::npos);
    wchar_t szWrite[64];
    std::swprintf(szWrite, 64, L"%ls: %.2fMB/s\r\n", ShippedText(L"5118").c_str(), allCells[7].dSpeed);
    EXPECT_NE(strCopied.find(szWrite), std::wstring::npos) << std::string(strCopied.begin(), strCopied.end());

    // The text file: FF FE, then the report in UTF-16LE, every line ended by CR LF.
    ASSERT_TRUE(bTextSaved);
    ASSERT_GE(textFile.size(), 2u);
    EXPECT_EQ(textFile[0], 0xFF);
    EXPECT_EQ(textFile[1], 0xFE);
    std::wstring strFile;
    for (size_t i = 2; i + 1 < textFile.size(); i += 2)
        strFile.push_back(static_cast<wchar_t>(textFile[i] | textFile[i + 1] << 8));
    EXPECT_EQ(textFile.size() % 2, 0u);
    EXPECT_EQ(WithoutDateLine(strFile), WithoutDateLine(strReport));
    EXPECT_EQ(strFile.substr(strFile.size() - 2), L"\r\n");
    EXPECT_EQ(std::count(strFile.begin(), strFile.end(), L'\n'), std::count(strFile.begin(), strFile.end(), L'\r'));

    // The picture: the whole window, as the host's decoder reads it.
    ASSERT_TRUE(bPictureSaved);
    ASSERT_TRUE(bJudged) << "python3 gave no verdict on the picture";
    int w = 0, hgt = 0, kind = 0, colours = 0;
    std::sscanf(strJudge.c_str(), "%d %d %d %d", &w, &hgt, &kind, &colours);
    EXPECT_EQ(w, rcPro.right - rcPro.left) << strJudge;
    EXPECT_EQ(hgt, rcPro.bottom - rcPro.top) << strJudge;
    EXPECT_EQ(kind, 2);
    EXPECT_GT(colours, 8) << "a blank picture";

    EXPECT_TRUE(bStopped);
    EXPECT_FALSE(strStatus.empty());
    EXPECT_EQ(stopOrder, (std::vector<std::pair<int, bool>>{{2, false}}));
    EXPECT_EQ(stopCells[1].nDone, 0);
    EXPECT_EQ(stopCells[1].dSpeed, 0.0);
    EXPECT_TRUE(bCleanAfterStop);
    EXPECT_TRUE(bClosed);
}
