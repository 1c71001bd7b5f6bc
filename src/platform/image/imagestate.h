// Inside the platform: what the device layer asks of the image-mode state and
// of the image device. Nothing outside src/platform includes this.
#pragma once

#include <cstdint>
#include <string>

#include "platform/image/imagedisks.h"

// True when disks are image files (see PlatIsImageMode).
bool ImageModeActive();
// An environment variable of image mode; false when it is not set.
bool ImageReadEnvironment(const wchar_t* pszName, std::wstring* pValue);
DWORD ImageLogicalDrives();
DWORD ImageOsMajorVersion();

// Counts a control code sent to an image disk; false when a test made it fail.
bool ImageIoctlCall(uint32_t nDisk, DWORD dwCode);

// Counts a write call to an image disk; false once a cut has been reached.
bool ImageWriteCall(uint32_t nDisk);
// Counts a write, rename or deletion of an ordinary file; false once a cut
// that reaches files has been reached.
bool ImageFileWriteCall();

// The cut harness (linux build; see imagedisks.h): every write that changes
// a disk image or a file passes here just before it is made. pszKind says
// what it is ("disk", "file", "open", "rename", "delete", "copy", "mkdir",
// "attr", "hive"), strTarget the disk number or the path, nOffset and nBytes
// where it lands. The process ends here when this is the write the cut
// names. Nothing happens while the harness is off (always in the windows build).
void ImageCutPoint(const char* pszKind, const std::wstring& strTarget, int64_t nOffset, uint64_t nBytes);
// A flush of a disk image or a file (pszKind and strTarget as above): the
// trace notes it after the writes before it, so that a sweep knows which of
// them a write cache could still have dropped at a cut. Counts no write.
void ImageCutFlushPoint(const char* pszKind, const std::wstring& strTarget);
// True when the harness counts this process's writes.
bool ImageCutHarnessOn();

// Keeps why the last open of disk nDisk failed (empty: it opened) for
// PlatGetImageDiskProblem.
void ImageNoteOpenProblem(uint32_t nDisk, const std::string& strWhy);

// The image device's side of a scan (PlatBeginImageScan): opens of disks
// are shared from the start until the drop (the scan's end, or a write).
void ImageStartSharedOpens();
void ImageDropSharedOpens();

// Inside a scan, a number that stays the same while the settings of image
// mode (the disk list, ZELTRIX_SYSTEM, ZELTRIX_LETTERS, and what tests set
// in their place) cannot have changed: what was worked out from them under
// one number holds while it stays. 0 outside a scan: nothing is known to
// hold. ImageNoteSettingsChanged gives the scan a new number.
uint64_t ImageSettingsStamp();
void ImageNoteSettingsChanged();

struct ImageFaultHit {
    bool bHit = false;
    int64_t nFirstBadSector = 0;
    PlatFaultKind kind = PlatFaultReadError;
};
// The first injected fault that a transfer of [nFirstSector, +nCount) touches
// (held reads are not faults of the transfer: see ImageWaitWhileHeld).
ImageFaultHit FindImageFault(uint32_t nDisk, int64_t nFirstSector, int64_t nCount, bool bWrite);
// Returns once no held fault covers a read of [nFirstSector, +nCount).
void ImageWaitWhileHeld(uint32_t nDisk, int64_t nFirstSector, int64_t nCount);

#ifdef _WIN32
// True inside Wine, where a physical drive is the host's own disk.
bool PlatRunsUnderWine();
#endif

// The image device: handles that it made, and the calls on them. Each call
// sets the thread's last error on failure.
bool ImageIsHandle(HANDLE h);
// The SMART control codes and the NVMe health-log query of a disk, answered
// from the health files of its entry (imagesmart.cpp).
DWORD ImageAnswerSmart(const ImageDiskOptions& opts, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut,
                       DWORD nOutLen, DWORD* pReturned);
DWORD ImageAnswerNvmeLog(const ImageDiskOptions& opts, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                         DWORD* pReturned);
// Opens a raw-disk device name of image mode; any other device name fails.
HANDLE ImageCreateDevice(const wchar_t* pszPath, DWORD dwAccess);
// Opens an ordinary file (the Linux build has no other way to reach one).
HANDLE ImageCreatePlainFile(const wchar_t* pszPath, DWORD dwAccess, DWORD dwDisposition);
BOOL ImageDeviceIoControl(HANDLE h, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                          DWORD* pReturned);
BOOL ImageSetFilePointerEx(HANDLE h, LONGLONG nDistance, LONGLONG* pNewPos, DWORD dwMethod);
BOOL ImageReadFile(HANDLE h, void* pBuf, DWORD nLen, DWORD* pRead);
BOOL ImageWriteFile(HANDLE h, const void* pBuf, DWORD nLen, DWORD* pWritten);
BOOL ImageFlushFileBuffers(HANDLE h);
BOOL ImageZeroRange(HANDLE h, int64_t nOffset, int64_t nLength);
BOOL ImageVerifyRange(HANDLE h, int64_t nOffset, int64_t nLength);
BOOL ImageFindZeroStretch(HANDLE h, int64_t nOffset, int64_t nLength, int64_t* pZeros, int64_t* pStored);
BOOL ImageCloseHandle(HANDLE h);
// A frozen view of the sectors [nFirstSector, +nSectors) of image disk nDisk:
// they are copied into a file beside the image now, and the handle reads that
// copy from its sector 0 (see platform/shadowcopy.h). Closing the handle
// removes the file. INVALID_HANDLE_VALUE with the last error when a sector
// cannot be read or the copy cannot be written.
HANDLE ImageOpenSnapshot(uint32_t nDisk, int64_t nFirstSector, int64_t nSectors);

// Drive layouts decoded from an image's first sectors. The reader fills one
// sector (the disk's sector size) and returns false when it cannot.
class ImageSectorReader {
public:
    virtual bool ReadOneSector(int64_t nSector, uint8_t* pBuf) = 0;
    // nCount sectors from nFirst in one request (a table's entry array).
    virtual bool ReadSectors(int64_t nFirst, uint64_t nCount, uint8_t* pBuf) = 0;

protected:
    ~ImageSectorReader() = default;
};
// Writes one sector (the disk's sector size); false when it cannot.
class ImageSectorWriter : public ImageSectorReader {
public:
    virtual bool WriteOneSector(int64_t nSector, const uint8_t* pBuf) = 0;

protected:
    ~ImageSectorWriter() = default;
};
struct ImageGeometry {
    int64_t nCylinders = 0;
    uint32_t nHeads = 0;
    uint32_t nSectorsPerTrack = 0;
};
// IOCTL_DISK_SET_DRIVE_LAYOUT / _EX: writes the tables the layout describes,
// as Windows does; returns a Win32 error code.
DWORD ImageApplyDriveLayout(ImageSectorWriter& disk, int64_t nTotalSectors, uint32_t nSectorSize,
                            const ImageGeometry& geometry, const void* pIn, DWORD nInLen);
DWORD ImageApplyDriveLayoutEx(ImageSectorWriter& disk, int64_t nTotalSectors, uint32_t nSectorSize,
                              const ImageGeometry& geometry, const void* pIn, DWORD nInLen);
// Answer of IOCTL_DISK_GET_DRIVE_LAYOUT / _EX; returns a Win32 error code.
DWORD ImageBuildDriveLayout(ImageSectorReader& reader, int64_t nTotalSectors, uint32_t nSectorSize, void* pOut,
                            DWORD nOutLen, DWORD* pReturned);
DWORD ImageBuildDriveLayoutEx(ImageSectorReader& reader, int64_t nTotalSectors, uint32_t nSectorSize, void* pOut,
                              DWORD nOutLen, DWORD* pReturned);
