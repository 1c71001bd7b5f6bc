// The volume-snapshot records of the running system in the windows build: a
// key of the live registry, here the one of the Wine prefix the tests run in,
// deleted with the registry's ordinary calls (no driver) and read back with
// them. A neighbour key stands beside it and must stay.
#include <gtest/gtest.h>

#include <string>

#include "engine/exec/optsvc.h"
#include "platform/device.h"
#include "platform/win.h"
#include "testenv.h"

namespace {

const wchar_t* const kStorageKey = L"SYSTEM\\CurrentControlSet\\Enum\\STORAGE";
const wchar_t* const kSnapshotKey = L"SYSTEM\\CurrentControlSet\\Enum\\STORAGE\\VolumeSnapshot";
const wchar_t* const kNeighbourKey = L"SYSTEM\\CurrentControlSet\\Enum\\STORAGE\\ZeltrixNeighbourTest";

bool KeyExists(const wchar_t* pszKey)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

bool MakeKeyWithValue(const std::wstring& strKey)
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, strKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const DWORD dw = 1;
    const bool bOk = RegSetValueExW(h, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), sizeof(dw)) ==
                     ERROR_SUCCESS;
    RegCloseKey(h);
    return bOk;
}

TEST(VolumeSnapshotRecords, DeletedWithOrdinaryRegistryCallsNeighboursStay)
{
    ASSERT_FALSE(PlatIsImageMode());
    const bool bHadStorage = KeyExists(kStorageKey);
    ASSERT_TRUE(MakeKeyWithValue(std::wstring(kSnapshotKey) + L"\\{volume-a}\\Sub"));
    ASSERT_TRUE(MakeKeyWithValue(std::wstring(kSnapshotKey) + L"\\{volume-b}"));
    ASSERT_TRUE(MakeKeyWithValue(kNeighbourKey));

    EXPECT_EQ(CleanDriveLatterInfo(), 1);
    EXPECT_FALSE(KeyExists(kSnapshotKey));
    EXPECT_TRUE(KeyExists(kNeighbourKey));
    // No records left is no failure.
    EXPECT_EQ(CleanDriveLatterInfo(), 1);

    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kNeighbourKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kNeighbourKey);
    if (!bHadStorage)
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kStorageKey);
}

}  // namespace
