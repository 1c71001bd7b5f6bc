// The layout calls of the image device: what they refuse, and the GPT they
// report when one copy of it is damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diskimage.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"

using namespace zxtest;

namespace {

// Reaches the image only while an ImageDiskList is in force, so the tests build that object first.
// Sharing both ways lets other handles to the drive stay open.
HANDLE OpenDrive(DWORD dwAccess)
{
    return PlatCreateFile(L"\\\\.\\PhysicalDrive0", dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

// A classic layout of nCount entries; entry i gets the (start, sectors, type) given.
std::vector<uint8_t> Classic(size_t nCount, const std::vector<std::tuple<size_t, int64_t, int64_t, uint8_t>>& entries)
{
    // The entries start behind the fixed header, so the buffer is sized from this offset and not
    // from the structure, which already includes one entry.
    const size_t nFirst = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
    std::vector<uint8_t> buf(nFirst + nCount * sizeof(PARTITION_INFORMATION), 0);
    DWORD n = static_cast<DWORD>(nCount);
    std::memcpy(buf.data(), &n, 4);
    // Slots not named stay zero, but nCount still counts them. Each index must be below nCount,
    // since the copy below is not checked.
    for (const auto& [i, nStart, nSectors, nType] : entries) {
        PARTITION_INFORMATION pi;
        std::memset(&pi, 0, sizeof(pi));
        // The structure takes bytes and the callers give sectors, at 512 each: sector 2048 becomes
        // 1048576. The helper therefore suits only images with 512-byte sectors.
        pi.StartingOffset.QuadPart = nStart * 512;
        pi.PartitionLength.QuadPart = nSectors * 512;
        pi.PartitionType = nType;
        std::memcpy(&buf[nFirst + i * sizeof(pi)], &pi, sizeof(pi));
    }
    return buf;
}

// Cuts the buffer but leaves the count in its header alone, which gives a layout that claims more
// entries than it holds.
std::vector<uint8_t> Short(std::vector<uint8_t> v, size_t n)
{
    v.resize(n);
    return v;
}

class ImageLayoutTest : public testing::Test {
protected:
    TempDir m_dir;
    LogCapture m_log;
};

TEST_F(ImageLayoutTest, SetLayoutsThatCannotBeWrittenAreRefused)
{
    auto path = m_dir / "d.img";
    MakeImage(path, 512, 100000);
    // A local of the test, so it is gone before the fixture removes the folder with the image
    // file.
    ImageDiskList disks(DiskEntry(path));
    // Entries come in groups of four: the first group is the boot record's own table, and entry 4
    // opens the group of the first logical partition. The numbers break one rule at a time: 99000
    // + 2000 passes the 100000 sectors of the disk, and a logical at 9000 lies before an extended
    // partition that starts at 10000.
    struct Case {
        const char* pszName;
        std::vector<uint8_t> layout;
        DWORD dwError;
    } cases[] = {
        {"not a whole number of groups", Classic(3, {{0, 2048, 1000, 7}}), ERROR_INVALID_PARAMETER},
        {"past the disk's end", Classic(4, {{0, 99000, 2000, 7}}), ERROR_INVALID_PARAMETER},
        {"a logical without an extended partition", Classic(8, {{0, 2048, 1000, 7}, {4, 5000, 1000, 7}}),
         ERROR_INVALID_PARAMETER},
        {"a logical before its boot record",
         Classic(8, {{0, 2048, 1000, 7}, {1, 10000, 5000, 0x0F}, {4, 9000, 1000, 7}}), ERROR_INVALID_PARAMETER},
        {"a buffer shorter than its count", Short(Classic(4, {}), 40), ERROR_INVALID_PARAMETER},
    };
    HANDLE h = OpenDrive(GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        DWORD dwRet = 0;
        // An EXPECT, so one wrongly accepted layout does not hide the other cases and the handle
        // is still closed. The error code is read before any other platform call can replace it.
        EXPECT_FALSE(PlatDeviceIoControl(h, IOCTL_DISK_SET_DRIVE_LAYOUT, c.layout.data(),
                                         static_cast<DWORD>(c.layout.size()), nullptr, 0, &dwRet));
        EXPECT_EQ(PlatGetLastError(), c.dwError);
    }
    PlatCloseHandle(h);
    // One look after the loop covers every case: had any refused layout reached the boot record,
    // this sector would no longer be blank.
    EXPECT_EQ(ReadAt(path, 0, 512), std::vector<uint8_t>(512, 0));

    // A handle opened for reading only writes nothing.
    h = OpenDrive(GENERIC_READ);
    // The same bytes are sent twice, first on the read-only handle and then on a writable one. The
    // second call succeeds, which shows that the access and not the layout caused the refusal.
    std::vector<uint8_t> good = Classic(4, {{0, 2048, 1000, 7}});
    DWORD dwRet = 0;
    EXPECT_FALSE(PlatDeviceIoControl(h, IOCTL_DISK_SET_DRIVE_LAYOUT, good.data(), static_cast<DWORD>(good.size()),
                                     nullptr, 0, &dwRet));
    EXPECT_EQ(PlatGetLastError(), ERROR_ACCESS_DENIED);
    PlatCloseHandle(h);
    h = OpenDrive(GENERIC_READ | GENERIC_WRITE);
    EXPECT_TRUE(PlatDeviceIoControl(h, IOCTL_DISK_SET_DRIVE_LAYOUT, good.data(), static_cast<DWORD>(good.size()),
                                    nullptr, 0, &dwRet));
    PlatCloseHandle(h);
    // The partition table starts at byte 446 of the boot record with 16 bytes an entry, and the
    // type is at offset 4 of an entry. Byte 510 is the first of the two signature bytes.
    std::vector<uint8_t> mbr = ReadAt(path, 0, 512);
    EXPECT_EQ(mbr[446 + 4], 7);
    EXPECT_EQ(mbr[510], 0x55);
}

TEST_F(ImageLayoutTest, ExtendedLayoutReportsTheSoundGptCopy)
{
    auto path = m_dir / "g.img";
    MakeImage(path, 512, 100000);
    WriteGpt(path, 512, 100000, {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 4095, "a"}},
             "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    ImageDiskList disks(DiskEntry(path));
    // Opens the drive anew for each query, so the second one is not answered through a handle from
    // before the damage. Style and count are the first two 4-byte fields of the reply.
    auto query = [&](DWORD* pStyle, DWORD* pCount) {
        HANDLE h = OpenDrive(GENERIC_READ);
        std::vector<uint8_t> buf(16576, 0);
        DWORD dwRet = 0;
        BOOL bOk = PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buf.data(),
                                       static_cast<DWORD>(buf.size()), &dwRet);
        PlatCloseHandle(h);
        // Copied even when the call failed, and the buffer is then still zero, which reads as the
        // MBR style. Callers must check the returned BOOL first.
        std::memcpy(pStyle, buf.data(), 4);
        std::memcpy(pCount, buf.data() + 4, 4);
        return bOk;
    };
    DWORD dwStyle = 9, nCount = 9;
    ASSERT_TRUE(query(&dwStyle, &nCount));
    EXPECT_EQ(dwStyle, DWORD(PARTITION_STYLE_GPT));
    EXPECT_EQ(nCount, 1u);
    // The primary copy damaged and no backup: not a GPT the system would take.
    InvertByte(path, 512 + 60);
    // The inverted byte lies in the disk GUID of the header in sector 1. The signature there is
    // still right, but the header's checksum no longer matches. The call itself still succeeds and
    // reports a raw disk without entries.
    ASSERT_TRUE(query(&dwStyle, &nCount));
    EXPECT_EQ(dwStyle, DWORD(PARTITION_STYLE_RAW));
    EXPECT_EQ(nCount, 0u);
}

} // namespace
