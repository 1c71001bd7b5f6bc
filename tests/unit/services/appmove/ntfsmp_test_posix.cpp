// Junctions through the host's seam, where they are symbolic links: what
// each call makes on the disk and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ondisk/reparsefmt.h"
#include "platform/junction.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "services/appmove/ntfsmp.h"
#include "diskimage.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

// Runs CNtfsMountPoint and the folder calls of IPlatJunctions against real folders in a temporary
// directory. The fixture lays out a target holding one file and an empty folder to be turned into
// a link; Wide gives a path the way the calls take a folder, Nt the way CreateMountPoint takes its
// target. Outcomes are checked by return code and, where the disk matters, again through
// std::filesystem, so a call that reports success without doing the work still fails.
// PlatGetLastError is read straight after the call it belongs to, before another can replace the
// value.
std::wstring Wide(const fs::path& path)
{
    return PlatNarrowToWide(path.string());
}

// The target goes in with the NT prefix, but GetMountPoint hands it back without one, so results
// are compared with Wide(target) and not with this form.
std::wstring Nt(const fs::path& path)
{
    return REPARSE_NT_PREFIX + Wide(path);
}

class MountPointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_tmp / "target/sub");
        // The unnamed stream is destroyed at the end of the statement, which writes the text out
        // and closes the file before a test reads it.
        std::ofstream(m_tmp / "target/sub/file.txt") << "content";
        // Has to exist and be empty, since CreateMountPoint refuses both a missing folder and one
        // with files in it.
        fs::create_directories(m_tmp / "link");
    }
    zxtest::TempDir m_tmp;
    CNtfsMountPoint m_nmp;
};

TEST_F(MountPointTest, MadeReadAndRemoved)
{
    const fs::path link = m_tmp / "link";
    ASSERT_EQ(m_nmp.CreateMountPoint(Wide(link).c_str(), Nt(m_tmp / "target").c_str()), E_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(zxtest::ReadWholeFile(link / "sub/file.txt"), "content") << "the old path shows the target";
    EXPECT_TRUE(PlatGetJunctions()->IsJunction(Wide(link)));

    wchar_t wsz[260] = {};
    uint32_t nTag = 0;
    ASSERT_EQ(m_nmp.GetMountPoint(Wide(link).c_str(), wsz, 260, &nTag), E_SUCCESS);
    EXPECT_EQ(nTag, REPARSE_TAG_MOUNT_POINT);
    EXPECT_EQ(std::wstring(wsz), Wide(m_tmp / "target")) << "without the NT prefix";
    const size_t nUnits = Wide(m_tmp / "target").size();
    // The size counts wide characters including the terminator: a path of 30 units is refused with
    // a size of 30 and fits with 31.
    EXPECT_EQ(m_nmp.GetMountPoint(Wide(link).c_str(), wsz, static_cast<uint32_t>(nUnits), &nTag),
              E_SPACEEXPAND_INVALID_PATH) << "no room for the terminator";
    EXPECT_EQ(m_nmp.GetMountPoint(Wide(link).c_str(), wsz, static_cast<uint32_t>(nUnits + 1), &nTag), E_SUCCESS);

    ASSERT_EQ(m_nmp.DeleteMountPoint(Wide(link).c_str()), E_SUCCESS);
    // is_directory follows links, so a link has to be ruled out here before the next check can
    // mean a real folder.
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_directory(link) && fs::is_empty(link));
    EXPECT_EQ(zxtest::ReadWholeFile(m_tmp / "target/sub/file.txt"), "content");
    EXPECT_TRUE(fs::remove(link)) << "an empty ordinary folder is left";
}

TEST_F(MountPointTest, Refusals)
{
    fs::create_directories(m_tmp / "full");
    std::ofstream(m_tmp / "full/x.txt") << "x";
    const std::wstring strTarget = Nt(m_tmp / "target");
    // Four units of prefix and 256 letters make 260, one above the limit.
    const std::wstring strLong = L"\\??\\" + std::wstring(256, L'a');
    struct Case {
        const char* pszWhat;
        std::wstring strFolder;
        // Points into strTarget or strLong, which outlive the table, or is null.
        const wchar_t* pszTarget;
        uint32_t nResult;
    };
    const Case cases[] = {
        {"null folder", L"", strTarget.c_str(), E_SPACEEXPAND_INVALID_PATH},
        {"null target", Wide(m_tmp / "link"), nullptr, E_SPACEEXPAND_INVALID_PATH},
        {"target above 259 units", Wide(m_tmp / "link"), strLong.c_str(), E_SPACEEXPAND_INVALID_PATH},
        {"missing folder", Wide(m_tmp / "nowhere"), strTarget.c_str(), E_SPACEEXPAND_OPEN_FAILED},
        {"folder with files", Wide(m_tmp / "full"), strTarget.c_str(), E_SPACEEXPAND_IOCTL},
    };
    for (const Case& c : cases) {
        const wchar_t* pszFolder = c.strFolder.empty() ? nullptr : c.strFolder.c_str();
        EXPECT_EQ(m_nmp.CreateMountPoint(pszFolder, c.pszTarget), c.nResult) << c.pszWhat;
    }
    // symlink_status does not follow links, so a link to a folder would fail this check.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(m_tmp / "link"))) << "nothing written";
    EXPECT_EQ(zxtest::ReadWholeFile(m_tmp / "full/x.txt"), "x");

    wchar_t wsz[260] = {};
    // A marker value: the refused reads below must leave it alone, which the last line of the test
    // confirms.
    uint32_t nTag = 7;
    EXPECT_EQ(m_nmp.GetMountPoint(Wide(m_tmp / "link").c_str(), wsz, 260, &nTag), E_SPACEEXPAND_IOCTL);
    EXPECT_EQ(PlatGetLastError(), PLAT_ERR_NOT_A_REPARSE_POINT);
    EXPECT_EQ(m_nmp.GetMountPoint(Wide(m_tmp / "nowhere").c_str(), wsz, 260, &nTag), E_SPACEEXPAND_OPEN_FAILED);
    EXPECT_EQ(m_nmp.GetMountPoint(nullptr, wsz, 260, &nTag), E_SPACEEXPAND_INVALID_PATH);
    EXPECT_EQ(m_nmp.DeleteMountPoint(Wide(m_tmp / "link").c_str()), E_SPACEEXPAND_IOCTL);
    EXPECT_EQ(m_nmp.DeleteMountPoint(Wide(m_tmp / "nowhere").c_str()), E_SPACEEXPAND_OPEN_FAILED);
    EXPECT_EQ(nTag, 7u);
}

TEST_F(MountPointTest, WhatALogReaderIsTold)
{
    zxtest::LogCapture log;
    const std::string strMissing = (m_tmp / "nowhere").string();
    EXPECT_EQ(m_nmp.CreateMountPoint(Wide(m_tmp / "nowhere").c_str(), Nt(m_tmp / "target").c_str()),
              E_SPACEEXPAND_OPEN_FAILED);
    EXPECT_EQ(log.Count("return code: 0x000001F5, uResult == E_SUCCESS."), 1u);
    EXPECT_EQ(log.Count("CreateMountPoint " + strMissing + ", 2"), 1u);
    // Drops the lines of the failed creation, so that the check for an empty log covers just the
    // read.
    log.Clear();
    wchar_t wsz[260] = {};
    uint32_t nTag = 0;
    EXPECT_EQ(m_nmp.GetMountPoint(Wide(m_tmp / "link").c_str(), wsz, 260, &nTag), E_SPACEEXPAND_IOCTL);
    EXPECT_TRUE(log.Lines().empty()) << "an ordinary folder is no fault";
}

TEST_F(MountPointTest, FolderRenamesNeverReplaceUnasked)
{
    IPlatJunctions* p = PlatGetJunctions();
    fs::create_directories(m_tmp / "taken");
    // The last argument permits replacing. This refusal must leave the source where it is, because
    // the later call with true moves the same folder.
    EXPECT_FALSE(p->RenameFolder(Wide(m_tmp / "target"), Wide(m_tmp / "taken"), false));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERR_ALREADY_EXISTS);
    EXPECT_TRUE(fs::exists(m_tmp / "target/sub/file.txt"));
    EXPECT_TRUE(p->RenameFolder(Wide(m_tmp / "target"), Wide(m_tmp / "taken"), true)) << "an empty folder gives way";
    EXPECT_EQ(zxtest::ReadWholeFile(m_tmp / "taken/sub/file.txt"), "content");
    EXPECT_FALSE(p->RenameFolder(Wide(m_tmp / "gone"), Wide(m_tmp / "other"), false));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERR_FILE_NOT_FOUND);
    EXPECT_FALSE(p->DeleteAtRestart(Wide(m_tmp / "taken")));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERR_NOT_SUPPORTED);
}

}  // namespace
