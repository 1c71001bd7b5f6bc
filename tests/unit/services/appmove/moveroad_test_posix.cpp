// The move worker's road on temporary trees (junctions are symbolic links
// here) with the real task and log databases: what each item's row, the
// tasks and the log hold after a run, judged on the disk (`diff -r` against
// a copy, a snapshot of the whole tree) and in the files through SQLite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appdbtest.h"
#include "movefaults.h"
#include "platform/holders.h"
#include "platform/textconv.h"
#include "services/appmove/moveroad.h"
#include "testenv.h"
#include "toolrun.h"

namespace fs = std::filesystem;

namespace {

using appdbtest::Judge;
using appdbtest::Rows;

// Checks where a move puts each item, what texts it shows, and what a whole run leaves on the disk
// and in the two databases. The path and text tests feed tables of cases to single functions. The
// fixture builds a small tree with an untouched copy, and its Run drives a CMoveRun while
// collecting the events, so that links, file contents, rows and events can be held against one
// another. The last test replaces the system's process and service calls with a fake and checks
// which of them the release makes, and in what order.
void MvWrite(const fs::path& path, const std::string& strContent)
{
    fs::create_directories(path.parent_path());
    // Binary mode keeps line ends as given. The stream is a temporary, closed at the end of this
    // statement, so the file is complete before the next step reads or copies it.
    std::ofstream(path, std::ios::binary) << strContent;
}

std::wstring MvW(const fs::path& path)
{
    return PlatNarrowToWide(path.string());
}

std::string MvN(const std::wstring& str)
{
    return PlatWideToNarrow(str);
}

// One text per entry: its kind, its path relative to the root, and the link's target or the file's
// content. Two equal snapshots therefore mean the same names, kinds, links and bytes; times and
// permissions are not compared. The set sorts the entries, as the directory iterator promises no
// order.
std::set<std::string> MvSnapshot(const fs::path& root)
{
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string strRel = it->path().lexically_relative(root).string();
        // Links must be tested first: is_directory follows a link, so a junction to a folder would
        // otherwise be recorded as a plain folder. The iterator does not descend into linked
        // folders by default.
        if (it->is_symlink())
            entries.insert("l " + strRel + " " + fs::read_symlink(it->path()).string());
        else if (it->is_directory())
            entries.insert("d " + strRel);
        else
            entries.insert("f " + strRel + " " + zxtest::ReadWholeFile(it->path()));
    }
    return entries;
}

std::string MvDiff(const fs::path& a, const fs::path& b)
{
    // Links are compared as links, so a junction standing where a folder is expected shows up as a
    // difference instead of being followed.
    const zxtest::ToolResult r = zxtest::RunTool("diff -r --no-dereference " + zxtest::ShellQuote(a.string()) + " " +
                                                 zxtest::ShellQuote(b.string()));
    // An empty text means equal. diff exits with 1 for differences and 2 for trouble such as a
    // missing folder; both give a text here, so a comparison that could not be made does not pass
    // as equal.
    return r.nExit == 0 ? std::string() : "differ (" + std::to_string(r.nExit) + "): " + r.strOut;
}

// Each case gives the item's path, the destination and the two mode flags. The pair for E:\Apps
// with and without its last backslash must give the same target, so the separator is neither
// doubled nor lost.
TEST(MoveRoadPaths, TargetOfEachDestinationKind)
{
    struct Case {
        const wchar_t* pszCurrent;
        const wchar_t* pszDest;
        bool bDrive, bFolders;
        const wchar_t* pszTarget;
    } cases[] = {
        // A drive from the list: apps keep their path on the other drive.
        {L"C:\\Program Files\\App", L"D:\\", true, false, L"D:\\Program Files\\App"},
        // A browsed folder: the path below the root goes under it.
        {L"C:\\Program Files\\App", L"E:\\Apps", false, false, L"E:\\Apps\\Program Files\\App"},
        {L"C:\\Program Files\\App", L"E:\\Apps\\", false, false, L"E:\\Apps\\Program Files\\App"},
        // Folders to a drive go under its kvzx_migra folder, the colon dropped.
        {L"C:\\Users\\U\\Documents", L"D:\\kvzx_migra\\", true, true, L"D:\\kvzx_migra\\C\\Users\\U\\Documents"},
        {L"C:\\Users\\U\\Documents", L"E:\\Keep", false, true, L"E:\\Keep\\C\\Users\\U\\Documents"},
        // Nothing below the root: no target at all (never the destination itself).
        {L"C:\\", L"D:\\", true, false, L""},
        {L"C:\\", L"E:\\Apps", false, false, L""},
        {L"C:\\App", L"", false, false, L""},
    };
    for (const Case& c : cases) {
        MoveDestination dest;
        dest.strDestination = c.pszDest;
        dest.bToMigrationFolder = c.bDrive;
        dest.bFolders = c.bFolders;
        // The paths are added to the message because all cases share this line, and a failure
        // would not otherwise tell which one it was.
        EXPECT_EQ(MoveTargetPath(c.pszCurrent, dest), c.pszTarget) << MvN(c.pszCurrent) << " -> " << MvN(c.pszDest);
    }
}

// Three outcomes are kept apart: a known code with a known detail gives its own sentence, a known
// code with an unexpected detail (505/3, 508/7) gives an empty text, and codes such as 509 and 510
// give the general sentence.
TEST(MoveRoadPaths, ErrorTextOfEveryStatus)
{
    struct Case {
        uint32_t nCode, nDetail;
        const char* pszText;
    } cases[] = {
        {0, 0, ""},
        {32, 0, "The item's path is not valid."},
        {32, 1, "The path X:\\p is not valid."},
        {32, 2, ""},
        {502, 0, "X:\\p cannot be found."},
        {503, 0, "X:\\p is already taken."},
        {504, 0, "The folder X:\\p could not be created."},
        {505, 0, "X:\\p could not be read."},
        {505, 1, "X:\\p could not be copied."},
        {505, 2, "X:\\p could not be written."},
        {505, 3, ""},
        {506, 0, "The item's folder could not be renamed."},
        {506, 1, "X:\\p could not be renamed."},
        {507, 0, "The item is in place; X:\\p could not be deleted and goes at the next restart."},
        {508, 0, "The move could not be undone."},
        {508, 7, ""},
        {509, 0, "An unknown error occurred."},
        {510, 0, "An unknown error occurred."},
        {513, 0, "X:\\p is in use."},
    };
    for (const Case& c : cases) {
        // A fresh status for each case, so no text or detail carries over from the case before.
        AppRemovalStatus status;
        status.nCode = c.nCode;
        status.nDetail = c.nDetail;
        SetTaskText(status.wszText, L"X:\\p");
        EXPECT_EQ(MvN(MoveErrorText(status)), c.pszText) << c.nCode << "/" << c.nDetail;
    }
}

TEST(MoveRoadPaths, TheReleaseQuestionNamesEachProgramOnce)
{
    std::vector<FolderHolder> holders(3);
    holders[0].dwProcessId = 10;
    holders[0].strImage = L"C:\\Apps\\Tool\\tool.exe";
    holders[1].dwProcessId = 11;
    holders[1].strImage = L"C:\\Apps\\Tool\\tool.exe";
    holders[2].dwProcessId = 12;
    holders[2].strImage = L"C:\\Windows\\notepad.exe";
    // Processes 10 and 11 run the same image, so three holders give two names. They keep the order
    // of first appearance, and only the file name is shown, not the path.
    const auto q = HoldersQuestion(L"C:\\Apps\\Tool", holders);
    EXPECT_EQ(MvN(q.first), "These programs use C:\\Apps\\Tool. Close them to move it?");
    EXPECT_EQ(MvN(q.second), "tool.exe, notepad.exe (unsaved work in them is lost)");
    std::vector<FolderService> services(2);
    services[0].strName = L"ToolSvc";
    services[1].strName = L"ToolUpd";
    EXPECT_EQ(MvN(ServicesQuestion(L"C:\\Apps\\Tool", services).second), "ToolSvc, ToolUpd (started again afterwards)");
}

// Three folders "A", "B" and "C" under "src", moved in the folder mode to "dst"
// (which puts each under its whole path there); "ref" holds them as they were.
class MoveRoadTest : public ::testing::Test {
protected:
    // Builds the tree, copies it to "ref" before anything moves, and makes one task record per
    // folder. The copy has to come first, since the later comparisons take it as the original
    // state.
    void SetUp() override
    {
        // The test clock is set to a fixed value, so the run does not depend on the time of day.
        appdbtest::g_tNow = 1774771200;
        MvWrite(m_tmp / "src/A/a.exe", std::string(5000, 'a'));
        MvWrite(m_tmp / "src/A/sub/deep/cfg.ini", "[x]\r\ny=1\r\n");
        MvWrite(m_tmp / "src/B/b.dat", std::string(90000, '\x42'));
        MvWrite(m_tmp / "src/B/sub/n.txt", "bee");
        MvWrite(m_tmp / "src/C/c.txt", "sea");
        fs::create_directories(m_tmp / "dst");
        zxtest::RunTool("cp -a " + zxtest::ShellQuote((m_tmp / "src").string()) + " " +
                        zxtest::ShellQuote((m_tmp / "ref").string()));
        m_dest.strDestination = MvW(m_tmp / "dst");
        m_dest.bFolders = true;
        for (const char* psz : {"A", "B", "C"}) {
            TaskRecord t;
            SetTaskText(t.brwcsAppName, PlatNarrowToWide(psz));
            SetTaskText(t.brwcsOrignPath, MvW(m_tmp / "src" / psz));
            SetTaskText(t.brwcsCurrentPath, MvW(m_tmp / "src" / psz));
            // A nominal size, not that of the files. Three items of 40 make the 120 that Run
            // passes as the total, so each item is one third of the bar and the moved and failed
            // sums are easy to predict.
            t.llFileSize = 40;
            m_items.push_back(t);
        }
    }
    // Asks the code under test for the path, so the run tests check that the files arrive where
    // MoveTargetPath says; whether that path is right is checked by the table test above.
    fs::path Target(const char* psz) const { return fs::path(MvN(MoveTargetPath(MvW(m_tmp / "src" / psz), m_dest))); }
    // Runs the items; fnOnEvent sees every event first.
    std::vector<MoveEvent> Run(std::function<void(const MoveEvent&, CMoveRun&)> fnOnEvent = nullptr)
    {
        std::vector<MoveEvent> events;
        // The event callback needs the run, but is itself an argument of the run's constructor. It
        // captures this pointer by reference, and the pointer is filled in before run.Run starts
        // sending events.
        CMoveRun* pRun = nullptr;
        CMoveRun run(m_items, 120, m_dest,
                     [&](const MoveEvent& e) {
                         events.push_back(e);
                         if (fnOnEvent)
                             fnOnEvent(e, *pRun);
                     },
                     &m_close);
        pRun = &run;
        // Made with new and given up through Release, not delete, so it must not become a local
        // object.
        CAppRemoval* pMover = new CAppRemoval;
        run.Run(pMover, m_tasks.get(), m_logs.get());
        pMover->Release();
        // Copied out because the run is a local object and the tests look at the sums after it is
        // gone.
        m_nMovedKiB = run.MovedKiB();
        m_nFailedKiB = run.FailedKiB();
        return events;
    }
    // Takes the status text from the ItemDone events only, in the order they came, so entry 1
    // belongs to the second item handled.
    static std::vector<std::string> Statuses(const std::vector<MoveEvent>& events)
    {
        std::vector<std::string> v;
        for (const MoveEvent& e : events)
            if (e.nKind == MoveEvent::ItemDone)
                v.push_back(MvN(e.result.strStatus));
        return v;
    }
    // Gives the last event of a kind, or null if there was none. The pointer goes into the
    // caller's vector, so it must not be used after that vector is assigned again or destroyed.
    static const MoveEvent* Last(const std::vector<MoveEvent>& events, MoveEvent::Kind nKind)
    {
        const MoveEvent* p = nullptr;
        for (const MoveEvent& e : events)
            if (e.nKind == nKind)
                p = &e;
        return p;
    }
    // Read from the database file itself rather than through the manager, so the test sees what
    // was really stored. Ordering by rowid gives the rows in a fixed order, and each value is
    // compared as text.
    Rows TaskRows() const { return Judge(m_data.TaskFile(), "SELECT APPNAME, ORIGPATH, CURPATH, STATE FROM TASKS ORDER BY rowid"); }
    Rows LogRows() const
    {
        return Judge(m_data.LogFile(),
                     "SELECT APPNAME, RESULT, OPERATETYPE, ORIGPATH, DESTPATH, RESULTINFO FROM EXPANDLOGS ORDER BY rowid");
    }
    std::string P(const std::string& strRel) const { return (m_tmp / strRel).string(); }

    zxtest::TempDir m_tmp;
    appdbtest::DataFolder m_data;
    std::unique_ptr<CPartSpaceExTaskMgr> m_tasks = std::make_unique<CPartSpaceExTaskMgr>();
    std::unique_ptr<CExpandLogMgr> m_logs = std::make_unique<CExpandLogMgr>();
    MoveDestination m_dest;
    std::vector<TaskRecord> m_items;
    // Handed to the run by address; a test sets it from the event callback to play the wizard
    // being closed.
    std::atomic<int> m_close{0};
    int64_t m_nMovedKiB = 0, m_nFailedKiB = 0;
};

// The full success case: for each item the old path is a link to the target, the target equals the
// reference copy, and the tasks, the log and the shown status all name the same new path.
TEST_F(MoveRoadTest, EveryItemMovedIsATaskAndALogEntryBehindAJunction)
{
    const std::vector<MoveEvent> events = Run();
    for (const char* psz : {"A", "B", "C"}) {
        SCOPED_TRACE(psz);
        EXPECT_TRUE(fs::is_symlink(m_tmp / "src" / psz));
        // The link must hold the whole target path, not merely resolve to the same folder.
        EXPECT_EQ(fs::read_symlink(m_tmp / "src" / psz), Target(psz));
        EXPECT_EQ(MvDiff(m_tmp / "ref" / psz, Target(psz)), "");
    }
    EXPECT_EQ(Statuses(events), (std::vector<std::string>{"Now in " + Target("A").string(), "Now in " + Target("B").string(),
                                                          "Now in " + Target("C").string()}))
        << "a folder's row shows its whole new path";
    EXPECT_EQ(TaskRows(), (Rows{{"A", P("src/A"), Target("A").string(), "1"},
                                {"B", P("src/B"), Target("B").string(), "1"},
                                {"C", P("src/C"), Target("C").string(), "1"}}));
    EXPECT_EQ(LogRows(), (Rows{{"A", "1", "0", P("src/A"), Target("A").string(), ""},
                               {"B", "1", "0", P("src/B"), Target("B").string(), ""},
                               {"C", "1", "0", P("src/C"), Target("C").string(), ""}}));
    const MoveEvent* pEnd = Last(events, MoveEvent::Finished);
    ASSERT_NE(pEnd, nullptr);
    EXPECT_EQ(pEnd->nIndex, 3);
    EXPECT_EQ(pEnd->nFailed, 0);
    EXPECT_EQ(m_nMovedKiB, 120);
    // The bar never reads 100 before the end, and never goes back.
    int nLast = 0;
    for (const MoveEvent& e : events)
        if (e.nKind == MoveEvent::Progress) {
            EXPECT_LE(e.nPercent, 99);
            EXPECT_GE(e.nPercent, nLast);
            nLast = e.nPercent;
        }
    // With sizes of 40 each, two finished items are 80 of 120, which is 66 percent when cut to a
    // whole number.
    EXPECT_GE(nLast, 66) << "the third item's reports start at two thirds";
}

// The fault hits the second item each time, so the test shows both that an earlier success is kept
// and that the run goes on to a later item.
TEST_F(MoveRoadTest, AFailedItemStaysWhereItWasAndTheOthersGoOn)
{
    // The rules leave nTimes at -1, so repeated tries by the mover fail as well. The copy case
    // expects a text that starts with "/", because the message opens with a path inside the
    // temporary folder, whose name differs from run to run. The rename rule names B_0, the new
    // name, since renames are matched by that.
    struct Case {
        const char* pszWhat;
        zxtest::MoveFault fault;
        std::string strError;  // the start of the second row's text after "Failed: "
    } cases[] = {
        // The junction step: what Wine shows on every move.
        {"junction refused", {zxtest::MoveOp::SetReparse, L"src/B", 50}, "An unknown error occurred."},
        {"copy of a file", {zxtest::MoveOp::OpenWrite, L"b.dat", 5}, "/"},
        {"rename aside", {zxtest::MoveOp::Rename, L"src/B_0", 87}, "The item's folder could not be renamed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Each case on a tree of its own.
        fs::remove_all(m_tmp / "src");
        // After the first case "src" holds links into "dst". remove_all deletes links without
        // following them, so the two trees have to be cleared separately.
        fs::remove_all(m_tmp / "dst");
        fs::create_directories(m_tmp / "dst");
        // "src" must be gone by now: cp makes "src" a copy of "ref" only if it does not exist, and
        // would otherwise create "src/ref" inside it.
        zxtest::RunTool("cp -a " + zxtest::ShellQuote((m_tmp / "ref").string()) + " " +
                        zxtest::ShellQuote((m_tmp / "src").string()));
        // Both tables are emptied as well, or the rows of the case before would be counted with
        // this one's.
        Judge(m_data.TaskFile(), "DELETE FROM TASKS");
        Judge(m_data.LogFile(), "DELETE FROM EXPANDLOGS");
        const std::set<std::string> beforeB = MvSnapshot(m_tmp / "src/B");
        std::vector<MoveEvent> events;
        {
            // Lives only for the run, so the host's calls are back in place before the results are
            // checked.
            zxtest::MoveFaults faults({c.fault});
            events = Run();
        }
        EXPECT_FALSE(fs::is_symlink(m_tmp / "src/B"));
        EXPECT_EQ(MvSnapshot(m_tmp / "src/B"), beforeB) << "the failed item is byte for byte where it was";
        EXPECT_EQ(MvDiff(m_tmp / "ref/B", m_tmp / "src/B"), "");
        // The name the folder takes when it is set aside must be gone again, whichever step
        // failed.
        EXPECT_FALSE(fs::exists(m_tmp / "src/B_0"));
        EXPECT_FALSE(fs::exists(Target("B"))) << "no partial copy left at the target";
        EXPECT_TRUE(fs::is_symlink(m_tmp / "src/A"));
        EXPECT_TRUE(fs::is_symlink(m_tmp / "src/C"));
        const std::vector<std::string> statuses = Statuses(events);
        ASSERT_EQ(statuses.size(), 3u);
        EXPECT_EQ(statuses[0], "Now in " + Target("A").string());
        // rfind with position 0 tests only the start of the text, so the part after a path may
        // vary.
        EXPECT_EQ(statuses[1].rfind("Failed: " + c.strError, 0), 0u) << statuses[1];
        EXPECT_EQ(statuses[2], "Now in " + Target("C").string());
        EXPECT_EQ(TaskRows(), (Rows{{"A", P("src/A"), Target("A").string(), "1"},
                                    {"C", P("src/C"), Target("C").string(), "1"}}))
            << "a failed item is no task";
        const Rows logs = LogRows();
        ASSERT_EQ(logs.size(), 3u);
        EXPECT_EQ(logs[1][0], "B");
        EXPECT_EQ(logs[1][1], "0");
        // "Failed: " is 8 characters long; what follows it is the bare reason, which must equal
        // RESULTINFO, the sixth column.
        EXPECT_EQ(logs[1][5], statuses[1].substr(8)) << "the log holds the text the row shows";
        const MoveEvent* pEnd = Last(events, MoveEvent::Finished);
        ASSERT_NE(pEnd, nullptr);
        EXPECT_EQ(pEnd->nFailed, 1);
        // Two items of 40 moved and one of 40 failed: the failed size is counted on its own and
        // not as moved.
        EXPECT_EQ(m_nMovedKiB, 80);
        EXPECT_EQ(m_nFailedKiB, 40);
    }
}

// The two ways to end early differ in their last event: a stop still sends Finished with its
// summary, a close sends CloseNow and no Finished. In both the item in hand is completed first.
TEST_F(MoveRoadTest, StopAndCloseEndTheRunAfterTheItemBeingMoved)
{
    // Stop during the first item: it finishes, the run ends with its summary.
    std::vector<MoveEvent> events = Run([](const MoveEvent& e, CMoveRun& run) {
        // Asked for as soon as the item starts, before its move is done, so the test shows that
        // the request waits for the end of the item.
        if (e.nKind == MoveEvent::ItemStarted && e.nIndex == 0)
            run.RequestStop();
    });
    EXPECT_TRUE(fs::is_symlink(m_tmp / "src/A"));
    EXPECT_FALSE(fs::is_symlink(m_tmp / "src/B"));
    EXPECT_EQ(MvDiff(m_tmp / "ref/B", m_tmp / "src/B"), "");
    const MoveEvent* pEnd = Last(events, MoveEvent::Finished);
    ASSERT_NE(pEnd, nullptr);
    EXPECT_EQ(pEnd->nIndex, 1) << "one item counts as done";
    EXPECT_EQ(LogRows().size(), 1u);

    // Closing during the second: it finishes and is logged, no summary follows.
    events = Run([this](const MoveEvent& e, CMoveRun&) {
        // The second run gets the same three items. A is a link by now, so B, at index 1, is the
        // first one with files to move.
        if (e.nKind == MoveEvent::ItemStarted && e.nIndex == 1)
            m_close = 1;
    });
    EXPECT_EQ(Last(events, MoveEvent::Finished), nullptr);
    ASSERT_NE(Last(events, MoveEvent::CloseNow), nullptr);
    EXPECT_EQ(events.back().nKind, MoveEvent::CloseNow);
    EXPECT_TRUE(fs::is_symlink(m_tmp / "src/B")) << "the item being moved when the wizard closed is finished";
    EXPECT_FALSE(fs::is_symlink(m_tmp / "src/C"));
    // One entry from the first run, then A and B from the second, make three; C was not started.
    EXPECT_EQ(LogRows().size(), 3u) << "A was logged again (already a junction), then B";
}

// Covers a folder that was moved earlier by other means: the run must take the link's target as
// the item's place instead of copying through the link.
TEST_F(MoveRoadTest, AnItemThatIsAJunctionAlreadyIsRecordedWithItsFilesPlace)
{
    fs::create_directories(m_tmp / "elsewhere");
    MvWrite(m_tmp / "elsewhere/A/a.exe", "moved before");
    fs::remove_all(m_tmp / "src/A");
    fs::create_directory_symlink(m_tmp / "elsewhere/A", m_tmp / "src/A");
    // Only A is kept, so each table is expected to hold exactly one row.
    m_items.resize(1);
    const std::vector<MoveEvent> events = Run();
    EXPECT_EQ(fs::read_symlink(m_tmp / "src/A"), m_tmp / "elsewhere/A") << "nothing copied, the link untouched";
    // The usual target must not appear; together with the unchanged link this shows that the
    // recorded path comes from the link and not from the destination.
    EXPECT_FALSE(fs::exists(Target("A")));
    EXPECT_EQ(TaskRows(), (Rows{{"A", P("src/A"), P("elsewhere/A"), "1"}}));
    EXPECT_EQ(LogRows(), (Rows{{"A", "1", "0", P("src/A"), P("elsewhere/A"), ""}}));
    EXPECT_EQ(Statuses(events), (std::vector<std::string>{"Now in " + P("elsewhere/A")}));
}

} // namespace

namespace {

// One service and one program under C:\App, as the release sees them.
class MvReleaseFake : public IPlatFolderHolders {
public:
    // Succeeds with an empty list, so no holder is found through open files and the program is
    // found by its image path alone.
    bool QueryHandles(std::vector<PlatHandleEntry>* pEntries, uint16_t* pFileType) override
    {
        pEntries->clear();
        *pFileType = 37;
        return true;
    }
    bool QueryHandleName(DWORD, uint64_t, DWORD, std::wstring*) override { return false; }
    bool ListProcesses(std::vector<PlatProcessEntry>* pProcesses) override
    {
        PlatProcessEntry e;
        e.dwProcessId = 77;
        e.dwSessionId = 1;
        e.bQueried = true;
        // Given in device form. Only together with the mapping from QueryDosDevices does it become
        // C:\App\tool.exe and fall under the folder being moved.
        e.strImage = L"\\Device\\HarddiskVolume3\\App\\tool.exe";
        *pProcesses = {e};
        return true;
    }
    bool QueryDosDevices(std::vector<std::pair<std::wstring, std::wstring>>* pDevices) override
    {
        *pDevices = {{L"C:", L"\\Device\\HarddiskVolume3"}};
        return true;
    }
    // Only records the call. The process stays in the list, so a later query would still find it.
    DWORD TerminateProcess(DWORD dwProcessId) override
    {
        m_vecCalls.push_back("end " + std::to_string(dwProcessId));
        return 0;
    }
    // Differs from the listed process 77, and the module path below lies outside C:\App, so the
    // program found cannot be taken for the caller itself.
    DWORD CurrentProcessId() override { return 50; }
    std::wstring OwnModulePath() override { return L"C:\\Zeltrix\\Zeltrix.exe"; }
    PlatPrivilegeResult EnablePrivilege(const wchar_t*, DWORD*) override { return PlatPrivilegeResult::Enabled; }
    // The command line has quotes and an argument, so the program's path has to be picked out of
    // it before it can be compared with the folder.
    DWORD ListServices(std::vector<PlatServiceEntry>* pServices) override
    {
        *pServices = {{L"ToolSvc", L"\"C:\\App\\svc.exe\" -k", 4}};
        return 0;
    }
    DWORD StopNamedService(const std::wstring&) override
    {
        m_vecCalls.push_back("stop");
        return 0;
    }
    DWORD StartNamedService(const std::wstring&) override
    {
        m_vecCalls.push_back("start");
        return 0;
    }
    // Reports success at once, so the test does not wait for a service to change its state.
    DWORD WaitServiceState(const std::wstring&, DWORD, DWORD) override { return 0; }
    // Stops, starts and ends share one list, so their order can be checked as well as their
    // number.
    std::vector<std::string> m_vecCalls;
};

} // namespace

// Plays two items on the same folder, the first declined and the second confirmed. As the path
// does not change, it must be ItemDone, not a new path, that makes the release ask again.
TEST(MoveRoadRelease, AsksOncePerItemEndsOnlyWhatWasConfirmedAndStartsServicesAgainAfterTheItem)
{
    MvReleaseFake fake;
    CScopedFolderHolders scoped(&fake);
    std::vector<bool> answers;
    std::vector<std::string> asked;
    CAskingFolderRelease release([&](const std::wstring& s1, const std::wstring& s2) {
        asked.push_back(MvN(s1) + " / " + MvN(s2));
        // Answers are used up from the front, and an empty list means no. An unexpected extra
        // question is thus declined and still shows up in "asked".
        const bool b = !answers.empty() && answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return b;
    });
    // Declined: nothing is stopped or ended, and the mover's later tries
    // on the same item do not ask again.
    answers = {false, false};
    // Three tries with two kinds of question would make six if answers were not remembered; two
    // are expected, the services first and then the programs.
    for (int nTry = 0; nTry < 3; ++nTry) {
        release.StopFolderServices(L"C:\\App");
        release.TerminateFolderProcesses(L"C:\\App");
    }
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "These services run from C:\\App. Stop them while it is moved? / ToolSvc (started again afterwards)",
                         "These programs use C:\\App. Close them to move it? / tool.exe (unsaved work in them is lost)"}));
    EXPECT_TRUE(fake.m_vecCalls.empty());
    // The service was not stopped, so finishing the item must not start it either.
    EXPECT_EQ(release.ItemDone(), 0u);
    EXPECT_TRUE(fake.m_vecCalls.empty());

    // The next item asks again; confirmed, the service stops and the program
    // ends, and the service starts again once the item is done.
    answers = {true, true};
    release.StopFolderServices(L"C:\\App");
    release.TerminateFolderProcesses(L"C:\\App");
    // The count runs over both items: two questions for the declined one and two for this one.
    // ItemDone forgets the answers but not the count.
    EXPECT_EQ(release.Questions(), 4);
    EXPECT_EQ(fake.m_vecCalls, (std::vector<std::string>{"stop", "end 77"}));
    EXPECT_EQ(release.ItemDone(), 0u);
    // "start" appears only now, after ItemDone; until then the service has to stay stopped, as its
    // files are still being moved.
    EXPECT_EQ(fake.m_vecCalls, (std::vector<std::string>{"stop", "end 77", "start"}));
}
