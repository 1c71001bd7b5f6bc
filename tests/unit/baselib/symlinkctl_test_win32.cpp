// The walker over the real namespace, read only: the DOS device directory
// of this system (Wine has only "\??") lists its drive letter links with
// their type and target, as the routines of ntdll give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baselib/symlinkctl.h"
#include "platform/ntspace.h"

using namespace NQBASE_STATIC;

namespace {

TEST(SymlinkControlWin32, RealDosDeviceDirectoryListsTheLetterOfC)
{
    CScopedNtSpace scope(PlatGetWin32NtSpace());
    SymlinkControl walker;
    ASSERT_TRUE(walker.LoadNtFunctions());
    ASSERT_TRUE(walker.OpenDirectory(L"\\GLOBAL??") || walker.OpenDirectory(L"\\??"));
    uint32_t nBytes = 0;
    ASSERT_FALSE(walker.EnumDirectory(nullptr, &nBytes));
    ASSERT_GT(nBytes, 0u);
    std::vector<ObjectDirectoryEntry> entries(nBytes / sizeof(ObjectDirectoryEntry));
    ASSERT_TRUE(walker.EnumDirectory(entries.data(), &nBytes));
    EXPECT_TRUE(walker.CloseDirectory());
    int nFound = 0;
    for (const ObjectDirectoryEntry& e : entries) {
        EXPECT_EQ(std::wstring(e.szType), L"SymbolicLink") << testing::PrintToString(std::wstring(e.szName));
        if (std::wstring(e.szName) == L"C:") {
            ++nFound;
            EXPECT_EQ(std::wstring(e.szTarget).compare(0, 8, L"\\Device\\"), 0)
                << testing::PrintToString(std::wstring(e.szTarget));
        }
    }
    EXPECT_EQ(nFound, 1);
}

}  // namespace
