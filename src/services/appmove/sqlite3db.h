// A thin wrapper over SQLite for the app mover's two databases. It never
// throws: failures are SQLite result codes, and a query that failed is a
// result set at its end. Texts go in and out as UTF-16 through SQLite's own
// 16-bit calls, converted from and to std::wstring here (surrogate pairs on
// every platform), and every value of a statement is bound, never pasted in.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One bound value: NULL, a 64-bit integer or a text.
using CppSQLite3Value = std::variant<std::monostate, std::int64_t, std::wstring>;
using CppSQLite3Values = std::vector<CppSQLite3Value>;

class CppSQLite3Query {
public:
    CppSQLite3Query() = default;
    ~CppSQLite3Query();
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;

    // At the end: no row, the statement failed, or it was finalised.
    bool eof() const { return m_pStmt == nullptr || m_bEof; }
    int numFields() const;
    // The column of the current row as text; empty at the end, for NULL or
    // for a column that is not there.
    std::wstring fieldValue(int nField) const;
    // Advances; an error ends the set (finalised, at its end) and is kept in result().
    void nextRow();
    void finalize();
    // 0 while every step went well, else the SQLite result code that ended the set.
    int result() const { return m_nResult; }

private:
    friend class CppSQLite3DB;
    CppSQLite3Query(sqlite3_stmt* pStmt, bool bEof, int nResult)
        : m_pStmt(pStmt), m_bEof(bEof), m_nResult(nResult) {}

    sqlite3_stmt* m_pStmt = nullptr;
    bool m_bEof = true;
    int m_nResult = 0;
};

class CppSQLite3DB {
public:
    CppSQLite3DB() = default;
    ~CppSQLite3DB();
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;

    // Opens (creating when missing) through SQLite's UTF-16 entry; a new file
    // stores its text as UTF-16LE. A failure leaves no connection, so every
    // later statement fails. 0 or the SQLite result code.
    int open(const std::wstring& strPath);
    void close();
    bool isOpen() const { return m_pDb != nullptr; }
    int setBusyTimeout(int nMilliseconds);

    // A statement without rows: 0 on success, else the SQLite result code. A
    // statement whose schema changed under it is prepared and run again.
    int execDML(const std::wstring& strSql, const CppSQLite3Values& values = {});
    // A result set on its first row, or at its end when there is none or the
    // statement failed (its result() then tells why).
    CppSQLite3Query execQuery(const std::wstring& strSql, const CppSQLite3Values& values = {});
    // The first column of the first row as an integer, 0 when there is none.
    // pResult (optional) receives 0 or the SQLite result code.
    std::int64_t execScalar(const std::wstring& strSql, const CppSQLite3Values& values = {},
                            int* pResult = nullptr);
    // Rows the last statement changed.
    int changes() const;
    // The connection's last error text (for the log).
    std::string lastErrorText() const;

private:
    int Prepare(const std::wstring& strSql, const CppSQLite3Values& values, sqlite3_stmt** ppStmt);

    sqlite3* m_pDb = nullptr;
};
