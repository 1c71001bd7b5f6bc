#include "platform/process.h"

#include <tlhelp32.h>

#include "platform/sysinfo.h"

bool PlatStartProcess(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, PlatProcess* pOut)
{
    if (!pOut)
        return false;
    *pOut = PlatProcess{};
    if (!PlatIsAbsolutePath(strProgram)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::wstring strLine = PlatBuildCommandLine(strProgram, vecArgs);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    // The application name is given, so the command line's first word is
    // never looked up along the search path.
    if (!::CreateProcessW(strProgram.c_str(), strLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &si, &pi))
        return false;
    pOut->hProcess = pi.hProcess;
    pOut->hThread = pi.hThread;
    pOut->dwProcessId = pi.dwProcessId;
    return true;
}

bool PlatWaitProcess(const PlatProcess& process, DWORD dwMilliseconds)
{
    if (!process.hProcess)
        return true;
    return ::WaitForSingleObject(process.hProcess, dwMilliseconds) == WAIT_OBJECT_0;
}

bool PlatTerminateProcess(const PlatProcess& process, UINT nExitCode)
{
    return process.hProcess && ::TerminateProcess(process.hProcess, nExitCode);
}

void PlatCloseProcess(PlatProcess* pProcess)
{
    if (!pProcess)
        return;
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
    entry.dwSize = sizeof(entry);
    for (BOOL bMore = ::Process32FirstW(hSnapshot, &entry); bMore; bMore = ::Process32NextW(hSnapshot, &entry))
        vecNames.push_back(entry.szExeFile);
    ::CloseHandle(hSnapshot);
    return vecNames;
}
