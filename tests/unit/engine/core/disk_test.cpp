/*
 * Checks the disk object against image files that stand in for physical disks. The fixture's Load
 * builds an image, mounts it as disk 0 and calls InitDisk; the test then compares the getters with
 * what was written. In those tests device failures are injected after Load, so that a second
 * InitDisk or a later getter has to meet them, and the log capture counts the messages left
 * behind. The system disk tests use a FakeWindows with two disks instead. The clone tests at the
 * end check that a copy carries the values over but has its own handle and partition manager.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"
#include "volfake.h"

using namespace zxtest;
namespace fs = std::filesystem;

namespace {

const char* const TYPE_BASIC = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
// Kept apart from the data type below because the flag cases tell them apart: metadata alone
// leaves a GPT disk not dynamic, metadata and data together make it dynamic.
const char* const TYPE_LDM_METADATA = "5808C8AA-7E8F-42E0-85D2-E1E90434CFB3";
const char* const TYPE_LDM_DATA = "AF9B60A0-1431-4F62-BC68-3311714A69AD";
const char* const TYPE_SPACES = "E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D";
const char* const DISK_GUID = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

using DiskPtr = std::unique_ptr<IDisk>;

// Holds one mounted image list at a time, in which the image of the latest Load is disk 0. The
// disk object itself belongs to the test body, so it is gone before TearDown drops the list.
class DiskTest : public testing::Test {
protected:
    // Makes disk 0 from a builder and reads it into a disk object.
    DiskPtr Load(uint32_t nSize, uint64_t nSectors, const std::function<void(const fs::path&)>& build,
                 const std::string& strOptions = std::string())
    {
        // The counter gives each Load in a test its own file (disk0.img, disk1.img and so on), so
        // a later image does not overwrite an earlier one.
        m_path = m_dir / ("disk" + std::to_string(m_nImages++) + ".img");
        MakeImage(m_path, nSize, nSectors);
        build(m_path);
        // The old list has to go before the new one is made: a plain assignment would construct
        // the new list while the old one still stood.
        m_pDisks.reset();
        m_pDisks = std::make_unique<ImageDiskList>(DiskEntry(m_path, strOptions));
        DiskPtr pDisk(CreateObjectDisk());
        // The result is kept instead of asserted, because gtest's ASSERT macros cannot be used in
        // a function that returns a value. Tests check m_bInit themselves.
        m_bInit = pDisk->InitDisk(0);
        return pDisk;
    }
    void TearDown() override { m_pDisks.reset(); }

    TempDir m_dir;
    LogCapture m_log;
    fs::path m_path;
    int m_nImages = 0;
    int m_bInit = 0;
    std::unique_ptr<ImageDiskList> m_pDisks;
};

// One row of the flag table. The int fields are the exact values expected from the getters, in the
// order of the row's numbers; build gets the sector size, so one builder serves 512 and 4096 byte
// disks.
struct FlagCase {
    const char* pszName;
    uint32_t nSize;
    std::function<void(const fs::path&, uint32_t)> build;
    const char* pszOptions;
    int bGpt, bDynamic, bRemovable, bPartitionTable, bBootSignature, bStorageSpaces;
    uint32_t nSignature;
};

TEST_F(DiskTest, StyleAndFlagsAreReadFromTheDisk)
{
    // Both come to the same 32 MiB: 65536 x 512 = 8192 x 4096 = 33554432 bytes.
    const uint64_t nSectors512 = 65536, nSectors4k = 8192;
    auto gpt = [](std::vector<std::string> types) {
        // Captures by value, since the returned builder runs long after the argument is gone.
        return [types](const fs::path& p, uint32_t nSize) {
            uint64_t nTotal = nSize == 512 ? 65536 : 8192;
            std::vector<GptPart> parts;
            uint64_t nStart = 256;
            for (const std::string& t : types) {
                // The last sector is inclusive, so a partition has 100 sectors: the first takes
                // 256 to 355, the second 356 to 455.
                parts.push_back({t, nStart, nStart + 99, "p"});
                nStart += 100;
            }
            WriteGpt(p, nSize, nTotal, parts, DISK_GUID);
        };
    };
    auto mbr = [](std::vector<MbrEntry> entries, bool bSig, uint32_t nDiskSig) {
        return [=](const fs::path& p, uint32_t nSize) {
            WriteSector(p, nSize, 0, MakeMbrSector(nSize, entries, bSig, nDiskSig));
        };
    };
    // The numbers after the options are GPT, dynamic, removable, partition table, boot signature,
    // storage spaces and disk signature. A blank disk still counts as having a partition table;
    // the one row that expects none is the removable disk whose sector 0 is an NTFS boot sector.
    // The same sector on a fixed disk keeps the flag. The removable option is overruled on a GPT
    // disk, which is expected to be fixed.
    const FlagCase cases[] = {
        {"mbr", 512, mbr({{0x80, 0x07, 2048, 4096}}, true, 0x12345678), "", 0, 0, 0, 1, 1, 0, 0x12345678},
        {"blank", 512, [](const fs::path&, uint32_t) {}, "", 0, 0, 0, 1, 0, 0, 0},
        {"gpt", 512, gpt({TYPE_BASIC}), "", 1, 0, 0, 1, 1, 0, 0},
        {"gpt 4k", 4096, gpt({TYPE_BASIC}), "sector=4096", 1, 0, 0, 1, 1, 0, 0},
        {"0xEE without boot signature is no GPT", 512, mbr({{0, 0xEE, 1, 1000}}, false, 0), "", 0, 0, 0, 1, 0, 0, 0},
        {"dynamic MBR without boot signature", 512, mbr({{0, 0x42, 63, 1000}}, false, 0x99), "", 0, 1, 0, 1, 0, 0,
         0x99},
        {"GPT with LDM metadata only", 512, gpt({TYPE_LDM_METADATA, TYPE_BASIC}), "", 1, 0, 0, 1, 1, 0, 0},
        {"GPT with LDM metadata and data", 512, gpt({TYPE_LDM_METADATA, TYPE_LDM_DATA}), "", 1, 1, 0, 1, 1, 0, 0},
        {"storage spaces", 512, gpt({TYPE_SPACES}), "", 1, 0, 0, 1, 1, 1, 0},
        {"removable GPT is fixed", 512, gpt({TYPE_BASIC}), "removable=1", 1, 0, 0, 1, 1, 0, 0},
        {"removable MBR", 512, mbr({{0, 0x0C, 2048, 4096}}, true, 0x55), "removable=1", 0, 0, 1, 1, 1, 0, 0x55},
        {"removable whole-disk volume", 512,
         [](const fs::path& p, uint32_t nSize) { WriteNtfsBootSector(p, nSize, 0, 65536); }, "removable=1", 0, 0, 1,
         0, 1, 0, 0},
        {"fixed whole-disk volume keeps its table flag", 512,
         [](const fs::path& p, uint32_t nSize) { WriteNtfsBootSector(p, nSize, 0, 65536); }, "", 0, 0, 0, 1, 1, 0,
         0},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        uint32_t nSize = c.nSize;
        DiskPtr pDisk = Load(nSize, nSize == 512 ? nSectors512 : nSectors4k,
                             [&](const fs::path& p) { c.build(p, nSize); }, c.pszOptions);
        ASSERT_EQ(m_bInit, 1);
        EXPECT_EQ(pDisk->GetDiskIndex(), 0);
        EXPECT_EQ(pDisk->GetBytesPerSector(), nSize);
        EXPECT_EQ(pDisk->IsGpt(), c.bGpt);
        EXPECT_EQ(pDisk->IsDynamic(), c.bDynamic);
        EXPECT_EQ(pDisk->IsRemovable(), c.bRemovable);
        EXPECT_EQ(pDisk->HasPartitionTable(), c.bPartitionTable);
        EXPECT_EQ(pDisk->HasBootSignature(), c.bBootSignature);
        EXPECT_EQ(pDisk->IsStorageSpaces(), c.bStorageSpaces);
        EXPECT_EQ(pDisk->GetDiskSignature(), c.nSignature);
        EXPECT_EQ(pDisk->IsOffline(), 0);
        EXPECT_EQ(pDisk->IsSystemDisk(), 0);
        EXPECT_EQ(pDisk->GetExtraFlag(), 0);
        if (c.bGpt) {
            ASSERT_NE(pDisk->GetGptDiskGuid(), nullptr);
            // The getter hands out a bare pointer to 16 bytes, so the length has to be supplied
            // here.
            EXPECT_EQ(std::vector<uint8_t>(pDisk->GetGptDiskGuid(), pDisk->GetGptDiskGuid() + 16), GuidBytes(DISK_GUID));
        } else {
            EXPECT_EQ(pDisk->GetGptDiskGuid(), nullptr);
        }
        // The message carries the final flag, so the removable GPT disk logs 0 although its image
        // was mounted as removable.
        EXPECT_EQ(m_log.Count("Disk0 is removble use?" + std::to_string(c.bRemovable)), 1u);
        // Without this the count above would add up over the rows, as several of them log the same
        // text.
        m_log.Clear();
    }
}

TEST_F(DiskTest, TotalSectorsTakeTheLargerOfLengthAndGeometry)
{
    // 2 cylinders of 255 x 63 and 100 sectors more: the length counts.
    const uint64_t nSectors = 2 * 255 * 63 + 100;
    // The geometry covers 2 x 255 x 63 = 32130 sectors and the length says 32230, so the larger
    // value, 32230, is expected.
    DiskPtr pDisk = Load(512, nSectors, [](const fs::path&) {});
    ASSERT_EQ(m_bInit, 1);
    EXPECT_EQ(pDisk->GetTotalSector(), static_cast<int64_t>(nSectors));
    EXPECT_EQ(pDisk->GetCylinders(), 2);
    EXPECT_EQ(pDisk->GetTracksPerCylinder(), 255u);
    EXPECT_EQ(pDisk->GetSectorsPerTrack(), 63u);

    // Without the length the geometry's whole cylinders count.
    pDisk = Load(512, nSectors, [](const fs::path&) {});
    // Injected after Load, whose own InitDisk still had the length. The second InitDisk falls back
    // to the geometry and loses the 100 sectors past the last whole cylinder.
    PlatInjectIoctlFault(0, IOCTL_DISK_GET_LENGTH_INFO);
    ASSERT_EQ(pDisk->InitDisk(0), 1);
    EXPECT_EQ(pDisk->GetTotalSector(), 2 * 255 * 63);
}

TEST_F(DiskTest, GeometryFailureFailsInitAndReportsOnes)
{
    DiskPtr pDisk = Load(512, 4096, [](const fs::path&) {});
    ASSERT_EQ(m_bInit, 1);
    PlatInjectIoctlFault(0, IOCTL_DISK_GET_DRIVE_GEOMETRY);
    int64_t nCylinders = 0;
    uint32_t nTracks = 0, nSectors = 0, nBytes = 0;
    // Neither 0 nor 1, so that the check below can tell an untouched output from one that was
    // written.
    int32_t bNotFixed = 7;
    // On failure the counts are set to 1 and the sector size to 512, so a caller that multiplies
    // or divides by them does not meet a zero. The not-fixed flag is left as the caller had it.
    EXPECT_EQ(pDisk->GetGeometry(&nCylinders, &nTracks, &nSectors, &bNotFixed, &nBytes), 0);
    EXPECT_EQ(nCylinders, 1);
    EXPECT_EQ(nTracks, 1u);
    EXPECT_EQ(nSectors, 1u);
    EXPECT_EQ(nBytes, 512u);
    EXPECT_EQ(bNotFixed, 7);
    EXPECT_EQ(m_log.Count("Failed to IOCTL_DISK_GET_DRIVE_GEOMETRY. Disk Index: 0"), 1u);
    DiskPtr pOther(CreateObjectDisk());
    // The fault still holds, so a fresh disk object cannot be initialized either: unlike the
    // length, the geometry is required.
    EXPECT_EQ(pOther->InitDisk(0), 0);
}

TEST_F(DiskTest, FloppyMediaIsNotFixed)
{
    // At 2880 sectors the image is smaller than one cylinder of 255 x 63 = 16065 sectors, yet
    // InitDisk and GetGeometry are expected to succeed.
    DiskPtr pDisk = Load(512, 2880, [](const fs::path&) {}, "media=2");
    ASSERT_EQ(m_bInit, 1);
    int64_t nCylinders = 0;
    uint32_t nTracks = 0, nSectors = 0;
    int32_t bNotFixed = 0;
    EXPECT_EQ(pDisk->GetGeometry(&nCylinders, &nTracks, &nSectors, &bNotFixed), 1);
    EXPECT_EQ(bNotFixed, 1);
}

TEST_F(DiskTest, SerialNumberIsQueriedOnceAndKept)
{
    DiskPtr pDisk = Load(512, 4096, [](const fs::path&) {}, "serial=WD-123%20X");
    ASSERT_EQ(m_bInit, 1);
    // Taken after Load, so that queries made while the disk was initialized do not count.
    uint32_t nBefore = PlatGetIoctlCount(0, IOCTL_STORAGE_QUERY_PROPERTY);
    const wchar_t* pszFirst = pDisk->GetSerialNumber();
    ASSERT_NE(pszFirst, nullptr);
    EXPECT_STREQ(pszFirst, L"WD-123 X");
    const wchar_t* pszSecond = pDisk->GetSerialNumber();
    // Compares pointers, not texts: the second call has to return the buffer the first one filled,
    // which also keeps the earlier pointer valid.
    EXPECT_EQ(pszSecond, pszFirst);
    EXPECT_EQ(PlatGetIoctlCount(0, IOCTL_STORAGE_QUERY_PROPERTY), nBefore + 1);

    // A clone builds its own.
    DiskPtr pClone(pDisk->Clone());
    ASSERT_NE(pClone->GetSerialNumber(), nullptr);
    // A shared buffer would tie the clone's serial to the lifetime of the original disk.
    EXPECT_NE(pClone->GetSerialNumber(), pszFirst);
    EXPECT_STREQ(pClone->GetSerialNumber(), L"WD-123 X");
}

TEST_F(DiskTest, SerialNumberAbsentOrOutOfReachIsNull)
{
    struct Case {
        std::string strOptions;
        bool bQueryFails;
    };
    // The serial query reads 260 bytes: a serial behind long texts is cut off.
    std::string strLong(120, 'V');
    // In the second row vendor and product take 120 + 120 = 240 characters, which leaves 20 of the
    // 260 bytes for everything else, so the serial falls outside the reply.
    const Case cases[] = {
        {"", false},
        {"vendor=" + strLong + "&product=" + strLong + "&serial=S1", false},
        {"serial=S1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strOptions);
        DiskPtr pDisk = Load(512, 4096, [](const fs::path&) {}, c.strOptions);
        ASSERT_EQ(m_bInit, 1);
        if (c.bQueryFails)
            PlatInjectIoctlFault(0, IOCTL_STORAGE_QUERY_PROPERTY);
        EXPECT_EQ(pDisk->GetSerialNumber(), nullptr);
        // Only the failed query is logged. A serial that is absent or cut off gives null without a
        // message, so callers cannot take null as a sign of a device error.
        EXPECT_EQ(m_log.Count("Failed to get disk serialnumber."), c.bQueryFails ? 1u : 0u);
    }
}

TEST_F(DiskTest, ProductAndBusNames)
{
    struct Case {
        const char* pszOptions;
        const wchar_t* pszProduct;
        const wchar_t* pszBus;
    };
    // Vendor and product are joined without a space. Without either the name is "Image Disk";
    // without a bus option the bus is ATA, or USB for the removable disk.
    const Case cases[] = {
        {"", L"Image Disk", L"ATA"},
        {"removable=1&vendor=Kingston&product=DataTraveler", L"KingstonDataTraveler", L"USB"},
        {"bus=1394&product=Ext", L"Ext", L"IEEE 1394"},
        {"bus=raid", L"Image Disk", L"RAID"},
        // A bus type past the known names leaves the text as it was.
        {"bus=nvme", L"Image Disk", L"(unchanged)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszOptions);
        DiskPtr pDisk = Load(512, 4096, [](const fs::path&) {}, c.pszOptions);
        ASSERT_EQ(m_bInit, 1);
        // Filled with a visible character, so a missing terminator would make the comparison fail.
        std::vector<wchar_t> name(1024, L'#');
        EXPECT_EQ(pDisk->GetProductName(name.data(), 1024), 1);
        EXPECT_STREQ(name.data(), c.pszProduct);
        wchar_t szBus[32] = L"(unchanged)";
        // Returns 1 even when it writes nothing, as in the last row, so a caller has to preset the
        // buffer to notice an unknown bus.
        EXPECT_EQ(pDisk->GetBusTypeName(szBus), 1);
        EXPECT_STREQ(szBus, c.pszBus);
        // A small buffer gets what fits.
        wchar_t szSmall[4];
        EXPECT_EQ(pDisk->GetProductName(szSmall, 4), 1);
        // Four characters hold three and the terminator: "Image Disk" becomes "Ima", and "Ext"
        // just fits.
        EXPECT_EQ(std::wstring(szSmall), std::wstring(c.pszProduct).substr(0, 3));
    }
    DiskPtr pDisk = Load(512, 4096, [](const fs::path&) {});
    // After a failed query the two calls differ: GetProductName leaves the buffer alone, while
    // GetBusTypeName writes "Unknown". Both return 0.
    PlatInjectIoctlFault(0, IOCTL_STORAGE_QUERY_PROPERTY);
    wchar_t szName[16] = L"keep";
    EXPECT_EQ(pDisk->GetProductName(szName, 16), 0);
    EXPECT_STREQ(szName, L"keep");
    EXPECT_EQ(pDisk->GetBusTypeName(szName), 0);
    EXPECT_STREQ(szName, L"Unknown");
}

TEST_F(DiskTest, ExtendedPartitionSize)
{
    DiskPtr pDisk = Load(512, 65536, [](const fs::path& p) {
        // Types 0x0F and 0x05 both mark an extended partition. The expected size is that of the
        // first entry, 30000, and not the sum of 30099.
        WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x07, 2048, 1000}, {0, 0x0F, 4096, 30000}, {0, 0x05, 40000, 99}}));
    });
    ASSERT_EQ(m_bInit, 1);
    EXPECT_EQ(pDisk->GetExtendPartTotalSector(), 30000u);
    pDisk = Load(512, 65536, [](const fs::path& p) { WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x07, 2048, 9}})); });
    EXPECT_EQ(pDisk->GetExtendPartTotalSector(), 0u);
    // The fault comes after InitDisk and still shows, so the size is read from sector 0 at each
    // call and not kept. A failed read gives the same 0 as a disk without an extended partition;
    // only the log tells them apart.
    PlatInjectFault(0, 0, 1, PlatFaultReadError);
    EXPECT_EQ(pDisk->GetExtendPartTotalSector(), 0u);
    EXPECT_EQ(m_log.Count("Failed to ReadSector in GetExtendPartTotalSector."), 1u);
}

TEST_F(DiskTest, UnreadableSectorZeroLeavesFlagsAtZero)
{
    DiskPtr pDisk = Load(512, 65536, [](const fs::path& p) {
        WriteGpt(p, 512, 65536, {{TYPE_BASIC, 256, 999, "x"}}, DISK_GUID);
    });
    PlatInjectFault(0, 0, 1, PlatFaultReadError);
    // InitDisk still succeeds, but the flags that the first reading took from the GPT must not
    // survive the second. Three messages are expected, since the GPT check, the dynamic check and
    // the MBR reading each report the failure on their own.
    ASSERT_EQ(pDisk->InitDisk(0), 1);
    EXPECT_EQ(pDisk->IsGpt(), 0);
    EXPECT_EQ(pDisk->IsDynamic(), 0);
    EXPECT_EQ(pDisk->HasBootSignature(), 0);
    EXPECT_EQ(pDisk->GetDiskSignature(), 0u);
    EXPECT_EQ(m_log.Count("Failed to ReadSector in IsGptDisk."), 1u);
    EXPECT_EQ(m_log.Count("Failed to ReadSector in IsDynDisk."), 1u);
    EXPECT_EQ(m_log.Count("Error in reading MBR"), 1u);
}

TEST_F(DiskTest, OfflineDiskIsToldByItsAttributesAndNothingIsWritten)
{
    // Windows 7 and later answer the attributes query; before that (the query
    // fails) a disk that cannot be written and has no volume is offline.
    struct Case {
        const char* pszName;
        const char* pszOptions;
        bool bReadOnly;
        bool bNoAttributes;
        DWORD dwMajor;
        int bOffline;
    } cases[] = {
        {"attributes say offline", "offline=1", false, false, 10, 1},
        {"attributes say online", "", false, false, 10, 0},
        {"write-protected, attributes say online", "", true, false, 10, 0},
        {"no attributes, write-protected, no volume", "", true, true, 10, 1},
        {"no attributes, writable", "offline=1", false, true, 10, 0},
        {"Windows before version 6", "offline=1", true, false, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        DiskPtr pDisk = Load(512, 65536, [](const fs::path& p) {
            WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 7, 2048, 4096}, {0, 0x0F, 8192, 16384}}));
            // Starts in this second table count from the table's own sector, so the logical
            // partition begins at 8192 + 2048 = 10240. Both partitions lie in the table only; the
            // "no volume" row still expects the disk to be offline.
            WriteSector(p, 512, 8192, MakeMbrSector(512, {{0, 7, 2048, 4096}}));
        }, c.pszOptions);
        // Write permission is taken away only now, because Load has to write the image first. The
        // InitDisk below then finds the file write-protected.
        if (c.bReadOnly)
            fs::permissions(m_path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        if (c.bNoAttributes)
            PlatInjectIoctlFault(0, IOCTL_DISK_GET_DISK_ATTRIBUTES);
        PlatSetOsMajorVersionForTest(c.dwMajor);
        ASSERT_EQ(pDisk->InitDisk(0), 1);
        // The version override covers just the InitDisk call above.
        PlatSetOsMajorVersionForTest(0);
        EXPECT_EQ(pDisk->IsOffline(), c.bOffline);
        // Finding out whether the disk can be written must not be done by writing to it.
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
        // Permission and faults are put back so that the next row's Load starts from a normal disk
        // 0.
        fs::permissions(m_path, fs::perms::owner_write, fs::perm_options::add);
        PlatClearFaults();
    }
}

// Disk 0 (MBR) and disk 1 (GPT) of a small Windows whose system partition and
// Windows volume (both C:) lie on disk 0, changed case by case.
TEST(SystemDiskTest, GptDiskHoldingTheSystemPartitionOrTheWindowsVolume)
{
    LogCapture log;
    struct Case {
        const char* pszName;
        std::function<void(FakeWindows&)> change;
        int bSystem;
    } cases[] = {
        {"both on the other disk", [](FakeWindows&) {}, 0},
        {"system partition on this disk",
         [](FakeWindows& w) { w.m_nt.SetRegString(L"System\\Setup", L"SystemPartition", kVol4); }, 1},
        {"Windows on this disk", [](FakeWindows& w) { w.m_nt.m_strWindowsFolder = L"F:\\Windows"; }, 1},
        {"system partition cannot be opened",
         [](FakeWindows& w) { w.m_nt.SetRegString(L"System\\Setup", L"SystemPartition", L"\\Device\\Gone"); },
         1},
        {"system partition spans two disks", [](FakeWindows& w) { w.m_nt.FindVolume(kVol1)->nExtents = 2; }, 1},
        {"Windows volume without an extent",
         [](FakeWindows& w) {
             // The system partition is moved to another volume first, because kVol1 serves as
             // both. Otherwise the missing extent would affect the system partition too, and the
             // row would not test the Windows volume alone.
             w.m_nt.SetRegString(L"System\\Setup", L"SystemPartition", kVol2);
             w.m_nt.FindVolume(kVol1)->nExtents = 0;
         },
         0},
        {"no Windows drive letter", [](FakeWindows& w) { w.m_nt.m_strWindowsFolder.clear(); }, 1},
    };
    // When the system partition cannot be opened or Windows has no drive letter, the GPT disk is
    // expected to be flagged as the system disk although nothing places them there. A Windows
    // volume with no extent, in contrast, does not set the flag.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Built anew for each case, and changed before InitDisk, which is where the flag is worked
        // out.
        FakeWindows win;
        c.change(win);
        DiskPtr pDisk(CreateObjectDisk());
        ASSERT_EQ(pDisk->InitDisk(1), 1);
        EXPECT_EQ(pDisk->IsSystemDisk(), c.bSystem);
        // An MBR disk never carries the flag, whatever lies on it.
        ASSERT_EQ(pDisk->InitDisk(0), 1);
        // The same object was just read as disk 1, so this also shows that a flag set there is
        // cleared by the next InitDisk.
        EXPECT_EQ(pDisk->IsSystemDisk(), 0);
    }
}

TEST(SystemDiskTest, WithoutAttributesADiskWithVolumesIsOnline)
{
    // Disk 0's partitions are volumes: write-protected, it is still online.
    LogCapture log;
    FakeWindows win;
    fs::path disk0 = win.m_dir / "disk0.img";
    fs::permissions(disk0, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Forces the fallback that looks at write protection and volumes. The volumes are what sets
    // this disk apart from the write-protected one that counts as offline in the fixture's test.
    PlatInjectIoctlFault(0, IOCTL_DISK_GET_DISK_ATTRIBUTES);
    DiskPtr pDisk(CreateObjectDisk());
    ASSERT_EQ(pDisk->InitDisk(0), 1);
    EXPECT_EQ(pDisk->IsOffline(), 0);
    fs::permissions(disk0, fs::perms::owner_write, fs::perm_options::add);
    PlatClearFaults();
}

TEST_F(DiskTest, CloseAndCloneKeepTheirOwnHandles)
{
    DiskPtr pDisk = Load(512, 65536, [](const fs::path& p) {
        WriteSector(p, 512, 0, MakeMbrSector(512, {{0x80, 0x07, 2048, 4096}}, true, 0xABCD));
    });
    ASSERT_EQ(m_bInit, 1);
    // These values contradict the image on purpose (signature 0xABCD, MBR, 65536 sectors). A clone
    // that read the disk again instead of copying the fields would show the image's values below.
    pDisk->SetDiskSignature(0x1111);
    pDisk->SetGpt(1);
    pDisk->SetTotalSector(777);
    pDisk->SetConverted(1);
    pDisk->SetBootSignature(0);
    DiskPtr pClone(pDisk->Clone());
    EXPECT_NE(pClone->GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_NE(pClone->GetHandle(), pDisk->GetHandle());
    EXPECT_EQ(pClone->GetDiskIndex(), 0);
    EXPECT_EQ(pClone->GetDiskSignature(), 0x1111u);
    EXPECT_EQ(pClone->IsGpt(), 1);
    EXPECT_EQ(pClone->GetTotalSector(), 777);
    EXPECT_EQ(pClone->IsConverted(), 1);
    EXPECT_EQ(pClone->HasBootSignature(), 0);
    EXPECT_EQ(pClone->GetPartMgr(), nullptr);

    // Closing resets the index and the handle, and later reads fail instead of using a stale
    // handle. The clone has its own handle and goes on reading.
    pDisk->CloseDisk();
    EXPECT_EQ(pDisk->GetDiskIndex(), -1);
    EXPECT_EQ(pDisk->GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(pDisk->GetSerialNumber(), nullptr);
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(pDisk->ReadSector(buf.data(), 0, 1), 0);
    EXPECT_EQ(pClone->ReadSector(buf.data(), 0, 1), 1);
    // First byte of the boot signature, which proves that the clone's read delivered the sector
    // and did not merely return 1.
    EXPECT_EQ(buf[510], 0x55);
}

TEST_F(DiskTest, CloneCarriesAClonedPartitionManager)
{
    DiskPtr pDisk = Load(512, 65536, [](const fs::path&) {});
    IPartMgr* pPartMgr = CreateObjectPartMgr();
    ASSERT_EQ(pPartMgr->InitPartManager(pDisk.get()), 1);
    pDisk->SetPartMgr(pPartMgr);
    DiskPtr pClone(pDisk->Clone());
    ASSERT_NE(pClone->GetPartMgr(), nullptr);
    EXPECT_NE(pClone->GetPartMgr(), pPartMgr);
    // The cloned manager has to point to the clone. If it kept the original disk, it would dangle
    // once that disk was deleted.
    EXPECT_EQ(pClone->GetPartMgr()->GetDisk(), pClone.get());
    EXPECT_EQ(pPartMgr->GetDisk(), pDisk.get());
    EXPECT_EQ(pPartMgr->UpdateDiskProperties(), 1);
    // SetPartMgr does not hand over ownership here: both managers are deleted by the test, while
    // the disks they refer to are still alive.
    delete pClone->GetPartMgr();
    delete pPartMgr;
}

} // namespace
