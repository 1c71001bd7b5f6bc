#include "uimodel/logview.h"

#include <algorithm>
#include <ctime>

#include "engine/lang/langfmt.h"
#include "services/appmove/appdb.h"

bool LogViewQueryOf(int nMessage, std::int64_t llParam1, std::int64_t llParam2, LogViewQuery* pQuery)
{
    LogViewQuery q;
    switch (nMessage) {
    case kLogMsgAll: q.nTimeKind = 0; break;
    case kLogMsgToday: q.nTimeKind = 1; break;
    case kLogMsgWeek: q.nTimeKind = 2; break;
    case kLogMsgMonth: q.nTimeKind = 3; break;
    case kLogMsgDayRange:
        q.bByTime = false;
        q.llFromDay = llParam1;
        q.llToDay = llParam2;
        break;
    case kLogMsgMoves: q.bByTime = false; q.nOperateType = 0; break;
    case kLogMsgRestores: q.bByTime = false; q.nOperateType = 1; break;
    case kLogMsgSucceeded: q.bByTime = false; q.nResult = 1; break;
    case kLogMsgFailed: q.bByTime = false; q.nResult = 0; break;
    default: return false;
    }
    *pQuery = q;
    return true;
}

std::vector<LogRecord> RunLogViewQuery(IExpandLogMgr* pLogs, const LogViewQuery& query)
{
    std::vector<LogRecord> vec;
    int rc = 0;
    if (query.bByTime)
        rc = pLogs->QueryLogsByTime(&vec, TRUE, query.nTimeKind);
    else
        rc = pLogs->QueryLogsFiltered(&vec, query.llFromDay, query.llToDay, query.nOperateType, query.nResult, 0,
                                      32, TRUE);
    if (rc != 0)
        vec.clear();
    return vec;
}

std::wstring LogTimeText(std::int64_t llTime)
{
    const std::time_t t = static_cast<std::time_t>(llTime);
    std::tm tm = {};
#if defined(_WIN32)
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return FormatLangText(L"%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                          tm.tm_min, tm.tm_sec);
}

std::wstring LogKindText(const LogRecord& log)
{
    return log.nOperateType != 0 ? FormatCheckedKey(L"1857", "", L"Restore") : FormatCheckedKey(L"1870", "", L"Move");
}

std::wstring LogResultText(const LogRecord& log)
{
    if (log.nResult != 0) {
        const std::wstring strDone = FormatCheckedKey(L"1871", "", L"Succeeded");
        return log.wstrResultInfo.empty() ? strDone : FormatLangText(L"%s: %s", strDone, log.wstrResultInfo);
    }
    return FormatCheckedKey(L"1882", "s", L"Failed: %s", log.wstrResultInfo);
}

void SortLogsByTime(std::vector<LogRecord>* pLogs, int nDirection)
{
    if (nDirection == 1)
        std::stable_sort(pLogs->begin(), pLogs->end(),
                         [](const LogRecord& a, const LogRecord& b) { return a.llLogTime > b.llLogTime; });
    else
        std::stable_sort(pLogs->begin(), pLogs->end(),
                         [](const LogRecord& a, const LogRecord& b) { return a.llLogTime < b.llLogTime; });
}

bool LogDayRangeAccepted(std::int64_t llFrom, std::int64_t llTo)
{
    return AppDbLocalDayStart(llTo) >= AppDbLocalDayStart(llFrom);
}

LogClearStep LogClearDecide(int nAnswer)
{
    if (nAnswer == 0)
        return LogClear_Ask;
    return nAnswer == 1 ? LogClear_Delete : LogClear_Keep;
}
