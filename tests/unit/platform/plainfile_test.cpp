// Ordinary files replaced in one step, and what cut replacements left beside
// them removed at a start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/plainfile.h"
#include "testenv.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

unsigned long OwnPid()
{
#ifdef _WIN32
    return ::GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

TEST(PlainFiles, StrayReplacementsOfAFileAreRemovedAndNothingElse)
{
    zxtest::TempDir dir;
    const std::filesystem::path file = dir / "kvzx.ini";
    std::ofstream(file) << "the file";
    const std::string strOwn = std::to_string(OwnPid());
    const struct {
        std::string strName;
        bool bRemoved;
    } kCases[] = {
        // Our own number at a start is one a cut process had before us:
        // its first name would block our own first replacement.
        {"kvzx.ini.zxnew" + strOwn + "_0", true},
        {"kvzx.ini.zxnew" + strOwn + "_17", true},
        {"kvzx.ini.zxnew0_3", true},
#ifndef _WIN32
        // A process that runs may be replacing the file now.
        {"kvzx.ini.zxnew1_0", false},
#endif
        {"kvzx.ini.zxnew", false},
        {"kvzx.ini.zxnew12_", false},
        {"kvzx.ini.zxnew_4", false},
        {"kvzx.ini.zxnewab_1", false},
        {"kvzx.ini.zxold", false},
        {"kvzx.ini.zxtmp", false},
        {"other.ini.zxnew" + strOwn + "_0", false},
    };
    for (const auto& c : kCases)
        std::ofstream(dir / c.strName) << "left";
    EXPECT_NE(PlatRemoveStrayReplacements(file.wstring()), 0);
    for (const auto& c : kCases)
        EXPECT_EQ(std::filesystem::exists(dir / c.strName), !c.bRemoved) << c.strName;
    EXPECT_EQ(zxtest::ReadWholeFile(file), "the file");
    // The next replacement takes the first name again, and leaves nothing.
    EXPECT_NE(PlatReplaceFileContent(file.wstring(), "new"), 0);
    EXPECT_EQ(zxtest::ReadWholeFile(file), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / ("kvzx.ini.zxnew" + strOwn + "_0")));
    // A folder that is not there has nothing left in it.
    EXPECT_NE(PlatRemoveStrayReplacements((dir / "none" / "kvzx.ini").wstring()), 0);
}

}  // namespace
