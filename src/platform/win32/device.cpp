// Windows: image mode when ZELTRIX_DISKS is set (or a test set a disk list),
// and always under Wine, where a physical drive is the host's own disk.
// Otherwise the real devices: the disk driver's names fall back to
// "\\.\PhysicalDriveN" when the driver is not there.
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

#include <winternl.h>

#include "logfile.h"
#include "platform/device.h"
#include "platform/image/imagestate.h"

namespace {

// A name of the device namespace rather than a file: "\\.\...", "\??\...",
// "\Device\...", and "\\?\..." unless it is a long file path ("\\?\C:\...").
bool IsDeviceName(const wchar_t* p)
{
    if (p[0] != L'\\')
        return false;
    if (p[1] == L'\\' && p[2] == L'.' && p[3] == L'\\')
        return true;
    if (p[1] == L'\\' && p[2] == L'?' && p[3] == L'\\')
        return !(iswalpha(p[4]) && p[5] == L':' && p[6] == L'\\');
    if (p[1] == L'?' && p[2] == L'?' && p[3] == L'\\')
        return true;
    return _wcsnicmp(p, L"\\Device\\", 8) == 0;
}

// "\\.\zurer\DRd\DISKn" -> n, for the fallback to the plain disk name.
bool DriverDiskNumber(const wchar_t* p, unsigned* pDisk)
{
    unsigned nDr = 0, nDisk = 0;
    wchar_t chEnd = 0;
    if (_wcsnicmp(p, L"\\\\.\\zurer\\DR", 12) != 0)
        return false;
    if (swscanf(p + 12, L"%u\\DISK%u%lc", &nDr, &nDisk, &chEnd) != 2)
        return false;
    *pDisk = nDisk;
    return true;
}

typedef LONG(NTAPI* PFN_OPEN_OBJECT)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
typedef LONG(NTAPI* PFN_QUERY_LINK)(HANDLE, PUNICODE_STRING, PULONG);
typedef LONG(NTAPI* PFN_QUERY_DIRECTORY)(HANDLE, PVOID, ULONG, BOOLEAN, BOOLEAN, PULONG, PULONG);
typedef LONG(NTAPI* PFN_CLOSE)(HANDLE);
typedef LONG(NTAPI* PFN_GET_VERSION)(PRTL_OSVERSIONINFOW);

struct DirectoryEntry {
    UNICODE_STRING Name;
    UNICODE_STRING TypeName;
};

// An export of ntdll, or null; the caller casts it to the entry's own type.
void* NtProc(const char* pszName)
{
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    return hNtdll ? reinterpret_cast<void*>(GetProcAddress(hNtdll, pszName)) : nullptr;
}

void InitName(UNICODE_STRING* pName, const wchar_t* psz)
{
    size_t n = wcslen(psz) * sizeof(wchar_t);
    pName->Length = static_cast<USHORT>(n);
    pName->MaximumLength = static_cast<USHORT>(n + sizeof(wchar_t));
    pName->Buffer = const_cast<PWSTR>(psz);
}

void InitAttributes(OBJECT_ATTRIBUTES* pAttr, UNICODE_STRING* pName)
{
    ZeroMemory(pAttr, sizeof(*pAttr));
    pAttr->Length = sizeof(*pAttr);
    pAttr->ObjectName = pName;
    pAttr->Attributes = 0x40;  // OBJ_CASE_INSENSITIVE
}

// Decimal number at p, -1 when there is none.
int32_t LeadingNumber(const wchar_t* p, size_t nLen)
{
    int64_t n = 0;
    size_t i = 0;
    for (; i < nLen && i < 9 && p[i] >= L'0' && p[i] <= L'9'; ++i)
        n = n * 10 + (p[i] - L'0');
    return i == 0 ? -1 : static_cast<int32_t>(n);
}

int32_t RealDiskDrNumber(uint32_t nDisk)
{
    auto pfnOpenLink = reinterpret_cast<PFN_OPEN_OBJECT>(NtProc("NtOpenSymbolicLinkObject"));
    auto pfnQueryLink = reinterpret_cast<PFN_QUERY_LINK>(NtProc("NtQuerySymbolicLinkObject"));
    auto pfnOpenDir = reinterpret_cast<PFN_OPEN_OBJECT>(NtProc("NtOpenDirectoryObject"));
    auto pfnQueryDir = reinterpret_cast<PFN_QUERY_DIRECTORY>(NtProc("NtQueryDirectoryObject"));
    auto pfnClose = reinterpret_cast<PFN_CLOSE>(NtProc("NtClose"));
    if (!pfnOpenLink || !pfnQueryLink || !pfnOpenDir || !pfnQueryDir || !pfnClose)
        return -1;

    wchar_t szName[64];
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES attr;
    HANDLE h = nullptr;

    // The partition-0 link points at the disk's device object "...\DRn".
    swprintf(szName, 64, L"\\Device\\Harddisk%u\\Partition0", nDisk);
    InitName(&name, szName);
    InitAttributes(&attr, &name);
    if (pfnOpenLink(&h, 0x0001 /* SYMBOLIC_LINK_QUERY */, &attr) >= 0) {
        wchar_t szTarget[128] = {};
        UNICODE_STRING target;
        target.Length = 0;
        target.MaximumLength = sizeof(szTarget) - sizeof(wchar_t);
        target.Buffer = szTarget;
        ULONG nLen = 0;
        LONG nStatus = pfnQueryLink(h, &target, &nLen);
        pfnClose(h);
        if (nStatus >= 0) {
            std::wstring str(target.Buffer, target.Length / sizeof(wchar_t));
            size_t nAt = str.find(L"\\DR");
            if (nAt != std::wstring::npos) {
                int32_t nDr = LeadingNumber(str.c_str() + nAt + 3, str.size() - nAt - 3);
                if (nDr >= 0)
                    return nDr;
            }
        }
    }

    // Otherwise the disk's object directory holds an entry "DRn".
    swprintf(szName, 64, L"\\Device\\Harddisk%u", nDisk);
    InitName(&name, szName);
    InitAttributes(&attr, &name);
    if (pfnOpenDir(&h, 0x0001 /* DIRECTORY_QUERY */, &attr) < 0)
        return -1;
    int32_t nResult = -1;
    alignas(8) BYTE buf[4096];
    ULONG nContext = 0, nReturned = 0;
    BOOLEAN bRestart = TRUE;
    while (nResult < 0 && pfnQueryDir(h, buf, sizeof(buf), TRUE, bRestart, &nContext, &nReturned) >= 0) {
        bRestart = FALSE;
        const auto* pEntry = reinterpret_cast<const DirectoryEntry*>(buf);
        size_t nChars = pEntry->Name.Length / sizeof(wchar_t);
        const wchar_t* p = pEntry->Name.Buffer;
        if (p && nChars >= 2 && nChars < 6 && towupper(p[0]) == L'D' && towupper(p[1]) == L'R')
            nResult = LeadingNumber(p + 2, nChars - 2);
    }
    pfnClose(h);
    return nResult;
}

bool RealIsWinPE()
{
    wchar_t szWindows[MAX_PATH] = {};
    if (GetSystemWindowsDirectoryW(szWindows, MAX_PATH) == 0)
        return false;
    wchar_t szFirst[] = L"C:\\Windows\\System32\\ntdll.dll";
    wchar_t szSecond[] = L"C:\\WinNT\\System32\\ntdll.dll";
    szFirst[0] = szSecond[0] = szWindows[0];
    if (GetFileAttributesW(szFirst) == INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(szSecond) == INVALID_FILE_ATTRIBUTES)
        return true;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control", 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    wchar_t szOptions[513] = {};
    DWORD cbData = 1024;
    DWORD dwType = 0;
    LONG nErr = RegQueryValueExW(hKey, L"SystemStartOptions", nullptr, &dwType, reinterpret_cast<BYTE*>(szOptions),
                                 &cbData);
    RegCloseKey(hKey);
    if (nErr != ERROR_SUCCESS)
        return false;
    std::wstring str(szOptions);
    for (wchar_t& c : str)
        c = static_cast<wchar_t>(towlower(c));
    return str.find(L"winpe") != std::wstring::npos || str.find(L".wim") != std::wstring::npos;
}

} // namespace

bool PlatRunsUnderWine()
{
    return NtProc("wine_get_version") != nullptr;
}

HANDLE PlatCreateFile(const wchar_t* pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition, DWORD dwFlags)
{
    if (!pszPath || !*pszPath) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool bDevice = IsDeviceName(pszPath);
    if (bDevice && ImageModeActive())
        return ImageCreateDevice(pszPath, dwAccess);
    HANDLE h = CreateFileW(pszPath, dwAccess, dwShare, nullptr, dwDisposition, dwFlags, nullptr);
    unsigned nDisk = 0;
    if (h == INVALID_HANDLE_VALUE && bDevice && DriverDiskNumber(pszPath, &nDisk)) {
        DWORD dwErr = GetLastError();
        if (dwErr == ERROR_FILE_NOT_FOUND || dwErr == ERROR_PATH_NOT_FOUND) {
            wchar_t szDisk[40];
            swprintf(szDisk, 40, L"\\\\.\\PhysicalDrive%u", nDisk);
            h = CreateFileW(szDisk, dwAccess, dwShare, nullptr, dwDisposition, dwFlags, nullptr);
        }
    }
    return h;
}

BOOL PlatDeviceIoControl(HANDLE h, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                         DWORD* pReturned)
{
    if (ImageIsHandle(h))
        return ImageDeviceIoControl(h, dwCode, pIn, nInLen, pOut, nOutLen, pReturned);
    DWORD dwDummy = 0;
    return DeviceIoControl(h, dwCode, const_cast<void*>(pIn), nInLen, pOut, nOutLen,
                           pReturned ? pReturned : &dwDummy, nullptr);
}

BOOL PlatSetFilePointerEx(HANDLE h, LONGLONG nDistance, LONGLONG* pNewPos, DWORD dwMethod)
{
    if (ImageIsHandle(h))
        return ImageSetFilePointerEx(h, nDistance, pNewPos, dwMethod);
    LARGE_INTEGER liDistance, liNew;
    liDistance.QuadPart = nDistance;
    liNew.QuadPart = 0;
    BOOL bOk = SetFilePointerEx(h, liDistance, &liNew, dwMethod);
    if (bOk && pNewPos)
        *pNewPos = liNew.QuadPart;
    return bOk;
}

BOOL PlatReadFile(HANDLE h, void* pBuf, DWORD nLen, DWORD* pRead)
{
    if (ImageIsHandle(h))
        return ImageReadFile(h, pBuf, nLen, pRead);
    DWORD dwDummy = 0;
    return ReadFile(h, pBuf, nLen, pRead ? pRead : &dwDummy, nullptr);
}

BOOL PlatWriteFile(HANDLE h, const void* pBuf, DWORD nLen, DWORD* pWritten)
{
    if (ImageIsHandle(h))
        return ImageWriteFile(h, pBuf, nLen, pWritten);
    DWORD dwDummy = 0;
    return WriteFile(h, pBuf, nLen, pWritten ? pWritten : &dwDummy, nullptr);
}

BOOL PlatFlushFileBuffers(HANDLE h)
{
    if (ImageIsHandle(h))
        return ImageFlushFileBuffers(h);
    return FlushFileBuffers(h);
}

BOOL PlatCloseHandle(HANDLE h)
{
    if (ImageIsHandle(h))
        return ImageCloseHandle(h);
    return CloseHandle(h);
}

DWORD PlatGetLogicalDrives()
{
    return ImageModeActive() ? ImageLogicalDrives() : GetLogicalDrives();
}

DWORD PlatGetOsMajorVersion()
{
    if (ImageModeActive())
        return ImageOsMajorVersion();
    auto pfnGetVersion = reinterpret_cast<PFN_GET_VERSION>(NtProc("RtlGetVersion"));
    RTL_OSVERSIONINFOW info;
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    if (pfnGetVersion && pfnGetVersion(&info) >= 0)
        return info.dwMajorVersion;
    return 0;
}

bool PlatIsImageMode()
{
    return ImageModeActive();
}

int32_t PlatGetDiskDrNumber(uint32_t nDisk)
{
    if (ImageModeActive()) {
        ImageDiskSpec spec;
        return PlatGetImageDiskSpec(nDisk, &spec) ? static_cast<int32_t>(nDisk) : -1;
    }
    return RealDiskDrNumber(nDisk);
}

bool PlatIsWinPE()
{
    return ImageModeActive() ? false : RealIsWinPE();
}
