/*
 * Wraps the Windows common Open dialog three ways: one disk image, many files, or a folder. All
 * three share a pattern: fill an OPENFILENAMEW, run the modal dialog, and copy the result out only
 * when it succeeds. The folder case bends a file dialog to its purpose with a hook that mirrors
 * the current selection into the name box and subclasses the OK button, whose procedure ends the
 * dialog when that box holds an existing path. The hook and the button procedure share one global,
 * set when the dialog is ready and cleared after it returns.
 */
#include "ui/wizard/pickers.h"

#include <windows.h>
#include <commdlg.h>

#include <memory>

#include "uimodel/pickparse.h"

namespace {

constexpr DWORD kPathChars = 1024;
// Counted in wchar_t, not bytes, as nMaxFile expects.
constexpr DWORD kMultiChars = 4194304;
constexpr int kFileNameBox = 1148;
constexpr const wchar_t* kOfnProperty = L"OPENFILENAME_PARAM";

// Holds the OK button's previous window procedure while a folder dialog is open. There is one
// slot, so it serves one such dialog at a time.
WNDPROC g_pfnOkButtonProc = nullptr;

// Whether the path exists, with the file-system redirection of a 32-bit
// process on 64-bit Windows turned off for the test.
bool PathExistsUnredirected(const wchar_t* pszPath)
{
    typedef BOOL(WINAPI * DisableFn)(PVOID*);
    typedef BOOL(WINAPI * RevertFn)(PVOID);
    HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
    wchar_t szWow64[MAX_PATH];
    const bool bWow64 = ::GetSystemWow64DirectoryW(szWow64, MAX_PATH) != 0;
    auto pfnDisable = hKernel ? reinterpret_cast<DisableFn>(
                                    reinterpret_cast<void*>(::GetProcAddress(hKernel, "Wow64DisableWow64FsRedirection")))
                              : nullptr;
    auto pfnRevert = hKernel ? reinterpret_cast<RevertFn>(
                                   reinterpret_cast<void*>(::GetProcAddress(hKernel, "Wow64RevertWow64FsRedirection")))
                             : nullptr;
    PVOID pOld = nullptr;
    // Redirection is turned off only if it can also be restored, since the setting stays with the
    // calling thread. With it off, a 32-bit process asking for System32 tests the real folder
    // instead of SysWOW64.
    const bool bOff = bWow64 && pfnDisable && pfnRevert && pfnDisable(&pOld);
    const bool bExists = ::GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
    if (bOff)
        pfnRevert(pOld);
    return bExists;
}

LRESULT CALLBACK FolderPickerOkButtonProc(HWND hButton, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // A mouse release on OK accepts the folder here, because the stock handling would open the
    // folder and keep the dialog up. The message still goes on to the previous procedure
    // afterwards.
    if (nMsg == WM_LBUTTONUP) {
        HWND hDialog = ::GetParent(hButton);
        wchar_t szPath[MAX_PATH + 1] = {};
        ::GetDlgItemTextW(hDialog, kFileNameBox, szPath, MAX_PATH);
        if (szPath[0] && PathExistsUnredirected(szPath))
            ::EndDialog(hDialog, IDOK);
    }
    return g_pfnOkButtonProc ? ::CallWindowProcW(g_pfnOkButtonProc, hButton, nMsg, wParam, lParam)
                             : ::DefWindowProcW(hButton, nMsg, wParam, lParam);
}

// Runs in a child window of the Explorer-style dialog, so the real dialog and its controls are
// reached through GetParent. Returning 0 leaves default processing in place.
UINT_PTR CALLBACK FolderPickerHook(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    switch (nMsg) {
    // lParam carries the caller's OPENFILENAMEW here; keeping it as a window property lets later
    // notifications find the buffer.
    case WM_INITDIALOG:
        ::SetPropW(hWnd, kOfnProperty, reinterpret_cast<HANDLE>(lParam));
        break;
    case WM_CLOSE:
        ::RemovePropW(hWnd, kOfnProperty);
        break;
    case WM_NOTIFY: {
        const auto* pNotify = reinterpret_cast<const OFNOTIFYW*>(lParam);
        HWND hDialog = ::GetParent(hWnd);
        if (!pNotify || !hDialog)
            break;
        if (pNotify->hdr.code == CDN_INITDONE) {
            HWND hOk = ::GetDlgItem(hDialog, IDOK);
            if (hOk)
                g_pfnOkButtonProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
                    hOk, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FolderPickerOkButtonProc)));
        } else if (pNotify->hdr.code == CDN_SELCHANGE || pNotify->hdr.code == CDN_FOLDERCHANGE) {
            auto* pOfn = static_cast<OPENFILENAMEW*>(::GetPropW(hWnd, kOfnProperty));
            if (pOfn && pOfn->lpstrFile) {
                // Writes straight into the caller's lpstrFile, which BrowseForFolder reads once
                // the dialog ends. A negative result means failure, and the name box is then left
                // alone.
                const LRESULT nLength = ::SendMessageW(hDialog, CDM_GETFILEPATH, pOfn->nMaxFile,
                                                       reinterpret_cast<LPARAM>(pOfn->lpstrFile));
                if (nLength >= 0)
                    ::SendMessageW(hDialog, CDM_SETCONTROLTEXT, kFileNameBox,
                                   reinterpret_cast<LPARAM>(pOfn->lpstrFile));
            }
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

}  // namespace

bool PickImageFile(HWND hOwner, std::wstring* pPath, std::wstring* pFileName)
{
    // Cleared before the dialog opens, so a cancel or an error returns false with both strings
    // empty.
    pPath->clear();
    pFileName->clear();
    wchar_t szFile[kPathChars] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hOwner;
    ofn.lpstrFilter = L"*.iso *.wim *.esd (*.iso, *.wim, *.esd)\0*.wim;*.iso;*.esd\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = kPathChars;
    if (!::GetOpenFileNameW(&ofn))
        return false;
    *pPath = szFile;
    *pFileName = uim::FileNamePart(szFile);
    return true;
}

bool BrowseForFiles(HWND hOwner, std::vector<std::wstring>* pPaths, std::vector<std::wstring>* pNames)
{
    pPaths->clear();
    pNames->clear();
    // 8 MiB of names: kept off the stack, and made afresh for each call.
    std::unique_ptr<wchar_t[]> pBuffer(new wchar_t[kMultiChars]());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hOwner;
    ofn.lpstrFilter = L"All\0*.*\0";
    ofn.lpstrFile = pBuffer.get();
    ofn.nMaxFile = kMultiChars;
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NODEREFERENCELINKS;
    if (!::GetOpenFileNameW(&ofn))
        return false;
    // With several files picked, the buffer holds the folder, then each name, separated by nulls:
    // "C:\a", "x.txt", "y.txt". A single pick is one full path. The attribute call stops at the
    // first null, so a directory there signals the first layout; a failed lookup is treated the
    // same way.
    const DWORD dwFirst = ::GetFileAttributesW(pBuffer.get());
    const bool bFolder = dwFirst == INVALID_FILE_ATTRIBUTES || (dwFirst & FILE_ATTRIBUTE_DIRECTORY);
    uim::SplitPickedFiles(pBuffer.get(), kMultiChars, bFolder, pPaths, pNames);
    return true;
}

// Unlike the other two pickers, leaves *pPath unchanged on cancel or failure.
bool BrowseForFolder(HWND hOwner, std::wstring* pPath)
{
    wchar_t szFile[kPathChars] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hOwner;
    // The odd pattern matches no ordinary file name, so the list shows folders.
    ofn.lpstrFilter = L"Folder Only\0*.hyllllyyyy\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = kPathChars;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ENABLEHOOK | OFN_NOCHANGEDIR;
    ofn.lpfnHook = FolderPickerHook;
    const BOOL bOk = ::GetOpenFileNameW(&ofn);
    // Cleared only after the dialog has returned, as the button procedure forwards messages
    // through it until then.
    g_pfnOkButtonProc = nullptr;
    if (!bOk)
        return false;
    *pPath = szFile;
    return true;
}
