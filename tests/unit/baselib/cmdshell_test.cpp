// The shell's output reduced to what a command printed, for the shell that
// echoes commands read from a pipe (Windows) and the one that does not (Wine).
#include "baselib/cmdshell.h"

#include <gtest/gtest.h>

using namespace NQBASE_STATIC;

namespace {

TEST(CmdShellOutput, PromptsAndEchoesDropped)
{
    struct Case {
        const char* pszName;
        const char* pszCommand;
        const char* pszRaw;
        const char* pszOutput;
    };
    const Case cases[] = {
        {"echoed after the prompt", "bcdedit /create /d \"X\"",
         "C:\\Windows\\system32>bcdedit /create /d \"X\"\r\nThe entry {1234} was successfully created.\r\n\r\n"
         "C:\\Windows\\system32>",
         "The entry {1234} was successfully created."},
        {"echoed, its prompt read before", "echo hi", "echo hi\r\nhi\r\n\r\nC:\\Windows\\system32>", "hi"},
        {"not echoed, output after the prompt", "echo hi", "C:\\windows\\system32>hi\r\n\r\nC:\\windows\\system32>",
         "hi"},
        {"not echoed, prompt read before", "echo hi", "hi\r\n\r\nC:\\windows\\system32>", "hi"},
        {"nothing printed, echoed", "rem x", "rem x\r\n\r\nC:\\Windows\\system32>", ""},
        {"nothing printed, not echoed", "rem x", "\r\nC:\\windows\\system32>", ""},
        {"inner blank lines and '>' kept", "bcdedit /enum",
         "bcdedit /enum\r\nWindows Boot Manager\r\n\r\nidentifier  {bootmgr}\r\nx > y\r\n\r\nC:\\>",
         "Windows Boot Manager\r\n\r\nidentifier  {bootmgr}\r\nx > y"},
        {"line feeds alone", "echo a", "C:\\w>echo a\na\n\nC:\\w>", "a"},
        {"trailing blanks of the echo", "echo a  ", "echo a\r\na\r\nC:\\w>", "a"},
        {"not a prompt: a bad path character", "echo a", "C:\\a|b>x\r\nC:\\w>", "C:\\a|b>x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.pszOutput, ShellCommandOutput(c.pszRaw, c.pszCommand)) << c.pszName;
}

TEST(CmdShellOutput, WaitingForTheNextCommand)
{
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Windows\\system32>", true},
        {"banner\r\n\r\nC:\\windows\\system32>", true},
        {"C:\\>", true},
        {"C:\\Windows\\system32>echo hi", false},
        {"hi\r\n", false},
        {"", false},
        {"C:\\a|b>", false},
        {"C:x>", false},
    };
    for (const auto& [pszRaw, bPrompt] : cases)
        EXPECT_EQ(bPrompt, ShellOutputEndsWithPrompt(pszRaw)) << pszRaw;
}

}  // namespace
