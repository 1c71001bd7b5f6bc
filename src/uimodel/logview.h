// The log viewer's decisions: which query each filter runs on the log
// database, how an entry's cells read, the time header's order, the day
// range dialog's rule, and that clearing the whole log asks first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/appmove/apptask.h"
#include "services/appmove/logmgr.h"

// The messages the filter menu posts to the viewer.
inline constexpr int kLogMsgDayRange = 2524;
inline constexpr int kLogMsgAll = 2525;
inline constexpr int kLogMsgToday = 2526;
inline constexpr int kLogMsgWeek = 2527;
inline constexpr int kLogMsgMonth = 2528;
inline constexpr int kLogMsgMoves = 2529;
inline constexpr int kLogMsgRestores = 2530;
inline constexpr int kLogMsgSucceeded = 2531;
inline constexpr int kLogMsgFailed = 2532;

// One filter: a time kind (QueryLogsByTime) or a filtered query, newest first.
struct LogViewQuery {
    bool bByTime = true;
    int nTimeKind = 0;
    std::int64_t llFromDay = -1;  // any time in the first local day, or -1
    std::int64_t llToDay = -1;    // any time in the last local day, or -1
    int nOperateType = -1;
    int nResult = -1;
};

// The query of a filter message; false for a message that is none. The day
// range's two times are any times in its first and last local day: the log
// manager turns them into local midnights.
bool LogViewQueryOf(int nMessage, std::int64_t llParam1, std::int64_t llParam2, LogViewQuery* pQuery);

// Runs it; the list is empty when the query fails.
std::vector<LogRecord> RunLogViewQuery(IExpandLogMgr* pLogs, const LogViewQuery& query);

// The cells of an entry: local time, name, kind, from, to, result.
std::wstring LogTimeText(std::int64_t llTime);
std::wstring LogKindText(const LogRecord& log);
std::wstring LogResultText(const LogRecord& log);

// A click on the time header: direction 1 newest first, else oldest first
// (entries of one second keep their order).
void SortLogsByTime(std::vector<LogRecord>* pLogs, int nDirection);

// The day range dialog's OK: accepted when the last day is not before the
// first (both days are whole local days, so one day is a range).
bool LogDayRangeAccepted(std::int64_t llFrom, std::int64_t llTo);

// Clearing the whole log: asked first; only a yes deletes.
enum LogClearStep { LogClear_Ask, LogClear_Delete, LogClear_Keep };
// nAnswer: 0 not asked yet, 1 yes, anything else no.
LogClearStep LogClearDecide(int nAnswer);
