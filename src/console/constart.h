// Console mode's start-up, after the single-instance test: the parses of the
// command line, the output redirection, the start-up checks, the disk scan
// and the run. Returns the process exit status.
#pragma once

#include <string>

int ConsoleMain(const std::wstring& strCmdText);

// The text after the program's path in a raw Windows command line.
std::wstring CommandLineTail(const std::wstring& strRaw);
