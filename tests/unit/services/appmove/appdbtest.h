// What the app mover's database tests share: a common application-data
// folder of their own, a clock they fix, and a judge that reads the files
// through SQLite itself, not through our wrapper.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "servtest.h"
#include "services/appmove/appdb.h"
#include "testenv.h"

namespace appdbtest {

inline std::int64_t g_tNow = 0;

// The common folder points at a temporary one and "now" is g_tNow.
class DataFolder {
public:
    DataFolder()
    {
        m_env.m_strCommon = zxtest::NativePath(m_dir.Path());
        m_pPreviousNow = AppDbSetNow([] { return g_tNow; });
    }
    ~DataFolder() { AppDbSetNow(m_pPreviousNow); }
    std::filesystem::path Folder() const { return m_dir.Path() / "RIRUVUR"; }
    std::filesystem::path TaskFile() const { return Folder() / "ExpandTasks.meta"; }
    std::filesystem::path LogFile() const { return Folder() / "ExpandLog.meta"; }
    servtest::FakeOsEnv& Env() { return m_env; }
    const std::filesystem::path& Common() const { return m_dir.Path(); }

private:
    zxtest::TempDir m_dir;
    servtest::FakeOsEnv m_env;
    AppDbNowFn m_pPreviousNow = nullptr;
};

using Rows = std::vector<std::vector<std::string>>;

// Every row of a statement, each column as UTF-8 text ("<null>" for NULL);
// a statement that fails gives one row holding "<error>" and the message.
inline Rows Judge(const std::filesystem::path& file, const std::string& strSql)
{
    Rows rows;
    sqlite3* pDb = nullptr;
    if (sqlite3_open_v2(file.string().c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        rows.push_back({"<error>", pDb ? sqlite3_errmsg(pDb) : "open"});
        sqlite3_close(pDb);
        return rows;
    }
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStmt, nullptr) != SQLITE_OK) {
        rows.push_back({"<error>", sqlite3_errmsg(pDb)});
    } else {
        int rc;
        while ((rc = sqlite3_step(pStmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(pStmt); ++i) {
                const unsigned char* p = sqlite3_column_text(pStmt, i);
                row.push_back(p ? reinterpret_cast<const char*>(p) : "<null>");
            }
            rows.push_back(row);
        }
        if (rc != SQLITE_DONE)
            rows.push_back({"<error>", sqlite3_errmsg(pDb)});
    }
    sqlite3_finalize(pStmt);
    sqlite3_close(pDb);
    return rows;
}

} // namespace appdbtest
