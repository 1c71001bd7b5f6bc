// The deployment tools' small helpers: the breadth-first folder listing.
#include "services/diskhelp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testenv.h"
#include "treetest.h"

namespace fs = std::filesystem;

namespace {

size_t TreeDepth(const std::wstring& strEntry)
{
    const size_t n = std::count(strEntry.begin(), strEntry.end(), L'\\');
    return strEntry.back() == L'\\' ? n - 1 : n;
}

TEST(FolderTree, BreadthFirstWithTheSameListsWithOrWithoutTrailingBackslash)
{
    zxtest::TempDir dir;
    treetest::WriteFile(dir / "r" / "x", "x");
    treetest::WriteFile(dir / "r" / "s" / "y", "y");
    treetest::WriteFile(dir / "r" / "s" / "t" / "z", "z");
    const std::wstring strRoot = treetest::SeamPath(dir / "r");
    std::vector<std::wstring> files;
    std::vector<std::wstring> relative;
    ASSERT_TRUE(ListFolderTree(strRoot, &files, &relative));
    for (size_t i = 1; i < relative.size(); ++i)
        EXPECT_LE(TreeDepth(relative[i - 1]), TreeDepth(relative[i])) << "breadth first";
    std::vector<std::wstring> sorted = relative;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ((std::vector<std::wstring> {L"\\s\\", L"\\s\\t\\", L"\\s\\t\\z", L"\\s\\y", L"\\x"}), sorted);
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::wstring> {strRoot + L"\\s\\t\\z", strRoot + L"\\s\\y", strRoot + L"\\x"}), files);

    std::vector<std::wstring> files2{L"stale"};
    std::vector<std::wstring> relative2{L"stale"};
    ASSERT_TRUE(ListFolderTree(strRoot + L"\\", &files2, &relative2));
    std::sort(files2.begin(), files2.end());
    EXPECT_EQ(files, files2);
    EXPECT_EQ(relative.size(), relative2.size());
}

TEST(FolderTree, EmptyOrMissingRootGivesEmptyLists)
{
    zxtest::TempDir dir;
    fs::create_directories(dir / "empty");
    for (const fs::path& root : {dir / "empty", dir / "missing"}) {
        std::vector<std::wstring> files{L"stale"};
        std::vector<std::wstring> relative{L"stale"};
        EXPECT_TRUE(ListFolderTree(treetest::SeamPath(root), &files, &relative));
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(relative.empty());
    }
}

}  // namespace
