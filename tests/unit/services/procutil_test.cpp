// Processes through the real launcher with stand-in tools of ours: exit codes
// come through, a time-out is told as one, paths with blanks arrive whole;
// WinPE driver loading over a driver tree; ending Windows and the service
// manager only through the recorded seam.
#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "keylang.h"
#include "platform/device.h"
#include "platform/ntspace_mem.h"
#include "platform/power.h"
#include "platform/sysinfo.h"
#include "powerfake.h"
#include "platform/textconv.h"
#include "servtest.h"
#include "services/peinstall.h"
#include "services/procutil.h"

namespace {

namespace fs = std::filesystem;

// A Windows folder of its own with the stand-in under the tools' names in System32.
class ToolFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_windows = m_dir.Path() / "Win Dir" / "Windows";
        m_system = m_windows / "System32";
        fs::create_directories(m_system);
        m_nt.m_strWindowsFolder = zxtest::NativePath(m_windows);
        m_pScope = std::make_unique<CScopedNtSpace>(&m_nt);
    }
    void AddTool(const std::string& strName)
    {
        const fs::path standin = fs::current_path() / (std::string("zx-standin") + servtest::kExe);
        ASSERT_TRUE(fs::exists(standin)) << standin;
        fs::copy_file(standin, m_system / strName, fs::copy_options::overwrite_existing);
        fs::permissions(m_system / strName, fs::perms::owner_exec, fs::perm_options::add);
    }
    void Set(const std::string& strFile, const std::string& strText)
    {
        std::ofstream(m_system / strFile) << strText;
    }
    std::vector<std::string> Calls()
    {
        std::vector<std::string> vec;
        std::ifstream in(m_system / "calls.txt");
        for (std::string strLine; std::getline(in, strLine);) {
            if (!strLine.empty() && strLine.back() == '\r')
                strLine.pop_back();
            vec.push_back(strLine);
        }
        return vec;
    }
    std::wstring Tool(const std::string& strName) { return zxtest::NativePath(m_system / strName); }

    zxtest::TempDir m_dir;
    fs::path m_windows;
    fs::path m_system;
    CMemNtSpace m_nt;
    std::unique_ptr<CScopedNtSpace> m_pScope;
};

TEST_F(ToolFixture, RunHiddenWaitTellsExitCodesAndTimeOuts)
{
    zxtest::LogCapture log;
    AddTool("tool.exe");
    struct Case {
        const char* pszName;
        const char* pszSleep;
        const char* pszExit;
        DWORD dwTimeout;
        RunResult result;
        DWORD dwExit;
    };
    const Case cases[] = {
        {"ends with 0", "0", "0", 20000, RUN_ENDED, 0},
        {"exit code comes through", "0", "7", 20000, RUN_ENDED, 7},
        {"still running is a time-out", "3000", "0", 200, RUN_TIMED_OUT, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Set("tool.exe.sleep", c.pszSleep);
        Set("tool.exe.exit", c.pszExit);
        DWORD dwExit = 99;
        EXPECT_EQ(RunHiddenWait(Tool("tool.exe"), {L"a b", L"\"q\"", L""}, &dwExit, c.dwTimeout), c.result);
        EXPECT_EQ(dwExit, c.dwExit);
    }
    EXPECT_EQ(log.Count("still runs after 200 ms."), 1u);
    // Let the sleeper finish before its folder goes away.
    Set("tool.exe.sleep", "0");
    EXPECT_EQ(RunHiddenWait(Tool("tool.exe"), {}, nullptr, 20000), RUN_ENDED);
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    const std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 3u);
    // Arguments with blanks and quotes arrive whole, an empty one stays.
    EXPECT_EQ(calls[0], "tool.exe|a b|\"q\"|");
    EXPECT_EQ(RunHiddenWait(Tool("missing.exe"), {}), RUN_NOT_STARTED);
    EXPECT_EQ(RunHiddenWait(L"tool.exe", {}), RUN_NOT_STARTED);  // never looked up along a path
}

#ifdef _WIN32
LRESULT CALLBACK AnswerWndProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return m == WM_APP ? 42 : ::DefWindowProcW(h, m, w, l);
}
#endif

TEST_F(ToolFixture, HidingWaitKeepsTheWindowAnsweringUntilTheProgramEnds)
{
    AddTool("tool.exe");
    Set("tool.exe.sleep", "700");
    HWND hWnd = nullptr;
#ifdef _WIN32
    WNDCLASSW wc = {};
    wc.lpfnWndProc = AnswerWndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZxHidingWaitTest";
    ::RegisterClassW(&wc);
    hWnd = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_NE(hWnd, nullptr);
    // While the program runs, another thread's message to the window is
    // answered, and the window is hidden.
    std::atomic<bool> bAnswered{false}, bHidden{false};
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bHidden = !::IsWindowVisible(hWnd);
        DWORD_PTR nResult = 0;
        bAnswered = ::SendMessageTimeoutW(hWnd, WM_APP, 0, 0, SMTO_ABORTIFHUNG, 2000, &nResult) && nResult == 42 &&
                    !fs::exists(m_system / "calls.txt");
    });
#endif
    EXPECT_TRUE(RunAndWaitHidingWnd(Tool("tool.exe"), {L"runfrom=ZX"}, hWnd));
    // It returns once the program has ended.
    EXPECT_EQ(Calls(), std::vector<std::string>{"tool.exe|runfrom=ZX"});
#ifdef _WIN32
    sender.join();
    EXPECT_TRUE(bAnswered);
    EXPECT_TRUE(bHidden);
    EXPECT_TRUE(::IsWindowVisible(hWnd));
    // One that cannot start leaves the window as it was.
    EXPECT_FALSE(RunAndWaitHidingWnd(Tool("missing.exe"), {}, hWnd));
    EXPECT_TRUE(::IsWindowVisible(hWnd));
    ::DestroyWindow(hWnd);
#else
    EXPECT_FALSE(RunAndWaitHidingWnd(Tool("missing.exe"), {}, hWnd));
#endif
}

TEST(PeInstall, DriverFolderIsAtTheRootOfTheWindowsDrive)
{
    EXPECT_EQ(GetDriverFolder(L"X:\\Windows"), L"X:\\RuRuvidu");
    EXPECT_EQ(GetDriverFolder(L"c:\\Win Dir\\Windows\\"), L"c:\\RuRuvidu");
    // Without a drive letter (the Linux build's test systems): beside the Windows folder.
    EXPECT_EQ(GetDriverFolder(L"/tmp/w/Windows/"), L"/tmp/w/RuRuvidu");
}

// Removes a folder when the test ends, however it ends.
struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST_F(ToolFixture, DriverLoadingTable)
{
    zxtest::LogCapture log;
    // Where the program looks: on Windows the root of the Windows folder's
    // drive, which under Wine is the test prefix's own drive C:.
    const fs::path drivers = fs::path(GetDriverFolder(m_nt.m_strWindowsFolder));
#ifdef _WIN32
    if (fs::exists(drivers))
        GTEST_SKIP() << drivers << " exists already; not touched";
#endif
    RemoveOnExit cleanup{drivers};
    struct Case {
        const char* pszName;
        bool bDrvload;
        std::vector<std::string> vecFiles;  // below RuRuvidu; empty: no folder
        int nResult;
        std::vector<std::string> vecCalls;
    };
    const std::string kRoot = zxtest::NativePath(drivers).empty() ? "" : PlatWideToNarrow(zxtest::NativePath(drivers));
    const std::string sep = servtest::kExe[0] ? "\\" : "/";
    auto inf = [&](const std::string& strRelative) {
        std::string s = kRoot + sep + strRelative;
        if (sep == "\\")
            for (char& ch : s)
                if (ch == '/')
                    ch = '\\';
        return "drvload.exe|" + s;
    };
    const Case cases[] = {
        {"no drvload: nothing runs", false, {"a.inf"}, 0, {}},
        {"no driver folder: wpeinit only", true, {}, 1, {"wpeinit.exe"}},
        {"depth, case and names",
         true,
         {"vendor/model/os/driver.inf", "vendor/model/os/deeper/no.inf", "DRIVER.INF", "driver.inf.bak", ".inf",
          "my vendor/x y.inf"},
         1,
         {"wpeinit.exe", inf("DRIVER.INF"), inf("my vendor/x y.inf"), inf("vendor/model/os/driver.inf")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove_all(m_system);
        fs::create_directories(m_system);
        fs::remove_all(drivers);
        AddTool("wpeinit.exe");
        if (c.bDrvload)
            AddTool("drvload.exe");
        for (const std::string& strFile : c.vecFiles) {
            fs::create_directories((drivers / strFile).parent_path());
            std::ofstream(drivers / strFile) << "[Version]\n";
        }
        EXPECT_EQ(PeInstallDriver(), c.nResult);
        EXPECT_EQ(Calls(), c.vecCalls);
    }
    // A failing loader is logged and the loop goes on.
    Set("drvload.exe.exit", "5");
    fs::remove(m_system / "calls.txt");
    EXPECT_EQ(PeInstallDriver(), 1);
    EXPECT_EQ(Calls().size(), 4u);
    EXPECT_EQ(log.Count("exit code 5"), 3u);
}

TEST_F(ToolFixture, WinPEPowerRunsWpeutilFromTheSystemFolder)
{
    AddTool("wpeutil.exe");
    EXPECT_EQ(WinPEReboot(), TRUE);
    EXPECT_EQ(WinPEShutdown(), TRUE);
    for (int i = 0; i < 200 && Calls().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> calls = Calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"wpeutil.exe|reboot", "wpeutil.exe|shutdown"}));
    zxtest::LogCapture log;
    // A program file cannot be deleted on Windows while the tool that ran
    // from it is still ending.
    std::error_code ec;
    for (int i = 0; i < 200 && !fs::remove(m_system / "wpeutil.exe", ec); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(fs::exists(m_system / "wpeutil.exe"));
    EXPECT_EQ(WinPEReboot(), FALSE);
    EXPECT_EQ(log.Count("wpeutile.exe reboot fail"), 1u);
}

using zxtest::PowerRecorder;

TEST(ProcUtil, ShutdownAndRestartReachOnlyThePowerSeam)
{
    PowerRecorder power;
    EXPECT_EQ(ShutdownComputer(), TRUE);
    EXPECT_EQ(RebootComputer(), TRUE);
    power.m_bAccept = false;
    EXPECT_EQ(RebootComputer(), FALSE);
    power.m_bPrivilege = false;
    EXPECT_EQ(ShutdownComputer(), FALSE);  // without the privilege nothing is asked
    EXPECT_EQ(power.m_vecAsked, (std::vector<std::string>{"privilege", "shutdown", "privilege", "restart", "privilege",
                                                           "restart", "privilege"}));
}

TEST(ProcUtil, ServicesTable)
{
    zxtest::LogCapture log;
    PowerRecorder power;
    const struct {
        PlatServiceStep step;
        DWORD dwError;
        BOOL bStarted;
        DWORD dwState;
        const char* pszLine;
    } cases[] = {
        {PlatServiceStep::Done, 0, TRUE, 4, nullptr},
        {PlatServiceStep::Request, PLAT_ERROR_SERVICE_ALREADY_RUNNING, TRUE, 0, nullptr},
        {PlatServiceStep::Request, 5, FALSE, 0, "GetLastError()==ERROR_SERVICE_ALREADY_RUNNING return code: 0x00000005"},
        {PlatServiceStep::OpenManager, 0, FALSE, 0, "hSCMgr!=NULL"},
        {PlatServiceStep::OpenService, 0, FALSE, 0, "hSCService!=NULL"},
    };
    for (const auto& c : cases) {
        log.Clear();
        power.m_step = c.step;
        power.m_dwError = c.dwError;
        EXPECT_EQ(StartService_1(L"vss"), c.bStarted);
        if (c.pszLine) {
            EXPECT_EQ(log.Count(c.pszLine), 1u);
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
        EXPECT_EQ(QueryServiceStatus(L"vss"), c.dwState);
    }
}

TEST(ProcUtil, RealPowerNeverEndsThisMachine)
{
#ifndef _WIN32
    // The Linux build refuses; the windows build refuses while disks are
    // image files, which is how every test runs.
    EXPECT_FALSE(PlatGetPower()->EndWindows(PlatPowerAction::Restart));
#else
    if (PlatIsImageMode()) {
        EXPECT_FALSE(PlatGetPower()->EndWindows(PlatPowerAction::Restart));
    }
#endif
}

TEST(ProcUtil, UnlockIsNotNeededForReadableOrPlainPartitions)
{
    EXPECT_EQ(UnlockBitLockerVolume(nullptr), TRUE);
    // A partition that is not BitLocker, or one whose file system is readable,
    // needs no tool (the tool is not even looked for).
    std::unique_ptr<IPart> pPart(CreateObjectPart());
    pPart->SetFileSystem(FSys_Unformatted);
    EXPECT_EQ(UnlockBitLockerVolume(pPart.get()), TRUE);
    pPart->SetBitLocker(1);
    pPart->SetFileSystem(FSys_Ntfs);
    EXPECT_EQ(UnlockBitLockerVolume(pPart.get()), TRUE);
    // Locked, but no volume GUID to name it by: refused.
    pPart->SetFileSystem(FSys_Unformatted);
    EXPECT_EQ(UnlockBitLockerVolume(pPart.get()), FALSE);
}

TEST(ProcUtil, AppMutexIsHeldByOneCopyAtATime)
{
    // A name of this test's own: the program's mutex may be held by a
    // program another test runs beside this one.
    const std::wstring strName = L"ZX_TEST_APP_MUTEX_" + std::to_wstring(std::random_device{}());
    HANDLE hFirst = CreateAppMutex(strName.c_str());
    ASSERT_NE(hFirst, nullptr);
    ASSERT_NE(hFirst, INVALID_HANDLE_VALUE);
    // A second copy is told that one runs, as often as it asks.
    EXPECT_EQ(CreateAppMutex(strName.c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateAppMutex(strName.c_str()), INVALID_HANDLE_VALUE);
    // Another name is another lock.
    HANDLE hOther = CreateAppMutex((strName + L"_B").c_str());
    EXPECT_NE(hOther, INVALID_HANDLE_VALUE);
    ReleaseAppMutex(hOther);
    // Once given up, the next copy gets it.
    ReleaseAppMutex(hFirst);
    HANDLE hNext = CreateAppMutex(strName.c_str());
    EXPECT_NE(hNext, nullptr);
    EXPECT_NE(hNext, INVALID_HANDLE_VALUE);
    ReleaseAppMutex(hNext);
    ReleaseAppMutex(INVALID_HANDLE_VALUE);
#ifndef _WIN32
    for (const std::wstring& s : {strName, strName + L"_B"})
        fs::remove(PlatGetModuleFolderA() + "/." + PlatWideToNarrow(s));
#endif
}

} // namespace
