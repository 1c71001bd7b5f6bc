// The boot-execute list of the running system in the linux build: the SYSTEM
// hive in its Windows folder, in the control set Select\Current names, judged
// by hivexget.
#include <gtest/gtest.h>

#include <fstream>

#include "handofftest.h"
#include "hivegen.h"
#include "testenv.h"
#include "toolrun.h"

namespace {

using zxtest::RunTool;
using zxtest::ShellQuote;

// The .reg text uses full key names, while the hive file starts below this key; hivexregedit takes
// the prefix off when it merges.
const char* const kPrefix = "HKEY_LOCAL_MACHINE\\SYSTEM";

// A SYSTEM hive whose current control set is 2 and holds Windows' own entry.
void MakeSystemHive(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    zxtest::MakeEmptyHive(path);
    const std::filesystem::path reg = path.string() + ".reg";
    // "autocheck autochk *" as REG_MULTI_SZ.
    std::string strHex;
    // Each character becomes a UTF-16 little-endian pair, so 'a' gives "61,00,". That is six
    // characters and a terminator, which fits the buffer of 8.
    for (char ch : std::string("autocheck autochk *")) {
        char sz[8];
        std::snprintf(sz, sizeof(sz), "%02x,00,", static_cast<unsigned char>(ch));
        strHex += sz;
    }
    // Two zero pairs: the first ends the string, the second ends the list.
    strHex += "00,00,00,00";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before hivexregedit reads it. Both control sets get the same list, so a change made in the
    // wrong one shows up.
    std::ofstream(reg) << "Windows Registry Editor Version 5.00\n\n"
                       << "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\n\"Current\"=dword:00000002\n\n"
                       << "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001]\n\n"
                       << "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control]\n\n"
                       << "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Session Manager]\n"
                       << "\"BootExecute\"=hex(7):" << strHex << "\n\n"
                       << "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet002]\n\n"
                       << "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet002\\Control]\n\n"
                       << "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet002\\Control\\Session Manager]\n"
                       << "\"BootExecute\"=hex(7):" << strHex << "\n\n";
    const auto r = RunTool("hivexregedit --merge --prefix " + ShellQuote(kPrefix) + " " + ShellQuote(path.string()) +
                           " " + ShellQuote(reg.string()));
    ASSERT_EQ(r.nExit, 0) << r.strOut;
}

std::string BootExecute(const std::filesystem::path& hive, int nSet)
{
    // The key path starts at the root of the hive, without kPrefix. hivexget prints a REG_MULTI_SZ
    // one string to a line, which is why the expected lists are joined with a newline.
    return zxtest::TrimLineEnds(RunTool("hivexget " + ShellQuote(hive.string()) + " " +
                                            ShellQuote("ControlSet00" + std::to_string(nSet) +
                                                       "\\Control\\Session Manager") +
                                            " BootExecute",
                                        false)
                                    .strOut);
}

TEST(BootExecuteHive, TheRunnersEntryComesAndGoesInTheCurrentControlSet)
{
    zxtest::TempDir dir;
    handofftest::WindowsFolder windows(dir.Path() / "Windows");
    // The same Windows folder as the one given to the WindowsFolder object above; the two paths
    // must stay in step.
    const std::filesystem::path hive = dir.Path() / "Windows" / "System32" / "config" / "SYSTEM";
    MakeSystemHive(hive);

    // The hive starts with a list that lacks the entry, so 0 here shows that a foreign entry alone
    // does not count as registered.
    EXPECT_EQ(IsExistRegistry(nullptr), 0);
    EXPECT_EQ(UpdateRegistry(nullptr, 1), 1);
    // The new entry goes in front of the one already there, and that one is kept.
    EXPECT_EQ(BootExecute(hive, 2), "kvzx\nautocheck autochk *");
    EXPECT_EQ(BootExecute(hive, 1), "autocheck autochk *") << "another control set is not touched";
    EXPECT_EQ(IsExistRegistry(nullptr), 1);
    // The result tells whether the entry is registered after the call, so 0 is what a successful
    // removal returns. The add without a hive at the end returns 0 as well.
    EXPECT_EQ(UpdateRegistry(nullptr, 0), 0);
    EXPECT_EQ(BootExecute(hive, 2), "autocheck autochk *");
    // Without a hive nothing can be registered, and it says so.
    std::filesystem::remove(hive);
    EXPECT_EQ(UpdateRegistry(nullptr, 1), 0);
}

}  // namespace
