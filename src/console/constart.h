// Console mode's start-up, after the single-instance test: the parses of the
// command line, the output redirection, the start-up checks, the disk scan
// and the run. Returns the process exit status.
#pragma once

#include <string>

// What the program hands to console mode and what it learns back.
struct ConsoleStartup {
    std::string strVersion;     // the program's version text, for the log
    bool bDriverLoaded = false; // the start-up checks loaded the disk driver
    // What every start does beside its checks, in both modes: the disk
    // driver and the boot-time program put in place, the boot-execute list
    // tidied, the markers of an earlier restart removed. Run after the
    // rights check and before the driver is loaded; null: nothing to do.
    // bImages: the disks are image files (no driver is probed).
    void (*pfnStartJobs)(bool bImages) = nullptr;
};

int ConsoleMain(const std::wstring& strCmdText, ConsoleStartup& startup);

// The text after the program's path in a raw Windows command line.
std::wstring CommandLineTail(const std::wstring& strRaw);
