/*
 * Keeps the task table in an SQLite file and reads it back as TaskRecord values. Open must succeed
 * first: it finds the file, creates the table when missing and makes the original path a unique
 * key, on which Record relies. AddTask and InsertTask both write through Record, while the two
 * Query methods copy the whole result into m_vecRows, from which NextTask hands out one row per
 * call. The methods that use the database or those rows take m_mutex; the private helpers expect
 * the caller to hold it.
 */
#include "services/appmove/taskmgr.h"

#include <cwchar>
#include <cwctype>

#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "services/appmove/appdb.h"

namespace {

// How long a statement waits for a lock held by another connection before it fails as busy: 60
// seconds.
constexpr int kTaskBusyMilliseconds = 60000;

// This order is shared: RecordValues binds in it as ?1 to ?8, the INSERT lists its placeholders in
// it, and ReadTaskRow reads columns 0 to 7 by it. A column added or moved here has to change in
// all of them.
const wchar_t* const kTaskColumns = L"APPNAME, ORIGPATH, CURPATH, EXECTIME, FILESIZE, STATE, ICONPATH, ICONINDEX";

bool Filled(const wchar_t* psz)
{
    return psz && *psz;
}

// Eight values for ?1 to ?8, with the original path as ?2. The UPDATE statements use the same
// list, taking ?2 as their key and the other seven as new values, so no number may be left out.
CppSQLite3Values RecordValues(const TaskRecord& task)
{
    return {std::wstring(task.brwcsAppName), std::wstring(task.brwcsOrignPath),
            std::wstring(task.brwcsCurrentPath), task.llExecTime,
            task.llFileSize, static_cast<std::int64_t>(task.nState),
            std::wstring(task.brwcsIconPath), static_cast<std::int64_t>(task.nIconIndex)};
}

// The query already stands on its first row, so a row is read before each advance. After a failed
// step the rows read so far are still returned, and the error stays in the query's result().
std::vector<std::vector<std::wstring>> AllRows(CppSQLite3Query& query)
{
    std::vector<std::vector<std::wstring>> rows;
    for (; !query.eof(); query.nextRow()) {
        std::vector<std::wstring> row;
        for (int i = 0; i < query.numFields(); ++i)
            row.push_back(query.fieldValue(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

// Numbers arrive as decimal text and are parsed again; an empty text, which is also what a NULL
// column gives, becomes 0.
void ReadTaskRow(const std::vector<std::wstring>& vecColumns, TaskRecord* pTask)
{
    const auto column = [&](std::size_t n) -> const std::wstring* {
        return n < vecColumns.size() ? &vecColumns[n] : nullptr;
    };
    if (const auto* p = column(0))
        SetTaskText(pTask->brwcsAppName, *p);
    if (const auto* p = column(1))
        SetTaskText(pTask->brwcsOrignPath, *p);
    if (const auto* p = column(2))
        SetTaskText(pTask->brwcsCurrentPath, *p);
    if (const auto* p = column(3))
        pTask->llExecTime = std::wcstoll(p->c_str(), nullptr, 10);
    if (const auto* p = column(4))
        pTask->llFileSize = std::wcstoll(p->c_str(), nullptr, 10);
    if (const auto* p = column(5))
        pTask->nState = static_cast<std::uint32_t>(std::wcstol(p->c_str(), nullptr, 10));
    if (const auto* p = column(6))
        SetTaskText(pTask->brwcsIconPath, *p);
    if (const auto* p = column(7))
        pTask->nIconIndex = static_cast<std::int32_t>(std::wcstol(p->c_str(), nullptr, 10));
}

CPartSpaceExTaskMgr::~CPartSpaceExTaskMgr()
{
    m_db.close();
}

// Files made before the path key may hold an item twice; the newest row of
// each original path is the one its junction points to.
int CPartSpaceExTaskMgr::MakePathKey()
{
    // Once the index exists there is nothing to clean up, so later opens stop after this one
    // lookup.
    int rc = 0;
    if (m_db.execScalar(L"SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?1",
                        {std::wstring(L"TASKS_ORIGPATH")}, &rc) > 0)
        return 0;
    if (rc != 0)
        return rc;
    // Takes the write lock at once, so no other process can add a duplicate between the DELETE and
    // the creation of the index.
    rc = m_db.execDML(L"BEGIN IMMEDIATE");
    if (rc != 0)
        return rc;
    // A row goes when another with the same path has a later time or, at equal times, a higher
    // rowid. Of three rows with times 100, 100 and 90 and rowids 1, 2 and 3, only rowid 2 stays.
    // Exactly one row per path is left, which the unique index needs.
    rc = m_db.execDML(L"DELETE FROM TASKS WHERE EXISTS (SELECT 1 FROM TASKS AS n WHERE "
                      L"n.ORIGPATH = TASKS.ORIGPATH COLLATE NOCASE AND (n.EXECTIME > TASKS.EXECTIME OR "
                      L"(n.EXECTIME = TASKS.EXECTIME AND n.rowid > TASKS.rowid)))");
    // IF NOT EXISTS covers another process that built the index after the lookup above but before
    // this transaction began.
    if (rc == 0)
        rc = m_db.execDML(L"CREATE UNIQUE INDEX IF NOT EXISTS TASKS_ORIGPATH ON TASKS (ORIGPATH COLLATE NOCASE)");
    if (rc == 0)
        return m_db.execDML(L"COMMIT");
    // Brings back the rows deleted above. The caller gets the error that stopped the work, not the
    // outcome of the rollback.
    m_db.execDML(L"ROLLBACK");
    return rc;
}

int CPartSpaceExTaskMgr::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The path is worked out on every call, so a changed location is noticed: the old database is
    // then closed and the new one opened. An empty path also closes a database that was open.
    const std::wstring strPath = AppDbFile(L"ExpandTasks");
    if (m_db.isOpen() && !strPath.empty() && SamePathNoCase(strPath, m_strPath))
        return 0;
    if (m_db.isOpen()) {
        // Compacts the old file before it is left. The result is ignored, as the switch goes on
        // either way.
        m_db.execDML(L"VACUUM");
        m_db.close();
    }
    // Cleared before the new file is tried, so that after a failure NextTask has no rows of the
    // former database to hand out.
    m_strPath.clear();
    m_vecRows.clear();
    m_nNextRow = 0;
    if (strPath.empty()) {
        ZX_CHECK_FAILED("!strPath.empty()", kTaskOpenFailed);
        return kTaskOpenFailed;
    }
    int rc = m_db.open(strPath);
    if (rc == 0)
        rc = m_db.setBusyTimeout(kTaskBusyMilliseconds);
    // The second test of rc is evaluated after execScalar has written it. A failed lookup also
    // returns 0, and without that test it would look like a missing table and lead to CREATE
    // TABLE.
    if (rc == 0 && m_db.execScalar(L"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                                   {std::wstring(L"TASKS")}, &rc) < 1 && rc == 0)
        rc = m_db.execDML(L"CREATE TABLE TASKS (APPNAME NTEXT NOT NULL, ORIGPATH NTEXT NOT NULL, "
                          L"CURPATH NTEXT NOT NULL, EXECTIME DATATIME NOT NULL, FILESIZE BIGINT NOT NULL, "
                          L"STATE INTEGER NOT NULL, ICONPATH NOT NULL, ICONINDEX NOT NULL)");
    if (rc == 0)
        rc = MakePathKey();
    // Any failed step closes the connection again, so isOpen() is true only for a database whose
    // table and key are ready, and the next Open starts afresh.
    if (rc != 0) {
        ZX_CHECK_FAILED("m_db.open(strPath)==0", rc);
        m_db.close();
        return kTaskOpenFailed;
    }
    // Remembered only after full success; the shortcut at the top compares with it.
    m_strPath = strPath;
    return 1;
}

// Updates the row of the original path, or inserts one when there is none.
// Another process may insert the same path between the two: the unique key
// refuses the second insert, and the update then finds the row.
int CPartSpaceExTaskMgr::Record(const TaskRecord& task)
{
    // The first pass normally settles it. The second is for an insert refused by the key; if that
    // pass is refused too, the result is kTaskInsertRefused.
    for (int nTry = 0; nTry < 2; ++nTry) {
        if (m_db.execDML(L"UPDATE TASKS SET APPNAME = ?1, CURPATH = ?3, EXECTIME = ?4, FILESIZE = ?5, STATE = ?6, "
                         L"ICONPATH = ?7, ICONINDEX = ?8 WHERE ORIGPATH = ?2 COLLATE NOCASE",
                         RecordValues(task)) != 0) {
            ZX_CHECK_FAILED("!m_db.execDML(wszSql)", kTaskUpdateRefused);
            return kTaskUpdateRefused;
        }
        // SQLite counts the rows the WHERE matched, even when the new values equal the old ones,
        // so 0 means the path is not recorded yet. The count belongs to the latest change on the
        // connection and must be read before the next statement.
        if (m_db.changes() > 0)
            return kTaskOk;
        const int rc = m_db.execDML(std::wstring(L"INSERT INTO TASKS (") + kTaskColumns +
                                        L") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                                    RecordValues(task));
        if (rc == 0)
            return kTaskOk;
        // The low byte is the primary result code, so extended codes match too: 2067, a unique key
        // violation, is 0x813, and 0x13 is 19. Any other error would not be cured by a second
        // pass.
        if ((rc & 0xFF) != 19)  // SQLITE_CONSTRAINT: someone recorded the path meanwhile
            break;
    }
    ZX_CHECK_FAILED("!m_db.execDML(wszSql)", kTaskInsertRefused);
    return kTaskInsertRefused;
}

int CPartSpaceExTaskMgr::AddTask(const wchar_t* pszName, const wchar_t* pszOrigPath, const wchar_t* pszCurPath,
                                 std::int64_t llFileSize, const wchar_t* pszIconPath, int nIconIndex)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!Filled(pszName) || !Filled(pszOrigPath) || !Filled(pszCurPath)) {
        ZX_CHECK_FAILED("*pszName != L'\\0' && *pszOrigPath != L'\\0' && *pszCurPath != L'\\0'", kTaskBadArgument);
        return kTaskBadArgument;
    }
    TaskRecord task;
    SetTaskText(task.brwcsAppName, pszName);
    SetTaskText(task.brwcsOrignPath, pszOrigPath);
    SetTaskText(task.brwcsCurrentPath, pszCurPath);
    // The icon is optional, unlike the name and the two paths; a null pointer is stored as empty
    // text, since the column is NOT NULL.
    SetTaskText(task.brwcsIconPath, pszIconPath ? pszIconPath : L"");
    task.nIconIndex = nIconIndex;
    task.llFileSize = llFileSize;
    task.llExecTime = AppDbNow();
    task.nState = 1;
    return Record(task);
}

// Unlike AddTask, it stores the time and state the record brings along.
int CPartSpaceExTaskMgr::InsertTask(TaskRecord& task)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!*task.brwcsAppName || !*task.brwcsOrignPath || !*task.brwcsCurrentPath) {
        ZX_CHECK_FAILED("*newTask.brwcsAppName != L'\\0' && *newTask.brwcsOrignPath != L'\\0' && "
                        "*newTask.brwcsCurrentPath != L'\\0'",
                        kTaskBadArgument);
        return kTaskBadArgument;
    }
    return Record(task);
}

// Never inserts: an unknown original path changes no row and still gives kTaskOk.
int CPartSpaceExTaskMgr::UpdateTask(const TaskRecord& task)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!*task.brwcsAppName || !*task.brwcsOrignPath || !*task.brwcsCurrentPath) {
        ZX_CHECK_FAILED("*task.brwcsAppName != L'\\0' && *task.brwcsOrignPath != L'\\0' && "
                        "*task.brwcsCurrentPath != L'\\0'",
                        kTaskBadArgument);
        return kTaskBadArgument;
    }
    if (m_db.execDML(L"UPDATE TASKS SET APPNAME = ?1, CURPATH = ?3, EXECTIME = ?4, FILESIZE = ?5, STATE = ?6, "
                     L"ICONPATH = ?7, ICONINDEX = ?8 WHERE ORIGPATH = ?2 COLLATE NOCASE",
                     RecordValues(task)) != 0) {
        ZX_CHECK_FAILED("!m_db.execDML(wszSql)", kTaskUpdateRefused);
        return kTaskUpdateRefused;
    }
    return kTaskOk;
}

// Old rows are dropped and the position reset first, so NextTask starts at the new result. If the
// query fails midway, the rows read until then stay available and the SQLite code is returned.
int CPartSpaceExTaskMgr::TakeRows(const std::wstring& strSql)
{
    m_vecRows.clear();
    m_nNextRow = 0;
    CppSQLite3Query query = m_db.execQuery(strSql);
    m_vecRows = AllRows(query);
    return query.result();
}

int CPartSpaceExTaskMgr::QueryTasksOrdered(int nKind, BOOL bDescending)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The column name is picked from fixed texts because a bound value cannot stand for a column
    // in ORDER BY. A kind other than 0, 2 or 3 leaves the name.
    const wchar_t* pszOrder = L"APPNAME";
    if (nKind == 2)
        pszOrder = L"EXECTIME";
    else if (nKind == 3)
        pszOrder = L"FILESIZE";
    else if (nKind == 0)
        pszOrder = L"rowid";
    return TakeRows(std::wstring(L"SELECT ") + kTaskColumns + L" FROM TASKS ORDER BY " + pszOrder +
                    (bDescending ? L" DESC" : L""));
}

int CPartSpaceExTaskMgr::QueryAllTasks()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return TakeRows(std::wstring(L"SELECT ") + kTaskColumns + L" FROM TASKS ORDER BY rowid");
}

// FALSE covers both no match and a failed statement. Only the first row is read, so the ORDER BY
// in strSql decides which of several matches wins. With a null pTask it is a plain test for
// existence.
BOOL CPartSpaceExTaskMgr::ReadFirst(const std::wstring& strSql, const wchar_t* pszKey, TaskRecord* pTask)
{
    CppSQLite3Query query = m_db.execQuery(strSql, {std::wstring(pszKey)});
    if (query.eof())
        return FALSE;
    if (pTask) {
        std::vector<std::wstring> row;
        for (int i = 0; i < query.numFields(); ++i)
            row.push_back(query.fieldValue(i));
        ReadTaskRow(row, pTask);
    }
    return TRUE;
}

BOOL CPartSpaceExTaskMgr::GetTask(const wchar_t* pszName, TaskRecord* pTask)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!Filled(pszName))
        return FALSE;
    // Names are compared exactly, case included, and need not be unique; of several equal ones the
    // lowest rowid is returned.
    return ReadFirst(std::wstring(L"SELECT ") + kTaskColumns + L" FROM TASKS WHERE APPNAME = ?1 ORDER BY rowid",
                     pszName, pTask);
}

BOOL CPartSpaceExTaskMgr::GetTaskOfPath(const wchar_t* pszOrigPath, TaskRecord* pTask)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!Filled(pszOrigPath))
        return FALSE;
    // No ORDER BY is needed, as the unique index allows one row per path under this same
    // collation.
    return ReadFirst(std::wstring(L"SELECT ") + kTaskColumns + L" FROM TASKS WHERE ORIGPATH = ?1 COLLATE NOCASE",
                     pszOrigPath, pTask);
}

BOOL CPartSpaceExTaskMgr::NextTask(TaskRecord* pTask)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!pTask || m_nNextRow >= m_vecRows.size())
        return FALSE;
    // Reads from the copied rows, not from the database, so changes made since the last query do
    // not show until the next one.
    ReadTaskRow(m_vecRows[m_nNextRow++], pTask);
    return TRUE;
}

void CPartSpaceExTaskMgr::DeleteTask(const wchar_t* pszName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!Filled(pszName)) {
        ZX_CHECK_FAILED("pszName != NULL && *pszName != L'\\0'", kTaskBadArgument);
        return;
    }
    // Removes each row with this name, which can be several; DeleteTaskOfPath is the one to use
    // for a single item.
    if (m_db.execDML(L"DELETE FROM TASKS WHERE APPNAME = ?1", {std::wstring(pszName)}) != 0)
        ZX_CHECK_FAILED("!m_db.execDML(wszSql)", kTaskDeleteRefused);
}

void CPartSpaceExTaskMgr::DeleteTaskOfPath(const wchar_t* pszOrigPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!Filled(pszOrigPath)) {
        ZX_CHECK_FAILED("pszOrigPath != NULL && *pszOrigPath != L'\\0'", kTaskBadArgument);
        return;
    }
    if (m_db.execDML(L"DELETE FROM TASKS WHERE ORIGPATH = ?1 COLLATE NOCASE", {std::wstring(pszOrigPath)}) != 0)
        ZX_CHECK_FAILED("!m_db.execDML(wszSql)", kTaskDeleteRefused);
}

void CPartSpaceExTaskMgr::Release()
{
    // The process-wide manager lives until the process ends.
    if (this != GetObjectTaskMgr())
        delete this;
}

// Built on the first call and shared by all callers. It comes without a database, so Open has to
// succeed before its other methods can find or store anything.
IPartSpaceExTaskMgr* GetObjectTaskMgr()
{
    static CPartSpaceExTaskMgr s_manager;
    return &s_manager;
}

// Compares unit by unit and does not normalise: "C:\Apps" equals "c:\apps", but a trailing
// backslash or a slash in place of a backslash makes two paths differ.
bool SamePathNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}
