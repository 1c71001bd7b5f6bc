// Restore, relocate and remove on temporary trees, junctions being symbolic
// links here, with the real task and log databases. Every outcome is judged
// on the disk (a snapshot of the whole tree, `diff -r` against a copy of the
// item) and in the database files through SQLite itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appdbtest.h"
#include "movefaults.h"
#include "platform/clock.h"
#include "platform/textconv.h"
#include "services/appmove/movedroad.h"
#include "testenv.h"
#include "toolrun.h"

namespace fs = std::filesystem;

namespace {

using appdbtest::Judge;
using appdbtest::Rows;
using zxtest::MoveFaults;
using zxtest::MoveOp;

// Makes missing parent folders first. The stream is a temporary that closes at the end of the
// statement, so the content is written out when the function returns.
void RdWrite(const fs::path& path, const std::string& strContent)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << strContent;
}

std::wstring RdW(const fs::path& path)
{
    return PlatNarrowToWide(path.string());
}

std::string RdN(const std::wstring& str)
{
    return PlatWideToNarrow(str);
}

// With the seam's separator (a backslash) shown as the host's.
std::string RdSlashed(const std::wstring& str)
{
    std::string s = PlatWideToNarrow(str);
    for (char& ch : s)
        if (ch == '\\')
            ch = '/';
    return s;
}

// Every entry below the root, links as links.
std::set<std::string> RdSnapshot(const fs::path& root)
{
    // The iterator does not enter linked folders by default. The link test has to come first,
    // because is_directory follows a link and would list it as an ordinary folder.
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string strRel = it->path().lexically_relative(root).string();
        if (it->is_symlink())
            entries.insert("l " + strRel + " " + fs::read_symlink(it->path()).string());
        else if (it->is_directory())
            entries.insert("d " + strRel);
        else
            entries.insert("f " + strRel + " " + zxtest::ReadWholeFile(it->path()));
    }
    return entries;
}

// Gives an empty text when the trees match, so a failed check prints what differs. diff exits with
// 1 for a difference and 2 for trouble such as a missing folder; neither passes as equal. Links
// are compared by their targets.
std::string RdDiff(const fs::path& a, const fs::path& b)
{
    const zxtest::ToolResult r = zxtest::RunTool("diff -r --no-dereference " + zxtest::ShellQuote(a.string()) + " " +
                                                 zxtest::ShellQuote(b.string()));
    return r.nExit == 0 ? std::string() : "differ (" + std::to_string(r.nExit) + "): " + r.strOut;
}

// Items "App" and "App2" on a partition "c", moved to "d"; "outside" is what
// a link inside App points to. "ref" holds the items as they were.
class MovedRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        appdbtest::g_tNow = 1774771200;
        // TearDown puts the previous clock back; gtest calls it even if an ASSERT in SetUp fails.
        m_pPrevClock = PlatSetClock(&m_clock);
        RdWrite(m_tmp / "c/App/app.exe", std::string(3000, 'x'));
        RdWrite(m_tmp / "c/App/data/cfg.ini", "[a]\r\nb=1\r\n");
        RdWrite(m_tmp / "c/App/data/deep/more.bin", std::string(70000, '\x5a'));
        RdWrite(m_tmp / "c/App2/two.txt", "second item");
        RdWrite(m_tmp / "outside/keep.txt", "not the item's");
        fs::create_directory_symlink(m_tmp / "outside", m_tmp / "c/App/shared");
        fs::create_directories(m_tmp / "d");
        fs::create_directories(m_tmp / "ref");
        // cp -a copies the link inside App as a link, so a later diff can tell whether a move or
        // restore turned it into a real folder.
        zxtest::RunTool("cp -a " + zxtest::ShellQuote((m_tmp / "c/App").string()) + " " +
                        zxtest::ShellQuote((m_tmp / "ref/App").string()));
        // Taken after ref was made, so the reference copy is part of both snapshots and they can
        // be compared as a whole.
        m_before = Tree();
        // The two databases report success differently: 1 from the task manager, 0 from the log
        // manager.
        ASSERT_EQ(m_tasks->Open(), 1);
        ASSERT_EQ(m_logs->Open(), 0);
        // The files hold 3000 + 10 + 70000 = 73010 bytes, which is 71.3 KiB, rounded up to 72.
        // App2 has 11 bytes and counts as 1.
        m_app = MoveAndRecord("App", 72);
        m_app2 = MoveAndRecord("App2", 1);
        m_moved = Tree();
    }
    void TearDown() override { PlatSetClock(m_pPrevClock); }

    // Does what the tests need before a restore: moves the folder, enters the new place in the
    // record and stores it as a task. The checks are EXPECTs because ASSERT cannot be used in a
    // function that returns a value.
    TaskRecord MoveAndRecord(const std::string& strName, int64_t llKiB)
    {
        TaskRecord task;
        SetTaskText(task.brwcsAppName, PlatNarrowToWide(strName));
        SetTaskText(task.brwcsOrignPath, RdW(m_tmp / "c" / strName));
        SetTaskText(task.brwcsCurrentPath, RdW(m_tmp / "c" / strName));
        task.llFileSize = llKiB;
        CAppRemoval mover;
        EXPECT_EQ(mover.Move(&task, RdW(m_tmp / "d" / strName).c_str(), 0), E_SUCCESS);
        SetTaskText(task.brwcsCurrentPath, RdW(m_tmp / "d" / strName));
        EXPECT_EQ(m_tasks->InsertTask(task), kTaskOk);
        return task;
    }
    std::set<std::string> Tree() const { return RdSnapshot(m_tmp.Path()); }
    Rows TaskRows() const { return Judge(m_data.TaskFile(), "SELECT APPNAME, ORIGPATH, CURPATH FROM TASKS ORDER BY rowid"); }
    Rows LogRows() const
    {
        // The tests read these rows by position: column 1 is the result, "1" for done and "0" for
        // failed, and column 5 the text for the user.
        return Judge(m_data.LogFile(),
                     "SELECT APPNAME, RESULT, OPERATETYPE, ORIGPATH, DESTPATH, RESULTINFO FROM EXPANDLOGS ORDER BY rowid");
    }
    std::string P(const std::string& strRel) const { return (m_tmp / strRel).string(); }

    // The members go in reverse order, so both database objects are destroyed before the data
    // folder and the temporary tree.
    zxtest::TempDir m_tmp;
    appdbtest::DataFolder m_data;
    CManualClock m_clock;
    IPlatClock* m_pPrevClock = nullptr;
    std::unique_ptr<CPartSpaceExTaskMgr> m_tasks = std::make_unique<CPartSpaceExTaskMgr>();
    std::unique_ptr<CExpandLogMgr> m_logs = std::make_unique<CExpandLogMgr>();
    TaskRecord m_app, m_app2;
    // The tree before the moves and after them. A restore of both items must end at the first, a
    // refused operation at the second.
    std::set<std::string> m_before, m_moved;
};

TEST_F(MovedRoadTest, RestoreGivesTheTreeBackForgetsTheTaskAndLogsIt)
{
    CAppRemoval mover;
    RestoreItemResult r = RestoreOneItem(&mover, m_tasks.get(), m_logs.get(), m_app);
    EXPECT_TRUE(r.bRestored);
    EXPECT_EQ(r.nCode, E_SUCCESS);
    EXPECT_EQ(r.strError, L"");
    EXPECT_EQ(RdN(r.strStatus), "Now in " + P("c")) << "the status names the folder the item is back in";
    EXPECT_EQ(RdDiff(m_tmp / "ref/App", m_tmp / "c/App"), "");
    EXPECT_FALSE(fs::is_symlink(m_tmp / "c/App"));
    EXPECT_EQ(TaskRows(), (Rows{{"App2", P("c/App2"), P("d/App2")}}));
    // The log shows the way the files went in this restore, from d to c, so its two paths are the
    // reverse of those in the task.
    EXPECT_EQ(LogRows(), (Rows{{"App", "1", "1", P("d/App"), P("c/App"), ""}}));

    r = RestoreOneItem(&mover, m_tasks.get(), m_logs.get(), m_app2);
    EXPECT_TRUE(r.bRestored);
    EXPECT_EQ(Tree(), m_before) << "move then restore leaves the tree as it was";
    EXPECT_TRUE(TaskRows().empty());
}

TEST_F(MovedRoadTest, AnOriginalPathThatIsNotTheItemsJunctionIsLeftAlone)
{
    const fs::path orig = m_tmp / "c/App";
    // pPrepare changes what sits at the original path. It is a plain function pointer, so the
    // lambdas can capture nothing and get their paths as arguments.
    struct Case {
        const char* pszWhat;
        void (*pPrepare)(const fs::path& orig, const fs::path& root);
        uint32_t nCode;
        const char* pszText;  // the start of the refusal, before the path
    };
    const Case cases[] = {
        {"junction deleted", [](const fs::path& o, const fs::path&) { fs::remove(o); }, E_SPACEEXPAND_SRC_NOT_EXIT,
         ""},
        {"a junction to elsewhere",
         [](const fs::path& o, const fs::path& r) {
             fs::remove(o);
             fs::create_directory_symlink(r / "outside", o);
         },
         E_SPACEEXPAND_OCCUPIED, ""},
        {"a folder with the user's files",
         [](const fs::path& o, const fs::path&) {
             fs::remove(o);
             RdWrite(o / "user.txt", "the user's");
         },
         E_SPACEEXPAND_OCCUPIED, "Something else now sits at "},
        {"an empty folder",
         [](const fs::path& o, const fs::path&) {
             fs::remove(o);
             fs::create_directory(o);
         },
         E_SPACEEXPAND_OCCUPIED, "Something else now sits at "},
        {"a file",
         [](const fs::path& o, const fs::path&) {
             fs::remove(o);
             RdWrite(o, "the user's");
         },
         E_SPACEEXPAND_OCCUPIED, "Something else now sits at "},
    };
    for (const Case& c : cases) {
        c.pPrepare(orig, m_tmp.Path());
        // Taken after the preparation, so the comparison below shows only what the restore itself
        // did.
        const std::set<std::string> before = Tree();
        CAppRemoval mover;
        const RestoreItemResult r = RestoreOneItem(&mover, m_tasks.get(), m_logs.get(), m_app);
        EXPECT_FALSE(r.bRestored) << c.pszWhat;
        EXPECT_EQ(r.nCode, c.nCode) << c.pszWhat;
        EXPECT_NE(RdN(r.strError).find(P("c/App")), std::string::npos) << c.pszWhat;
        // rfind with position 0 tests whether the text starts this way. An empty pszText accepts
        // whatever start there is, so those rows check only the code and the path in the message.
        EXPECT_EQ(RdN(r.strError).rfind(c.pszText, 0), 0u) << c.pszWhat;
        EXPECT_EQ(r.strStatus, L"Failed: " + r.strError) << c.pszWhat;
        EXPECT_EQ(Tree(), before) << c.pszWhat;
        // The moved files have to stay complete at their new place, since after a refusal they are
        // the only copy outside ref.
        EXPECT_EQ(RdDiff(m_tmp / "ref/App", m_tmp / "d/App"), "") << c.pszWhat;
        EXPECT_EQ(TaskRows().size(), 2u) << c.pszWhat;
        const Rows logs = LogRows();
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs.back()[1], "0") << c.pszWhat;
        EXPECT_EQ(logs.back()[5], RdN(r.strError)) << c.pszWhat;
        // Puts the item's junction back for the next case. remove_all deletes a link itself and
        // not what it points to, so the outside folder survives the second case.
        fs::remove_all(orig);
        fs::create_directory_symlink(m_tmp / "d/App", orig);
    }
    EXPECT_EQ(zxtest::ReadWholeFile(m_tmp / "outside/keep.txt"), "not the item's");
    EXPECT_EQ(Tree(), m_moved);
}

TEST_F(MovedRoadTest, EngineFailuresKeepTheItemMovedAndANoteCountsAsDone)
{
    {
        // The faults object is passed to nobody; it acts as long as it exists. The braces end it
        // before the tree is examined and the next case begins.
        MoveFaults faults({{MoveOp::OpenRead, L"/app.exe", PLAT_ERR_READ_FAULT}});
        CAppRemoval mover;
        const RestoreItemResult r = RestoreOneItem(&mover, m_tasks.get(), m_logs.get(), m_app);
        EXPECT_FALSE(r.bRestored);
        EXPECT_EQ(r.nCode, E_SPACEEXPAND_COPY);
        // The message names App_0 because the moved folder is renamed before it is copied back.
        // The failed restore has to undo that rename, which the comparison with m_moved confirms.
        EXPECT_EQ(RdSlashed(r.strError), P("d/App_0/app.exe") + " could not be copied.");
    }
    EXPECT_EQ(Tree(), m_moved);
    EXPECT_EQ(TaskRows().size(), 2u);
    {
        // The folder set aside cannot go: the item is back all the same.
        MoveFaults faults({{MoveOp::RemoveFolder, L"/d/App_0", PLAT_ERR_ACCESS_DENIED}});
        CAppRemoval mover;
        const RestoreItemResult r = RestoreOneItem(&mover, m_tasks.get(), m_logs.get(), m_app);
        // The code is not E_SUCCESS, yet the item counts as restored. Whether the task may be
        // forgotten therefore depends on bRestored and not on the code.
        EXPECT_TRUE(r.bRestored);
        EXPECT_EQ(r.nCode, E_SPACEEXPAND_TEMP_LEFT);
        EXPECT_NE(r.strError, L"");
    }
    EXPECT_EQ(RdDiff(m_tmp / "ref/App", m_tmp / "c/App"), "");
    EXPECT_EQ(TaskRows().size(), 1u);
    const Rows logs = LogRows();
    // One row for each of the two attempts, the failed one first.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0][1], "0");
    EXPECT_EQ(logs[1][1], "1");
    EXPECT_NE(logs[1][5], "") << "the note goes into the log";
}

TEST_F(MovedRoadTest, WhatTakesTheOriginalPathDuringARestoreSurvivesUnderAnotherName)
{
    // Someone writes into the original path once, between the junction's
    // removal and the copy's rename into place.
    class CIntruder : public MoveFaults {
    public:
        // The base class gets an empty list of faults, so every operation works as usual except
        // for the addition in RenameFolder.
        explicit CIntruder(fs::path orig) : MoveFaults({}), m_orig(std::move(orig)) {}
        bool RenameFolder(const std::wstring& a, const std::wstring& b, bool bReplace) override
        {
            // Waits for the rename whose target is the original path. RdWrite then makes a folder
            // there, so the target is taken. The flag lets this happen once only, so a second
            // attempt by the mover can succeed.
            if (!m_bDone && RdSlashed(b) == m_orig.string()) {
                m_bDone = true;
                RdWrite(m_orig / "user.txt", "the user's");
            }
            return MoveFaults::RenameFolder(a, b, bReplace);
        }

    private:
        fs::path m_orig;
        bool m_bDone = false;
    };
    // Both are declared outside the block because they are examined after the intruder is gone.
    RestoreItemResult r;
    CAppRemoval mover;
    {
        CIntruder intruder(m_tmp / "c/App");
        r = RestoreOneItem(&mover, m_tasks.get(), m_logs.get(), m_app);
    }
    EXPECT_TRUE(r.bRestored);
    // A success can still carry a text: strError holds the note about the folder set aside, so a
    // text there does not by itself mean failure.
    EXPECT_EQ(r.nCode, E_SUCCESS);
    EXPECT_EQ(RdDiff(m_tmp / "ref/App", m_tmp / "c/App"), "");
    EXPECT_EQ(zxtest::ReadWholeFile(m_tmp / "c/App_0/user.txt"), "the user's");
    EXPECT_EQ(RdSlashed(mover.GetSetAsidePath()), P("c/App_0"));
    EXPECT_EQ(RdSlashed(r.strError), "What took " + P("c/App") + " meanwhile is kept as " + P("c/App_0") + ".");
    EXPECT_EQ(LogRows().back()[5], RdN(r.strError)) << "the log tells where it went";
    EXPECT_FALSE(fs::exists(m_tmp / "d/App"));

    // The next restore starts with nothing set aside.
    r = RestoreOneItem(&mover, m_tasks.get(), m_logs.get(), m_app2);
    EXPECT_TRUE(r.bRestored);
    // The mover is used again, and the path from the previous restore must not show up in this
    // one's result.
    EXPECT_EQ(mover.GetSetAsidePath(), L"");
    EXPECT_EQ(r.strError, L"");
}

struct Posted {
    std::vector<RestoreEvent> vecEvents;
    // Turns the events into one letter each: S for started, D for done, F for finished and C for
    // the remaining kind, a close. Progress events are left out because their number depends on
    // how the copy runs.
    std::string Kinds() const
    {
        std::string s;
        for (const RestoreEvent& e : vecEvents)
            if (e.nKind != RestoreEvent::Progress)
                s += "SDFC"[e.nKind == RestoreEvent::ItemStarted ? 0
                            : e.nKind == RestoreEvent::ItemDone  ? 1
                            : e.nKind == RestoreEvent::Finished  ? 2
                                                                 : 3];
        return s;
    }
};

TEST_F(MovedRoadTest, RestoreRunGoesThroughEveryItemAndPostsItsProgress)
{
    // A copy of App's record whose original path was never created, so its restore fails. It keeps
    // App's 72 KiB, which are counted as failed below.
    TaskRecord lost = m_app;
    SetTaskText(lost.brwcsAppName, L"Lost");
    SetTaskText(lost.brwcsOrignPath, RdW(m_tmp / "c/Lost"));
    Posted posted;
    CRestoreRun run({m_app, lost, m_app2}, 72 + 72 + 1, [&](const RestoreEvent& e) { posted.vecEvents.push_back(e); });
    CAppRemoval mover;
    run.Run(&mover, m_tasks.get(), m_logs.get());

    // The failure of the second item neither ends the run nor leaves out its done event.
    EXPECT_EQ(posted.Kinds(), "SDSDSDF");
    int nLast = 0;
    for (const RestoreEvent& e : posted.vecEvents) {
        if (e.nKind == RestoreEvent::Progress) {
            // The bar never goes back, not even from one item to the next.
            EXPECT_GE(e.nPercent, nLast);
            EXPECT_GE(e.nPercent, e.nIndex * 100 / 3);
            // Each item has its own share of the bar. For index 1 of 3 the limits are 33 and 66 +
            // 1 = 67; for the last item the upper one is held at 99, as 100 comes only with the
            // final event.
            EXPECT_LE(e.nPercent, std::min(99, (e.nIndex + 1) * 100 / 3 + 1));
            EXPECT_GE(e.nSecondsLeft, 0);
            nLast = e.nPercent;
        }
        if (e.nKind == RestoreEvent::ItemDone) {
            EXPECT_EQ(e.result.bRestored, e.nIndex != 1);
        }
    }
    const RestoreEvent& end = posted.vecEvents.back();
    EXPECT_EQ(end.nFailed, 1);
    EXPECT_EQ(end.nCount, 3);
    EXPECT_EQ(end.nPercent, 100);
    // 72 for App and 1 for App2; the 72 of the lost item go to the failed side, so the two sums
    // give the 145 announced.
    EXPECT_EQ(run.RestoredKiB(), 73);
    EXPECT_EQ(run.FailedKiB(), 72);
    EXPECT_EQ(Tree(), m_before);
    const Rows logs = LogRows();
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0][1] + logs[1][1] + logs[2][1], "101");
}

TEST_F(MovedRoadTest, StopAndCloseTakeEffectBetweenItems)
{
    {
        Posted posted;
        CRestoreRun run({m_app, m_app2}, 73, [&](const RestoreEvent& e) { posted.vecEvents.push_back(e); });
        // Asked for before the run starts, yet the first item is still restored: the request is
        // looked at only after an item is done.
        run.RequestStop();
        CAppRemoval mover;
        run.Run(&mover, m_tasks.get(), m_logs.get());
        EXPECT_EQ(posted.Kinds(), "SDF") << "the current item finishes, then the summary";
        EXPECT_EQ(run.Index(), 1);
        EXPECT_FALSE(fs::is_symlink(m_tmp / "c/App"));
        EXPECT_TRUE(fs::is_symlink(m_tmp / "c/App2"));
    }
    {
        Posted posted;
        // App2 comes first because it is still moved after the block above. App is already back,
        // so the run has to end before reaching it.
        CRestoreRun run({m_app2, m_app}, 73, [&](const RestoreEvent& e) { posted.vecEvents.push_back(e); });
        run.RequestClose();
        CAppRemoval mover;
        run.Run(&mover, m_tasks.get(), m_logs.get());
        EXPECT_EQ(posted.Kinds(), "SDC") << "closed without a summary";
    }
    EXPECT_EQ(Tree(), m_before);
    // One row from each block.
    EXPECT_EQ(LogRows().size(), 2u) << "the item that finished before the close is logged";
}

TEST_F(MovedRoadTest, RelocateMakesTheJunctionAgainOrPointsItAtTheFilesNewFolder)
{
    const fs::path orig = m_tmp / "c/App";
    // The original path is gone: the junction is made again.
    {
        CAppRemoval mover;
        // With true the junction is made again at the original path for the files' recorded place,
        // and no new folder is given. With false, further down, the last argument is the folder
        // the files are in now.
        RelocateResult r = RelocateItem(&mover, m_tasks.get(), m_app, true, L"");
        EXPECT_EQ(r.nCode, E_SPACEEXPAND_OCCUPIED) << "still the item's junction: nothing to make";
        EXPECT_EQ(Tree(), m_moved);
        fs::remove(orig);
        r = RelocateItem(&mover, m_tasks.get(), m_app, true, L"");
        EXPECT_EQ(r.nCode, E_SUCCESS);
        EXPECT_EQ(Tree(), m_moved);
        fs::remove(orig);
        RdWrite(orig / "user.txt", "the user's");
        const std::set<std::string> occupied = Tree();
        r = RelocateItem(&mover, m_tasks.get(), m_app, true, L"");
        EXPECT_EQ(r.nCode, E_SPACEEXPAND_OCCUPIED);
        EXPECT_EQ(Tree(), occupied);
        fs::remove_all(orig);
        {
            // Only the step that turns the folder into a junction fails, so the folder made for it
            // at the original path has to be taken away again.
            MoveFaults faults({{MoveOp::SetReparse, L"/c/App", 50}});
            r = RelocateItem(&mover, m_tasks.get(), m_app, true, L"");
        }
        EXPECT_EQ(r.nCode, E_SPACEEXPAND_JUNCTION);
        // The number in the text is the mover's own result code, not the injected system error 50.
        EXPECT_EQ(RdN(r.strText), "The link could not be made again (error 510): App");
        // symlink_status looks at the entry itself. A plain exists would follow a link and report
        // a broken one as absent.
        EXPECT_FALSE(fs::exists(fs::symlink_status(orig)));
        // Makes the junction by hand, as the second half starts from the moved state.
        fs::create_directory_symlink(m_tmp / "d/App", orig);
    }
    // The files went elsewhere by hand: the junction follows them, once the
    // new folder is a real one that holds something.
    fs::rename(m_tmp / "d/App", m_tmp / "d/Other");
    fs::create_directories(m_tmp / "d/Empty");
    // The state with the files in d/Other and the junction pointing to nothing; each refused
    // folder has to leave it exactly so.
    const std::set<std::string> lost = Tree();
    struct Case {
        const char* pszNew;
        uint32_t nCode;
    };
    // The last row has a code of its own: a junction at c/App that pointed to c would lie inside
    // its own target and make a loop.
    const Case refused[] = {
        {"d/Missing", E_SPACEEXPAND_SRC_NOT_EXIT},
        {"d/Empty", E_SPACEEXPAND_SRC_NOT_EXIT},
        {"outside/keep.txt", E_SPACEEXPAND_SRC_NOT_EXIT},  // a file
        {"c/App2", E_SPACEEXPAND_SRC_NOT_EXIT},            // another item's junction
        {"c", E_SPACEEXPAND_INVALID_PATH},                 // holds the original path
    };
    CAppRemoval mover;
    for (const Case& c : refused) {
        const RelocateResult r = RelocateItem(&mover, m_tasks.get(), m_app, false, RdW(m_tmp / c.pszNew));
        EXPECT_EQ(r.nCode, c.nCode) << c.pszNew;
        EXPECT_NE(r.strText, L"") << c.pszNew;
        EXPECT_EQ(Tree(), lost) << c.pszNew;
    }
    // The stored current path is still the old one, so a refusal changes neither the disk nor the
    // database.
    EXPECT_EQ(TaskRows()[0][2], P("d/App"));

    RelocateResult r = RelocateItem(&mover, m_tasks.get(), m_app, false, RdW(m_tmp / "d/Other"));
    ASSERT_EQ(r.nCode, E_SUCCESS) << RdN(r.strText);
    EXPECT_EQ(fs::read_symlink(orig), m_tmp / "d/Other");
    // The added "." makes diff look into the folder behind the junction; with --no-dereference the
    // bare path would be compared as a link.
    EXPECT_EQ(RdDiff(m_tmp / "ref/App", orig / "."), "");
    EXPECT_EQ(TaskRows(), (Rows{{"App", P("c/App"), P("d/Other")}, {"App2", P("c/App2"), P("d/App2")}}));

    // Now the stored current path is d/Other: the relocated item restores.
    TaskRecord fixed;
    // The record is read back from the database because m_app still names d/App, where there is
    // nothing any more.
    ASSERT_TRUE(m_tasks->GetTaskOfPath(RdW(orig).c_str(), &fixed));
    EXPECT_TRUE(RestoreOneItem(&mover, m_tasks.get(), m_logs.get(), fixed).bRestored);
    EXPECT_EQ(RdDiff(m_tmp / "ref/App", orig), "");
    EXPECT_FALSE(fs::exists(m_tmp / "d/Other"));
}

TEST_F(MovedRoadTest, ItemsAreKeyedByTheirOriginalPath)
{
    // Two folders of one name: two tasks, and removing one leaves the other.
    TaskRecord a = m_app, b = m_app2;
    SetTaskText(a.brwcsAppName, L"Data");
    SetTaskText(b.brwcsAppName, L"Data");
    // The fixture has stored tasks for both original paths already. Inserting again replaces them,
    // which is why there are two rows and not four, each with the new name.
    ASSERT_EQ(m_tasks->InsertTask(a), kTaskOk);
    ASSERT_EQ(m_tasks->InsertTask(b), kTaskOk);
    EXPECT_EQ(TaskRows(), (Rows{{"Data", P("c/App"), P("d/App")}, {"Data", P("c/App2"), P("d/App2")}}));

    // The original path is compared without regard to case, as Windows does with file names.
    RemoveMovedRecords(m_tasks.get(), {RdW(m_tmp / "C/APP")});  // the path in another case
    EXPECT_EQ(TaskRows(), (Rows{{"Data", P("c/App2"), P("d/App2")}}));
    EXPECT_EQ(Tree(), m_moved) << "forgetting touches nothing on disk";

    // A restore of one of them forgets only its own task.
    CAppRemoval mover;
    // Puts the removed task back, so that two tasks named Data exist when one of them is restored.
    ASSERT_EQ(m_tasks->InsertTask(a), kTaskOk);
    EXPECT_TRUE(RestoreOneItem(&mover, m_tasks.get(), m_logs.get(), b).bRestored);
    EXPECT_EQ(TaskRows(), (Rows{{"Data", P("c/App"), P("d/App")}}));
}

TEST_F(MovedRoadTest, FolderSizeWalkCountsFilesAndNeverFollowsLinks)
{
    // The link leads back to a folder above itself, so a walk that followed it would go round and
    // count files again and again.
    fs::create_directory_symlink(m_tmp / "ref", m_tmp / "ref/App/data/loop");  // a cycle
    std::atomic<bool> bRun{true};
    // Only the item's own three files count, 73010 bytes in all. The file behind the link "shared"
    // is left out.
    EXPECT_EQ(FolderSizeBytes(RdW(m_tmp / "ref/App"), &bRun), 3000u + 10u + 70000u);
    EXPECT_EQ(FolderSizeBytes(RdW(m_tmp / "c/App"), &bRun), 0u) << "a junction is not walked into";
    EXPECT_EQ(FolderSizeBytes(RdW(m_tmp / "nowhere"), &bRun), 0u);
    EXPECT_EQ(FolderSizeBytes(L"", &bRun), 0u);
    // The flag lets another thread end a long walk. Cleared before the start, it stops the walk
    // before a single file is counted.
    bRun = false;
    EXPECT_EQ(FolderSizeBytes(RdW(m_tmp / "ref/App"), &bRun), 0u);
}

TEST(RestoreErrorText, EveryRowOfTheTable)
{
    // The code and the detail together choose the sentence. For 32, 505 and 508 a detail without a
    // sentence gives an empty text, while a code that has no row of its own gives the general one.
    const struct {
        uint32_t nCode, nDetail;
        const char* pszText;
    } cases[] = {
        {0, 0, ""},
        {32, 0, "The item's path is not valid."},
        {32, 1, "The path X:\\p is not valid."},
        {32, 2, ""},
        {502, 7, "X:\\p cannot be found."},
        {503, 0, "X:\\p is already taken."},
        {504, 0, "The folder X:\\p could not be created."},
        {505, 0, "X:\\p could not be read."},
        {505, 1, "X:\\p could not be copied."},
        {505, 2, "X:\\p could not be written."},
        {505, 3, ""},
        {506, 0, "The item's folder could not be renamed."},
        {506, 1, "X:\\p could not be renamed."},
        {507, 0, "The item is back; X:\\p could not be deleted and goes at the next restart."},
        {508, 0, "The restore could not be undone."},
        {508, 1, "The restore could not be undone; the files stay where they were."},
        {508, 2, ""},
        {510, 0, "An unknown error occurred."},
        {1, 0, "An unknown error occurred."},
    };
    for (const auto& c : cases) {
        AppRemovalStatus status;
        status.nCode = c.nCode;
        status.nDetail = c.nDetail;
        // The path is set for every row, also where the sentence does not use it, so a path
        // appearing in the wrong message would be noticed.
        SetTaskText(status.wszText, L"X:\\p");
        EXPECT_EQ(RdN(RestoreErrorText(status)), c.pszText) << c.nCode << "/" << c.nDetail;
    }
}

TEST(RestoreProgress, WholeBarAndEstimate)
{
    // The values follow (index * 100 + item) / count, rounded down and held at 99: 50 / 3 gives
    // 16, and 300 / 3 would be 100 but stays 99. A count of 0 gives 0 instead of a division by
    // zero, and an index beyond the count also ends at 99.
    const struct {
        int nIndex, nItem, nCount, nPercent;
    } bars[] = {
        {0, 0, 1, 0}, {0, 50, 1, 50}, {0, 100, 1, 99}, {0, 50, 3, 16},
        {1, 0, 3, 33}, {2, 99, 3, 99}, {2, 100, 3, 99}, {0, 10, 0, 0}, {5, 0, 3, 99},
    };
    for (const auto& b : bars)
        EXPECT_EQ(RestoreOverallPercent(b.nIndex, b.nItem, b.nCount), b.nPercent)
            << b.nIndex << " " << b.nItem << " " << b.nCount;
    // The arguments are the bytes left, the rate and the last estimate. A rate of 1 is replaced by
    // 18762956 bytes a second, so five times that number takes 5 seconds.
    EXPECT_EQ(RestoreSecondsLeft(18762956ll * 5, 1, 0), 5) << "a rate not measured yet";
    EXPECT_EQ(RestoreSecondsLeft(1000000, 1000, 0), 1000);
    // Even at the assumed rate this would be over 58000 seconds; the estimate is capped at 10800,
    // which is three hours.
    EXPECT_EQ(RestoreSecondsLeft(1ll << 40, 1, 0), 10800);
    EXPECT_EQ(RestoreSecondsLeft(1000, 0, 42), 42) << "no rate keeps the last estimate";
    EXPECT_EQ(RestoreSecondsLeft(-5, 100, 42), 0) << "more bytes than the sizes promised";
}

} // namespace
