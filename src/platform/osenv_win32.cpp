/*
 * Answers the environment questions by asking Win32 afresh on every call, so the one static object
 * carries no state and its methods can be called in any order. A failed call comes back as the
 * value the interface names for it: false, -1, 0 or an empty string. Handles, keys and SIDs are
 * released before the method that took them returns.
 */
#include "platform/osenv.h"

#include <memory>

#include <shlobj.h>

namespace {

class CWin32OsEnv : public IPlatOsEnv {
public:
    bool GetVersionEx(PlatOsVersion* pVersion, bool bEx) override
    {
        OSVERSIONINFOEXW info;
        ZeroMemory(&info, sizeof(info));
        // The size tells GetVersionExW which structure it was given. The short form ends before
        // wProductType, which is why nProductType is reported as 0 without bEx.
        info.dwOSVersionInfoSize = bEx ? sizeof(OSVERSIONINFOEXW) : sizeof(OSVERSIONINFOW);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)))
            return false;
#pragma GCC diagnostic pop
        pVersion->dwMajor = info.dwMajorVersion;
        pVersion->dwMinor = info.dwMinorVersion;
        pVersion->dwBuild = info.dwBuildNumber;
        pVersion->dwPlatformId = info.dwPlatformId;
        pVersion->nProductType = bEx ? info.wProductType : 0;
        return true;
    }

    int ReadCurrentVersionValue(const wchar_t* pszName, DWORD cbMax, PlatRegValue* pValue) override
    {
        HKEY hKey = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                            KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
            return -1;
        // The buffer is exactly cbMax bytes, so a larger value makes the query fail and ends as 0,
        // never as a cut-off value.
        pValue->vecData.assign(cbMax, 0);
        DWORD cb = cbMax;
        DWORD dwType = 0;
        const LONG nResult = ::RegQueryValueExW(hKey, pszName, nullptr, &dwType, pValue->vecData.data(), &cb);
        ::RegCloseKey(hKey);
        if (nResult != ERROR_SUCCESS) {
            pValue->vecData.clear();
            return 0;
        }
        // The query has put the stored byte count in cb: a REG_DWORD read with cbMax 64 shrinks
        // the vector to 4 bytes.
        pValue->vecData.resize(cb);
        pValue->dwType = dwType;
        return 1;
    }

    bool GetNativeArchitecture(WORD* pArchitecture) override
    {
        typedef void(WINAPI * PFN)(LPSYSTEM_INFO);
        // The function is looked up at run time so that the program still loads where it is
        // missing. GetModuleHandleW adds no reference, so there is nothing to free.
        HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
        auto pfn = hKernel ? reinterpret_cast<PFN>(reinterpret_cast<void*>(::GetProcAddress(hKernel, "GetNativeSystemInfo")))
                           : nullptr;
        if (!pfn)
            return false;
        SYSTEM_INFO info;
        ZeroMemory(&info, sizeof(info));
        pfn(&info);
        *pArchitecture = info.wProcessorArchitecture;
        return true;
    }

    bool HasWow64Directory() override
    {
        wchar_t sz[MAX_PATH];
        // Only success matters, not the path: the call returns 0 on failure, as on a 32-bit
        // Windows.
        return ::GetSystemWow64DirectoryW(sz, MAX_PATH) != 0;
    }

    bool IsAdminToken() override
    {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID pAdmins = nullptr;
        if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                        &pAdmins))
            return false;
        HANDLE hToken = nullptr;
        // A thread has its own token only while it impersonates; otherwise the first call fails
        // and the process token is used.
        if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_READ | TOKEN_DUPLICATE, TRUE, &hToken) &&
            !::OpenProcessToken(::GetCurrentProcess(), TOKEN_READ | TOKEN_DUPLICATE, &hToken)) {
            ::FreeSid(pAdmins);
            return false;
        }
        bool bAdmin = false;
        DWORD cb = 0;
        ::GetTokenInformation(hToken, TokenGroups, nullptr, 0, &cb);
        // The call above only asks for the size: it fails, but leaves the needed byte count in cb.
        if (cb) {
            std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[cb]());
            if (block && ::GetTokenInformation(hToken, TokenGroups, block.get(), cb, &cb)) {
                const auto* pGroups = reinterpret_cast<const TOKEN_GROUPS*>(block.get());
                for (DWORD i = 0; i < pGroups->GroupCount && !bAdmin; ++i) {
                    const DWORD dwAttr = pGroups->Groups[i].Attributes;
                    // Membership alone is not enough. The filtered token of an administrator who
                    // is not elevated lists the group as deny-only, and that yields false.
                    bAdmin = ::EqualSid(pGroups->Groups[i].Sid, pAdmins) &&
                             (dwAttr & (SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT)) != 0 &&
                             (dwAttr & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
                }
            }
        }
        ::CloseHandle(hToken);
        ::FreeSid(pAdmins);
        return bAdmin;
    }

    int GetCleanBoot() override { return ::GetSystemMetrics(SM_CLEANBOOT); }

    int GetScreenDpiX() override
    {
        HDC hDc = ::GetDC(nullptr);
        if (!hDc)
            return 0;
        const int nDpi = ::GetDeviceCaps(hDc, LOGPIXELSX);
        ::ReleaseDC(nullptr, hDc);
        return nDpi;
    }

    bool IsNtPlatform() override
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        return (::GetVersion() & 0x80000000u) == 0;
#pragma GCC diagnostic pop
    }

    int ReadMachineString(const wchar_t* pszKey, const wchar_t* pszValue, std::wstring* pOut) override
    {
        HKEY hKey = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            return -1;
        wchar_t sz[1024];
        // One character is held back because registry strings may be stored without a terminator.
        // At most 2046 bytes arrive, so the index written below is at most 1023; a longer value
        // fails the query and gives 0.
        DWORD cb = sizeof(sz) - sizeof(wchar_t);
        DWORD dwType = 0;
        const LONG nResult = ::RegQueryValueExW(hKey, pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(sz), &cb);
        ::RegCloseKey(hKey);
        if (nResult != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ))
            return 0;
        sz[cb / sizeof(wchar_t)] = 0;
        *pOut = sz;
        return 1;
    }

    std::wstring GetCommonAppDataFolder() override
    {
        wchar_t sz[MAX_PATH] = L"";
        if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, sz)))
            return std::wstring();
        return sz;
    }
};

} // namespace

IPlatOsEnv* PlatRealOsEnv()
{
    // Built on the first call and kept until the process ends; callers must not delete it.
    static CWin32OsEnv s_env;
    return &s_env;
}
