/*
 * Covers how arguments become one command line and which program paths may be started. Outside
 * Windows real tools are also run through start, wait, terminate and close.
 */
#include <gtest/gtest.h>

#include "platform/process.h"

TEST(Process, ArgumentsAreQuotedForTheCommandLineParser)
{
    struct Case {
        const wchar_t* pszArg;
        const wchar_t* pszQuoted;
    };
    // Backslashes are doubled only before a quote. In the sixth case two of them become four, and
    // one more escapes the quote itself, which makes five. A trailing backslash is doubled because
    // the closing quote follows it.
    const Case cases[] = {
        {L"2048", L"2048"},
        {L"", L"\"\""},
        {L"a b", L"\"a b\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\dir with space\\", L"\"C:\\dir with space\\\\\""},
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {L"x&y|z", L"x&y|z"},  // no shell reads it
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatQuoteArgument(c.pszArg), c.pszQuoted) << testing::PrintToString(std::wstring(c.pszArg));
    EXPECT_EQ(PlatBuildCommandLine(L"C:\\Program Files\\Z\\winchk.exe", {L"0", L"2048", L"1", L"0"}),
              L"\"C:\\Program Files\\Z\\winchk.exe\" 0 2048 1 0");
}

TEST(Process, OnlyAbsolutePathsStart)
{
    PlatProcess process;
    EXPECT_FALSE(PlatStartProcess(L"winchk.exe", {}, &process));
    EXPECT_FALSE(PlatStartProcess(L"tools\\winchk.exe", {}, &process));
    EXPECT_EQ(process.hProcess, nullptr);
#ifdef _WIN32
    EXPECT_TRUE(PlatIsAbsolutePath(L"C:\\Windows\\System32\\chkdsk.exe"));
    EXPECT_TRUE(PlatIsAbsolutePath(L"\\\\?\\C:\\x"));
    EXPECT_FALSE(PlatIsAbsolutePath(L"C:x"));
#else
    EXPECT_TRUE(PlatIsAbsolutePath(L"/bin/true"));
    ASSERT_TRUE(PlatStartProcess(L"/bin/true", {L"a b"}, &process));
    EXPECT_TRUE(PlatWaitProcess(process, INFINITE));
    PlatCloseProcess(&process);
    EXPECT_FALSE(PlatStartProcess(L"/nonexistent/tool", {}, &process));
    // The sleep far outlasts the 20 ms wait, which must therefore time out. Only the termination
    // lets the unlimited wait return soon.
    ASSERT_TRUE(PlatStartProcess(L"/bin/sleep", {L"30"}, &process));
    EXPECT_FALSE(PlatWaitProcess(process, 20));
    EXPECT_TRUE(PlatTerminateProcess(process, 0));
    EXPECT_TRUE(PlatWaitProcess(process, INFINITE));
    PlatCloseProcess(&process);
#endif
}
