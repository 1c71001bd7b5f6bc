/*
 * Asks Windows itself to shut down or restart, and the service manager to start a service or
 * report its state. One object without data of its own serves the whole run.
 * EnableShutdownPrivilege has to succeed before EndWindows, because ExitWindowsEx demands that
 * privilege and EndWindows does not enable it.
 */
#include "platform/power.h"

#include "platform/device.h"

namespace {

class CWin32Power : public IPlatPower {
public:
    // The privilege stays enabled on the process token after the handle is closed, which is what
    // lets a later EndWindows use it.
    bool EnableShutdownPrivilege() override
    {
        HANDLE hToken = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken))
            return false;
        TOKEN_PRIVILEGES tp = {};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        bool bOk = ::LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &tp.Privileges[0].Luid) != FALSE;
        if (bOk) {
            ::AdjustTokenPrivileges(hToken, FALSE, &tp, 0, nullptr, nullptr);
            // Success with ERROR_NOT_ALL_ASSIGNED means the privilege is not held.
            bOk = ::GetLastError() == ERROR_SUCCESS;
        }
        ::CloseHandle(hToken);
        return bOk;
    }

    bool EndWindows(PlatPowerAction action) override
    {
        // Never while disks are image files: a test must not end this machine.
        if (PlatIsImageMode())
            return false;
        const UINT nFlags = (action == PlatPowerAction::Restart ? EWX_REBOOT : EWX_SHUTDOWN) | EWX_FORCEIFHUNG;
        return ::ExitWindowsEx(nFlags, 0) != FALSE;
    }

    // A service that already runs makes StartServiceW fail, so the caller gets Request with
    // *pError 1056 (PLAT_ERROR_SERVICE_ALREADY_RUNNING) and has to tell that case apart. With any
    // other step *pError is left untouched.
    PlatServiceStep StartNamedService(const wchar_t* pszName, DWORD* pError) override
    {
        SC_HANDLE hManager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!hManager)
            return PlatServiceStep::OpenManager;
        SC_HANDLE hService = ::OpenServiceW(hManager, pszName, SERVICE_START | SERVICE_QUERY_STATUS);
        PlatServiceStep step = PlatServiceStep::OpenService;
        if (hService) {
            step = PlatServiceStep::Done;
            if (!::StartServiceW(hService, 0, nullptr)) {
                step = PlatServiceStep::Request;
                // Read before the handles are closed, since closing them may change the thread's
                // last error.
                if (pError)
                    *pError = ::GetLastError();
            }
            ::CloseServiceHandle(hService);
        }
        ::CloseServiceHandle(hManager);
        return step;
    }

    PlatServiceStep QueryServiceState(const wchar_t* pszName, DWORD* pState) override
    {
        SC_HANDLE hManager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!hManager)
            return PlatServiceStep::OpenManager;
        SC_HANDLE hService = ::OpenServiceW(hManager, pszName, SERVICE_QUERY_STATUS);
        PlatServiceStep step = PlatServiceStep::OpenService;
        if (hService) {
            SERVICE_STATUS status = {};
            step = ::QueryServiceStatus(hService, &status) ? PlatServiceStep::Done : PlatServiceStep::Request;
            // *pState is written only with Done, so the caller must look at the step first.
            if (step == PlatServiceStep::Done && pState)
                *pState = status.dwCurrentState;
            ::CloseServiceHandle(hService);
        }
        ::CloseServiceHandle(hManager);
        return step;
    }
};

} // namespace

IPlatPower* PlatRealPower()
{
    static CWin32Power s_power;
    return &s_power;
}
