#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "diskimage.h"
#include "engine/apply/optexec.h"
#include "platform/device.h"
#include "testenv.h"

TEST(ExecHelpers, WriteLineEndsEveryLineOnce)
{
    zxtest::LogCapture log;
    zxtest::TempDir dir;
    const auto path = dir.Path() / "lines.txt";
    HANDLE h = PlatCreateFile(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteLine(h, "abc\r\n", 5));
    EXPECT_TRUE(WriteLine(h, "abc", 3));
    EXPECT_TRUE(WriteLine(h, "x", 1));
    EXPECT_TRUE(WriteLine(h, "", 0));
    PlatCloseHandle(h);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "abc\r\nabc\r\nx\r\n");
    EXPECT_FALSE(WriteLine(INVALID_HANDLE_VALUE, "abc", 3));
    EXPECT_EQ(log.Count("Failed to WriteFile in WriteLine for CHAR."), 1u);
}

TEST(ExecHelpers, FlushPartitionNeedsALetter)
{
    zxtest::LogCapture log;
    EXPECT_FALSE(FlushPartition(0));
    EXPECT_FALSE(FlushPartition(L'*'));
    EXPECT_FALSE(FlushPartition(L'\\'));
    // Nothing was opened, so nothing was logged.
    EXPECT_TRUE(log.Lines().empty());
}
