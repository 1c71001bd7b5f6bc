// Access lists of files and owners of keys through the base library, on
// files of the test prefix's own temporary folder and keys of its own
// registry only (never a folder of the host's drive that Wine shows as Z:):
// the list the grant writes, a delete that fails leaving the file's list as
// it was, the owner a key is given and the tree delete.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "baselib/filectl.h"
#include "baselib/regkeyctl.h"
#include "platform/volfiles.h"
#include "testenv.h"

using namespace NQBASE_STATIC;
namespace fs = std::filesystem;

namespace {

struct Security {
    std::vector<uint8_t> descriptor;
    PSID Owner() const
    {
        PSID p = nullptr;
        BOOL b = FALSE;
        ::GetSecurityDescriptorOwner(const_cast<uint8_t*>(descriptor.data()), &p, &b);
        return p;
    }
    PACL Dacl() const
    {
        PACL p = nullptr;
        BOOL bPresent = FALSE, b = FALSE;
        ::GetSecurityDescriptorDacl(const_cast<uint8_t*>(descriptor.data()), &bPresent, &p, &b);
        return p;
    }
};

Security Read(const std::wstring& strPath)
{
    Security s;
    PSECURITY_DESCRIPTOR pSd = nullptr;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              ::GetNamedSecurityInfoW(strPath.c_str(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      nullptr, nullptr, &pSd));
    if (pSd) {
        const auto* p = static_cast<const uint8_t*>(pSd);
        s.descriptor.assign(p, p + ::GetSecurityDescriptorLength(pSd));
        ::LocalFree(pSd);
    }
    return s;
}

std::vector<uint8_t> Sid(WELL_KNOWN_SID_TYPE type)
{
    std::vector<uint8_t> sid(SECURITY_MAX_SID_SIZE);
    DWORD cb = static_cast<DWORD>(sid.size());
    EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, sid.data(), &cb));
    sid.resize(cb);
    return sid;
}

// The explicit entries of a list: (type, flags, mask, SID bytes).
struct Ace {
    BYTE nType, nFlags;
    ACCESS_MASK nMask;
    std::vector<uint8_t> sid;
};
std::vector<Ace> Explicit(PACL pAcl)
{
    std::vector<Ace> vec;
    for (DWORD i = 0; pAcl && i < pAcl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* p = nullptr;
        if (!::GetAce(pAcl, i, reinterpret_cast<void**>(&p)) || (p->Header.AceFlags & INHERITED_ACE))
            continue;
        PSID pSid = &p->SidStart;
        const auto* b = static_cast<const uint8_t*>(pSid);
        vec.push_back({p->Header.AceType, p->Header.AceFlags, p->Mask,
                       std::vector<uint8_t>(b, b + ::GetLengthSid(pSid))});
    }
    return vec;
}

class FileSecurity : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The prefix's own drive, never the host's (Z:).
        ASSERT_EQ(std::towupper(m_dir.Path().wstring()[0]), L'C') << m_dir.Path();
        m_file = (m_dir / "file.txt").wstring();
        m_folder = (m_dir / "folder").wstring();
        std::ofstream(m_dir / "file.txt") << "data";
        fs::create_directories(m_dir / "folder");
        std::ofstream(m_dir / "folder" / "inner.txt") << "inner";
    }
    zxtest::TempDir m_dir;
    std::wstring m_file;
    std::wstring m_folder;
};

TEST(AdministratorsAcl, OneEntryThatLetsTheAdministratorsDoEverything)
{
    std::vector<uint8_t> acl;
    ASSERT_TRUE(PlatAdministratorsOnlyAcl(&acl));
    auto* pAcl = reinterpret_cast<PACL>(acl.data());
    ASSERT_TRUE(::IsValidAcl(pAcl));
    const std::vector<Ace> aces = Explicit(pAcl);
    ASSERT_EQ(pAcl->AceCount, 1u);
    ASSERT_EQ(aces.size(), 1u);
    EXPECT_EQ(aces[0].nType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(aces[0].nFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(aces[0].nMask, static_cast<ACCESS_MASK>(GENERIC_ALL));
    EXPECT_EQ(aces[0].sid, Sid(WinBuiltinAdministratorsSid));
}

// Wine keeps no access list of its own for files on this machine's file
// systems (it shows one made from the Unix mode), so what the grant wrote is
// judged as built above; here the calls and what the file keeps.
TEST_F(FileSecurity, GrantOnTheGivenPathOnly)
{
    FileControl fc;
    const Security innerBefore = Read((m_dir / "folder" / "inner.txt").wstring());
    for (const std::wstring& strPath : {m_file, m_folder})
        EXPECT_TRUE(fc.GrantAdministrators(strPath)) << testing::PrintToString(strPath);
    EXPECT_EQ(Read((m_dir / "folder" / "inner.txt").wstring()).descriptor, innerBefore.descriptor);
    EXPECT_FALSE(fc.GrantAdministrators((m_dir / "missing").wstring()));
    EXPECT_FALSE(fc.GrantAdministrators(L""));
}

TEST_F(FileSecurity, DeleteThatFailsKeepsTheListAndOneThatWorksRemoves)
{
    FileControl fc;
    const Security before = Read(m_file);
    // A file another program holds open without sharing its deletion is not
    // deleted: it keeps its owner and list.
    HANDLE hHeld = ::CreateFileW(m_file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(fc.DeleteFile(m_file));
    EXPECT_TRUE(fs::exists(m_file));
    EXPECT_EQ(Read(m_file).descriptor, before.descriptor);
    ::CloseHandle(hHeld);
    EXPECT_TRUE(fc.DeleteFile(m_file));
    EXPECT_FALSE(fs::exists(m_file));
    EXPECT_FALSE(fc.DeleteFile(m_file));
}

// Keys of the test prefix's registry (Wine's own), below a key of this run.
class KeyOwner : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strRoot = L"SOFTWARE\\ZeltrixOwnerTest" + std::to_wstring(::GetCurrentProcessId());
        for (const wchar_t* psz : {L"", L"\\a", L"\\a\\b", L"\\c"}) {
            HKEY h = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (m_strRoot + psz).c_str(), 0, nullptr, 0,
                                                       KEY_ALL_ACCESS, nullptr, &h, nullptr));
            ::RegCloseKey(h);
        }
    }
    void TearDown() override { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_strRoot.c_str()); ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_strRoot.c_str()); }
    std::vector<uint8_t> OwnerOf(const std::wstring& strPath)
    {
        HKEY h = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, strPath.c_str(), 0, READ_CONTROL, &h));
        PSID pOwner = nullptr;
        PSECURITY_DESCRIPTOR pSd = nullptr;
        ::GetSecurityInfo(h, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &pOwner, nullptr, nullptr, nullptr, &pSd);
        ::RegCloseKey(h);
        std::vector<uint8_t> sid;
        if (pOwner) {
            const auto* b = static_cast<const uint8_t*>(pOwner);
            sid.assign(b, b + ::GetLengthSid(pOwner));
        }
        ::LocalFree(pSd);
        return sid;
    }
    bool Exists(const std::wstring& strPath)
    {
        HKEY h = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, strPath.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(h);
        return true;
    }
    std::wstring m_strRoot;
};

TEST_F(KeyOwner, SetOwnerAdministratorsAndTheTreeDelete)
{
    RegistryControl key;
    for (bool bPlain : {true, false}) {
        ASSERT_TRUE(key.SetOwnerAdministrators(HKEY_LOCAL_MACHINE, m_strRoot + L"\\a", bPlain, false));
        EXPECT_EQ(OwnerOf(m_strRoot + L"\\a"), Sid(WinBuiltinAdministratorsSid));
    }
    EXPECT_TRUE(key.SetOwnerAdministrators(HKEY_LOCAL_MACHINE, m_strRoot + L"\\c", false, true));
    EXPECT_FALSE(key.SetOwnerAdministrators(HKEY_LOCAL_MACHINE, m_strRoot + L"\\missing", false, false));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The keys below go, the key itself stays.
    ASSERT_TRUE(key.DeleteKey(HKEY_LOCAL_MACHINE, m_strRoot, false));
    EXPECT_TRUE(Exists(m_strRoot));
    for (const wchar_t* psz : {L"\\a", L"\\a\\b", L"\\c"})
        EXPECT_FALSE(Exists(m_strRoot + psz)) << psz;
}

}  // namespace
