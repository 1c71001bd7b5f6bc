/*
 * Runs child programs through posix_spawn and exchanges bytes with them over pipes; a process
 * handle is the pid cast to a pointer. Because waitpid yields a child's status only once, waiting,
 * asking for the exit code and closing all go through Reap, which keeps the code in a map under a
 * mutex. PlatCloseProcess drops that entry, so the exit code must be fetched before it. Pipe ends
 * and named locks travel as their descriptor plus one.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>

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

// An empty PlatProcess gives 0. Callers turn away pid <= 0, since kill and waitpid read 0 and
// negative numbers as process groups.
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
    // The lock covers lookup, waitpid and store together: otherwise a second thread could meet
    // ECHILD between another's waitpid and its store, and report an ended child whose code is not
    // there yet.
    std::lock_guard<std::mutex> lock(g_exitMutex);
    if (g_exitCodes.count(pid))
        return true;
    int nStatus = 0;
    const pid_t r = waitpid(pid, &nStatus, WNOHANG);
    if (r == pid) {
        // A normal exit keeps its code (3 stays 3); death by a signal becomes 128 plus its number,
        // so SIGKILL (9) gives 137.
        g_exitCodes[pid] = WIFEXITED(nStatus) ? static_cast<DWORD>(WEXITSTATUS(nStatus))
                                              : static_cast<DWORD>(128 + WTERMSIG(nStatus));
        return true;
    }
    // While the child runs, waitpid gives 0 and this is false. ECHILD counts as ended, so that a
    // wait on a foreign pid does not last for ever; no code is stored then, and PlatGetExitCode
    // returns false.
    return r < 0 && errno == ECHILD;
}

// The program by its own path, never looked up along the search path.
int Spawn(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs,
          const posix_spawn_file_actions_t* pActions, pid_t* pPid)
{
    std::vector<std::string> vecText;
    vecText.push_back(PlatWideToNarrow(strProgram));
    for (const std::wstring& str : vecArgs)
        vecText.push_back(PlatWideToNarrow(str));
    // Pointers are taken only once vecText is complete, because a later push_back could move the
    // strings and leave them dangling. The null entry ends the list.
    std::vector<char*> vecArgv;
    for (std::string& str : vecText)
        vecArgv.push_back(str.data());
    vecArgv.push_back(nullptr);
    return posix_spawn(pPid, vecText[0].c_str(), pActions, nullptr, vecArgv.data(), environ);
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
    pid_t pid = 0;
    // posix_spawn returns its error instead of setting errno; whatever it is, the caller sees
    // ERROR_FILE_NOT_FOUND.
    const int nError = Spawn(strProgram, vecArgs, nullptr, &pid);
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
    // Polls every 10 ms, counting the sleeps asked for and not the time measured. A limit of 25
    // checks at 0, 10, 20 and 30 and then gives up; a limit of 0 checks once without sleeping.
    for (DWORD nWaited = 0;; nWaited += 10) {
        if (Reap(pid))
            return true;
        if (dwMilliseconds != INFINITE && nWaited >= dwMilliseconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void PlatWaitProcessPumping(const PlatProcess& process)
{
    // No window messages here to hand on.
    PlatWaitProcess(process, INFINITE);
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
        // Collects the child if it has ended, so that it does not stay a zombie. Reap takes the
        // mutex itself, so it must run before the lock below. The code is then erased because the
        // system may reuse the pid, and a later child would be taken for ended.
        Reap(pid);
        std::lock_guard<std::mutex> lock(g_exitMutex);
        g_exitCodes.erase(pid);
    }
    *pProcess = PlatProcess{};
}

namespace {

// Descriptor 0 is valid but would look like nullptr as a handle, so 0 travels as 1 and 5 as 6;
// HandleFd takes the one off again.
HANDLE FdHandle(int fd)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1);
}

int HandleFd(HANDLE h)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(h)) - 1;
}

} // namespace

bool PlatStartProcessPiped(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs,
                           PlatPipedProcess* pOut)
{
    if (!pOut)
        return false;
    *pOut = PlatPipedProcess{};
    if (!PlatIsAbsolutePath(strProgram)) {
        PlatSetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int arrOut[2];
    int arrIn[2];
    if (pipe2(arrOut, O_CLOEXEC) != 0) {
        PlatSetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (pipe2(arrIn, O_CLOEXEC) != 0) {
        close(arrOut[0]);
        close(arrOut[1]);
        PlatSetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Copies made by dup2 do not carry close-on-exec, so the child keeps 0, 1 and 2 while the pipe
    // descriptors opened with O_CLOEXEC vanish at the exec.
    posix_spawn_file_actions_adddup2(&actions, arrIn[0], 0);
    posix_spawn_file_actions_adddup2(&actions, arrOut[1], 1);
    posix_spawn_file_actions_adddup2(&actions, arrOut[1], 2);
    pid_t pid = 0;
    const int nError = Spawn(strProgram, vecArgs, &actions, &pid);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here whether it started or not: as long as this process held
    // arrOut[1], PlatPipeRead would never see the end of the output.
    close(arrIn[0]);
    close(arrOut[1]);
    if (nError != 0) {
        close(arrIn[1]);
        close(arrOut[0]);
        PlatSetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    pOut->process.hProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(pid));
    pOut->process.dwProcessId = static_cast<DWORD>(pid);
    pOut->hOutput = FdHandle(arrOut[0]);
    pOut->hInput = FdHandle(arrIn[1]);
    return true;
}

bool PlatPipeRead(HANDLE hPipe, void* pBuf, DWORD nBytes, DWORD* pRead)
{
    *pRead = 0;
    for (;;) {
        const ssize_t n = read(HandleFd(hPipe), pBuf, nBytes);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means that no writer is left, so false covers both the end of the output and an error.
        if (n <= 0)
            return false;
        *pRead = static_cast<DWORD>(n);
        return true;
    }
}

bool PlatPipeWrite(HANDLE hPipe, const void* pBuf, DWORD nBytes)
{
    // A program that has gone must not end this one with SIGPIPE: the signal
    // is held back on this thread and taken away again.
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    DWORD nDone = 0;
    bool bOk = true;
    while (nDone < nBytes) {
        const ssize_t n = write(HandleFd(hPipe), static_cast<const char*>(pBuf) + nDone, nBytes - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The blocked SIGPIPE is now pending. Taking it with a zero wait keeps it from being
            // delivered when the old mask comes back.
            if (errno == EPIPE) {
                timespec zero = {0, 0};
                sigtimedwait(&set, nullptr, &zero);
            }
            bOk = false;
            break;
        }
        nDone += static_cast<DWORD>(n);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return bOk;
}

void PlatPipeClose(HANDLE* phPipe)
{
    if (phPipe && *phPipe) {
        close(HandleFd(*phPipe));
        *phPipe = nullptr;
    }
}

// The handle carries the lock file's descriptor plus one, so that a valid
// lock is never nullptr.
HANDLE PlatCreateNamedLock(const wchar_t* pszName, bool* pbTaken)
{
    *pbTaken = false;
    const std::string strPath = PlatGetModuleFolderA() + "/." + PlatWideToNarrow(pszName);
    const int nFd = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (nFd < 0)
        return nullptr;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK. The lock belongs to the open
    // descriptor and not to the file's existence, so a file left by an ended run does not block
    // the next one.
    if (flock(nFd, LOCK_EX | LOCK_NB) != 0) {
        *pbTaken = errno == EWOULDBLOCK;
        close(nFd);
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(nFd) + 1);
}

void PlatReleaseNamedLock(HANDLE hLock)
{
    if (!hLock)
        return;
    const int nFd = static_cast<int>(reinterpret_cast<intptr_t>(hLock) - 1);
    flock(nFd, LOCK_UN);
    close(nFd);
}

unsigned long PlatCurrentProcessId()
{
    return static_cast<unsigned long>(::getpid());
}
