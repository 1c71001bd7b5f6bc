// Ordinary files replaced in one step, and what cut replacements left beside
// them removed at a start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plainfile.h"
#include "testenv.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Stray replacement files carry a process number in their names, so the tests need their own to
// build names that match.
unsigned long OwnPid()
{
#ifdef _WIN32
    return ::GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// Collects the names a folder listing hands over. The default limit is never reached, so the
// listing runs to its end unless a test lowers it.
struct ListedNames {
    std::vector<std::wstring> names;
    size_t nStopAfter = SIZE_MAX;

    // Static, so it can be passed as a plain callback, with the collector as its context.
    // Returning false ends the listing: with a limit of 2, the first name gives 1 < 2 and goes on,
    // the second gives 2 < 2 and stops.
    static bool Take(const wchar_t* pszName, size_t nLen, void* pContext)
    {
        auto* p = static_cast<ListedNames*>(pContext);
        p->names.emplace_back(pszName, nLen);
        return p->names.size() < p->nStopAfter;
    }
};

TEST(PlainFiles, LogFolderListingHandsOverEveryNameAndStopsWhenAsked)
{
    zxtest::TempDir dir;
    const std::vector<std::wstring> expected = {L"kvzx0.log", L"kvzx.next", L"caf\u00e9.log", L"x"};
    const std::wstring strFolder = zxtest::NativePath(dir.Path());
    // Made by wide name: the one beyond ASCII is named as the program names its files.
    for (const std::wstring& name : expected) {
        FILE* pFile = PlatFileOpen(strFolder + L"/" + name, "wb");
        ASSERT_NE(nullptr, pFile);
        std::fclose(pFile);
    }

    ListedNames all;
    ASSERT_EQ(1, PlatListLogFolder(strFolder, &ListedNames::Take, &all));
    // Folder order is not fixed, so both lists are sorted before they are compared.
    std::sort(all.names.begin(), all.names.end());
    std::vector<std::wstring> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, all.names);

    ListedNames two;
    two.nStopAfter = 2;
    ASSERT_EQ(1, PlatListLogFolder(strFolder, &ListedNames::Take, &two));
    EXPECT_EQ(2u, two.names.size());

    // A missing folder is told by 0, and the callback is not called at all.
    ListedNames none;
    EXPECT_EQ(0, PlatListLogFolder(zxtest::NativePath(dir.Path() / "missing"), &ListedNames::Take, &none));
    EXPECT_TRUE(none.names.empty());
}

TEST(PlainFiles, NewLogIsCreatedOnlyWhereNoFileIsAndTellsATakenName)
{
    zxtest::TempDir dir;
    const std::wstring strFolder = zxtest::NativePath(dir.Path());
    std::ofstream(dir / "kvzx3.log", std::ios::binary) << "an old log";

    // The flag starts as the opposite of the expected answer, here and in the next case, so the
    // checks show that the call really sets it.
    bool bTaken = false;
    EXPECT_EQ(nullptr, PlatLogFileCreateNew(strFolder + L"/kvzx3.log", &bTaken));
    EXPECT_TRUE(bTaken);
    EXPECT_EQ("an old log", zxtest::ReadWholeFile(dir / "kvzx3.log")) << "a taken name is neither opened nor emptied";
    EXPECT_TRUE(PlatLogFileExists(strFolder + L"/kvzx3.log"));

    bTaken = true;
    EXPECT_EQ(nullptr, PlatLogFileCreateNew(strFolder + L"/missing/kvzx0.log", &bTaken));
    EXPECT_FALSE(bTaken) << "a folder that is not there is no taken name";

    EXPECT_FALSE(PlatLogFileExists(strFolder + L"/kvzx4.log"));
    FILE* pFile = PlatLogFileCreateNew(strFolder + L"/kvzx4.log", &bTaken);
    ASSERT_NE(nullptr, pFile);
    EXPECT_FALSE(bTaken);
    EXPECT_TRUE(PlatLogFileExists(strFolder + L"/kvzx4.log"));
    EXPECT_EQ(5u, std::fwrite("line\n", 1, 5, pFile));
    // The line sits in the stream's buffer until this flush; without it the read below could find
    // an empty file.
    EXPECT_EQ(0, std::fflush(pFile));
    // Shared for reading while it is open, as a support tool reads a running log.
    EXPECT_EQ("line\n", zxtest::ReadWholeFile(dir / "kvzx4.log"));
    std::fclose(pFile);
}

TEST(PlainFiles, LogCompanionIsRewrittenInPlaceToExactlyTheNewBytes)
{
    zxtest::TempDir dir;
    const std::wstring strPath = zxtest::NativePath(dir / "kvzx.next");
    // The pairs cover a file that is absent, of equal length, growing, shrinking and emptied.
    // Going from twenty nines and a line feed, 21 bytes, to "6 2\n", 4 bytes, fails if the old
    // tail is not cut off.
    const struct {
        const char* pszBefore;  // null: no file
        const char* pszNew;
    } cases[] = {
        {nullptr, "5 0\n"},
        {"5 0\n", "6 0\n"},
        {"99 0\n", "100 0\n"},
        {"99999999999999999999\n", "6 2\n"},
        {"12 3\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszNew);
        // Each case starts without the file, so the null case really has none and no result of the
        // case before is left.
        std::filesystem::remove(dir / "kvzx.next");
        if (c.pszBefore)
            std::ofstream(dir / "kvzx.next", std::ios::binary) << c.pszBefore;
        EXPECT_EQ(1, PlatRewriteLogCompanion(strPath, c.pszNew));
        EXPECT_EQ(c.pszNew, zxtest::ReadWholeFile(dir / "kvzx.next"));
    }
    // A missing folder is not created; the call returns 0.
    EXPECT_EQ(0, PlatRewriteLogCompanion(zxtest::NativePath(dir / "missing" / "kvzx.next"), "1\n"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string> {"kvzx.next"}, names) << "no file beside it";
}

TEST(PlainFiles, StrayReplacementsOfAFileAreRemovedAndNothingElse)
{
    zxtest::TempDir dir;
    const std::filesystem::path file = dir / "kvzx.ini";
    std::ofstream(file) << "the file";
    const std::string strOwn = std::to_string(OwnPid());
    // A stray is the file's full name, ".zxnew", a process number, an underscore and a counter.
    // Names with a part missing, letters for the number, another suffix or another file's name in
    // front must stay.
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
    // The file itself lies beside the strays and must survive the removal with its content.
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
