// A small Windows for the volume-service tests: two image disks and an
// in-memory namespace that names their partitions the way Windows would.
//
//   disk 0 (512-byte sectors, MBR): primary 2048 (#1, C:), extended 8192
//     holding a logical partition at 10240 (#3), primary 30000 (#2)
//   disk 1 (4096-byte sectors, GPT): 256 (#1, E:), 2048 (#2, F:)
//
// Volumes: HarddiskVolume1..5 for the five partitions in that order, each
// with a GUID link; C: is the system partition.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "diskimage.h"
#include "platform/clock.h"
#include "platform/ntspace_mem.h"
#include "engine/winsvc/sys.h"
#include "testenv.h"
#include "engine/winsvc/vol.h"

namespace zxtest {

constexpr const wchar_t* kVol1 = L"\\Device\\HarddiskVolume1";
constexpr const wchar_t* kVol2 = L"\\Device\\HarddiskVolume2";
constexpr const wchar_t* kVol3 = L"\\Device\\HarddiskVolume3";
constexpr const wchar_t* kVol4 = L"\\Device\\HarddiskVolume4";
constexpr const wchar_t* kVol5 = L"\\Device\\HarddiskVolume5";
constexpr const wchar_t* kGuid1 = L"{11111111-2222-3333-4444-000000000001}";
constexpr const wchar_t* kGuid2 = L"{11111111-2222-3333-4444-000000000002}";
constexpr const wchar_t* kGuid3 = L"{11111111-2222-3333-4444-000000000003}";
constexpr const wchar_t* kGuid4 = L"{11111111-2222-3333-4444-000000000004}";
constexpr const wchar_t* kGuid5 = L"{11111111-2222-3333-4444-000000000005}";

// System services whose WinPE answer the test chooses.
class CTestSys : public CSys {
public:
    int IsWinPE() override { return m_bWinPE; }
    int m_bWinPE = 0;
};

class FakeWindows {
public:
    FakeWindows()
    {
        namespace fs = std::filesystem;
        fs::path disk0 = m_dir / "disk0.img";
        MakeImage(disk0, 512, 65536);
        WriteSector(disk0, 512, 0,
                    MakeMbrSector(512, {{0x80, 0x07, 2048, 4096}, {0, 0x0F, 8192, 16384}, {0, 0x07, 30000, 2000}},
                                  true, 0x12345678));
        WriteSector(disk0, 512, 8192, MakeMbrSector(512, {{0, 0x07, 2048, 4096}}));
        fs::path disk1 = m_dir / "disk1.img";
        MakeImage(disk1, 4096, 8192);
        WriteGpt(disk1, 4096, 8192,
                 {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 256, 1279, "a"},
                  {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 4095, "b"}},
                 "01020304-0506-0708-090A-0B0C0D0E0F10");
        m_strDisk0 = DiskEntry(disk0);
        m_strDisk1 = DiskEntry(disk1, "sector=4096");
        m_pDisks = std::make_unique<ImageDiskList>(m_strDisk0 + L";" + m_strDisk1);

        m_nt.AddDirectory(L"\\GLOBAL??");
        m_nt.AddDirectory(L"\\ArcName");
        AddVolume(0, 1, kVol1, 2048, 512);
        AddVolume(0, 2, kVol2, 30000, 512);
        AddVolume(0, 3, kVol3, 10240, 512);
        AddVolume(1, 1, kVol4, 256, 4096);
        AddVolume(1, 2, kVol5, 2048, 4096);
        m_nt.AddLink(L"\\Device\\Harddisk0\\Partition0", L"\\Device\\Harddisk0\\DR0");
        m_nt.AddLink(L"\\Device\\Harddisk1\\Partition0", L"\\Device\\Harddisk1\\DR1");
        // Entries a walk has to pass over before the right one.
        m_nt.AddLink(L"\\GLOBAL??\\PhysicalDrive0", L"\\Device\\Harddisk0\\DR0");
        m_nt.SetVolumeGuid(L"\\Device\\CdRom0", L"{99999999-0000-0000-0000-000000000000}");
        m_nt.SetVolumeGuid(kVol1, kGuid1);
        m_nt.SetVolumeGuid(kVol2, kGuid2);
        m_nt.SetVolumeGuid(kVol3, kGuid3);
        m_nt.SetVolumeGuid(kVol4, kGuid4);
        m_nt.SetVolumeGuid(kVol5, kGuid5);
        m_nt.AddLink(std::wstring(L"\\GLOBAL??\\STORAGE#Volume#{aaaa}#0000000000100000#") + kGuid1, kVol1);
        m_nt.SetLetter(L'C', kVol1);
        m_nt.SetLetter(L'E', kVol4);
        m_nt.SetLetter(L'F', kVol5);
        m_nt.SetRegString(L"System\\Setup", L"SystemPartition", kVol1);
        m_nt.m_strWindowsFolder = L"C:\\Windows";
        SetObjectSys(&m_sys);
    }
    ~FakeWindows() { SetObjectSys(nullptr); }

    // Volume of partition nPart of disk nDisk at nStart (the disk's sectors).
    CMemNtSpace::Volume& AddVolume(uint32_t nDisk, uint32_t nPart, const wchar_t* pszDevice, int64_t nStart,
                                   uint32_t nBytesPerSector)
    {
        m_nt.AddPartitionLink(nDisk, nPart, pszDevice);
        return m_nt.AddVolume(pszDevice, nDisk, nStart * nBytesPerSector, int64_t(1) << 20, nBytesPerSector);
    }

    TempDir m_dir;
    std::wstring m_strDisk0;
    std::wstring m_strDisk1;
    std::unique_ptr<ImageDiskList> m_pDisks;
    CMemNtSpace m_nt;
    CScopedNtSpace m_scope {&m_nt};
    CTestSys m_sys;
    CVol m_vol;
    CManualClock m_clock;
    CScopedClock m_clockScope {&m_clock};
};

} // namespace zxtest
