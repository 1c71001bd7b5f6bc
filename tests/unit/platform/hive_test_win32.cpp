// The hive layer's Windows backend under Wine. Wine cannot load a binary
// hive, so a hive file is only refused here (the hive logic is judged in the
// linux build); the tree operations run on a live key of the test prefix.
#include "platform/hive.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testenv.h"

namespace {

TEST(HiveWin32, FilesThatCannotBeLoadedAreRefused)
{
    zxtest::TempDir dir;
    std::unique_ptr<IPlatHive> pHive;
    EXPECT_NE(static_cast<LONG>(ERROR_SUCCESS), PlatOpenHiveFile(zxtest::NativePath(dir / "none"), false, &pHive));
    EXPECT_FALSE(pHive);
    const auto junk = dir / "junk";
    std::ofstream(junk, std::ios::binary) << std::string(8192, 'x');
    EXPECT_NE(static_cast<LONG>(ERROR_SUCCESS), PlatOpenHiveFile(zxtest::NativePath(junk), true, &pHive));
    EXPECT_FALSE(pHive);
    // Nothing stays loaded under our key names.
    HKEY h = nullptr;
    const std::wstring strName = L"ZX_HIVE_" + std::to_wstring(::GetCurrentProcessId()) + L"_0";
    EXPECT_NE(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, strName.c_str(), 0, KEY_READ, &h));
}

TEST(HiveWin32, LiveTreeKeysValuesAndTreeDelete)
{
    const std::wstring strRoot = L"SOFTWARE\\ZeltrixHiveTest" + std::to_wstring(::GetCurrentProcessId());
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, strRoot.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &h, nullptr));
    ::RegCloseKey(h);
    {
        std::unique_ptr<IPlatHive> pHive;
        EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), PlatOpenLiveTree(strRoot + L"\\Nope", false, &pHive));
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenLiveTree(strRoot, true, &pHive));
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->CreateKey(L"A\\B\\C"));
        EXPECT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->CreateKey(L"a\\b"));
        const uint8_t multi[] = {'o', 0, 'n', 0, 'e', 0, 0, 0, 0, 0};
        const uint8_t dw[4] = {0x78, 0x56, 0x34, 0x12};
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->SetValue(L"A\\B", L"List", PLAT_REG_MULTI_SZ, multi, sizeof(multi)));
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->SetValue(L"A\\B", L"Dw", PLAT_REG_DWORD, dw, 4));
        PlatHiveValue v;
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->GetValue(L"A\\B", L"List", &v));
        EXPECT_EQ(PLAT_REG_MULTI_SZ, v.nType);
        EXPECT_EQ(std::vector<uint8_t>(multi, multi + sizeof(multi)), v.data);
        std::vector<PlatHiveValue> values;
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->ListValues(L"A\\B", &values));
        EXPECT_EQ(2u, values.size());
        std::vector<std::wstring> names;
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->ListSubkeys(L"A", &names));
        EXPECT_EQ(std::vector<std::wstring>{L"B"}, names);
        EXPECT_EQ(static_cast<LONG>(ERROR_INVALID_PARAMETER), pHive->DeleteTree(L""));
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->DeleteTree(L"A\\B"));
        EXPECT_EQ(static_cast<LONG>(ERROR_FILE_NOT_FOUND), pHive->KeyExists(L"A\\B"));
        EXPECT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->KeyExists(L"A"));
        EXPECT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->Commit());

        std::unique_ptr<IPlatHive> pRead;
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenLiveTree(strRoot, false, &pRead));
        EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), pRead->CreateKey(L"X"));
        EXPECT_EQ(static_cast<LONG>(ERROR_ACCESS_DENIED), pRead->SetValue(L"A", L"v", PLAT_REG_DWORD, dw, 4));
    }
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, strRoot.c_str());
}

}  // namespace
