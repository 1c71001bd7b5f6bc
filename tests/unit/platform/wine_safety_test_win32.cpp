#include <gtest/gtest.h>

#include "platform/device.h"
#include "platform/image/imagedisks.h"

namespace {

// Without a disk list a Windows build talks to real drives, except under Wine,
// where those would be the host's own disks.
TEST(WineSafety, WithoutADiskListNoPhysicalDriveOpens)
{
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    if (!hNtdll || !GetProcAddress(hNtdll, "wine_get_version"))
        GTEST_SKIP() << "only under Wine";
    PlatSetImageDisks(nullptr);
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZELTRIX_DISKS", nullptr) || GetLastError() == ERROR_ENVVAR_NOT_FOUND);
    EXPECT_TRUE(PlatIsImageMode());
    for (const wchar_t* psz : {L"\\\\.\\PhysicalDrive0", L"\\\\.\\zurer\\DR0\\DISK0", L"\\\\.\\C:"}) {
        HANDLE h = PlatCreateFile(psz, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE)
            PlatCloseHandle(h);
    }
    EXPECT_EQ(PlatGetDiskDrNumber(0), -1);
}

} // namespace
