// Volume names and lookups, against image disks and an in-memory namespace
// that names their partitions as Windows would (volfake.h).
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>

#include "platform/device.h"
#include "platform/diskioctl.h"
#include "platform/image/imagedisks.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "volfake.h"

using namespace zxtest;

namespace {

std::wstring W(const wchar_t* psz)
{
    return psz;
}

class VolTest : public testing::Test {
protected:
    FakeWindows m_win;
    LogCapture m_log;
    CVol& m_vol = m_win.m_vol;
    CMemNtSpace& m_nt = m_win.m_nt;
};

TEST_F(VolTest, PartitionNumbersComeFromTheLayoutInTheDisksOwnSectors)
{
    struct Case {
        uint32_t nDisk;
        int64_t nStart;
        int32_t nNumber;
    } cases[] = {
        {0, 2048, 1},
        {0, 30000, 2},
        {0, 10240, 3},  // the logical partition, numbered after the primaries
        {1, 256, 1},    // GPT: the extended layout, 4096-byte sectors
        {1, 2048, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nDisk << "/" << c.nStart);
        int32_t nNumber = 0;
        EXPECT_EQ(m_vol.GetPartitionNumber(&nNumber, c.nDisk, c.nStart), 1);
        EXPECT_EQ(nNumber, c.nNumber);
    }
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(VolTest, AStartOutsideTheLayoutIsFoundThroughTheVolumesDiskExtents)
{
    // A volume the layout does not list by that start, reached as partition 5.
    m_win.AddVolume(0, 5, L"\\Device\\HarddiskVolume7", 7000, 512);
    // A volume 2^32 sectors further on must not pass for one at 7100.
    m_nt.AddVolume(L"\\Device\\HarddiskVolume8", 0, ((int64_t(1) << 32) + 7100) * 512, 1 << 20);
    m_nt.AddPartitionLink(0, 6, L"\\Device\\HarddiskVolume8");
    // A volume over two extents is no partition.
    m_nt.AddVolume(L"\\Device\\HarddiskVolume9", 0, 7200 * 512, 1 << 20).nExtents = 2;
    m_nt.AddPartitionLink(0, 7, L"\\Device\\HarddiskVolume9");

    int32_t nNumber = 0;
    EXPECT_EQ(m_vol.GetPartitionNumber(&nNumber, 0, 7000), 1);
    EXPECT_EQ(nNumber, 5);
    for (int64_t nStart : {int64_t(7100), int64_t(7200), int64_t(5000)}) {
        SCOPED_TRACE(nStart);
        nNumber = 0;
        EXPECT_EQ(m_vol.GetPartitionNumber(&nNumber, 0, nStart), 0);
        EXPECT_EQ(nNumber, -1);
    }
    // Volumes are opened for the question and closed again.
    EXPECT_EQ(m_nt.OpenHandleCount(), 0);
}

TEST_F(VolTest, AVolumeOnNoDiskOfOursMapsToNothing)
{
    int32_t nNumber = 0;
    EXPECT_EQ(m_vol.MapHarddiskVolume(&nNumber, 1, 9999), 0);
    EXPECT_EQ(nNumber, -1);
    EXPECT_EQ(m_vol.GetPartitionNumber(&nNumber, 5, 2048), 0);
    EXPECT_EQ(m_log.Count("Failed to \\\\.\\PhysicalDrive5."), 1u);
}

TEST_F(VolTest, DevicesAndDriveLetters)
{
    struct Case {
        uint32_t nDisk;
        int64_t nStart;
        const wchar_t* pszDevice;
        wchar_t chLetter;
    } cases[] = {
        {0, 2048, kVol1, L'C'},
        {0, 30000, kVol2, L'*'},
        {0, 10240, kVol3, L'*'},
        {1, 256, kVol4, L'E'},
        {1, 2048, kVol5, L'F'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nDisk << "/" << c.nStart);
        wchar_t szDevice[128] = {};
        EXPECT_EQ(m_vol.GetVolumeDevice(szDevice, 128, c.nDisk, c.nStart), 1);
        EXPECT_EQ(W(szDevice), W(c.pszDevice));
        wchar_t chLetter = 0;
        EXPECT_EQ(m_vol.GetDriveLetter(&chLetter, c.nDisk, c.nStart), c.chLetter != L'*');
        EXPECT_EQ(chLetter, c.chLetter);
    }
    wchar_t szDevice[128] = {};
    EXPECT_EQ(m_vol.GetLetterDevice(szDevice, 128, L'E'), 1);
    EXPECT_EQ(W(szDevice), W(kVol4));
    EXPECT_EQ(m_vol.GetLetterDevice(szDevice, 128, L'Q'), 0);
    // A partition that is not in the layout and has no volume.
    wchar_t chLetter = 0;
    EXPECT_EQ(m_vol.GetDriveLetter(&chLetter, 0, 5000), 0);
    EXPECT_EQ(chLetter, L'*');
    EXPECT_EQ(m_log.Count("Failed to GetPartitionNumber."), 1u);
}

TEST_F(VolTest, LettersAreComparedIgnoringCaseAndFoundUnderTheOlderDosDirectory)
{
    CMemNtSpace nt;
    nt.m_strDosDirectory = L"\\??";
    CScopedNtSpace scope(&nt);
    nt.AddPartitionLink(0, 1, kVol1);
    nt.AddVolume(kVol1, 0, 2048 * 512, 1 << 20);
    nt.SetLetter(L'D', L"\\DEVICE\\HARDDISKVOLUME1");
    nt.SetVolumeGuid(kVol1, kGuid1);
    EXPECT_FALSE(nt.HasObject(L"\\GLOBAL??"));

    wchar_t chLetter = 0;
    EXPECT_EQ(m_vol.GetDriveLetter(&chLetter, 0, 2048), 1);
    EXPECT_EQ(chLetter, L'D');
    wchar_t szGuid[128] = {};
    EXPECT_EQ(m_vol.GetVolumeGuid(szGuid, 128, 0, 2048), 1);
    EXPECT_EQ(W(szGuid), W(kGuid1));
}

TEST_F(VolTest, VolumeGuidIsThe38CharactersFromTheBrace)
{
    const wchar_t* guids[] = {kGuid1, kGuid2, kGuid3, kGuid4, kGuid5};
    const std::pair<uint32_t, int64_t> parts[] = {{0, 2048}, {0, 30000}, {0, 10240}, {1, 256}, {1, 2048}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        wchar_t szGuid[128];
        std::wmemset(szGuid, L'#', 128);
        EXPECT_EQ(m_vol.GetVolumeGuid(szGuid, 128, parts[i].first, parts[i].second), 1);
        EXPECT_EQ(std::wcslen(szGuid), 38u);
        EXPECT_EQ(W(szGuid), W(guids[i]));
    }
    wchar_t szSmall[38];
    EXPECT_EQ(m_vol.GetVolumeGuid(szSmall, 38, 0, 2048), 0);

    wchar_t szGuid[128] = {};
    EXPECT_EQ(m_vol.GetVolumeGuidByLetter(szGuid, 128, L'F'), 1);
    EXPECT_EQ(W(szGuid), W(kGuid5));
    EXPECT_EQ(m_vol.GetVolumeGuidByLetter(szGuid, 128, L'Q'), 0);

    wchar_t szName[260] = {};
    EXPECT_EQ(m_vol.GetStorageVolumeName(szName, 260, 0, 2048), 1);
    EXPECT_EQ(W(szName), std::wstring(L"STORAGE#Volume#{aaaa}#0000000000100000#") + kGuid1);
    EXPECT_EQ(m_vol.GetStorageVolumeName(szName, 260, 0, 30000), 0);
    EXPECT_EQ(m_nt.OpenHandleCount(), 0);
}

TEST_F(VolTest, VolumeGuidFailures)
{
    // The partition's link is gone.
    m_nt.RemoveObject(L"\\Device\\Harddisk0\\Partition2");
    wchar_t szGuid[128] = {};
    EXPECT_EQ(m_vol.GetVolumeGuid(szGuid, 128, 0, 30000), 0);
    EXPECT_EQ(m_log.Count("Failed to ISymLink.SymLimkToTarget(\\Device\\Harddisk0\\Partition2)."), 1u);
    // Neither DOS device directory can be walked.
    m_nt.RemoveObject(L"\\GLOBAL??");
    EXPECT_EQ(m_vol.GetVolumeGuid(szGuid, 128, 0, 2048), 0);
    EXPECT_EQ(m_log.Count("Failed to ISymLink.QueryFirstDirectoryItem."), 1u);
}

TEST_F(VolTest, SystemPartitionOutsideWinPEComesFromTheRegistry)
{
    wchar_t szDevice[128] = {};
    EXPECT_EQ(m_vol.GetSystemVolumeDevice(szDevice, 128), 1);
    EXPECT_EQ(W(szDevice), W(kVol1));
    EXPECT_EQ(m_vol.GetSystemPartitionLetter(), L'C');
    EXPECT_EQ(m_vol.IsSystemVolume(0, 2048), 1);
    EXPECT_EQ(m_vol.IsSystemVolume(1, 256), 0);
    EXPECT_EQ(m_vol.GetWindowsDriveLetter(), L'C');

    CMemNtSpace empty;
    {
        CScopedNtSpace scope(&empty);
        EXPECT_EQ(m_vol.GetSystemVolumeDevice(szDevice, 128), 0);
        EXPECT_EQ(m_log.Count("Failed to RegOpenKey."), 1u);
        EXPECT_EQ(m_vol.GetSystemPartitionLetter(), L'*');
        empty.m_bWindowsFolder = false;
        EXPECT_EQ(m_vol.GetWindowsDriveLetter(), L'*');
        empty.SetRegString(L"System\\Setup", L"Other", L"x");
        EXPECT_EQ(m_vol.GetSystemVolumeDevice(szDevice, 128), 0);
        EXPECT_EQ(m_log.Count("Failed to RegQueryValueEx."), 1u);
    }
}

TEST_F(VolTest, InsideWinPETheFirstPartitionWithABootFileIsTheSystemPartition)
{
    m_win.m_sys.m_bWinPE = 1;
    wchar_t szDevice[512] = {};
    EXPECT_EQ(m_vol.GetSystemVolumeDevice(szDevice, 512), 0);

    // Both disk-0 partitions after the first hold a boot file: the primary at
    // 30000 wins over the logical at 10240, which comes earlier on the disk.
    m_nt.AddFile(std::wstring(kVol3) + L"\\bootmgr");
    m_nt.AddFile(std::wstring(kVol2) + L"\\boot.ini");
    EXPECT_EQ(m_vol.GetSystemVolumeDevice(szDevice, 512), 1);
    EXPECT_EQ(W(szDevice), W(kVol2));
    // A boot file held open by someone else still counts.
    m_nt.AddFile(std::wstring(kVol1) + L"\\bootmgr", true);
    EXPECT_EQ(m_vol.GetSystemVolumeDevice(szDevice, 512), 1);
    EXPECT_EQ(W(szDevice), W(kVol1));
    EXPECT_EQ(m_nt.OpenHandleCount(), 0);
}

TEST_F(VolTest, InsideWinPETheWindowsVolumeIsFoundByItsSystemHive)
{
    m_win.m_sys.m_bWinPE = 1;
    EXPECT_EQ(m_vol.GetWindowsDriveLetter(), L'*');
    m_nt.AddFile(std::wstring(kVol3) + L"\\WinNT\\System32\\Config\\System");
    // Found, but the volume has no letter.
    EXPECT_EQ(m_vol.GetWindowsDriveLetter(), L'*');
    m_nt.SetLetter(L'W', kVol3);
    EXPECT_EQ(m_vol.GetWindowsDriveLetter(), L'W');
    m_nt.AddFile(std::wstring(kVol2) + L"\\Windows\\System32\\Config\\System");
    m_nt.SetLetter(L'V', kVol2);
    EXPECT_EQ(m_vol.GetWindowsDriveLetter(), L'V');
}

TEST_F(VolTest, ArcOrdinalCountsPrimariesThenLogicals)
{
    struct Case {
        uint32_t nDisk;
        int64_t nStart;
        uint32_t nArc;
    } cases[] = {
        {0, 2048, 1}, {0, 30000, 2}, {0, 10240, 3}, {0, 8192, 0}, {0, 999, 0}, {7, 2048, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nDisk << "/" << c.nStart);
        EXPECT_EQ(m_vol.GetPartitionArc(c.nDisk, c.nStart), c.nArc);
    }
}

TEST_F(VolTest, ArcNameChoosesTheScsiForm)
{
    const std::wstring strPart1 = L"\\Device\\Harddisk0\\Partition1";
    struct Entry {
        const wchar_t* pszName;
        std::wstring strTarget;  // empty: not a link
    };
    struct Case {
        const char* pszWhat;
        std::vector<Entry> vecEntries;
        int nResult;
        const wchar_t* pszName;  // null: buffer untouched
    } cases[] = {
        {"multi and scsi forms",
         {{L"multi(0)disk(0)rdisk(0)partition(1)", strPart1}, {L"scsi(0)disk(0)rdisk(0)partition(1)", strPart1}},
         1, L"scsi(0)disk(0)rdisk(0)partition(1)"},
        {"one multi form", {{L"multi(0)disk(0)rdisk(0)partition(1)", strPart1}}, 1,
         L"multi(0)disk(0)rdisk(0)partition(1)"},
        {"two forms, neither scsi",
         {{L"multi(0)disk(0)rdisk(0)partition(1)", strPart1}, {L"signature(12345678)disk(0)partition(1)", strPart1}},
         0, L"signature(12345678)disk(0)partition(1)"},
        {"other partitions only", {{L"multi(0)disk(0)rdisk(0)partition(2)", L"\\Device\\Harddisk0\\Partition2"}}, 0,
         nullptr},
        {"the target is compared with its case",
         {{L"multi(0)disk(0)rdisk(0)partition(1)", L"\\device\\harddisk0\\partition1"}}, 0, nullptr},
        {"an entry that is no link ends the walk",
         {{L"multi(0)disk(0)rdisk(0)partition(1)", strPart1}, {L"odd", L""},
          {L"scsi(0)disk(0)rdisk(0)partition(1)", strPart1}},
         1, L"multi(0)disk(0)rdisk(0)partition(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        m_nt.RemoveObject(L"\\ArcName");
        m_nt.AddDirectory(L"\\ArcName");
        for (const Entry& e : c.vecEntries) {
            if (e.strTarget.empty())
                m_nt.AddDevice(std::wstring(L"\\ArcName\\") + e.pszName);
            else
                m_nt.AddLink(std::wstring(L"\\ArcName\\") + e.pszName, e.strTarget);
        }
        wchar_t szName[260] = L"untouched";
        EXPECT_EQ(m_vol.GetPartArcName(szName, 260, 0, 2048), c.nResult);
        EXPECT_EQ(W(szName), W(c.pszName ? c.pszName : L"untouched"));
    }
    m_nt.RemoveObject(L"\\ArcName");
    wchar_t szName[260] = {};
    EXPECT_EQ(m_vol.GetPartArcName(szName, 260, 0, 2048), 0);
    EXPECT_EQ(m_log.Count("Failed to ISymLink.QueryFirstDirectoryItem."), 1u);
}

TEST_F(VolTest, VolumePositionIsInTheDisksOwnSectorsOnEveryDiskNumber)
{
    // A third disk far beyond the first 32 numbers: a copy of disk 0 at 40.
    std::wstring strList = m_win.m_strDisk0 + L";" + m_win.m_strDisk1;
    for (int i = 2; i < 40; ++i)
        strList += L";";
    strList += L";" + m_win.m_strDisk0;
    ImageDiskList disks(strList);
    m_win.AddVolume(40, 2, L"\\Device\\HarddiskVolume40", 30000, 512);

    struct Case {
        const wchar_t* pszDevice;
        uint32_t nDisk;
        int64_t nStart;
    } cases[] = {
        {kVol1, 0, 2048},
        {kVol3, 0, 10240},
        {kVol5, 1, 2048},  // GPT with 4096-byte sectors: byte offset / 4096
        {L"\\device\\HARDDISKVOLUME4", 1, 256},
        {L"\\Device\\HarddiskVolume40", 40, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.pszDevice)));
        uint32_t nDisk = 0;
        int64_t nStart = 0;
        EXPECT_EQ(m_vol.GetVolumePosition(c.pszDevice, &nDisk, &nStart), 1);
        EXPECT_EQ(nDisk, c.nDisk);
        EXPECT_EQ(nStart, c.nStart);
    }
    uint32_t nDisk = 0;
    int64_t nStart = 0;
    EXPECT_EQ(m_vol.GetVolumePosition(L"\\Device\\HarddiskVolume77", &nDisk, &nStart), 0);
    EXPECT_EQ(nDisk, 0xFFFFFFFFu);
    EXPECT_EQ(nStart, -1);
}

TEST_F(VolTest, OpeningVolumes)
{
    HANDLE h = m_vol.OpenDevVolume(1, 2048, GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_nt.FindVolume(kVol5)->nOpenHandles, 1);
    m_nt.Close(h);
    EXPECT_EQ(m_vol.OpenDevVolume(0, 5000, GENERIC_READ), INVALID_HANDLE_VALUE);
    // Names are taken up to 127 characters.
    std::wstring strLong = L"\\Device\\" + std::wstring(120, L'x');
    m_nt.AddVolume(strLong, 0, 0, 1 << 20);
    EXPECT_EQ(m_vol.OpenVolumeNt(strLong.c_str(), GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_vol.OpenVolumeNt(L"\\Device\\Nothing", GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_nt.OpenHandleCount(), 0);
}

// Image mode: the partitions of image disks are no mounted volumes.
TEST(VolImageModeTest, ImagePartitionsHaveNoVolumeNameOrLetter)
{
    TempDir dir;
    auto path = dir / "a.img";
    MakeImage(path, 512, 65536);
    WriteSector(path, 512, 0, MakeMbrSector(512, {{0x80, 0x07, 2048, 4096}}));
    ImageDiskList disks(L";" + DiskEntry(path));
    LogCapture log;
    ASSERT_TRUE(PlatGetNtSpace()->VolumesAreImageDisks());
    CVol vol;
    int32_t nNumber = 0;
    EXPECT_EQ(vol.GetPartitionNumber(&nNumber, 1, 2048), 1);
    EXPECT_EQ(nNumber, 1);
    wchar_t chLetter = 0;
    EXPECT_EQ(vol.GetDriveLetter(&chLetter, 1, 2048), 0);
    EXPECT_EQ(chLetter, L'*');
    wchar_t szBuf[128] = {};
    EXPECT_EQ(vol.GetVolumeGuid(szBuf, 128, 1, 2048), 0);
    EXPECT_EQ(vol.GetVolumeDevice(szBuf, 128, 1, 2048), 0);
    EXPECT_EQ(vol.OpenDevVolume(1, 2048, GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(vol.IsSystemVolume(1, 2048), 0);
    EXPECT_EQ(vol.GetPartitionArc(1, 2048), 1u);
    // The system itself lives on C:, which no image disk holds.
    EXPECT_EQ(vol.GetWindowsDriveLetter(), L'C');
    EXPECT_EQ(vol.GetSystemPartitionLetter(), L'C');
    EXPECT_EQ(vol.GetVolumeGuidByLetter(szBuf, 128, L'C'), 1);
    EXPECT_EQ(vol.GetVolumeGuidByLetter(szBuf, 128, L'D'), 0);
}

// Image mode with lettered partitions: the volume queries answer for them as
// for mounted volumes, one and the same volume whichever way it is asked
// (by place, by letter, by GUID), and unlettered partitions stay without.
TEST(VolImageModeTest, LetteredImagePartitionsAnswerConsistently)
{
    TempDir dir;
    auto path = dir / "a.img";
    MakeImage(path, 512, 65536);
    WriteSector(path, 512, 0, MakeMbrSector(512, {{0x80, 0x07, 2048, 4096}, {0, 0x07, 8192, 4096}}));
    ImageDiskList disks(L";" + DiskEntry(path));
    PlatSetImageLetters(L"G=disk:1:part:2");
    LogCapture log;
    CVol vol;
    wchar_t chLetter = 0;
    EXPECT_EQ(vol.GetDriveLetter(&chLetter, 1, 8192), 1);
    EXPECT_EQ(chLetter, L'G');
    EXPECT_EQ(vol.GetDriveLetter(&chLetter, 1, 2048), 0);
    EXPECT_EQ(chLetter, L'*');
    wchar_t szByPlace[128] = {}, szByLetter[128] = {}, szDevice[128] = {};
    EXPECT_EQ(vol.GetVolumeGuid(szByPlace, 128, 1, 8192), 1);
    EXPECT_EQ(vol.GetVolumeGuidByLetter(szByLetter, 128, L'G'), 1);
    EXPECT_EQ(std::wstring(szByPlace), std::wstring(szByLetter));
    EXPECT_EQ(std::wstring(szByPlace), ImageLetterVolumeGuid(L'G'));
    EXPECT_EQ(vol.GetVolumeDevice(szDevice, 128, 1, 8192), 1);
    EXPECT_EQ(std::wstring(szDevice), ImageLetterVolumeDevice(L'G'));
    HANDLE h = vol.OpenDevVolume(1, 8192, GENERIC_READ);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE)
        PlatCloseHandle(h);
    EXPECT_EQ(vol.GetVolumeGuid(szByPlace, 128, 1, 2048), 0);
    PlatSetImageLetters(nullptr);
    EXPECT_EQ(vol.GetDriveLetter(&chLetter, 1, 8192), 0);
    EXPECT_EQ(vol.GetVolumeGuidByLetter(szByLetter, 128, L'G'), 0);
}

} // namespace

TEST(VolLayoutScan, EachDisksLayoutIsReadOncePerScanAndAgainAfterATableWrite)
{
    FakeWindows win;
    auto Reads = [](uint32_t nDisk) {
        return PlatGetIoctlCount(nDisk, IOCTL_DISK_GET_DRIVE_LAYOUT) +
               PlatGetIoctlCount(nDisk, IOCTL_DISK_GET_DRIVE_LAYOUT_EX);
    };
    auto Ask = [&](int nTimes) {
        for (int i = 0; i < nTimes; ++i) {
            for (const auto& q : {std::pair<uint32_t, int64_t>{0, 2048}, {0, 10240}, {1, 2048}}) {
                int32_t nNumber = 0;
                EXPECT_EQ(win.m_vol.GetPartitionNumber(&nNumber, q.first, q.second), 1);
                EXPECT_GT(nNumber, 0);
            }
        }
    };
    struct Case {
        const char* pszName;
        bool bScan;
        bool bTableWrite;
        uint32_t nReadsPerFirstRound;  // of the four rounds of questions
    } cases[] = {
        {"no scan: every question reads", false, false, 4},
        {"one scan: read once", true, false, 1},
        {"a table written during the scan", true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::unique_ptr<CVolLayoutScan> pScan(c.bScan ? new CVolLayoutScan : nullptr);
        const uint32_t n0 = Reads(0), n1 = Reads(1);
        Ask(1);
        const uint32_t nFirst0 = Reads(0) - n0, nFirst1 = Reads(1) - n1;
        EXPECT_GT(nFirst0, 0u);
        EXPECT_GT(nFirst1, 0u);
        if (c.bTableWrite)
            InvalidateVolLayouts();
        Ask(3);
        EXPECT_EQ(Reads(0) - n0, c.nReadsPerFirstRound * nFirst0);
        EXPECT_EQ(Reads(1) - n1, c.nReadsPerFirstRound * nFirst1);
    }
    // A start missing from the layouts is looked for among the volumes: each
    // is opened once per scan, however many starts are asked for.
    win.AddVolume(0, 5, L"\\Device\\HarddiskVolume7", 7000, 512);
    CMemNtSpace::Volume* pVol = win.m_nt.FindVolume(L"\\Device\\HarddiskVolume7");
    ASSERT_NE(pVol, nullptr);
    for (bool bScan : {false, true}) {
        SCOPED_TRACE(bScan ? "in a scan" : "no scan");
        std::unique_ptr<CVolLayoutScan> pScan(bScan ? new CVolLayoutScan : nullptr);
        const int nOpens = pVol->nOpens;
        for (int i = 0; i < 3; ++i) {
            int32_t nNumber = 0;
            EXPECT_EQ(win.m_vol.GetPartitionNumber(&nNumber, 0, 7000), 1);
            EXPECT_EQ(nNumber, 5);
            EXPECT_EQ(win.m_vol.GetPartitionNumber(&nNumber, 0, 7100), 0);
        }
        EXPECT_EQ(pVol->nOpens - nOpens, bScan ? 1 : 6);
    }

    // A scan that has ended keeps nothing.
    const uint32_t n0 = Reads(0);
    Ask(1);
    EXPECT_GT(Reads(0), n0);
}
