// The window road of the start: the checks, the start screen while a worker
// reads the disks, then the main window and its message loop.
#include "app/winstart.h"

#include <process.h>

#include <atomic>

#include "app/languagedlg.h"
#include "app/mainfrm.h"
#include "app/startscreen.h"
#include "app/startjobs.h"
#include "engine/core/engine.h"
#include "engine/exec/startsettle.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/device.h"
#include "services/accessor.h"
#include "services/appcfg.h"
#include "services/bootstate.h"
#include "services/envtest.h"
#include "services/smartdev.h"
#include "ui/frame/qlmdoc.h"
#include "ui/skin/uistyle.h"
#include "uimodel/maincmds.h"

namespace {

std::atomic<bool> g_bStartupDone{false};

std::wstring Lang(const wchar_t* pszKey) { return GetObjectLang()->GetString(pszKey); }

void StartupBox(const wchar_t* pszKey, UINT nStyle)
{
    const std::wstring strText = Lang(pszKey);
    const std::wstring strCaption = Lang(L"1609");
    ::MessageBoxW(nullptr, strText.c_str(), strCaption.c_str(), nStyle);
}

// The checks before any disk is read; each failing one shows its text. The
// rights and the safe mode are checked before anything is copied into the
// Windows folder or loaded as a driver; the driver check follows the set-up.
// Image disks are plain files and need neither rights nor the disk driver.
bool WindowChecksPass(WindowStartup& startup)
{
    const bool bImages = PlatIsImageMode();
    if (!bImages) {
        if (!IsUserAdmin()) {
            StartupBox(L"0322", MB_OK);
            return false;
        }
        if (::GetSystemMetrics(SM_CLEANBOOT) != 0) {
            StartupBox(L"0324", MB_ICONERROR);
            return false;
        }
    }
    SetupDriver(!bImages);
    UpdateRegistry();
    RemoveMarkTag();
    RemoveMark2Tag();
    SwapBootStatFile(true);
    if (bImages)
        return true;
    if (PlatGetOsMajorVersion() >= 6) {
        if (!GetObjectSys()->LoadDrive()) {
            GetObjectLog()->Write("%s: Load drive failed.", ZX_LOC);
            StartupBox(L"0323", MB_OK);
            return false;
        }
        startup.bDriverLoaded = true;
    }
    return true;
}

unsigned __stdcall StartupInitThread(void* pSplash)
{
    // What a cut stopped (a table write, a move, a hand-off replacement) is
    // settled before the layout is read.
    wchar_t szFolder[MAX_PATH] = {};
    SettleCutsAtStart(GetModuleDir(nullptr, szFolder, MAX_PATH) ? szFolder : L"");
    IManager* pMgr = GetManager();
    pMgr->SetCallback(ManagerScanNotify, pSplash);
    if (pMgr->InitManager()) {
        GetOperation()->Init(pMgr);
        // Our SMART provider reads the drives' health once now (outside
        // WinPE); every device-change rescan reads it again.
        if (!GetObjectSys()->IsWinPE()) {
            if (!GetSmartProvider())
                SetSmartProvider(CreateSmartProvider());
            RefreshSmartAfterRescan(false);
        }
        const int nStyle = static_cast<int>(
            ::GetPrivateProfileIntW(L"MainWidow", L"NewStyle", 1, BesideProgram(L"wnd.ini").c_str()));
        SetNewUiStyle(nStyle != 0);
    } else {
        GetObjectLog()->Write("%s: Failed to init Manager.", ZX_LOC);
    }
    pMgr->SetCallback(nullptr, nullptr);
    g_bStartupDone = true;
    return 0;
}

// Pumps the thread's messages (the start screen's among them) until the worker is done.
void WaitForStartup(HANDLE hThread)
{
    while (!g_bStartupDone) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(1, &hThread, FALSE, 50, QS_ALLINPUT);
    }
}

} // namespace

int WindowMain(WindowStartup& startup)
{
    // At a first start, before any window: the system's language is offered
    // when it is not the configured one.
    RunStartupLanguageOffer();
    if (HANDLE hLoginDay = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LoginDayThread, nullptr, 0, nullptr)))
        ::CloseHandle(hLoginDay);
    GetObjectLog()->Write("%s", ("Kavro Zeltrix " + startup.strVersion).c_str());
    if (!WindowChecksPass(startup))
        return 0;

    auto* pSplash = new CStartScreen;
    if (pSplash->Make(startup.strVersion)) {
        pSplash->ShowWindow(SW_SHOW);
        pSplash->UpdateWindow();
    }
    g_bStartupDone = false;
    HANDLE hThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, StartupInitThread, pSplash->m_hWnd, 0, nullptr));
    if (!hThread) {
        StartupInitThread(nullptr);
    } else {
        WaitForStartup(hThread);
        ::WaitForSingleObject(hThread, INFINITE);
        ::CloseHandle(hThread);
    }
    if (pSplash->m_hWnd)
        pSplash->DestroyWindow();
    delete pSplash;

    IManager* pMgr = GetManager();
    if (!pMgr || !pMgr->GetLast()) {
        StartupBox(L"0284", MB_OK);
        return 0;
    }

    // The single-document template makes the document and the main frame;
    // both live until the process ends.
    static CSingleDocTemplate s_template(RUNTIME_CLASS(CQLMDoc), RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CQLMView));
    auto* pFrame = static_cast<CMainFrame*>(s_template.OpenDocumentFile(nullptr));
    if (!pFrame) {
        GetObjectLog()->Write("%s: The main window could not be made.", ZX_LOC);
        return 1;
    }
    AfxSetMainWnd(pFrame);
    const int nMax = static_cast<int>(::GetPrivateProfileIntW(L"MainWidow", L"MAX", 1, BesideProgram(L"wnd.ini").c_str()));
    pFrame->ShowWindow(nMax ? SW_SHOWMAXIMIZED : SW_SHOW);
    pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
    pFrame->UpdateWindow();
    pFrame->StartOutwardJobs();
    return AfxRunMessageLoop();
}
