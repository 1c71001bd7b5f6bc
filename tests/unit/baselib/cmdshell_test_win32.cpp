// The command shell on Wine's cmd: commands in, their output back without
// prompts or echoes.
#include "baselib/cmdshell.h"

#include <gtest/gtest.h>

using namespace NQBASE_STATIC;

namespace {

TEST(CmdPipeShellWine, EchoRoundTrip)
{
    CmdPipeShell shell;
    shell.SetEchoHandle(INVALID_HANDLE_VALUE);
    ASSERT_TRUE(shell.StartShell()) << ::GetLastError();
    std::string strOut;
    ASSERT_TRUE(shell.RunCommand("echo zeltrix-round-trip", &strOut));
    EXPECT_EQ("zeltrix-round-trip", strOut);
    ASSERT_TRUE(shell.RunCommand("echo second& echo third", &strOut));
    EXPECT_EQ("second\r\nthird", strOut);
    ASSERT_TRUE(shell.RunCommand("rem prints nothing", &strOut));
    EXPECT_EQ("", strOut);
    EXPECT_FALSE(shell.RunCommand("echo a\r\necho b", &strOut));
    // A shell that has ended breaks the pipe: no prompt is waited for, and
    // the next command fails at once.
    EXPECT_FALSE(shell.RunCommand("exit", &strOut));
    EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), ::GetLastError());
    EXPECT_FALSE(shell.RunCommand("echo late", &strOut));
}

}  // namespace
