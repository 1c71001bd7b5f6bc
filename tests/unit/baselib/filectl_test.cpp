// Files and folder trees on host folders: tree order, delete and copy of
// trees with a link inside that is never followed, and the file object's
// opens, reads and writes.
#include "baselib/filectl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/volfiles.h"
#include "platform/volfiles_mem.h"
#include "testenv.h"

using namespace NQBASE_STATIC;
namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& path, const std::string& strText)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << strText;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The seam's path of a host path: backslashes on every platform.
std::wstring SeamPath(const fs::path& path)
{
    std::wstring str = path.wstring();
#ifndef _WIN32
    std::replace(str.begin(), str.end(), L'/', L'\\');
#endif
    return str;
}

size_t Depth(const std::wstring& strEntry)
{
    size_t n = std::count(strEntry.begin(), strEntry.end(), L'\\');
    return strEntry.back() == L'\\' ? n - 1 : n;
}

// root: x, s\y, s\t\z; and "outside" with a file that a link may reach.
class FileTrees : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir / "root";
        m_outside = m_dir / "outside";
        WriteText(m_root / "x", "x");
        WriteText(m_root / "s" / "y", "y");
        WriteText(m_root / "s" / "t" / "z", "z");
        WriteText(m_outside / "keep", "keep");
    }
    // A link to the outside folder; false where the system cannot make one
    // that it also reports as a link.
    bool MakeLink(const fs::path& link)
    {
        std::error_code ec;
        fs::create_directory_symlink(m_outside, link, ec);
        DWORD dw = 0;
        return !ec && fs::exists(link / "keep") && PlatGetVolFiles()->GetAttributes(SeamPath(link), &dw) &&
               (dw & PLAT_ATTR_REPARSE_POINT);
    }

    zxtest::TempDir m_dir;
    fs::path m_root;
    fs::path m_outside;
};

TEST_F(FileTrees, ListedBreadthFirstEveryFolderBeforeItsContents)
{
    FileControl fc;
    std::vector<std::wstring> files;
    std::vector<std::wstring> entries;
    ASSERT_TRUE(fc.FindFiles(SeamPath(m_root) + L"\\", &files, &entries));
    const std::wstring strRoot = SeamPath(m_root);
    EXPECT_EQ((std::set<std::wstring> {strRoot + L"\\x", strRoot + L"\\s\\y", strRoot + L"\\s\\t\\z"}),
              std::set<std::wstring>(files.begin(), files.end()));
    EXPECT_EQ((std::set<std::wstring> {L"\\x", L"\\s\\", L"\\s\\y", L"\\s\\t\\", L"\\s\\t\\z"}),
              std::set<std::wstring>(entries.begin(), entries.end()));
    ASSERT_EQ(5u, entries.size());
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_LE(Depth(entries[i - 1]), Depth(entries[i])) << entries[i];

    std::vector<std::wstring> folders;
    ASSERT_TRUE(fc.ListSubFolders(strRoot, &folders));
    EXPECT_EQ(std::vector<std::wstring> {L"\\s"}, folders);
    ASSERT_TRUE(fc.ListSubFolders(strRoot + L"\\s\\t", &folders));
    EXPECT_TRUE(folders.empty());

    // A missing folder is an empty tree.
    ASSERT_TRUE(fc.FindFiles(strRoot + L"\\missing", &files, &entries));
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(entries.empty());
}

TEST_F(FileTrees, DeleteAndCopyNeverFollowALink)
{
    if (!MakeLink(m_root / "s" / "j"))
        GTEST_SKIP() << "this system makes no folder link that its listing shows as a link (Wine 8 makes "
                        "neither junctions nor symbolic links); FileTreesOnAVolume covers it there";
    FileControl fc;
    const std::wstring strRoot = SeamPath(m_root);
    std::vector<std::wstring> files;
    std::vector<std::wstring> entries;
    ASSERT_TRUE(fc.FindFiles(strRoot, &files, &entries));
    EXPECT_EQ(6u, entries.size());
    for (const std::wstring& strEntry : entries)
        EXPECT_EQ(std::wstring::npos, strEntry.find(L"keep")) << strEntry;

    // The copy leaves the link out and keeps a file already at the destination.
    const fs::path copy = m_dir / "copy";
    WriteText(copy / "s" / "y", "old");
    ASSERT_TRUE(fc.CopyFolder(strRoot, SeamPath(copy)));
    EXPECT_EQ("x", ReadText(copy / "x"));
    EXPECT_EQ("old", ReadText(copy / "s" / "y"));
    EXPECT_EQ("z", ReadText(copy / "s" / "t" / "z"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy / "s" / "j")));

    // The delete removes the link as itself; the folder it points at stays whole.
    ASSERT_TRUE(fc.DeleteFolder(strRoot));
    EXPECT_FALSE(fs::exists(m_root));
    EXPECT_EQ("keep", ReadText(m_outside / "keep"));
    // A tree whose root is a link: the link goes, nothing behind it.
    ASSERT_TRUE(MakeLink(m_dir / "rootlink"));
    ASSERT_TRUE(fc.FindFiles(SeamPath(m_dir / "rootlink"), &files, &entries));
    EXPECT_TRUE(entries.empty());
    ASSERT_TRUE(fc.DeleteFolder(SeamPath(m_dir / "rootlink")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "rootlink")));
    EXPECT_EQ("keep", ReadText(m_outside / "keep"));
}

TEST_F(FileTrees, DeleteCases)
{
    FileControl fc;
    // Missing, inside an existing parent: nothing to do.
    EXPECT_TRUE(fc.DeleteFolder(SeamPath(m_dir / "missing")));
    // A whole drive or the root is never a tree to delete.
    for (const wchar_t* psz : {L"", L"\\", L"C:", L"C:\\"})
        EXPECT_FALSE(fc.DeleteFolder(psz)) << psz;
    fs::create_directories(m_dir / "empty");
    EXPECT_TRUE(fc.DeleteFolder(SeamPath(m_dir / "empty") + L"\\"));
    EXPECT_FALSE(fs::exists(m_dir / "empty"));
#ifdef _WIN32
    // A read-only file stops the delete; what came after it in the listing is gone.
    ASSERT_TRUE(fc.SetReadOnly(SeamPath(m_root / "x"), true));
    EXPECT_FALSE(fc.DeleteFolder(SeamPath(m_root)));
    EXPECT_TRUE(fs::exists(m_root / "x"));
    EXPECT_FALSE(fs::exists(m_root / "s" / "t" / "z"));
    ASSERT_TRUE(fc.SetReadOnly(SeamPath(m_root / "x"), false));
    ASSERT_TRUE(fc.SetHidden(SeamPath(m_root / "x"), true));
    DWORD dw = 0;
    ASSERT_TRUE(PlatGetVolFiles()->GetAttributes(SeamPath(m_root / "x"), &dw));
    EXPECT_EQ(static_cast<DWORD>(PLAT_ATTR_HIDDEN), dw & (PLAT_ATTR_HIDDEN | PLAT_ATTR_READONLY));
#endif
    EXPECT_TRUE(fc.DeleteFolder(SeamPath(m_root)));
    EXPECT_FALSE(fs::exists(m_root));
}

TEST_F(FileTrees, FileOpensReadsAndWrites)
{
    FileControl fc;
    const fs::path deep = m_dir / "a" / "b" / "f.bin";
    // A read-only open creates nothing, not even the folders.
    EXPECT_FALSE(fc.Open(deep.wstring(), false, true));
    EXPECT_FALSE(fs::exists(m_dir / "a"));
    EXPECT_FALSE(fc.Open(deep.wstring(), true, false));
    EXPECT_FALSE(fs::exists(m_dir / "a"));
    // A writable open makes the folders on the way.
    ASSERT_TRUE(fc.Open(deep.wstring(), false, false));
    EXPECT_TRUE(fs::is_directory(m_dir / "a" / "b"));
    ASSERT_TRUE(fc.Write("abcdef", 6, false, 0, false));
    ASSERT_TRUE(fc.Write("XY", 2, false, -2, true));
    ASSERT_TRUE(fc.Write("!", 1, true, 0, false));
    EXPECT_FALSE(fc.Write("?", 0, false, 0, false));
    int64_t nSize = 0;
    ASSERT_TRUE(fc.GetSize(&nSize));
    EXPECT_EQ(7, nSize);
    char buf[8] = {};
    // A read past the end is short and still succeeds.
    ASSERT_TRUE(fc.Read(buf, 8, 3, false));
    EXPECT_STREQ("dXY!", buf);
    EXPECT_FALSE(fc.Read(buf, 0, 0, false));
    ASSERT_TRUE(fc.Flush());
    fc.Close();
    EXPECT_EQ("abcdXY!", ReadText(deep));

    // Opening an existing file keeps its bytes, read-only or not.
    ASSERT_TRUE(fc.Open(deep.wstring(), false, false));
    fc.Close();
    ASSERT_TRUE(fc.Open(deep.wstring(), true, true));
    EXPECT_FALSE(fc.Write("Z", 1, false, 0, false));
    std::fill(std::begin(buf), std::end(buf), 0);
    ASSERT_TRUE(fc.Read(buf, 3, -3, true));
    EXPECT_STREQ("XY!", buf);
    fc.Close();
    EXPECT_EQ("abcdXY!", ReadText(deep));
    EXPECT_FALSE(fc.Read(buf, 1, 0, false));
}

// A junction as Windows lists it (folder and reparse-point attributes), with
// the files of its target showing through it.
TEST(FileTreesOnAVolume, JunctionIsListedNotEntered)
{
    CMemVolFiles vol(L"M:");
    vol.AddFolder(L"M:\\tree");
    vol.AddFile(L"M:\\tree\\a", "a");
    vol.AddFolder(L"M:\\tree\\j", PLAT_ATTR_DIRECTORY | PLAT_ATTR_REPARSE_POINT);
    vol.AddFile(L"M:\\tree\\j\\target-file", "t");
    vol.AddFolder(L"M:\\tree\\s");
    vol.AddFile(L"M:\\tree\\s\\b", "b");
    CScopedVolFiles scope(&vol);
    FileControl fc;
    std::vector<std::wstring> files;
    std::vector<std::wstring> entries;
    ASSERT_TRUE(fc.FindFiles(L"M:\\tree", &files, &entries));
    EXPECT_EQ((std::vector<std::wstring> {L"\\a", L"\\j\\", L"\\s\\", L"\\s\\b"}), entries);
    EXPECT_EQ((std::vector<std::wstring> {L"M:\\tree\\a", L"M:\\tree\\s\\b"}), files);
    ASSERT_TRUE(fc.CopyFolder(L"M:\\tree", L"M:\\copy"));
    EXPECT_TRUE(vol.Exists(L"M:\\copy\\s\\b"));
    EXPECT_FALSE(vol.Exists(L"M:\\copy\\j"));
    // The junction as the root of a walk is a tree with nothing in it.
    ASSERT_TRUE(fc.FindFiles(L"M:\\tree\\j", &files, &entries));
    EXPECT_TRUE(entries.empty());
}

TEST(FileTreesOnAVolume, DeleteOfAFileOnAVolumeWithoutWindowsSecurity)
{
    CMemVolFiles vol(L"M:");
    vol.AddFile(L"M:\\a", "a");
    CScopedVolFiles scope(&vol);
    FileControl fc;
    // Nothing of such a volume's files is changed: the grant is refused, the delete still works.
    EXPECT_FALSE(fc.GrantAdministrators(L"M:\\a"));
    EXPECT_EQ(fc.LastError(), PLAT_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(fc.DeleteFile(L"M:\\a"));
    EXPECT_FALSE(vol.Exists(L"M:\\a"));
    EXPECT_FALSE(fc.DeleteFile(L"M:\\a"));
}

}  // namespace
