// The log database's filters at a fixed clock in a time zone with summer
// time (central Europe: the clocks went forward on 29 March 2026 at 02:00),
// and what every log query shares: bound texts, the lock, the open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>

#include <unistd.h>

#include "appdbtest.h"
#include "platform/textconv.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/taskmgr.h"

namespace {

using appdbtest::Judge;
using appdbtest::Rows;

// UTC seconds of local times in that zone.
constexpr std::int64_t kNow = 1774771200;         // 2026-03-29 10:00 CEST
// Only 9 hours (32400 seconds) before kNow although the clock reads 10:00, because the hour from
// 02:00 to 03:00 was skipped that morning.
constexpr std::int64_t kToday = 1774738800;       // 2026-03-29 00:00 CET
// 518400 seconds, or 6 days, before kToday. No clock change lies between them, so these are whole
// days of 86400 seconds.
constexpr std::int64_t kWeek = 1774220400;        // 2026-03-23 00:00 CET
// 2505600 seconds, or 29 days, before kToday.
constexpr std::int64_t kMonth = 1772233200;       // 2026-02-28 00:00 CET
constexpr std::int64_t kMar25 = 1774393200;       // 2026-03-25 00:00 CET
constexpr std::int64_t kMar26 = 1774479600;       // 2026-03-26 00:00 CET
constexpr std::int64_t kMar28 = 1774652400;       // 2026-03-28 00:00 CET
constexpr std::int64_t kMar30 = 1774821600;       // 2026-03-30 00:00 CEST: 29 March has 23 hours

// Sets the time zone of the whole process while it lives and then puts the former setting back.
// tzset has to follow each change so that the C library reads the variable again.
class ZoneWithSummerTime {
public:
    // The zone is written out as a POSIX rule, so it needs no zone database on the host. The sign
    // counts westwards, so CET-1 is one hour ahead of UTC; summer time runs from the last Sunday
    // of March to the last Sunday of October.
    ZoneWithSummerTime()
    {
        // The old value is copied because the pointer from getenv may no longer hold it after
        // setenv.
        if (const char* p = std::getenv("TZ")) {
            m_bHad = true;
            m_strOld = p;
        }
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    ~ZoneWithSummerTime()
    {
        // A variable that was not set is removed again, since an empty TZ is not the same as none.
        if (m_bHad)
            ::setenv("TZ", m_strOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_bHad = false;
    std::string m_strOld;
};

// Each text field is derived from the name but differs from the others, so swapped columns would
// show up in the comparisons.
LogRecord MakeLog(const std::wstring& strName, int nType, int nResult, std::int64_t llTime)
{
    LogRecord log;
    log.wstrAppName = strName;
    log.nOperateType = nType;
    log.nResult = nResult;
    log.llLogTime = llTime;
    log.wstrOrigPath = L"C:\\" + strName;
    log.wstrDestPath = L"D:\\" + strName;
    log.wstrResultInfo = L"info " + strName;
    return log;
}

// Keeps the order of the records, so one comparison with a text such as "now,today" checks both
// which rows came back and how they were sorted.
std::wstring Names(const std::vector<LogRecord>& logs)
{
    std::wstring str;
    for (const LogRecord& log : logs)
        str += (str.empty() ? L"" : L",") + log.wstrAppName;
    return str;
}

class LogMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixed time has to be in place before the queries, which work out "today" from it.
        appdbtest::g_tNow = kNow;
        // Success is 0 here, whereas AddLog reports it as 1.
        ASSERT_EQ(m_mgr->Open(), 0);
    }
    void AddAll(const std::vector<LogRecord>& logs)
    {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        for (const LogRecord& log : logs)
            ASSERT_EQ(m_mgr->AddLog(log), 1);
    }

    // Members are destroyed in reverse order, so the manager goes first, while its data folder and
    // the time zone are still in place.
    ZoneWithSummerTime m_zone;
    appdbtest::DataFolder m_data;
    std::unique_ptr<CExpandLogMgr> m_mgr = std::make_unique<CExpandLogMgr>();
};

TEST_F(LogMgrTest, LayoutAndEncodingAsSqliteReportsThem)
{
    // The rows are column number, name, declared type and the not-null flag. Only RESULTINFO may
    // be null. The type DATATIME is compared as it is spelled in the table.
    const Rows expected = {
        {"0", "APPNAME", "NTEXT", "1"},  {"1", "OPERATETYPE", "INTEGER", "1"}, {"2", "ORIGPATH", "NTEXT", "1"},
        {"3", "DESTPATH", "NTEXT", "1"}, {"4", "RESULT", "INTEGER", "1"},      {"5", "LOGTIME", "DATATIME", "1"},
        {"6", "RESULTINFO", "NTEXT", "0"},
    };
    // notnull is quoted because it is also an SQLite keyword.
    EXPECT_EQ(Judge(m_data.LogFile(), "SELECT cid, name, type, \"notnull\" FROM pragma_table_info('EXPANDLOGS')"),
              expected);
    EXPECT_EQ(Judge(m_data.LogFile(), "PRAGMA encoding"), (Rows{{"UTF-16le"}}));
    // Open again: the same connection, the table kept.
    AddAll({MakeLog(L"A", 0, 1, kNow)});
    EXPECT_EQ(m_mgr->Open(), 0);
    std::vector<LogRecord> logs;
    EXPECT_EQ(m_mgr->QueryLogsByName(&logs, FALSE), 0);
    EXPECT_EQ(Names(logs), L"A");
}

// The three kinds start at local midnights: today, 6 and 29 days before.
TEST_F(LogMgrTest, TimeKindsStartAtLocalMidnights)
{
    // The records sit in pairs, one on each boundary and one a second before it, so a start that
    // is off by a second changes the list.
    AddAll({MakeLog(L"month-", 0, 1, kMonth - 1), MakeLog(L"month", 0, 1, kMonth),
            MakeLog(L"week-", 0, 1, kWeek - 1), MakeLog(L"week", 0, 1, kWeek),
            MakeLog(L"today-", 0, 1, kToday - 1), MakeLog(L"today", 0, 0, kToday),
            MakeLog(L"now", 1, 1, kNow)});
    struct Case {
        int nKind;
        const wchar_t* pszNames;  // newest first
    };
    // Kind 0 takes all times, 1 today, 2 from six days before and 3 from 29 days before.
    // QueryLogsByTime treats an unknown kind such as 9 like 0.
    const Case cases[] = {
        {0, L"now,today,today-,week,week-,month,month-"},
        {1, L"now,today"},
        {2, L"now,today,today-,week"},
        {3, L"now,today,today-,week,week-,month"},
        {9, L"now,today,today-,week,week-,month,month-"},
    };
    for (const Case& c : cases) {
        std::vector<LogRecord> logs;
        EXPECT_EQ(m_mgr->QueryLogsByTime(&logs, TRUE, c.nKind), 0);
        EXPECT_EQ(Names(logs), c.pszNames) << c.nKind;
        std::vector<LogRecord> filtered;
        // -1 switches a condition off: here both ends of the date range, the type and the result,
        // which leaves the kind as the filter.
        EXPECT_EQ(m_mgr->QueryLogsFiltered(&filtered, -1, -1, -1, -1, c.nKind, 32, TRUE), 0);
        // The filter's other kinds start now.
        EXPECT_EQ(Names(filtered), c.nKind == 9 ? L"now" : c.pszNames) << c.nKind;
    }
    // Just after midnight "today" is the new day only.
    appdbtest::g_tNow = kMar30 + 1;
    // The clock now stands one second into 30 March, so even the newest record, of 29 March, is
    // too old. An empty answer still counts as success.
    std::vector<LogRecord> logs;
    EXPECT_EQ(m_mgr->QueryLogsByTime(&logs, FALSE, 1), 0);
    EXPECT_EQ(Names(logs), L"");
}

// A day range ends at the local midnight after its last day: every second of
// that day is in, the next midnight is out (also over the short day).
TEST_F(LogMgrTest, DayRangesAreWholeLocalDays)
{
    // A name ending in z is the last second of that day, and the plain number its first. "24" and
    // "30" lie just outside the ranges that are tested most.
    AddAll({MakeLog(L"24", 0, 0, kMar25 - 1), MakeLog(L"25", 0, 1, kMar25), MakeLog(L"25z", 1, 0, kMar26 - 1),
            MakeLog(L"26", 0, 1, kMar26), MakeLog(L"28", 1, 1, kMar28), MakeLog(L"29z", 0, 0, kMar30 - 1),
            MakeLog(L"30", 0, 1, kMar30)});
    struct Case {
        std::int64_t llFrom;
        std::int64_t llTo;
        int nType;
        int nResult;
        const wchar_t* pszNames;  // oldest first
    };
    // Both ends are rounded to their local days: from kMar28 + 5 goes back to kMar28 and so
    // includes "28". The end kMar30 - 1 moves up to kMar30; adding 24 hours to the midnight of the
    // 29th would give 01:00 on the 30th and let "30" in.
    const Case cases[] = {
        {kMar25, kMar25, -1, -1, L"25,25z"},
        {kMar25 + 43200, kMar25 + 43200, -1, -1, L"25,25z"},  // any time of the day names it
        {kMar28 + 5, kMar30 - 1, -1, -1, L"28,29z"},         // over the short day
        {-1, kMar25, -1, -1, L"24,25,25z"},
        {kMar28, -1, -1, -1, L"28,29z,30"},
        {-1, -1, -1, 0, L"24,25z,29z"},   // the failed ones of all times
        {-1, -1, 1, -1, L"25z,28"},
        {kMar25, kMar28, 0, 1, L"25,26"},  // conditions joined with AND
    };
    for (const Case& c : cases) {
        std::vector<LogRecord> logs;
        EXPECT_EQ(m_mgr->QueryLogsFiltered(&logs, c.llFrom, c.llTo, c.nType, c.nResult, 0, 32, FALSE), 0);
        EXPECT_EQ(Names(logs), c.pszNames) << c.llFrom << ".." << c.llTo << " " << c.nType << " " << c.nResult;
    }
    // The same ranges as date texts.
    struct DateCase {
        const wchar_t* pszFrom;
        const wchar_t* pszTo;
        int nResult;
        const wchar_t* pszNames;  // in the order logged
    };
    // Month and day may be written with or without a leading zero, and an empty text leaves that
    // side of the range open.
    const DateCase dates[] = {
        {L"2026-3-25", L"2026-03-25", -1, L"25,25z"},
        {L"2026-3-28", L"2026-3-29", -1, L"28,29z"},
        {L"", L"2026-3-25", 0, L"24,25z"},
        {L"2026-3-26", L"", -1, L"26,28,29z,30"},
    };
    for (const DateCase& d : dates) {
        std::vector<LogRecord> logs;
        EXPECT_EQ(m_mgr->QueryLogsMatching(&logs, L"", L"", L"", d.pszFrom, d.pszTo, -1, d.nResult, 0), 0);
        EXPECT_EQ(Names(logs), d.pszNames) << PlatWideToUtf8(d.pszFrom) << ".." << PlatWideToUtf8(d.pszTo);
    }
    // A text that is no date would widen the search to every day.
    for (const wchar_t* pszBad : {L"2026-2-30", L"2026-13-1", L"yesterday", L"2026-3-25x"}) {
        std::vector<LogRecord> logs;
        // A day or month that does not exist, a word and a date with something after it are all
        // refused with an error, and the list stays empty.
        EXPECT_EQ(m_mgr->QueryLogsMatching(&logs, L"", L"", L"", pszBad, L"", -1, -1, 0), kLogBadArgument)
            << PlatWideToUtf8(pszBad);
        EXPECT_TRUE(logs.empty());
    }
}

TEST_F(LogMgrTest, MatchingJoinsItsConditions)
{
    // A, B and C share a day and differ in type or result. D has A's type and result but a later
    // time, so only the time can tell those two apart.
    AddAll({MakeLog(L"A", 1, 0, kMar25), MakeLog(L"B", 1, 1, kMar25), MakeLog(L"C", 0, 0, kMar25),
            MakeLog(L"D", 1, 0, kNow)});
    std::vector<LogRecord> logs;
    EXPECT_EQ(m_mgr->QueryLogsMatching(&logs, L"", L"", L"", L"", L"", 1, 0, 0), 0);
    EXPECT_EQ(Names(logs), L"A,D");
    logs.clear();
    // The name and the original path are A's but the destination is B's. No single record meets
    // all three conditions, so none is found.
    EXPECT_EQ(m_mgr->QueryLogsMatching(&logs, L"A", L"C:\\A", L"D:\\B", L"", L"", -1, -1, 0), 0);
    EXPECT_EQ(Names(logs), L"");
    EXPECT_EQ(m_mgr->QueryLogsMatching(&logs, L"A", L"C:\\A", L"D:\\A", L"", L"", -1, -1, 0), 0);
    EXPECT_EQ(Names(logs), L"A");
    logs.clear();
    EXPECT_EQ(m_mgr->QueryLogsMatching(&logs, L"", L"", L"", L"", L"", 1, 0, 1), 0);  // today only
    EXPECT_EQ(Names(logs), L"D");
}

TEST_F(LogMgrTest, AwkwardTextsRoundTrip)
{
    // Quotes, a comment mark, a wild card of LIKE, a whole SQL statement, and characters beyond 16
    // bits, which take two units each in the UTF-16 database.
    const std::wstring names[] = {L"O'Brien's \"Tool\"", L"a -- b", L"100%", L"x'); DROP TABLE EXPANDLOGS; --",
                                  L"\U0001D11E\U0001F600 \u4E2D"};
    for (const std::wstring& strName : names) {
        LogRecord log = MakeLog(strName, 1, 0, kNow);
        // If this text were pasted into a statement instead of bound, it could end the string and
        // empty the table.
        log.wstrResultInfo = L"'; DELETE FROM EXPANDLOGS; -- " + strName;
        ASSERT_EQ(m_mgr->AddLog(log), 1);
    }
    for (const std::wstring& strName : names) {
        SCOPED_TRACE(PlatWideToUtf8(strName));
        // This query fills no vector: it starts a reading that NextLog continues row by row. The
        // second NextLog has to fail, as exactly one record carries the name.
        ASSERT_EQ(m_mgr->QueryLogsOfApp(strName.c_str()), 0);
        LogRecord log;
        ASSERT_TRUE(m_mgr->NextLog(&log));
        EXPECT_EQ(log.wstrAppName, strName);
        EXPECT_EQ(log.wstrOrigPath, L"C:\\" + strName);
        EXPECT_EQ(log.wstrDestPath, L"D:\\" + strName);
        EXPECT_EQ(log.wstrResultInfo, L"'; DELETE FROM EXPANDLOGS; -- " + strName);
        EXPECT_EQ(log.nOperateType, 1);
        EXPECT_EQ(log.nResult, 0);
        EXPECT_EQ(log.llLogTime, kNow);
        EXPECT_FALSE(m_mgr->NextLog(&log));
        std::vector<LogRecord> logs;
        EXPECT_EQ(m_mgr->QueryLogsMatching(&logs, strName, L"", L"", L"", L"", -1, -1, 0), 0);
        EXPECT_EQ(logs.size(), 1u);
    }
    // Offset 4 is the fifth record added, names[4]. SQLite reads it from the file directly, so an
    // encoding error that cancels out between writing and reading would still show.
    EXPECT_EQ(Judge(m_data.LogFile(), "SELECT APPNAME FROM EXPANDLOGS ORDER BY rowid LIMIT 1 OFFSET 4"),
              (Rows{{PlatWideToUtf8(names[4])}}));
    // Deleting by name returns 1 on success, also when no record matches, as the next call shows.
    // After both calls 4 of the 5 records are left.
    EXPECT_EQ(m_mgr->DeleteLogsOfApp(names[0].c_str()), 1);
    EXPECT_EQ(m_mgr->DeleteLogsOfApp(L"100"), 1);  // no wild cards: nothing goes
    std::vector<LogRecord> logs;
    EXPECT_EQ(m_mgr->QueryLogsByName(&logs, FALSE), 0);
    EXPECT_EQ(logs.size(), std::size(names) - 1);
    EXPECT_EQ(m_mgr->DeleteAllLogs(), 1);
    EXPECT_EQ(Judge(m_data.LogFile(), "SELECT count(*) FROM EXPANDLOGS"), (Rows{{"0"}}));
}

TEST_F(LogMgrTest, NullVectorsAndTheLockLeftFree)
{
    EXPECT_EQ(m_mgr->QueryLogsByTime(nullptr, TRUE, 0), kLogBadArgument);
    EXPECT_EQ(m_mgr->QueryLogsByName(nullptr, TRUE), kLogBadArgument);
    EXPECT_EQ(m_mgr->QueryLogsFiltered(nullptr, -1, -1, 0, -1, 0, 32, TRUE), kLogBadArgument);
    EXPECT_EQ(m_mgr->QueryLogsMatching(nullptr, L"", L"", L"", L"", L"", -1, -1, 0), kLogBadArgument);
    EXPECT_EQ(m_mgr->QueryLogsOfApp(nullptr), kLogBadArgument);
    // The calls above return early with an error, and a lock they failed to release would block
    // this second thread. The thread that holds a lock might be let in again, so trying it from
    // here would prove less.
    auto other = std::async(std::launch::async, [this] {
        std::vector<LogRecord> logs;
        // The table was empty before, so the single record found is the one this thread has just
        // added.
        return m_mgr->AddLog(MakeLog(L"T", 0, 1, kNow)) == 1 && m_mgr->QueryLogsByTime(&logs, TRUE, 1) == 0 &&
               logs.size() == 1;
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(other.get());
}

// A data folder that is a link could hand the databases to whoever made it.
TEST(AppDbFolder, ALinkInPlaceOfTheFolderIsRefused)
{
    // The folder's path is only named so far, not created, so the link can be put in its place
    // before the first Open.
    appdbtest::DataFolder data;
    zxtest::TempDir elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.Path(), data.Folder());
    CExpandLogMgr logs;
    CPartSpaceExTaskMgr tasks;
    EXPECT_EQ(logs.Open(), kLogOpenFailed);
    EXPECT_EQ(tasks.Open(), kTaskOpenFailed);
    // Nothing may have been written through the link, not even an empty database file.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
    // After the failed Open, adding a record reports failure by returning 0.
    EXPECT_EQ(logs.AddLog(MakeLog(L"A", 0, 1, kNow)), 0);
}

// As root the test can hand the folder to another account.
TEST(AppDbFolder, AFolderOfAnotherOwnerIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another account";
    appdbtest::DataFolder data;
    std::filesystem::create_directory(data.Folder());
    ASSERT_EQ(::chown(data.Folder().c_str(), 4321, 4321), 0);
    CPartSpaceExTaskMgr tasks;
    EXPECT_EQ(tasks.Open(), kTaskOpenFailed);
    // The refusal has to come before a database file is created in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(data.Folder()));
}

} // namespace
