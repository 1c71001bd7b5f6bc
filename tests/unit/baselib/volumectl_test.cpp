// Volumes by their NT device names over an in-memory object namespace: the
// volume map and its lookups, drive letters, and the lock and dismount order
// of an open volume.
#include "baselib/volumectl.h"

#include <gtest/gtest.h>

#include <utility>

#include "engine/winsvc/vol.h"
#include "platform/ntspace_mem.h"

using namespace NQBASE_STATIC;

namespace {

const wchar_t* const VOL1 = L"\\Device\\HarddiskVolume1";
const wchar_t* const VOL2 = L"\\Device\\HarddiskVolume2";
const wchar_t* const VOL3 = L"\\Device\\HarddiskVolume3";
const wchar_t* const DMVOL = L"\\Device\\HarddiskDmVolumes\\PcDg0\\BlockVolume2";

// Volumes of the namespace have no place on a disk here; the engine's own
// search for one would walk every disk and partition link for nothing.
class NowhereVol : public CVol {
public:
    int GetVolumePosition(const wchar_t*, uint32_t* pDisk, int64_t* pStartSector) override
    {
        *pDisk = 0xFFFFFFFFu;
        *pStartSector = -1;
        return 0;
    }
};

class VolumeNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetObjectVol(&m_vol);
        // In listing order. The second letter of volume 1 wins; volume 3
        // has no letter; shadow copies and non-volume devices are no volumes.
        const std::pair<const wchar_t*, const wchar_t*> links[] = {
            {L"C:", VOL1},
            {L"Volume{11111111-2222-3333-4444-555555555555}", VOL1},
            {L"PhysicalDrive0", L"\\Device\\Harddisk0\\DR0"},
            {L"STORAGE#Volume#{aa}#0000000000100000#{53f5630d}", VOL2},
            {L"HarddiskVolumeShadowCopy1", L"\\Device\\HarddiskVolumeShadowCopy1"},
            {L"Volume{99999999-2222-3333-4444-555555555555}", L"\\Device\\HarddiskVolumeShadowCopy1"},
            {L"E:", VOL1},
            {L"STORAGE#Volume#{bb}#0000000000200000#{53f5630d}", VOL3},
            {L"Volume{66666666-2222-3333-4444-555555555555}", DMVOL},
            {L"D:", VOL2},
        };
        for (const auto& link : links)
            m_space.AddLink(std::wstring(L"\\GLOBAL??\\") + link.first, link.second);
    }
    void TearDown() override { SetObjectVol(nullptr); }

    CMemNtSpace m_space;
    CScopedNtSpace m_scope {&m_space};
    NowhereVol m_vol;
};

TEST_F(VolumeNames, MapHoldsEveryVolumeOnceWithItsNames)
{
    VolumeControl vc;
    std::vector<VolumeMapEntry> map;
    ASSERT_TRUE(vc.GetVolumeList(&map));
    struct Row {
        const wchar_t* pszDevice;
        const wchar_t* pszVolume;
        const wchar_t* pszStorage;
        const wchar_t* pszLetter;
    };
    const Row rows[] = {
        {VOL1, L"Volume{11111111-2222-3333-4444-555555555555}", L"", L"E:"},
        {VOL2, L"", L"STORAGE#Volume#{aa}#0000000000100000#{53f5630d}", L"D:"},
        {VOL3, L"", L"STORAGE#Volume#{bb}#0000000000200000#{53f5630d}", L""},
        {DMVOL, L"Volume{66666666-2222-3333-4444-555555555555}", L"", L""},
    };
    ASSERT_EQ(std::size(rows), map.size());
    for (size_t i = 0; i < map.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].pszDevice, map[i].strDevice);
        EXPECT_EQ(rows[i].pszVolume, map[i].strVolumeName);
        EXPECT_EQ(rows[i].pszStorage, map[i].strStorageName);
        EXPECT_EQ(rows[i].pszLetter, map[i].strLetter);
    }
}

TEST_F(VolumeNames, LookupsByDevice)
{
    VolumeControl vc;
    std::wstring str;
    EXPECT_TRUE(vc.GetVolumeGuidOfDevice(VOL1, &str));
    EXPECT_EQ(L"Volume{11111111-2222-3333-4444-555555555555}", str);
    // Found with an empty field is still found.
    EXPECT_TRUE(vc.GetVolumeGuidOfDevice(VOL2, &str));
    EXPECT_EQ(L"", str);
    EXPECT_TRUE(vc.GetStorageNameOfDevice(VOL3, &str));
    EXPECT_EQ(L"STORAGE#Volume#{bb}#0000000000200000#{53f5630d}", str);
    EXPECT_TRUE(vc.GetLetterOfDevice(VOL2, &str));
    EXPECT_EQ(L"D:", str);
    // No letter, a shadow copy, a device that differs in case only.
    EXPECT_FALSE(vc.GetLetterOfDevice(VOL3, &str));
    EXPECT_FALSE(vc.GetVolumeGuidOfDevice(L"\\Device\\HarddiskVolumeShadowCopy1", &str));
    EXPECT_FALSE(vc.GetVolumeGuidOfDevice(L"\\device\\harddiskvolume1", &str));

    EXPECT_TRUE(vc.GetDynamicVolume(L"\\Device\\HarddiskDmVolumes\\OtherDg0\\Volume2", &str));
    EXPECT_EQ(DMVOL, str);
    EXPECT_FALSE(vc.GetDynamicVolume(L"\\Device\\HarddiskDmVolumes\\PcDg0\\Volume3", &str));
    EXPECT_FALSE(vc.GetDynamicVolume(L"\\Device\\HarddiskDmVolumes\\PcDg0\\BlockVolume2", &str));
}

TEST(VolumeMap, NamesAndTargetsTable)
{
    struct Row {
        const wchar_t* pszName;
        const wchar_t* pszTarget;
        bool bNewVolume;
    };
    const Row rows[] = {
        {L"Volume{a}", L"\\Device\\HarddiskVolume7", true},
        {L"Volume{b}", L"\\Device\\HarddiskDmVolumes\\X\\BlockVolume1", true},
        {L"Volume{c}", L"\\Device\\HarddiskVolumeShadowCopy12", false},
        {L"CdRom0", L"\\Device\\CdRom0", false},
        {L"Volume{d}", L"\\Device\\Harddisk0\\Partition1", false},
        // A volume already in the map gains names, not another entry.
        {L"Z:", L"\\Device\\HarddiskVolume7", false},
        {L"Global", L"\\Device\\HarddiskVolume7", false},
    };
    std::vector<VolumeMapEntry> map;
    for (const Row& row : rows) {
        size_t nBefore = map.size();
        AddVolumeMapLink(&map, row.pszName, row.pszTarget);
        EXPECT_EQ(row.bNewVolume ? nBefore + 1 : nBefore, map.size()) << row.pszName;
    }
    ASSERT_EQ(2u, map.size());
    EXPECT_EQ(L"Volume{a}", map[0].strVolumeName);
    EXPECT_EQ(L"Z:", map[0].strLetter);
    EXPECT_EQ(L"", map[0].strStorageName);
}

TEST(VolumeMap, DriveLettersFromMask)
{
    auto letters = DriveLettersFromMask((1u << 2) | (1u << 25) | (1u << 26));
    ASSERT_EQ(26u, letters.size());
    EXPECT_EQ(L"A:", letters[0].strName);
    EXPECT_EQ(L"Z:", letters[25].strName);
    for (size_t i = 0; i < letters.size(); ++i)
        EXPECT_EQ(i == 2 || i == 25, letters[i].bInUse) << i;
}

class OpenVolume : public VolumeNames {
protected:
    void SetUp() override
    {
        VolumeNames::SetUp();
        m_pVol = &m_space.AddVolume(VOL1, 0, 1 << 20, 64 << 20);
    }
    CMemNtSpace::Volume* m_pVol = nullptr;
};

TEST_F(OpenVolume, LockComesBeforeEveryDismount)
{
    struct Row {
        const char* pszCase;
        int nLockRefusals;
        bool bLockFirst;   // Lock before Dismount
        bool bResult;      // of the last call
        int nLockCalls;
        int nDismountCalls;
    };
    const Row rows[] = {
        {"lock", 0, true, true, 1, 1},
        {"lock refused", -1, true, false, 1, 0},
        {"dismount takes the lock", 0, false, true, 1, 1},
        {"dismount without a lock", -1, false, false, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszCase);
        *m_pVol = CMemNtSpace::Volume {m_pVol->strDevice};
        m_pVol->nLockRefusals = row.nLockRefusals;
        VolumeControl vc;
        ASSERT_TRUE(vc.Open(VOL1));
        bool bResult = row.bLockFirst ? vc.Lock() : vc.Dismount();
        EXPECT_EQ(row.bResult, bResult);
        EXPECT_EQ(row.nLockCalls, m_pVol->nLockCalls);
        EXPECT_EQ(row.nDismountCalls, m_pVol->nDismountCalls);
        EXPECT_EQ(row.bResult, m_pVol->bLocked);
    }
    // Held: a second dismount needs no second lock; unlock lets go.
    *m_pVol = CMemNtSpace::Volume {m_pVol->strDevice};
    VolumeControl vc;
    ASSERT_TRUE(vc.Open(VOL1));
    ASSERT_TRUE(vc.Lock());
    EXPECT_TRUE(vc.Dismount());
    EXPECT_EQ(1, m_pVol->nLockCalls);
    EXPECT_EQ(2, m_pVol->nDismountCalls);
    EXPECT_TRUE(vc.Unlock());
    EXPECT_FALSE(m_pVol->bLocked);
    EXPECT_EQ(1, m_pVol->nOpenHandles);
    EXPECT_TRUE(vc.Close());
    EXPECT_EQ(0, m_pVol->nOpenHandles);
}

TEST_F(OpenVolume, RefusalsWithTheirReasons)
{
    VolumeControl vc;
    uint8_t buf[512] = {};
    // Nothing open.
    EXPECT_FALSE(vc.Lock());
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), vc.LastError());
    EXPECT_FALSE(vc.Read(buf, 512, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), vc.LastError());
    EXPECT_FALSE(vc.Open(L"\\Device\\HarddiskVolume9"));
    EXPECT_FALSE(vc.Open(L""));
    EXPECT_FALSE(vc.OpenByDosName(L"Q:"));
    EXPECT_FALSE(vc.OpenByDosName(L"..\\C:"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), vc.LastError());
    // Open by a letter; an empty read is refused before any I/O.
    ASSERT_TRUE(vc.OpenByDosName(L"E:"));
    EXPECT_EQ(1, m_pVol->nOpens);
    EXPECT_FALSE(vc.Read(buf, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), vc.LastError());
    // A letter must look like one before the volume is searched.
    EXPECT_FALSE(vc.MountAt(VOL1, L"X"));
    EXPECT_FALSE(vc.MountAt(VOL1, L"1:"));
    EXPECT_EQ(0, m_space.m_nSetMountPointCalls);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), vc.LastError());
}

TEST_F(VolumeNames, UnmountRemovesTheLetterOnly)
{
    VolumeControl vc;
    EXPECT_TRUE(vc.Unmount(L"D:"));
    EXPECT_FALSE(m_space.HasObject(L"\\GLOBAL??\\D:"));
    EXPECT_TRUE(m_space.HasObject(L"\\GLOBAL??\\STORAGE#Volume#{aa}#0000000000100000#{53f5630d}"));
    EXPECT_FALSE(vc.Unmount(L"D:"));
    std::wstring str;
    EXPECT_FALSE(vc.GetLetterOfDevice(VOL2, &str));
}

}  // namespace
