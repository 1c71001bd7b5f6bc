// Starting other programs (the check tool, the Windows tools). A program is
// always named by its absolute path and its arguments are quoted one by one;
// nothing goes through a shell and no search path is consulted, so a planted
// program of the same name is never run.
#pragma once

#include <string>
#include <vector>

#include "platform/win.h"

struct PlatProcess {
    HANDLE hProcess = nullptr;
    HANDLE hThread = nullptr;
    DWORD dwProcessId = 0;
};

// True for "C:\x", "\\server\x" and "\\?\x" on Windows, "/x" on Linux.
bool PlatIsAbsolutePath(const std::wstring& strPath);

// One argument as Windows' command-line parser reads it back: quoted when it
// is empty or holds blanks or quotes, with quotes and the backslashes before
// them escaped.
std::wstring PlatQuoteArgument(const std::wstring& strArg);
// The program path (always quoted) followed by the quoted arguments.
std::wstring PlatBuildCommandLine(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs);

// Starts the program without a window and without inheriting handles. A
// relative path is refused. False on failure, with the reason in PlatGetLastError.
bool PlatStartProcess(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, PlatProcess* pOut);
// The same with the program's window shown (a viewer, a tool the user works
// in) when bShow; hidden otherwise.
bool PlatStartProcessEx(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, bool bShow,
                        PlatProcess* pOut);
// A program started hidden with its standard input on one pipe and its
// standard output and error on another; only those two pipe ends are
// inherited. hOutput is the end this process reads, hInput the end it writes.
struct PlatPipedProcess {
    PlatProcess process;
    HANDLE hOutput = nullptr;
    HANDLE hInput = nullptr;
};
bool PlatStartProcessPiped(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs,
                           PlatPipedProcess* pOut);
// Reads what is there (blocking until something is); false when the program
// has closed its end or the read failed.
bool PlatPipeRead(HANDLE hPipe, void* pBuf, DWORD nBytes, DWORD* pRead);
// Writes all bytes; false when that failed.
bool PlatPipeWrite(HANDLE hPipe, const void* pBuf, DWORD nBytes);
// Closes one pipe end and forgets it.
void PlatPipeClose(HANDLE* phPipe);

// The exit code of a process that has ended; false while it runs.
bool PlatGetExitCode(const PlatProcess& process, DWORD* pExitCode);
// True when the process has ended within the time (INFINITE waits for ever).
bool PlatWaitProcess(const PlatProcess& process, DWORD dwMilliseconds);
// Waits for ever for the process to end while handing this thread's window
// messages on, so that the thread's windows and anyone sending to them are
// not frozen meanwhile (a quit request is kept for the caller's loop).
void PlatWaitProcessPumping(const PlatProcess& process);
bool PlatTerminateProcess(const PlatProcess& process, UINT nExitCode);
// Closes the handles and forgets the process.
void PlatCloseProcess(PlatProcess* pProcess);

// A lock of that name held by one program at a time: a mutex created owned
// (Windows), or an exclusive lock on the file "." + name in the program's
// folder. Gives the lock, or nullptr with *pbTaken set when another holder
// has it, or nullptr with *pbTaken clear when it cannot be made.
HANDLE PlatCreateNamedLock(const wchar_t* pszName, bool* pbTaken);
// Gives the lock up and closes it; nullptr is passed over.
void PlatReleaseNamedLock(HANDLE hLock);

// The number of this process, as the system gives it.
unsigned long PlatCurrentProcessId();

#ifdef _WIN32
// Starts the program hidden with its standard input read from hStdIn and its
// output and errors written to hStdOut (both inheritable pipe ends). Only
// those two handles are handed to the child. A relative path is refused.
bool PlatStartProcessOnPipes(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, HANDLE hStdIn,
                             HANDLE hStdOut, PlatProcess* pOut);
// The system folder's program of that name ("cmd.exe"), as an absolute path.
std::wstring PlatSystemProgramPath(const std::wstring& strName);

// The executable file names ("explorer.exe") of the running processes, from
// a snapshot of the process list; empty when no snapshot can be taken.
std::vector<std::wstring> PlatRunningProcessNames();
// The first running process whose executable file name is that one (any
// case), opened to be waited for; false when none runs or it cannot be opened.
bool PlatOpenRunningProcess(const std::wstring& strFileName, PlatProcess* pOut);
#endif

#ifndef INFINITE
#define INFINITE 0xFFFFFFFF
#endif
