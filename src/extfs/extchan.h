// The ext formatter's device channel: byte ranges on a disk or a plain file.
//
// A disk only moves whole sectors, while libext2fs reads and writes any byte
// range (a 1 KiB superblock at byte 1024, 1 KiB blocks on a 4096-byte-sector
// disk). The channel widens such a range to the sectors that hold it, reads
// them first when the write covers only part of them, and patches the bytes
// in. A plain image file is read and written as it is.
//
// Results are NT status values (negative = failure); a failed platform call
// gives its Win32 error as an NT status of the NTWIN32 facility.
#pragma once

#include <cstdint>

#include "platform/diskioctl.h"

typedef int32_t ExtStatus;

constexpr ExtStatus EXT_STATUS_SUCCESS = 0;
constexpr ExtStatus EXT_STATUS_INSUFFICIENT_RESOURCES = static_cast<ExtStatus>(0xC000009Au);
constexpr ExtStatus EXT_STATUS_END_OF_FILE = static_cast<ExtStatus>(0xC0000011u);
constexpr ExtStatus EXT_STATUS_NAME_TOO_LONG = static_cast<ExtStatus>(0xC0000106u);
constexpr ExtStatus EXT_STATUS_INVALID_HANDLE = static_cast<ExtStatus>(0xC0000008u);
constexpr ExtStatus EXT_STATUS_INVALID_PARAMETER = static_cast<ExtStatus>(0xC000000Du);

inline bool ExtSucceeded(ExtStatus s)
{
    return s >= 0;
}

// A Win32 error as an NT status (facility NTWIN32, severity error).
ExtStatus ExtStatusFromWin32(DWORD dwError);

class ExtDiskChannel {
public:
    ExtDiskChannel();
    ~ExtDiskChannel() { Close(); }
    ExtDiskChannel(const ExtDiskChannel&) = delete;
    ExtDiskChannel& operator=(const ExtDiskChannel&) = delete;

    // Opens the target for reading and writing, shared, and keeps the handle.
    // "\Device\HarddiskN\Partition0" is disk N as a whole; other names that
    // begin with a backslash are object-manager names; any other name is a
    // path of the system's own (a file). Names longer than 255 bytes are
    // refused. No handle is kept on failure.
    ExtStatus Open(const char* pszName);
    // Works on a handle the caller opened and owns (Close then does nothing).
    void Attach(HANDLE h);
    // Closes a handle that Open opened; success when there is none.
    ExtStatus Close();

    // Geometry and partition information of the device. A disk that answers
    // the geometry but no partition query gets its length from the length
    // query (partition start 0).
    ExtStatus QueryDeviceInfo();
    // Length of a plain file (the target is not a device).
    ExtStatus QueryFileSize(int64_t* pSize);

    // A byte range at an absolute byte offset of the device.
    ExtStatus ReadBytes(uint64_t nOffset, uint32_t nLength, void* pDest);
    ExtStatus WriteBytes(uint64_t nOffset, uint32_t nLength, const void* pSrc);
    // Makes a byte range read as zeros in one request where the target can
    // (image disks and files); a failure means the caller writes the zeros.
    // On a disk the range must cover whole sectors.
    ExtStatus ZeroBytes(uint64_t nOffset, uint64_t nLength);

    ExtStatus LockVolume();
    ExtStatus UnlockVolume();
    ExtStatus DismountVolume();

    HANDLE Handle() const { return m_hDevice; }
    bool HasHandle() const { return m_hDevice != nullptr && m_hDevice != INVALID_HANDLE_VALUE; }
    bool IsFile() const { return m_bIsFile; }
    // The formatter's plain-file set-up fills these in.
    void SetFile(const DISK_GEOMETRY& geo, int64_t nLength);
    const DISK_GEOMETRY& Geometry() const { return m_geometry; }
    const PARTITION_INFORMATION& PartitionInfo() const { return m_partInfo; }

private:
    ExtStatus FsControl(DWORD dwCode);
    ExtStatus FileTransfer(uint64_t nOffset, uint32_t nLength, void* pBuf, bool bWrite);

    HANDLE m_hDevice;
    bool m_bOwned;
    bool m_bIsFile;
    DISK_GEOMETRY m_geometry;
    PARTITION_INFORMATION m_partInfo;
};
