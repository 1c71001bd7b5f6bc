// The program's start: one instance at a time; a non-empty command line runs
// console mode, which does its one operation and ends.
#include "app/zeltrix.h"

#include "console/cmdtext.h"
#include "console/conout.h"
#include "console/constart.h"
#include "engine/report/logfile.h"
#include "platform/sysinfo.h"

#ifdef _WIN32
#include "platform/win.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/textconv.h"
#endif

namespace {

#ifdef _WIN32
HANDLE g_hInstanceMutex = nullptr;

bool AcquireSingleInstance()
{
    g_hInstanceMutex = CreateMutexW(nullptr, TRUE, L"KAVRO_TECHNOLOGY_ZELTRIX");
    if (g_hInstanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(g_hInstanceMutex);
        g_hInstanceMutex = nullptr;
        return false;
    }
    // Without a mutex at all the program runs unprotected.
    return true;
}

void ReleaseSingleInstance()
{
    if (g_hInstanceMutex) {
        ReleaseMutex(g_hInstanceMutex);
        CloseHandle(g_hInstanceMutex);
        g_hInstanceMutex = nullptr;
    }
}
#else
// A lock on a file beside the program: one program folder, one instance.
int g_nLockFd = -1;

bool AcquireSingleInstance()
{
    const std::string strPath = PlatGetModuleFolderA() + "/.zeltrix-instance";
    g_nLockFd = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (g_nLockFd < 0)
        return true;
    if (flock(g_nLockFd, LOCK_EX | LOCK_NB) != 0) {
        close(g_nLockFd);
        g_nLockFd = -1;
        return false;
    }
    return true;
}

void ReleaseSingleInstance()
{
    if (g_nLockFd >= 0) {
        flock(g_nLockFd, LOCK_UN);
        close(g_nLockFd);
        g_nLockFd = -1;
    }
}
#endif

} // namespace

int ZeltrixMain(const std::wstring& strCmdText)
{
    if (!AcquireSingleInstance()) {
        // The other copy may be applying changes to the same disks.
        ConPrint(kTextAnotherInstance);
        return 1;
    }
    int nExit;
    if (strCmdText.find_first_not_of(L" \t\r\n\v\f") == std::wstring::npos) {
        // The window mode is not part of this build: say how to use the console.
        ConPrint(L"\n" + CmdText(L"1199") + L"\n");
        nExit = 0;
    } else {
        nExit = ConsoleMain(strCmdText);
    }
    ReleaseSingleInstance();
    return nExit;
}
