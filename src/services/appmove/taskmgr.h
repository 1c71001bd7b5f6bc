// The task database: one row of table TASKS per item (an application or a
// folder) that lives elsewhere than at its original path, behind a junction.
// Restore, repair and relocate work from it. Rows are keyed by the original
// path, compared without regard to case (a unique index): recording an item
// whose original path is known updates that row in place, so an application
// seen twice is stored once.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win.h"
#include "services/appmove/apptask.h"
#include "services/appmove/sqlite3db.h"

// Results of the task manager's writes.
inline constexpr int kTaskOk = 0;
inline constexpr int kTaskInsertRefused = 1;
inline constexpr int kTaskUpdateRefused = 2;
inline constexpr int kTaskDeleteRefused = 3;
inline constexpr int kTaskBadArgument = 32;
// Open: the file could not be opened, or its folder was refused.
inline constexpr int kTaskOpenFailed = -1;

// Two paths of the same folder as Windows compares them: equal but for case.
bool SamePathNoCase(const std::wstring& a, const std::wstring& b);

class IPartSpaceExTaskMgr {
public:
    // 1 when it opened the database, 0 when that database was open already,
    // kTaskOpenFailed when it could not be opened.
    virtual int Open() = 0;
    // Records an item from its parts, stamped now, state 1.
    virtual int AddTask(const wchar_t* pszName, const wchar_t* pszOrigPath, const wchar_t* pszCurPath,
                        std::int64_t llFileSize, const wchar_t* pszIconPath, int nIconIndex) = 0;
    // Records a moved item: its row is updated when its original path is known, else inserted.
    virtual int InsertTask(TaskRecord& task) = 0;
    // Updates the row of the record's original path (0 also when there is none).
    virtual int UpdateTask(const TaskRecord& task) = 0;
    // Takes all rows for NextTask, ordered by kind: 2 time, 3 size, 0 the
    // order they were recorded in, else name. 0, or the SQLite result code.
    virtual int QueryTasksOrdered(int nKind, BOOL bDescending) = 0;
    // Takes all rows for NextTask, in the order they were recorded in.
    virtual int QueryAllTasks() = 0;
    // TRUE when an item of that name is recorded; the first is read into pTask (optional).
    virtual BOOL GetTask(const wchar_t* pszName, TaskRecord* pTask) = 0;
    // The next row the last query took; FALSE after the last.
    virtual BOOL NextTask(TaskRecord* pTask) = 0;
    // Removes the items of that name.
    virtual void DeleteTask(const wchar_t* pszName) = 0;
    // Frees an instance made with new; the process-wide one stays.
    virtual void Release() = 0;
    virtual ~IPartSpaceExTaskMgr() = default;
    // The item recorded for an original path (any case).
    virtual BOOL GetTaskOfPath(const wchar_t* pszOrigPath, TaskRecord* pTask) = 0;
    // Removes the item recorded for an original path (any case).
    virtual void DeleteTaskOfPath(const wchar_t* pszOrigPath) = 0;
};

class CPartSpaceExTaskMgr : public IPartSpaceExTaskMgr {
public:
    CPartSpaceExTaskMgr() = default;
    ~CPartSpaceExTaskMgr() override;

    int Open() override;
    int AddTask(const wchar_t* pszName, const wchar_t* pszOrigPath, const wchar_t* pszCurPath,
                std::int64_t llFileSize, const wchar_t* pszIconPath, int nIconIndex) override;
    int InsertTask(TaskRecord& task) override;
    int UpdateTask(const TaskRecord& task) override;
    int QueryTasksOrdered(int nKind, BOOL bDescending) override;
    int QueryAllTasks() override;
    BOOL GetTask(const wchar_t* pszName, TaskRecord* pTask) override;
    BOOL NextTask(TaskRecord* pTask) override;
    void DeleteTask(const wchar_t* pszName) override;
    void Release() override;
    BOOL GetTaskOfPath(const wchar_t* pszOrigPath, TaskRecord* pTask) override;
    void DeleteTaskOfPath(const wchar_t* pszOrigPath) override;

private:
    int Record(const TaskRecord& task);
    int TakeRows(const std::wstring& strSql);
    BOOL ReadFirst(const std::wstring& strSql, const wchar_t* pszKey, TaskRecord* pTask);
    int MakePathKey();

    std::recursive_mutex m_mutex;
    CppSQLite3DB m_db;
    std::wstring m_strPath;
    // The rows of the last query, read by NextTask: no statement stays open
    // between calls, so a query by another caller cannot pull the rows away.
    std::vector<std::vector<std::wstring>> m_vecRows;
    std::size_t m_nNextRow = 0;
};

// The process-wide task manager.
IPartSpaceExTaskMgr* GetObjectTaskMgr();

// Reads a row of TASKS (its columns as text, in table order) into a record;
// a column that is missing leaves its field as it was.
void ReadTaskRow(const std::vector<std::wstring>& vecColumns, TaskRecord* pTask);
