// The program's start and end: one instance at a time; a non-empty command
// line runs console mode, which does its one operation and ends; at the end
// what start-up took is given back.
#include "app/zeltrix.h"

#include "app/version.h"
#include "console/cmdtext.h"
#include "console/conout.h"
#include "console/constart.h"
#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/sysinfo.h"
#include "services/appcfg.h"
#include "services/procutil.h"
#include "services/smartprov.h"

#ifdef _WIN32
#include "app/mainfrm.h"
#include "app/startjobs.h"
#include "app/winstart.h"
#include "services/gadata.h"
#include "services/siblings.h"
#include "platform/process.h"
#include "platform/textconv.h"
#include "platform/win.h"
#else
#include "platform/textconv.h"
#endif

namespace {

#ifdef _WIN32
// The jobs of every start, in console mode too: the driver and the
// boot-time program in place (the driver probed only for real disks), the
// boot-execute list tidied, the markers of an earlier restart gone.
void RunStartJobs(bool bImages)
{
    SetupDriver(!bImages);
    UpdateRegistry();
    RemoveMarkTag();
    RemoveMark2Tag();
}

// Brings the running instance's main window forward, unless one of the
// package's programs that the running instance waits for (with its window
// hidden) is at work: that window is not to come back before the program ends.
void ActivateRunningInstance()
{
    const std::wstring strTitle = CMainFrame::GetTitleText();
    for (const std::wstring& strName : PlatRunningProcessNames())
        for (const wchar_t* pszSibling : {kDefragmenterFile, kWinToGoCreatorFile})
            if (_wcsicmp(strName.c_str(), pszSibling) == 0)
                return;
    // Without its text no window can be told to be the main window.
    if (strTitle.empty())
        return;
    if (HWND hWnd = FindWindowW(nullptr, strTitle.c_str())) {
        PostMessageW(hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        // A window that was not minimised comes to the front as well: the
        // user who started the program again is looking for it.
        SetForegroundWindow(hWnd);
    }
}

// Inside WinPE the display is switched to 1024 x 768, a size every window of
// the program fits.
BOOL SetDesktopResolution()
{
    DEVMODEW mode = {};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
        ConPrint(L"Get current display settings failed.\n");
        return FALSE;
    }
    DEVMODEW wanted = mode;
    wanted.dmPelsWidth = 1024;
    wanted.dmPelsHeight = 768;
    if (ChangeDisplaySettingsW(&wanted, CDS_UPDATEREGISTRY) == DISP_CHANGE_SUCCESSFUL)
        return TRUE;
    ConPrint(L"Failed to change current desktop size.\n");
    return FALSE;
}
#else
void ActivateRunningInstance() {}
#endif

// What the run took, given back: the queue and the disks first (their handles
// reach the disks through the driver), then the driver that start-up loaded.
// The single-instance lock is released after this, so that a new start cannot
// load the driver before this one has unloaded it.
void ExitInstance(const ConsoleStartup& startup)
{
#ifdef _WIN32
    // The last usage event gets a moment to go out, never more.
    WaitForGASendThread(2000);
#endif
    ReleaseOperation();
    ReleaseManager();
    if (startup.bDriverLoaded && !GetObjectSys()->UnloadDrive())
        GetObjectLog()->Write("%s: Unload drive failed.", ZX_LOC);
    ReleaseSmartProvider();
    GetObjectLog()->Write("%s: Zeltrix ends; the queue and the disks are released.", ZX_LOC);
}

} // namespace

int ZeltrixMain(const std::wstring& strCmdText)
{
    // Without a mutex at all (nullptr) the program runs unprotected.
    HANDLE hInstance = CreateAppMutex();
    if (hInstance == INVALID_HANDLE_VALUE) {
        // The other copy may be applying changes to the same disks.
        ActivateRunningInstance();
        if (strCmdText.find_first_not_of(L" \t\r\n\v\f") == std::wstring::npos)
            return 0;   // the running window comes forward instead
        ConPrint(kTextAnotherInstance);
        return 1;
    }
#ifdef _WIN32
    if (GetObjectSys()->IsWinPE())
        SetDesktopResolution();
#endif
    // The 64-bit copy of the program in the folder "x64" reads the same
    // settings as this one.
    CopyConfigToX64Dir();
    int nExit;
    if (strCmdText.find_first_not_of(L" \t\r\n\v\f") == std::wstring::npos) {
#ifdef _WIN32
        WindowStartup window;
        window.strVersion = ZX_VERSION_TEXT;
        nExit = WindowMain(window);
        ConsoleStartup given;
        given.bDriverLoaded = window.bDriverLoaded;
        ExitInstance(given);
#else
        // The Linux build has the console only: say how to use it.
        ConPrint(L"\n" + CmdText(L"1199") + L"\n");
        nExit = 0;
#endif
    } else {
        ConsoleStartup startup;
        startup.strVersion = ZX_VERSION_TEXT;
#ifdef _WIN32
        startup.pfnStartJobs = RunStartJobs;
#endif
        nExit = ConsoleMain(strCmdText, startup);
        ExitInstance(startup);
    }
    ReleaseAppMutex(hInstance);
    return nExit;
}
