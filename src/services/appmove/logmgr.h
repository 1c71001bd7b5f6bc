// The log database: one row of table EXPANDLOGS per move or restore that was
// attempted, with its result and the text shown for it; the log viewer reads
// it. Every call holds the manager's lock and runs its statements within
// itself; the rows for NextLog are taken whole by QueryLogsOfApp.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win.h"
#include "services/appmove/apptask.h"
#include "services/appmove/sqlite3db.h"

inline constexpr int kLogBadArgument = 32;
// Open: the folder was refused or the system has none.
inline constexpr int kLogOpenFailed = -1;

// Conditions of a log query joined with AND, their values bound in order.
struct LogFilter {
    std::wstring strSql;  // "" or "A AND (B AND C) ..." with ?n placeholders
    CppSQLite3Values values;
    void Add(const std::wstring& strCondition);  // a condition without values
    void AddCompare(const wchar_t* pszColumn, const wchar_t* pszOp, CppSQLite3Value value);
};

// The time condition of a log query. Time kind 0: from and to are dates
// "year-month-day"; an empty text leaves that side open, and the range is
// whole local days, from the from-date's midnight to the midnight after the
// to-date. Other kinds: from the start of the kind (AppDbKindStart). False
// (nothing added) for a date text that is not a date.
bool BuildLogTimeFilter(const std::wstring& strFrom, const std::wstring& strTo, int nTimeKind, LogFilter* pFilter);

class IExpandLogMgr {
public:
    // 0 when the database is open with its table (also when it was open
    // already), else the SQLite result code or kLogOpenFailed.
    virtual int Open() = 0;
    // 1 when the row was stored, 0 when it was refused (logged).
    virtual int AddLog(LogRecord record) = 0;
    // The queries append the rows whose name is not empty to *pLogs and give
    // 0, kLogBadArgument for a null vector, or the SQLite result code.
    // Kind 1 today, 2 the last 7 days, 3 the last 30 days (whole local days), else all; ordered by time.
    virtual int QueryLogsByTime(std::vector<LogRecord>* pLogs, BOOL bDescending, int nTimeKind) = 0;
    virtual int QueryLogsByName(std::vector<LogRecord>* pLogs, BOOL bDescending) = 0;
    // With time kind 0, from the local day of llFromDay (when not negative)
    // to the end of the local day of llToDay (when above 0): give any time in
    // those days. Operation type and result -1 take any. Order column 1 name,
    // 2 operation, 4 original path, 8 destination, 16 result, 32 time, else none.
    virtual int QueryLogsFiltered(std::vector<LogRecord>* pLogs, std::int64_t llFromDay, std::int64_t llToDay,
                                  int nOperateType, int nResult, int nTimeKind, int nOrderColumn,
                                  BOOL bDescending) = 0;
    // Empty texts and -1 match anything; dates as for BuildLogTimeFilter.
    virtual int QueryLogsMatching(std::vector<LogRecord>* pLogs, std::wstring strName, std::wstring strOrigPath,
                                  std::wstring strDestPath, std::wstring strFromDate, std::wstring strToDate,
                                  int nOperateType, int nResult, int nTimeKind) = 0;
    // Takes the rows of one name for NextLog.
    virtual int QueryLogsOfApp(const wchar_t* pszName) = 0;
    virtual BOOL NextLog(LogRecord* pRecord) = 0;
    // 1 when the rows are gone, 0 when the delete was refused (logged).
    virtual int DeleteLogsOfApp(const wchar_t* pszName) = 0;
    virtual int DeleteAllLogs() = 0;
    // Frees an instance made with new; the process-wide one stays.
    virtual void Release() = 0;
    virtual ~IExpandLogMgr() = default;
};

class CExpandLogMgr : public IExpandLogMgr {
public:
    CExpandLogMgr() = default;
    ~CExpandLogMgr() override;

    int Open() override;
    int AddLog(LogRecord record) override;
    int QueryLogsByTime(std::vector<LogRecord>* pLogs, BOOL bDescending, int nTimeKind) override;
    int QueryLogsByName(std::vector<LogRecord>* pLogs, BOOL bDescending) override;
    int QueryLogsFiltered(std::vector<LogRecord>* pLogs, std::int64_t llFromDay, std::int64_t llToDay,
                          int nOperateType, int nResult, int nTimeKind, int nOrderColumn, BOOL bDescending) override;
    int QueryLogsMatching(std::vector<LogRecord>* pLogs, std::wstring strName, std::wstring strOrigPath,
                          std::wstring strDestPath, std::wstring strFromDate, std::wstring strToDate,
                          int nOperateType, int nResult, int nTimeKind) override;
    int QueryLogsOfApp(const wchar_t* pszName) override;
    BOOL NextLog(LogRecord* pRecord) override;
    int DeleteLogsOfApp(const wchar_t* pszName) override;
    int DeleteAllLogs() override;
    void Release() override;

private:
    int Select(const LogFilter& filter, const std::wstring& strOrder, std::vector<LogRecord>* pLogs);

    std::recursive_mutex m_mutex;
    CppSQLite3DB m_db;
    std::wstring m_strPath;
    std::vector<LogRecord> m_vecRows;  // taken by QueryLogsOfApp, read by NextLog
    std::size_t m_nNextRow = 0;
};

// The process-wide log manager.
IExpandLogMgr* GetObjectLogMgr();
