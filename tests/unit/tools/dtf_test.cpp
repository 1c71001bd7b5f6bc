// The clean-up tool deletes the speed test's file and folder it is given
// and nothing else: no other names, no paths through links, no neighbour.
#include <gtest/gtest.h>

#include <fstream>

#include "testenv.h"
#include "tidy.h"

namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& p)
{
    std::ofstream(p) << "x";
}

} // namespace

TEST(SpeedCleanupTool, NamesOnlyASpeedTestsPair)
{
    const fs::path root = fs::temp_directory_path();
    const fs::path folder = root / L"Kavro Zeltrix Disk Speed Test-00A1B2C3";
    struct Case {
        fs::path file, folder;
        bool bPair;
    } cases[] = {
        {folder / L"Kavro Zeltrix Disk Speed Test-00A1B2C3.tmp", folder, true},
        {folder / L"Kavro Zeltrix Disk Speed Test-00A1B2C4.tmp", folder, false},  // another test's number
        {folder / L"Kavro Zeltrix Disk Speed Test-00a1b2c3.tmp", folder, false},
        {folder / L"Kavro Zeltrix Disk Speed Test-00A1B2C3.txt", folder, false},
        {folder / L"sub" / L"Kavro Zeltrix Disk Speed Test-00A1B2C3.tmp", folder, false},
        {root / L"Kavro Zeltrix Disk Speed Test-00A1B2C3.tmp", folder, false},    // not in the folder
        {root / L"Documents" / L"Kavro Zeltrix Disk Speed Test-00A1B2C3.tmp", root / L"Documents", false},
        {folder / L".." / L"Kavro Zeltrix Disk Speed Test-00A1B2C3" / L"Kavro Zeltrix Disk Speed Test-00A1B2C3.tmp",
         folder, false},
        {fs::path(L"Kavro Zeltrix Disk Speed Test-00A1B2C3") / L"Kavro Zeltrix Disk Speed Test-00A1B2C3.tmp",
         L"Kavro Zeltrix Disk Speed Test-00A1B2C3", false},                        // relative
        {folder / L"Kavro Zeltrix Disk Speed Test-0A1B2C3.tmp", root / L"Kavro Zeltrix Disk Speed Test-0A1B2C3",
         false},                                                                  // seven digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(dtf::IsSpeedTestPair(c.file, c.folder, false), c.bPair) << c.file.string();
    // In a drive's root only: a temp folder is no drive's root.
    EXPECT_FALSE(dtf::IsSpeedTestPair(cases[0].file, cases[0].folder, true));
#ifdef _WIN32
    EXPECT_TRUE(dtf::IsSpeedTestPair(L"E:\\Kavro Zeltrix Disk Speed Test-00A1B2C3\\Kavro Zeltrix Disk Speed Test-00A1B2C3.tmp",
                                     L"e:\\Kavro Zeltrix Disk Speed Test-00A1B2C3", true));
    EXPECT_FALSE(dtf::IsSpeedTestPair(
        L"E:\\x\\Kavro Zeltrix Disk Speed Test-00A1B2C3\\Kavro Zeltrix Disk Speed Test-00A1B2C3.tmp",
        L"E:\\x\\Kavro Zeltrix Disk Speed Test-00A1B2C3", true));
#endif
}

TEST(SpeedCleanupTool, DeletesTheFileAndFolderAndNothingElse)
{
    zxtest::TempDir dir;
    const fs::path folder = dir.Path() / L"Kavro Zeltrix Disk Speed Test-0000BEEF";
    const fs::path file = folder / L"Kavro Zeltrix Disk Speed Test-0000BEEF.tmp";
    const auto Args = [&](const wchar_t* pszPid = L"1234") {
        return std::vector<std::wstring>{pszPid, L"-1", file.wstring(), folder.wstring()};
    };
    fs::create_directory(folder);
    Touch(file);
    Touch(dir.Path() / L"neighbour.txt");

    // Malformed calls touch nothing.
    EXPECT_EQ(dtf::Tidy({L"1234", L"-1", file.wstring()}, false), dtf::kRefused);
    EXPECT_EQ(dtf::Tidy(Args(L"12a"), false), dtf::kRefused);
    EXPECT_EQ(dtf::Tidy({L"1234", L"-1", (dir.Path() / L"neighbour.txt").wstring(), dir.Path().wstring()}, false),
              dtf::kRefused);
    EXPECT_TRUE(fs::exists(file));

    EXPECT_EQ(dtf::Tidy(Args(), false), dtf::kDone);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(dir.Path() / L"neighbour.txt"));
    // Nothing left of the test: done again.
    EXPECT_EQ(dtf::Tidy(Args(), false), dtf::kDone);

    // A file someone put into the folder keeps it.
    fs::create_directory(folder);
    Touch(file);
    Touch(folder / L"mine.txt");
    EXPECT_EQ(dtf::Tidy(Args(), false), dtf::kLeft);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(folder / L"mine.txt"));
    fs::remove(folder / L"mine.txt");
    fs::remove(folder);

#ifndef _WIN32
    // A link in place of the file or of the folder: what it points to stays.
    const fs::path target = dir.Path() / L"target";
    fs::create_directory(target);
    Touch(target / L"Kavro Zeltrix Disk Speed Test-0000BEEF.tmp");
    fs::create_directory_symlink(target, folder);
    EXPECT_EQ(dtf::Tidy(Args(), false), dtf::kRefused);
    EXPECT_TRUE(fs::exists(target / L"Kavro Zeltrix Disk Speed Test-0000BEEF.tmp"));
    fs::remove(folder);
    fs::create_directory(folder);
    fs::create_symlink(dir.Path() / L"neighbour.txt", file);
    EXPECT_EQ(dtf::Tidy(Args(), false), dtf::kRefused);
    EXPECT_TRUE(fs::exists(dir.Path() / L"neighbour.txt"));
#endif
}
