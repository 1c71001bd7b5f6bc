// The window road of the start: the checks, the start screen while a worker
// reads the disks, then the main window and its message loop.
#include "app/winstart.h"

#include <process.h>

#include <atomic>

#include "app/languagedlg.h"
#include "app/mainfrm.h"
#include "app/startjobs.h"
#include "engine/core/engine.h"
#include "engine/exec/moveresume.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/device.h"
#include "services/accessor.h"
#include "services/appcfg.h"
#include "services/bootstate.h"
#include "services/envtest.h"
#include "ui/skin/drawhelp.h"
#include "ui/skin/uistyle.h"
#include "uimodel/maincmds.h"
#include "uimodel/splashmodel.h"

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

// ---- the start screen ----

constexpr UINT kSplashTimer = 20000;
constexpr UINT kStatusId = 1219;

class CStartScreen : public CWnd {
public:
    BOOL Make(const std::string& strVersion)
    {
        m_strVersion = strVersion;
        const int cx = 560, cy = 380;
        const int x = (::GetSystemMetrics(SM_CXSCREEN) - cx) / 2;
        const int y = (::GetSystemMetrics(SM_CYSCREEN) - cy) / 2;
        const std::wstring strTitle = Lang(L"0327");
        if (!CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_WAIT)), strTitle.c_str(),
                      WS_POPUP, x, y, cx, cy, nullptr, nullptr))
            return FALSE;
        m_hPicture = static_cast<HBITMAP>(
            ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(169), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
        // The status line also stands in a hidden text control, where it can be read.
        m_hStatus = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, m_hWnd,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kStatusId)), nullptr, nullptr);
        UpdateStatus();
        SetTimer(kSplashTimer, 1000);
        return TRUE;
    }
    ~CStartScreen() override
    {
        if (m_hPicture)
            ::DeleteObject(m_hPicture);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case kMsgLoadNotice:
            if (const auto* p = reinterpret_cast<const LoadNotice*>(wParam)) {
                m_notice.bProgress = true;
                m_notice.chLetter = p->chLetter;
                m_notice.nPartNumber = p->nPartNumber;
                m_notice.nDiskIndex = p->nDiskIndex;
                m_bAdvance = false;
                UpdateStatus();
                Invalidate();
            }
            return 0;
        case WM_TIMER:
            if (wParam == kSplashTimer) {
                m_bAdvance = true;
                Invalidate();
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint();
            return 0;
        default:
            break;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

    void UpdateStatus()
    {
        m_strStatus = uim::SplashStatusText(m_notice);
        ::SetWindowTextW(m_hStatus, (m_strStatus + uim::SplashDots(s_nDots)).c_str());
    }

    void Paint()
    {
        PAINTSTRUCT ps;
        HDC hdc = ::BeginPaint(m_hWnd, &ps);
        CRect rc;
        GetClientRect(&rc);
        HDC hMem = ::CreateCompatibleDC(hdc);
        HBITMAP hBmp = ::CreateCompatibleBitmap(hdc, rc.Width(), rc.Height());
        HGDIOBJ hOld = ::SelectObject(hMem, hBmp);
        HBRUSH hGround = ::CreateSolidBrush(0xCB8426);
        ::FillRect(hMem, &rc, hGround);
        ::DeleteObject(hGround);
        if (m_hPicture) {
            HDC hPic = ::CreateCompatibleDC(hdc);
            HGDIOBJ hOldPic = ::SelectObject(hPic, m_hPicture);
            ::BitBlt(hMem, 0, 0, 560, 380, hPic, 0, 0, SRCCOPY);
            ::SelectObject(hPic, hOldPic);
            ::DeleteDC(hPic);
        }
        CDC* pDC = CDC::FromHandle(hMem);
        ::SetBkMode(hMem, TRANSPARENT);
        ::SetTextColor(hMem, RGB(255, 255, 255));
        std::wstring strTitle = Lang(L"0720");
        strTitle += L' ';
        strTitle += std::wstring(m_strVersion.begin(), m_strVersion.end());
        RECT rcTitle = {0, 210, rc.Width(), 252};
        DrawLangText(pDC, &rcTitle, RGB(255, 255, 255), CString(strTitle.c_str()), 30, TRUE, 0x8025);
        const std::wstring strDots = uim::SplashDots(s_nDots);
        if (m_bAdvance)
            s_nDots = uim::NextSplashDots(s_nDots);
        const std::wstring strLine = m_strStatus + strDots;
        ::SetWindowTextW(m_hStatus, strLine.c_str());
        RECT rcStatus = {0, 265, rc.Width(), 287};
        DrawLangText(pDC, &rcStatus, RGB(255, 255, 255), CString(strLine.c_str()), 0, TRUE, 0x8025);
        ::BitBlt(hdc, 0, 0, rc.Width(), rc.Height(), hMem, 0, 0, SRCCOPY);
        ::SelectObject(hMem, hOld);
        ::DeleteObject(hBmp);
        ::DeleteDC(hMem);
        ::EndPaint(m_hWnd, &ps);
    }

    HBITMAP m_hPicture = nullptr;
    HWND m_hStatus = nullptr;
    uim::SplashNotice m_notice;
    std::wstring m_strStatus;
    std::string m_strVersion;
    bool m_bAdvance = true;
    static int s_nDots;
};

int CStartScreen::s_nDots = 0;

unsigned __stdcall StartupInitThread(void* pSplash)
{
    // A move that a cut stopped is finished before the layout is read.
    wchar_t szFolder[MAX_PATH] = {};
    ResumeMovesAtStart(GetModuleDir(nullptr, szFolder, MAX_PATH) ? szFolder : L"");
    IManager* pMgr = GetManager();
    pMgr->SetCallback(ManagerScanNotify, pSplash);
    if (pMgr->InitManager()) {
        GetOperation()->Init(pMgr);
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

    auto* pFrame = new CMainFrame;
    if (!pFrame->CreateFrame()) {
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
