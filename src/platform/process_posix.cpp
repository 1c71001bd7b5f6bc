#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "platform/diskioctl.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"

extern char** environ;

namespace {

pid_t PidOf(const PlatProcess& process)
{
    return static_cast<pid_t>(reinterpret_cast<intptr_t>(process.hProcess));
}

// Exit codes of children already reaped, until their process is closed
// (a reaped child cannot be asked again).
std::mutex g_exitMutex;
std::map<pid_t, DWORD> g_exitCodes;

// Reaps the child when it has ended; true when it has (or is no child of ours).
bool Reap(pid_t pid)
{
    std::lock_guard<std::mutex> lock(g_exitMutex);
    if (g_exitCodes.count(pid))
        return true;
    int nStatus = 0;
    const pid_t r = waitpid(pid, &nStatus, WNOHANG);
    if (r == pid) {
        g_exitCodes[pid] = WIFEXITED(nStatus) ? static_cast<DWORD>(WEXITSTATUS(nStatus))
                                              : static_cast<DWORD>(128 + WTERMSIG(nStatus));
        return true;
    }
    return r < 0 && errno == ECHILD;
}

} // namespace

bool PlatStartProcess(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, PlatProcess* pOut)
{
    return PlatStartProcessEx(strProgram, vecArgs, false, pOut);
}

bool PlatStartProcessEx(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, bool,
                        PlatProcess* pOut)
{
    if (!pOut)
        return false;
    *pOut = PlatProcess{};
    if (!PlatIsAbsolutePath(strProgram)) {
        PlatSetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::vector<std::string> vecText;
    vecText.push_back(PlatWideToNarrow(strProgram));
    for (const std::wstring& str : vecArgs)
        vecText.push_back(PlatWideToNarrow(str));
    std::vector<char*> vecArgv;
    for (std::string& str : vecText)
        vecArgv.push_back(str.data());
    vecArgv.push_back(nullptr);
    pid_t pid = 0;
    const int nError = posix_spawn(&pid, vecText[0].c_str(), nullptr, nullptr, vecArgv.data(), environ);
    if (nError != 0) {
        PlatSetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    pOut->hProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(pid));
    pOut->dwProcessId = static_cast<DWORD>(pid);
    return true;
}

bool PlatWaitProcess(const PlatProcess& process, DWORD dwMilliseconds)
{
    const pid_t pid = PidOf(process);
    if (pid <= 0)
        return true;
    for (DWORD nWaited = 0;; nWaited += 10) {
        if (Reap(pid))
            return true;
        if (dwMilliseconds != INFINITE && nWaited >= dwMilliseconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool PlatGetExitCode(const PlatProcess& process, DWORD* pExitCode)
{
    const pid_t pid = PidOf(process);
    if (pid <= 0 || !Reap(pid))
        return false;
    std::lock_guard<std::mutex> lock(g_exitMutex);
    auto it = g_exitCodes.find(pid);
    if (it == g_exitCodes.end())
        return false;
    if (pExitCode)
        *pExitCode = it->second;
    return true;
}

bool PlatTerminateProcess(const PlatProcess& process, UINT)
{
    const pid_t pid = PidOf(process);
    return pid > 0 && kill(pid, SIGKILL) == 0;
}

void PlatCloseProcess(PlatProcess* pProcess)
{
    if (!pProcess)
        return;
    const pid_t pid = PidOf(*pProcess);
    if (pid > 0) {
        Reap(pid);
        std::lock_guard<std::mutex> lock(g_exitMutex);
        g_exitCodes.erase(pid);
    }
    *pProcess = PlatProcess{};
}
