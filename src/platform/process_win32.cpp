/*
 * Starts programs through CreateProcessW, waits for them and exchanges bytes with them over
 * anonymous pipes. The plain start inherits no handles; the piped start makes both pipes, leaves
 * the launch to PlatStartProcessOnPipes and keeps the two outer ends. The caller owns what it gets
 * back: PlatCloseProcess for the process, PlatPipeClose for each pipe end. Failure reasons travel
 * in the thread's last error, which the piped starts save across their cleanup calls.
 */
#include "platform/process.h"

#include <tlhelp32.h>

#include "platform/sysinfo.h"

bool PlatStartProcess(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, PlatProcess* pOut)
{
    return PlatStartProcessEx(strProgram, vecArgs, false, pOut);
}

bool PlatStartProcessEx(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, bool bShow,
                        PlatProcess* pOut)
{
    if (!pOut)
        return false;
    *pOut = PlatProcess{};
    if (!PlatIsAbsolutePath(strProgram)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // CreateProcessW may write into the command line, so it needs a buffer of its own and not a
    // constant string.
    std::wstring strLine = PlatBuildCommandLine(strProgram, vecArgs);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = bShow ? SW_SHOW : SW_HIDE;
    PROCESS_INFORMATION pi = {};
    // The application name is given, so the command line's first word is
    // never looked up along the search path.
    if (!::CreateProcessW(strProgram.c_str(), strLine.data(), nullptr, nullptr, FALSE, bShow ? 0 : CREATE_NO_WINDOW,
                          nullptr, nullptr, &si, &pi))
        return false;
    pOut->hProcess = pi.hProcess;
    pOut->hThread = pi.hThread;
    pOut->dwProcessId = pi.dwProcessId;
    return true;
}

bool PlatWaitProcess(const PlatProcess& process, DWORD dwMilliseconds)
{
    // An empty process counts as ended, so a caller that never started one does not hang.
    if (!process.hProcess)
        return true;
    return ::WaitForSingleObject(process.hProcess, dwMilliseconds) == WAIT_OBJECT_0;
}

void PlatWaitProcessPumping(const PlatProcess& process)
{
    if (!process.hProcess)
        return;
    bool bQuit = false;
    WPARAM nQuitCode = 0;
    for (;;) {
        // With one handle, WAIT_OBJECT_0 means that the process ended and WAIT_OBJECT_0 + 1 that
        // messages have arrived.
        const DWORD dw = ::MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT);
        if (dw != WAIT_OBJECT_0 + 1)
            break;   // ended, or the handle cannot be waited on
        MSG msg;
        // The queue is emptied completely, because the wait above wakes only for input that is new
        // since the last look; a message left behind could lie there until the process ends.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                bQuit = true;
                nQuitCode = msg.wParam;
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // The quit message was taken off the queue, so it is posted again, and only after the loop:
    // posted inside, PeekMessageW would meet it again and again.
    if (bQuit)
        ::PostQuitMessage(static_cast<int>(nQuitCode));
}

bool PlatGetExitCode(const PlatProcess& process, DWORD* pExitCode)
{
    DWORD dwCode = 0;
    // GetExitCodeProcess also succeeds for a running process and then gives STILL_ACTIVE, which is
    // treated as having no exit code yet.
    if (!process.hProcess || !::GetExitCodeProcess(process.hProcess, &dwCode) || dwCode == STILL_ACTIVE)
        return false;
    if (pExitCode)
        *pExitCode = dwCode;
    return true;
}

bool PlatTerminateProcess(const PlatProcess& process, UINT nExitCode)
{
    return process.hProcess && ::TerminateProcess(process.hProcess, nExitCode);
}

void PlatCloseProcess(PlatProcess* pProcess)
{
    if (!pProcess)
        return;
    // hThread is null for a process from PlatOpenRunningProcess, so each handle is checked by
    // itself.
    if (pProcess->hThread)
        ::CloseHandle(pProcess->hThread);
    if (pProcess->hProcess)
        ::CloseHandle(pProcess->hProcess);
    *pProcess = PlatProcess{};
}

std::vector<std::wstring> PlatRunningProcessNames()
{
    std::vector<std::wstring> vecNames;
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return vecNames;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = ::Process32FirstW(hSnapshot, &entry); bMore; bMore = ::Process32NextW(hSnapshot, &entry))
        vecNames.push_back(entry.szExeFile);
    ::CloseHandle(hSnapshot);
    return vecNames;
}

bool PlatOpenRunningProcess(const std::wstring& strFileName, PlatProcess* pOut)
{
    if (!pOut)
        return false;
    *pOut = PlatProcess{};
    HANDLE hSnapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    // 0 stands for "not found": it is the number of the system's idle process, which cannot be
    // opened anyway.
    DWORD dwId = 0;
    for (BOOL bMore = ::Process32FirstW(hSnapshot, &entry); bMore; bMore = ::Process32NextW(hSnapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, strFileName.c_str()) == 0) {
            dwId = entry.th32ProcessID;
            break;
        }
    }
    ::CloseHandle(hSnapshot);
    if (!dwId)
        return false;
    // These rights suffice for PlatWaitProcess and PlatGetExitCode, but not for
    // PlatTerminateProcess, which needs PROCESS_TERMINATE. The process may have ended since the
    // snapshot; the open can then fail, and pOut stays empty.
    pOut->hProcess = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwId);
    if (!pOut->hProcess)
        return false;
    pOut->dwProcessId = dwId;
    return true;
}

bool PlatStartProcessOnPipes(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, HANDLE hStdIn,
                             HANDLE hStdOut, PlatProcess* pOut)
{
    if (!pOut)
        return false;
    *pOut = PlatProcess{};
    if (!PlatIsAbsolutePath(strProgram) || !hStdIn || !hStdOut || hStdIn == hStdOut) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::wstring strLine = PlatBuildCommandLine(strProgram, vecArgs);
    STARTUPINFOEXW si = {};
    // The size is that of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires for the
    // attribute list to be read.
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = hStdIn;
    si.StartupInfo.hStdOutput = hStdOut;
    si.StartupInfo.hStdError = hStdOut;
    // The child inherits the two pipe ends and nothing else of ours, even
    // when another thread holds inheritable handles at this moment.
    HANDLE handles[2] = {hStdIn, hStdOut};
    // The first call is expected to fail: it only puts the needed size into cbList, and the second
    // one sets up the list in a buffer of that size. The list refers to the handles array without
    // copying it, so the array must live until the list is deleted.
    SIZE_T cbList = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &cbList);
    std::vector<BYTE> list(cbList ? cbList : 1);
    auto* pList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    DWORD dwFlags = CREATE_NO_WINDOW;
    const bool bList = cbList && ::InitializeProcThreadAttributeList(pList, 1, 0, &cbList);
    if (bList && ::UpdateProcThreadAttribute(pList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof(handles),
                                             nullptr, nullptr)) {
        si.lpAttributeList = pList;
        dwFlags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi = {};
    const BOOL bStarted = ::CreateProcessW(strProgram.c_str(), strLine.data(), nullptr, nullptr, TRUE, dwFlags, nullptr,
                                           nullptr, &si.StartupInfo, &pi);
    // Taken before the list is deleted, so that the caller gets the reason CreateProcessW gave.
    const DWORD dwErr = ::GetLastError();
    if (bList)
        ::DeleteProcThreadAttributeList(pList);
    if (!bStarted) {
        ::SetLastError(dwErr);
        return false;
    }
    pOut->hProcess = pi.hProcess;
    pOut->hThread = pi.hThread;
    pOut->dwProcessId = pi.dwProcessId;
    return true;
}

std::wstring PlatSystemProgramPath(const std::wstring& strName)
{
    wchar_t szDir[MAX_PATH];
    const UINT cch = ::GetSystemDirectoryW(szDir, MAX_PATH);
    // On success cch is the length without the NUL; when the buffer is too small it is the size
    // needed, hence the upper check. The empty result is no absolute path, so the start functions
    // refuse it.
    if (cch == 0 || cch >= MAX_PATH)
        return std::wstring();
    return std::wstring(szDir, cch) + L"\\" + strName;
}

bool PlatStartProcessPiped(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs,
                           PlatPipedProcess* pOut)
{
    if (!pOut)
        return false;
    *pOut = PlatPipedProcess{};
    if (!PlatIsAbsolutePath(strProgram)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Both pipes are made inheritable because the child must inherit one end of each; the other
    // ends lose the mark below.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hOutRead = nullptr, hOutWrite = nullptr, hInRead = nullptr, hInWrite = nullptr;
    if (!::CreatePipe(&hOutRead, &hOutWrite, &sa, 0))
        return false;
    if (!::CreatePipe(&hInRead, &hInWrite, &sa, 0)) {
        const DWORD dwError = ::GetLastError();
        ::CloseHandle(hOutRead);
        ::CloseHandle(hOutWrite);
        ::SetLastError(dwError);
        return false;
    }
    // Our own ends stay in this process.
    ::SetHandleInformation(hOutRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(hInWrite, HANDLE_FLAG_INHERIT, 0);
    const BOOL bStarted = PlatStartProcessOnPipes(strProgram, vecArgs, hInRead, hOutWrite, &pOut->process);
    // The child's ends are closed next, started or not. If this process kept hOutWrite,
    // PlatPipeRead would go on waiting after the child has gone, as a writer would still exist.
    // The error is saved first because those calls may change it.
    const DWORD dwError = ::GetLastError();
    ::CloseHandle(hInRead);
    ::CloseHandle(hOutWrite);
    if (!bStarted) {
        ::CloseHandle(hOutRead);
        ::CloseHandle(hInWrite);
        ::SetLastError(dwError);
        return false;
    }
    pOut->hOutput = hOutRead;
    pOut->hInput = hInWrite;
    return true;
}

bool PlatPipeRead(HANDLE hPipe, void* pBuf, DWORD nBytes, DWORD* pRead)
{
    *pRead = 0;
    // ReadFile fails once the last writer has closed its end. A successful read of 0 bytes, which
    // a zero-length write can cause, also gives false.
    return ::ReadFile(hPipe, pBuf, nBytes, pRead, nullptr) && *pRead > 0;
}

bool PlatPipeWrite(HANDLE hPipe, const void* pBuf, DWORD nBytes)
{
    DWORD nDone = 0;
    // A write may take only part of the bytes, so the rest is offered again from nDone; n == 0
    // counts as failure to keep the loop from spinning.
    while (nDone < nBytes) {
        DWORD n = 0;
        if (!::WriteFile(hPipe, static_cast<const char*>(pBuf) + nDone, nBytes - nDone, &n, nullptr) || n == 0)
            return false;
        nDone += n;
    }
    return true;
}

void PlatPipeClose(HANDLE* phPipe)
{
    if (phPipe && *phPipe) {
        ::CloseHandle(*phPipe);
        *phPipe = nullptr;
    }
}

HANDLE PlatCreateNamedLock(const wchar_t* pszName, bool* pbTaken)
{
    *pbTaken = false;
    // CreateMutexW succeeds even when the name exists, and only the last error tells the two cases
    // apart, so it must be read at once. A null handle is returned with *pbTaken clear.
    HANDLE hMutex = ::CreateMutexW(nullptr, TRUE, pszName);
    if (hMutex && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Opened, not created: the handle would keep the other holder's
        // mutex alive after it ends.
        ::CloseHandle(hMutex);
        *pbTaken = true;
        return nullptr;
    }
    return hMutex;
}

// A mutex is owned by a thread, so this has to run on the thread that called PlatCreateNamedLock;
// ReleaseMutex fails on any other.
void PlatReleaseNamedLock(HANDLE hLock)
{
    if (!hLock)
        return;
    ::ReleaseMutex(hLock);
    ::CloseHandle(hLock);
}

unsigned long PlatCurrentProcessId()
{
    return ::GetCurrentProcessId();
}
