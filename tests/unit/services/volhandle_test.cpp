// Volume handles and the volume-link map on an in-memory NT namespace: the
// sector size and start sector a handle learns, the rows of the map, and the
// two searches for the volume at a start sector of a disk.
#include "services/volhandle.h"

#include <gtest/gtest.h>

#include "platform/ntspace_mem.h"

namespace {

const wchar_t* const kGuidE = L"{11111111-2222-3333-4444-555555555555}";
const wchar_t* const kGuidF = L"{66666666-7777-8888-9999-000000000000}";

// Disk 1 (4096 bytes per sector): E: at byte 1 MiB, F: at 65 MiB with a
// storage name; disk 2 (512): a volume without a letter at sector 2048.
class VolumeLinks : public ::testing::Test {
protected:
    VolumeLinks() : m_scope(&m_nt)
    {
        m_nt.AddLink(L"\\GLOBAL??\\PhysicalDrive1", L"\\Device\\Harddisk1\\DR1");
        m_nt.AddVolume(L"\\Device\\HarddiskVolume3", 1, 1 << 20, 64 << 20, 4096);
        m_nt.SetLetter(L'E', L"\\Device\\HarddiskVolume3");
        m_nt.SetVolumeGuid(L"\\Device\\HarddiskVolume3", kGuidE);
        m_nt.AddVolume(L"\\Device\\HarddiskVolume4", 1, 65 << 20, 64 << 20, 4096);
        m_nt.SetLetter(L'F', L"\\Device\\HarddiskVolume4");
        m_nt.SetVolumeGuid(L"\\Device\\HarddiskVolume4", kGuidF);
        m_nt.AddLink(L"\\GLOBAL??\\STORAGE#Volume#{aa}#0000000004100000", L"\\Device\\HarddiskVolume4");
        m_nt.AddVolume(L"\\Device\\HarddiskVolume5", 2, 2048 * 512, 8 << 20, 512);
        m_nt.AddLink(L"\\GLOBAL??\\STORAGE#Volume#{bb}#0000000000100000", L"\\Device\\HarddiskVolume5");
    }

    CMemNtSpace m_nt;
    CScopedNtSpace m_scope;
};

TEST_F(VolumeLinks, MapRowsInDirectoryOrder)
{
    std::vector<std::wstring> guids;
    std::vector<std::wstring> devices;
    std::vector<std::wstring> storage;
    ASSERT_TRUE(CVolumeHandle::EnumVolumeLinks(&guids, &devices, &storage));
    // A letter gives a row with both names empty; the disk link is no volume.
    EXPECT_EQ((std::vector<std::wstring> {L"", L"\\??\\Volume" + std::wstring(kGuidE), L"",
                                          L"\\??\\Volume" + std::wstring(kGuidF), L"", L""}),
              guids);
    EXPECT_EQ((std::vector<std::wstring> {L"\\Device\\HarddiskVolume3", L"\\Device\\HarddiskVolume3",
                                          L"\\Device\\HarddiskVolume4", L"\\Device\\HarddiskVolume4",
                                          L"\\Device\\HarddiskVolume4", L"\\Device\\HarddiskVolume5"}),
              devices);
    EXPECT_EQ((std::vector<std::wstring> {L"", L"", L"", L"", L"\\\\.\\STORAGE#Volume#{aa}#0000000004100000",
                                          L"\\\\.\\STORAGE#Volume#{bb}#0000000000100000"}),
              storage);
}

TEST_F(VolumeLinks, HandleLearnsSectorSizeAndStart)
{
    CVolumeHandle volume;
    ASSERT_TRUE(volume.Open(L"\\\\.\\F:"));
    EXPECT_EQ(4096u, volume.m_nSectorSize);
    uint64_t nStart = 0;
    ASSERT_TRUE(volume.GetStartSector(&nStart));
    EXPECT_EQ(uint64_t(65 << 20) / 4096, nStart);
    int32_t nDisk = -1;
    ASSERT_TRUE(volume.GetDiskNumber(&nDisk));
    EXPECT_EQ(1, nDisk);
    EXPECT_EQ(1, m_nt.FindVolume(L"\\Device\\HarddiskVolume4")->nOnlineCalls);
    EXPECT_TRUE(volume.Close());
    EXPECT_EQ(nullptr, volume.m_hDevice);
    EXPECT_EQ(0, m_nt.OpenHandleCount());

    // A volume whose disk cannot be asked still opens, at 512 bytes, and
    // has no start sector.
    m_nt.FindVolume(L"\\Device\\HarddiskVolume3")->bDeviceNumber = false;
    ASSERT_TRUE(volume.OpenNtPath(L"\\??\\Volume" + std::wstring(kGuidE)));
    EXPECT_EQ(512u, volume.m_nSectorSize);
    EXPECT_FALSE(volume.GetStartSector(&nStart));
    volume.Close();

    CVolumeHandle shortPath;
    EXPECT_FALSE(shortPath.OpenNtPath(L"\\?"));
    EXPECT_FALSE(shortPath.Open(L"\\\\.\\Q:"));
    EXPECT_EQ(nullptr, shortPath.m_hDevice);
    EXPECT_EQ(0, m_nt.OpenHandleCount());
}

TEST_F(VolumeLinks, SearchesFindTheVolumeAtItsStart)
{
    struct Case {
        const char* pszName;
        bool bGuid;
        int32_t nDisk;
        uint64_t nStart;
        std::wstring strFound;  // empty: not found
    };
    const Case cases[] = {
        {"first volume by GUID", true, 1, 256, L"\\??\\Volume" + std::wstring(kGuidE)},
        {"second volume by GUID", true, 1, (65u << 20) / 4096, L"\\??\\Volume" + std::wstring(kGuidF)},
        {"storage name", false, 1, (65u << 20) / 4096, L"\\\\.\\STORAGE#Volume#{aa}#0000000004100000"},
        {"storage name on another disk", false, 2, 2048, L"\\\\.\\STORAGE#Volume#{bb}#0000000000100000"},
        {"volume without GUID name", true, 2, 2048, L""},
        {"wrong disk", true, 2, 256, L""},
        {"no volume there", false, 1, 257, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CVolumeHandle volume;
        std::wstring strPath = L"unchanged";
        const bool bFound = c.bGuid ? volume.FindVolumeByGuidName(c.nDisk, c.nStart, &strPath)
                                    : volume.FindVolumeByStorageName(c.nDisk, c.nStart, &strPath);
        EXPECT_EQ(!c.strFound.empty(), bFound);
        EXPECT_EQ(c.strFound.empty() ? L"unchanged" : c.strFound, strPath);
        EXPECT_EQ(nullptr, volume.m_hDevice);
        EXPECT_EQ(0, m_nt.OpenHandleCount());
    }
}

}  // namespace
