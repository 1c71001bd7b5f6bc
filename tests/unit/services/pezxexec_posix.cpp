// Links inside trees on the Linux host: the copy engine and the folder
// listing never follow them, so a link to elsewhere stays out of a copy and
// a link back to an ancestor ends the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/report/progress.h"
#include "keylang.h"
#include "services/diskhelp.h"
#include "services/pezxexec.h"
#include "testenv.h"
#include "treetest.h"

namespace fs = std::filesystem;

namespace {

// src: a, s/b, s/back -> src (a cycle), s/out -> outside, s/file -> outside/big.
class LinkedTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_src = m_dir / "src";
        treetest::WriteFile(m_src / "a", "a");
        treetest::WriteFile(m_src / "s" / "b", "b");
        treetest::WriteFile(m_dir / "outside" / "big", std::string(5000, 'o'));
        fs::create_directory_symlink(m_src, m_src / "s" / "back");
        fs::create_directory_symlink(m_dir / "outside", m_src / "s" / "out");
        fs::create_symlink(m_dir / "outside" / "big", m_src / "s" / "file");
    }

    KeyLang m_lang;
    zxtest::TempDir m_dir;
    fs::path m_src;
};

TEST_F(LinkedTree, CopyLeavesLinksOut)
{
    treetest::EnginePtr pEngine(new CPeZxExecute);
    uint64_t nTotal = 0;
    ASSERT_EQ(PEZX_OK, pEngine->Measure(treetest::SeamPath(m_src), &nTotal));
    EXPECT_EQ(2u, nTotal);
    CProgress progress;
    ASSERT_EQ(PEZX_OK, pEngine->Copy(treetest::SeamPath(m_src), treetest::SeamPath(m_dir / "dst"), &progress));
    std::vector<std::string> copied;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir / "dst"))
        copied.push_back(fs::relative(entry.path(), m_dir / "dst").generic_string());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ((std::vector<std::string> {"a", "s", "s/b"}), copied);
    EXPECT_EQ(5000u, fs::file_size(m_dir / "outside" / "big"));
}

TEST_F(LinkedTree, FolderListingListsLinksWithoutEnteringThem)
{
    std::vector<std::wstring> files;
    std::vector<std::wstring> relative;
    ASSERT_TRUE(ListFolderTree(treetest::SeamPath(m_src), &files, &relative));
    // The links are there as themselves (a folder link has the folder
    // attribute only where the system gives it one), and nothing below them.
    std::vector<std::wstring> names;
    for (std::wstring str : relative) {
        if (str.back() == L'\\' && str.size() > 3)
            str.pop_back();
        names.push_back(str);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::wstring> {L"\\a", L"\\s\\", L"\\s\\b", L"\\s\\back", L"\\s\\file", L"\\s\\out"}),
              names);
    EXPECT_EQ(relative.size(), names.size());
}

}  // namespace
