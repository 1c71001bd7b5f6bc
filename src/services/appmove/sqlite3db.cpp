/*
 * Runs SQL text against one SQLite connection and hands rows back one at a time. Prepare compiles
 * the text and binds the values for both roads: execDML steps the statement to its end and
 * finalises it, while execQuery takes the first step itself and passes a statement that has a row
 * to a CppSQLite3Query, which owns it from then on. execScalar is built on execQuery. Without an
 * open connection Prepare answers SQLITE_MISUSE, and that code reaches the caller like any other
 * failure.
 */
#include "services/appmove/sqlite3db.h"

#include <sqlite3.h>

#include "engine/report/logfile.h"
#include "ondisk/utf16le.h"
#include "platform/textconv.h"

namespace {

// Prepared and run again this often when the schema changed under a statement.
constexpr int kSchemaRetries = 3;

// Call it while the connection is still open, because sqlite3_errmsg reads the error from it. For
// a failed open, strSql carries the file path instead of a statement.
void LogFailure(sqlite3* pDb, const char* pszWhat, int nResult, const std::wstring& strSql)
{
    GetObjectLog()->Write("%s return code: 0x%08X, %s (%s: %s).", pszWhat, static_cast<unsigned>(nResult),
                          PlatWideToUtf8(strSql).c_str(), sqlite3_errstr(nResult),
                          pDb ? sqlite3_errmsg(pDb) : "no connection");
}

} // namespace

CppSQLite3Query::~CppSQLite3Query()
{
    finalize();
}

// Ownership of the statement moves over: the source is left without one and at its end, so only
// one destructor finalises it. Its result code stays readable.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_pStmt(other.m_pStmt), m_bEof(other.m_bEof), m_nResult(other.m_nResult)
{
    other.m_pStmt = nullptr;
    other.m_bEof = true;
}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept
{
    // The statement held so far is finalised before it is overwritten, or it would leak; the self
    // check keeps an object from finalising the very statement it is about to take.
    if (this != &other) {
        finalize();
        m_pStmt = other.m_pStmt;
        m_bEof = other.m_bEof;
        m_nResult = other.m_nResult;
        other.m_pStmt = nullptr;
        other.m_bEof = true;
    }
    return *this;
}

int CppSQLite3Query::numFields() const
{
    return m_pStmt ? sqlite3_column_count(m_pStmt) : 0;
}

std::wstring CppSQLite3Query::fieldValue(int nField) const
{
    if (eof() || nField < 0 || nField >= sqlite3_column_count(m_pStmt))
        return std::wstring();
    // The text is fetched before its length: this call converts the value to UTF-16, and the byte
    // count below belongs to that converted form. Six bytes, for example, give three units.
    const void* pText = sqlite3_column_text16(m_pStmt, nField);
    if (!pText)
        return std::wstring();
    const int cb = sqlite3_column_bytes16(m_pStmt, nField);
    return Utf16UnitsToWide(static_cast<const char16_t*>(pText), static_cast<size_t>(cb) / 2);
}

void CppSQLite3Query::nextRow()
{
    if (eof())
        return;
    const int rc = sqlite3_step(m_pStmt);
    if (rc == SQLITE_ROW)
        return;
    // A normal end keeps the statement, so numFields still answers; only a failed step finalises
    // it here.
    m_bEof = true;
    if (rc != SQLITE_DONE) {
        m_nResult = rc;
        // Logged before finalize, which takes away the statement the connection is looked up from.
        GetObjectLog()->Write("%s return code: 0x%08X, %s.", "sqlite3_step", static_cast<unsigned>(rc),
                              sqlite3_errmsg(sqlite3_db_handle(m_pStmt)));
        finalize();
    }
}

void CppSQLite3Query::finalize()
{
    if (m_pStmt) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
    }
    m_bEof = true;
}

CppSQLite3DB::~CppSQLite3DB()
{
    close();
}

int CppSQLite3DB::open(const std::wstring& strPath)
{
    close();
    const std::u16string units = WideToUtf16Units(strPath);
    sqlite3* pDb = nullptr;
    const int rc = sqlite3_open16(units.c_str(), &pDb);
    // SQLite usually hands out a connection even when opening fails. It holds the error text for
    // the log and must be closed all the same.
    if (rc != SQLITE_OK) {
        LogFailure(pDb, "sqlite3_open16", rc, strPath);
        sqlite3_close(pDb);
        return rc;
    }
    m_pDb = pDb;
    // Only a new, empty file takes this; an existing one keeps its encoding.
    execDML(L"PRAGMA encoding = \"UTF-16le\"");
    return SQLITE_OK;
}

void CppSQLite3DB::close()
{
    if (m_pDb) {
        // Statements of this connection are finalised by their owners; close_v2
        // defers the close until the last of them is gone.
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
    }
}

int CppSQLite3DB::setBusyTimeout(int nMilliseconds)
{
    if (!m_pDb)
        return SQLITE_MISUSE;
    return sqlite3_busy_timeout(m_pDb, nMilliseconds);
}

int CppSQLite3DB::Prepare(const std::wstring& strSql, const CppSQLite3Values& values, sqlite3_stmt** ppStmt)
{
    *ppStmt = nullptr;
    if (!m_pDb)
        return SQLITE_MISUSE;
    const std::u16string sql = WideToUtf16Units(strSql);
    sqlite3_stmt* pStmt = nullptr;
    int rc = sqlite3_prepare16_v2(m_pDb, sql.c_str(), static_cast<int>(sql.size() * 2), &pStmt, nullptr);
    if (rc != SQLITE_OK) {
        LogFailure(m_pDb, "sqlite3_prepare16_v2", rc, strSql);
        sqlite3_finalize(pStmt);
        return rc;
    }
    // SQLite reports success without a statement for text that is blank or only a comment, so this
    // case needs its own check.
    if (!pStmt)
        return SQLITE_MISUSE;  // an empty statement
    // SQLite would read an unbound parameter as NULL. A statement that goes up to ?8 but gets
    // seven values is therefore refused here, before it runs.
    if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(pStmt)) {
        LogFailure(m_pDb, "values.size()==sqlite3_bind_parameter_count(pStmt)", SQLITE_RANGE, strSql);
        sqlite3_finalize(pStmt);
        return SQLITE_RANGE;
    }
    for (size_t i = 0; i < values.size() && rc == SQLITE_OK; ++i) {
        // Parameters count from 1, so values[0] goes to ?1.
        const int n = static_cast<int>(i) + 1;
        if (const auto* pValue = std::get_if<std::int64_t>(&values[i])) {
            rc = sqlite3_bind_int64(pStmt, n, *pValue);
        } else if (const auto* pText = std::get_if<std::wstring>(&values[i])) {
            // This buffer ends with the branch, before the statement is stepped; SQLITE_TRANSIENT
            // makes SQLite take its own copy.
            const std::u16string units = WideToUtf16Units(*pText);
            rc = sqlite3_bind_text16(pStmt, n, units.data(), static_cast<int>(units.size() * 2), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(pStmt, n);
        }
    }
    if (rc != SQLITE_OK) {
        LogFailure(m_pDb, "sqlite3_bind", rc, strSql);
        sqlite3_finalize(pStmt);
        return rc;
    }
    *ppStmt = pStmt;
    return SQLITE_OK;
}

int CppSQLite3DB::execDML(const std::wstring& strSql, const CppSQLite3Values& values)
{
    // Starting with SQLITE_SCHEMA lets the loop run its first try; any other outcome of a step
    // ends it.
    int rc = SQLITE_SCHEMA;
    for (int nTry = 0; nTry < kSchemaRetries && rc == SQLITE_SCHEMA; ++nTry) {
        sqlite3_stmt* pStmt = nullptr;
        rc = Prepare(strSql, values, &pStmt);
        if (rc != SQLITE_OK)
            return rc;
        do {
            rc = sqlite3_step(pStmt);
        } while (rc == SQLITE_ROW);
        sqlite3_finalize(pStmt);
    }
    if (rc == SQLITE_DONE)
        return SQLITE_OK;
    LogFailure(m_pDb, "sqlite3_step", rc, strSql);
    return rc;
}

CppSQLite3Query CppSQLite3DB::execQuery(const std::wstring& strSql, const CppSQLite3Values& values)
{
    int rc = SQLITE_SCHEMA;
    for (int nTry = 0; nTry < kSchemaRetries && rc == SQLITE_SCHEMA; ++nTry) {
        sqlite3_stmt* pStmt = nullptr;
        rc = Prepare(strSql, values, &pStmt);
        if (rc != SQLITE_OK)
            return CppSQLite3Query(nullptr, true, rc);
        rc = sqlite3_step(pStmt);
        // The query object now owns the statement, already standing on its first row. Callers read
        // before they call nextRow, or they lose that row.
        if (rc == SQLITE_ROW)
            return CppSQLite3Query(pStmt, false, SQLITE_OK);
        // With no row the statement is finalised at once, so numFields is 0 for an empty result.
        sqlite3_finalize(pStmt);
        if (rc == SQLITE_DONE)
            return CppSQLite3Query(nullptr, true, SQLITE_OK);
    }
    LogFailure(m_pDb, "sqlite3_step", rc, strSql);
    return CppSQLite3Query(nullptr, true, rc);
}

std::int64_t CppSQLite3DB::execScalar(const std::wstring& strSql, const CppSQLite3Values& values, int* pResult)
{
    // The value 0 can mean no row, NULL, a stored zero or a failure; only pResult tells a failure
    // apart. The local query finalises the statement on return.
    CppSQLite3Query query = execQuery(strSql, values);
    std::int64_t nValue = 0;
    if (!query.eof())
        nValue = sqlite3_column_int64(query.m_pStmt, 0);
    if (pResult)
        *pResult = query.result();
    return nValue;
}

int CppSQLite3DB::changes() const
{
    return m_pDb ? sqlite3_changes(m_pDb) : 0;
}

std::string CppSQLite3DB::lastErrorText() const
{
    return m_pDb ? sqlite3_errmsg(m_pDb) : "no connection";
}
