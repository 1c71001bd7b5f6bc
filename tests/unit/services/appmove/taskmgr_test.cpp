// The task database on real SQLite files: its layout as SQLite reports it,
// texts that would break a statement built by pasting, the key by original
// path, files of the older layout, and the lock left free.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "appdbtest.h"
#include "platform/textconv.h"
#include "services/appmove/taskmgr.h"

namespace {

using appdbtest::Judge;
using appdbtest::Rows;

// The icon path is built from the current path, so a task made with an empty current path still
// has the non-empty icon path "\app.exe". A refusal of that task is then about the current path
// and not about the icon. Index 2 and state 1 are the same for every task made here.
TaskRecord MakeTask(const std::wstring& strName, const std::wstring& strOrig, const std::wstring& strCur,
                    std::int64_t llSize = 10, std::int64_t llTime = 1000)
{
    TaskRecord task;
    SetTaskText(task.brwcsAppName, strName);
    SetTaskText(task.brwcsOrignPath, strOrig);
    SetTaskText(task.brwcsCurrentPath, strCur);
    SetTaskText(task.brwcsIconPath, strCur + L"\\app.exe");
    task.nIconIndex = 2;
    task.llFileSize = llSize;
    task.llExecTime = llTime;
    task.nState = 1;
    return task;
}

// The data folder is declared before the manager, so it exists when the manager is made and is
// removed only after the manager is gone.
class TaskMgrTest : public ::testing::Test {
protected:
    // Open answers 1 when it makes the connection, which is why 1 and not 0 is the success asked
    // for here.
    void SetUp() override { ASSERT_EQ(m_mgr->Open(), 1); }

    // Runs a fresh query and drains it, so whatever an earlier query left for NextTask has no part
    // in the result. The check inside is an EXPECT because gtest's ASSERT macros return without a
    // value and cannot stand in a function that returns one.
    std::vector<TaskRecord> AllTasks()
    {
        std::vector<TaskRecord> tasks;
        EXPECT_EQ(m_mgr->QueryAllTasks(), 0);
        TaskRecord task;
        while (m_mgr->NextTask(&task))
            tasks.push_back(task);
        return tasks;
    }

    appdbtest::DataFolder m_data;
    std::unique_ptr<CPartSpaceExTaskMgr> m_mgr = std::make_unique<CPartSpaceExTaskMgr>();
};

TEST_F(TaskMgrTest, LayoutAndEncodingAsSqliteReportsThem)
{
    // cid, name, declared type, not null
    const Rows expected = {
        {"0", "APPNAME", "NTEXT", "1"},   {"1", "ORIGPATH", "NTEXT", "1"}, {"2", "CURPATH", "NTEXT", "1"},
        {"3", "EXECTIME", "DATATIME", "1"}, {"4", "FILESIZE", "BIGINT", "1"}, {"5", "STATE", "INTEGER", "1"},
        {"6", "ICONPATH", "", "1"},       {"7", "ICONINDEX", "", "1"},
    };
    // The judge is given the file and plain SQL, not the manager, so the check does not lean on
    // the code under test. The column name notnull is a keyword in SQLite and has to be quoted;
    // ICONPATH and ICONINDEX are declared without a type, hence the empty strings.
    EXPECT_EQ(Judge(m_data.TaskFile(), "SELECT cid, name, type, \"notnull\" FROM pragma_table_info('TASKS')"),
              expected);
    EXPECT_EQ(Judge(m_data.TaskFile(), "PRAGMA encoding"), (Rows{{"UTF-16le"}}));
    // The original path is the key, without regard to case.
    EXPECT_EQ(Judge(m_data.TaskFile(), "SELECT name, \"unique\" FROM pragma_index_list('TASKS')"),
              (Rows{{"TASKS_ORIGPATH", "1"}}));
    EXPECT_EQ(Judge(m_data.TaskFile(), "SELECT name, coll FROM pragma_index_xinfo('TASKS_ORIGPATH') WHERE key"),
              (Rows{{"ORIGPATH", "NOCASE"}}));
}

TEST_F(TaskMgrTest, OpenTwiceKeepsTheConnection)
{
    TaskRecord task = MakeTask(L"A", L"C:\\A", L"D:\\A");
    ASSERT_EQ(m_mgr->InsertTask(task), 0);
    // 0 tells a repeated call from the first one, which gave 1 in SetUp; a caller that takes only
    // 1 for success would misread it.
    EXPECT_EQ(m_mgr->Open(), 0);
    EXPECT_EQ(AllTasks().size(), 1u);
}

// Texts that would end, comment out or widen a statement built by pasting,
// and characters beyond the 16-bit plane (surrogate pairs on Windows).
TEST_F(TaskMgrTest, AwkwardTextsRoundTrip)
{
    const std::wstring names[] = {
        L"O'Brien's \"Tool\"",
        L"a -- b",
        L"100% _done_",
        L"x'); DROP TABLE TASKS; --",
        L"Musik \U0001D11E \U0001F600 \u00E9\u4E2D",
    };
    // Gives each row its own size and time, 100 and 5000 for the first and 104 and 5004 for the
    // fifth, so values that ended up in the wrong row would show.
    int n = 0;
    for (const std::wstring& strName : names) {
        const std::wstring strOrig = L"C:\\Program Files\\" + strName;
        TaskRecord task = MakeTask(strName, strOrig, L"E:\\" + strName, 100 + n, 5000 + n);
        ASSERT_EQ(m_mgr->InsertTask(task), 0) << PlatWideToUtf8(strName);
        ++n;
    }
    const std::vector<TaskRecord> tasks = AllTasks();
    // Fatal, because the loop below indexes both lists with the same number; it relies on
    // QueryAllTasks giving the rows in the order they were inserted.
    ASSERT_EQ(tasks.size(), std::size(names));
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(PlatWideToUtf8(names[i]));
        EXPECT_EQ(std::wstring(tasks[i].brwcsAppName), names[i]);
        EXPECT_EQ(std::wstring(tasks[i].brwcsCurrentPath), L"E:\\" + names[i]);
        EXPECT_EQ(std::wstring(tasks[i].brwcsIconPath), L"E:\\" + names[i] + L"\\app.exe");
        EXPECT_EQ(tasks[i].llFileSize, static_cast<std::int64_t>(100 + i));
        EXPECT_EQ(tasks[i].llExecTime, static_cast<std::int64_t>(5000 + i));
        EXPECT_EQ(tasks[i].nIconIndex, 2);
        TaskRecord found;
        EXPECT_TRUE(m_mgr->GetTask(names[i].c_str(), &found));
        EXPECT_EQ(std::wstring(found.brwcsOrignPath), L"C:\\Program Files\\" + names[i]);
        // SQLite itself reads the same characters (proper pairs, not two halves apiece).
        const Rows stored = Judge(m_data.TaskFile(), "SELECT APPNAME, typeof(EXECTIME) FROM TASKS WHERE rowid = " +
                                                         std::to_string(i + 1));
        // Rowids of a fresh table count from 1, so names[0] is row 1. The type "integer" shows
        // that the time is stored as a number; a text that does not look like a number would be
        // kept as text in this column.
        EXPECT_EQ(stored, (Rows{{PlatWideToUtf8(names[i]), "integer"}}));
    }
    // "%" and "_" are no wild cards, and the table is still there.
    EXPECT_FALSE(m_mgr->GetTask(L"100% _done", nullptr));
    // As a LIKE pattern this would match the stored "100% _done_". A null record pointer is
    // allowed and asks only whether the task exists.
    EXPECT_FALSE(m_mgr->GetTask(L"100%", nullptr));
    // The two names with the most dangerous quotes go through the delete statement as well. Five
    // rows less these two leave three, so neither delete hit more than its own row.
    m_mgr->DeleteTask(names[0].c_str());
    m_mgr->DeleteTask(names[3].c_str());
    EXPECT_EQ(AllTasks().size(), std::size(names) - 2);
    EXPECT_FALSE(m_mgr->GetTask(names[0].c_str(), nullptr));
}

TEST_F(TaskMgrTest, AKnownOriginalPathIsUpdatedInPlace)
{
    TaskRecord first = MakeTask(L"Editor", L"C:\\Program Files\\Editor", L"D:\\Editor", 10, 1000);
    ASSERT_EQ(m_mgr->InsertTask(first), 0);
    TaskRecord other = MakeTask(L"Other", L"C:\\Other", L"D:\\Other");
    ASSERT_EQ(m_mgr->InsertTask(other), 0);
    // The same folder under another spelling and a new name (seen in the
    // other registry view), moved on to another drive.
    TaskRecord again = MakeTask(L"Editor (x64)", L"c:\\program files\\EDITOR", L"E:\\Editor", 20, 2000);
    // The key ignores case, so this insert meets row 1 and turns into an update. Name, current
    // path, time and size change to the new values, while the rowid and the first spelling of the
    // original path stay.
    ASSERT_EQ(m_mgr->InsertTask(again), 0);
    EXPECT_EQ(Judge(m_data.TaskFile(), "SELECT rowid, APPNAME, ORIGPATH, CURPATH, EXECTIME, FILESIZE FROM TASKS "
                                       "ORDER BY rowid"),
              (Rows{{"1", "Editor (x64)", "C:\\Program Files\\Editor", "E:\\Editor", "2000", "20"},
                    {"2", "Other", "C:\\Other", "D:\\Other", "1000", "10"}}));
    // UpdateTask finds the row by its path too; no row is no failure.
    TaskRecord update = MakeTask(L"Editor", L"C:\\PROGRAM FILES\\editor", L"F:\\Editor", 30, 3000);
    EXPECT_EQ(m_mgr->UpdateTask(update), 0);
    TaskRecord found;
    ASSERT_TRUE(m_mgr->GetTaskOfPath(L"C:\\Program Files\\Editor", &found));
    EXPECT_EQ(std::wstring(found.brwcsCurrentPath), L"F:\\Editor");
    TaskRecord nobody = MakeTask(L"Nobody", L"C:\\Nobody", L"D:\\Nobody");
    // The result alone cannot tell an update from a miss, since both give 0. The count of two rows
    // below shows that UpdateTask did not insert the unknown path.
    EXPECT_EQ(m_mgr->UpdateTask(nobody), 0);
    EXPECT_EQ(AllTasks().size(), 2u);
    m_mgr->DeleteTaskOfPath(L"c:\\other");
    EXPECT_EQ(AllTasks().size(), 1u);
}

TEST_F(TaskMgrTest, AddTaskStampsNowAndKeepsTheIcon)
{
    // The clock is a global of the test helpers that AddTask's time comes from, so the stored time
    // can be compared exactly. State 1 is not passed in; AddTask sets it itself.
    appdbtest::g_tNow = 1774771200;
    ASSERT_EQ(m_mgr->AddTask(L"Game", L"C:\\Games\\Game", L"D:\\Game", 4096, L"C:\\Games\\Game\\g.exe", 3), 0);
    EXPECT_EQ(Judge(m_data.TaskFile(), "SELECT * FROM TASKS"),
              (Rows{{"Game", "C:\\Games\\Game", "D:\\Game", "1774771200", "4096", "1", "C:\\Games\\Game\\g.exe", "3"}}));
    appdbtest::g_tNow += 60;
    // Adding the same original path again leaves one row with the time 1774771200 + 60 =
    // 1774771260 and the new size and icon. The expected rows list the columns in table order
    // because of "SELECT *".
    ASSERT_EQ(m_mgr->AddTask(L"Game", L"C:\\Games\\Game", L"E:\\Game", 4097, L"E:\\Game\\g.exe", 4), 0);
    EXPECT_EQ(Judge(m_data.TaskFile(), "SELECT * FROM TASKS"),
              (Rows{{"Game", "C:\\Games\\Game", "E:\\Game", "1774771260", "4097", "1", "E:\\Game\\g.exe", "4"}}));
}

TEST_F(TaskMgrTest, MissingPartsAreRefusedAndNothingIsWritten)
{
    struct Case {
        const wchar_t* pszName;
        const wchar_t* pszOrig;
        const wchar_t* pszCur;
    };
    // Each case blanks one of the three required texts and keeps the other two valid, so each
    // refusal has a single cause. The same case goes through all three writing calls.
    const Case cases[] = {{L"", L"C:\\A", L"D:\\A"}, {L"A", L"", L"D:\\A"}, {L"A", L"C:\\A", L""}};
    for (const Case& c : cases) {
        TaskRecord task = MakeTask(c.pszName, c.pszOrig, c.pszCur);
        EXPECT_EQ(m_mgr->InsertTask(task), kTaskBadArgument);
        EXPECT_EQ(m_mgr->UpdateTask(task), kTaskBadArgument);
        EXPECT_EQ(m_mgr->AddTask(c.pszName, c.pszOrig, c.pszCur, 1, L"", 0), kTaskBadArgument);
    }
    // Null is refused just as an empty text is. The icon path is null here too, but the empty icon
    // in the loop and the null name do not show whether a null icon alone would be taken.
    EXPECT_EQ(m_mgr->AddTask(nullptr, L"C:\\A", L"D:\\A", 1, nullptr, 0), kTaskBadArgument);
    EXPECT_FALSE(m_mgr->GetTask(nullptr, nullptr));
    EXPECT_FALSE(m_mgr->NextTask(nullptr));
    m_mgr->DeleteTask(nullptr);
    EXPECT_EQ(Judge(m_data.TaskFile(), "SELECT count(*) FROM TASKS"), (Rows{{"0"}}));
}

// kind 0 is the order items were recorded in; the others sort their column.
TEST_F(TaskMgrTest, OrderedQueries)
{
    // Insertion order, size and time each give a different sequence: B A C as inserted, A C B by
    // size and C B A by time. A query that sorted by the wrong column would therefore be seen.
    TaskRecord b = MakeTask(L"B", L"C:\\B", L"D:\\B", 300, 20);
    TaskRecord a = MakeTask(L"A", L"C:\\A", L"D:\\A", 100, 30);
    TaskRecord c = MakeTask(L"C", L"C:\\C", L"D:\\C", 200, 10);
    ASSERT_EQ(m_mgr->InsertTask(b), 0);
    ASSERT_EQ(m_mgr->InsertTask(a), 0);
    ASSERT_EQ(m_mgr->InsertTask(c), 0);
    struct Case {
        int nKind;
        BOOL bDescending;
        const wchar_t* pszOrder;
    };
    // Kind 2 sorts by time (10, 20, 30 gives C B A) and kind 3 by size (300, 200, 100 downwards
    // gives B C A). Kind 1 gives the name order, and the unknown kind 7 falls back to that same
    // order. For kind 0 descending reverses the insertion order.
    const Case cases[] = {{0, FALSE, L"BAC"}, {0, TRUE, L"CAB"}, {2, FALSE, L"CBA"}, {3, TRUE, L"BCA"},
                          {1, FALSE, L"ABC"}, {7, TRUE, L"CBA"}};
    for (const Case& c : cases) {
        EXPECT_EQ(m_mgr->QueryTasksOrdered(c.nKind, c.bDescending), 0);
        std::wstring strOrder;
        TaskRecord task;
        while (m_mgr->NextTask(&task))
            strOrder += task.brwcsAppName;
        EXPECT_EQ(strOrder, c.pszOrder) << c.nKind << " " << c.bDescending;
    }
}

// Rows taken for NextTask stay when another call queries meanwhile.
TEST_F(TaskMgrTest, IterationSurvivesOtherCalls)
{
    for (const wchar_t* psz : {L"A", L"B", L"C"}) {
        TaskRecord task = MakeTask(psz, std::wstring(L"C:\\") + psz, std::wstring(L"D:\\") + psz);
        ASSERT_EQ(m_mgr->InsertTask(task), 0);
    }
    TaskRecord task;
    EXPECT_FALSE(m_mgr->NextTask(&task));  // nothing queried yet
    ASSERT_EQ(m_mgr->QueryAllTasks(), 0);
    ASSERT_TRUE(m_mgr->NextTask(&task));
    EXPECT_TRUE(m_mgr->GetTask(L"C", nullptr));
    // B is deleted from the table after the query but before it is fetched. It still comes out
    // below, because NextTask hands out rows that were collected when the query ran; callers can
    // get a task that no longer exists.
    m_mgr->DeleteTask(L"B");
    std::wstring strRest;
    while (m_mgr->NextTask(&task))
        strRest += task.brwcsAppName;
    EXPECT_EQ(strRest, L"BC");
}

TEST_F(TaskMgrTest, TheLockIsFreeAfterEveryPath)
{
    TaskRecord task = MakeTask(L"Busy", L"C:\\Busy", L"D:\\Busy");
    ASSERT_EQ(m_mgr->InsertTask(task), 0);
    ASSERT_EQ(m_mgr->InsertTask(task), 0);  // the update path
    TaskRecord empty = MakeTask(L"Busy", L"C:\\Busy", L"");
    ASSERT_EQ(m_mgr->InsertTask(empty), kTaskBadArgument);
    ASSERT_EQ(m_mgr->AddTask(L"Busy", L"C:\\Busy", L"E:\\Busy", 1, L"", 0), 0);
    // A second thread is needed, since a lock that one thread may take repeatedly would hide a
    // missing release from this one. Without launch::async the call could be deferred, and
    // wait_for would then never report ready.
    auto other = std::async(std::launch::async, [this] {
        TaskRecord t = MakeTask(L"Second", L"C:\\Second", L"D:\\Second");
        return m_mgr->InsertTask(t) == 0 && m_mgr->GetTask(L"Busy", nullptr);
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(other.get());
}

// A file made by the older layout (no key, an item recorded twice under two
// spellings) opens, keeps the newest row of each path and takes updates.
TEST(TaskMgrOldFile, OpensAndTakesTheKey)
{
    appdbtest::DataFolder data;
    // sqlite3_open creates a file that is not there, but not the folder it belongs in.
    std::filesystem::create_directories(data.Folder());
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(data.TaskFile().string().c_str(), &pDb), SQLITE_OK);
        // The encoding comes first because SQLite fixes it once the database has content. The
        // first two rows are one folder in two spellings, with times 100 and 200; the third has a
        // path of its own and must survive untouched.
        ASSERT_EQ(sqlite3_exec(pDb,
                               "PRAGMA encoding = 'UTF-16le';"
                               "CREATE TABLE TASKS (APPNAME NTEXT NOT NULL, ORIGPATH NTEXT NOT NULL, CURPATH NTEXT "
                               "NOT NULL, EXECTIME DATATIME NOT NULL, FILESIZE BIGINT NOT NULL, STATE INTEGER NOT "
                               "NULL, ICONPATH NOT NULL, ICONINDEX NOT NULL);"
                               "INSERT INTO TASKS VALUES ('Old', 'C:\\App', 'D:\\App', 100, 1, 1, '', 0);"
                               "INSERT INTO TASKS VALUES ('New', 'c:\\app', 'E:\\App', 200, 2, 1, '', 0);"
                               "INSERT INTO TASKS VALUES ('Same', 'C:\\Same', 'D:\\Same', 50, 3, 1, '', 0);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(pDb);
    }
    CPartSpaceExTaskMgr mgr;
    // A unique key cannot be created over duplicate paths, so the duplicates have to go before it
    // is made. Of the times 100 and 200 the row with 200, "New", is kept.
    ASSERT_EQ(mgr.Open(), 1);
    EXPECT_EQ(Judge(data.TaskFile(), "SELECT APPNAME, CURPATH FROM TASKS ORDER BY rowid"),
              (Rows{{"New", "E:\\App"}, {"Same", "D:\\Same"}}));
    TaskRecord task = MakeTask(L"Newer", L"C:\\APP", L"F:\\App");
    EXPECT_EQ(mgr.InsertTask(task), 0);
    EXPECT_EQ(Judge(data.TaskFile(), "SELECT APPNAME, CURPATH FROM TASKS ORDER BY rowid"),
              (Rows{{"Newer", "F:\\App"}, {"Same", "D:\\Same"}}));
    // Besides the file structure, this compares the index with the table, so it would find a key
    // left out of step by the removed and updated rows.
    EXPECT_EQ(Judge(data.TaskFile(), "PRAGMA integrity_check"), (Rows{{"ok"}}));
}

// A file that is no database: Open says so, and every later call fails
// without touching it.
TEST(TaskMgrOldFile, NotADatabaseFailsEveryCall)
{
    appdbtest::DataFolder data;
    std::filesystem::create_directories(data.Folder());
    // SQLite does not read the header when it opens a file, only at the first statement that needs
    // it. Open can report this file only because it also runs statements on the new connection.
    const std::string strJunk(4096, 'x');
    zxtest::MakeSparseFile(data.TaskFile(), strJunk.size());
    zxtest::WriteAt(data.TaskFile(), 0, strJunk.data(), strJunk.size());
    CPartSpaceExTaskMgr mgr;
    EXPECT_EQ(mgr.Open(), kTaskOpenFailed);
    TaskRecord task = MakeTask(L"A", L"C:\\A", L"D:\\A");
    EXPECT_EQ(mgr.InsertTask(task), kTaskUpdateRefused);
    EXPECT_NE(mgr.QueryAllTasks(), 0);
    EXPECT_FALSE(mgr.NextTask(&task));
    EXPECT_FALSE(mgr.GetTask(L"A", nullptr));
    // Compares all 4096 bytes, so neither the failed Open nor the later calls may have created
    // tables over the content or cut the file short.
    EXPECT_EQ(zxtest::ReadWholeFile(data.TaskFile()), strJunk);
}

// Release behaves differently by origin: the shared manager from GetObjectTaskMgr stays usable
// after it, while one made with new frees itself and must not be deleted or used afterwards.
TEST(TaskMgrAccessor, OneManagerThatReleaseKeeps)
{
    IPartSpaceExTaskMgr* pMgr = GetObjectTaskMgr();
    EXPECT_EQ(pMgr, GetObjectTaskMgr());
    pMgr->Release();
    EXPECT_EQ(pMgr, GetObjectTaskMgr());
    IPartSpaceExTaskMgr* pOwn = new CPartSpaceExTaskMgr;
    pOwn->Release();  // freed: the sanitizer build would report a leak otherwise
}

} // namespace
