// The Windows 11 readiness window on pages and a report the test makes: the
// readiness tool is the stand-in program, which copies the test's report to
// the path it is given. The window is opened from its command on a main
// window, read through its page view's text, and driven by real clicks on
// the links it draws (found by their colour); the browser is the recording
// shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "afx/htmlpagectrl.h"
#include "guienv.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/shell.h"
#include "platform/sysinfo.h"
#include "services/appcfg.h"
#include "testenv.h"
#include "ui/update/checknewwin.h"
#include "uimodel/maincmds.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

class Win11Shell : public IPlatShell {
public:
    bool Open(const std::wstring& strTarget) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_opened.push_back(strTarget);
        return true;
    }
    void ShowMessage(const std::wstring&, const std::wstring&) override {}
    std::vector<std::wstring> Opened()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened;
    }
    std::mutex m_mutex;
    std::vector<std::wstring> m_opened;
};

// The conversion request the window posts to the frame: counted, not run.
std::atomic<int> s_nWin11Converts{0};
std::atomic<WPARAM> s_win11ConvertParam{0};

LRESULT CALLBACK Win11MessageHook(int nCode, WPARAM wParam, LPARAM lParam)
{
    auto* pMsg = reinterpret_cast<MSG*>(lParam);
    if (nCode >= 0 && wParam == PM_REMOVE && pMsg->message == uim::kMsgConvertMbrGptForWin11) {
        s_nWin11Converts++;
        s_win11ConvertParam = pMsg->wParam;
        pMsg->message = WM_NULL;
    }
    return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
}

// A report of 172 bytes: every finding but the disk's style, 8 cores, 16
// threads, 3200 MHz, 16 GiB of memory, a 512 GiB disk.
std::string Win11Report()
{
    std::string rec(172, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            rec[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    put32(0, 0x5743484B);
    rec[4] = static_cast<char>(0xDF);
    put32(8, 8);
    put32(12, 16);
    put32(20, 3200);
    put32(24, 12);
    put32(28 + 4, 4);      // 16 GiB: 0x4'0000'0000
    put32(36 + 4, 0x80);   // 512 GiB: 0x80'0000'0000
    return rec;
}

// Where the links are drawn: one point inside each band of rows that holds
// the link colour, top to bottom (the test's pages put each link in a
// paragraph of its own; a link's underline and its letters, a few rows
// apart, are one band).
std::vector<POINT> LinkPoints(HWND hView)
{
    const Capture cap = CaptureWindow(hView);
    struct Band {
        int nTop, nBottom, nLeft;
    };
    std::vector<Band> bands;
    for (int y = 0; y < cap.nHeight; ++y) {
        int nLeft = -1;
        for (int x = 0; x < cap.nWidth && nLeft < 0; ++x)
            if (cap.At(x, y) == CHtmlPageCtrl::kLinkColor)
                nLeft = x;
        if (nLeft < 0)
            continue;
        if (!bands.empty() && y - bands.back().nBottom <= 5) {
            bands.back().nBottom = y;
            bands.back().nLeft = std::min(bands.back().nLeft, nLeft);
        } else {
            bands.push_back(Band{y, y, nLeft});
        }
    }
    std::vector<POINT> points;
    for (const Band& b : bands)
        points.push_back(POINT{b.nLeft + 4, (b.nTop + b.nBottom) / 2});
    return points;
}

std::wstring ViewText(HWND hView)
{
    std::vector<wchar_t> buf(8192, 0);
    ::GetWindowTextW(hView, buf.data(), static_cast<int>(buf.size()));
    return buf.data();
}

bool WaitForText(HWND hView, const wchar_t* pszPart, int nMs)
{
    return WaitUntil([&] { return ViewText(hView).find(pszPart) != std::wstring::npos; }, nMs);
}

void ClickLink(HWND hView, const std::vector<POINT>& links, size_t i)
{
    if (i >= links.size())
        return;
    POINT pt = links[i];
    ::ClientToScreen(hView, &pt);
    Click(pt.x, pt.y);
}

class Win11CheckGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        TestLang().SetShipped({L"3161"});
        m_pPrevShell = PlatSetShell(&m_shell);
        PlatSetModulePathForTest((m_dir.Path() / "Zeltrix.exe").wstring());
        SetWin11Auto(0);
        SetWin11Manual(0);
        std::ofstream(m_dir / "cfg.ini", std::ios::binary) << "[QD]\r\nurl=channel\r\n";
        const fs::path pages = m_dir.Path() / "html" / "Win11";
        fs::create_directories(pages);
        std::ofstream(pages / "inspect-pre.html", std::ios::binary)
            << "<!DOCTYPE html><html><head><title>Readiness</title><script>window.external.CB_OpenURL('begincheck');"
               "</script><style>p { color: red }</style></head><body>\n"
               "<h1>Ready for Windows 11?</h1>\n<p>The check reads this caf\xC3\xA9's computer &amp; its disk.<br>"
               "Nothing changes.</p>\n"
               "<p><a href=\"https://www.example.test/win11?a=1&amp;b=2\">Requirements</a></p>\n"
               "<p><a href=\"more.html\">More</a></p>\n"
               "<p><a href=\"C:\\Windows\\notepad.exe\">Notepad</a></p>\n"
               "<p><a href=\"begincheck\">Start the check</a></p></body></html>";
        std::ofstream(pages / "more.html", std::ios::binary)
            << "<p>More about the check.</p><p><a href=\"inspect-pre.html?product=zx\">Back</a></p>";
        std::ofstream(pages / "inspect.html", std::ios::binary) << "<h1>Checking this computer</h1>";
        std::ofstream(pages / "inspect-complete.html", std::ios::binary)
            << "<h2>Results</h2><ul><li>Cores: <output name=cpu_core>?</output></li>"
               "<li>TPM: <output name=tpm data-1=present data-0=missing>?</output></li>"
               "<li>Disk style: <output name=disk_type data-1=GPT data-0=MBR>?</output></li>"
               "<li>Memory: <output name=mem_size>?</output> GiB, disk <output name=disk_size>?</output> GiB</li>"
               "</ul><p><a href=\"zx:convert-mbr-to-gpt-for-windows-11-update.html\">Convert to GPT</a></p>";
        // The readiness tool: the stand-in, copying the report.
        wchar_t szSelf[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
        fs::copy_file(fs::path(szSelf).parent_path() / "zx-standin.exe", m_dir / "win11chk.exe");
        std::ofstream(m_dir / "win11chk.exe.report", std::ios::binary) << Win11Report();
        s_nWin11Converts = 0;
        s_win11ConvertParam = 0;
        m_hHook = ::SetWindowsHookExW(WH_GETMESSAGE, Win11MessageHook, nullptr, ::GetCurrentThreadId());
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        ::UnhookWindowsHookEx(m_hHook);
        SetWin11Auto(1);
        SetWin11Manual(1);
        PlatSetModulePathForTest(L"");
        PlatSetShell(m_pPrevShell);
        Pump(50);
    }
    // Opens the window from its command; the driver works it.
    void RunCheckWindow(const std::function<void(HWND)>& driver)
    {
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, uim::CmdWindows11Check, 0);
                return INT_PTR(0);
            },
            driver, 8000);
        Pump(100);
    }

    zxtest::TempDir m_dir;
    Win11Shell m_shell;
    IPlatShell* m_pPrevShell = nullptr;
    HHOOK m_hHook = nullptr;
};

// The whole road: the first page's text (no head, script or style; the
// paragraph, break, heading and entities kept; UTF-8 read), its layout at
// this DPI, a refused link (a program), a web link (to the shell only), a
// page of the folder and back, the check (the tool run with the report's
// path, the checking page, then the findings from the report), and the
// conversion link, which asks first, then closes the window and hands the
// conversion to the main window.
TEST_F(Win11CheckGui, ReportPagesLinksAndLayout)
{
    Open("fat-disk.img", "win11-check.img");
    struct Seen {
        std::wstring strTitle, strPre, strAfterRefused, strMore, strBack, strChecking, strResults;
        std::vector<std::string> layout;
        size_t nPreLinks = 0, nMoreLinks = 0, nResultLinks = 0;
        bool bClosed = false;
        int nAsked = 0;
        bool bOpenAfterNo = false;
        int nConvertsAfterNo = -1;
        std::vector<std::wstring> openedAfterWeb;
        RECT rcWindow = {};
    } seen;
    HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    RunCheckWindow([&](HWND hDlg) {
        HWND hView = ::GetDlgItem(hDlg, IDC_WIN11_BROWSER);
        if (!WaitForText(hView, L"Start the check", 3000))
            return;
        ::Sleep(200);
        wchar_t szTitle[128] = {};
        ::GetWindowTextW(hDlg, szTitle, 128);
        seen.strTitle = szTitle;
        seen.strPre = ViewText(hView);
        seen.layout = CheckLayout(hDlg);
        ::GetWindowRect(hDlg, &seen.rcWindow);
        SaveWindowScreenshot(hDlg, "win11-check-start-" + std::to_string(nDpi) + "dpi");
        const std::vector<POINT> pre = LinkPoints(hView);
        seen.nPreLinks = pre.size();
        if (pre.size() != 4)
            return;
        ClickLink(hView, pre, 2);      // the program: nothing happens
        ::Sleep(400);
        seen.strAfterRefused = ViewText(hView);
        ClickLink(hView, pre, 0);      // the web page: to the shell
        WaitUntil([&] { return !m_shell.Opened().empty(); }, 2000);
        seen.openedAfterWeb = m_shell.Opened();
        ClickLink(hView, pre, 1);      // a page of the folder: shown here
        if (!WaitForText(hView, L"More about", 2000))
            return;
        ::Sleep(200);
        seen.strMore = ViewText(hView);
        const std::vector<POINT> more = LinkPoints(hView);
        seen.nMoreLinks = more.size();
        SaveWindowScreenshot(hDlg, "win11-check-more-" + std::to_string(nDpi) + "dpi");
        ClickLink(hView, more, 0);
        if (!WaitForText(hView, L"Start the check", 2000))
            return;
        ::Sleep(200);
        seen.strBack = ViewText(hView);
        ClickLink(hView, LinkPoints(hView), 3);
        if (WaitForText(hView, L"Checking", 2000))
            seen.strChecking = ViewText(hView);
        if (!WaitForText(hView, L"Results", 8000))
            return;
        ::Sleep(200);
        seen.strResults = ViewText(hView);
        SaveWindowScreenshot(hDlg, "win11-check-results-" + std::to_string(nDpi) + "dpi");
        const std::vector<POINT> results = LinkPoints(hView);
        seen.nResultLinks = results.size();
        // The conversion changes the disks: the user is asked first. No
        // leaves the window as it was; Yes hands the conversion over.
        for (const int nAnswer : {IDNO, IDYES}) {
            ClickLink(hView, results, 0);
            HWND hBox = nullptr;
            if (!WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 3000))
                return;
            ::Sleep(200);
            seen.nAsked++;
            ::PostMessageW(hBox, WM_COMMAND, static_cast<WPARAM>(nAnswer), 0);
            WaitUntil([&] { return !::IsWindow(hBox); }, 2000);
            if (nAnswer == IDNO) {
                ::Sleep(300);
                seen.bOpenAfterNo = ::IsWindow(hDlg) && ::IsWindowVisible(hDlg);
                seen.nConvertsAfterNo = s_nWin11Converts.load();
            }
        }
        seen.bClosed = WaitUntil([&] { return !::IsWindow(hDlg) || !::IsWindowVisible(hDlg); }, 3000);
    });

    EXPECT_EQ(seen.strTitle, L"Windows 11 readiness check");
    EXPECT_EQ(seen.strPre, L"Ready for Windows 11?\r\n\r\nThe check reads this caf\u00E9's computer & its disk.\r\n"
                           L"Nothing changes.\r\n\r\nRequirements\r\n\r\nMore\r\n\r\nNotepad\r\n\r\nStart the check");
    EXPECT_TRUE(seen.layout.empty()) << (seen.layout.empty() ? "" : seen.layout[0]);
    // On the screen as a whole, whatever the DPI (at 144 DPI it is as tall
    // as the screen and the main window is smaller).
    EXPECT_GE(seen.rcWindow.top, 0);
    EXPECT_GE(seen.rcWindow.left, 0);
    EXPECT_LE(seen.rcWindow.bottom, ::GetSystemMetrics(SM_CYSCREEN));
    EXPECT_LE(seen.rcWindow.right, ::GetSystemMetrics(SM_CXSCREEN));
    ASSERT_EQ(seen.nPreLinks, 4u);
    EXPECT_EQ(seen.strAfterRefused, seen.strPre);
    EXPECT_EQ(seen.openedAfterWeb, std::vector<std::wstring>{L"https://www.example.test/win11?a=1&b=2"});
    EXPECT_EQ(seen.strMore, L"More about the check.\r\n\r\nBack");
    EXPECT_EQ(seen.nMoreLinks, 1u);
    EXPECT_EQ(seen.strBack, seen.strPre);
    EXPECT_EQ(seen.strChecking, L"Checking this computer");
    EXPECT_EQ(seen.strResults, L"Results\r\n\r\n\u2022 Cores: 8\r\n\u2022 TPM: present\r\n\u2022 Disk style: MBR\r\n"
                               L"\u2022 Memory: 16 GiB, disk 512 GiB\r\n\r\nConvert to GPT");
    EXPECT_EQ(seen.nResultLinks, 1u);
    EXPECT_EQ(seen.nAsked, 2);
    EXPECT_TRUE(seen.bOpenAfterNo);
    EXPECT_EQ(seen.nConvertsAfterNo, 0);
    EXPECT_TRUE(seen.bClosed);
    // The tool was started with the report's path; nothing else was opened.
    std::ifstream calls(m_dir / "calls.txt", std::ios::binary);
    const std::string strCalls((std::istreambuf_iterator<char>(calls)), std::istreambuf_iterator<char>());
    EXPECT_NE(strCalls.find("win11chk.exe|"), std::string::npos) << strCalls;
    EXPECT_NE(strCalls.find("report.dat"), std::string::npos) << strCalls;
    EXPECT_EQ(m_shell.Opened(), std::vector<std::wstring>{L"https://www.example.test/win11?a=1&b=2"});
    PumpUntil([&] { return s_nWin11Converts.load() > 0; }, 1000);
    EXPECT_EQ(s_nWin11Converts.load(), 1);
    EXPECT_EQ(s_win11ConvertParam.load(), 1u);
}

// Escape while the tool still runs closes the window at once; the tool's
// late end reaches no window, and the next opening starts from the first
// page.
TEST_F(Win11CheckGui, EscapeWhileTheToolRunsClosesAtOnce)
{
    std::ofstream(m_dir / "win11chk.exe.sleep") << 2500;
    Open("fat-disk.img", "win11-check-esc.img");
    bool bChecking = false, bClosedQuickly = false;
    RunCheckWindow([&](HWND hDlg) {
        HWND hView = ::GetDlgItem(hDlg, IDC_WIN11_BROWSER);
        if (!WaitForText(hView, L"Start the check", 3000))
            return;
        ::Sleep(200);
        ClickLink(hView, LinkPoints(hView), 3);
        bChecking = WaitForText(hView, L"Checking", 2000);
        KeyPress(VK_ESCAPE);
        bClosedQuickly = WaitUntil([&] { return !::IsWindow(hDlg) || !::IsWindowVisible(hDlg); }, 1000);
    });
    EXPECT_TRUE(bChecking);
    EXPECT_TRUE(bClosedQuickly);
    // The tool ends after the window: its report arrives, nothing breaks.
    PumpUntil([&] { return fs::exists(m_dir / "report.dat"); }, 5000);
    Pump(300);
    EXPECT_TRUE(fs::exists(m_dir / "report.dat"));
    std::wstring strAgain;
    RunCheckWindow([&](HWND hDlg) {
        HWND hView = ::GetDlgItem(hDlg, IDC_WIN11_BROWSER);
        WaitForText(hView, L"Start the check", 3000);
        strAgain = ViewText(hView);
    });
    EXPECT_NE(strAgain.find(L"Ready for Windows 11?"), std::wstring::npos);
}

} // namespace
