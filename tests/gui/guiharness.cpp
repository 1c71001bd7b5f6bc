#include "guiharness.h"

#include <cwchar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "afx/afxwnd.h"
#include "png.h"

namespace gui {

void Pump(int nMs)
{
    DWORD dwStart = ::GetTickCount();
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        if (static_cast<int>(::GetTickCount() - dwStart) >= nMs)
            break;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// Every bound a test gives is stretched by this much: the bounds were
// chosen on an idle machine, and four window programs per core under Wine
// take longer for each step. A condition that comes true ends its wait at
// once; the waits that run out in a passing run (a box that does not come, a
// dialog the harness closes after its driver) are a few dozen over the whole
// run, so the stretch costs seconds.
constexpr int kLoadAllowance = 2;

bool PumpUntil(const std::function<bool()>& cond, int nTimeoutMs)
{
    nTimeoutMs *= kLoadAllowance;
    DWORD dwStart = ::GetTickCount();
    while (!cond()) {
        if (static_cast<int>(::GetTickCount() - dwStart) >= nTimeoutMs)
            return false;
        Pump(10);
    }
    return true;
}

bool WaitUntil(const std::function<bool()>& cond, int nTimeoutMs)
{
    nTimeoutMs *= kLoadAllowance;
    DWORD dwStart = ::GetTickCount();
    while (!cond()) {
        if (static_cast<int>(::GetTickCount() - dwStart) >= nTimeoutMs)
            return false;
        ::Sleep(10);
    }
    return true;
}

void MoveMouse(int x, int y)
{
    int cx = ::GetSystemMetrics(SM_CXSCREEN), cy = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>((static_cast<long long>(x) * 65536 + cx - 1) / cx);
    in.mi.dy = static_cast<LONG>((static_cast<long long>(y) * 65536 + cy - 1) / cy);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    ::SendInput(1, &in, sizeof(in));
}

static void MouseButton(DWORD dwFlags)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = dwFlags;
    ::SendInput(1, &in, sizeof(in));
}

void MouseDown()
{
    MouseButton(MOUSEEVENTF_LEFTDOWN);
}

void MouseUp()
{
    MouseButton(MOUSEEVENTF_LEFTUP);
}

void Click(int x, int y)
{
    MoveMouse(x, y);
    ::Sleep(60);
    MouseDown();
    ::Sleep(60);
    MouseUp();
    ::Sleep(60);
}

void KeyPress(WORD vk)
{
    INPUT in[2] = {};
    in[0].type = INPUT_KEYBOARD;
    in[0].ki.wVk = vk;
    in[1] = in[0];
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, in, sizeof(INPUT));
}

void BackTab()
{
    INPUT in[4] = {};
    for (INPUT& i : in)
        i.type = INPUT_KEYBOARD;
    in[0].ki.wVk = VK_SHIFT;
    in[1].ki.wVk = VK_TAB;
    in[2].ki.wVk = VK_TAB;
    in[2].ki.dwFlags = KEYEVENTF_KEYUP;
    in[3].ki.wVk = VK_SHIFT;
    in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(4, in, sizeof(INPUT));
    ::Sleep(100);
}

void TypeText(const char* psz)
{
    for (; *psz; ++psz)
        KeyPress(static_cast<WORD>(*psz));
}

void ReplaceTyped(const char* psz, int nBack)
{
    KeyPress(VK_END);
    for (int i = 0; i < nBack; ++i)
        KeyPress(VK_BACK);
    TypeText(psz);
    ::Sleep(100);
}

void FormatFirstFsWithLabel(const char* pszLabel)
{
    BackTab();
    BackTab();
    KeyPress(VK_HOME);
    ::Sleep(200);
    KeyPress(VK_TAB);
    KeyPress(VK_TAB);
    ::Sleep(100);
    // The label edit again: whatever stands there is taken out first.
    ReplaceTyped(pszLabel, 12);
}

void PressAndWaitGone(HWND h, WORD vk)
{
    KeyPress(vk);
    WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
}

HWND FindChildById(HWND hRoot, int nId)
{
    struct Find {
        int nId;
        HWND h;
    } f{nId, nullptr};
    ::EnumChildWindows(hRoot, [](HWND h, LPARAM l) -> BOOL {
        Find* p = reinterpret_cast<Find*>(l);
        if ((::GetDlgCtrlID(h) & 0xFFFF) == p->nId && ::IsWindowVisible(h)) {
            p->h = h;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&f));
    return f.h;
}

POINT WindowPoint(HWND hWnd, int x, int y)
{
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    return {rc.left + x, rc.top + y};
}

POINT CenterOf(HWND hWnd)
{
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

COLORREF Capture::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= nWidth || y >= nHeight)
        return CLR_INVALID;
    uint32_t c = pixels[static_cast<size_t>(y) * static_cast<size_t>(nWidth) + static_cast<size_t>(x)];
    return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

static Capture CaptureDc(HDC hSrc, int x0, int y0, int cx, int cy)
{
    Capture cap;
    if (cx <= 0 || cy <= 0)
        return cap;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = cx;
    bi.bmiHeader.biHeight = -cy;    // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HDC hMem = ::CreateCompatibleDC(hSrc);
    HBITMAP hbm = ::CreateDIBSection(hMem, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    HGDIOBJ hOld = ::SelectObject(hMem, hbm);
    ::BitBlt(hMem, 0, 0, cx, cy, hSrc, x0, y0, SRCCOPY);
    ::GdiFlush();
    cap.nWidth = cx;
    cap.nHeight = cy;
    const uint32_t* p = static_cast<const uint32_t*>(pBits);
    cap.pixels.assign(p, p + static_cast<size_t>(cx) * static_cast<size_t>(cy));
    for (uint32_t& v : cap.pixels)
        v &= 0x00FFFFFF;
    ::SelectObject(hMem, hOld);
    ::DeleteObject(hbm);
    ::DeleteDC(hMem);
    return cap;
}

Capture CaptureWindow(HWND hWnd)
{
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    HDC hDC = ::GetWindowDC(hWnd);
    Capture cap = CaptureDc(hDC, 0, 0, rc.right - rc.left, rc.bottom - rc.top);
    ::ReleaseDC(hWnd, hDC);
    return cap;
}

Capture CaptureScreen(const RECT& rc)
{
    HDC hDC = ::GetDC(nullptr);
    Capture cap = CaptureDc(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    ::ReleaseDC(nullptr, hDC);
    return cap;
}

COLORREF BitmapPixel(int nResourceId, int x, int y)
{
    HBITMAP hbm = static_cast<HBITMAP>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nResourceId), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    if (!hbm)
        return CLR_INVALID;
    HDC hMem = ::CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = ::SelectObject(hMem, hbm);
    COLORREF c = ::GetPixel(hMem, x, y);
    ::SelectObject(hMem, hOld);
    ::DeleteDC(hMem);
    ::DeleteObject(hbm);
    return c;
}

SIZE BitmapSize(int nResourceId)
{
    SIZE sz = {0, 0};
    HBITMAP hbm = static_cast<HBITMAP>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nResourceId), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    BITMAP bm = {};
    if (hbm && ::GetObjectW(hbm, sizeof(bm), &bm))
        sz = {bm.bmWidth, bm.bmHeight};
    if (hbm)
        ::DeleteObject(hbm);
    return sz;
}

static std::wstring ScreenshotFolder()
{
    std::wstring strDir;
    if (const char* p = std::getenv("ZX_SCREENSHOTS")) {
        std::string s(p);
        // A Unix path from CTest: under Wine the root of the Unix tree is drive Z:.
        if (!s.empty() && s[0] == '/')
            s = "Z:" + s;
        for (char& c : s) {
            if (c == '/')
                c = '\\';
        }
        strDir.assign(s.begin(), s.end());
    } else {
        wchar_t szPath[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
        strDir = szPath;
        strDir = strDir.substr(0, strDir.find_last_of(L"\\/")) + L"\\gui-screenshots";
    }
    ::CreateDirectoryW(strDir.c_str(), nullptr);
    return strDir;
}

std::string DpiSuffix()
{
    HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return "-" + std::to_string(nDpi);
}

// The name with the screen's DPI at its end, unless it ends in it already
// ("-144", "-144dpi"): the layout tests run again at 144 DPI, and their
// shots must not take the place of the 96 DPI ones.
static std::string NameWithDpi(const std::string& strName)
{
    const std::string strSuffix = DpiSuffix();
    const std::string strDpi = strSuffix.substr(1);
    auto endsWith = [&](const std::string& strEnd) {
        return strName.size() >= strEnd.size() &&
               strName.compare(strName.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
    };
    if (endsWith(strSuffix) || endsWith(strDpi + "dpi"))
        return strName;
    return strName + strSuffix;
}

bool SaveScreenshot(const Capture& cap, const std::string& strName)
{
    const std::string strFile = NameWithDpi(strName);
    std::wstring strPath = ScreenshotFolder() + L"\\" + std::wstring(strFile.begin(), strFile.end()) + L".png";
    return WritePng(strPath, cap.nWidth, cap.nHeight, cap.pixels);
}

bool SaveWindowScreenshot(HWND hWnd, const std::string& strName)
{
    return SaveScreenshot(CaptureWindow(hWnd), strName);
}

std::string ColorText(COLORREF c)
{
    char sz[32];
    snprintf(sz, sizeof(sz), "RGB(%d, %d, %d)", GetRValue(c), GetGValue(c), GetBValue(c));
    return sz;
}

namespace {

struct FindDialog {
    HWND hFound = nullptr;
};

BOOL CALLBACK FindDialogProc(HWND hWnd, LPARAM lParam)
{
    wchar_t szClass[64] = {};
    ::GetClassNameW(hWnd, szClass, 64);
    if (::IsWindowVisible(hWnd) && wcscmp(szClass, L"#32770") == 0) {
        reinterpret_cast<FindDialog*>(lParam)->hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND FindDialogOf(DWORD dwThreadId)
{
    FindDialog f;
    ::EnumThreadWindows(dwThreadId, FindDialogProc, reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

HWND FindOwnMessageBox()
{
    HWND hFound = nullptr;
    ::EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            DWORD dwPid = 0;
            ::GetWindowThreadProcessId(h, &dwPid);
            wchar_t szClass[16] = {};
            ::GetClassNameW(h, szClass, 16);
            if (dwPid == ::GetCurrentProcessId() && ::IsWindowVisible(h) && wcscmp(szClass, L"#32770") == 0 &&
                ::GetDlgItem(h, 0xFFFF)) {
                *reinterpret_cast<HWND*>(l) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&hFound));
    return hFound;
}

bool Settle(HWND hWnd, int nTimeoutMs)
{
    DWORD_PTR dwResult = 0;
    // A message sent from another thread is taken only where the window's
    // thread waits for its messages: once it is answered, the thread is done
    // with what it was doing (a dialog's set-up, a click's handler).
    if (!::SendMessageTimeoutW(hWnd, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(nTimeoutMs * kLoadAllowance),
                               &dwResult))
        return false;
    // Painting now sends the due WM_PAINTs to the window's thread and waits for them.
    ::RedrawWindow(hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASENOW | RDW_ALLCHILDREN);
    // Wine copies a window's painting to the screen when its thread next waits.
    const bool bAnswered = ::SendMessageTimeoutW(hWnd, WM_NULL, 0, 0, SMTO_NORMAL,
                                                 static_cast<UINT>(nTimeoutMs * kLoadAllowance), &dwResult) != 0;
    ::Sleep(20);
    return bAnswered;
}

INT_PTR RunModalWithDriver(const std::function<INT_PTR()>& runModal, const std::function<void(HWND)>& driver,
                           int nTimeoutMs)
{
    DWORD dwUiThread = ::GetCurrentThreadId();
    std::thread t([&] {
        HWND hDlg = nullptr;
        WaitUntil([&] { return (hDlg = FindDialogOf(dwUiThread)) != nullptr; }, nTimeoutMs);
        if (hDlg) {
            ::Sleep(100);
            Settle(hDlg);
            driver(hDlg);
        }
        // Never leave the test hanging in the modal loop.
        if (hDlg && !WaitUntil([&] { return !::IsWindow(hDlg) || !::IsWindowVisible(hDlg); }, 1000))
            ::PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
    });
    INT_PTR nResult = runModal();
    t.join();
    return nResult;
}

} // namespace gui

namespace gui {

namespace {

std::string Describe(HWND h)
{
    wchar_t szClass[64] = {};
    ::GetClassNameW(h, szClass, 64);
    char sz[160];
    std::snprintf(sz, sizeof sz, "%ls id %d", szClass, ::GetDlgCtrlID(h));
    return sz;
}

void CheckChildren(HWND hParent, std::vector<std::string>& problems)
{
    RECT rcClient;
    ::GetClientRect(hParent, &rcClient);
    const bool bScrolls = (::GetWindowLongPtrW(hParent, GWL_STYLE) & WS_VSCROLL) != 0;
    for (HWND h = ::GetWindow(hParent, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(h))
            continue;
        RECT rc;
        ::GetWindowRect(h, &rc);
        ::MapWindowPoints(HWND_DESKTOP, hParent, reinterpret_cast<POINT*>(&rc), 2);
        bool bInside = rc.left >= rcClient.left && rc.right <= rcClient.right &&
                       (bScrolls || (rc.top >= rcClient.top && rc.bottom <= rcClient.bottom));
        if (!bInside) {
            char sz[200];
            std::snprintf(sz, sizeof sz, "%s at (%ld,%ld)-(%ld,%ld) outside its parent's client (%ld x %ld)",
                          Describe(h).c_str(), rc.left, rc.top, rc.right, rc.bottom, rcClient.right, rcClient.bottom);
            problems.push_back(sz);
        }
        wchar_t szText[512] = {};
        int n = ::GetWindowTextW(h, szText, 512);
        // A multi-line edit (or rich edit) wraps its text; so does a view
        // that scrolls its text vertically (the page view).
        wchar_t szClass[64] = {};
        ::GetClassNameW(h, szClass, 64);
        const LONG_PTR nStyle = ::GetWindowLongPtrW(h, GWL_STYLE);
        const bool bWraps = ((nStyle & ES_MULTILINE) != 0 &&
                             (std::wcsstr(szClass, L"Edit") || std::wcsstr(szClass, L"EDIT"))) ||
                            (nStyle & WS_VSCROLL) != 0;
        // A plain text static breaks its text between words: its lines must
        // fit its height (one line always may, as a single-line label sized
        // to its font's height without the leading does), and its longest
        // word its width.
        const LONG_PTR nStaticType = nStyle & SS_TYPEMASK;
        const bool bWrapsWords = _wcsicmp(szClass, L"Static") == 0 && (nStyle & SS_CENTERIMAGE) == 0 &&
                                 (nStaticType == SS_LEFT || nStaticType == SS_CENTER || nStaticType == SS_RIGHT);
        if (n > 0 && bWrapsWords) {
            HDC hDC = ::GetDC(h);
            HFONT hFont = reinterpret_cast<HFONT>(::SendMessageW(h, WM_GETFONT, 0, 0));
            HGDIOBJ hOld = ::SelectObject(hDC, hFont ? hFont : ::GetStockObject(SYSTEM_FONT));
            RECT rcOwn;
            ::GetClientRect(h, &rcOwn);
            RECT rcText = {0, 0, rcOwn.right - rcOwn.left, 0};
            ::DrawTextW(hDC, szText, n, &rcText, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS |
                                                     ((nStyle & SS_NOPREFIX) ? DT_NOPREFIX : 0));
            TEXTMETRICW tm{};
            ::GetTextMetricsW(hDC, &tm);
            ::SelectObject(hDC, hOld);
            ::ReleaseDC(h, hDC);
            const LONG nLineHeight = tm.tmHeight > 0 ? tm.tmHeight : 1;
            const LONG nLines = (rcText.bottom + nLineHeight - 1) / nLineHeight;
            const LONG nFit = std::max<LONG>(1, (rcOwn.bottom - rcOwn.top) / nLineHeight);
            if (rcText.right > rcOwn.right - rcOwn.left || nLines > nFit) {
                char szLine[200];
                std::snprintf(szLine, sizeof szLine, "%s: text of %ld lines %ld wide in %ld x %ld (%ld lines)",
                              Describe(h).c_str(), nLines, rcText.right, rcOwn.right - rcOwn.left,
                              rcOwn.bottom - rcOwn.top, nFit);
                problems.push_back(szLine);
            }
        } else if (n > 0 && !bWraps) {
            HDC hDC = ::GetDC(h);
            HFONT hFont = reinterpret_cast<HFONT>(::SendMessageW(h, WM_GETFONT, 0, 0));
            HGDIOBJ hOld = ::SelectObject(hDC, hFont ? hFont : ::GetStockObject(DEFAULT_GUI_FONT));
            SIZE sz{};
            ::GetTextExtentPoint32W(hDC, szText, n, &sz);
            ::SelectObject(hDC, hOld);
            ::ReleaseDC(h, hDC);
            RECT rcOwn;
            ::GetClientRect(h, &rcOwn);
            if (sz.cx > rcOwn.right - rcOwn.left) {
                char szLine[200];
                std::snprintf(szLine, sizeof szLine, "%s: text %ld wide in %ld", Describe(h).c_str(), sz.cx,
                              rcOwn.right - rcOwn.left);
                problems.push_back(szLine);
            }
        }
        CheckChildren(h, problems);
    }
}

} // namespace

std::vector<std::string> CheckLayout(HWND hRoot)
{
    std::vector<std::string> problems;
    CheckChildren(hRoot, problems);
    return problems;
}

} // namespace gui

namespace gui {

// A visible dialog of this process with the title (any title when null),
// other than hNot.
HWND AwaitDialog(const wchar_t* pszTitle, int nTimeoutMs, HWND hNot, int nPollMs)
{
    HWND hFound = nullptr;
    const DWORD dwEnd = ::GetTickCount() + static_cast<DWORD>(nTimeoutMs) * kLoadAllowance;
    do {
        HWND h = ::FindWindowW(L"#32770", pszTitle);
        if (h && h != hNot && ::IsWindowVisible(h)) {
            hFound = h;
            break;
        }
        ::Sleep(static_cast<DWORD>(nPollMs));
    } while (static_cast<LONG>(::GetTickCount() - dwEnd) < 0);
    return hFound;
}

std::wstring MessageText(HWND hBox)
{
    HWND hText = ::GetDlgItem(hBox, 0xFFFF);
    if (!hText)
        return std::wstring();
    wchar_t sz[4096] = {};
    ::GetWindowTextW(hText, sz, 4096);
    return sz;
}

void ClickOn(HWND h)
{
    const POINT pt = CenterOf(h);
    Click(pt.x, pt.y);
    ::Sleep(150);
}

// The visible popup menu showing hMenu (any popup when null).
HWND AwaitPopup(HMENU hMenu, int nTimeoutMs)
{
    struct Find {
        HMENU hMenu;
        HWND h;
    } f{hMenu, nullptr};
    WaitUntil([&] {
        f.h = nullptr;
        ::EnumWindows([](HWND h, LPARAM l) -> BOOL {
            Find* p = reinterpret_cast<Find*>(l);
            wchar_t szClass[16] = {};
            ::GetClassNameW(h, szClass, 16);
            if (std::wstring(szClass) != L"#32768" || !::IsWindowVisible(h))
                return TRUE;
            if (p->hMenu && reinterpret_cast<HMENU>(::SendMessageW(h, MN_GETHMENU, 0, 0)) != p->hMenu)
                return TRUE;
            p->h = h;
            return FALSE;
        }, reinterpret_cast<LPARAM>(&f));
        return f.h != nullptr;
    }, nTimeoutMs);
    return f.h;
}

// Clicks the item of the popup menu being tracked whose command is nId,
// through one level of submenus; false when the menu or the item (enabled)
// is not there, and the menu is closed.
bool ChooseMenuItem(UINT nId)
{
    HWND hPopup = AwaitPopup(nullptr, 5000);
    if (!hPopup)
        return false;
    ::Sleep(200);
    HMENU hMenu = reinterpret_cast<HMENU>(::SendMessageW(hPopup, MN_GETHMENU, 0, 0));
    const auto clickItem = [](HMENU h, int nPos) {
        RECT rc{};
        if (!::GetMenuItemRect(nullptr, h, static_cast<UINT>(nPos), &rc))
            return false;
        Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        return true;
    };
    for (int i = 0; hMenu && i < ::GetMenuItemCount(hMenu); ++i) {
        MENUITEMINFOW mi = {sizeof(mi)};
        mi.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU;
        ::GetMenuItemInfoW(hMenu, static_cast<UINT>(i), TRUE, &mi);
        if (!mi.hSubMenu && mi.wID == nId && !(mi.fState & MFS_GRAYED))
            return clickItem(hMenu, i);
        if (mi.hSubMenu && ::GetMenuState(mi.hSubMenu, nId, MF_BYCOMMAND) != static_cast<UINT>(-1)) {
            if (!clickItem(hMenu, i) || !AwaitPopup(mi.hSubMenu, 3000))
                break;
            ::Sleep(200);
            for (int k = 0; k < ::GetMenuItemCount(mi.hSubMenu); ++k)
                if (::GetMenuItemID(mi.hSubMenu, k) == nId &&
                    !(::GetMenuState(mi.hSubMenu, static_cast<UINT>(k), MF_BYPOSITION) & MF_GRAYED))
                    return clickItem(mi.hSubMenu, k);
            break;
        }
    }
    KeyPress(VK_ESCAPE);
    KeyPress(VK_ESCAPE);
    return false;
}

} // namespace gui
