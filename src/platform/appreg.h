// The registry as the application catalogue reads it: the uninstall keys of
// the machine and of the current user, in either registry view, plus the
// system's known folders that no move may take.
//
// Three implementations stand behind this seam:
//  - Win32 (windows build): RegOpenKeyExW with read access and the view's
//    WOW64 flag, RegEnumKeyExW, RegQueryValueExW; the known folders from the
//    shell and the profile list.
//  - Linux build: no registry (every open fails with ERROR_FILE_NOT_FOUND)
//    and the Windows defaults as known folders.
//  - CMemAppRegistry (appreg_mem.h): an in-memory registry that tests fill.
// Results are Win32 error codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win.h"

#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2u
#endif
#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259u
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234u
#endif

enum class PlatRegRoot { LocalMachine, CurrentUser };

// An open key of this seam; owned by the implementation that made it.
typedef void* PlatAppKey;

class IPlatAppRegistry {
public:
    virtual ~IPlatAppRegistry() = default;
    // Opens root\path for reading in the 64-bit view (b64BitView) or the 32-bit one.
    virtual LONG Open(PlatRegRoot root, const std::wstring& strPath, bool b64BitView, PlatAppKey* phKey) = 0;
    // The name of sub-key nIndex (names of up to nMaxUnits units);
    // ERROR_NO_MORE_ITEMS after the last.
    virtual LONG EnumSubKey(PlatAppKey hKey, DWORD nIndex, DWORD nMaxUnits, std::wstring* pName) = 0;
    // A value's type and raw bytes, at most cbMax of them (ERROR_MORE_DATA
    // when it is longer); ERROR_FILE_NOT_FOUND when missing.
    virtual LONG QueryValue(PlatAppKey hKey, const std::wstring& strName, DWORD cbMax, DWORD* pType,
                            std::vector<uint8_t>* pData) = 0;
    virtual void Close(PlatAppKey hKey) = 0;
    // The system's own folders, as full paths ("C:\Windows", "C:\Users\bob"):
    // the Windows folder, the program folders, the common data folder, the
    // profiles' folder and every profile.
    virtual std::vector<std::wstring> KnownFolders() = 0;
};

// A test's replacement, else the host's.
IPlatAppRegistry* PlatGetAppRegistry();
// Installs a replacement; null restores the host's. Returns the one before.
IPlatAppRegistry* PlatSetAppRegistry(IPlatAppRegistry* pRegistry);
IPlatAppRegistry* PlatGetHostAppRegistry();

class CScopedAppRegistry {
public:
    explicit CScopedAppRegistry(IPlatAppRegistry* p) : m_pPrevious(PlatSetAppRegistry(p)) {}
    ~CScopedAppRegistry() { PlatSetAppRegistry(m_pPrevious); }
    CScopedAppRegistry(const CScopedAppRegistry&) = delete;
    CScopedAppRegistry& operator=(const CScopedAppRegistry&) = delete;

private:
    IPlatAppRegistry* m_pPrevious;
};
