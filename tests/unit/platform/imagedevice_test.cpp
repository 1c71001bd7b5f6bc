#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diskimage.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "platform/image/imagesystem.h"
#include "testenv.h"

using namespace zxtest;

namespace {

HANDLE OpenDrive(int nDisk, DWORD dwAccess = GENERIC_READ | GENERIC_WRITE)
{
    std::wstring str = L"\\\\.\\PhysicalDrive" + std::to_wstring(nDisk);
    return PlatCreateFile(str.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

// An image whose every sector starts with its own number, so a read shows
// where it came from.
void FillNumbered(const std::filesystem::path& path, uint32_t nSectorSize, uint32_t nSectors)
{
    MakeImage(path, nSectorSize, nSectors);
    for (uint32_t s = 0; s < nSectors; ++s) {
        std::vector<uint8_t> sec(nSectorSize, static_cast<uint8_t>(s));
        std::memcpy(sec.data(), &s, sizeof(s));
        WriteSector(path, nSectorSize, s, sec);
    }
}

uint32_t FirstWord(const uint8_t* p)
{
    uint32_t n;
    std::memcpy(&n, p, sizeof(n));
    return n;
}

class ImageDeviceTest : public testing::Test {
protected:
    TempDir m_dir;
    LogCapture m_log;
};

TEST_F(ImageDeviceTest, GeometryLengthDescriptorAndAttributesComeFromTheOptions)
{
    struct Case {
        const char* pszOptions;
        uint32_t nSectorSize;
        uint64_t nSectors;
        int64_t nCylinders;
        uint32_t nHeads, nSpt;
        int32_t nMedia;
        BYTE bRemovable;
        int32_t nBus;
        const char* pszVendor;  // null: offset 0
        const char* pszProduct;
        const char* pszSerial;  // null: offset 0
        uint64_t nAttributes;
    };
    const Case cases[] = {
        {"", 512, 255 * 63 * 3 + 100, 3, 255, 63, FixedMedia, 0, BusTypeAta, nullptr, "Image Disk", nullptr, 0},
        {"sector=4096&removable=1&product=Stick&serial=AB12&offline=0", 4096, 255 * 63 + 5, 1, 255, 63,
         RemovableMedia, 1, BusTypeUsb, nullptr, "Stick", "AB12", 0},
        {"heads=16&spt=32&vendor=ACME&bus=sas&media=2&offline=1", 512, 16 * 32 * 7, 7, 16, 32, 2, 0, BusTypeSas,
         "ACME", "Image Disk", nullptr, DISK_ATTRIBUTE_OFFLINE},
        {"readonly=1", 512, 255 * 63 * 2, 2, 255, 63, FixedMedia, 0, BusTypeAta, nullptr, "Image Disk", nullptr,
         DISK_ATTRIBUTE_READ_ONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszOptions);
        auto path = m_dir / "d.img";
        MakeImage(path, c.nSectorSize, c.nSectors);
        ImageDiskList disks(DiskEntry(path, c.pszOptions));
        HANDLE h = OpenDrive(0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);

        DISK_GEOMETRY geo {};
        DWORD dwRet = 0;
        ASSERT_TRUE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &dwRet));
        EXPECT_EQ(dwRet, sizeof(geo));
        EXPECT_EQ(geo.Cylinders.QuadPart, c.nCylinders);
        EXPECT_EQ(geo.TracksPerCylinder, c.nHeads);
        EXPECT_EQ(geo.SectorsPerTrack, c.nSpt);
        EXPECT_EQ(geo.BytesPerSector, c.nSectorSize);
        EXPECT_EQ(static_cast<int32_t>(geo.MediaType), c.nMedia);

        GET_LENGTH_INFORMATION len {};
        ASSERT_TRUE(PlatDeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &len, sizeof(len), &dwRet));
        EXPECT_EQ(len.Length.QuadPart, static_cast<LONGLONG>(c.nSectors * c.nSectorSize));

        STORAGE_PROPERTY_QUERY query {};
        std::vector<uint8_t> answer(1024);
        ASSERT_TRUE(PlatDeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), answer.data(),
                                        static_cast<DWORD>(answer.size()), &dwRet));
        STORAGE_DEVICE_DESCRIPTOR desc;
        std::memcpy(&desc, answer.data(), sizeof(desc));
        EXPECT_EQ(desc.Size, dwRet);
        EXPECT_EQ(desc.RemovableMedia, c.bRemovable);
        EXPECT_EQ(static_cast<int32_t>(desc.BusType), c.nBus);
        auto text = [&](DWORD nOffset) {
            return std::string(reinterpret_cast<const char*>(answer.data()) + nOffset);
        };
        if (c.pszVendor) {
            EXPECT_EQ(text(desc.VendorIdOffset), c.pszVendor);
        } else {
            EXPECT_EQ(desc.VendorIdOffset, 0u);
        }
        EXPECT_EQ(text(desc.ProductIdOffset), c.pszProduct);
        if (c.pszSerial) {
            EXPECT_EQ(text(desc.SerialNumberOffset), c.pszSerial);
        } else {
            EXPECT_EQ(desc.SerialNumberOffset, 0u);
        }
        EXPECT_EQ(PlatDeviceIoControl(h, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &dwRet) != FALSE,
                  (c.nAttributes & DISK_ATTRIBUTE_READ_ONLY) == 0);
        GET_DISK_ATTRIBUTES attrs {};
        ASSERT_TRUE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DISK_ATTRIBUTES, nullptr, 0, &attrs, sizeof(attrs), &dwRet));
        EXPECT_EQ(dwRet, sizeof(attrs));
        EXPECT_EQ(attrs.Version, sizeof(attrs));
        EXPECT_EQ(attrs.Attributes, c.nAttributes);
        EXPECT_FALSE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DISK_ATTRIBUTES, nullptr, 0, &attrs, 8, &dwRet));
        for (DWORD dwCode : {FSCTL_LOCK_VOLUME, FSCTL_DISMOUNT_VOLUME, FSCTL_UNLOCK_VOLUME, IOCTL_DISK_UPDATE_PROPERTIES})
            EXPECT_TRUE(PlatDeviceIoControl(h, dwCode, nullptr, 0, nullptr, 0, &dwRet));
        EXPECT_TRUE(PlatCloseHandle(h));
    }
}

// An entry marked readonly=1 opens for writing, as a write-protected disk
// does (its answers are in the table above), and refuses every write.
TEST_F(ImageDeviceTest, ReadOnlyEntryRefusesWrites)
{
    auto path = m_dir / "d.img";
    FillNumbered(path, 512, 64);
    ImageDiskList disks(DiskEntry(path, "readonly=1"));
    HANDLE h = OpenDrive(0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD dwRet = 0;
    std::vector<uint8_t> sec(512, 0xEE);
    ASSERT_TRUE(PlatSetFilePointerEx(h, 3 * 512, nullptr, FILE_BEGIN));
    EXPECT_FALSE(PlatWriteFile(h, sec.data(), 512, &dwRet));
    EXPECT_EQ(PlatGetLastError(), ERROR_WRITE_PROTECT);
    ASSERT_TRUE(PlatSetFilePointerEx(h, 3 * 512, nullptr, FILE_BEGIN));
    ASSERT_TRUE(PlatReadFile(h, sec.data(), 512, &dwRet));
    EXPECT_EQ(FirstWord(sec.data()), 3u);
    EXPECT_TRUE(PlatCloseHandle(h));
}

TEST_F(ImageDeviceTest, ShortDescriptorBufferGetsTheFirstBytes)
{
    auto path = m_dir / "d.img";
    MakeImage(path, 512, 2048);
    ImageDiskList disks(DiskEntry(path, "product=LongProductName&serial=SERIAL"));
    HANDLE h = OpenDrive(0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    STORAGE_PROPERTY_QUERY query {};
    std::vector<uint8_t> answer(48, 0xCC);
    DWORD dwRet = 0;
    ASSERT_TRUE(PlatDeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), answer.data(), 44, &dwRet));
    EXPECT_EQ(dwRet, 44u);
    EXPECT_EQ(answer[44], 0xCC);
    STORAGE_DEVICE_DESCRIPTOR desc;
    std::memcpy(&desc, answer.data(), sizeof(desc));
    EXPECT_GT(desc.Size, 44u);
    EXPECT_GT(desc.SerialNumberOffset, dwRet);
    EXPECT_FALSE(PlatDeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), answer.data(), 4, &dwRet));
    EXPECT_EQ(PlatGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    PlatCloseHandle(h);
}

// A sparse image far larger than the build machine's free space is made and
// reads and writes at its last sector: tests describe large disks by such
// images (the C runtime's truncate refused to grow a file past the volume's
// free space, so a 40 GiB image failed on a fuller machine).
TEST_F(ImageDeviceTest, SparseImageLargerThanTheFreeSpaceWorksAtItsEnd)
{
    const uint64_t nSectors = (2ull << 40) / 512;
    auto path = m_dir / "huge.img";
    MakeImage(path, 512, nSectors);
    EXPECT_EQ(std::filesystem::file_size(path), nSectors * 512);
    ImageDiskList disks(DiskEntry(path));
    HANDLE h = OpenDrive(0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> sec(512, 0x5A), back(512, 0);
    DWORD dwDone = 0;
    const LONGLONG nLast = static_cast<LONGLONG>((nSectors - 1) * 512);
    ASSERT_TRUE(PlatSetFilePointerEx(h, nLast, nullptr, FILE_BEGIN));
    ASSERT_TRUE(PlatReadFile(h, back.data(), 512, &dwDone));
    EXPECT_EQ(dwDone, 512u);
    EXPECT_EQ(back, std::vector<uint8_t>(512, 0));
    ASSERT_TRUE(PlatSetFilePointerEx(h, nLast, nullptr, FILE_BEGIN));
    ASSERT_TRUE(PlatWriteFile(h, sec.data(), 512, &dwDone));
    ASSERT_TRUE(PlatSetFilePointerEx(h, nLast, nullptr, FILE_BEGIN));
    ASSERT_TRUE(PlatReadFile(h, back.data(), 512, &dwDone));
    EXPECT_EQ(back, sec);
    PlatCloseHandle(h);
}

TEST_F(ImageDeviceTest, TransfersAreSectorAlignedAndStopAtTheEnd)
{
    for (uint32_t nSize : {512u, 4096u}) {
        SCOPED_TRACE(nSize);
        auto path = m_dir / "d.img";
        FillNumbered(path, nSize, 16);
        ImageDiskList disks(DiskEntry(path, nSize == 4096 ? "sector=4096" : ""));
        HANDLE h = OpenDrive(0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::vector<uint8_t> buf(4 * nSize);
        DWORD dwDone = 0;

        ASSERT_TRUE(PlatSetFilePointerEx(h, 3 * nSize, nullptr, FILE_BEGIN));
        ASSERT_TRUE(PlatReadFile(h, buf.data(), 2 * nSize, &dwDone));
        EXPECT_EQ(dwDone, 2 * nSize);
        EXPECT_EQ(FirstWord(&buf[0]), 3u);
        EXPECT_EQ(FirstWord(&buf[nSize]), 4u);
        LONGLONG nPos = 0;
        ASSERT_TRUE(PlatSetFilePointerEx(h, 0, &nPos, FILE_CURRENT));
        EXPECT_EQ(nPos, 5 * nSize);

        // Two sectors asked, one left: the one that exists is read.
        ASSERT_TRUE(PlatSetFilePointerEx(h, 15 * nSize, nullptr, FILE_BEGIN));
        ASSERT_TRUE(PlatReadFile(h, buf.data(), 2 * nSize, &dwDone));
        EXPECT_EQ(dwDone, nSize);
        EXPECT_EQ(FirstWord(&buf[0]), 15u);
        // At the end: success, nothing read.
        ASSERT_TRUE(PlatReadFile(h, buf.data(), nSize, &dwDone));
        EXPECT_EQ(dwDone, 0u);

        // Not a whole sector, or not on a sector boundary: refused.
        ASSERT_TRUE(PlatSetFilePointerEx(h, 0, nullptr, FILE_BEGIN));
        EXPECT_FALSE(PlatReadFile(h, buf.data(), nSize / 2, &dwDone));
        EXPECT_EQ(PlatGetLastError(), ERROR_INVALID_PARAMETER);
        ASSERT_TRUE(PlatSetFilePointerEx(h, 100, nullptr, FILE_BEGIN));
        EXPECT_FALSE(PlatReadFile(h, buf.data(), nSize, &dwDone));

        // A write that does not fit is refused whole; the disk keeps its bytes.
        std::vector<uint8_t> pattern(2 * nSize, 0x5A);
        ASSERT_TRUE(PlatSetFilePointerEx(h, 15 * nSize, nullptr, FILE_BEGIN));
        EXPECT_FALSE(PlatWriteFile(h, pattern.data(), 2 * nSize, &dwDone));
        EXPECT_EQ(PlatGetLastError(), ERROR_SECTOR_NOT_FOUND);
        EXPECT_EQ(dwDone, 0u);
        EXPECT_EQ(FirstWord(ReadAt(path, 15 * nSize, 4).data()), 15u);
        EXPECT_EQ(std::filesystem::file_size(path), 16u * nSize);

        ASSERT_TRUE(PlatSetFilePointerEx(h, 2 * nSize, nullptr, FILE_BEGIN));
        ASSERT_TRUE(PlatWriteFile(h, pattern.data(), nSize, &dwDone));
        EXPECT_EQ(dwDone, nSize);
        EXPECT_EQ(ReadAt(path, 2 * nSize, nSize), std::vector<uint8_t>(nSize, 0x5A));
        EXPECT_TRUE(PlatFlushFileBuffers(h));

        EXPECT_FALSE(PlatSetFilePointerEx(h, -1, nullptr, FILE_BEGIN));
        ASSERT_TRUE(PlatSetFilePointerEx(h, -static_cast<LONGLONG>(nSize), &nPos, FILE_END));
        EXPECT_EQ(nPos, 15 * nSize);
        PlatCloseHandle(h);
    }
}

TEST_F(ImageDeviceTest, InjectedFaultsHitTheChosenSectors)
{
    const uint32_t nSize = 512;
    struct Case {
        PlatFaultKind kind;
        bool bWrite;
        BOOL bResult;
        DWORD dwDone;   // bytes moved by a transfer of sectors 4..7 with a fault at 6
        DWORD dwError;  // when it fails
    };
    const Case cases[] = {
        {PlatFaultReadError, false, FALSE, 0, ERROR_CRC},
        {PlatFaultReadShort, false, TRUE, 2 * nSize, 0},
        {PlatFaultReadTorn, false, TRUE, 2 * nSize + nSize / 2, 0},
        {PlatFaultWriteError, true, FALSE, 0, ERROR_WRITE_FAULT},
        {PlatFaultWriteShort, true, TRUE, 2 * nSize, 0},
        {PlatFaultWriteTorn, true, TRUE, 2 * nSize + nSize / 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto path0 = m_dir / "a.img";
        auto path1 = m_dir / "b.img";
        FillNumbered(path0, nSize, 16);
        FillNumbered(path1, nSize, 16);
        ImageDiskList disks(DiskEntry(path0) + L";" + DiskEntry(path1));
        PlatInjectFault(1, 6, 3, c.kind);
        HANDLE h0 = OpenDrive(0);
        HANDLE h1 = OpenDrive(1);
        ASSERT_NE(h1, INVALID_HANDLE_VALUE);
        std::vector<uint8_t> buf(4 * nSize, 0xEE);
        DWORD dwDone = 77;

        // Sectors before the fault, and the other disk, are untouched by it.
        ASSERT_TRUE(PlatSetFilePointerEx(h1, 0, nullptr, FILE_BEGIN));
        ASSERT_TRUE(c.bWrite ? PlatWriteFile(h1, buf.data(), 4 * nSize, &dwDone)
                             : PlatReadFile(h1, buf.data(), 4 * nSize, &dwDone));
        EXPECT_EQ(dwDone, 4 * nSize);
        ASSERT_TRUE(PlatSetFilePointerEx(h0, 4 * nSize, nullptr, FILE_BEGIN));
        ASSERT_TRUE(c.bWrite ? PlatWriteFile(h0, buf.data(), 4 * nSize, &dwDone)
                             : PlatReadFile(h0, buf.data(), 4 * nSize, &dwDone));
        EXPECT_EQ(dwDone, 4 * nSize);

        ASSERT_TRUE(PlatSetFilePointerEx(h1, 4 * nSize, nullptr, FILE_BEGIN));
        std::fill(buf.begin(), buf.end(), 0xEE);
        BOOL bOk = c.bWrite ? PlatWriteFile(h1, buf.data(), 4 * nSize, &dwDone)
                            : PlatReadFile(h1, buf.data(), 4 * nSize, &dwDone);
        EXPECT_EQ(bOk, c.bResult);
        EXPECT_EQ(dwDone, c.dwDone);
        if (!bOk) {
            EXPECT_EQ(PlatGetLastError(), c.dwError);
        }
        if (c.bWrite) {
            // Whatever was reported written is on disk, nothing beyond it.
            std::vector<uint8_t> disk = ReadAt(path1, 4 * nSize, 4 * nSize);
            for (size_t i = 0; i < disk.size(); ++i)
                ASSERT_EQ(disk[i] == 0xEE, i < c.dwDone) << "byte " << i;
        } else if (bOk) {
            EXPECT_EQ(FirstWord(&buf[0]), 4u);
            EXPECT_EQ(buf[c.dwDone], 0xEE);
        }
        PlatClearFaults();
        ASSERT_TRUE(PlatSetFilePointerEx(h1, 4 * nSize, nullptr, FILE_BEGIN));
        ASSERT_TRUE(PlatReadFile(h1, buf.data(), 4 * nSize, &dwDone));
        EXPECT_EQ(dwDone, 4 * nSize);
        PlatCloseHandle(h0);
        PlatCloseHandle(h1);
    }
}

// A verify without reading answers yes only for a hole of the image that no
// read fault or unreadable range touches; stored data, faults, ranges past
// the end and other handles say "read it" (ERROR_NOT_SUPPORTED).
TEST_F(ImageDeviceTest, VerifyWithoutReadingTrustsOnlyFaultlessHoles)
{
    const int64_t kMiB = 1 << 20;
#ifdef _WIN32
    const BOOL kHolesKnown = FALSE;  // the Windows image file does not tell its holes: they are read
#else
    const BOOL kHolesKnown = TRUE;
#endif
    auto path = m_dir / "holes.img";
    MakeSparseFile(path, 4 * kMiB);
    WriteSector(path, 512, 2 * kMiB / 512, std::vector<uint8_t>(512, 0x5A));
    ImageDiskList disks(DiskEntry(path, "unreadable=6144+2"));
    PlatInjectFault(0, 1536, 1, PlatFaultReadError);
    PlatInjectFault(0, 200, 1, PlatFaultWriteError);
    HANDLE h = OpenDrive(0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Case {
        const char* pszWhat;
        int64_t nOffset, nLength;
        BOOL bVerified;
    } const cases[] = {
        {"a hole, a write fault in it", 0, kMiB / 2, kHolesKnown},
        {"a hole up to the end", 3 * kMiB + kMiB / 2, kMiB / 2, kHolesKnown},
        {"stored data", 2 * kMiB - 4096, 8192, FALSE},
        {"an injected read fault", 512 * 1500, 512 * 64, FALSE},
        {"an unreadable range", 6144 * 512 - 4096, 8192, FALSE},
        {"past the end", 4 * kMiB - 512, 1024, FALSE},
        {"not whole sectors", 0, 100, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        PlatSetLastError(0);
        EXPECT_EQ(PlatVerifyRange(h, c.nOffset, c.nLength), c.bVerified);
        if (!c.bVerified) {
            EXPECT_EQ(PlatGetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        }
    }
    PlatClearFaults();
    EXPECT_EQ(PlatVerifyRange(h, 512 * 1500, 512 * 64), kHolesKnown);
    PlatCloseHandle(h);
}

// An entry's unreadable ranges fail every read that touches them, in the
// disk's own sector size, and outlive writes and a clear of the faults.
TEST_F(ImageDeviceTest, UnreadableRangesOfTheEntryFailReadsOnly)
{
    for (uint32_t nSize : {512u, 4096u}) {
        SCOPED_TRACE(nSize);
        auto path = m_dir / ("u" + std::to_string(nSize) + ".img");
        FillNumbered(path, nSize, 16);
        ImageDiskList disks(DiskEntry(path, "sector=" + std::to_string(nSize) + "&unreadable=6+3,12+1"));
        HANDLE h = OpenDrive(0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::vector<uint8_t> buf(4 * nSize, 0xEE);
        DWORD dwDone = 0;
        auto readAt = [&](int64_t nSector, DWORD nSectors) {
            dwDone = 77;
            EXPECT_TRUE(PlatSetFilePointerEx(h, nSector * nSize, nullptr, FILE_BEGIN));
            return PlatReadFile(h, buf.data(), nSectors * nSize, &dwDone);
        };
        for (int64_t s = 0; s < 16; ++s) {
            const bool bBad = (s >= 6 && s < 9) || s == 12;
            BOOL bOk = readAt(s, 1);
            EXPECT_EQ(bOk, !bBad) << "sector " << s;
            if (bOk) {
                EXPECT_EQ(FirstWord(buf.data()), static_cast<uint32_t>(s));
            } else {
                EXPECT_EQ(PlatGetLastError(), static_cast<DWORD>(ERROR_CRC));
                EXPECT_EQ(dwDone, 0u);
            }
        }
        // A longer read touching one bad sector moves nothing.
        EXPECT_FALSE(readAt(3, 4));
        EXPECT_EQ(dwDone, 0u);
        EXPECT_TRUE(readAt(9, 3));
        EXPECT_EQ(dwDone, 3 * nSize);

        // Writes land; the sector still cannot be read, also after a clear.
        std::vector<uint8_t> sec(nSize, 0x5A);
        ASSERT_TRUE(PlatSetFilePointerEx(h, 7 * nSize, nullptr, FILE_BEGIN));
        ASSERT_TRUE(PlatWriteFile(h, sec.data(), nSize, &dwDone));
        EXPECT_EQ(ReadAt(path, 7 * nSize, nSize), sec);
        PlatClearFaults();
        EXPECT_FALSE(readAt(7, 1));
        EXPECT_TRUE(PlatCloseHandle(h));
    }
}

// A held read waits inside the read until the faults are cleared and then
// reads what is there; reads beside the held range (on another handle) and
// on the other disk go on meanwhile.
TEST_F(ImageDeviceTest, AHeldReadWaitsUntilTheFaultsAreCleared)
{
    const uint32_t nSize = 512;
    auto path0 = m_dir / "a.img";
    auto path1 = m_dir / "b.img";
    FillNumbered(path0, nSize, 16);
    FillNumbered(path1, nSize, 16);
    ImageDiskList disks(DiskEntry(path0) + L";" + DiskEntry(path1));
    PlatInjectFault(1, 6, 3, PlatFaultReadHeld);
    HANDLE h0 = OpenDrive(0);
    HANDLE h1 = OpenDrive(1);
    HANDLE h1b = OpenDrive(1);
    ASSERT_NE(h1b, INVALID_HANDLE_VALUE);
    std::atomic<int> nDone{0};
    std::vector<uint8_t> held(4 * nSize, 0xEE);
    std::thread reader([&] {
        DWORD dw = 0;
        PlatSetFilePointerEx(h1, 4 * nSize, nullptr, FILE_BEGIN);
        if (PlatReadFile(h1, held.data(), 4 * nSize, &dw) && dw == 4 * nSize)
            nDone = 1;
        else
            nDone = 2;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PlatGetHeldReadCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(PlatGetHeldReadCount(), 1u);
    std::vector<uint8_t> buf(4 * nSize, 0xEE);
    DWORD dwDone = 0;
    ASSERT_TRUE(PlatSetFilePointerEx(h1b, 0, nullptr, FILE_BEGIN));
    EXPECT_TRUE(PlatReadFile(h1b, buf.data(), 4 * nSize, &dwDone));
    ASSERT_TRUE(PlatSetFilePointerEx(h0, 4 * nSize, nullptr, FILE_BEGIN));
    EXPECT_TRUE(PlatReadFile(h0, buf.data(), 4 * nSize, &dwDone));
    EXPECT_EQ(FirstWord(buf.data()), 4u);
    EXPECT_EQ(nDone, 0);
    PlatClearFaults();
    reader.join();
    EXPECT_EQ(nDone, 1);
    EXPECT_EQ(PlatGetHeldReadCount(), 0u);
    EXPECT_EQ(FirstWord(&held[2 * nSize]), 6u);
    PlatCloseHandle(h0);
    PlatCloseHandle(h1);
    PlatCloseHandle(h1b);
}

TEST_F(ImageDeviceTest, CutLetsTheFirstWritesThroughAndRefusesTheRestOnEveryDisk)
{
    const uint32_t nSize = 512;
    auto path0 = m_dir / "a.img";
    auto path1 = m_dir / "b.img";
    FillNumbered(path0, nSize, 16);
    FillNumbered(path1, nSize, 16);
    ImageDiskList disks(DiskEntry(path0) + L";" + DiskEntry(path1));
    HANDLE h0 = OpenDrive(0);
    HANDLE h1 = OpenDrive(1);
    ASSERT_NE(h0, INVALID_HANDLE_VALUE);
    ASSERT_NE(h1, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> buf(2 * nSize, 0xEE);
    DWORD dwDone = 0;

    PlatInjectCut(2);
    ASSERT_TRUE(PlatSetFilePointerEx(h0, 0, nullptr, FILE_BEGIN));
    EXPECT_TRUE(PlatWriteFile(h0, buf.data(), 2 * nSize, &dwDone));
    ASSERT_TRUE(PlatSetFilePointerEx(h1, 2 * nSize, nullptr, FILE_BEGIN));
    EXPECT_TRUE(PlatWriteFile(h1, buf.data(), 2 * nSize, &dwDone));
    // The power is gone: no disk takes a byte more, reads still answer.
    ASSERT_TRUE(PlatSetFilePointerEx(h1, 8 * nSize, nullptr, FILE_BEGIN));
    EXPECT_FALSE(PlatWriteFile(h1, buf.data(), 2 * nSize, &dwDone));
    EXPECT_EQ(PlatGetLastError(), ERROR_NOT_READY);
    EXPECT_EQ(dwDone, 0u);
    ASSERT_TRUE(PlatSetFilePointerEx(h0, 8 * nSize, nullptr, FILE_BEGIN));
    EXPECT_FALSE(PlatWriteFile(h0, buf.data(), nSize, &dwDone));
    EXPECT_EQ(FirstWord(ReadAt(path1, 8 * nSize, 4).data()), 8u);
    EXPECT_EQ(FirstWord(ReadAt(path0, 8 * nSize, 4).data()), 8u);
    EXPECT_EQ(ReadAt(path1, 2 * nSize, nSize), std::vector<uint8_t>(nSize, 0xEE));
    ASSERT_TRUE(PlatSetFilePointerEx(h0, 8 * nSize, nullptr, FILE_BEGIN));
    EXPECT_TRUE(PlatReadFile(h0, buf.data(), nSize, &dwDone));
    EXPECT_EQ(PlatGetWriteCount(0), 2u);
    EXPECT_EQ(PlatGetWriteCount(1), 2u);

    PlatClearFaults();
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
    ASSERT_TRUE(PlatSetFilePointerEx(h0, 8 * nSize, nullptr, FILE_BEGIN));
    EXPECT_TRUE(PlatWriteFile(h0, buf.data(), nSize, &dwDone));
    EXPECT_EQ(PlatGetWriteCount(0), 1u);
    PlatCloseHandle(h0);
    PlatCloseHandle(h1);
}

TEST_F(ImageDeviceTest, ControlCodeFaultsAndCounts)
{
    auto path = m_dir / "d.img";
    MakeImage(path, 512, 4096);
    ImageDiskList disks(DiskEntry(path));
    HANDLE h = OpenDrive(0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DISK_GEOMETRY geo {};
    DWORD dwRet = 0;
    EXPECT_TRUE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &dwRet));
    PlatInjectIoctlFault(0, IOCTL_DISK_GET_DRIVE_GEOMETRY);
    EXPECT_FALSE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &dwRet));
    EXPECT_EQ(PlatGetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(PlatGetIoctlCount(0, IOCTL_DISK_GET_DRIVE_GEOMETRY), 2u);
    EXPECT_EQ(PlatGetIoctlCount(0, IOCTL_DISK_GET_LENGTH_INFO), 0u);
    PlatClearFaults();
    EXPECT_EQ(PlatGetIoctlCount(0, IOCTL_DISK_GET_DRIVE_GEOMETRY), 0u);
    EXPECT_FALSE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, 8, &dwRet));
    EXPECT_EQ(PlatGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(PlatDeviceIoControl(h, 0x12345678, nullptr, 0, nullptr, 0, &dwRet));
    PlatCloseHandle(h);
}

TEST_F(ImageDeviceTest, DeviceNamesReachOnlyListedDisks)
{
    auto path = m_dir / "d.img";
    MakeImage(path, 512, 2048);
    ImageDiskList disks(L";" + DiskEntry(path));
    struct Case {
        const wchar_t* pszName;
        bool bOpens;
    };
    const Case cases[] = {
        {L"\\\\.\\PhysicalDrive1", true},
        {L"\\\\.\\physicaldrive1", true},
        {L"\\\\.\\zurer\\DR1\\DISK1", true},
        {L"\\\\.\\zurer\\DR0\\DISK1", false},
        {L"\\\\.\\PhysicalDrive0", false},
        {L"\\\\.\\PhysicalDrive2", false},
        {L"\\\\.\\PhysicalDrive1x", false},
        {L"\\\\.\\C:", false},
        {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}", false},
    };
    for (const Case& c : cases) {
        HANDLE h = PlatCreateFile(c.pszName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.bOpens) << testing::PrintToString(std::wstring(c.pszName));
        if (h != INVALID_HANDLE_VALUE)
            PlatCloseHandle(h);
    }
    EXPECT_EQ(PlatGetDiskDrNumber(1), 1);
    EXPECT_EQ(PlatGetDiskDrNumber(0), -1);
    EXPECT_TRUE(PlatIsImageMode());
}

TEST_F(ImageDeviceTest, BadImagesFailToOpenWithTheirReasonAndOthersStillOpen)
{
    auto good = m_dir / "good.img";
    auto empty = m_dir / "empty.img";
    auto odd = m_dir / "odd.img";
    auto odd4k = m_dir / "odd4k.img";
    MakeImage(good, 512, 2048);
    MakeSparseFile(empty, 0);
    MakeSparseFile(odd, 512 * 100 + 7);
    MakeSparseFile(odd4k, 512 * 9);
    ImageDiskList disks(DiskEntry(m_dir / "missing.img") + L";" + DiskEntry(empty) + L";" + DiskEntry(odd) + L";" +
                        DiskEntry(odd4k, "sector=4096") + L";" + DiskEntry(good) + L";" +
                        DiskEntry(good, "sector=513"));
    // The platform reports why and logs nothing: the caller says it.
    const struct {
        int nDisk;
        const char* pszWhy;
    } kBad[] = {{0, "cannot be opened"}, {1, "it is empty"}, {2, "not a whole number of 512-byte sectors"},
                {3, "not a whole number of 4096-byte sectors"}, {5, "bad value in option 'sector=513'"}};
    for (const auto& bad : kBad) {
        SCOPED_TRACE(bad.nDisk);
        m_log.Clear();
        EXPECT_EQ(OpenDrive(bad.nDisk), INVALID_HANDLE_VALUE);
        EXPECT_NE(PlatGetImageDiskProblem(static_cast<uint32_t>(bad.nDisk)).find(bad.pszWhy), std::string::npos)
            << PlatGetImageDiskProblem(static_cast<uint32_t>(bad.nDisk));
        EXPECT_EQ(m_log.Count("cannot be used"), 0u);
    }
    EXPECT_EQ(PlatGetImageDiskProblem(4), "");
    HANDLE h = OpenDrive(4);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    PlatCloseHandle(h);
}

TEST_F(ImageDeviceTest, ReadOnlyImageIsNotWritable)
{
    auto path = m_dir / "ro.img";
    FillNumbered(path, 512, 64);
    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        ImageDiskList disks(DiskEntry(path));
        HANDLE h = OpenDrive(0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD dwRet = 0;
        EXPECT_FALSE(PlatDeviceIoControl(h, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &dwRet));
        EXPECT_EQ(PlatGetLastError(), ERROR_WRITE_PROTECT);
        std::vector<uint8_t> buf(512, 0x11);
        EXPECT_FALSE(PlatWriteFile(h, buf.data(), 512, &dwRet));
        EXPECT_EQ(PlatGetLastError(), ERROR_WRITE_PROTECT);
        EXPECT_TRUE(PlatReadFile(h, buf.data(), 512, &dwRet));
        EXPECT_EQ(dwRet, 512u);
        PlatCloseHandle(h);
    }
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(FirstWord(ReadAt(path, 0, 4).data()), 0u);
}

struct LayoutEntryExpect {
    int64_t nStart;  // sectors
    int64_t nCount;
    uint8_t nType;
    DWORD dwNumber;
};

void ExpectOldLayout(HANDLE h, uint32_t nSize, DWORD dwSignature, const std::vector<LayoutEntryExpect>& vec)
{
    std::vector<uint8_t> buf(16424, 0);
    DWORD dwRet = 0;
    ASSERT_TRUE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buf.data(),
                                    static_cast<DWORD>(buf.size()), &dwRet));
    auto* pLayout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION*>(buf.data());
    EXPECT_EQ(pLayout->Signature, dwSignature);
    ASSERT_EQ(pLayout->PartitionCount, vec.size());
    for (size_t i = 0; i < vec.size(); ++i) {
        SCOPED_TRACE(i);
        const PARTITION_INFORMATION& pi = pLayout->PartitionEntry[i];
        EXPECT_EQ(pi.StartingOffset.QuadPart, vec[i].nStart * nSize);
        EXPECT_EQ(pi.PartitionLength.QuadPart, vec[i].nCount * nSize);
        EXPECT_EQ(pi.PartitionType, vec[i].nType);
        EXPECT_EQ(pi.PartitionNumber, vec[i].dwNumber);
    }
}

TEST_F(ImageDeviceTest, OldStyleLayoutOfMbrChainWholeDiskAndRawImages)
{
    const uint32_t nSize = 512;
    auto mbr = m_dir / "mbr.img";
    MakeImage(mbr, nSize, 100000);
    WriteSector(mbr, nSize, 0,
                MakeMbrSector(nSize, {{0x80, 0x07, 2048, 10000}, {0, 0x0F, 20000, 50000}}, true, 0xCAFEF00D));
    // Extended chain: a logical at 20000+63 and a link to a second record at 40000.
    WriteSector(mbr, nSize, 20000, MakeMbrSector(nSize, {{0, 0x0B, 63, 5000}, {0, 0x05, 20000, 10000}}));
    WriteSector(mbr, nSize, 40000, MakeMbrSector(nSize, {{0, 0x83, 63, 7000}}));

    auto whole = m_dir / "whole.img";
    MakeImage(whole, nSize, 8192);
    WriteNtfsBootSector(whole, nSize, 0, 8192);

    auto raw = m_dir / "raw.img";
    MakeImage(raw, nSize, 8192);

    auto loop = m_dir / "loop.img";
    MakeImage(loop, nSize, 8192);
    WriteSector(loop, nSize, 0, MakeMbrSector(nSize, {{0, 0x05, 100, 1000}}));
    WriteSector(loop, nSize, 100, MakeMbrSector(nSize, {{0, 0x07, 63, 10}, {0, 0x05, 0x7FFFFFF, 10}}));

    ImageDiskList disks(DiskEntry(mbr) + L";" + DiskEntry(whole, "removable=1") + L";" + DiskEntry(raw) + L";" +
                        DiskEntry(loop));
    HANDLE h = OpenDrive(0);
    ExpectOldLayout(h, nSize, 0xCAFEF00D,
                    {{2048, 10000, 0x07, 1}, {20000, 50000, 0x0F, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                     {20063, 5000, 0x0B, 2}, {40000, 10000, 0x05, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                     {40063, 7000, 0x83, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    // Too small an answer buffer is refused.
    std::vector<uint8_t> small(sizeof(DRIVE_LAYOUT_INFORMATION));
    DWORD dwRet = 0;
    EXPECT_FALSE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, small.data(),
                                     static_cast<DWORD>(small.size()), &dwRet));
    EXPECT_EQ(PlatGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    PlatCloseHandle(h);

    h = OpenDrive(1);
    ExpectOldLayout(h, nSize, 0, {{0, 8192, 0x07, 0}});
    PlatCloseHandle(h);
    h = OpenDrive(2);
    ExpectOldLayout(h, nSize, 0, {});
    PlatCloseHandle(h);
    // A link far past the disk's end ends the chain.
    h = OpenDrive(3);
    ExpectOldLayout(h, nSize, 0,
                    {{100, 1000, 0x05, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                     {163, 10, 0x07, 1}, {100 + 0x7FFFFFF, 10, 0x05, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    PlatCloseHandle(h);
}

TEST_F(ImageDeviceTest, ExtendedLayoutOfGptImage)
{
    for (uint32_t nSize : {512u, 4096u}) {
        SCOPED_TRACE(nSize);
        auto path = m_dir / "gpt.img";
        const uint64_t nTotal = nSize == 512 ? 65536 : 8192;
        MakeImage(path, nSize, nTotal);
        WriteGpt(path, nSize, nTotal,
                 {{"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", 256, 511, "EFI system"},
                  {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 512, 4095, "Data"}},
                 "11223344-5566-7788-99AA-BBCCDDEEFF00");
        ImageDiskList disks(DiskEntry(path, nSize == 4096 ? "sector=4096" : ""));
        HANDLE h = OpenDrive(0);
        std::vector<uint8_t> buf(sizeof(DRIVE_LAYOUT_INFORMATION_EX) + 4 * sizeof(PARTITION_INFORMATION_EX));
        DWORD dwRet = 0;
        ASSERT_TRUE(PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buf.data(),
                                        static_cast<DWORD>(buf.size()), &dwRet));
        auto* pLayout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buf.data());
        EXPECT_EQ(pLayout->PartitionStyle, static_cast<DWORD>(PARTITION_STYLE_GPT));
        ASSERT_EQ(pLayout->PartitionCount, 2u);
        EXPECT_EQ(pLayout->Gpt.DiskId.Data1, 0x11223344u);
        EXPECT_EQ(pLayout->Gpt.MaxPartitionCount, 128u);
        const PARTITION_INFORMATION_EX& pi = pLayout->PartitionEntry[1];
        EXPECT_EQ(pi.StartingOffset.QuadPart, 512LL * nSize);
        EXPECT_EQ(pi.PartitionLength.QuadPart, (4096LL - 512) * nSize);
        EXPECT_EQ(pi.PartitionNumber, 2u);
        EXPECT_EQ(pi.Gpt.PartitionType.Data1, 0xEBD0A0A2u);
        EXPECT_EQ(pi.Gpt.Name[0], 'D');
        EXPECT_EQ(pi.Gpt.Name[3], 'a');
        EXPECT_EQ(pi.Gpt.Name[4], 0);
        PlatCloseHandle(h);
    }
}

// One scan of the disks (PlatBeginImageScan) for the life of the object.
class ScanOfDisks {
public:
    ScanOfDisks() { PlatBeginImageScan(); }
    ~ScanOfDisks() { PlatEndImageScan(); }
    ScanOfDisks(const ScanOfDisks&) = delete;
    ScanOfDisks& operator=(const ScanOfDisks&) = delete;
};

// An image-mode variable (ZELTRIX_DISKS, ZELTRIX_SYSTEM) set as the test
// says for the life of the object; as it was afterwards.
class ImageVariable {
public:
    ImageVariable(const char* pszName, const std::wstring& strValue) : m_strName(pszName)
    {
#ifdef _WIN32
        wchar_t sz[4096];
        const DWORD n = ::GetEnvironmentVariableW(Wide().c_str(), sz, 4096);
        if (n > 0 && n < 4096)
            m_old = std::wstring(sz, n);
#else
        if (const char* psz = std::getenv(pszName))
            m_old = std::string(psz);
#endif
        Set(strValue);
    }
    ~ImageVariable()
    {
#ifdef _WIN32
        ::SetEnvironmentVariableW(Wide().c_str(), m_old ? m_old->c_str() : nullptr);
#else
        if (m_old)
            ::setenv(m_strName.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_strName.c_str());
#endif
    }
    ImageVariable(const ImageVariable&) = delete;
    ImageVariable& operator=(const ImageVariable&) = delete;
    void Set(const std::wstring& strValue)
    {
#ifdef _WIN32
        ::SetEnvironmentVariableW(Wide().c_str(), strValue.empty() ? nullptr : strValue.c_str());
#else
        if (strValue.empty())
            ::unsetenv(m_strName.c_str());
        else
            ::setenv(m_strName.c_str(), std::filesystem::path(strValue).string().c_str(), 1);
#endif
    }

private:
    std::wstring Wide() const { return std::wstring(m_strName.begin(), m_strName.end()); }
    std::string m_strName;
#ifdef _WIN32
    std::optional<std::wstring> m_old;
#else
    std::optional<std::string> m_old;
#endif
};

uint32_t ReadFirstWord(HANDLE h, int64_t nSector, uint32_t nSectorSize)
{
    std::vector<uint8_t> buf(nSectorSize);
    DWORD dwRead = 0;
    if (!PlatSetFilePointerEx(h, nSector * nSectorSize, nullptr, FILE_BEGIN) ||
        !PlatReadFile(h, buf.data(), nSectorSize, &dwRead) || dwRead != nSectorSize)
        return 0xFFFFFFFFu;
    return FirstWord(buf.data());
}

// A scan reads the settings in the environment once; the next scan reads
// them again. A list set in the process is taken at once.
TEST_F(ImageDeviceTest, AScanKeepsTheSettingsItFoundAndTheNextScanReadsThemAgain)
{
    MakeImage(m_dir / "a.img", 512, 64);
    MakeImage(m_dir / "b.img", 512, 64);
    const std::wstring strA = DiskEntry(m_dir / "a.img"), strB = DiskEntry(m_dir / "b.img");
    PlatSetImageDisks(nullptr);
    ImageVariable disks("ZELTRIX_DISKS", strA);
    ImageVariable system("ZELTRIX_SYSTEM", L"");
    const uint64_t nBefore = PlatGetImageListGeneration();
    {
        ScanOfDisks scan;
        EXPECT_TRUE(PlatImageDiskListed(0));
        EXPECT_FALSE(PlatImageDiskListed(1));
        EXPECT_EQ(PlatGetImageSystemProblem(), "");
        disks.Set(strA + L";" + strB);
        system.Set(L"disk:zero");
        EXPECT_FALSE(PlatImageDiskListed(1));
        EXPECT_EQ(PlatGetImageSystemProblem(), "");
        // A scan inside it keeps the outer one's settings.
        ScanOfDisks nested;
        EXPECT_FALSE(PlatImageDiskListed(1));
    }
    {
        ScanOfDisks rescan;
        EXPECT_TRUE(PlatImageDiskListed(1));
        EXPECT_NE(PlatGetImageListGeneration(), nBefore);
        EXPECT_NE(PlatGetImageSystemProblem(), "");
        system.Set(L"");
    }
    {
        ScanOfDisks scan;
        EXPECT_EQ(PlatGetImageSystemProblem(), "");
        PlatSetImageDisks((strB + L";" + strA).c_str());
        ImageDiskOptions opts;
        ASSERT_TRUE(PlatGetImageDiskOptions(1, &opts));
        EXPECT_EQ(std::filesystem::path(opts.strPath).filename(), "a.img");
        PlatSetImageDisks(nullptr);
        EXPECT_TRUE(PlatImageDiskListed(1));
        ASSERT_TRUE(PlatGetImageDiskOptions(1, &opts));
        EXPECT_EQ(std::filesystem::path(opts.strPath).filename(), "b.img");
    }
}

// The handles of a scan share each disk's open: an image replaced after the
// scan is the one the next scan opens (the first one's open is gone with it),
// and what one handle writes the others read.
TEST_F(ImageDeviceTest, TheNextScanOpensAReplacedImageAndHandlesOfAScanReadWhatItWrote)
{
    const std::filesystem::path img = m_dir / "d.img", next = m_dir / "next.img";
    FillNumbered(img, 512, 64);
    ImageDiskList disks(DiskEntry(img));
    {
        ScanOfDisks scan;
        for (DWORD dwAccess : {GENERIC_READ, GENERIC_READ | GENERIC_WRITE}) {
            HANDLE h = OpenDrive(0, dwAccess);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(ReadFirstWord(h, 5, 512), 5u);
            PlatCloseHandle(h);
        }
    }
    // Replaced with another image, longer and numbered from 100.
    MakeImage(next, 512, 80);
    for (uint32_t s = 0; s < 80; ++s) {
        std::vector<uint8_t> sec(512, 0);
        const uint32_t n = 100 + s;
        std::memcpy(sec.data(), &n, sizeof(n));
        WriteSector(next, 512, s, sec);
    }
    std::error_code ec;
    std::filesystem::rename(next, img, ec);
    ASSERT_FALSE(ec) << "the scan's open of the image should be closed: " << ec.message();

    ScanOfDisks rescan;
    HANDLE hRead = OpenDrive(0, GENERIC_READ);
    ASSERT_NE(hRead, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFirstWord(hRead, 5, 512), 105u);
    GET_LENGTH_INFORMATION len {};
    DWORD dwRet = 0;
    ASSERT_TRUE(PlatDeviceIoControl(hRead, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &len, sizeof(len), &dwRet));
    EXPECT_EQ(len.Length.QuadPart, 80 * 512);
    HANDLE hWrite = OpenDrive(0);
    ASSERT_NE(hWrite, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFirstWord(hWrite, 5, 512), 105u);
    std::vector<uint8_t> sec(512, 0);
    const uint32_t nMark = 0xC0DE0005u;
    std::memcpy(sec.data(), &nMark, sizeof(nMark));
    DWORD dwDone = 0;
    ASSERT_TRUE(PlatSetFilePointerEx(hWrite, 5 * 512, nullptr, FILE_BEGIN));
    ASSERT_TRUE(PlatWriteFile(hWrite, sec.data(), 512, &dwDone));
    PlatCloseHandle(hWrite);
    // The handle opened before the write and one opened after it.
    EXPECT_EQ(ReadFirstWord(hRead, 5, 512), nMark);
    HANDLE hAfter = OpenDrive(0, GENERIC_READ);
    ASSERT_NE(hAfter, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFirstWord(hAfter, 5, 512), nMark);
    PlatCloseHandle(hAfter);
    PlatCloseHandle(hRead);
}

TEST_F(ImageDeviceTest, LogicalDrivesAndVersionAreChosenByTests)
{
    ImageDiskList disks(L"");
    EXPECT_EQ(PlatGetLogicalDrives(), 1u << 2);
    PlatSetImageLogicalDrives((1u << 2) | (1u << 25));
    EXPECT_EQ(PlatGetLogicalDrives(), (1u << 2) | (1u << 25));
    PlatSetImageLogicalDrives(1u << 2);
    EXPECT_EQ(PlatGetOsMajorVersion(), 10u);
    PlatSetOsMajorVersionForTest(5);
    EXPECT_EQ(PlatGetOsMajorVersion(), 5u);
    PlatSetOsMajorVersionForTest(0);
    EXPECT_EQ(PlatGetOsMajorVersion(), 10u);
}

} // namespace
