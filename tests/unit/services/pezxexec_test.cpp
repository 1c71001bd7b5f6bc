// The portable version's folder-tree copy engine on host folders and on an
// in-memory volume: the percentages it reports, what it leaves out, files
// already at the destination, and what a failed or stopped copy takes back.
#include "services/pezxexec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "engine/report/progress.h"
#include "keylang.h"
#include "platform/clock.h"
#include "platform/volfiles.h"
#include "platform/volfiles_mem.h"
#include "testenv.h"
#include "treetest.h"

namespace fs = std::filesystem;
using treetest::EnginePtr;
using treetest::SeamPath;
using treetest::TreeOf;

namespace {

// Records what the engine reports; a test may act on each file's status text.
class RecordingProgress : public CProgress {
public:
    void SetPercent(int nPercent) override
    {
        m_percents.push_back(nPercent);
        CProgress::SetPercent(nPercent);
    }
    void SetStatusText(const wchar_t* pszText) override
    {
        m_texts.emplace_back(pszText ? pszText : L"");
        if (m_fnOnStatus)
            m_fnOnStatus(m_texts.back());
        CProgress::SetStatusText(pszText);
    }
    void Finish() override
    {
        ++m_nFinished;
        CProgress::Finish();
    }
    std::vector<int> m_percents;
    std::vector<std::wstring> m_texts;
    int m_nFinished = 0;
    std::function<void(const std::wstring&)> m_fnOnStatus;
};

class PortableCopy : public ::testing::Test {
protected:
    PortableCopy() : m_clockScope(&m_clock), m_pEngine(new CPeZxExecute) {}

    // Each file's status text moves the clock on by this much, as if copying
    // the file took that long.
    void FilesTake(uint64_t nMilliseconds)
    {
        m_progress.m_fnOnStatus = [this, nMilliseconds](const std::wstring&) { m_clock.Advance(nMilliseconds); };
    }
    unsigned CopyTree(const fs::path& from, const fs::path& to)
    {
        return m_pEngine->Copy(SeamPath(from), SeamPath(to), &m_progress);
    }

    KeyLang m_lang;
    CManualClock m_clock;
    CScopedClock m_clockScope;
    zxtest::TempDir m_dir;
    RecordingProgress m_progress;
    EnginePtr m_pEngine;
};

TEST_F(PortableCopy, PercentagesFromStartToEnd)
{
    struct Case {
        const char* pszName;
        std::vector<std::string> files;  // 200 bytes each
        bool bMakeSource;
        uint64_t nFileMilliseconds;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // Two files of equal size: half the bytes, then all of them.
        {"two files", {"a", "s/b"}, true, 101, {1, 20, 21, 30, 65, 100, 100}},
        // Files done within the first 100 ms of the copy do not report.
        {"quick files", {"a", "s/b"}, true, 50, {1, 20, 21, 30, 100}},
        {"empty tree", {}, true, 101, {1, 20, 21, 30, 100}},
        {"missing source", {}, false, 101, {1, 20, 21, 30, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const fs::path src = m_dir / (std::string(c.pszName) + " src");
        const fs::path dst = m_dir / (std::string(c.pszName) + " dst");
        if (c.bMakeSource)
            fs::create_directories(src);
        for (const std::string& strFile : c.files)
            treetest::WriteFile(src / strFile, std::string(200, 'x'));
        RecordingProgress progress;
        progress.m_fnOnStatus = [this, &c](const std::wstring&) { m_clock.Advance(c.nFileMilliseconds); };
        EnginePtr pEngine(new CPeZxExecute);
        EXPECT_EQ(PEZX_OK, pEngine->Copy(SeamPath(src), SeamPath(dst), &progress));
        EXPECT_EQ(c.expected, progress.m_percents);
        EXPECT_EQ(1, progress.m_nFinished);
        EXPECT_TRUE(fs::is_directory(dst));
        EXPECT_EQ(TreeOf(src), TreeOf(dst));
        EXPECT_EQ(1, pEngine->IsCopying());
    }
}

TEST_F(PortableCopy, TreeOfEmptyFilesEndsAtOneHundred)
{
    treetest::WriteFile(m_dir / "src" / "a", "");
    treetest::WriteFile(m_dir / "src" / "b", "");
    FilesTake(101);
    EXPECT_EQ(PEZX_OK, CopyTree(m_dir / "src", m_dir / "dst"));
    EXPECT_EQ((std::vector<int> {1, 20, 21, 30, 100, 100, 100}), m_progress.m_percents);
}

TEST_F(PortableCopy, LogFoldersStayBehindAtEveryDepth)
{
    const fs::path src = m_dir / "src";
    treetest::WriteFile(src / "Zeltrix.exe", "exe");
    treetest::WriteFile(src / "log" / "a.log", "1");
    treetest::WriteFile(src / "sub" / "LOG" / "b.log", "2");
    treetest::WriteFile(src / "sub" / "Log" / "c.log", "3");
    treetest::WriteFile(src / "sub" / "logs" / "kept", "4");
    treetest::WriteFile(src / "catalog" / "kept", "5");
    uint64_t nTotal = 0;
    ASSERT_EQ(PEZX_OK, m_pEngine->Measure(SeamPath(src), &nTotal));
    EXPECT_EQ(5u, nTotal);
    uint64_t nAgain = 0;
    ASSERT_EQ(PEZX_OK, m_pEngine->Measure(SeamPath(src), &nAgain));
    EXPECT_EQ(nTotal, nAgain);
    ASSERT_EQ(PEZX_OK, CopyTree(src, m_dir / "dst"));
    const std::map<std::string, std::string> expected {
        {"Zeltrix.exe", "exe"}, {"sub/", ""}, {"sub/logs/", ""}, {"sub/logs/kept", "4"},
        {"catalog/", ""}, {"catalog/kept", "5"}};
    EXPECT_EQ(expected, TreeOf(m_dir / "dst"));
}

TEST_F(PortableCopy, FilesAlreadyThereTakeTheSourceBytes)
{
    const fs::path src = m_dir / "src";
    const fs::path dst = m_dir / "dst";
    treetest::WriteFile(src / "Zeltrix.exe", "new program");
    treetest::WriteFile(src / "lang" / "en.txt", "new texts");
    treetest::WriteFile(dst / "Zeltrix.exe", "old");
    treetest::WriteFile(dst / "lang" / "en.txt", "old texts that were longer");
    treetest::WriteFile(dst / "settings.ini", "mine");
    fs::permissions(dst / "Zeltrix.exe", fs::perms::owner_write, fs::perm_options::remove);
    ASSERT_EQ(PEZX_OK, CopyTree(src, dst));
    const std::map<std::string, std::string> expected {
        {"Zeltrix.exe", "new program"}, {"lang/", ""}, {"lang/en.txt", "new texts"}, {"settings.ini", "mine"}};
    EXPECT_EQ(expected, TreeOf(dst));
}

TEST_F(PortableCopy, UnusableDestinationIsRefusedUntouched)
{
    const fs::path src = m_dir / "src";
    treetest::WriteFile(src / "a", "a");
    const auto before = TreeOf(src);
    // The source itself, a folder inside it (a copy that would copy itself
    // without end), and a folder whose parent is missing.
    for (const fs::path& dst : {src, src / "Portable", m_dir / "missing" / "Portable"}) {
        SCOPED_TRACE(dst.string());
        RecordingProgress progress;
        EXPECT_EQ(PEZX_DEST_FAILED, m_pEngine->Copy(SeamPath(src), SeamPath(dst), &progress));
        EXPECT_EQ((std::vector<int> {1, 20, 21, 100}), progress.m_percents);
        EXPECT_EQ(1, progress.m_nFinished);
        EXPECT_EQ(before, TreeOf(src));
    }
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
    EXPECT_EQ(0, m_pEngine->IsCopying());
}

// A stop takes back what this run made: a fresh destination goes entirely,
// one that was there keeps what it held.
TEST_F(PortableCopy, StopRemovesOnlyWhatThisRunMade)
{
    const fs::path src = m_dir / "src";
    treetest::WriteFile(src / "a", "aa");
    treetest::WriteFile(src / "s" / "b", "bb");
    treetest::WriteFile(src / "s" / "t" / "c", "cc");
    treetest::WriteFile(src / "z", "zz");
    for (bool bDestinationThere : {false, true}) {
        SCOPED_TRACE(bDestinationThere ? "destination there" : "fresh destination");
        const fs::path dst = m_dir / (bDestinationThere ? "there" : "fresh");
        if (bDestinationThere) {
            treetest::WriteFile(dst / "keep.txt", "before");
            treetest::WriteFile(dst / "s" / "mine", "before");
        }
        const auto before = TreeOf(dst);
        RecordingProgress progress;
        int nFiles = 0;
        EnginePtr pEngine(new CPeZxExecute);
        progress.m_fnOnStatus = [&](const std::wstring& strText) {
            if (strText.rfind(L"Copying ", 0) == 0 && ++nFiles == 2)
                pEngine->SetCancel(1);
        };
        EXPECT_EQ(PEZX_STOPPED, pEngine->Copy(SeamPath(src), SeamPath(dst), &progress));
        // The file being copied when the stop came was finished first.
        EXPECT_EQ(2, nFiles);
        EXPECT_EQ(L"<1423>", progress.m_texts.back());
        EXPECT_EQ(100, progress.m_percents.back());
        EXPECT_EQ(1, progress.m_nFinished);
        EXPECT_EQ(bDestinationThere, fs::exists(dst));
        EXPECT_EQ(before, TreeOf(dst));
    }
}

TEST_F(PortableCopy, StopAskedBeforeTheCopyIsDropped)
{
    treetest::WriteFile(m_dir / "src" / "a", "a");
    m_pEngine->SetCancel(1);
    EXPECT_EQ(PEZX_OK, CopyTree(m_dir / "src", m_dir / "dst"));
    EXPECT_EQ(TreeOf(m_dir / "src"), TreeOf(m_dir / "dst"));
}

// On an in-memory volume that fills up or refuses one file.
class PortableCopyFaults : public ::testing::Test {
protected:
    PortableCopyFaults() : m_volume(L"M:"), m_scope(&m_volume), m_pEngine(new CPeZxExecute)
    {
        m_volume.AddFolder(L"M:\\src");
        m_volume.AddFile(L"M:\\src\\a", std::string(100, 'a'));
        m_volume.AddFolder(L"M:\\src\\s");
        m_volume.AddFile(L"M:\\src\\s\\b", std::string(100, 'b'));
        m_volume.AddFile(L"M:\\src\\s\\c", std::string(100, 'c'));
        m_volume.AddFolder(L"M:\\dst");
        m_volume.AddFile(L"M:\\dst\\a", "old a");
        m_volume.AddFile(L"M:\\dst\\keep", "keep");
    }

    KeyLang m_lang;
    CMemVolFiles m_volume;
    CScopedVolFiles m_scope;
    RecordingProgress m_progress;
    EnginePtr m_pEngine;
};

TEST_F(PortableCopyFaults, FailedCopyTakesBackOnlyItsOwnFiles)
{
    struct Case {
        const char* pszName;
        std::function<void(CMemVolFiles&)> fnFault;
    };
    const Case cases[] = {
        {"one file refused", [](CMemVolFiles& v) { v.FailWritesTo(L"c"); }},
        {"volume full", [](CMemVolFiles& v) { v.SetCapacity(v.UsedBytes() + 250); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CMemVolFiles volume(L"M:");
        CScopedVolFiles scope(&volume);
        volume.AddFolder(L"M:\\src");
        volume.AddFile(L"M:\\src\\a", std::string(100, 'a'));
        volume.AddFolder(L"M:\\src\\s");
        volume.AddFile(L"M:\\src\\s\\b", std::string(100, 'b'));
        volume.AddFile(L"M:\\src\\s\\c", std::string(100, 'c'));
        volume.AddFolder(L"M:\\dst");
        volume.AddFile(L"M:\\dst\\keep", "keep");
        c.fnFault(volume);
        RecordingProgress progress;
        EnginePtr pEngine(new CPeZxExecute);
        EXPECT_EQ(PEZX_COPY_FAILED, pEngine->Copy(L"M:\\src", L"M:\\dst", &progress));
        EXPECT_EQ(L"<1423>", progress.m_texts.back());
        EXPECT_EQ(100, progress.m_percents.back());
        EXPECT_TRUE(volume.Exists(L"M:\\dst"));
        EXPECT_EQ("keep", volume.Content(L"M:\\dst\\keep"));
        EXPECT_FALSE(volume.Exists(L"M:\\dst\\a"));
        EXPECT_FALSE(volume.Exists(L"M:\\dst\\s"));
        EXPECT_EQ("ccc", volume.Content(L"M:\\src\\s\\c").substr(0, 3));
    }
}

TEST_F(PortableCopyFaults, FailedReplacementKeepsTheOldFile)
{
    m_volume.FailWritesTo(L"a.zxnew");
    EXPECT_EQ(PEZX_COPY_FAILED, m_pEngine->Copy(L"M:\\src", L"M:\\dst", &m_progress));
    EXPECT_EQ("old a", m_volume.Content(L"M:\\dst\\a"));
    EXPECT_EQ("keep", m_volume.Content(L"M:\\dst\\keep"));
    EXPECT_FALSE(m_volume.Exists(L"M:\\dst\\a.zxnew"));
    EXPECT_FALSE(m_volume.Exists(L"M:\\dst\\s"));
}

TEST_F(PortableCopyFaults, FolderOrLinkInTheWayFails)
{
    struct Case {
        const char* pszName;
        std::function<void(CMemVolFiles&)> fnBlock;
        unsigned nExpected;
    };
    const Case cases[] = {
        {"file where a folder goes", [](CMemVolFiles& v) { v.AddFile(L"M:\\dst\\s", "file"); }, PEZX_COPY_FAILED},
        {"folder where a file goes", [](CMemVolFiles& v) { v.AddFolder(L"M:\\dst\\s"); v.AddFolder(L"M:\\dst\\s\\b"); },
         PEZX_COPY_FAILED},
        {"link where a folder goes",
         [](CMemVolFiles& v) { v.AddFolder(L"M:\\dst\\s", PLAT_ATTR_DIRECTORY | PLAT_ATTR_REPARSE_POINT); },
         PEZX_COPY_FAILED},
        {"destination is a file", [](CMemVolFiles& v) { v.AddFile(L"M:\\out", "x"); }, PEZX_DEST_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CMemVolFiles volume(L"M:");
        CScopedVolFiles scope(&volume);
        volume.AddFolder(L"M:\\src");
        volume.AddFolder(L"M:\\src\\s");
        volume.AddFile(L"M:\\src\\s\\b", "b");
        volume.AddFolder(L"M:\\dst");
        c.fnBlock(volume);
        RecordingProgress progress;
        EnginePtr pEngine(new CPeZxExecute);
        const std::wstring strDes = c.nExpected == PEZX_DEST_FAILED ? L"M:\\out" : L"M:\\dst";
        EXPECT_EQ(c.nExpected, pEngine->Copy(L"M:\\src", strDes, &progress));
        EXPECT_TRUE(volume.Exists(strDes));
    }
}

TEST_F(PortableCopyFaults, LinksAndUnlistableFolders)
{
    // A link inside the tree is neither measured nor copied.
    m_volume.AddFolder(L"M:\\src\\j", PLAT_ATTR_DIRECTORY | PLAT_ATTR_REPARSE_POINT);
    m_volume.AddFile(L"M:\\src\\j\\inside", std::string(1000, 'j'));
    m_volume.AddFile(L"M:\\src\\f", std::string(1000, 'f'), PLAT_ATTR_REPARSE_POINT);
    uint64_t nTotal = 0;
    ASSERT_EQ(PEZX_OK, m_pEngine->Measure(L"M:\\src", &nTotal));
    EXPECT_EQ(300u, nTotal);
    ASSERT_EQ(PEZX_OK, m_pEngine->Copy(L"M:\\src", L"M:\\dst", &m_progress));
    EXPECT_FALSE(m_volume.Exists(L"M:\\dst\\j"));
    EXPECT_FALSE(m_volume.Exists(L"M:\\dst\\f"));
    EXPECT_EQ(std::string(100, 'c'), m_volume.Content(L"M:\\dst\\s\\c"));
    EXPECT_EQ(std::string(100, 'a'), m_volume.Content(L"M:\\dst\\a"));
}

}  // namespace

namespace {

// A file of the destination that happens to bear the replacement's name is
// neither overwritten nor moved by the replacement.
TEST(PortableCopyNames, ReplacementNeverTakesAnExistingName)
{
    KeyLang lang;
    CMemVolFiles volume(L"M:");
    CScopedVolFiles scope(&volume);
    volume.AddFolder(L"M:\\src");
    volume.AddFile(L"M:\\src\\a", "new a");
    volume.AddFolder(L"M:\\dst");
    volume.AddFile(L"M:\\dst\\a", "old a");
    volume.AddFile(L"M:\\dst\\a.zxnew", "mine");
    volume.AddFile(L"M:\\dst\\a.zxnew1", "mine too");
    CProgress progress;
    treetest::EnginePtr pEngine(new CPeZxExecute);
    ASSERT_EQ(PEZX_OK, pEngine->Copy(L"M:\\src", L"M:\\dst", &progress));
    EXPECT_EQ("new a", volume.Content(L"M:\\dst\\a"));
    EXPECT_EQ("mine", volume.Content(L"M:\\dst\\a.zxnew"));
    EXPECT_EQ("mine too", volume.Content(L"M:\\dst\\a.zxnew1"));
    EXPECT_FALSE(volume.Exists(L"M:\\dst\\a.zxnew2"));
}

}  // namespace
