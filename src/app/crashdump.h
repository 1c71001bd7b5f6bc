// The process's last word on an exception that no handler took: a minidump
// "Crash2.dmp" beside the program, then a message to the user, then the end
// of the process.
#pragma once

#ifdef _WIN32
#include <string>

#include "platform/win.h"

// The top-level filter: EXCEPTION_EXECUTE_HANDLER (the process ends) when the
// dump was written, else EXCEPTION_CONTINUE_SEARCH (the system's own handling).
LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* pExceptionInfo);
// Makes CrashDumpFilter the process's top-level filter.
void InstallCrashDumpFilter();
// Where the dump goes: the program's folder + "\Crash2.dmp"; empty when the
// program's path names no folder.
std::wstring CrashDumpPath();
#endif
