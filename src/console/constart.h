// Console mode's start-up, after the single-instance test: the parses of the
// command line, the output redirection, the start-up checks, the disk scan
// and the run. Returns the process exit status.
#pragma once

#include <string>

// What the program hands to console mode and what it learns back.
struct ConsoleStartup {
    std::string strVersion;     // the program's version text, for the log
    bool bDriverLoaded = false; // the start-up checks loaded the disk driver
};

int ConsoleMain(const std::wstring& strCmdText, ConsoleStartup& startup);

// The text after the program's path in a raw Windows command line.
std::wstring CommandLineTail(const std::wstring& strRaw);
