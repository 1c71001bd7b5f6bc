// A stand-in for a first instance of the program, for the console end-to-end
// test under Wine: it holds the single-instance mutex (unless --no-mutex) and
// shows a top-level window with the given title, then waits until the window
// is asked to restore itself (prints "restored") or the stop file appears
// (prints "not restored"). Run as "ZxDefrag.exe --no-mutex" it is only a
// running process of that name.
// Usage: instance-holder TITLE STOP_FILE [--no-mutex]
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

bool g_bRestored = false;

LRESULT CALLBACK HolderProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_RESTORE) {
        g_bRestored = true;
        return 0;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    if (!(argc > 3 && std::wcscmp(argv[3], L"--no-mutex") == 0)) {
        HANDLE hMutex = CreateMutexW(nullptr, TRUE, L"KAVRO_TECHNOLOGY_ZELTRIX");
        if (!hMutex || GetLastError() == ERROR_ALREADY_EXISTS) {
            std::printf("mutex taken\n");
            return 1;
        }
    }
    WNDCLASSW wc = {};
    wc.lpfnWndProc = HolderProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZeltrixInstanceHolder";
    RegisterClassW(&wc);
    HWND hWnd = CreateWindowExW(0, wc.lpszClassName, argv[1], WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
    if (!hWnd) {
        std::printf("no window\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // At most a minute, so that a test that fails cannot leave it behind.
    const DWORD dwEnd = GetTickCount() + 60000;
    while (!g_bRestored && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES &&
           static_cast<LONG>(GetTickCount() - dwEnd) < 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    std::printf(g_bRestored ? "restored\n" : "not restored\n");
    DestroyWindow(hWnd);
    return 0;
}
