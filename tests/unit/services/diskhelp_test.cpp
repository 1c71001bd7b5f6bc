// The deployment tools' small helpers: the breadth-first folder listing,
// the ASCII text helpers and the tools' plain-text log.
#include "services/diskhelp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "servtest.h"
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

namespace {

TEST(AsciiText, CaseChangesTouchOnlyAsciiLetters)
{
    std::wstring str = L"abc XYZ \u00e4\u00c4 \u0131 1-2_z";
    std::wstring strUpper = str;
    ToUpperAscii(&strUpper);
    EXPECT_EQ(L"ABC XYZ \u00e4\u00c4 \u0131 1-2_Z", strUpper);
    std::wstring strLower = str;
    ToLowerAscii(&strLower);
    EXPECT_EQ(L"abc xyz \u00e4\u00c4 \u0131 1-2_z", strLower);

    std::string strOut = "kept";
    EXPECT_FALSE(WideToAnsiString(L"", &strOut));
    EXPECT_EQ("kept", strOut);
    EXPECT_TRUE(WideToAnsiString(L"Boot.wim", &strOut));
    EXPECT_EQ("Boot.wim", strOut);
}

TEST(AsciiText, FileExistsOnlyForFiles)
{
    zxtest::TempDir dir;
    treetest::WriteFile(dir / "f", "x");
    EXPECT_TRUE(FileExists(treetest::SeamPath(dir / "f")));
    EXPECT_FALSE(FileExists(treetest::SeamPath(dir.Path())));
    EXPECT_FALSE(FileExists(treetest::SeamPath(dir / "missing")));
    EXPECT_FALSE(FileExists(L""));
}

void CollectDebug(const char* pszText, void* pContext)
{
    static_cast<std::vector<std::string>*>(pContext)->push_back(pszText);
}

class ToolLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLogSettingsForTest();
        m_env.m_version = PlatOsVersion{10, 0, 19045, 2, 1};
        m_env.m_bWow64 = true;
        m_path = m_dir / "wtg.log";
        m_strPath = PlatWideToNarrow(zxtest::NativePath(m_path));
        SetLogFileName(m_strPath.c_str());
        PlatSetDebugOutputHook(CollectDebug, &m_debug);
    }
    void TearDown() override
    {
        PlatSetDebugOutputHook(nullptr, nullptr);
        ResetLogSettingsForTest();
    }
    std::string Header() const
    {
        return "[SystemInfo]\r\nVersion = 10.0.19045\r\nSystemType = 64Bit\r\nNumberOfProcessors: = " +
               std::to_string(std::thread::hardware_concurrency()) + "\r\n\r\n\r\n";
    }

    servtest::FakeOsEnv m_env;
    zxtest::TempDir m_dir;
    fs::path m_path;
    std::string m_strPath;
    std::vector<std::string> m_debug;
};

TEST_F(ToolLog, NewOrEmptyFileStartsWithTheHeaderOthersOnlyGetTheLine)
{
    EnableFileLog();
    LogPrintf("first %d", 1);
    EXPECT_EQ(Header() + "first 1\r\n", zxtest::ReadWholeFile(m_path));
    LogPrintfW(L"second %ls", L"line");
    EXPECT_EQ(Header() + "first 1\r\nsecond line\r\n", zxtest::ReadWholeFile(m_path));

    treetest::WriteFile(m_path, "");
    EXPECT_TRUE(WriteLog("after empty"));
    EXPECT_EQ(Header() + "after empty\r\n", zxtest::ReadWholeFile(m_path));

    m_env.m_bWow64 = false;
    fs::remove(m_path);
    EXPECT_TRUE(WriteLogW(L"32"));
    EXPECT_NE(std::string::npos, zxtest::ReadWholeFile(m_path).find("SystemType = 32Bit\r\n"));
    EXPECT_TRUE(m_debug.empty());
}

TEST_F(ToolLog, OutputsFollowTheirSwitches)
{
    LogPrintf("nowhere");
    EXPECT_FALSE(fs::exists(m_path));
    EXPECT_TRUE(m_debug.empty());

    EnableDebugOutput();
    LogPrintf("debugger %s", "only");
    LogPrintfW(L"wide %d", 2);
    EXPECT_FALSE(fs::exists(m_path));
    EXPECT_EQ((std::vector<std::string> {"debugger only", "wide 2"}), m_debug);

    EnableFileLog();
    LogPrintf("both");
    EXPECT_EQ(Header() + "both\r\n", zxtest::ReadWholeFile(m_path));
    EXPECT_EQ("both", m_debug.back());
}

TEST_F(ToolLog, LongestLineIs4095Characters)
{
    EnableFileLog();
    for (size_t nLength : {4095u, 4096u}) {
        const std::string strLine(nLength, 'x');
        LogPrintf("%s", strLine.c_str());
        LogPrintfW(L"%ls", std::wstring(nLength, L'y').c_str());
    }
    const std::string strLog = zxtest::ReadWholeFile(m_path);
    EXPECT_EQ(Header() + std::string(4095, 'x') + "\r\n" + std::string(4095, 'y') + "\r\n", strLog);
}

TEST_F(ToolLog, LinesOfSeveralThreadsAreAllKept)
{
    EnableFileLog();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i)
                LogPrintf("thread %d line %d", t, i);
        });
    for (std::thread& th : threads)
        th.join();
    const std::string strLog = zxtest::ReadWholeFile(m_path);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_NE(std::string::npos, strLog.find("thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n"));
}

}  // namespace
