// Linux: always image mode. Raw-disk names reach image files; any other path
// is an ordinary file (never a device node, see ImageFile).
#include "platform/device.h"
#include "platform/image/imagestate.h"

namespace {

bool IsDeviceName(const wchar_t* p)
{
    return p[0] == L'\\' && (p[1] == L'\\' || p[1] == L'?' || p[1] == L'D' || p[1] == L'd');
}

} // namespace

HANDLE PlatCreateFile(const wchar_t* pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition, DWORD dwFlags)
{
    if (!pszPath || !*pszPath) {
        PlatSetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (IsDeviceName(pszPath))
        return ImageCreateDevice(pszPath, dwAccess);
    return ImageCreatePlainFile(pszPath, dwAccess, dwDisposition);
}

BOOL PlatDeviceIoControl(HANDLE h, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                         DWORD* pReturned)
{
    return ImageDeviceIoControl(h, dwCode, pIn, nInLen, pOut, nOutLen, pReturned);
}

BOOL PlatSetFilePointerEx(HANDLE h, LONGLONG nDistance, LONGLONG* pNewPos, DWORD dwMethod)
{
    return ImageSetFilePointerEx(h, nDistance, pNewPos, dwMethod);
}

BOOL PlatReadFile(HANDLE h, void* pBuf, DWORD nLen, DWORD* pRead)
{
    return ImageReadFile(h, pBuf, nLen, pRead);
}

BOOL PlatWriteFile(HANDLE h, const void* pBuf, DWORD nLen, DWORD* pWritten)
{
    return ImageWriteFile(h, pBuf, nLen, pWritten);
}

BOOL PlatZeroRange(HANDLE h, int64_t nOffset, int64_t nLength)
{
    return ImageZeroRange(h, nOffset, nLength);
}

BOOL PlatVerifyRange(HANDLE h, int64_t nOffset, int64_t nLength)
{
    return ImageVerifyRange(h, nOffset, nLength);
}

BOOL PlatFindZeroStretch(HANDLE h, int64_t nOffset, int64_t nLength, int64_t* pZeros, int64_t* pStored)
{
    return ImageFindZeroStretch(h, nOffset, nLength, pZeros, pStored);
}

BOOL PlatFlushFileBuffers(HANDLE h)
{
    return ImageFlushFileBuffers(h);
}

BOOL PlatCloseHandle(HANDLE h)
{
    return ImageCloseHandle(h);
}

DWORD PlatGetLogicalDrives()
{
    return ImageLogicalDrives();
}

DWORD PlatGetOsMajorVersion()
{
    return ImageOsMajorVersion();
}

bool PlatIsImageMode()
{
    return true;
}

int32_t PlatGetDiskDrNumber(uint32_t nDisk)
{
    return PlatImageDiskListed(nDisk) ? static_cast<int32_t>(nDisk) : -1;
}
