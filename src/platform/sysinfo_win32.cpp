#include "platform/sysinfo.h"

#include <vector>

#include "platform/sysinfo_internal.h"

std::wstring PlatGetModulePathReal()
{
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size())
            return std::wstring(buf.data(), n);
        if (buf.size() >= 32768)
            return std::wstring(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

void PlatOutputDebugStringSystem(const char* pszText)
{
    OutputDebugStringA(pszText);
}

DWORD PlatGetLastError()
{
    return GetLastError();
}

void PlatSetLastError(DWORD dwError)
{
    SetLastError(dwError);
}

int PlatGetMemoryStatus(PlatMemoryStatus* pStatus)
{
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof(ms);
    if (!GlobalMemoryStatusEx(&ms)) {
        *pStatus = {0, 0};
        return 0;
    }
    pStatus->ullTotalPhys = ms.ullTotalPhys;
    pStatus->ullAvailPhys = ms.ullAvailPhys;
    return 1;
}

int PlatRegReadStringA(HKEY hKey, const char* pszValue, DWORD cbBuffer, std::string* pOut)
{
    pOut->clear();
    std::vector<char> buf(cbBuffer + 1, '\0');
    DWORD dwType = 0;
    DWORD cb = cbBuffer;
    LONG rc = RegQueryValueExA(hKey, pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(buf.data()), &cb);
    if (rc != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ))
        return 0;
    // The value may or may not carry its terminating zero; the buffer has one more byte.
    buf[cb < cbBuffer ? cb : cbBuffer] = '\0';
    pOut->assign(buf.data());
    return 1;
}

int PlatGetOsInfo(PlatOsInfo* pInfo)
{
    *pInfo = PlatOsInfo{};
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ,
                      &hKey) != ERROR_SUCCESS)
        return 0;
    PlatRegReadStringA(hKey, "ProductName", 128, &pInfo->strProductName);
    PlatRegReadStringA(hKey, "CSDVersion", 128, &pInfo->strServicePack);
    PlatRegReadStringA(hKey, "CurrentVersion", 8, &pInfo->strVersion);
    PlatRegReadStringA(hKey, "SystemRoot", 256, &pInfo->strSystemRoot);
    RegCloseKey(hKey);

    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                      KEY_READ, &hKey) != ERROR_SUCCESS)
        return 0;
    PlatRegReadStringA(hKey, "PROCESSOR_ARCHITECTURE", 32, &pInfo->strProcessorArch);
    PlatRegReadStringA(hKey, "NUMBER_OF_PROCESSORS", 4, &pInfo->strProcessorCount);
    RegCloseKey(hKey);
    return 1;
}
