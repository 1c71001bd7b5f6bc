// The crash filter: a process of its own (this test program, started again
// for one child test) fails with an access violation; the dump is on disk,
// replacing an older one, before the message shows, and the process ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/crashdump.h"
#include "guienv.h"
#include "guiharness.h"
#include "platform/sysinfo.h"
#include "testenv.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kCrashChildVar = L"ZX_CRASH_CHILD_DIR";

BOOL CALLBACK FindCrashBox(HWND h, LPARAM l)
{
    auto* p = reinterpret_cast<std::pair<DWORD, HWND>*>(l);
    DWORD dwPid = 0;
    ::GetWindowThreadProcessId(h, &dwPid);
    if (dwPid == p->first && ::IsWindowVisible(h) && ::GetDlgItem(h, 0xFFFF)) {
        p->second = h;
        return FALSE;
    }
    return TRUE;
}

std::string FileStart(const fs::path& file, size_t n)
{
    std::ifstream in(file, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

TEST(CrashDumpGui, AnUnhandledFaultLeavesAMinidumpThenTellsTheUser)
{
    zxtest::TempDir dir;
    std::ofstream(dir / "Crash2.dmp") << "an older dump";
    wchar_t szSelf[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    std::wstring strCmd = L"\"" + std::wstring(szSelf) +
                          L"\" --gtest_filter=CrashDumpChild.FaultsWithTheFilterInstalled --gtest_catch_exceptions=0";
    ::SetEnvironmentVariableW(kCrashChildVar, dir.Path().wstring().c_str());
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    const BOOL bStarted =
        ::CreateProcessW(szSelf, strCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    ::SetEnvironmentVariableW(kCrashChildVar, nullptr);
    ASSERT_TRUE(bStarted);

    std::pair<DWORD, HWND> box{pi.dwProcessId, nullptr};
    const bool bBox = gui::PumpUntil(
        [&] {
            ::EnumWindows(FindCrashBox, reinterpret_cast<LPARAM>(&box));
            return box.second != nullptr;
        },
        180000);    // Wine's dump writer reads the whole program image: slow on a loaded machine
    // While the message shows, the dump is already complete.
    EXPECT_TRUE(bBox);
    EXPECT_EQ(FileStart(dir / "Crash2.dmp", 4), "MDMP");
    if (box.second) {
        wchar_t sz[300] = {};
        ::SendMessageW(::GetDlgItem(box.second, 0xFFFF), WM_GETTEXT, 300, reinterpret_cast<LPARAM>(sz));
        gui::TestLang().SetShipped({L"1648"});
        EXPECT_EQ(std::wstring(sz), gui::TestLang().GetString(L"1648"));
        ::PostMessageW(box.second, WM_COMMAND, IDOK, 0);
    }
    const bool bEnded = gui::PumpUntil([&] { return ::WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 20000);
    EXPECT_TRUE(bEnded);
    DWORD dwExit = 0;
    ::GetExitCodeProcess(pi.hProcess, &dwExit);
    EXPECT_EQ(dwExit, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    if (!bEnded)
        ::TerminateProcess(pi.hProcess, 9);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    EXPECT_GT(fs::file_size(dir / "Crash2.dmp"), 100u);
}

// Runs only as the child of the test above (which names its folder).
TEST(CrashDumpChild, FaultsWithTheFilterInstalled)
{
    wchar_t szDir[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(kCrashChildVar, szDir, MAX_PATH))
        GTEST_SKIP() << "runs only as the crash test's own child process";
    PlatSetModulePathForTest(std::wstring(szDir) + L"\\Zeltrix.exe");
    gui::TestLang().SetShipped({L"1648"});
    InstallCrashDumpFilter();
    volatile int* pNowhere = nullptr;
    *pNowhere = 1;
}

} // namespace
