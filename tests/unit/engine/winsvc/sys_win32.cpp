// System services on the real system, read only: version facts, the WinPE
// test and volume sizes. Not run: loading the driver and loading hives (the
// real namespace refuses both while a disk list is set, and Wine has neither
// the driver nor hive loading); the in-memory namespace covers their logic.
#include <gtest/gtest.h>

#include <string>

#include "diskimage.h"
#include "platform/device.h"
#include "platform/ntspace.h"
#include "engine/winsvc/sys.h"
#include "testenv.h"

using namespace zxtest;

namespace {

bool RunsUnderWine()
{
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    return hNtdll && GetProcAddress(hNtdll, "wine_get_version");
}

class SysWin32Test : public testing::Test {
protected:
    void SetUp() override
    {
        auto path = m_dir / "a.img";
        MakeImage(path, 512, 4096);
        m_pDisks = std::make_unique<ImageDiskList>(DiskEntry(path));
        ASSERT_TRUE(PlatIsImageMode());
    }
    TempDir m_dir;
    std::unique_ptr<ImageDiskList> m_pDisks;
    CScopedNtSpace m_scope {PlatGetWin32NtSpace()};
    LogCapture m_log;
    CSys m_sys;
};

TEST_F(SysWin32Test, VersionTestsReadTheRunningWindows)
{
    DWORD nMajor = 0, nMinor = 0, nBuild = 0;
    ASSERT_EQ(PlatGetWin32NtSpace()->GetNtVersionNumbers(&nMajor, &nMinor, &nBuild), PlatNtVersion_Ok);
    EXPECT_EQ(m_sys.GetOsBuildNumber(), nBuild);
    EXPECT_EQ(m_log.Count("Build Number: " + std::to_string(nBuild)), 1u);

    testing::internal::CaptureStdout();
    int bWin11 = m_sys.IsWindows11();
    std::string strOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bWin11, nMajor >= 10 && nBuild >= 22000);
    EXPECT_NE(strOut.find("BuildID: " + std::to_string(nBuild) + "\n"), std::string::npos) << strOut;

    testing::internal::CaptureStdout();
    int bWin10 = m_sys.IsWindows10();
    strOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(strOut.find(bWin10 ? "Current OS is win10.\n" : "Current OS is not win10.\n"), std::string::npos);
    // A workstation below Windows 11 reports its real version.
    testing::internal::CaptureStdout();
    bool bServer = DetechServerOS();
    testing::internal::GetCapturedStdout();
    if (!bServer && nBuild < 22000) {
        EXPECT_EQ(bWin10, nMajor >= 10 ? 1 : 0);
    }
}

TEST_F(SysWin32Test, AnInstalledWindowsIsNoWinPE)
{
    EXPECT_EQ(m_sys.IsWinPE(), 0);
}

TEST_F(SysWin32Test, VolumeSizesOfTheTemporaryFolder)
{
    std::wstring strFile = NativePath(m_dir / "size.bin");
    HANDLE h = CreateFileW(strFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint64_t nAvailable = 0, nTotal = 0, nFree = 0;
    EXPECT_EQ(m_sys.QueryVolumeSizes(h, &nAvailable, &nTotal, &nFree), 1);
    EXPECT_GT(nTotal, 0u);
    EXPECT_LE(nAvailable, nFree);
    EXPECT_LE(nFree, nTotal);
    uint64_t nShortTotal = 0;
    EXPECT_EQ(m_sys.QueryVolumeSizes(h, nullptr, &nShortTotal, nullptr), 1);
    EXPECT_EQ(nShortTotal, nTotal);
    CloseHandle(h);
}

TEST_F(SysWin32Test, TheDriverIsNotTouchedInImageMode)
{
    EXPECT_EQ(m_sys.LoadDrive(), 0);
    EXPECT_EQ(m_log.Lines().size(), 1u);
    EXPECT_EQ(m_sys.UnloadDrive(), 0);
    EXPECT_EQ(m_log.Count("Failed to NtUnloadDriver."), 1u);
}

TEST_F(SysWin32Test, DriverNumbersUnderWine)
{
    if (!RunsUnderWine())
        GTEST_SKIP() << "on Windows the answer is this machine's own disk numbering";
    // Wine has no "\Device\Harddisk0\Partition0" link, and its Harddisk0 is a
    // device rather than a directory.
    EXPECT_EQ(m_sys.GetDiskDrNumber(0), 0xFFFFFFFFu);
}

} // namespace
