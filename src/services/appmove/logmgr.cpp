/*
 * Builds SQL for the EXPANDLOGS table and turns LogRecord values into rows and back. Open has to
 * succeed first, since the other calls use the connection as they find it. The queries gather
 * conditions and values in a LogFilter and pass it, with an ORDER BY text, to Select, which reads
 * rows through ReadLogRow. Callers' texts travel as bound values; the SQL itself is joined from
 * fixed pieces and placeholder numbers. One recursive mutex guards the connection and the row list
 * that QueryLogsOfApp fills and NextLog walks.
 */
#include "services/appmove/logmgr.h"

#include <cstdio>
#include <cwchar>

#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "services/appmove/appdb.h"

namespace {

// Handed to setBusyTimeout in Open: a statement that meets a locked database may wait up to 60
// seconds. It waits with m_mutex held, so other threads calling the manager wait too.
constexpr int kLogBusyMilliseconds = 60000;

// The order is a contract: ReadLogRow reads these columns by index 0 to 6 and AddLog binds ?1 to
// ?7 in the same order. A column added or moved here has to change in both.
const wchar_t* const kLogColumns = L"APPNAME, OPERATETYPE, ORIGPATH, DESTPATH, RESULT, LOGTIME, RESULTINFO";

LogRecord ReadLogRow(const CppSQLite3Query& query)
{
    LogRecord record;
    record.wstrAppName = query.fieldValue(0);
    // wcstol gives 0 for text that does not start with a number, so an empty field reads as 0
    // instead of failing.
    record.nOperateType = static_cast<std::int32_t>(std::wcstol(query.fieldValue(1).c_str(), nullptr, 10));
    record.wstrOrigPath = query.fieldValue(2);
    record.wstrDestPath = query.fieldValue(3);
    record.nResult = static_cast<std::int32_t>(std::wcstol(query.fieldValue(4).c_str(), nullptr, 10));
    record.llLogTime = std::wcstoll(query.fieldValue(5).c_str(), nullptr, 10);
    record.wstrResultInfo = query.fieldValue(6);
    return record;
}

// "year-month-day" (the numbers may carry no padding) as that date's local midnight.
bool ParseDate(const std::wstring& strDate, std::int64_t* pStart)
{
    int nYear = 0;
    int nMonth = 0;
    int nDay = 0;
    wchar_t chExtra = 0;
    // chExtra catches anything after the day: "2024-3-5" fills three fields and passes, while
    // "2024-3-5x" or a trailing space fills a fourth and is refused.
    if (std::swscanf(strDate.c_str(), L"%d-%d-%d%lc", &nYear, &nMonth, &nDay, &chExtra) != 3)
        return false;
    return AppDbLocalDateStart(nYear, nMonth, nDay, pStart);
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return a == b;  // both made by AppDbFile from the same folder
}

} // namespace

void LogFilter::Add(const std::wstring& strCondition)
{
    // AND binds tighter than OR, so a condition containing OR must bring its own parentheses.
    if (!strSql.empty())
        strSql += L" AND ";
    strSql += strCondition;
}

void LogFilter::AddCompare(const wchar_t* pszColumn, const wchar_t* pszOp, CppSQLite3Value value)
{
    // The value goes in first so that the new size is its placeholder number: with two values
    // present, the third yields "LOGTIME >= ?3". Numbers and positions in values must stay in
    // step.
    values.push_back(std::move(value));
    Add(std::wstring(pszColumn) + L" " + pszOp + L" ?" + std::to_wstring(values.size()));
}

bool BuildLogTimeFilter(const std::wstring& strFrom, const std::wstring& strTo, int nTimeKind, LogFilter* pFilter)
{
    // A time kind wins over the dates, which are then not even parsed; a malformed date passes
    // unnoticed here.
    if (nTimeKind != 0) {
        pFilter->AddCompare(L"LOGTIME", L">=", AppDbKindStart(nTimeKind));
        return true;
    }
    std::int64_t tFrom = 0;
    std::int64_t tToStart = 0;
    // Both texts are parsed before anything is added, so a refusal leaves *pFilter as it was.
    if ((!strFrom.empty() && !ParseDate(strFrom, &tFrom)) || (!strTo.empty() && !ParseDate(strTo, &tToStart)))
        return false;
    LogFilter group;
    // The group starts with the values already bound so its numbering continues from them. With a
    // name as ?1 and both dates given, it becomes "(LOGTIME >= ?2 AND LOGTIME < ?3)"; starting
    // empty, it would reuse ?1 and compare the time with the name.
    group.values = pFilter->values;
    if (!strFrom.empty())
        group.AddCompare(L"LOGTIME", L">=", tFrom);
    if (!strTo.empty())
        group.AddCompare(L"LOGTIME", L"<", AppDbLocalDayEnd(tToStart));
    if (!group.strSql.empty()) {
        pFilter->Add(L"(" + group.strSql + L")");
        // The group's list contains the earlier values as well, so it replaces the filter's list
        // rather than being appended to it.
        pFilter->values = std::move(group.values);
    }
    return true;
}

CExpandLogMgr::~CExpandLogMgr()
{
    m_db.close();
}

int CExpandLogMgr::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::wstring strPath = AppDbFile(L"ExpandLog");
    // The path is worked out on each call, so a changed folder closes the old database and opens
    // the new one.
    if (m_db.isOpen() && !strPath.empty() && SamePath(strPath, m_strPath))
        return 0;
    m_db.close();
    m_strPath.clear();
    if (strPath.empty()) {
        ZX_CHECK_FAILED("!strPath.empty()", kLogOpenFailed);
        return kLogOpenFailed;
    }
    int rc = m_db.open(strPath);
    if (rc == 0)
        rc = m_db.setBusyTimeout(kLogBusyMilliseconds);
    // execScalar writes rc before the right side of && reads it. A failed lookup therefore skips
    // CREATE TABLE and falls into the error branch below, instead of passing for a missing table.
    if (rc == 0 && m_db.execScalar(L"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                                   {std::wstring(L"EXPANDLOGS")}, &rc) < 1 && rc == 0)
        rc = m_db.execDML(L"CREATE TABLE EXPANDLOGS (APPNAME NTEXT NOT NULL, OPERATETYPE INTEGER NOT NULL, "
                          L"ORIGPATH NTEXT NOT NULL, DESTPATH NTEXT NOT NULL, RESULT INTEGER NOT NULL, "
                          L"LOGTIME DATATIME NOT NULL, RESULTINFO NTEXT)");
    if (rc != 0) {
        ZX_CHECK_FAILED("m_db.open(strPath)==0", rc);
        m_db.close();
        return rc;
    }
    // Stored after the table is known to exist. A failed open leaves the path empty and the
    // database closed, so the next Open starts afresh.
    m_strPath = strPath;
    return 0;
}

int CExpandLogMgr::AddLog(LogRecord record)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int rc = m_db.execDML(std::wstring(L"INSERT INTO EXPANDLOGS (") + kLogColumns +
                                    L") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                {record.wstrAppName, static_cast<std::int64_t>(record.nOperateType),
                                 record.wstrOrigPath, record.wstrDestPath,
                                 static_cast<std::int64_t>(record.nResult), record.llLogTime,
                                 record.wstrResultInfo});
    if (rc != 0) {
        ZX_CHECK_FAILED("!m_db.execDML(wszSql)", rc);
        return 0;
    }
    return 1;
}

int CExpandLogMgr::Select(const LogFilter& filter, const std::wstring& strOrder, std::vector<LogRecord>* pLogs)
{
    // Takes no lock itself; the public queries hold it around the call. strOrder must be empty or
    // start with a space, since it is appended directly.
    std::wstring strSql = std::wstring(L"SELECT ") + kLogColumns + L" FROM EXPANDLOGS";
    if (!filter.strSql.empty())
        strSql += L" WHERE " + filter.strSql;
    strSql += strOrder;
    CppSQLite3Query query = m_db.execQuery(strSql, filter.values);
    for (; !query.eof(); query.nextRow()) {
        LogRecord record = ReadLogRow(query);
        if (!record.wstrAppName.empty())
            pLogs->push_back(std::move(record));
    }
    // Rows are appended while reading, so after a failure *pLogs may hold part of the answer; the
    // returned code tells the difference.
    return query.result();
}

int CExpandLogMgr::QueryLogsByTime(std::vector<LogRecord>* pLogs, BOOL bDescending, int nTimeKind)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!pLogs) {
        ZX_CHECK_FAILED("pLogs != NULL", kLogBadArgument);
        return kLogBadArgument;
    }
    LogFilter filter;
    // Kinds outside 1 to 3 mean no time limit here, whereas QueryLogsFiltered passes every kind
    // but 0 to AppDbKindStart.
    if (nTimeKind >= 1 && nTimeKind <= 3)
        filter.AddCompare(L"LOGTIME", L">=", AppDbKindStart(nTimeKind));
    // rowid keeps entries of one second in the order they were logged.
    return Select(filter, bDescending ? L" ORDER BY LOGTIME DESC, rowid DESC" : L" ORDER BY LOGTIME, rowid", pLogs);
}

int CExpandLogMgr::QueryLogsByName(std::vector<LogRecord>* pLogs, BOOL bDescending)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!pLogs) {
        ZX_CHECK_FAILED("pLogs != NULL", kLogBadArgument);
        return kLogBadArgument;
    }
    // Entries sharing a name have no order set between them, as rowid is not part of this sort.
    return Select(LogFilter(), bDescending ? L" ORDER BY APPNAME DESC" : L" ORDER BY APPNAME", pLogs);
}

int CExpandLogMgr::QueryLogsFiltered(std::vector<LogRecord>* pLogs, std::int64_t llFromDay, std::int64_t llToDay,
                                     int nOperateType, int nResult, int nTimeKind, int nOrderColumn,
                                     BOOL bDescending)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!pLogs) {
        ZX_CHECK_FAILED("pLogs != NULL", kLogBadArgument);
        return kLogBadArgument;
    }
    LogFilter filter;
    if (nTimeKind != 0) {
        filter.AddCompare(L"LOGTIME", L">=", AppDbKindStart(nTimeKind));
    } else {
        LogFilter group;
        // The two sides differ at 0: as a from-time it is a real limit, as a to-time it leaves the
        // end open.
        if (llFromDay >= 0)
            group.AddCompare(L"LOGTIME", L">=", AppDbLocalDayStart(llFromDay));
        if (llToDay > 0)
            group.AddCompare(L"LOGTIME", L"<", AppDbLocalDayEnd(llToDay));
        if (!group.strSql.empty()) {
            filter.Add(L"(" + group.strSql + L")");
            // Replacing the list works because filter has no values yet. The time condition must
            // stay ahead of the other conditions, or their values would be lost and the numbers
            // would clash.
            filter.values = std::move(group.values);
        }
    }
    if (nOperateType != -1)
        filter.AddCompare(L"OPERATETYPE", L"=", static_cast<std::int64_t>(nOperateType));
    if (nResult != -1)
        filter.AddCompare(L"RESULT", L"=", static_cast<std::int64_t>(nResult));
    // Column names cannot be bound as values, so the number is mapped to a fixed name. An unlisted
    // number leaves pszOrder null and the row order up to SQLite.
    const wchar_t* pszOrder = nullptr;
    switch (nOrderColumn) {
    case 1: pszOrder = L"APPNAME"; break;
    case 2: pszOrder = L"OPERATETYPE"; break;
    case 4: pszOrder = L"ORIGPATH"; break;
    case 8: pszOrder = L"DESTPATH"; break;
    case 16: pszOrder = L"RESULT"; break;
    case 32: pszOrder = L"LOGTIME"; break;
    default: break;
    }
    std::wstring strOrder;
    // rowid follows the same direction as the column, so equal values come newest entry first when
    // descending.
    if (pszOrder)
        strOrder = std::wstring(L" ORDER BY ") + pszOrder + (bDescending ? L" DESC, rowid DESC" : L", rowid");
    return Select(filter, strOrder, pLogs);
}

int CExpandLogMgr::QueryLogsMatching(std::vector<LogRecord>* pLogs, std::wstring strName, std::wstring strOrigPath,
                                     std::wstring strDestPath, std::wstring strFromDate, std::wstring strToDate,
                                     int nOperateType, int nResult, int nTimeKind)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!pLogs) {
        ZX_CHECK_FAILED("pLogs != NULL", kLogBadArgument);
        return kLogBadArgument;
    }
    LogFilter filter;
    // These are whole-text matches, and SQLite's default comparison for = is case-sensitive.
    if (!strName.empty())
        filter.AddCompare(L"APPNAME", L"=", strName);
    if (!strOrigPath.empty())
        filter.AddCompare(L"ORIGPATH", L"=", strOrigPath);
    if (!strDestPath.empty())
        filter.AddCompare(L"DESTPATH", L"=", strDestPath);
    // A date that is not one would widen the search to every day: refused.
    if (!BuildLogTimeFilter(strFromDate, strToDate, nTimeKind, &filter)) {
        ZX_CHECK_FAILED("BuildLogTimeFilter(strFromDate, strToDate, nTimeKind)", kLogBadArgument);
        return kLogBadArgument;
    }
    if (nOperateType != -1)
        filter.AddCompare(L"OPERATETYPE", L"=", static_cast<std::int64_t>(nOperateType));
    if (nResult != -1)
        filter.AddCompare(L"RESULT", L"=", static_cast<std::int64_t>(nResult));
    return Select(filter, L" ORDER BY rowid", pLogs);
}

int CExpandLogMgr::QueryLogsOfApp(const wchar_t* pszName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Emptied before the null check, so a refused call also leaves NextLog with nothing from an
    // earlier name.
    m_vecRows.clear();
    m_nNextRow = 0;
    if (!pszName) {
        ZX_CHECK_FAILED("pszName != NULL", kLogBadArgument);
        return kLogBadArgument;
    }
    LogFilter filter;
    filter.AddCompare(L"APPNAME", L"=", std::wstring(pszName));
    return Select(filter, L" ORDER BY rowid", &m_vecRows);
}

BOOL CExpandLogMgr::NextLog(LogRecord* pRecord)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // At the end *pRecord is left untouched. The rows are a copy in memory, so a delete between
    // two calls does not shorten the walk.
    if (!pRecord || m_nNextRow >= m_vecRows.size())
        return FALSE;
    *pRecord = m_vecRows[m_nNextRow++];
    return TRUE;
}

int CExpandLogMgr::DeleteLogsOfApp(const wchar_t* pszName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!pszName) {
        ZX_CHECK_FAILED("pszName != NULL", kLogBadArgument);
        return 0;
    }
    // Success means the statement ran: a name without entries also gives 1.
    const int rc = m_db.execDML(L"DELETE FROM EXPANDLOGS WHERE APPNAME = ?1", {std::wstring(pszName)});
    if (rc != 0) {
        ZX_CHECK_FAILED("!m_db.execDML(wszSql)", rc);
        return 0;
    }
    return 1;
}

int CExpandLogMgr::DeleteAllLogs()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int rc = m_db.execDML(L"DELETE FROM EXPANDLOGS");
    if (rc != 0) {
        ZX_CHECK_FAILED("!m_db.execDML(wszSql)", rc);
        return 0;
    }
    return 1;
}

void CExpandLogMgr::Release()
{
    // The process-wide object is a function-local static, and deleting it would be undefined.
    // Other instances must come from new and must not be used after this call.
    if (this != GetObjectLogMgr())
        delete this;
}

IExpandLogMgr* GetObjectLogMgr()
{
    // Built on the first call, with thread-safe initialisation by the language. The database stays
    // closed until Open is called.
    static CExpandLogMgr s_manager;
    return &s_manager;
}
