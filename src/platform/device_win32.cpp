// Windows: image mode when ZELTRIX_DISKS is set (or a test set a disk list),
// and always under Wine, where a physical drive is the host's own disk.
// Otherwise the real devices: the disk driver's names fall back to
// "\\.\PhysicalDriveN" when the driver is not there.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>

#include <winternl.h>

#include "platform/device.h"
#include "platform/image/imagestate.h"

namespace {

// The drive geometry of the real devices, asked once per handle: every sector
// transfer needs the sector size. A close, or a call that makes the system
// read the disk's properties again, forgets it.
struct GeometryCache {
    std::mutex mutex;
    std::map<HANDLE, DISK_GEOMETRY> mapGeometry;
};

GeometryCache& Geometries()
{
    static GeometryCache s_cache;
    return s_cache;
}

bool CachedGeometry(HANDLE h, void* pOut, DWORD nOutLen, DWORD* pReturned)
{
    if (nOutLen < sizeof(DISK_GEOMETRY))
        return false;
    GeometryCache& c = Geometries();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.mapGeometry.find(h);
    if (it == c.mapGeometry.end())
        return false;
    std::memcpy(pOut, &it->second, sizeof(DISK_GEOMETRY));
    if (pReturned)
        *pReturned = sizeof(DISK_GEOMETRY);
    return true;
}

void KeepGeometry(HANDLE h, const void* pGeometry)
{
    GeometryCache& c = Geometries();
    std::lock_guard<std::mutex> lock(c.mutex);
    std::memcpy(&c.mapGeometry[h], pGeometry, sizeof(DISK_GEOMETRY));
}

void ForgetGeometry(HANDLE h)
{
    GeometryCache& c = Geometries();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.mapGeometry.erase(h);
}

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

typedef LONG(NTAPI* PFN_GET_VERSION)(PRTL_OSVERSIONINFOW);

// An export of ntdll, or null; the caller casts it to the entry's own type.
void* NtProc(const char* pszName)
{
    HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
    return hNtdll ? reinterpret_cast<void*>(GetProcAddress(hNtdll, pszName)) : nullptr;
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
    if (dwCode == IOCTL_DISK_GET_DRIVE_GEOMETRY && pOut && CachedGeometry(h, pOut, nOutLen, pReturned))
        return TRUE;
    if (dwCode == IOCTL_DISK_UPDATE_PROPERTIES || dwCode == IOCTL_DISK_SET_DRIVE_LAYOUT ||
        dwCode == IOCTL_DISK_SET_DRIVE_LAYOUT_EX)
        ForgetGeometry(h);
    DWORD dwDummy = 0;
    DWORD* pDone = pReturned ? pReturned : &dwDummy;
    const BOOL bOk = DeviceIoControl(h, dwCode, const_cast<void*>(pIn), nInLen, pOut, nOutLen, pDone, nullptr);
    if (bOk && dwCode == IOCTL_DISK_GET_DRIVE_GEOMETRY && pOut && *pDone >= sizeof(DISK_GEOMETRY))
        KeepGeometry(h, pOut);
    return bOk;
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
    if (!ImageFileWriteCall()) {
        if (pWritten)
            *pWritten = 0;
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    DWORD dwDummy = 0;
    return WriteFile(h, pBuf, nLen, pWritten ? pWritten : &dwDummy, nullptr);
}

BOOL PlatZeroRange(HANDLE h, int64_t nOffset, int64_t nLength)
{
    if (ImageIsHandle(h))
        return ImageZeroRange(h, nOffset, nLength);
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL PlatVerifyRange(HANDLE h, int64_t nOffset, int64_t nLength)
{
    if (ImageIsHandle(h))
        return ImageVerifyRange(h, nOffset, nLength);
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL PlatFindZeroStretch(HANDLE h, int64_t nOffset, int64_t nLength, int64_t* pZeros, int64_t* pStored)
{
    if (pZeros)
        *pZeros = 0;
    if (pStored)
        *pStored = 0;
    if (ImageIsHandle(h))
        return ImageFindZeroStretch(h, nOffset, nLength, pZeros, pStored);
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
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
    ForgetGeometry(h);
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
    return ImageModeActive() && PlatImageDiskListed(nDisk) ? static_cast<int32_t>(nDisk) : -1;
}
