// Running the outside tools that judge what we wrote (linux build only:
// include it from *_posix.cpp files).
#pragma once

#include <string>

namespace zxtest {

struct ToolResult {
    std::string strOut;
    int nExit = -1;  // -1 when the tool could not run or did not exit
};

// Runs one shell command line and collects its standard output, and its
// error output too unless bErrors is false.
ToolResult RunTool(const std::string& strCommand, bool bErrors = true);

// A word the shell takes literally, whatever it holds.
std::string ShellQuote(const std::string& str);

// The text without its trailing line ends.
std::string TrimLineEnds(std::string str);

}  // namespace zxtest
