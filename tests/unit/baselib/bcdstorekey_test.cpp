// The system store found among the loaded hives.
#include "baselib/bcdstore.h"

#include <gtest/gtest.h>

using namespace NQBASE_STATIC;

namespace {

TEST(BcdStoreKey, SystemStoreAmongLoadedHives)
{
    const std::vector<LoadedHive> hives = {
        {L"\\REGISTRY\\MACHINE\\SYSTEM", L"\\Device\\HarddiskVolume3\\Windows\\System32\\config\\SYSTEM"},
        {L"\\REGISTRY\\MACHINE\\BCD00000000", L"\\Device\\HarddiskVolume1\\Boot\\BCD"},
        {L"\\REGISTRY\\MACHINE\\OTHER", L"\\Device\\HarddiskVolume12\\Boot\\BCD"},
        {L"\\REGISTRY\\MACHINE\\EFISTORE", L"\\Device\\HarddiskVolume2\\EFI\\Microsoft\\Boot\\BCD"},
        {L"\\REGISTRY\\MACHINE\\LOWER", L"\\Device\\HarddiskVolume4\\boot\\bcd"},
        {L"\\REGISTRY\\MACHINE\\FIRST", L"\\Device\\HarddiskVolume5\\Boot\\BCD"},
        {L"\\REGISTRY\\MACHINE\\LAST", L"\\Device\\HarddiskVolume5\\Boot\\BCD"},
        {L"NOSLASH", L"\\Device\\HarddiskVolume6\\Boot\\BCD"},
        {L"", L""},
    };
    const struct {
        const wchar_t* pszDevice;
        bool bMbr;
        const wchar_t* pszKey;  // null: not found
        const wchar_t* pszPath;
    } cases[] = {
        {L"\\Device\\HarddiskVolume1", true, L"BCD00000000", L"\\Boot\\BCD"},
        {L"\\Device\\HarddiskVolume1", false, nullptr, nullptr},
        {L"\\Device\\HarddiskVolume2", false, L"EFISTORE", L"\\EFI\\Microsoft\\Boot\\BCD"},
        // The comparison is exact: another volume number or another case is another file.
        {L"\\Device\\HarddiskVolume12", true, L"OTHER", L"\\Boot\\BCD"},
        {L"\\Device\\HarddiskVolume4", true, nullptr, nullptr},
        {L"\\Device\\HarddiskVolume5", true, L"LAST", L"\\Boot\\BCD"},
        {L"\\Device\\HarddiskVolume6", true, nullptr, nullptr},
        {L"", true, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        BcdStoreInfo info;
        const bool bFound = FindSystemStore(hives, c.pszDevice, c.bMbr, &info);
        EXPECT_EQ(c.pszKey != nullptr, bFound) << c.pszDevice << c.bMbr;
        if (!bFound || !c.pszKey)
            continue;
        EXPECT_EQ(c.pszKey, info.strStoreKey);
        EXPECT_EQ(c.pszDevice, info.strDevice);
        EXPECT_EQ(c.pszPath, info.strPath);
    }
}

// The key a volume's store is loaded under: the first hive whose file is
// the volume's store file of its style, exactly; a key path without a
// backslash is passed over, and a style other than MBR or GPT finds nothing.
TEST(BcdStoreKey, KeyOfAVolumesStore)
{
    const std::vector<LoadedHive> hives = {
        {L"\\REGISTRY\\MACHINE\\SYSTEM", L"\\Device\\HarddiskVolume3\\Windows\\System32\\config\\SYSTEM"},
        {L"NOSLASH", L"\\Device\\HarddiskVolume1\\Boot\\BCD"},
        {L"\\REGISTRY\\MACHINE\\BCD00000000", L"\\Device\\HarddiskVolume1\\Boot\\BCD"},
        {L"\\REGISTRY\\MACHINE\\SECOND", L"\\Device\\HarddiskVolume1\\Boot\\BCD"},
        {L"\\REGISTRY\\MACHINE\\EFISTORE", L"\\Device\\HarddiskVolume2\\EFI\\Microsoft\\Boot\\BCD"},
        {L"\\REGISTRY\\MACHINE\\LOWER", L"\\Device\\HarddiskVolume4\\boot\\bcd"},
    };
    const struct {
        const wchar_t* pszVolume;
        int32_t nStyle;
        const wchar_t* pszKey;  // null: not found
    } cases[] = {
        {L"\\Device\\HarddiskVolume1", 0, L"BCD00000000"},
        {L"\\Device\\HarddiskVolume1", 1, nullptr},
        {L"\\Device\\HarddiskVolume1", 2, nullptr},
        {L"\\Device\\HarddiskVolume2", 1, L"EFISTORE"},
        {L"\\Device\\HarddiskVolume4", 0, nullptr},
        {L"\\Device\\HarddiskVolume3", 0, nullptr},
        {L"", 0, nullptr},
    };
    for (const auto& c : cases) {
        std::wstring strKey = L"untouched";
        const bool bFound = FindStoreKeyOfVolume(hives, c.pszVolume, c.nStyle, &strKey);
        EXPECT_EQ(bFound, c.pszKey != nullptr) << c.nStyle;
        EXPECT_EQ(strKey, c.pszKey ? std::wstring(c.pszKey) : std::wstring(L"untouched")) << c.nStyle;
    }
}

}  // namespace
