// Both databases written the way the mover writes them, for a judge outside
// the program: with ZX_APPDB_OUT set (tests/validate/appdb-files.sh) the
// files stay in that folder, and the host's sqlite3 checks them after this
// program has ended. Without it they are checked here and removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "appdbtest.h"
#include "platform/textconv.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/taskmgr.h"

namespace {

TEST(AppDbFiles, BothDatabasesWritten)
{
    std::optional<zxtest::TempDir> temp;
    std::wstring strCommon;
    if (const char* pszOut = std::getenv("ZX_APPDB_OUT")) {
        strCommon = PlatNarrowToWide(pszOut);
    } else {
        temp.emplace();
        strCommon = zxtest::NativePath(temp->Path());
    }
    servtest::FakeOsEnv env;
    env.m_strCommon = strCommon;
    const std::wstring names[] = {L"O'Brien's \"Tool\"", L"x'); DROP TABLE TASKS; --", L"\U0001F600 \u4E2D 100%"};
    {
        CPartSpaceExTaskMgr tasks;
        CExpandLogMgr logs;
        ASSERT_EQ(tasks.Open(), 1);
        ASSERT_EQ(logs.Open(), 0);
        int n = 0;
        for (const std::wstring& strName : names) {
            TaskRecord task;
            SetTaskText(task.brwcsAppName, strName);
            SetTaskText(task.brwcsOrignPath, L"C:\\Program Files\\" + strName);
            SetTaskText(task.brwcsCurrentPath, L"D:\\Moved\\" + strName);
            task.llExecTime = 1774771200 + n;
            task.llFileSize = 1024 * ++n;
            task.nState = 1;
            ASSERT_EQ(tasks.InsertTask(task), 0);
            ASSERT_EQ(tasks.InsertTask(task), 0);  // the same item again: one row
            LogRecord log;
            log.wstrAppName = strName;
            log.wstrOrigPath = task.brwcsOrignPath;
            log.wstrDestPath = task.brwcsCurrentPath;
            log.nResult = n % 2;
            log.llLogTime = task.llExecTime;
            log.wstrResultInfo = L"-- " + strName;
            ASSERT_EQ(logs.AddLog(log), 1);
        }
        TaskRecord found;
        ASSERT_TRUE(tasks.GetTask(names[2].c_str(), &found));
        EXPECT_EQ(std::wstring(found.brwcsCurrentPath), L"D:\\Moved\\" + names[2]);
    }
    if (temp) {
        const std::filesystem::path folder = temp->Path() / "RIRUVUR";
        for (const char* pszFile : {"ExpandTasks.meta", "ExpandLog.meta"}) {
            EXPECT_EQ(appdbtest::Judge(folder / pszFile, "PRAGMA integrity_check"), (appdbtest::Rows{{"ok"}}));
            EXPECT_EQ(appdbtest::Judge(folder / pszFile, "PRAGMA encoding"), (appdbtest::Rows{{"UTF-16le"}}));
        }
    }
}

} // namespace
