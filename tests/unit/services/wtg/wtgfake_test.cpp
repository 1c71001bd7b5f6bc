// The preparation with stand-ins of the two tools, in both builds (under Wine
// the real pipes, quoting and exit codes of Windows): the exact command lines,
// the progress the WIM tool prints, and each tool's exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/textconv.h"
#include "servtest.h"
#include "services/wtg/wtgprepare.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// Keeps what a run reports for the checks made after it. The mutex guards both the vector and the
// log, so calls from different threads cannot tear them, and a test that reads the vector takes
// the same lock.
class Bars : public IWtgReport {
public:
    void SetStatus(const std::wstring&, const std::wstring&) override {}
    void SetBar(int n) override
    {
        std::lock_guard<std::mutex> lock(m);
        vec.push_back(n);
    }
    void Log(const std::string& str) override
    {
        std::lock_guard<std::mutex> lock(m);
        strLog += str + "\n";
    }
    std::mutex m;
    std::vector<int> vec;
    std::string strLog;
};

class WtgPrepareFakeTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Blanks in every path: the arguments must arrive as they were given.
        tools = dir.Path() / "Program Files" / "Zeltrix";
        root = dir.Path() / "Win Dir" / "Temp";
        // Both folders must exist beforehand, since copy_file does not create the parents of its
        // target.
        fs::create_directories(tools);
        fs::create_directories(root);
        const fs::path standin = fs::current_path() / (std::string("zx-standin") + servtest::kExe);
        ASSERT_TRUE(fs::exists(standin)) << standin;
        for (const char* pszName : {"7z", "wimlib-imagex"}) {
            const fs::path to = tools / (std::string(pszName) + servtest::kExe);
            fs::copy_file(standin, to);
            fs::permissions(to, fs::perms::owner_exec, fs::perm_options::add);
        }
        param.strArchiveToolPath = zxtest::NativePath(tools / (std::string("7z") + servtest::kExe));
        param.strWimToolPath = zxtest::NativePath(tools / (std::string("wimlib-imagex") + servtest::kExe));
        param.strTempRoot = zxtest::NativePath(root);
        param.strImagePath = zxtest::NativePath(dir.Path() / "My Images" / "Win 10.iso");
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // tool can read it.
    void Set(const std::string& strFile, const std::string& strText) { std::ofstream(tools / strFile) << strText; }
    // Gives one string per call, in the order of the calls. If no tool ran there is no calls.txt,
    // and the result is an empty vector.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> vec;
        std::ifstream in(tools / "calls.txt");
        for (std::string strLine; std::getline(in, strLine);) {
            if (!strLine.empty() && strLine.back() == '\r')
                strLine.pop_back();
            vec.push_back(strLine);
        }
        return vec;
    }
    static std::string N(const std::wstring& str) { return PlatWideToNarrow(str); }

    zxtest::TempDir dir;
    fs::path tools, root;
    WtgTaskParam param;
    CWtgPrepare prepare;
    Bars bars;
};

TEST_F(WtgPrepareFakeTools, ExactCommandLinesAndTheExportsProgress)
{
    const std::string x = std::string("7z") + servtest::kExe;
    const std::string w = std::string("wimlib-imagex") + servtest::kExe;
    // The second extraction finds the ESD; the export (call 3) writes its
    // fourth argument, prints its progress and stays long enough for a poll.
    Set(x + ".make2", "x86/sources/install.esd\n");
    // Counted after the program's name, the arguments are export, the ESD, 1 and the new WIM, so
    // number 4 is the output path.
    Set(w + ".argfile3", "4");
    // The progress ends with a carriage return and no line feed, so a reader that waits for a full
    // line would miss the 37.
    Set(w + ".out3", "Using LZX compression with 2 threads\r\nArchiving file data: 10 MiB of 27 MiB (37%) done\r");
    Set(w + ".linger", "1200");
    ASSERT_EQ(prepare.Run(param, &bars), WtgOutcome_Ready) << bars.strLog;

    // The folder's name is known only after the run, so the expected lines are put together here.
    const std::string f = N(prepare.WorkFolder());
    const std::string s(1, kSep);
    const std::string iso = N(param.strImagePath);
    // A bar stands between arguments. The image path holds blanks yet must stay one field; lost
    // quoting would show as extra bars.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           x + "|x|-aos|-bd|" + iso + "|-o" + f + "|sources" + s + "install.wim|sources" + s + "install.esd",
                           x + "|x|-aos|-bd|" + iso + "|-o" + f + "|x86" + s + "sources" + s + "install.wim|x86" + s +
                               "sources" + s + "install.esd",
                           w + "|export|" + f + s + "x86" + s + "sources" + s + "install.esd|1|" + f + s +
                               "install.wim|--compress=maximum",
                       }));
    EXPECT_EQ(prepare.PreparedImage(), PlatNarrowToWide(f + s + "install.wim"));
    EXPECT_FALSE(fs::exists(PlatWideToNarrow(prepare.WorkFolder()) + "/x86/sources/install.esd"));
    // Other values may reach the bar before and after, so only the presence of 37 is asked for.
    std::lock_guard<std::mutex> lock(bars.m);
    EXPECT_NE(std::find(bars.vec.begin(), bars.vec.end(), 37), bars.vec.end()) << "the bar showed the export's percent";
}

// A tool's exit code decides: an extractor or an exporter that fails fails the run.
TEST_F(WtgPrepareFakeTools, ExitCodesDecide)
{
    const std::string x = std::string("7z") + servtest::kExe;
    const std::string w = std::string("wimlib-imagex") + servtest::kExe;
    // Each entry in files is a control file's name and its text. With bEsd the source's name ends
    // in .esd and the export is call 1; otherwise extraction comes first. A failing exit code
    // outweighs a file that was written, and an exit code of 0 without the output file is a
    // failure too.
    const struct {
        const char* pszName;
        std::vector<std::pair<std::string, std::string>> files;
        bool bEsd;
        WtgOutcome outcome;
        const char* pszLog;
    } cases[] = {
        {"extractor fails", {{x + ".exit1", "2"}}, false, WtgOutcome_ExtractFailed, "Extract wim file failed! ExitCode:2"},
        {"extractor fails on the second try", {{x + ".exit2", "7"}}, false, WtgOutcome_ExtractFailed, "ExitCode:7"},
        {"extractor made a file but failed", {{x + ".make1", "sources/install.wim\n"}, {x + ".exit1", "1"}}, false,
         WtgOutcome_ExtractFailed, "ExitCode:1"},
        {"exporter fails after writing", {{w + ".argfile1", "4"}, {w + ".exit1", "5"}}, true,
         WtgOutcome_ExportFailed, "Export wim file failed! ExitCode:5"},
        {"exporter ends well but writes nothing", {}, true, WtgOutcome_ExportFailed, ""},
        {"nothing in the image", {}, false, WtgOutcome_NoImage, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Files of the case before would steer this one as well, so all but the two tools go. The
        // file 7z.exit1, for instance, has the extension .exit1 and is removed, as is calls.txt.
        for (const auto& entry : fs::directory_iterator(tools)) {
            if (entry.path().extension() != servtest::kExe && entry.path().filename() != "7z" &&
                entry.path().filename() != "wimlib-imagex")
                fs::remove(entry.path());
        }
        for (const auto& file : c.files)
            Set(file.first, file.second);
        param.strImagePath = zxtest::NativePath(dir.Path() / (c.bEsd ? "install.esd" : "w.iso"));
        // A message left from an earlier case could otherwise satisfy the search below.
        bars.strLog.clear();
        // The same object serves all the cases, so a failed run must leave it ready for the next.
        EXPECT_EQ(prepare.Run(param, &bars), c.outcome) << bars.strLog;
        EXPECT_NE(bars.strLog.find(c.pszLog), std::string::npos) << bars.strLog;
        EXPECT_TRUE(prepare.PreparedImage().empty());
        EXPECT_TRUE(fs::is_empty(root)) << "the run's folder is removed";
    }
}

} // namespace
