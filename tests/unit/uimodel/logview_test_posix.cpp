// The log viewer's filters over the real log database (SQLite) at a fixed
// clock, in a time zone with summer time, where a UTC day and a local day
// differ by an hour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "osenvpass.h"
#include "platform/textconv.h"
#include "services/appmove/appdb.h"
#include "testenv.h"
#include "uimodel/logview.h"

namespace {

// UTC seconds of local times in central Europe (summer time from 29 March 2026 02:00).
constexpr std::int64_t kNow = 1774771200;    // 2026-03-29 10:00 CEST
constexpr std::int64_t kToday = 1774738800;  // 2026-03-29 00:00 CET
constexpr std::int64_t kWeek = 1774220400;   // 2026-03-23 00:00 CET
constexpr std::int64_t kMonth = 1772233200;  // 2026-02-28 00:00 CET
constexpr std::int64_t kMar25 = 1774393200;  // 2026-03-25 00:00 CET (24 March 23:00 UTC)
constexpr std::int64_t kMar26 = 1774479600;  // 2026-03-26 00:00 CET
constexpr std::int64_t kMar28 = 1774652400;  // 2026-03-28 00:00 CET

std::int64_t g_tLvNow = kNow;

class LvDataAndZone : public zxtest::PassingOsEnv {
public:
    LvDataAndZone()
    {
        if (const char* p = std::getenv("TZ")) {
            m_bHadZone = true;
            m_strZone = p;
        }
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
        m_pPreviousNow = AppDbSetNow([] { return g_tLvNow; });
    }
    ~LvDataAndZone() override
    {
        AppDbSetNow(m_pPreviousNow);
        if (m_bHadZone)
            ::setenv("TZ", m_strZone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::wstring GetCommonAppDataFolder() override { return zxtest::NativePath(m_dir.Path()); }

private:
    zxtest::TempDir m_dir;
    bool m_bHadZone = false;
    std::string m_strZone;
    AppDbNowFn m_pPreviousNow = nullptr;
};

LogRecord LvEntry(const wchar_t* pszName, int nType, int nResult, std::int64_t llTime, const wchar_t* pszDest)
{
    LogRecord log;
    log.wstrAppName = pszName;
    log.nOperateType = nType;
    log.nResult = nResult;
    log.llLogTime = llTime;
    log.wstrOrigPath = std::wstring(L"C:\\") + pszName;
    log.wstrDestPath = pszDest;
    return log;
}

std::wstring LvNames(const std::vector<LogRecord>& logs)
{
    std::wstring str;
    for (const LogRecord& log : logs)
        str += log.wstrAppName;
    return str;
}

class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_tLvNow = kNow;
        ASSERT_EQ(m_logs->Open(), 0);
        // Stored in this order (rowid); the times spread over the filters' edges.
        const LogRecord entries[] = {
            LvEntry(L"a", 0, 1, kToday + 3600, L"D:\\7"),   // today 01:00
            LvEntry(L"b", 1, 0, kMar28 + 86399, L"D:\\6"),  // the last second of 28 March
            LvEntry(L"c", 0, 0, kMar26, L"D:\\5"),          // 26 March's midnight
            LvEntry(L"d", 1, 1, kMar25 - 1, L"D:\\4"),      // the last second of 24 March
            LvEntry(L"e", 0, 1, kMonth - 1, L"D:\\3"),      // one second before the 30 days
            LvEntry(L"f", 1, 1, kWeek, L"D:\\2"),           // the first second of the 7 days
            LvEntry(L"g", 0, 1, kMar25 + 60, L"D:\\1"),     // 25 March 00:01, still 24 March in UTC
        };
        for (const LogRecord& log : entries)
            ASSERT_EQ(m_logs->AddLog(log), 1);
    }

    LvDataAndZone m_env;
    std::unique_ptr<CExpandLogMgr> m_logs = std::make_unique<CExpandLogMgr>();
};

TEST_F(LogViewTest, EveryFilterMessageSelectsItsEntriesNewestFirst)
{
    struct Case {
        int nMessage;
        std::int64_t llFrom, llTo;
        const wchar_t* pszNames;
    };
    const Case cases[] = {
        {kLogMsgAll, 0, 0, L"abcgdfe"},
        {kLogMsgToday, 0, 0, L"a"},
        {kLogMsgWeek, 0, 0, L"abcgdf"},
        {kLogMsgMonth, 0, 0, L"abcgdf"},
        {kLogMsgMoves, 0, 0, L"acge"},
        {kLogMsgRestores, 0, 0, L"bdf"},
        {kLogMsgSucceeded, 0, 0, L"agdfe"},
        {kLogMsgFailed, 0, 0, L"bc"},
        // Any times inside the first and last day: whole local days, the
        // last second of the last day included, the first minute of the
        // first day too (a UTC day would lose g).
        {kLogMsgDayRange, kMar25 + 50000, kMar28 + 10, L"bcg"},
        {kLogMsgDayRange, kMar28 + 5, kMar28 + 80000, L"b"},
        {kLogMsgDayRange, kMar25 + 1, kMar25 + 2, L"g"},
        {kLogMsgDayRange, kMar26 + 86400 + 100, kMar26 + 86400 + 200, L""},  // 27 March: nothing
    };
    for (const Case& c : cases) {
        LogViewQuery query;
        ASSERT_TRUE(LogViewQueryOf(c.nMessage, c.llFrom, c.llTo, &query)) << c.nMessage;
        EXPECT_EQ(LvNames(RunLogViewQuery(m_logs.get(), query)), c.pszNames) << c.nMessage << " " << c.llFrom;
    }
    LogViewQuery query;
    EXPECT_FALSE(LogViewQueryOf(2533, 0, 0, &query));
    EXPECT_FALSE(LogViewQueryOf(2523, 0, 0, &query));
}

TEST_F(LogViewTest, OrderCodesOfTheFilteredQuery)
{
    struct Case {
        int nOrder;
        BOOL bDescending;
        const wchar_t* pszNames;
    };
    const Case cases[] = {
        {1, FALSE, L"abcdefg"}, {1, TRUE, L"gfedcba"},
        {2, FALSE, L"acegbdf"},                       // moves first, each kind as stored
        {4, FALSE, L"abcdefg"}, {8, FALSE, L"gfedcba"},
        {16, TRUE, L"gfedacb"},                       // succeeded first, newest stored first
        {32, FALSE, L"efdgcba"}, {32, TRUE, L"abcgdfe"},
    };
    for (const Case& c : cases) {
        std::vector<LogRecord> logs;
        ASSERT_EQ(m_logs->QueryLogsFiltered(&logs, -1, -1, -1, -1, 0, c.nOrder, c.bDescending), 0);
        EXPECT_EQ(LvNames(logs), c.pszNames) << c.nOrder << " " << c.bDescending;
    }
    // Filters do not combine: the restores after the failed ones are every restore.
    LogViewQuery query;
    ASSERT_TRUE(LogViewQueryOf(kLogMsgFailed, 0, 0, &query));
    ASSERT_EQ(LvNames(RunLogViewQuery(m_logs.get(), query)), L"bc");
    ASSERT_TRUE(LogViewQueryOf(kLogMsgRestores, 0, 0, &query));
    EXPECT_EQ(LvNames(RunLogViewQuery(m_logs.get(), query)), L"bdf");
}

TEST_F(LogViewTest, TimeHeaderReordersOnlyWhatIsShownAndClearingAsksFirst)
{
    LogViewQuery query;
    ASSERT_TRUE(LogViewQueryOf(kLogMsgWeek, 0, 0, &query));
    std::vector<LogRecord> shown = RunLogViewQuery(m_logs.get(), query);
    SortLogsByTime(&shown, 0);
    EXPECT_EQ(LvNames(shown), L"fdgcba");
    SortLogsByTime(&shown, 1);
    EXPECT_EQ(LvNames(shown), L"abcgdf");
    SortLogsByTime(&shown, 2);
    EXPECT_EQ(LvNames(shown), L"fdgcba") << "any direction but 1 is oldest first";

    EXPECT_EQ(LogClearDecide(0), LogClear_Ask);
    EXPECT_EQ(LogClearDecide(2), LogClear_Keep);
    ASSERT_TRUE(LogViewQueryOf(kLogMsgAll, 0, 0, &query));
    EXPECT_EQ(LvNames(RunLogViewQuery(m_logs.get(), query)), L"abcgdfe") << "a no keeps every entry";
    ASSERT_EQ(LogClearDecide(1), LogClear_Delete);
    ASSERT_EQ(m_logs->DeleteAllLogs(), 1);
    shown = RunLogViewQuery(m_logs.get(), query);
    SortLogsByTime(&shown, 1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(LogViewTest, DayRangeRuleAndCells)
{
    struct Case {
        std::int64_t llFrom, llTo;
        bool bAccepted;
    };
    const Case cases[] = {
        {kMar28 + 80000, kMar28 + 5, true},  // one day, whatever the clock times
        {kMar25, kMar28, true},
        {kMar28, kMar28 - 1, false},         // the last day before the first
        {kMar28 + 86399, kMar26, false},
        {kToday, kNow, true},                // across the change to summer time
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogDayRangeAccepted(c.llFrom, c.llTo), c.bAccepted) << c.llFrom << " " << c.llTo;

    EXPECT_EQ(LogTimeText(kMar28 + 86399), L"2026-03-28 23:59:59");
    EXPECT_EQ(LogTimeText(kNow), L"2026-03-29 10:00:00");
    LogRecord log = LvEntry(L"x", 1, 0, kNow, L"D:\\x");
    EXPECT_EQ(LogResultText(log), L"Failed: ") << "an empty reason still names the failure";
    log.wstrResultInfo = L"it is gone";
    EXPECT_EQ(LogResultText(log), L"Failed: it is gone");
    log.nResult = 1;
    EXPECT_EQ(LogResultText(log), L"Succeeded: it is gone");
    log.wstrResultInfo.clear();
    EXPECT_EQ(LogResultText(log), L"Succeeded");
    EXPECT_EQ(LogKindText(log), L"Restore");
    log.nOperateType = 0;
    EXPECT_EQ(LogKindText(log), L"Move");
}

} // namespace
