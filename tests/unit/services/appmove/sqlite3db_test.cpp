// The wrapper's failures are SQLite's result codes and result sets at their
// end, never exceptions; values go in bound and come out as they went in.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "services/appmove/sqlite3db.h"
#include "testenv.h"

namespace {

class SqliteDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_db.open(zxtest::NativePath(m_dir.Path() / "t.db")), SQLITE_OK);
        ASSERT_EQ(m_db.execDML(L"CREATE TABLE T (A NTEXT NOT NULL, B INTEGER)"), SQLITE_OK);
    }
    zxtest::TempDir m_dir;
    CppSQLite3DB m_db;
};

TEST_F(SqliteDbTest, FailuresAreResultCodes)
{
    EXPECT_EQ(m_db.execDML(L"INSERT INTO NOPE VALUES (1)"), SQLITE_ERROR);
    EXPECT_EQ(m_db.execDML(L"INSERT INTO T VALUES (?1, ?2)", {std::monostate(), std::int64_t(1)}),
              SQLITE_CONSTRAINT);
    // A value without its placeholder, and a placeholder without its value.
    EXPECT_EQ(m_db.execDML(L"INSERT INTO T VALUES ('a', 1)", {std::int64_t(1)}), SQLITE_RANGE);
    EXPECT_EQ(m_db.execDML(L"INSERT INTO T VALUES (?1, ?2)", {std::wstring(L"a")}), SQLITE_RANGE);
    EXPECT_EQ(m_db.execDML(L""), SQLITE_MISUSE);
    CppSQLite3Query query = m_db.execQuery(L"SELECT * FROM NOPE");
    EXPECT_TRUE(query.eof());
    EXPECT_EQ(query.result(), SQLITE_ERROR);
    EXPECT_EQ(query.fieldValue(0), L"");
    query.nextRow();  // harmless at the end
    int rc = -1;
    EXPECT_EQ(m_db.execScalar(L"SELECT B FROM T", {}, &rc), 0);  // no row
    EXPECT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(m_db.execScalar(L"SELECT B FROM NOPE", {}, &rc), 0);
    EXPECT_EQ(rc, SQLITE_ERROR);
    // Nothing written by any of them.
    EXPECT_EQ(m_db.execScalar(L"SELECT count(*) FROM T"), 0);
}

TEST_F(SqliteDbTest, ValuesAndRows)
{
    const std::wstring strText = L"it's -- 100%\U0001F600";
    ASSERT_EQ(m_db.execDML(L"INSERT INTO T VALUES (?1, ?2)", {strText, std::int64_t(-9000000000LL)}), SQLITE_OK);
    ASSERT_EQ(m_db.execDML(L"INSERT INTO T VALUES (?1, ?2)", {std::wstring(L""), std::monostate()}), SQLITE_OK);
    EXPECT_EQ(m_db.changes(), 1);
    CppSQLite3Query query = m_db.execQuery(L"SELECT A, B FROM T WHERE A = ?1 OR B IS NULL ORDER BY rowid", {strText});
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(query.numFields(), 2);
    EXPECT_EQ(query.fieldValue(0), strText);
    EXPECT_EQ(query.fieldValue(1), L"-9000000000");
    EXPECT_EQ(query.fieldValue(2), L"");
    query.nextRow();
    ASSERT_FALSE(query.eof());
    EXPECT_EQ(query.fieldValue(1), L"");  // NULL
    query.nextRow();
    EXPECT_TRUE(query.eof());
    EXPECT_EQ(query.result(), SQLITE_OK);
    EXPECT_EQ(m_db.execScalar(L"SELECT count(*) FROM T WHERE A = ?1", {strText}), 1);
}

// A connection that could not be opened fails every statement.
TEST(SqliteDbOpen, AFailedOpenLeavesNoConnection)
{
    zxtest::TempDir dir;
    CppSQLite3DB db;
    EXPECT_NE(db.open(zxtest::NativePath(dir.Path() / "missing" / "t.db")), SQLITE_OK);
    EXPECT_FALSE(db.isOpen());
    EXPECT_NE(db.execDML(L"CREATE TABLE T (A)"), SQLITE_OK);
    EXPECT_TRUE(db.execQuery(L"SELECT 1").eof());
    EXPECT_NE(db.setBusyTimeout(60000), SQLITE_OK);
}

} // namespace
