// What the environment tests ask of the running Windows: the version that
// GetVersionEx reports, the values of the CurrentVersion registry key, the
// processor architecture, the token's administrator group, the display. The
// real answers come from Win32 in the windows build; the Linux build has no
// Windows to ask and says so (no version, no registry values). Tests install
// a replacement that answers what a case needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win.h"

struct PlatOsVersion {
    DWORD dwMajor = 0;
    DWORD dwMinor = 0;
    DWORD dwBuild = 0;
    DWORD dwPlatformId = 0;    // 2: VER_PLATFORM_WIN32_NT
    uint8_t nProductType = 0;  // 1 workstation, 2 domain controller, 3 server
};

// One value of HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion".
struct PlatRegValue {
    DWORD dwType = 0;  // REG_SZ 1, REG_DWORD 4
    std::vector<uint8_t> vecData;
};

class IPlatOsEnv {
public:
    virtual ~IPlatOsEnv() = default;
    // GetVersionExW, with the extended structure when bEx; false when it fails.
    virtual bool GetVersionEx(PlatOsVersion* pVersion, bool bEx) = 0;
    // -1 when the CurrentVersion key cannot be opened, 0 when the value is
    // missing or larger than cbMax bytes, 1 when read.
    virtual int ReadCurrentVersionValue(const wchar_t* pszName, DWORD cbMax, PlatRegValue* pValue) = 0;
    // GetNativeSystemInfo's processor architecture; false when the function is missing.
    virtual bool GetNativeArchitecture(WORD* pArchitecture) = 0;
    // GetSystemWow64DirectoryW succeeds.
    virtual bool HasWow64Directory() = 0;
    // The thread's (or else the process's) token holds the Administrators
    // group enabled (a deny-only group does not count).
    virtual bool IsAdminToken() = 0;
    // GetSystemMetrics(SM_CLEANBOOT).
    virtual int GetCleanBoot() = 0;
    // The screen's horizontal logical DPI, 0 when there is no screen.
    virtual int GetScreenDpiX() = 0;
    // GetVersion's top bit is clear (an NT system).
    virtual bool IsNtPlatform() = 0;
    // A string value under HKEY_LOCAL_MACHINE: -1 when the key cannot be
    // opened, 0 when the value is missing or no string, 1 when read.
    virtual int ReadMachineString(const wchar_t* pszKey, const wchar_t* pszValue, std::wstring* pOut) = 0;
    // The common application-data folder (CSIDL_COMMON_APPDATA); empty when
    // the system has none.
    virtual std::wstring GetCommonAppDataFolder() = 0;
};

// The real environment or the replacement a test installed.
IPlatOsEnv* PlatGetOsEnv();
// Installs a replacement; null restores the real one. Returns the previous replacement.
IPlatOsEnv* PlatSetOsEnv(IPlatOsEnv* pEnv);

constexpr WORD PLAT_ARCH_AMD64 = 9;
