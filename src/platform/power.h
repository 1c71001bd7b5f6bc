// Ending Windows and the service manager: the two things a test must never
// do for real. The real implementations call ExitWindowsEx (after enabling
// the shutdown privilege) and the service control manager; the Linux build
// refuses both. Tests install a replacement that records what was asked.
#pragma once

#include "platform/win.h"

// How Windows is to end.
enum class PlatPowerAction { Shutdown, Restart };

// Where a service request stopped.
enum class PlatServiceStep {
    Done = 0,
    OpenManager,  // the service control manager could not be opened
    OpenService,  // the service could not be opened
    Request,      // the start or query itself failed (its error is given)
};

class IPlatPower {
public:
    virtual ~IPlatPower() = default;
    // Enables the shutdown privilege of the process token; false when the
    // token cannot be opened or the privilege is not held.
    virtual bool EnableShutdownPrivilege() = 0;
    // Ends Windows. Applications that do not answer are closed (force if
    // hung); applications that answer may still keep their unsaved work.
    // True when Windows accepted the request.
    virtual bool EndWindows(PlatPowerAction action) = 0;
    // Starts a service; *pError holds the system's error when the step is Request.
    virtual PlatServiceStep StartNamedService(const wchar_t* pszName, DWORD* pError) = 0;
    // The service's current state (SERVICE_RUNNING is 4).
    virtual PlatServiceStep QueryServiceState(const wchar_t* pszName, DWORD* pState) = 0;
};

IPlatPower* PlatGetPower();
// Installs a replacement; null restores the real one. Returns the previous replacement.
IPlatPower* PlatSetPower(IPlatPower* pPower);

constexpr DWORD PLAT_ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD PLAT_SERVICE_RUNNING = 4;
