// The jobs the main window starts once it is shown, each against a fake of
// what it looks at: the BitLocker watchers against a stand-in program run
// under the watched name, the update download against a fake downloader (no
// network).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "engine/winsvc/sys.h"
#include "guienv.h"
#include "guiharness.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "services/appcfg.h"
#include "services/checkupdate.h"
#include "testdisks.h"
#include "testenv.h"
#include "ui/skin/uistyle.h"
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
    std::string m_strBody = "[version]\r\nmaj=9\r\nmin=0\r\nthrid=0\r\n";
};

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

class OutwardGui : public testing::Test {
protected:
    void SetUp() override
    {
        TestLang().Set(L"0720", L"Kavro Zeltrix");
        TestLang().Set(L"3147", L"https://update.example.test/ZXupgrade.ini");
        m_pPrevSys = SetObjectSys(&m_sys);
        m_pPrevHttp = PlatSetHttp(&m_http);
        PlatSetModulePathForTest((m_dir.Path() / "Zeltrix.exe").wstring());
        SetWin11Auto(0);
        SetWin11Manual(0);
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
        SetObjectSys(m_pPrevSys);
        Pump(50);
    }
    void OpenFrame()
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

    zxtest::TempDir m_dir;
    OutwardSys m_sys;
    OutwardHttp m_http;
    ISys* m_pPrevSys = nullptr;
    IPlatHttp* m_pPrevHttp = nullptr;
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
// dismissed, and the downloaded file is gone afterwards.
TEST_F(OutwardGui, UpdateDownloadAndNotice)
{
    struct Case {
        const char* pszName;
        const char* pszCfg;
        int nCalls;
        int nNotice;
    } cases[] = {
        {"no settings", "", 1, UPDATE_NEWER},
        {"this release dismissed", "[ZX]\r\nmaj=9\r\nmin=0\r\nthrid=0\r\nPOPUPMESSAGE=0\r\n", 1, UPDATE_CURRENT},
        {"an older release dismissed", "[ZX]\r\nmaj=8\r\nmin=0\r\nthrid=0\r\nPOPUPMESSAGE=0\r\n", 1, UPDATE_NEWER},
        {"distribution channel", "[QD]\r\nurl=channel\r\n", 0, UPDATE_NOT_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::ofstream(m_dir / "cfg.ini", std::ios::binary) << c.pszCfg;
        m_http.m_nCalls = 0;
        OpenFrame();
        if (c.nCalls)
            PumpUntil([&] { return m_pFrame->LastUpdateNotice() != UPDATE_NOT_READ; }, 5000);
        else
            Pump(1200);
        EXPECT_EQ(m_http.m_nCalls.load(), c.nCalls);
        if (c.nCalls) {
            EXPECT_EQ(m_http.m_strUrl, L"https://update.example.test/ZXupgrade.ini");
        }
        EXPECT_EQ(m_pFrame->LastUpdateNotice(), c.nNotice);
        EXPECT_FALSE(fs::exists(m_dir / "ZXupgrade.ini"));
        CloseFrame();
    }
}

} // namespace
