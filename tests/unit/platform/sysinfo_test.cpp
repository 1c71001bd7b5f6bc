/*
 * Checks what the process reports about itself and its machine, and the two test aids that replace
 * the module path or watch debug output. Both aids stay in force until reset, so each test undoes
 * its own.
 */
#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(SysInfo, ModulePathCanBeOverriddenForTests)
{
    const std::wstring strReal = PlatGetModulePathW();
    ASSERT_FALSE(strReal.empty());
    EXPECT_NE(std::wstring::npos, strReal.find(L"test_platform"));

#ifdef _WIN32
    const std::wstring strFake = L"C:\\apps\\zx\\Zeltrix.exe";
    const std::wstring strFolder = L"C:\\apps\\zx";
#else
    const std::wstring strFake = L"/opt/zx/Zeltrix";
    const std::wstring strFolder = L"/opt/zx";
#endif
    PlatSetModulePathForTest(strFake);
    EXPECT_EQ(strFake, PlatGetModulePathW());
    EXPECT_EQ(strFolder, PlatGetModuleFolderW());
    // An empty path ends the override, and the real one is back.
    PlatSetModulePathForTest(L"");
    EXPECT_EQ(strReal, PlatGetModulePathW());
}

TEST(SysInfo, LastErrorBelongsToTheCallingThread)
{
    // Both values are set while both threads run; between setting and reading
    // nothing but plain atomic loads happens, which leave the value alone.
    std::atomic<int> nStage{0};
    DWORD dwOther = 0;
    // Stage 1 says that 87 is set, stage 2 that the main thread has read its own 5. A single
    // shared value would give both threads the same number.
    std::thread other([&] {
        PlatSetLastError(87);
        nStage = 1;
        while (nStage.load() != 2) {
        }
        dwOther = PlatGetLastError();
    });
    PlatSetLastError(5);
    while (nStage.load() != 1) {
    }
    const DWORD dwMine = PlatGetLastError();
    nStage = 2;
    other.join();
    EXPECT_EQ(5u, dwMine);
    EXPECT_EQ(87u, dwOther);
}

TEST(SysInfo, MachineDescription)
{
    PlatMemoryStatus mem{};
    ASSERT_EQ(1, PlatGetMemoryStatus(&mem));
    EXPECT_GT(mem.ullTotalPhys, 0u);
    EXPECT_LE(mem.ullAvailPhys, mem.ullTotalPhys);

    PlatOsInfo os;
    ASSERT_EQ(1, PlatGetOsInfo(&os));
    EXPECT_FALSE(os.strProductName.empty());
    EXPECT_FALSE(os.strVersion.empty());
    EXPECT_FALSE(os.strProcessorArch.empty());
    EXPECT_GE(std::stoi(os.strProcessorCount), 1);
}

TEST(SysInfo, DebugOutputCanBeWatched)
{
    std::string strSeen;
    PlatSetDebugOutputHook([](const char* psz, void* pContext) { *static_cast<std::string*>(pContext) += psz; },
                           &strSeen);
    // A null text adds nothing. The hook holds the address of the local string, so it is removed
    // before that string goes away.
    PlatOutputDebugString("one\r\n");
    PlatOutputDebugString(nullptr);
    PlatSetDebugOutputHook(nullptr, nullptr);
    PlatOutputDebugString("two\r\n");
    EXPECT_EQ("one\r\n", strSeen);
}

} // namespace
