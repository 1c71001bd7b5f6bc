// The device layer: files, raw disks and their control codes, shaped like the
// Win32 calls so engine code reads as it would on Windows.
//
// Where a disk lives is known only here. In image mode (always on Linux; on
// Windows when ZELTRIX_DISKS is set, or a test set a disk list) every raw-disk
// name ("\\.\PhysicalDriveN", "\\.\zurer\DRd\DISKN") opens the image file of
// disk N and the control codes are answered from the image and its options
// (platform/image/imagedisks.h). Otherwise the Windows build talks to the real
// devices.
#pragma once

#include <cstdint>

#include "platform/diskioctl.h"
#include "platform/sysinfo.h"  // PlatGetLastError / PlatSetLastError

// CreateFileW with no security attributes and no template. Returns
// INVALID_HANDLE_VALUE on failure with the reason in PlatGetLastError.
HANDLE PlatCreateFile(const wchar_t* pszPath, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition,
                      DWORD dwFlags = FILE_ATTRIBUTE_NORMAL);
BOOL PlatDeviceIoControl(HANDLE h, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                         DWORD* pReturned);
// SetFilePointerEx: moves the file pointer; pNewPos may be null.
BOOL PlatSetFilePointerEx(HANDLE h, LONGLONG nDistance, LONGLONG* pNewPos, DWORD dwMethod);
BOOL PlatReadFile(HANDLE h, void* pBuf, DWORD nLen, DWORD* pRead);
BOOL PlatWriteFile(HANDLE h, const void* pBuf, DWORD nLen, DWORD* pWritten);
BOOL PlatFlushFileBuffers(HANDLE h);
// Makes nLength bytes from nOffset read as zeros in one request, where the
// target can (an image file: a hole). Real disks answer ERROR_NOT_SUPPORTED:
// the caller then writes the zeros itself.
BOOL PlatZeroRange(HANDLE h, int64_t nOffset, int64_t nLength);
// True when nLength bytes from nOffset of a disk are known to read without
// error, found without moving them (an image disk's hole, where no fault is
// set). FALSE with ERROR_NOT_SUPPORTED where it cannot tell (real disks,
// stored data): the caller reads them.
BOOL PlatVerifyRange(HANDLE h, int64_t nOffset, int64_t nLength);
// The first stretch of the nLength bytes from nOffset of a disk: *pZeros bytes
// from nOffset known to read as zeros without error, found without reading
// them (an image disk's hole where no fault or unreadable range lies), then
// *pStored bytes that must be read to be known (stored data, or a sector
// with a fault), up to the next such hole or the end of the range. Both are
// whole sectors and *pZeros + *pStored > 0. FALSE with ERROR_NOT_SUPPORTED
// where it cannot tell (real disks, the Windows image file, a range past the
// file): the caller reads the whole range.
BOOL PlatFindZeroStretch(HANDLE h, int64_t nOffset, int64_t nLength, int64_t* pZeros, int64_t* pStored);
BOOL PlatCloseHandle(HANDLE h);

// Drive letters in use, bit 0 = A. In image mode no image volume is mounted;
// the mask is the one a test set, or C: alone.
DWORD PlatGetLogicalDrives();

// Major version of the running Windows; image mode answers 10 unless a test
// chose another (PlatSetOsMajorVersionForTest).
DWORD PlatGetOsMajorVersion();

// True when disks are image files.
bool PlatIsImageMode();

// Number of the device object ("\Device\HarddiskN\DRd") of image disk N,
// the number the disk driver's names carry: N itself; -1 when N is no image
// disk or image mode is off. Real disks are numbered by the system services
// (ISys::GetDiskDrNumber), which read the object namespace.
int32_t PlatGetDiskDrNumber(uint32_t nDisk);
