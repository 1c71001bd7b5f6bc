// The jobs the main window starts once it is shown, each against a fake of
// what it looks at: the BitLocker watchers against a stand-in program run
// under the watched name, the update download against a fake downloader (no
// network), and the Windows 11 offer against a system that reports a
// Windows 10 build.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "engine/lang/langfmt.h"
#include "engine/winsvc/sys.h"
#include "guienv.h"
#include "guiharness.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/sysinfo.h"
#include "services/appcfg.h"
#include "services/checkupdate.h"
#include "services/progver.h"
#include "testdisks.h"
#include "testenv.h"
#include "ui/skin/uistyle.h"
#include "ui/update/checknewwin.h"
#include "ui/update/checkupdatenew.h"
#include "uimodel/maincmds.h"
#include "uimodel/resviewmodel.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

// A system that reports the build a case wants (and Windows 10).
class OutwardSys : public CSys {
public:
    DWORD GetOsBuildNumber() override { return m_nBuild; }
    int IsWindows10() override { return 1; }
    DWORD m_nBuild = 22631;
};

// Downloads by writing the file a case gives; records what was asked.
class OutwardHttp : public IPlatHttp {
public:
    PlatHttpResult Post(const std::wstring&, const std::string&, const std::wstring&, DWORD) override
    {
        return PlatHttpResult{};
    }
    PlatHttpResult Download(const std::wstring& strUrl, const std::wstring& strFile, DWORD) override
    {
        m_nCalls++;
        m_strUrl = strUrl;
        std::ofstream(fs::path(strFile), std::ios::binary) << m_strBody;
        return PlatHttpResult{true, 200, 0};
    }
    std::atomic<int> m_nCalls{0};
    std::wstring m_strUrl;
    // The release notes in UTF-8: "Caf\u00E9" and a long note the window breaks at blanks.
    std::string m_strBody = "[version]\r\nmaj=9\r\nmin=0\r\nthrid=0\r\n[messageen]\r\nnum=2\r\n"
                            "msg1=Faster scans, Caf\xC3\xA9 labels\r\n"
                            "msg2=Resizing keeps every file in place while the partition grows into the free "
                            "space behind it\r\n";
};

// Records what would be opened in the browser.
class OutwardShell : public IPlatShell {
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

// The update-available window of this thread, once it shows.
HWND FindUpdateWindow(DWORD dwUi)
{
    HWND h = FindDialogOf(dwUi);
    return h && ::GetDlgItem(h, IDC_UPDATE_NOTES) ? h : nullptr;
}

std::wstring ItemText(HWND hDlg, int nId)
{
    wchar_t sz[2048] = {};
    ::GetWindowTextW(::GetDlgItem(hDlg, nId), sz, 2048);
    return sz;
}

// Counts the rescan requests posted to the frame, as its thread takes them.
std::atomic<int> s_nOutwardRescans{0};
HWND s_hOutwardFrame = nullptr;

LRESULT CALLBACK OutwardMessageHook(int nCode, WPARAM wParam, LPARAM lParam)
{
    auto* pMsg = reinterpret_cast<MSG*>(lParam);
    if (nCode >= 0 && wParam == PM_REMOVE && pMsg->message == uim::kMsgRescanDisks && pMsg->hwnd == s_hOutwardFrame) {
        s_nOutwardRescans++;
        // Counted only: the rescan's question would wait for an answer.
        pMsg->message = WM_NULL;
    }
    return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
}

// A visible Windows 11 readiness window of this process, or null.
HWND FindReadinessWindow()
{
    struct Find {
        HWND h = nullptr;
    } f;
    ::EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            DWORD dwPid = 0;
            ::GetWindowThreadProcessId(h, &dwPid);
            if (dwPid == ::GetCurrentProcessId() && ::IsWindowVisible(h) && ::GetDlgItem(h, IDC_WIN11_BROWSER)) {
                reinterpret_cast<Find*>(l)->h = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.h;
}

// The readiness windows of this process while a case runs: the first one's
// title once it shows; each is held open for nHoldMs, then closed, and the
// windows that follow within nWatchMs after the last one are closed and
// counted too.
struct WindowsSeen {
    std::wstring strFirst;
    int nWindows = 0;
};

WindowsSeen OutwardCloseReadinessWindows(int nTimeoutMs, int nHoldMs, int nWatchMs)
{
    WindowsSeen seen;
    int nWait = nTimeoutMs;
    for (;;) {
        HWND hWnd = nullptr;
        if (!WaitUntil([&] { return (hWnd = FindReadinessWindow()) != nullptr; }, nWait))
            return seen;
        if (seen.nWindows++ == 0) {
            wchar_t sz[300] = {};
            ::GetWindowTextW(hWnd, sz, 300);
            seen.strFirst = sz;
        }
        ::Sleep(static_cast<DWORD>(nHoldMs));
        ::PostMessageW(hWnd, WM_COMMAND, IDCANCEL, 0);
        WaitUntil([&] { return !::IsWindow(hWnd) || !::IsWindowVisible(hWnd); }, 3000);
        nWait = nWatchMs;
    }
}

// A visible tool-bar button of the frame by the command it sends.
HWND OutwardToolButton(HWND hFrame, int nCmd)
{
    struct Find {
        int nCmd;
        HWND h = nullptr;
    } f{nCmd};
    ::EnumChildWindows(
        hFrame,
        [](HWND h, LPARAM l) -> BOOL {
            auto* p = reinterpret_cast<Find*>(l);
            if ((::GetDlgCtrlID(h) & 0xFFFF) == p->nCmd && ::IsWindowVisible(h)) {
                p->h = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.h;
}

class OutwardGui : public testing::Test {
protected:
    void SetUp() override
    {
        // The web addresses too: the transport and the shell are the test's own.
        TestLang().SetShipped(
            {L"0720", L"3161", L"3147", L"3143", L"3140", L"3141", L"3142", L"3144", L"3148", L"3149"});
        m_pPrevShell = PlatSetShell(&m_shell);
        m_pPrevSys = SetObjectSys(&m_sys);
        m_pPrevHttp = PlatSetHttp(&m_http);
        PlatSetModulePathForTest((m_dir.Path() / "Zeltrix.exe").wstring());
        SetWin11Auto(0);
        SetWin11Manual(0);
        // No update check unless a case asks for one (its window would wait
        // for an answer).
        std::ofstream(m_dir / "cfg.ini", std::ios::binary) << "[QD]\r\nurl=channel\r\n";
        m_hHook = ::SetWindowsHookExW(WH_GETMESSAGE, OutwardMessageHook, nullptr, ::GetCurrentThreadId());
        s_nOutwardRescans = 0;
    }
    void TearDown() override
    {
        CloseFrame();
        ::UnhookWindowsHookEx(m_hHook);
        // The process-wide flags back to their defaults, written into the
        // test's own folder.
        SetWin11Auto(1);
        SetWin11Manual(1);
        PlatSetModulePathForTest(L"");
        PlatSetHttp(m_pPrevHttp);
        PlatSetShell(m_pPrevShell);
        SetObjectSys(m_pPrevSys);
        Pump(50);
    }
    // bPump: the start's messages are handled (a tenth of a second); without
    // it no timer of the start can fire before the caller's next message.
    void OpenFrame(bool bPump = true)
    {
        SetNewUiStyle(true);
        m_pFrame = new CMainFrame;
        m_pFrame->SetEngine(TestDiskManager(), nullptr);
        ASSERT_TRUE(m_pFrame->CreateFrame());
        AfxSetMainWnd(m_pFrame);
        m_pFrame->MoveWindow(0, 0, 1024, 768);
        m_pFrame->ShowWindow(SW_SHOW);
        m_pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
        s_hOutwardFrame = m_pFrame->m_hWnd;
        m_pFrame->StartOutwardJobs();
        if (bPump)
            Pump(100);
    }
    void CloseFrame()
    {
        if (m_pFrame && ::IsWindow(m_pFrame->m_hWnd)) {
            AfxSetMainWnd(nullptr);
            m_pFrame->DestroyWindow();
        }
        m_pFrame = nullptr;
        s_hOutwardFrame = nullptr;
        Pump(50);
    }

    std::string ReadIni(const char* pszName)
    {
        std::ifstream in(m_dir / pszName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    zxtest::TempDir m_dir;
    OutwardSys m_sys;
    OutwardHttp m_http;
    ISys* m_pPrevSys = nullptr;
    IPlatHttp* m_pPrevHttp = nullptr;
    OutwardShell m_shell;
    IPlatShell* m_pPrevShell = nullptr;
    HHOOK m_hHook = nullptr;
    CMainFrame* m_pFrame = nullptr;
};

// A stand-in program run as bdeUnlock.exe for 1.5 s: nothing while it runs,
// exactly one rescan request after it ended; none when it ends while the
// window applies operations.
TEST_F(OutwardGui, BitLockerWatcherAsksForOneRescanAfterTheProgramEnds)
{
    wchar_t szSelf[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    const fs::path standin = fs::path(szSelf).parent_path() / "zx-standin.exe";
    ASSERT_TRUE(fs::exists(standin)) << standin.string();
    const fs::path tool = m_dir / "bdeUnlock.exe";
    fs::copy_file(standin, tool);
    std::ofstream(m_dir / "bdeUnlock.exe.sleep") << 1500;
    OpenFrame();

    struct Case {
        const char* pszName;
        int bApplying;
        int nRescans;
    } cases[] = {{"idle window", 0, 1}, {"window applying", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        s_nOutwardRescans = 0;
        m_pFrame->m_bApplying = c.bApplying;
        PlatProcess proc;
        ASSERT_TRUE(PlatStartProcess(tool.wstring(), {}, &proc));
        Pump(900);
        EXPECT_EQ(s_nOutwardRescans.load(), 0) << "while it runs";
        ASSERT_EQ(::WaitForSingleObject(proc.hProcess, 10000), WAIT_OBJECT_0);
        PlatCloseProcess(&proc);
        PumpUntil([&] { return s_nOutwardRescans.load() >= 1; }, 2000);
        Pump(800);
        EXPECT_EQ(s_nOutwardRescans.load(), c.nRescans);
        m_pFrame->m_bApplying = 0;
    }
}

// The download at start: asked at text 3147's address unless a distribution
// channel is set; the notice follows the release and what the user
// dismissed, and the downloaded file is gone afterwards. When due, the
// update-available window shows the release and its notes, passes the
// layout check (at 96 and 144 DPI), opens only the configured download page
// and records the release the user does not want to hear of again.
TEST_F(OutwardGui, UpdateDownloadNoticeAndItsWindowLayout)
{
    struct Case {
        const char* pszName;
        const char* pszCfg;
        int nCalls;
        int nNotice;
        bool bTick;     // tick the don't-remind box and use the download button
    } cases[] = {
        {"no settings", "", 1, UPDATE_NEWER, true},
        {"this release dismissed", "[ZX]\r\nmaj=9\r\nmin=0\r\nthrid=0\r\nPOPUPMESSAGE=0\r\n", 1, UPDATE_CURRENT, false},
        {"an older release dismissed", "[ZX]\r\nmaj=8\r\nmin=0\r\nthrid=0\r\nPOPUPMESSAGE=0\r\n", 1, UPDATE_NEWER, false},
        {"distribution channel", "[QD]\r\nurl=channel\r\n", 0, UPDATE_NOT_READ, false},
    };
    const DWORD dwUi = ::GetCurrentThreadId();
    const std::wstring strProgram = GetProgramVersionText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::ofstream(m_dir / "cfg.ini", std::ios::binary) << c.pszCfg;
        m_http.m_nCalls = 0;
        m_shell.m_opened.clear();

        // What the window showed, read while it is open.
        std::atomic<bool> bSeen{false}, bDone{false}, bStopLooking{false};
        std::wstring strVersion, strIntro, strNotes, strLabel;
        std::vector<std::string> problems;
        bool bFileWhileOpen = true, bBoxVisible = false;
        std::string strCfgAfterTick;
        std::thread driver([&] {
            HWND hDlg = nullptr;
            // Looks for as long as the test waits for the notice: a driver
            // that gave up first left a late notice's modal window open
            // with nobody to close it.
            WaitUntil([&] { return (hDlg = FindUpdateWindow(dwUi)) != nullptr || bStopLooking.load(); }, 60000);
            if (hDlg) {
                bSeen = true;
                ::Sleep(300);
                strVersion = ItemText(hDlg, IDC_UPDATE_VERSION);
                strIntro = ItemText(hDlg, IDC_UPDATE_INTRO);
                strNotes = ItemText(hDlg, IDC_UPDATE_NOTES);
                strLabel = ItemText(hDlg, IDC_UPDATE_NOREMIND_LABEL);
                problems = CheckLayout(hDlg);
                bFileWhileOpen = fs::exists(m_dir / "ZXupgrade.ini");
                bBoxVisible = ::IsWindowVisible(::GetDlgItem(hDlg, IDC_UPDATE_NOREMIND)) != FALSE;
                HDC hdc = ::GetDC(nullptr);
                const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
                ::ReleaseDC(nullptr, hdc);
                SaveWindowScreenshot(hDlg, "update-new-dialog-" + std::to_string(nDpi) + "dpi");
                if (c.bTick) {
                    const POINT ptBox = CenterOf(::GetDlgItem(hDlg, IDC_UPDATE_NOREMIND));
                    Click(ptBox.x, ptBox.y);
                    ::Sleep(300);
                    std::ifstream in(m_dir / "cfg.ini", std::ios::binary);
                    strCfgAfterTick.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                    const POINT ptDownload = CenterOf(::GetDlgItem(hDlg, IDC_UPDATE_DOWNLOAD));
                    Click(ptDownload.x, ptDownload.y);
                    ::Sleep(300);
                }
                ::PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
            }
            bDone = true;
        });
        OpenFrame();
        // The download's worker can wait seconds for its start on a machine
        // running many programs under Wine at once.
        if (c.nCalls)
            PumpUntil([&] { return m_pFrame->LastUpdateNotice() != UPDATE_NOT_READ; }, 20000);
        else
            Pump(1200);
        // The notice is taken (a window it opened has been closed) or never
        // came: the driver stops looking.
        bStopLooking = true;
        PumpUntil([&] { return bDone.load(); }, 10000);
        driver.join();

        EXPECT_EQ(m_http.m_nCalls.load(), c.nCalls);
        if (c.nCalls) {
            EXPECT_EQ(m_http.m_strUrl, TestLang().GetString(L"3147"));
        }
        EXPECT_EQ(m_pFrame->LastUpdateNotice(), c.nNotice);
        EXPECT_EQ(bSeen.load(), c.nNotice == UPDATE_NEWER);
        EXPECT_FALSE(fs::exists(m_dir / "ZXupgrade.ini"));
        if (c.nNotice == UPDATE_NEWER) {
            EXPECT_EQ(strVersion, FormatLangText(TestLang().GetString(L"3149"), L"9.0.0", strProgram));
            EXPECT_EQ(strIntro, FormatLangText(TestLang().GetString(L"3144"), L"9.0.0"));
            EXPECT_EQ(strNotes, L"1.Faster scans, Caf\u00E9 labels\r\n\r\n"
                                L"2.Resizing keeps every file in place while the partition grows into the\r\n"
                                L" free space behind it");
            EXPECT_EQ(strLabel, TestLang().GetString(L"3142"));
            EXPECT_TRUE(bBoxVisible);
            // The window read its file and deleted it while open.
            EXPECT_FALSE(bFileWhileOpen);
            EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0]);
        }
        if (c.bTick) {
            for (const char* psz : {"POPUPMESSAGE=0", "maj=9", "min=0", "thrid=0"})
                EXPECT_NE(strCfgAfterTick.find(psz), std::string::npos) << psz << " in " << strCfgAfterTick;
            EXPECT_EQ(m_shell.Opened(),
                      std::vector<std::wstring>{TestLang().GetString(L"3143") +
                                                L"?source=check-updates&lang=en&ver=" + strProgram + L"&latest=9.0.0"});
        } else {
            EXPECT_TRUE(m_shell.Opened().empty());
        }
        CloseFrame();
    }
}

// The Windows 11 offer: a second after the start on a Windows 10 build,
// once (Auto is then 0 in win11.ini); never on a Windows 11 build. The
// first manual check clears Manual. The offer and the button open the
// readiness window. When the offer's timer fires while the check asked for
// from the button is still open (its modal loop runs the window's timers),
// no second one opens over it: that second window, which nobody closed,
// was what kept this test from ending.
TEST_F(OutwardGui, Windows11OfferOnceOnCandidates)
{
    struct Case {
        const char* pszName;
        DWORD nBuild;
        int nAuto;
        bool bOffered;
    } cases[] = {
        {"Windows 10, offer due", 19045, 1, true},
        {"Windows 10, offered before", 19045, 0, false},
        {"Windows 11 build", 22000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_sys.m_nBuild = c.nBuild;
        SetWin11Auto(c.nAuto);
        WindowsSeen seen;
        std::atomic<bool> bLooked{false};
        // An offer that comes is waited for as long as a loaded machine
        // takes (a box nobody closes would hold the test); where none may
        // come, three seconds without one is the answer.
        std::thread answer([&] {
            seen = OutwardCloseReadinessWindows(c.bOffered ? 30000 : 3000, 100, 1500);
            bLooked = true;
        });
        OpenFrame();
        PumpUntil([&] { return bLooked.load(); }, 40000);
        answer.join();
        Pump(100);
        EXPECT_EQ(seen.nWindows, c.bOffered ? 1 : 0);
        // The check button exists on candidates only.
        EXPECT_EQ(OutwardToolButton(m_pFrame->m_hWnd, uim::CmdWindows11Check) != nullptr, c.nBuild < 22000);
        if (c.bOffered) {
            EXPECT_EQ(seen.strFirst, TestLang().GetString(L"3161"));
        }
        EXPECT_NE(ReadIni("win11.ini").find(c.bOffered || c.nAuto == 0 ? "Auto=0" : "Auto=1"), std::string::npos)
            << ReadIni("win11.ini");
        CloseFrame();
    }

    // The manual check from its command, right after the start and with the
    // offer still due: the box stays open past the offer's second, and only
    // one box shows. The first manual check clears Manual, the offer is
    // spent.
    m_sys.m_nBuild = 19045;
    SetWin11Auto(1);
    SetWin11Manual(1);
    // The start's messages are not pumped before the command: on a slow
    // machine the offer's second could pass inside that pump, and its box
    // would come first (or, unanswered, hold the test).
    OpenFrame(false);
    WindowsSeen seen;
    std::thread answer([&] { seen = OutwardCloseReadinessWindows(30000, 1800, 1500); });
    ASSERT_NE(OutwardToolButton(m_pFrame->m_hWnd, uim::CmdWindows11Check), nullptr);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "mainframe-win11-button-highlighted");
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdWindows11Check, 0);
    Pump(200);
    answer.join();
    Pump(100);
    EXPECT_EQ(seen.nWindows, 1);
    EXPECT_EQ(seen.strFirst, TestLang().GetString(L"3161"));
    SaveWindowScreenshot(m_pFrame->m_hWnd, "mainframe-win11-button-ordinary");
    EXPECT_NE(ReadIni("win11.ini").find("Manual=0"), std::string::npos) << ReadIni("win11.ini");
    EXPECT_NE(ReadIni("win11.ini").find("Auto=0"), std::string::npos) << ReadIni("win11.ini");
}

} // namespace
