#include "console/errcodetext.h"

#include "engine/report/logfile.h"
#include "platform/win.h"

#ifdef _WIN32

namespace {

const wchar_t* const kAutoplayKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers";
const wchar_t* const kAutoplayValue = L"DisableAutoplay";

// What the user had before our first switch-off: restoring it instead of
// writing 0 keeps a user who turned AutoPlay off from finding it on.
bool g_bSaved = false;
bool g_bHadValue = false;
DWORD g_dwOldValue = 0;

} // namespace

int SetAutoPlayHandle(int bEnable)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kAutoplayKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &hKey, nullptr) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to open registry key in SetAutoPlayHandle.", ZX_LOC);
        return 0;
    }
    LONG lResult;
    if (!bEnable) {
        if (!g_bSaved) {
            DWORD dwType = 0, dwValue = 0, cb = sizeof(dwValue);
            g_bHadValue = RegQueryValueExW(hKey, kAutoplayValue, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue),
                                           &cb) == ERROR_SUCCESS && dwType == REG_DWORD;
            g_dwOldValue = dwValue;
            g_bSaved = true;
        }
        const DWORD dwOne = 1;
        lResult = RegSetValueExW(hKey, kAutoplayValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwOne),
                                 sizeof(dwOne));
    } else if (g_bSaved && !g_bHadValue) {
        lResult = RegDeleteValueW(hKey, kAutoplayValue);
        if (lResult == ERROR_FILE_NOT_FOUND)
            lResult = ERROR_SUCCESS;
        g_bSaved = false;
    } else {
        const DWORD dwValue = g_bSaved ? g_dwOldValue : 0;
        lResult = RegSetValueExW(hKey, kAutoplayValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                                 sizeof(dwValue));
        g_bSaved = false;
    }
    RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Set key value failed in SetAutoPlayHandle.", ZX_LOC);
        return 0;
    }
    return 1;
}

#else

int SetAutoPlayHandle(int)
{
    return 1;
}

#endif
