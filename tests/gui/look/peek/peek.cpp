// What the screen judge reads of the running program from outside it, under
// the same Wine session (judge-screen.sh): the windows under a top-level
// window, the items of a header control (their text lives in the program's
// memory, so it is read through a block of that memory), and the Apply
// button's badge as the program draws it for a count, to be compared with
// the screen's pixels.
//
//   zxpeek tree TITLE      one line per child window of the top-level window
//                          titled TITLE: "hwnd parent id class visible" and
//                          its window and client rectangles on the screen
//   zxpeek header HWND     one line per item: "index left top right bottom
//                          text", the rectangle on the screen
//   zxpeek badge FIRST LAST  for each count, "count width height" and the
//                          badge's pixels as hex RGB, drawn with the
//                          program's picture (read from Zeltrix.exe beside
//                          this program), font and language file
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/toolbarmodel.h"

namespace {

void PrintRect(const RECT& r) { std::printf(" %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom); }

int Tree(const wchar_t* pszTitle)
{
    HWND hTop = ::FindWindowW(nullptr, pszTitle);
    if (!hTop) {
        std::fprintf(stderr, "zxpeek: no window titled %ls\n", pszTitle);
        return 1;
    }
    ::EnumChildWindows(
        hTop,
        [](HWND h, LPARAM) -> BOOL {
            wchar_t szClass[128] = {};
            ::GetClassNameW(h, szClass, 128);
            for (wchar_t* p = szClass; *p; ++p)
                if (*p == L' ')
                    *p = L'_';
            RECT rcWindow{}, rcClient{};
            ::GetWindowRect(h, &rcWindow);
            ::GetClientRect(h, &rcClient);
            ::MapWindowPoints(h, HWND_DESKTOP, reinterpret_cast<POINT*>(&rcClient), 2);
            std::printf("%llx %llx %d %ls %d", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)),
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(::GetParent(h))),
                        ::GetDlgCtrlID(h) & 0xFFFF, szClass, ::IsWindowVisible(h) ? 1 : 0);
            PrintRect(rcWindow);
            PrintRect(rcClient);
            std::printf("\n");
            return TRUE;
        },
        0);
    return 0;
}

// A block of the program's memory that its window fills in.
struct RemoteBlock {
    HANDLE hProcess = nullptr;
    void* p = nullptr;
    RemoteBlock(HANDLE h, size_t n) : hProcess(h)
    {
        p = ::VirtualAllocEx(h, nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBlock()
    {
        if (p)
            ::VirtualFreeEx(hProcess, p, 0, MEM_RELEASE);
    }
};

int Header(HWND hHeader)
{
    DWORD dwPid = 0;
    ::GetWindowThreadProcessId(hHeader, &dwPid);
    HANDLE hProcess = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, dwPid);
    if (!hProcess) {
        std::fprintf(stderr, "zxpeek: the header's process cannot be read (%lu)\n", ::GetLastError());
        return 1;
    }
    int nStatus = 0;
    {
        constexpr size_t kText = 256;
        RemoteBlock block(hProcess, sizeof(HDITEMW) + sizeof(RECT) + kText * sizeof(wchar_t));
        char* pRemote = static_cast<char*>(block.p);
        const int n = static_cast<int>(::SendMessageW(hHeader, HDM_GETITEMCOUNT, 0, 0));
        for (int i = 0; pRemote && i < n; ++i) {
            HDITEMW hdi{};
            hdi.mask = HDI_TEXT;
            hdi.pszText = reinterpret_cast<wchar_t*>(pRemote + sizeof(HDITEMW) + sizeof(RECT));
            hdi.cchTextMax = static_cast<int>(kText);
            wchar_t szText[kText] = {};
            RECT rc{};
            SIZE_T nDone = 0;
            ::WriteProcessMemory(hProcess, pRemote, &hdi, sizeof hdi, &nDone);
            ::WriteProcessMemory(hProcess, hdi.pszText, szText, sizeof szText, &nDone);
            ::SendMessageW(hHeader, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(pRemote));
            ::SendMessageW(hHeader, HDM_GETITEMRECT, static_cast<WPARAM>(i),
                           reinterpret_cast<LPARAM>(pRemote + sizeof(HDITEMW)));
            if (!::ReadProcessMemory(hProcess, hdi.pszText, szText, sizeof szText - sizeof(wchar_t), &nDone) ||
                !::ReadProcessMemory(hProcess, pRemote + sizeof(HDITEMW), &rc, sizeof rc, &nDone)) {
                std::fprintf(stderr, "zxpeek: the header's memory cannot be read (%lu)\n", ::GetLastError());
                nStatus = 1;
                break;
            }
            ::MapWindowPoints(hHeader, HWND_DESKTOP, reinterpret_cast<POINT*>(&rc), 2);
            std::printf("%d", i);
            PrintRect(rc);
            std::printf(" %ls\n", szText);
        }
        if (!pRemote) {
            std::fprintf(stderr, "zxpeek: no memory in the header's process (%lu)\n", ::GetLastError());
            nStatus = 1;
        }
    }
    ::CloseHandle(hProcess);
    return nStatus;
}

int Badges(int nFirst, int nLast)
{
    wchar_t szSelf[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    std::wstring strProgram(szSelf);
    strProgram = strProgram.substr(0, strProgram.find_last_of(L"\\/") + 1) + L"Zeltrix.exe";
    HMODULE hProgram = ::LoadLibraryExW(strProgram.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HBITMAP hPicture = hProgram ? static_cast<HBITMAP>(::LoadImageW(hProgram, MAKEINTRESOURCEW(5467), IMAGE_BITMAP,
                                                                      0, 0, LR_CREATEDIBSECTION))
                                : nullptr;
    if (!hPicture) {
        std::fprintf(stderr, "zxpeek: the badge's picture is not in %ls\n", strProgram.c_str());
        return 1;
    }
    // The badge as the Apply button paints it at the top right of its face.
    const uim::Rc b = uim::BadgeRect(100);
    const int cx = b.right - b.left, cy = b.bottom - b.top;
    HDC hScreen = ::GetDC(nullptr);
    HDC hDC = ::CreateCompatibleDC(hScreen);
    HDC hPic = ::CreateCompatibleDC(hScreen);
    HBITMAP hCanvas = ::CreateCompatibleBitmap(hScreen, cx, cy);
    HGDIOBJ hOldCanvas = ::SelectObject(hDC, hCanvas);
    HGDIOBJ hOldPic = ::SelectObject(hPic, hPicture);
    for (int n = nFirst; n <= nLast; ++n) {
        ::BitBlt(hDC, 0, 0, cx, cy, hPic, 0, 0, SRCCOPY);
        CRect rc(0, 0, cx, cy - 8);
        DrawLangText(CDC::FromHandle(hDC), &rc, RGB(255, 255, 255), CString(uim::BadgeText(n).c_str()), 13, FALSE,
                     DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        std::printf("%d %d %d ", n, cx, cy);
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x) {
                const COLORREF cr = ::GetPixel(hDC, x, y);
                std::printf("%02x%02x%02x", GetRValue(cr), GetGValue(cr), GetBValue(cr));
            }
        std::printf("\n");
    }
    ::SelectObject(hPic, hOldPic);
    ::SelectObject(hDC, hOldCanvas);
    ::DeleteObject(hCanvas);
    ::DeleteDC(hPic);
    ::DeleteDC(hDC);
    ::ReleaseDC(nullptr, hScreen);
    ::DeleteObject(hPicture);
    ::FreeLibrary(hProgram);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wcscmp(argv[1], L"tree") == 0)
        return Tree(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"header") == 0)
        return Header(reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(argv[2], nullptr, 16))));
    if (argc == 4 && std::wcscmp(argv[1], L"badge") == 0)
        return Badges(std::wcstol(argv[2], nullptr, 10), std::wcstol(argv[3], nullptr, 10));
    std::fprintf(stderr, "usage: zxpeek tree TITLE | header HWND | badge FIRST LAST\n");
    return 2;
}
