// The preparation with Debian's own archive extractor and WIM tool on images
// made here: a WIM captured from a small tree, its ESD, and ISO images that
// hold them where Windows media do (or elsewhere).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>

#include "platform/textconv.h"
#include "services/wtg/wtgprepare.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

namespace fs = std::filesystem;
using zxtest::RunTool;
using zxtest::ShellQuote;

namespace {

// The shell's own lookup prints the tool's path, or nothing if the tool is not found. The callers
// take an empty result as a missing tool.
std::string Which(const char* pszTool)
{
    return zxtest::TrimLineEnds(RunTool(std::string("command -v ") + pszTool, false).strOut);
}

// The images every case shares, made once.
struct Images {
    zxtest::TempDir dir;
    std::string strSevenZip, strWimTool;
    // The damaged ESD is the first half of the good one.
    fs::path wim, esd, badEsd;
    fs::path isoWim;     // sources/install.wim, and an ESD in a folder of no meaning
    fs::path isoX86Esd;  // x86/sources/install.esd only
    fs::path isoNone;    // sources/boot.wim only
    // Holds the first command that failed together with its output. SetUp() asserts on it, so a
    // broken image set fails each test with the cause.
    std::string strError;
};

// Owned by the test suite: created in SetUpTestSuite() and deleted in TearDownTestSuite(). The
// tests only read the images, as they all share them.
Images* g_pImages = nullptr;

// Succeeds only on exit code 0. The error text is written on failure alone, so in a chain joined
// by || the first failure stops the chain and its text stays.
bool Make(const std::string& strCommand, std::string* pError)
{
    const zxtest::ToolResult r = RunTool(strCommand);
    if (r.nExit != 0)
        *pError = strCommand + ": " + r.strOut;
    return r.nExit == 0;
}

// Joliet and Rock Ridge (-J -R) keep the names as they are on disk; plain ISO 9660 would store
// them in capitals. The content of root becomes the top of the image, so a/sources/install.wim is
// found as sources/install.wim.
bool MakeIso(const fs::path& root, const fs::path& iso, std::string* pError)
{
    return Make("xorriso -as mkisofs -quiet -J -R -o " + ShellQuote(iso.string()) + " " + ShellQuote(root.string()),
                pError);
}

// The order matters: the ESD is exported from the captured WIM, the damaged ESD is cut from that
// ESD, and the ISO trees are filled with copies of both. A failed command returns early with
// strError set, before a later copy could throw on a file that was not made.
void MakeImages(Images* p)
{
    const fs::path d = p->dir.Path();
    fs::create_directories(d / "tree/Windows/System32");
    // These 28 bytes count towards the total that ExpectOneImageWim() looks for.
    std::ofstream(d / "tree/Windows/System32/hello.txt") << "a file of the captured tree\n";
    {
        // The inner block closes the stream, so all of the data is on disk before the capture
        // reads it.
        std::ofstream f(d / "tree/data.bin", std::ios::binary);
        // The bytes are the same on each run, and the largest product, 39999 * 7919 = 316752081,
        // still fits an int. With the 28 bytes of hello.txt the tree holds 40028 bytes.
        for (int i = 0; i < 40000; ++i)
            f.put(static_cast<char>((i * 7919) >> 3));
    }
    p->wim = d / "img.wim";
    p->esd = d / "img.esd";
    std::string& e = p->strError;
    const std::string q = ShellQuote(p->strWimTool);
    // The image's name, Test, and its index, 1, are what the checks of the exported WIM rely on.
    // The option --solid gives the ESD its own format, so a later export back to a plain WIM has
    // real work to do.
    if (!Make(q + " capture " + ShellQuote((d / "tree").string()) + " " + ShellQuote(p->wim.string()) + " Test", &e) ||
        !Make(q + " export " + ShellQuote(p->wim.string()) + " 1 " + ShellQuote(p->esd.string()) + " --solid", &e))
        return;
    p->badEsd = d / "bad.esd";
    fs::copy_file(p->esd, p->badEsd);
    // Half of the file is missing, which makes the export start and then fail.
    fs::resize_file(p->badEsd, fs::file_size(p->esd) / 2);

    fs::create_directories(d / "a/sources");
    fs::create_directories(d / "a/deep/sources");
    fs::copy_file(p->wim, d / "a/sources/install.wim");
    fs::copy_file(p->esd, d / "a/deep/sources/install.esd");
    // The x64 WIM is a decoy: a run that searched the whole image would take it instead of the ESD
    // under x86.
    fs::create_directories(d / "b/x86/sources");
    fs::create_directories(d / "b/x64/sources");
    fs::copy_file(p->esd, d / "b/x86/sources/install.esd");
    fs::copy_file(p->wim, d / "b/x64/sources/install.wim");
    fs::create_directories(d / "c/sources");
    fs::copy_file(p->wim, d / "c/sources/boot.wim");
    p->isoWim = d / "a.iso";
    p->isoX86Esd = d / "b.iso";
    p->isoNone = d / "c.iso";
    if (!MakeIso(d / "a", p->isoWim, &e) || !MakeIso(d / "b", p->isoX86Esd, &e) || !MakeIso(d / "c", p->isoNone, &e))
        return;
}

// What the run showed and logged.
class Report : public IWtgReport {
public:
    void SetStatus(const std::wstring& strKey, const std::wstring& strFixed) override
    {
        std::lock_guard<std::mutex> lock(m);
        // The key is kept where there is one and the fixed text otherwise, so one list shows both
        // kinds of status in order.
        vecStatus.push_back(strKey.empty() ? strFixed : strKey);
    }
    void SetBar(int n) override
    {
        std::lock_guard<std::mutex> lock(m);
        vecBar.push_back(n);
    }
    void Log(const std::string& str) override
    {
        std::lock_guard<std::mutex> lock(m);
        strLog += str + "\n";
    }
    std::mutex m;
    std::vector<std::wstring> vecStatus;
    std::vector<int> vecBar;
    std::string strLog;
};

// Making the images takes several tool runs, so the suite does it once, while each test gets a
// fresh temporary root, parameters, report and CWtgPrepare. Tests go through Run(), which returns
// the outcome, or through Start() and Wait() where a second thread matters. Left() then shows
// whether a run cleaned up after itself.
class WtgPrepareTools : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Allocated even if a tool is missing, because SetUp() reads the paths from it to decide
        // on the skip.
        g_pImages = new Images;
        g_pImages->strSevenZip = Which("7z");
        g_pImages->strWimTool = Which("wimlib-imagex");
        if (!g_pImages->strSevenZip.empty() && !g_pImages->strWimTool.empty() && !Which("xorriso").empty())
            MakeImages(g_pImages);
    }
    static void TearDownTestSuite()
    {
        delete g_pImages;
        g_pImages = nullptr;
    }
    void SetUp() override
    {
        if (g_pImages->strSevenZip.empty() || g_pImages->strWimTool.empty() || Which("xorriso").empty())
            ZX_SKIP_WITHOUT_TOOL() << "7z, wimlib-imagex and xorriso make and read the images";
        ASSERT_EQ(g_pImages->strError, "");
        param.strArchiveToolPath = PlatNarrowToWide(g_pImages->strSevenZip);
        param.strWimToolPath = PlatNarrowToWide(g_pImages->strWimTool);
        param.strTempRoot = PlatNarrowToWide(temp.Path().string());
        // Records each started tool before passing it on, so a test can react through pfnOnTool
        // without losing the record. The vector has no lock of its own; the tests read it only
        // once the run is over.
        prepare.OnToolStarted = [this](WtgTool tool) {
            vecTools.push_back(tool);
            if (pfnOnTool)
                pfnOnTool(tool);
        };
    }
    // Runs on the caller's thread and leaves the source in param for later runs.
    WtgOutcome Run(const fs::path& source)
    {
        param.strImagePath = PlatNarrowToWide(source.string());
        return prepare.Run(param, &report);
    }
    // What the temporary root holds besides the run's own folder.
    std::vector<fs::path> Left() const
    {
        std::vector<fs::path> vec;
        // Each entry counts, the folder of a run included, so the list is empty only after that
        // folder is gone.
        for (const auto& entry : fs::directory_iterator(temp.Path()))
            vec.push_back(entry.path());
        return vec;
    }
    // The WIM tool judges a prepared image: one image, of the captured tree, LZX compressed.
    static void ExpectOneImageWim(const std::wstring& strPath)
    {
        // The values searched for in this output come from MakeImages(): two files, hello.txt and
        // data.bin, with 28 + 40000 = 40028 bytes. The line feed at the end of each pattern pins
        // the whole number, so an image count of 10 does not pass for 1.
        const zxtest::ToolResult r =
            RunTool(ShellQuote(g_pImages->strWimTool) + " info " + ShellQuote(PlatWideToNarrow(strPath)));
        EXPECT_EQ(r.nExit, 0) << r.strOut;
        // Not solid (the ESD's version 3584): a plain WIM that the apply step can take.
        for (const char* pszLine : {"Image Count: +1\n", "Compression: +LZX\n", "Version: +68864\n", "Name: +Test\n",
                                    "File Count: +2\n", "Total Bytes: +40028\n"})
            EXPECT_TRUE(std::regex_search(r.strOut, std::regex(pszLine))) << pszLine << r.strOut;
        const zxtest::ToolResult l =
            RunTool(ShellQuote(g_pImages->strWimTool) + " dir " + ShellQuote(PlatWideToNarrow(strPath)) + " 1", false);
        EXPECT_NE(l.strOut.find("/Windows/System32/hello.txt"), std::string::npos) << l.strOut;
        // The header alone would not show damaged file data; verify reads the data and checks it
        // too.
        const zxtest::ToolResult v =
            RunTool(ShellQuote(g_pImages->strWimTool) + " verify " + ShellQuote(PlatWideToNarrow(strPath)));
        EXPECT_EQ(v.nExit, 0) << v.strOut;
    }

    zxtest::TempDir temp;
    WtgTaskParam param;
    CWtgPrepare prepare;
    Report report;
    std::vector<WtgTool> vecTools;
    std::function<void(WtgTool)> pfnOnTool;
};

// The one test that takes a successful run through Start(), its end callback and Wait(). It also
// fixes where the result lies: an extracted WIM is used in place, under sources, and is not moved
// to the top of the folder.
TEST_F(WtgPrepareTools, IsoWithAWimGivesItsOwnFolderAndTheExactMember)
{
    // Written by the callback and read here, possibly on different threads, hence atomic. The -1
    // remains if the callback is never called.
    std::atomic<int> nEnd{-1};
    param.strImagePath = PlatNarrowToWide(g_pImages->isoWim.string());
    ASSERT_TRUE(prepare.Start(param, &report, [&](WtgOutcome o) { nEnd = o; }));
    // The callback holds a reference to nEnd, so the run has to be over before this function
    // returns, and before the value is read.
    prepare.Wait();
    ASSERT_EQ(nEnd.load(), WtgOutcome_Ready) << report.strLog;
    EXPECT_FALSE(prepare.IsRunning());

    const fs::path folder = PlatWideToNarrow(prepare.WorkFolder());
    EXPECT_EQ(folder.parent_path(), temp.Path());
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(folder.filename().string().rfind("zxwtg-", 0), 0u) << folder;
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The folder is for its owner alone: no rights for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(prepare.PreparedImage(), PlatNarrowToWide((folder / "sources/install.wim").string()));
    EXPECT_EQ(zxtest::ReadWholeFile(folder / "sources/install.wim"), zxtest::ReadWholeFile(g_pImages->wim));
    // The ESD in a folder of no meaning was not taken, and no export ran.
    EXPECT_FALSE(fs::exists(folder / "deep"));
    EXPECT_FALSE(fs::exists(folder / "install.wim"));
    // The first extraction found the WIM, so the second one, for the x86 folder, was not needed.
    EXPECT_EQ(vecTools, std::vector<WtgTool>{WtgTool_Extract});
    EXPECT_EQ(report.vecStatus, std::vector<std::wstring>{L"0818"});
    ASSERT_FALSE(report.vecBar.empty());
    EXPECT_EQ(report.vecBar.back(), 100);

    // After a successful run the folder stays, as the prepared image lies in it; it goes only when
    // removal is asked for.
    EXPECT_TRUE(prepare.RemoveWorkFolder());
    EXPECT_TRUE(Left().empty());
}

TEST_F(WtgPrepareTools, IsoWithAnX86EsdIsExportedToAWim)
{
    ASSERT_EQ(Run(g_pImages->isoX86Esd), WtgOutcome_Ready) << report.strLog;
    const fs::path folder = PlatWideToNarrow(prepare.WorkFolder());
    // Unlike an extracted WIM, an exported one is written to the top of the run's folder.
    EXPECT_EQ(prepare.PreparedImage(), PlatNarrowToWide((folder / "install.wim").string()));
    ExpectOneImageWim(prepare.PreparedImage());
    // Two extractions (the first found nothing), one export; the extracted ESD is gone,
    // and the x64 folder was never taken.
    EXPECT_EQ(vecTools, (std::vector<WtgTool>{WtgTool_Extract, WtgTool_Extract, WtgTool_Export}));
    EXPECT_FALSE(fs::exists(folder / "x86/sources/install.esd"));
    EXPECT_FALSE(fs::exists(folder / "x64"));
    EXPECT_FALSE(fs::exists(folder / "sources"));
}

TEST_F(WtgPrepareTools, EsdRoadExportsAndLeavesTheUsersFileAlone)
{
    const std::string strBefore = zxtest::ReadWholeFile(g_pImages->esd);
    ASSERT_EQ(Run(g_pImages->esd), WtgOutcome_Ready) << report.strLog;
    ExpectOneImageWim(prepare.PreparedImage());
    // An ESD given directly needs no extraction, so the export is the only tool started.
    EXPECT_EQ(vecTools, std::vector<WtgTool>{WtgTool_Export});
    EXPECT_EQ(report.vecStatus, std::vector<std::wstring>{L"Extract wim from esd file..."});
    // The ESD extracted from an ISO is deleted after the export, but this one belongs to the user
    // and must keep every byte.
    EXPECT_EQ(zxtest::ReadWholeFile(g_pImages->esd), strBefore);
}

// Failures: each ends with its own outcome, logs why, and leaves nothing behind.
TEST_F(WtgPrepareTools, FailuresAreFailuresAndRemoveTheRunsFolder)
{
    // The last number is how many tools really started. An ISO without an install image costs 2,
    // one try for each folder, while a program that cannot be launched counts as 0, since
    // OnToolStarted is not called for it. A missing temporary root ends the run before any tool.
    const struct {
        const char* pszName;
        std::function<fs::path()> pfnSource;
        std::function<void(WtgTaskParam*)> pfnBreak;
        WtgOutcome outcome;
        size_t nTools;
        const char* pszLog;
    } cases[] = {
        {"iso without an install image", [] { return g_pImages->isoNone; }, nullptr, WtgOutcome_NoImage, 2, ""},
        {"export of a damaged esd", [] { return g_pImages->badEsd; }, nullptr, WtgOutcome_ExportFailed, 1,
         "Export wim file failed! ExitCode:"},
        {"extractor on a missing image", [] { return g_pImages->dir.Path() / "missing.iso"; }, nullptr,
         WtgOutcome_ExtractFailed, 1, "Extract wim file failed! ExitCode:2"},
        {"extractor not there", [] { return g_pImages->isoWim; },
         [](WtgTaskParam* p) { p->strArchiveToolPath = L"/nonexistent/7z"; }, WtgOutcome_ExtractFailed, 0,
         "CreateProcess failed!"},
        {"wim tool not there", [] { return g_pImages->esd; },
         [](WtgTaskParam* p) { p->strWimToolPath = L"/nonexistent/wimlib-imagex"; }, WtgOutcome_ExportFailed, 0,
         "CreateProcess failed!"},
        {"temporary root missing", [] { return g_pImages->isoWim; },
         [](WtgTaskParam* p) { p->strTempRoot += L"/missing"; }, WtgOutcome_NoFolder, 0, "CreateFolder failed!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Taken before pfnBreak changes anything and put back at the end of the loop, so a broken
        // path does not leak into the next case. The checks in between do not leave the loop on
        // failure, so the restore is reached.
        const WtgTaskParam saved = param;
        if (c.pfnBreak)
            c.pfnBreak(&param);
        vecTools.clear();
        report.strLog.clear();
        EXPECT_EQ(Run(c.pfnSource()), c.outcome) << report.strLog;
        EXPECT_EQ(vecTools.size(), c.nTools);
        EXPECT_NE(report.strLog.find(c.pszLog), std::string::npos) << report.strLog;
        EXPECT_TRUE(prepare.PreparedImage().empty());
        // On failure the run removes its folder itself and forgets the path; no call to
        // RemoveWorkFolder() is needed.
        EXPECT_TRUE(prepare.WorkFolder().empty());
        EXPECT_TRUE(Left().empty());
        param = saved;
    }
}

// Both sources are turned down before a folder is made or a tool started, each with an outcome of
// its own.
TEST_F(WtgPrepareTools, AWimOrAShortPathStartsNothing)
{
    EXPECT_EQ(Run(g_pImages->wim), WtgOutcome_WimRefused);
    EXPECT_EQ(Run("x.i"), WtgOutcome_BadPath);
    EXPECT_TRUE(vecTools.empty());
    EXPECT_TRUE(Left().empty());
}

// A stop at each tool: the tool ends, no later tool starts, nothing is left.
TEST_F(WtgPrepareTools, AStopEndsTheToolAndNoLaterStepRuns)
{
    // Here nTools is both the place of the stop and the count expected at the end. In the second
    // case the tools are extract, extract, export, so the stop comes at the third; any tool
    // started after the stop would make the count too high.
    const struct {
        const char* pszName;
        std::function<fs::path()> pfnSource;
        WtgTool stopAt;
        size_t nTools;
    } cases[] = {
        {"first extraction", [] { return g_pImages->isoX86Esd; }, WtgTool_Extract, 1},
        {"export of the extracted esd", [] { return g_pImages->isoX86Esd; }, WtgTool_Export, 3},
        {"esd road", [] { return g_pImages->esd; }, WtgTool_Export, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case has its own object, because the hook refers to locals of this pass through the
        // loop.
        CWtgPrepare run;
        std::vector<WtgTool> vec;
        run.OnToolStarted = [&](WtgTool tool) {
            vec.push_back(tool);
            // The request is made from inside the hook, while Run() has not yet returned, so
            // RequestStop() may only ask for the end and not wait for it.
            if (tool == c.stopAt && vec.size() == c.nTools)
                run.RequestStop();
        };
        param.strImagePath = PlatNarrowToWide(c.pfnSource().string());
        EXPECT_EQ(run.Run(param, &report), WtgOutcome_Stopped);
        EXPECT_EQ(vec.size(), c.nTools);
        EXPECT_TRUE(run.PreparedImage().empty());
        EXPECT_TRUE(Left().empty());
    }
}

// A tool that would run for a minute is ended by the stop, and the run ends with it.
TEST_F(WtgPrepareTools, AStopFromAnotherThreadEndsARunningTool)
{
    const fs::path slow = g_pImages->dir.Path() / "slow7z";
    // With exec the shell becomes the sleep itself, so ending the tool's process ends the sleep; a
    // child of the shell could outlive it. The stream is closed at once, as Linux refuses to
    // execute a file that is still open for writing.
    std::ofstream(slow) << "#!/bin/sh\nexec sleep 60\n";
    fs::permissions(slow, fs::perms::owner_all);
    param.strArchiveToolPath = PlatNarrowToWide(slow.string());
    std::mutex mStarted;
    std::condition_variable cvStarted;
    bool bStarted = false;
    // The flag is set under the lock and tested by the wait below, so a tool that starts before
    // the wait begins is not missed.
    pfnOnTool = [&](WtgTool) {
        std::lock_guard<std::mutex> lock(mStarted);
        bStarted = true;
        cvStarted.notify_all();
    };
    std::atomic<int> nEnd{-1};
    param.strImagePath = PlatNarrowToWide(g_pImages->isoWim.string());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(prepare.Start(param, &report, [&](WtgOutcome o) { nEnd = o; }));
    {
        std::unique_lock<std::mutex> lock(mStarted);
        // The stop must meet a running tool, so the test waits for the start, but for 20 seconds
        // at most.
        ASSERT_TRUE(cvStarted.wait_for(lock, std::chrono::seconds(20), [&] { return bStarted; }));
    }
    // A refused start must leave the first run untouched: it still ends as stopped, through its
    // own callback.
    EXPECT_FALSE(prepare.Start(param, &report, nullptr)) << "a second run while one is on";
    prepare.RequestStop();
    prepare.Wait();
    // The script sleeps for 60 seconds, so an end within 30 shows that the tool was cut short and
    // not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(nEnd.load(), WtgOutcome_Stopped);
    // A stopped first extraction must not lead on to the try in the x86 folder.
    EXPECT_EQ(vecTools.size(), 1u);
    EXPECT_TRUE(Left().empty());
}

} // namespace
