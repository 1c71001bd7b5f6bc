// The environment tests through the platform's answers: version pairs as
// GetVersionEx reports them, the registry's numbers, the architecture, the
// token, and the once-per-process build test.
#include <gtest/gtest.h>

#include "diskimage.h"
#include "engine/ops/opthelp.h"
#include "platform/sysinfo.h"
#include "servtest.h"
#include "services/envtest.h"

namespace {

TEST(EnvTest, VersionTestsTable)
{
    zxtest::LogCapture log;
    struct Case {
        const char* pszName;
        bool bVersion;
        DWORD dwMajor, dwMinor;
        int nRegMajor;  // CurrentMajorVersionNumber, -1 when missing
        BOOL bVista;
        int nNonZeroMinor;
        BOOL bWin8;
        BOOL bWin10;
    };
    const Case cases[] = {
        {"Windows 10 held back at 6.2", true, 6, 2, 10, TRUE, 1, TRUE, TRUE},
        {"Windows 11 with a manifest", true, 10, 0, 10, TRUE, 0, TRUE, TRUE},
        {"Windows 8.1 has no registry number", true, 6, 3, -1, TRUE, 1, TRUE, FALSE},
        {"Windows 7", true, 6, 1, -1, TRUE, 1, FALSE, FALSE},
        {"Vista", true, 6, 0, -1, TRUE, 0, FALSE, FALSE},
        {"XP", true, 5, 1, -1, FALSE, -1, FALSE, FALSE},
        {"GetVersionEx fails", false, 0, 0, 10, FALSE, -1, FALSE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        servtest::FakeOsEnv env;
        env.m_bVersion = c.bVersion;
        env.m_version.dwMajor = c.dwMajor;
        env.m_version.dwMinor = c.dwMinor;
        if (c.nRegMajor >= 0)
            env.SetDword(L"CurrentMajorVersionNumber", static_cast<DWORD>(c.nRegMajor));
        env.SetString(L"ProductName", L"Windows 10 Pro");
        EXPECT_EQ(IsVista(), c.bVista);
        EXPECT_EQ(IsNonZeroMinorVersion(), c.nNonZeroMinor);
        EXPECT_EQ(IsWin8(), c.bWin8);
        log.Clear();
        EXPECT_EQ(IsWin10(), c.bWin10);
        if (c.bVersion) {
            EXPECT_EQ(log.Count(": Windows 10 Pro in IsWin10Home."), 1u);
        } else {
            EXPECT_EQ(log.Count(": Failed to GetVersionEx in IsWin10."), 1u);
        }
    }
    // The key cannot be opened: no, with its line; the registry number of
    // another type than a 32-bit number falls back to the reported version.
    servtest::FakeOsEnv env;
    env.m_version.dwMajor = 10;
    env.m_bKey = false;
    log.Clear();
    EXPECT_EQ(IsWin10(), FALSE);
    EXPECT_EQ(log.Count(": Failed to RegOpenKeyA in IsWin10."), 1u);
    env.m_bKey = true;
    env.SetString(L"CurrentMajorVersionNumber", L"5");
    EXPECT_EQ(IsWin10(), TRUE);
}

TEST(EnvTest, BuildNumberAndTheCachedBuildTest)
{
    zxtest::LogCapture log;
    struct Case {
        const char* pszName;
        bool bString;  // REG_SZ, else REG_DWORD
        const wchar_t* pszBuild;
        int32_t nBuild;
        BOOL b1703;
    };
    const Case cases[] = {
        {"1703 itself", true, L"15063", 15063, TRUE},
        {"one below", true, L"15062", 15062, FALSE},
        {"Windows 11", true, L"22631", 22631, TRUE},
        {"stored as a number", false, nullptr, 0, FALSE},
        {"not a number", true, L"abc", 0, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        servtest::FakeOsEnv env;
        if (c.bString)
            env.SetString(L"CurrentBuild", c.pszBuild);
        else
            env.SetDword(L"CurrentBuild", 22000);
        EXPECT_EQ(GetCurrentBuild(), c.nBuild);
        ResetWin10_1703ForTest();
        EXPECT_EQ(IsWin10_1703(), c.b1703);
    }
    {
        servtest::FakeOsEnv env;  // value missing: 0, with its line
        log.Clear();
        EXPECT_EQ(GetCurrentBuild(), 0);
        EXPECT_EQ(log.Count(": Query CurrentBuild error."), 1u);
    }
    // Read once: a later change of the machine's answers is not seen.
    servtest::FakeOsEnv env;
    env.SetString(L"CurrentBuild", L"19045");
    ResetWin10_1703ForTest();
    EXPECT_EQ(IsWin10_1703(), TRUE);
    env.SetString(L"CurrentBuild", L"7601");
    EXPECT_EQ(IsWin10_1703(), TRUE);
    env.m_version.dwMajor = 5;
    ResetWin10_1703ForTest();
    log.Clear();
    EXPECT_EQ(IsWin10_1703(), FALSE);
    EXPECT_EQ(log.Count("bIsVista return code"), 1u);
    ResetWin10_1703ForTest();
}

TEST(EnvTest, MachineFactsTable)
{
    zxtest::LogCapture log;
    servtest::FakeOsEnv env;
    EXPECT_EQ(IsOs64Bit(), TRUE);
    EXPECT_EQ(log.Count(": 64-bit operating system."), 1u);
    env.m_wArch = 12;  // ARM64 is not x64
    EXPECT_EQ(IsOs64Bit(), FALSE);
    env.m_bNativeInfo = false;
    EXPECT_EQ(IsOs64Bit(), FALSE);
    EXPECT_EQ(log.Count("GetNativeSystemInfo == NULL(Is Windows 2000)"), 1u);
    EXPECT_EQ(IsPart64BitWindows(nullptr), FALSE);

    const struct {
        bool bEx;
        DWORD dwPlatform;
        uint8_t nType;
        BOOL bServer;
    } servers[] = {
        {true, 2, 1, FALSE}, {true, 2, 2, TRUE}, {true, 2, 3, TRUE}, {true, 1, 3, FALSE}, {false, 2, 3, FALSE},
    };
    for (const auto& s : servers) {
        env.m_bVersionEx = s.bEx;
        env.m_version.dwPlatformId = s.dwPlatform;
        env.m_version.nProductType = s.nType;
        EXPECT_EQ(IsServerOrDc(), s.bServer) << int(s.nType);
    }

    env.m_bVersionEx = true;
    env.m_version = {5, 1, 2600, 2, 1};
    EXPECT_EQ(IsWin2kOrXP(nullptr), TRUE);
    EXPECT_EQ(IsWin5x(nullptr), TRUE);
    env.m_version.dwMinor = 2;
    EXPECT_EQ(IsWin2kOrXP(nullptr), FALSE);
    EXPECT_EQ(IsWin5x(nullptr), TRUE);

    const struct {
        int nDpi;
        BOOL b120, bAbove;
    } dpis[] = {{96, FALSE, FALSE}, {120, TRUE, FALSE}, {144, FALSE, TRUE}, {0, FALSE, FALSE}};
    for (const auto& d : dpis) {
        env.m_nDpi = d.nDpi;
        EXPECT_EQ(IsDpi120(), d.b120);
        EXPECT_EQ(IsDpiAbove120(), d.bAbove);
    }
    env.m_bAdmin = false;
    EXPECT_EQ(IsUserAdmin(), FALSE);
    env.m_nCleanBoot = 1;
    EXPECT_EQ(IsSafeMode(), TRUE);
}

TEST(EnvTest, PartitionWithoutAVolumeGuid)
{
    zxtest::LogCapture log;
    uint32_t nMajor = 7, nMinor = 7;
    // Image disks have no mounted volumes, so no volume GUID.
    EXPECT_EQ(GetSysVerFromVolume(&nMajor, &nMinor, 0, 2048), 0);
    EXPECT_EQ(nMajor, 7u);
    EXPECT_EQ(log.Count("pVol->GetVolumeGuid(tcsGuid, MAX_PATH, DiskIndex, StartSec) return code"), 1u);
    EXPECT_EQ(GetPartWinMajorVer(0, 2048), 0u);
    EXPECT_EQ(log.Count("GetSysVerFromPEFile(Maj, Min, DiskIndex, StartSec) return code"), 1u);
}

// Our own program file, built by this build: a 64-bit PE whose subsystem
// version the linker wrote (the windows build reads its own test program).
#ifdef _WIN32
TEST(EnvTest, PeVersionOfOurOwnProgram)
{
    uint32_t nMajor = 0, nMinor = 0;
    ASSERT_EQ(GetSysVerFromPEFile(&nMajor, &nMinor, PlatGetModulePathW().c_str()), 1);
    // mingw-w64's linker marks x64 programs for Windows 5.2 and later
    // unless told otherwise.
    EXPECT_GE(nMajor, 5u);
    EXPECT_LE(nMajor, 10u);
}
#endif

} // namespace
