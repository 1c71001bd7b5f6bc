// The registry key wrapper on live keys of the test prefix (Wine's registry).
#include "baselib/regkeyctl.h"

#include <sddl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NQBASE_STATIC;

namespace {

class RegKeyControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strRoot = L"SOFTWARE\\ZeltrixRegKeyTest" + std::to_wstring(::GetCurrentProcessId());
        HKEY h = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_strRoot.c_str(), 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, &h, nullptr));
        ::RegCloseKey(h);
    }
    void TearDown() override { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_strRoot.c_str()); ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_strRoot.c_str()); }

    bool Exists(const std::wstring& strBelowRoot)
    {
        HKEY h = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (m_strRoot + L"\\" + strBelowRoot).c_str(), REG_OPTION_OPEN_LINK,
                            KEY_READ, &h) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(h);
        return true;
    }

    void Make(const std::wstring& strBelowRoot)
    {
        HKEY h = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (m_strRoot + L"\\" + strBelowRoot).c_str(), 0,
                                                   nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr));
        ::RegCloseKey(h);
    }

    DWORD RawType(const std::wstring& strName, std::vector<uint8_t>* pData)
    {
        HKEY h = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_strRoot.c_str(), 0, KEY_READ, &h));
        DWORD dwType = 0;
        DWORD cb = 0;
        ::RegQueryValueExW(h, strName.c_str(), nullptr, &dwType, nullptr, &cb);
        pData->assign(cb, 0);
        ::RegQueryValueExW(h, strName.c_str(), nullptr, &dwType, pData->data(), &cb);
        ::RegCloseKey(h);
        return dwType;
    }

    std::wstring m_strRoot;
};

TEST_F(RegKeyControlTest, TypedValuesAndLists)
{
    RegKeyControl key;
    ASSERT_TRUE(key.OpenKey(HKEY_LOCAL_MACHINE, m_strRoot));
    ASSERT_TRUE(key.SetDword(L"Dw", 0x12345678));
    ASSERT_TRUE(key.SetString(L"Text", L"boot"));
    ASSERT_TRUE(key.SetString(L"Other", L"x"));
    const uint8_t bin[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(key.SetBinary(L"Bin", bin, sizeof(bin)));
    EXPECT_FALSE(key.SetBinary(L"Empty", bin, 0));
    ASSERT_TRUE(key.SetMultiString(L"None", {}));
    ASSERT_TRUE(key.SetMultiString(L"Two", {L"ab", L"c"}));

    std::vector<uint8_t> raw;
    // Each value's registry type and bytes as the registry keeps them.
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), RawType(L"Dw", &raw));
    EXPECT_EQ((std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}), raw);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), RawType(L"Text", &raw));
    EXPECT_EQ(10u, raw.size());
    EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), RawType(L"None", &raw));
    EXPECT_EQ(2u, raw.size());
    EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), RawType(L"Two", &raw));
    EXPECT_EQ(12u, raw.size());
    EXPECT_EQ(static_cast<DWORD>(REG_NONE), RawType(L"Empty", &raw));

    std::wstring strText;
    EXPECT_TRUE(key.GetString(L"Text", &strText));
    EXPECT_EQ(L"boot", strText);
    EXPECT_FALSE(key.GetString(L"Dw", &strText));
    std::vector<std::wstring> texts;
    EXPECT_TRUE(key.GetMultiString(L"Two", &texts));
    EXPECT_EQ((std::vector<std::wstring>{L"ab", L"c"}), texts);
    EXPECT_TRUE(key.GetMultiString(L"None", &texts));
    EXPECT_TRUE(texts.empty());
    EXPECT_FALSE(key.GetMultiString(L"Text", &texts));
    std::vector<uint8_t> data;
    EXPECT_TRUE(key.GetBinary(L"Bin", &data));
    EXPECT_EQ(std::vector<uint8_t>(bin, bin + 5), data);
    EXPECT_TRUE(key.GetBinary(L"Dw", &data));
    EXPECT_EQ(4u, data.size());
    EXPECT_FALSE(key.GetBinary(L"Missing", &data));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());

    std::vector<std::wstring> names;
    EXPECT_TRUE(key.EnumStringValues(&names, &texts));
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ(2u, texts.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i] == L"Text" ? L"boot" : L"x", texts[i]) << names[i];

    EXPECT_TRUE(key.CreateKey(L"Sub"));
    EXPECT_TRUE(key.CreateKey(L"Sub"));
    EXPECT_TRUE(key.EnumSubKeys(&names));
    EXPECT_EQ(std::vector<std::wstring>{L"Sub"}, names);
    EXPECT_TRUE(key.CloseKey(false));
    EXPECT_FALSE(key.CloseKey(false));

    // A key opened for reading is read, never written.
    ASSERT_TRUE(key.OpenKey(HKEY_LOCAL_MACHINE, m_strRoot, true));
    EXPECT_TRUE(key.GetString(L"Text", &strText));
    EXPECT_FALSE(key.SetDword(L"Dw", 1));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
    EXPECT_TRUE(key.CloseKey(false));

    EXPECT_FALSE(key.OpenKey(HKEY_LOCAL_MACHINE, m_strRoot + L"\\Missing"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());
    EXPECT_FALSE(key.IsOpen());
}

// Deepest first, every key of the tree; a link below it goes as a link and
// what it points to stays.
TEST_F(RegKeyControlTest, DeleteKeyTreeBreadthFirstWithoutFollowingLinks)
{
    for (const wchar_t* psz : {L"T\\A\\B\\C", L"T\\A\\D", L"T\\E", L"Leaf", L"Target\\Kept"})
        Make(psz);
    HKEY hLink = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (m_strRoot + L"\\T\\Link").c_str(), 0, nullptr,
                                               REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr,
                                               &hLink, nullptr));
    const std::wstring strTarget = L"\\Registry\\Machine\\" + m_strRoot + L"\\Target";
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(hLink, L"SymbolicLinkValue", 0, REG_LINK,
                                              reinterpret_cast<const BYTE*>(strTarget.data()),
                                              static_cast<DWORD>(strTarget.size() * sizeof(wchar_t))));
    ::RegCloseKey(hLink);
    // The link leads to its target when opened by name.
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (m_strRoot + L"\\T\\Link\\Kept").c_str(), 0,
                                             KEY_READ, &h));
    ::RegCloseKey(h);

    RegKeyControl key;
    EXPECT_TRUE(key.DeleteKeyTree(HKEY_LOCAL_MACHINE, m_strRoot + L"\\T"));
    EXPECT_FALSE(Exists(L"T"));
    EXPECT_FALSE(Exists(L"T\\Link"));
    EXPECT_TRUE(Exists(L"Target\\Kept"));
    EXPECT_TRUE(Exists(L"Leaf"));

    EXPECT_TRUE(key.DeleteKeyTree(HKEY_LOCAL_MACHINE, m_strRoot + L"\\Leaf"));
    EXPECT_FALSE(Exists(L"Leaf"));
    EXPECT_FALSE(key.DeleteKeyTree(HKEY_LOCAL_MACHINE, m_strRoot + L"\\Leaf"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());
    EXPECT_TRUE(Exists(L"Target"));
}

std::vector<uint8_t> DaclOf(const std::wstring& strPath)
{
    HKEY h = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, strPath.c_str(), 0, READ_CONTROL, &h));
    std::vector<uint8_t> sd(4096);
    DWORD cb = 4096;
    EXPECT_EQ(ERROR_SUCCESS, ::RegGetKeySecurity(h, DACL_SECURITY_INFORMATION, sd.data(), &cb));
    ::RegCloseKey(h);
    sd.resize(cb);
    return sd;
}

std::vector<uint8_t> FromSddl(const wchar_t* pszSddl)
{
    PSECURITY_DESCRIPTOR pSd = nullptr;
    ULONG cb = 0;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(pszSddl, SDDL_REVISION_1, &pSd, &cb));
    std::vector<uint8_t> sd(static_cast<uint8_t*>(pSd), static_cast<uint8_t*>(pSd) + cb);
    ::LocalFree(pSd);
    return sd;
}

// The access list recorded at open goes back on close, byte for byte; a
// descriptor given for a new sub-key is that key's alone.
TEST_F(RegKeyControlTest, AccessListRestoredOnClose)
{
    const std::vector<uint8_t> before = DaclOf(m_strRoot);
    RegKeyControl key;
    ASSERT_TRUE(key.OpenKey(HKEY_LOCAL_MACHINE, m_strRoot));
    std::vector<uint8_t> recorded;
    ASSERT_TRUE(key.GetSavedSecurity(&recorded));
    EXPECT_EQ(before, recorded);

    // Someone else changes the list while the key is open.
    const std::vector<uint8_t> other = FromSddl(L"D:P(A;;KA;;;BA)(A;;KR;;;WD)");
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_strRoot.c_str(), 0, WRITE_DAC, &h));
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, const_cast<uint8_t*>(other.data())));
    ::RegCloseKey(h);
    ASSERT_NE(before, DaclOf(m_strRoot));

    // A sub-key made with a descriptor gets it; the recorded list stays the open key's.
    ASSERT_TRUE(key.CreateKey(L"Guarded", &other));
    EXPECT_EQ(DaclOf(m_strRoot), DaclOf(m_strRoot + L"\\Guarded"));
    ASSERT_TRUE(key.GetSavedSecurity(&recorded));
    EXPECT_EQ(before, recorded);
    EXPECT_FALSE(key.SetSavedSecurity(std::vector<uint8_t>(16, 0)));

    ASSERT_TRUE(key.CloseKey(true));
    EXPECT_EQ(before, DaclOf(m_strRoot));
    // Closing right after opening writes back the list the key had.
    ASSERT_TRUE(key.OpenKey(HKEY_LOCAL_MACHINE, m_strRoot));
    ASSERT_TRUE(key.CloseKey(true));
    EXPECT_EQ(before, DaclOf(m_strRoot));
}

TEST_F(RegKeyControlTest, MoreValueKindsAndDeletes)
{
    RegistryControl key;
    ASSERT_TRUE(key.OpenKey(HKEY_LOCAL_MACHINE, m_strRoot));
    ASSERT_TRUE(key.SetDword(L"Count", 0x01020304));
    ASSERT_TRUE(key.SetString(L"Text", L"abc"));
    ASSERT_TRUE(key.SetExpandString(L"Path", L"%SystemRoot%\\x"));
    DWORD dw = 0;
    EXPECT_TRUE(key.GetDword(L"Count", &dw));
    EXPECT_EQ(0x01020304u, dw);
    // A text is no number, and an expandable text no plain one.
    EXPECT_FALSE(key.GetDword(L"Text", &dw));
    std::wstring str;
    EXPECT_TRUE(key.GetExpandString(L"Path", &str));
    EXPECT_EQ(L"%SystemRoot%\\x", str);
    EXPECT_FALSE(key.GetString(L"Path", &str));
    std::vector<uint8_t> data;
    EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), RawType(L"Path", &data));
    DWORD dwType = 0;
    DWORD cb = 0;
    ASSERT_TRUE(key.QueryValueInfo(L"Text", &dwType, &cb));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), dwType);
    EXPECT_EQ(8u, cb);

    std::vector<std::wstring> names;
    ASSERT_TRUE(key.EnumValueNames(&names));
    EXPECT_EQ(3u, names.size());
    // A missing value is no failure; all values go at once.
    EXPECT_TRUE(key.DeleteValue(L"Missing"));
    EXPECT_TRUE(key.DeleteValue(L"Text"));
    EXPECT_FALSE(key.GetString(L"Text", &str));
    EXPECT_TRUE(key.DeleteValue(L"", true));
    ASSERT_TRUE(key.EnumValueNames(&names));
    EXPECT_TRUE(names.empty());
    ASSERT_TRUE(key.SetDword(L"Left", 1));
    ASSERT_TRUE(key.CloseKey(false));
    EXPECT_TRUE(key.DeleteValueAt(HKEY_LOCAL_MACHINE, m_strRoot, L"Left"));
    EXPECT_EQ(static_cast<DWORD>(REG_NONE), RawType(L"Left", &data));

    // The trees below a key, then the key itself.
    Make(L"Top\\A\\B");
    Make(L"Top\\C");
    ASSERT_TRUE(key.DeleteKey(HKEY_LOCAL_MACHINE, m_strRoot + L"\\Top", false));
    EXPECT_TRUE(Exists(L"Top"));
    EXPECT_FALSE(Exists(L"Top\\A"));
    EXPECT_FALSE(Exists(L"Top\\C"));
    ASSERT_TRUE(key.DeleteKey(HKEY_LOCAL_MACHINE, m_strRoot + L"\\Top", true));
    EXPECT_FALSE(Exists(L"Top"));
    EXPECT_FALSE(key.UnloadHive(m_strRoot.substr(m_strRoot.rfind(L'\\') + 1)));
}

TEST_F(RegKeyControlTest, UnlockedListPutBackOnEveryClose)
{
    const std::vector<uint8_t> narrow = FromSddl(L"D:P(A;CI;KR;;;BA)(A;CI;KA;;;SY)(A;CI;KA;;;WD)");
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_strRoot.c_str(), 0, WRITE_DAC, &h));
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, const_cast<uint8_t*>(narrow.data())));
    ::RegCloseKey(h);
    const std::vector<uint8_t> before = DaclOf(m_strRoot);

    for (int nClose = 0; nClose < 3; ++nClose) {
        SCOPED_TRACE(nClose);
        {
            RegistryControl key;
            ASSERT_TRUE(key.OpenKey(HKEY_LOCAL_MACHINE, m_strRoot));
            ASSERT_TRUE(key.UnlockKeySecurity());
            const std::vector<uint8_t> open = DaclOf(m_strRoot);
            wchar_t* pszSddl = nullptr;
            ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                const_cast<uint8_t*>(open.data()), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &pszSddl, nullptr));
            const std::wstring strOpen = pszSddl;
            ::LocalFree(pszSddl);
            EXPECT_NE(std::wstring::npos, strOpen.find(L"(A;CI;KA;;;BA)(A;CI;KR;;;BA)")) << strOpen;
            // Closed with or without restore, or left to the destructor.
            if (nClose == 0) {
                ASSERT_TRUE(key.CloseKey(true));
            } else if (nClose == 1) {
                ASSERT_TRUE(key.CloseKey(false));
            }
        }
        EXPECT_EQ(before, DaclOf(m_strRoot));
    }
    // A list that already grants it is left as it is.
    RegistryControl key;
    ASSERT_TRUE(key.OpenKey(HKEY_LOCAL_MACHINE, m_strRoot));
    const std::vector<uint8_t> wide = FromSddl(L"D:P(A;CI;KA;;;BA)");
    ASSERT_TRUE(key.SetSavedSecurity(wide));
    ASSERT_TRUE(key.ApplySavedSecurity());
    ASSERT_TRUE(key.UnlockKeySecurity());
    EXPECT_EQ(wide, DaclOf(m_strRoot));
    ASSERT_TRUE(key.CloseKey(false));
    EXPECT_EQ(wide, DaclOf(m_strRoot));
}

}  // namespace
