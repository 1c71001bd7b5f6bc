/*
 * Ordinary files go through the same calls as disks: one handle is created, written, repositioned,
 * read and closed, and a disk control on it is refused. Taken names and device nodes must then
 * fail to open, each with its own error code.
 */
#include <gtest/gtest.h>

#include "platform/device.h"
#include "testenv.h"

using namespace zxtest;

namespace {

TEST(PlainFileDevice, OrdinaryFilesOpenButDeviceNodesNever)
{
    TempDir dir;
    std::wstring strPath = NativePath(dir / "f.bin");
    HANDLE h = PlatCreateFile(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD dwDone = 0;
    ASSERT_TRUE(PlatWriteFile(h, "hello", 5, &dwDone));
    EXPECT_EQ(dwDone, 5u);
    // Five bytes were written, so from offset 1 the read of 8 returns the four that are left.
    ASSERT_TRUE(PlatSetFilePointerEx(h, 1, nullptr, FILE_BEGIN));
    char buf[8] = {};
    ASSERT_TRUE(PlatReadFile(h, buf, 8, &dwDone));
    EXPECT_EQ(std::string(buf, dwDone), "ello");
    DWORD dwRet = 0;
    EXPECT_FALSE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, buf, 8, &dwRet));
    EXPECT_EQ(PlatGetLastError(), ERROR_INVALID_FUNCTION);
    PlatCloseHandle(h);
    EXPECT_EQ(PlatCreateFile(strPath.c_str(), GENERIC_READ, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(PlatGetLastError(), ERROR_FILE_EXISTS);

    for (const wchar_t* psz : {L"/dev/null", L"/dev/zero"}) {
        EXPECT_EQ(PlatCreateFile(psz, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(PlatGetLastError(), ERROR_ACCESS_DENIED);
    }
}

} // namespace
