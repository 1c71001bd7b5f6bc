// Starting and waiting for other programs, Windows' services, ending Windows
// (inside Windows and inside WinPE) and unlocking BitLocker volumes. Every
// program is named by its absolute path apart from its arguments, which are
// quoted one by one; Windows' own tools come from the system folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/winsvc/sys.h"  // GetSystemFolder
#include "platform/process.h"
#include "platform/win.h"

class IPart;

// What a bounded wait for a started program came to.
enum RunResult {
    RUN_NOT_STARTED = 0,
    RUN_ENDED = 1,      // the program ended; its exit code is given
    RUN_TIMED_OUT = 2,  // the program still runs after the time
};

constexpr DWORD kRunHiddenTimeoutMs = 180000;

// Starts the program hidden and waits for it up to the time.
RunResult RunHiddenWait(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs,
                        DWORD* pExitCode = nullptr, DWORD dwTimeoutMs = kRunHiddenTimeoutMs);
// Starts the program shown, hides the window while it runs (the user works
// in it, so there is no time limit) and shows the window again. FALSE when
// the program could not be started.
BOOL RunAndWaitHidingWnd(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, HWND hWnd);
// The same for a process already there: hides the window, waits for its end
// handing window messages on, closes it and shows the window again.
void WaitHidingWnd(PlatProcess* pProcess, HWND hWnd);
// Starts the program with its window; the caller closes the process. FALSE
// (and a log line) when it could not be started.
BOOL StartProcess(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, PlatProcess* pProcess);

// The single-instance mutex: one copy of the program at a time, since two
// would apply changes to the same disks.
constexpr const wchar_t* kAppMutexName = L"KAVRO_TECHNOLOGY_ZELTRIX";
// Creates it owned and gives its handle; INVALID_HANDLE_VALUE (-1) when
// another copy holds it; nullptr when it cannot be made. Tests give a name of
// their own, so that they never stand in for a running program.
HANDLE CreateAppMutex(const wchar_t* pszName = kAppMutexName);
// Gives up a mutex CreateAppMutex made; nullptr and -1 are passed over.
void ReleaseAppMutex(HANDLE hMutex);

// "wpeutil.exe reboot" / "wpeutil.exe shutdown" from the system folder,
// hidden, without waiting.
BOOL WinPEReboot();
BOOL WinPEShutdown();
// Enables the shutdown privilege and ends Windows (force if hung). TRUE
// when Windows accepted.
BOOL ShutdownComputer();
BOOL RebootComputer();

// TRUE when the service was started or already runs.
BOOL StartService_1(const wchar_t* pszName);
// The service's current state, 0 when it cannot be queried.
DWORD QueryServiceStatus(const wchar_t* pszName);

// TRUE when the partition needs no unlocking, or the unlock tool ran and a
// fresh read shows the volume readable (the partition then takes over the
// fresh description).
BOOL UnlockBitLockerVolume(IPart* pPart);
// Starts the unlock tool of the running system (from its system folder) with
// its window on the volume at that disk and start sector; the caller waits
// for it and closes the process. FALSE when the volume or the tool cannot be
// found or started.
BOOL StartBitLockerUnlock(uint32_t nDisk, int64_t nStartSector, PlatProcess* pProcess);
BOOL RefreshUnlockedPartition(IPart* pPart);
// A process of that executable name runs.
BOOL IsBdeUnlockRunning();
BOOL IsFveNotifyRunning();
