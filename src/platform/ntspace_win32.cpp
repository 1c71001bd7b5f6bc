// The real namespace: native object calls from ntdll, Win32 volume, mount
// point and registry calls. Native entries are looked up at run time, as
// the SDK ships no import library for most of them.
//
// While image mode is on (always under Wine, where a volume is the host's
// own) every call that opens a volume or a device, changes a mount point,
// loads a hive or touches a driver is refused; reading names, links,
// registry values and versions stays allowed.
#include <cwchar>
#include <vector>

#include <winternl.h>

#include "platform/device.h"
#include "platform/image/imagestate.h"
#include "platform/ntspace.h"

namespace {

constexpr ULONG kObjCaseInsensitive = 0x40;
constexpr ACCESS_MASK kQueryAccess = 0x0001;  // SYMBOLIC_LINK_QUERY, DIRECTORY_QUERY
constexpr ULONG kFileOpen = 1;
constexpr ULONG kFileSynchronousIoNonAlert = 0x20;
constexpr ULONG kFileNonDirectoryFile = 0x40;
constexpr int kFileFsSizeInformation = 3;
constexpr int kFileFsFullSizeInformation = 7;

typedef LONG(NTAPI* PFN_OPEN_OBJECT)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
typedef LONG(NTAPI* PFN_QUERY_LINK)(HANDLE, PUNICODE_STRING, PULONG);
typedef LONG(NTAPI* PFN_QUERY_DIRECTORY)(HANDLE, PVOID, ULONG, BOOLEAN, BOOLEAN, PULONG, PULONG);
typedef LONG(NTAPI* PFN_CREATE_FILE)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                     ULONG, ULONG, ULONG, PVOID, ULONG);
typedef LONG(NTAPI* PFN_DRIVER)(PUNICODE_STRING);
typedef LONG(NTAPI* PFN_QUERY_VOLUME)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, int);
typedef void(NTAPI* PFN_NT_VERSION_NUMBERS)(DWORD*, DWORD*, DWORD*);
typedef LONG(NTAPI* PFN_GET_VERSION)(OSVERSIONINFOEXW*);
typedef BOOL(WINAPI* PFN_GET_PRODUCT_INFO)(DWORD, DWORD, DWORD, DWORD, PDWORD);

// One record of NtQueryDirectoryObject.
struct DirectoryRecord {
    UNICODE_STRING Name;
    UNICODE_STRING TypeName;
};

// FILE_FS_SIZE_INFORMATION and FILE_FS_FULL_SIZE_INFORMATION.
struct FsSizeInformation {
    LARGE_INTEGER TotalAllocationUnits;
    LARGE_INTEGER AvailableAllocationUnits;
    ULONG SectorsPerAllocationUnit;
    ULONG BytesPerSector;
};
struct FsFullSizeInformation {
    LARGE_INTEGER TotalAllocationUnits;
    LARGE_INTEGER CallerAvailableAllocationUnits;
    LARGE_INTEGER ActualAvailableAllocationUnits;
    ULONG SectorsPerAllocationUnit;
    ULONG BytesPerSector;
};

void* NtProc(const char* pszName)
{
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    return hNtdll ? reinterpret_cast<void*>(GetProcAddress(hNtdll, pszName)) : nullptr;
}

// The counted string lies inside the buffer the system filled.
bool Inside(const UNICODE_STRING& str, const BYTE* pBegin, uint32_t cbBuffer)
{
    const auto* p = reinterpret_cast<const BYTE*>(str.Buffer);
    return p && p >= pBegin && p + str.Length <= pBegin + cbBuffer;
}

// A counted name over a caller's string; names longer than a counted string
// can hold are cut, which then simply finds nothing.
void InitName(UNICODE_STRING* pName, const wchar_t* psz)
{
    size_t n = wcslen(psz) * sizeof(wchar_t);
    if (n > 0xFFFC)
        n = 0xFFFC;
    pName->Length = static_cast<USHORT>(n);
    pName->MaximumLength = static_cast<USHORT>(n);
    pName->Buffer = const_cast<PWSTR>(psz);
}

void InitAttributes(OBJECT_ATTRIBUTES* pAttr, UNICODE_STRING* pName)
{
    ZeroMemory(pAttr, sizeof(*pAttr));
    pAttr->Length = sizeof(*pAttr);
    pAttr->ObjectName = pName;
    pAttr->Attributes = kObjCaseInsensitive;
}

LONG OpenObject(const char* pszFunction, const wchar_t* pszName, HANDLE* ph)
{
    auto pfn = reinterpret_cast<PFN_OPEN_OBJECT>(NtProc(pszFunction));
    if (!pfn)
        return PLAT_STATUS_INVALID_PARAMETER;
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES attr;
    InitName(&name, pszName);
    InitAttributes(&attr, &name);
    HANDLE h = nullptr;
    LONG nStatus = pfn(&h, kQueryAccess, &attr);
    if (PlatNtSuccess(nStatus))
        *ph = h;
    return nStatus;
}

// The package's kernel driver is not part of this build. Its service is
// stood in for by this layer: the driver's device names reach the standard
// disk devices (PlatCreateFile), so with no service key there is nothing to
// load and the service counts as there. A key that exists belongs to a real
// driver, which the system loads and unloads.
bool ServiceKeyExists(const wchar_t* pszServiceKey)
{
    const wchar_t* pszPrefix = L"\\Registry\\Machine\\";
    size_t nPrefix = wcslen(pszPrefix);
    if (_wcsnicmp(pszServiceKey, pszPrefix, nPrefix) != 0)
        return true;
    HKEY hKey = nullptr;
    LONG nErr = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszServiceKey + nPrefix, 0, KEY_QUERY_VALUE, &hKey);
    if (nErr == ERROR_SUCCESS)
        ::RegCloseKey(hKey);
    return nErr != ERROR_FILE_NOT_FOUND;
}

LONG CallDriver(const char* pszFunction, const wchar_t* pszServiceKey)
{
    if (!ServiceKeyExists(pszServiceKey))
        return PLAT_STATUS_SUCCESS;
    auto pfn = reinterpret_cast<PFN_DRIVER>(NtProc(pszFunction));
    if (!pfn)
        return PLAT_STATUS_INVALID_PARAMETER;
    UNICODE_STRING name;
    InitName(&name, pszServiceKey);
    return pfn(&name);
}

bool Refused()
{
    if (!ImageModeActive())
        return false;
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

class CWin32NtSpace final : public IPlatNtSpace {
public:
    bool VolumesAreImageDisks() override { return false; }

    LONG OpenSymbolicLink(const wchar_t* pszName, HANDLE* phLink) override
    {
        return OpenObject("NtOpenSymbolicLinkObject", pszName, phLink);
    }

    LONG QuerySymbolicLink(HANDLE hLink, wchar_t* pszTarget, uint32_t cbMax, uint32_t* pcbTarget) override
    {
        auto pfn = reinterpret_cast<PFN_QUERY_LINK>(NtProc("NtQuerySymbolicLinkObject"));
        if (!pfn)
            return PLAT_STATUS_INVALID_PARAMETER;
        UNICODE_STRING target;
        target.Length = 0;
        target.MaximumLength = static_cast<USHORT>(cbMax > 0xFFFE ? 0xFFFE : cbMax);
        target.Buffer = pszTarget;
        ULONG nNeed = 0;
        LONG nStatus = pfn(hLink, &target, &nNeed);
        *pcbTarget = PlatNtSuccess(nStatus) ? target.Length : nNeed;
        return nStatus;
    }

    LONG OpenDirectory(const wchar_t* pszName, HANDLE* phDirectory) override
    {
        return OpenObject("NtOpenDirectoryObject", pszName, phDirectory);
    }

    LONG QueryDirectory(HANDLE hDirectory, uint32_t cbBuffer, bool bRestartScan, ULONG* pContext,
                        std::wstring* pName, std::wstring* pType = nullptr) override
    {
        auto pfn = reinterpret_cast<PFN_QUERY_DIRECTORY>(NtProc("NtQueryDirectoryObject"));
        if (!pfn || cbBuffer < sizeof(DirectoryRecord))
            return PLAT_STATUS_INVALID_PARAMETER;
        std::vector<ULONGLONG> buf((cbBuffer + 7) / 8, 0);
        ULONG nReturned = 0;
        LONG nStatus = pfn(hDirectory, buf.data(), cbBuffer, TRUE, bRestartScan ? TRUE : FALSE, pContext, &nReturned);
        if (!PlatNtSuccess(nStatus))
            return nStatus;
        // The names must lie inside the buffer the system filled.
        const auto* pRecord = reinterpret_cast<const DirectoryRecord*>(buf.data());
        const auto* pBegin = reinterpret_cast<const BYTE*>(buf.data());
        if (!Inside(pRecord->Name, pBegin, cbBuffer) || (pType && !Inside(pRecord->TypeName, pBegin, cbBuffer)))
            return PLAT_STATUS_BUFFER_TOO_SMALL;
        pName->assign(pRecord->Name.Buffer, pRecord->Name.Length / sizeof(wchar_t));
        if (pType)
            pType->assign(pRecord->TypeName.Buffer, pRecord->TypeName.Length / sizeof(wchar_t));
        return nStatus;
    }

    BOOL CloseObject(HANDLE h) override { return ::CloseHandle(h); }

    bool HasObjectRoutines() override
    {
        for (const char* pszName : {"RtlInitUnicodeString", "ZwOpenDirectoryObject", "ZwQuerySymbolicLinkObject",
                                    "ZwQueryDirectoryObject", "ZwOpenSymbolicLinkObject", "ZwClose"})
            if (!NtProc(pszName))
                return false;
        return true;
    }

    LONG OpenFileNt(const wchar_t* pszName, DWORD dwAccess, HANDLE* phFile) override
    {
        if (Refused())
            return PLAT_STATUS_ACCESS_DENIED;
        auto pfn = reinterpret_cast<PFN_CREATE_FILE>(NtProc("NtCreateFile"));
        if (!pfn)
            return PLAT_STATUS_INVALID_PARAMETER;
        UNICODE_STRING name;
        OBJECT_ATTRIBUTES attr;
        InitName(&name, pszName);
        InitAttributes(&attr, &name);
        IO_STATUS_BLOCK iosb;
        ZeroMemory(&iosb, sizeof(iosb));
        HANDLE h = nullptr;
        LONG nStatus = pfn(&h, dwAccess | SYNCHRONIZE, &attr, &iosb, nullptr, FILE_ATTRIBUTE_NORMAL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, kFileOpen,
                           kFileSynchronousIoNonAlert | kFileNonDirectoryFile, nullptr, 0);
        if (PlatNtSuccess(nStatus))
            *phFile = h;
        return nStatus;
    }

    HANDLE OpenDosDevice(const wchar_t* pszPath, DWORD dwAccess) override
    {
        if (Refused())
            return INVALID_HANDLE_VALUE;
        return ::CreateFileW(pszPath, dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    BOOL IoControl(HANDLE h, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                   DWORD* pReturned) override
    {
        return PlatDeviceIoControl(h, dwCode, pIn, nInLen, pOut, nOutLen, pReturned);
    }

    BOOL Flush(HANDLE h) override { return PlatFlushFileBuffers(h); }

    BOOL Close(HANDLE h) override { return PlatCloseHandle(h); }

    LONG QueryFsSize(HANDLE h, bool bFull, PlatFsSize* pSize) override
    {
        auto pfn = reinterpret_cast<PFN_QUERY_VOLUME>(NtProc("NtQueryVolumeInformationFile"));
        if (!pfn)
            return PLAT_STATUS_INVALID_PARAMETER;
        IO_STATUS_BLOCK iosb;
        ZeroMemory(&iosb, sizeof(iosb));
        if (bFull) {
            FsFullSizeInformation info;
            ZeroMemory(&info, sizeof(info));
            LONG nStatus = pfn(h, &iosb, &info, sizeof(info), kFileFsFullSizeInformation);
            if (PlatNtSuccess(nStatus)) {
                pSize->nTotalUnits = info.TotalAllocationUnits.QuadPart;
                pSize->nCallerAvailableUnits = info.CallerAvailableAllocationUnits.QuadPart;
                pSize->nActualAvailableUnits = info.ActualAvailableAllocationUnits.QuadPart;
                pSize->nSectorsPerUnit = info.SectorsPerAllocationUnit;
                pSize->nBytesPerSector = info.BytesPerSector;
            }
            return nStatus;
        }
        FsSizeInformation info;
        ZeroMemory(&info, sizeof(info));
        LONG nStatus = pfn(h, &iosb, &info, sizeof(info), kFileFsSizeInformation);
        if (PlatNtSuccess(nStatus)) {
            pSize->nTotalUnits = info.TotalAllocationUnits.QuadPart;
            pSize->nCallerAvailableUnits = info.AvailableAllocationUnits.QuadPart;
            pSize->nActualAvailableUnits = info.AvailableAllocationUnits.QuadPart;
            pSize->nSectorsPerUnit = info.SectorsPerAllocationUnit;
            pSize->nBytesPerSector = info.BytesPerSector;
        }
        return nStatus;
    }

    BOOL QueryVolumeName(const wchar_t* pszMountPoint, wchar_t* pszVolume, DWORD nCapacity) override
    {
        return ::GetVolumeNameForVolumeMountPointW(pszMountPoint, pszVolume, nCapacity);
    }

    BOOL SetMountPoint(const wchar_t* pszMountPoint, const wchar_t* pszVolume) override
    {
        if (Refused())
            return FALSE;
        return ::SetVolumeMountPointW(pszMountPoint, pszVolume);
    }

    BOOL DeleteMountPoint(const wchar_t* pszMountPoint) override
    {
        if (Refused())
            return FALSE;
        return ::DeleteVolumeMountPointW(pszMountPoint);
    }

    bool GetWindowsFolder(std::wstring* pPath) override
    {
        wchar_t sz[MAX_PATH + 1] = {};
        UINT n = ::GetSystemWindowsDirectoryW(sz, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return false;
        pPath->assign(sz, n);
        return true;
    }

    bool FileExists(const wchar_t* pszPath) override
    {
        return ::GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
    }

    LONG RegOpen(const wchar_t* pszPath, bool b64BitView, PlatRegKey* phKey) override
    {
        HKEY hKey = nullptr;
        REGSAM sam = KEY_QUERY_VALUE | (b64BitView ? KEY_WOW64_64KEY : 0);
        LONG nErr = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszPath, 0, sam, &hKey);
        if (nErr == ERROR_SUCCESS)
            *phKey = hKey;
        return nErr;
    }

    LONG RegQueryString(PlatRegKey hKey, const wchar_t* pszValue, DWORD cbMax, std::wstring* pValue) override
    {
        std::vector<wchar_t> buf(cbMax / sizeof(wchar_t) + 1, 0);
        DWORD cb = cbMax;
        DWORD dwType = 0;
        LONG nErr = ::RegQueryValueExW(static_cast<HKEY>(hKey), pszValue, nullptr, &dwType,
                                       reinterpret_cast<BYTE*>(buf.data()), &cb);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        if (dwType != REG_SZ && dwType != REG_EXPAND_SZ)
            return ERROR_INVALID_DATA;
        size_t nChars = cb / sizeof(wchar_t);
        if (nChars >= buf.size())
            nChars = buf.size() - 1;
        pValue->assign(buf.data(), wcsnlen(buf.data(), nChars));
        return ERROR_SUCCESS;
    }

    LONG RegQueryDword(PlatRegKey hKey, const wchar_t* pszValue, DWORD* pValue) override
    {
        DWORD dw = 0;
        DWORD cb = sizeof(dw);
        DWORD dwType = 0;
        LONG nErr = ::RegQueryValueExW(static_cast<HKEY>(hKey), pszValue, nullptr, &dwType,
                                       reinterpret_cast<BYTE*>(&dw), &cb);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        if (dwType != REG_DWORD || cb != sizeof(dw))
            return ERROR_INVALID_DATA;
        *pValue = dw;
        return ERROR_SUCCESS;
    }

    void RegClose(PlatRegKey hKey) override { ::RegCloseKey(static_cast<HKEY>(hKey)); }

    LONG LoadHive(const wchar_t* pszKeyName, const wchar_t* pszHiveFile) override
    {
        if (Refused())
            return ERROR_ACCESS_DENIED;
        return ::RegLoadKeyW(HKEY_LOCAL_MACHINE, pszKeyName, pszHiveFile);
    }

    LONG UnloadHive(const wchar_t* pszKeyName) override
    {
        if (Refused())
            return ERROR_ACCESS_DENIED;
        return ::RegUnLoadKeyW(HKEY_LOCAL_MACHINE, pszKeyName);
    }

    bool EnablePrivilege(DWORD dwLuid) override
    {
        HANDLE hToken = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), MAXIMUM_ALLOWED, &hToken))
            return false;
        TOKEN_PRIVILEGES tp;
        ZeroMemory(&tp, sizeof(tp));
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Luid.LowPart = dwLuid;
        tp.Privileges[0].Luid.HighPart = 0;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        BOOL bOk = ::AdjustTokenPrivileges(hToken, FALSE, &tp, sizeof(tp), nullptr, nullptr);
        // A privilege the token does not hold "succeeds" with this code.
        bool bEnabled = bOk && ::GetLastError() != ERROR_NOT_ALL_ASSIGNED;
        ::CloseHandle(hToken);
        return bEnabled;
    }

    LONG LoadDriver(const wchar_t* pszServiceKey) override
    {
        if (Refused())
            return PLAT_STATUS_ACCESS_DENIED;
        return CallDriver("NtLoadDriver", pszServiceKey);
    }

    LONG UnloadDriver(const wchar_t* pszServiceKey) override
    {
        if (Refused())
            return PLAT_STATUS_ACCESS_DENIED;
        return CallDriver("NtUnloadDriver", pszServiceKey);
    }

    PlatNtVersionResult GetNtVersionNumbers(DWORD* pMajor, DWORD* pMinor, DWORD* pBuild) override
    {
        HMODULE hNtdll = ::LoadLibraryW(L"ntdll.dll");
        if (!hNtdll)
            return PlatNtVersion_NoLibrary;
        auto pfn = reinterpret_cast<PFN_NT_VERSION_NUMBERS>(
            reinterpret_cast<void*>(::GetProcAddress(hNtdll, "RtlGetNtVersionNumbers")));
        if (!pfn) {
            ::FreeLibrary(hNtdll);
            return PlatNtVersion_NoFunction;
        }
        DWORD nMajor = 0, nMinor = 0, nBuild = 0;
        pfn(&nMajor, &nMinor, &nBuild);
        ::FreeLibrary(hNtdll);
        *pMajor = nMajor;
        *pMinor = nMinor;
        // The top four bits tell a free build from a checked one.
        *pBuild = nBuild & 0x0FFFFFFFu;
        return PlatNtVersion_Ok;
    }

    bool GetVersionInfo(DWORD* pMajor, DWORD* pMinor, DWORD* pBuild) override
    {
        OSVERSIONINFOW info;
        ZeroMemory(&info, sizeof(info));
        info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!::GetVersionExW(&info))
            return false;
#pragma GCC diagnostic pop
        *pMajor = info.dwMajorVersion;
        *pMinor = info.dwMinorVersion;
        *pBuild = info.dwBuildNumber;
        return true;
    }

    bool GetProductType(DWORD* pType) override
    {
        auto pfnVersion = reinterpret_cast<PFN_GET_VERSION>(NtProc("RtlGetVersion"));
        if (!pfnVersion)
            return false;
        OSVERSIONINFOEXW info;
        ZeroMemory(&info, sizeof(info));
        info.dwOSVersionInfoSize = sizeof(info);
        if (!PlatNtSuccess(pfnVersion(&info)))
            return false;
        HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
        auto pfnProduct = hKernel ? reinterpret_cast<PFN_GET_PRODUCT_INFO>(
                                        reinterpret_cast<void*>(::GetProcAddress(hKernel, "GetProductInfo")))
                                  : nullptr;
        if (!pfnProduct)
            return false;
        DWORD dwType = 0;
        if (!pfnProduct(info.dwMajorVersion, info.dwMinorVersion, 0, 0, &dwType))
            return false;
        *pType = dwType;
        return true;
    }
};

} // namespace

IPlatNtSpace* PlatGetWin32NtSpace()
{
    static CWin32NtSpace s_space;
    return &s_space;
}
