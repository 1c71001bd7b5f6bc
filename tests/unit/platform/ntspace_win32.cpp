// The real namespace, read only. Under Wine the object namespace is Wine's
// own (it has "\??" but no "\GLOBAL??"); on Windows these tests read the
// machine's names. Nothing here opens a volume or changes anything: while
// image mode is on the real namespace refuses every such call, which the
// first test checks.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "diskimage.h"
#include "platform/device.h"
#include "platform/ntspace.h"
#include "testenv.h"

using namespace zxtest;

namespace {

class Win32NtSpaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto path = m_dir / "a.img";
        MakeImage(path, 512, 4096);
        // A disk list puts the process in image mode on Windows as well.
        m_pDisks = std::make_unique<ImageDiskList>(DiskEntry(path));
        ASSERT_TRUE(PlatIsImageMode());
    }
    TempDir m_dir;
    std::unique_ptr<ImageDiskList> m_pDisks;
    IPlatNtSpace* m_pNt = PlatGetWin32NtSpace();
};

TEST_F(Win32NtSpaceTest, InImageModeNothingIsOpenedOrChanged)
{
    EXPECT_EQ(PlatGetNtSpace(), PlatGetImageNtSpace());
    HANDLE h = nullptr;
    EXPECT_EQ(m_pNt->OpenFileNt(L"\\Device\\HarddiskVolume1", GENERIC_READ, &h), PLAT_STATUS_ACCESS_DENIED);
    EXPECT_EQ(m_pNt->OpenDosDevice(L"\\\\.\\C:", GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_pNt->OpenDosDevice(L"\\\\.\\MountPointManager", GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(m_pNt->SetMountPoint(L"Y:\\", L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\"));
    EXPECT_FALSE(m_pNt->DeleteMountPoint(L"Y:\\"));
    EXPECT_EQ(m_pNt->LoadHive(L"ZxTest", L"C:\\nothing"), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(m_pNt->UnloadHive(L"ZxTest"), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(m_pNt->LoadDriver(L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\kvzx"),
              PLAT_STATUS_ACCESS_DENIED);
    EXPECT_EQ(m_pNt->UnloadDriver(L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\kvzx"),
              PLAT_STATUS_ACCESS_DENIED);
}

TEST_F(Win32NtSpaceTest, TheDosDeviceDirectoryIsWalkedToItsEnd)
{
    // Windows has "\GLOBAL??"; Wine (and Windows before XP) only "\??".
    HANDLE h = nullptr;
    const wchar_t* pszDirectory = L"\\GLOBAL??";
    if (!PlatNtSuccess(m_pNt->OpenDirectory(pszDirectory, &h))) {
        pszDirectory = L"\\??";
        ASSERT_TRUE(PlatNtSuccess(m_pNt->OpenDirectory(pszDirectory, &h)));
    }
    std::set<std::wstring> setNames;
    ULONG nContext = 0;
    std::wstring strName;
    LONG nStatus = 0;
    for (bool bRestart = true;; bRestart = false) {
        nStatus = m_pNt->QueryDirectory(h, 0x10000, bRestart, &nContext, &strName);
        if (!PlatNtSuccess(nStatus))
            break;
        EXPECT_TRUE(setNames.insert(strName).second) << "twice: " << testing::PrintToString(strName);
    }
    EXPECT_EQ(nStatus, PLAT_STATUS_NO_MORE_ENTRIES);
    EXPECT_TRUE(m_pNt->CloseObject(h));
    // Every drive root has its letter link there.
    EXPECT_EQ(setNames.count(L"C:"), 1u);

    // A link reads back; a directory is no link.
    ASSERT_TRUE(PlatNtSuccess(m_pNt->OpenSymbolicLink((std::wstring(pszDirectory) + L"\\C:").c_str(), &h)));
    wchar_t szTarget[256] = {};
    uint32_t cb = 0;
    EXPECT_TRUE(PlatNtSuccess(m_pNt->QuerySymbolicLink(h, szTarget, 510, &cb)));
    EXPECT_GT(cb, 0u);
    EXPECT_EQ(m_pNt->QuerySymbolicLink(h, szTarget, 2, &cb), PLAT_STATUS_BUFFER_TOO_SMALL);
    m_pNt->CloseObject(h);
    EXPECT_FALSE(PlatNtSuccess(m_pNt->OpenSymbolicLink(L"\\Device", &h)));
}

TEST_F(Win32NtSpaceTest, VersionFactsAgree)
{
    DWORD nMajor = 0, nMinor = 0, nBuild = 0;
    ASSERT_EQ(m_pNt->GetNtVersionNumbers(&nMajor, &nMinor, &nBuild), PlatNtVersion_Ok);
    EXPECT_GE(nMajor, 5u);
    // The build-type bits are not part of the number.
    EXPECT_LT(nBuild, 0x10000u);
    PlatRegKey hKey = nullptr;
    ASSERT_EQ(m_pNt->RegOpen(L"Software\\Microsoft\\Windows NT\\CurrentVersion", false, &hKey), ERROR_SUCCESS);
    std::wstring strBuild;
    EXPECT_EQ(m_pNt->RegQueryString(hKey, L"CurrentBuildNumber", 64, &strBuild), ERROR_SUCCESS);
    EXPECT_EQ(m_pNt->RegQueryString(hKey, L"CurrentBuildNumber", 2, &strBuild), ERROR_MORE_DATA);
    m_pNt->RegClose(hKey);
    EXPECT_EQ(strBuild, std::to_wstring(nBuild));
    DWORD dwType = 0;
    EXPECT_TRUE(m_pNt->GetProductType(&dwType));
    std::wstring strWindows;
    ASSERT_TRUE(m_pNt->GetWindowsFolder(&strWindows));
    EXPECT_TRUE(m_pNt->FileExists((strWindows + L"\\System32\\ntdll.dll").c_str()));
}

} // namespace
