// The ext formatter's device channel on image disks and plain files: byte
// ranges widened to whole sectors, read-modify-write only where a write
// covers part of a sector, nothing outside the sectors that hold the range,
// and the names it opens.
#include <cstring>
#include <memory>

#include "diskimage.h"
#include "exttest.h"
#include "extfs/extchan.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"

using namespace exttest;

namespace {

constexpr uint64_t kDiskBytes = 1 << 20;

uint8_t DiskByte(uint64_t i)
{
    return static_cast<uint8_t>(i * 29 + (i >> 8));
}

// Disk 0: 512-byte sectors; disk 1: 4096-byte sectors; each 1 MiB of
// numbered bytes. Plain: a file that is no disk.
class ExtChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<uint8_t> data(kDiskBytes);
        for (uint64_t i = 0; i < kDiskBytes; ++i)
            data[i] = DiskByte(i);
        for (const fs::path& p : {m_disk512, m_disk4k, m_plain}) {
            zxtest::MakeSparseFile(p, kDiskBytes);
            zxtest::WriteAt(p, 0, data.data(), data.size());
        }
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_disk512) + L";" +
                                                            zxtest::DiskEntry(m_disk4k, "sector=4096"));
    }

    // Opens disk n by its whole-disk name and asks its geometry.
    void OpenDisk(ExtDiskChannel& ch, int n)
    {
        std::string strName = "\\Device\\Harddisk" + std::to_string(n) + "\\Partition0";
        ASSERT_TRUE(ExtSucceeded(ch.Open(strName.c_str())));
        ASSERT_TRUE(ExtSucceeded(ch.QueryDeviceInfo()));
    }

    std::vector<uint8_t> Expected(uint64_t nOffset, size_t nLen) const
    {
        std::vector<uint8_t> v(nLen);
        for (size_t i = 0; i < nLen; ++i)
            v[i] = DiskByte(nOffset + i);
        return v;
    }

    zxtest::TempDir m_dir;
    fs::path m_disk512 = m_dir / "d512.img";
    fs::path m_disk4k = m_dir / "d4k.img";
    fs::path m_plain = m_dir / "plain.bin";
    std::unique_ptr<zxtest::ImageDiskList> m_pDisks;
    zxtest::LogCapture m_log;
};

} // namespace

TEST_F(ExtChannelTest, ReadsOnlyTheSectorsThatHoldTheRange)
{
    struct Case {
        int nDisk;
        uint64_t nOffset;
        uint32_t nLength;
        int64_t nFaultSector;  // an unreadable sector the read must not touch (-1: none)
    };
    const Case cases[] = {
        {0, 513, 1, 2},           // bytes 512..1023 only
        {0, 513, 1, 0},
        {0, 1000, 100, 3},        // sectors 1 and 2
        {0, 1024, 1024, 4},       // aligned: sectors 2 and 3
        {1, 1024, 1024, 1},       // inside sector 0 of a 4096-byte disk
        {1, 4095, 2, 2},          // across sectors 0 and 1
        {1, kDiskBytes - 10, 10, 0},  // the last bytes of the disk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("disk " + std::to_string(c.nDisk) + " offset " + std::to_string(c.nOffset));
        PlatClearFaults();
        PlatInjectFault(c.nDisk, c.nFaultSector, 1, PlatFaultReadError);
        ExtDiskChannel ch;
        OpenDisk(ch, c.nDisk);
        std::vector<uint8_t> buf(c.nLength, 0xEE);
        ASSERT_TRUE(ExtSucceeded(ch.ReadBytes(c.nOffset, c.nLength, buf.data())));
        EXPECT_EQ(buf, Expected(c.nOffset, c.nLength));
        ch.Close();
    }
}

TEST_F(ExtChannelTest, ReadOfAnUnreadableSectorFails)
{
    PlatInjectFault(0, 1, 1, PlatFaultReadError);
    ExtDiskChannel ch;
    OpenDisk(ch, 0);
    uint8_t b = 0;
    EXPECT_FALSE(ExtSucceeded(ch.ReadBytes(513, 1, &b)));
}

TEST_F(ExtChannelTest, WritesPatchOnlyTheirBytes)
{
    struct Case {
        int nDisk;
        uint64_t nOffset;
        uint32_t nLength;
        bool bNeedsRead;  // a read of the covering sectors is needed first
    };
    const Case cases[] = {
        {0, 1024, 1024, false},  // the superblock on 512-byte sectors: aligned
        {1, 1024, 1024, true},   // the same on 4096-byte sectors: patched into sector 0
        {0, 700, 100, true},
        {1, 8192, 8192, false},
        {1, kDiskBytes - 1024, 1024, true},  // at the very end of the disk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("disk " + std::to_string(c.nDisk) + " offset " + std::to_string(c.nOffset));
        const fs::path& img = c.nDisk == 0 ? m_disk512 : m_disk4k;
        const uint32_t nSector = c.nDisk == 0 ? 512 : 4096;
        std::vector<uint8_t> src(c.nLength);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint8_t>(0x80 ^ i);

        // Reads of the covering sectors fail: only an aligned write goes through.
        PlatClearFaults();
        PlatInjectFault(c.nDisk, static_cast<int64_t>(c.nOffset / nSector), (c.nLength + nSector) / nSector + 1,
                        PlatFaultReadError);
        ExtDiskChannel ch;
        OpenDisk(ch, c.nDisk);
        const std::vector<uint8_t> whole = zxtest::ReadAt(img, 0, kDiskBytes);
        ExtStatus status = ch.WriteBytes(c.nOffset, c.nLength, src.data());
        if (c.bNeedsRead) {
            EXPECT_FALSE(ExtSucceeded(status));
            EXPECT_EQ(zxtest::ReadAt(img, 0, kDiskBytes), whole) << "a failed alignment read wrote something";
            PlatClearFaults();
            status = ch.WriteBytes(c.nOffset, c.nLength, src.data());
        }
        ASSERT_TRUE(ExtSucceeded(status));
        std::vector<uint8_t> want = whole;
        std::memcpy(want.data() + c.nOffset, src.data(), src.size());
        EXPECT_EQ(zxtest::ReadAt(img, 0, kDiskBytes), want);
        ch.Close();
    }
}

TEST_F(ExtChannelTest, ZeroBytesClearsWholeSectorsInOneRequestOrNothing)
{
    // The library's zeroing asks this first and writes zeros itself when it
    // fails: a refused range must leave every byte as it was.
    struct Case {
        const char* pszName;
        int nDisk;  // -1: the plain file
        uint64_t nOffset, nLength;
        bool bFault;  // an injected write fault inside the range
        bool bDone;
    };
    const Case cases[] = {
        {"512-byte sectors", 0, 4096, 65536, false, true},
        {"4096-byte sectors", 1, 8192, 16384, false, true},
        {"to the disk's end", 0, kDiskBytes - 1024, 1024, false, true},
        {"part of a sector", 0, 4096 + 100, 512, false, false},
        {"part of a 4096-byte sector", 1, 4096, 512, false, false},
        {"past the disk's end", 0, kDiskBytes - 512, 1024, false, false},
        {"a faulty sector", 0, 4096, 8192, true, false},
        {"plain file", -1, 777, 3000, false, true},
        {"plain file past its end", -1, kDiskBytes - 100, 200, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        PlatClearFaults();
        const fs::path& img = c.nDisk < 0 ? m_plain : c.nDisk == 0 ? m_disk512 : m_disk4k;
        std::vector<uint8_t> data = Expected(0, kDiskBytes);
        zxtest::WriteAt(img, 0, data.data(), data.size());
        ExtDiskChannel ch;
        if (c.nDisk < 0) {
            ASSERT_TRUE(ExtSucceeded(ch.Open(img.string().c_str())));
            DISK_GEOMETRY geo {};
            geo.BytesPerSector = 512;
            ch.SetFile(geo, static_cast<int64_t>(kDiskBytes));
        } else {
            OpenDisk(ch, c.nDisk);
        }
        if (c.bFault)
            PlatInjectFault(0, static_cast<int64_t>(c.nOffset / 512) + 3, 1, PlatFaultWriteError);
        const bool bDone = ExtSucceeded(ch.ZeroBytes(c.nOffset, c.nLength));
        ch.Close();
#ifdef _WIN32
        // A host without zero ranges (Wine) refuses every one: the writes follow.
        if (c.bDone && !bDone)
            continue;
#endif
        EXPECT_EQ(bDone, c.bDone);
        if (bDone)
            std::memset(data.data() + c.nOffset, 0, static_cast<size_t>(c.nLength));
        EXPECT_EQ(zxtest::ReadAt(img, 0, kDiskBytes), data);
        EXPECT_EQ(fs::file_size(img), kDiskBytes);
    }
}

TEST_F(ExtChannelTest, PlainFileMovesAnyByteRange)
{
    ExtDiskChannel ch;
    ASSERT_TRUE(ExtSucceeded(ch.Open(m_plain.string().c_str())));
    EXPECT_FALSE(ExtSucceeded(ch.QueryDeviceInfo()));
    int64_t nSize = 0;
    ASSERT_TRUE(ExtSucceeded(ch.QueryFileSize(&nSize)));
    EXPECT_EQ(nSize, int64_t(kDiskBytes));
    DISK_GEOMETRY geo {};
    geo.BytesPerSector = 512;
    ch.SetFile(geo, nSize);

    const uint8_t src[3] = {1, 2, 3};
    ASSERT_TRUE(ExtSucceeded(ch.WriteBytes(777, 3, src)));
    uint8_t back[5] = {};
    ASSERT_TRUE(ExtSucceeded(ch.ReadBytes(776, 5, back)));
    EXPECT_EQ(back[0], DiskByte(776));
    EXPECT_EQ(back[1], 1);
    EXPECT_EQ(back[3], 3);
    EXPECT_EQ(back[4], DiskByte(780));
    // Nothing else of the file changed.
    std::vector<uint8_t> want = Expected(0, kDiskBytes);
    std::memcpy(want.data() + 777, src, 3);
    ch.Close();
    EXPECT_EQ(zxtest::ReadAt(m_plain, 0, kDiskBytes), want);
}

TEST_F(ExtChannelTest, OpensTheNamesItIsGiven)
{
    struct Case {
        std::string strName;
        bool bOpens;
        int nDisk;  // the disk it must reach (-1: not a disk)
    };
    const std::string strLong(250, 'x');
    const Case cases[] = {
        {"\\Device\\Harddisk1\\Partition0", true, 1},
        {"\\device\\HARDDISK0\\partition0", true, 0},
        {"\\Device\\Harddisk7\\Partition0", false, -1},   // no such disk
        {"\\Device\\Harddisk0\\Partition1", false, -1},   // a partition device: image disks have none
        {"\\Device\\Harddisk0\\Partition0x", false, -1},
        {m_plain.string(), true, -1},                      // a plain path: the file itself
        {strLong, false, -1},                              // longer than the name buffers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strName.substr(0, 60));
        ExtDiskChannel ch;
        ExtStatus status = ch.Open(c.strName.c_str());
        EXPECT_EQ(ExtSucceeded(status), c.bOpens);
        EXPECT_EQ(ch.HasHandle(), c.bOpens);
        if (c.strName.size() > 255) {
            EXPECT_EQ(status, EXT_STATUS_NAME_TOO_LONG);
        }
        if (c.bOpens && c.nDisk >= 0) {
            ASSERT_TRUE(ExtSucceeded(ch.QueryDeviceInfo()));
            EXPECT_EQ(ch.Geometry().BytesPerSector, c.nDisk == 1 ? 4096u : 512u);
            EXPECT_EQ(ch.PartitionInfo().PartitionLength.QuadPart, int64_t(kDiskBytes));
        }
        EXPECT_TRUE(ExtSucceeded(ch.Close()));
        EXPECT_FALSE(ch.HasHandle());
    }
}

TEST_F(ExtChannelTest, VolumeControlsReachTheDevice)
{
    ExtDiskChannel ch;
    OpenDisk(ch, 0);
    EXPECT_TRUE(ExtSucceeded(ch.LockVolume()));
    EXPECT_TRUE(ExtSucceeded(ch.DismountVolume()));
    EXPECT_TRUE(ExtSucceeded(ch.UnlockVolume()));
    EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_LOCK_VOLUME), 1u);
    PlatInjectIoctlFault(0, FSCTL_LOCK_VOLUME);
    EXPECT_FALSE(ExtSucceeded(ch.LockVolume()));
    ch.Close();
}

TEST_F(ExtChannelTest, AttachedHandleStaysOpen)
{
    HANDLE h = PlatCreateFile(L"\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    {
        ExtDiskChannel ch;
        ch.Attach(h);
        ASSERT_TRUE(ExtSucceeded(ch.QueryDeviceInfo()));
        EXPECT_TRUE(ExtSucceeded(ch.Close()));
    }
    DISK_GEOMETRY geo {};
    DWORD dw = 0;
    EXPECT_TRUE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &dw));
    PlatCloseHandle(h);
}
