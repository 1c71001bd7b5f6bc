// The shared data folder's security under Wine's Win32: the access list it
// is given, and folders that are refused (another owner, not a folder).
#include <gtest/gtest.h>

#include "platform/win.h"
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>

#include "platform/plainfile.h"
#include "testenv.h"

namespace {

// Gives only the access list, as SDDL text, so lists can be compared as plain strings. A failure
// returns a bracketed text that equals no real list.
std::wstring DaclText(const std::wstring& strPath)
{
    PSECURITY_DESCRIPTOR pSd = nullptr;
    if (GetNamedSecurityInfoW(strPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &pSd) != ERROR_SUCCESS)
        return L"<unreadable>";
    wchar_t* pszText = nullptr;
    std::wstring str = L"<no text>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(pSd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &pszText, nullptr)) {
        str = pszText;
        LocalFree(pszText);
    }
    LocalFree(pSd);
    return str;
}

// Gives the owner's SID as text, so the comparison needs no account name, which can differ with
// the system's language.
std::wstring OwnerText(const std::wstring& strPath)
{
    PSID pOwner = nullptr;
    PSECURITY_DESCRIPTOR pSd = nullptr;
    if (GetNamedSecurityInfoW(strPath.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &pOwner, nullptr, nullptr,
                              nullptr, &pSd) != ERROR_SUCCESS)
        return L"<unreadable>";
    wchar_t* pszText = nullptr;
    std::wstring str = L"<no text>";
    if (ConvertSidToStringSidW(pOwner, &pszText)) {
        str = pszText;
        LocalFree(pszText);
    }
    // The owner SID points into this descriptor, so the descriptor is freed only after the
    // conversion above.
    LocalFree(pSd);
    return str;
}

// Wine keeps a folder's security only where its build stores it beside the
// file; elsewhere it makes one up from the Unix mode bits on every read.
bool KeepsSecurity(const std::filesystem::path& folder)
{
    // A folder is made with a known list, full access for the local system alone, and the list is
    // read back. Only an exact match shows that security is stored rather than made up.
    const std::wstring strProbe = zxtest::NativePath(folder / "probe");
    PSECURITY_DESCRIPTOR pSd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)", SDDL_REVISION_1, &pSd,
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), pSd, FALSE};
    const bool bMade = CreateDirectoryW(strProbe.c_str(), &sa) != FALSE;
    LocalFree(pSd);
    const bool bKept = bMade && DaclText(strProbe) == L"D:P(A;OICI;FA;;;SY)";
    // The probe goes away whatever the result, so the tests start with an empty folder.
    RemoveDirectoryW(strProbe.c_str());
    return bKept;
}

TEST(SharedFolder, NewAndExistingFoldersGetTheList)
{
    zxtest::TempDir dir;
    if (!KeepsSecurity(dir.Path()))
        GTEST_SKIP() << "this system keeps no security descriptors on the temporary folder's files";
    const std::wstring strNew = zxtest::NativePath(dir.Path() / "new");
    ASSERT_EQ(PlatPrepareSharedFolder(strNew), 1);
    // P shuts out entries inherited from the parent. Administrators and the system get full
    // access; 0x1200a9 gives users read and execute only. OICI passes each entry on to files and
    // folders made inside.
    const std::wstring strList = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
    EXPECT_EQ(DaclText(strNew), strList);
    // A folder made earlier with whatever list it inherited gets the same one.
    std::filesystem::create_directory(dir.Path() / "old");
    const std::wstring strOld = zxtest::NativePath(dir.Path() / "old");
    ASSERT_EQ(PlatPrepareSharedFolder(strOld), 1);
    EXPECT_EQ(DaclText(strOld), strList);
    // Preparing a folder that already has the list succeeds again, so a caller may do it at each
    // start.
    EXPECT_EQ(PlatPrepareSharedFolder(strNew), 1);
}

TEST(SharedFolder, AnotherOwnerOrAFileIsRefused)
{
    zxtest::TempDir dir;
    const std::wstring strPath = zxtest::NativePath(dir.Path() / "theirs");
    std::filesystem::create_directory(dir.Path() / "theirs");
    PSID pEveryone = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-1-0", &pEveryone));
    // Giving a folder to another owner normally needs a privilege, so an error here leads to a
    // skip further down, not to a failed test.
    const DWORD dwErr = SetNamedSecurityInfoW(const_cast<wchar_t*>(strPath.c_str()), SE_FILE_OBJECT,
                                              OWNER_SECURITY_INFORMATION, pEveryone, nullptr, nullptr, nullptr);
    LocalFree(pEveryone);
    std::ofstream(dir.Path() / "file") << "x";
    // Checked ahead of the skip, so the refusal of a file is tested even where the owner can't be
    // changed.
    EXPECT_EQ(PlatPrepareSharedFolder(zxtest::NativePath(dir.Path() / "file")), -1);
    if (dwErr != ERROR_SUCCESS || OwnerText(strPath) != L"S-1-1-0")
        GTEST_SKIP() << "this system does not keep another owner on the folder (" << dwErr << ")";
    const std::wstring strBefore = DaclText(strPath);
    EXPECT_EQ(PlatPrepareSharedFolder(strPath), -1);
    EXPECT_EQ(DaclText(strPath), strBefore);  // left as it was
}

} // namespace
