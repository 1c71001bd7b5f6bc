// Volumes reached through a short-lived MS-DOS device name ("\\.\systmpN"):
// a volume known only by its NT device path (a system partition without a
// drive letter, "\Device\HarddiskVolume3") gets a name that Win32 calls can
// open, for as long as it is needed, and the name goes again.
//
// Each name is unique: it carries the process id and a counter of the
// process, and a name the system already knows is never taken (a stacked
// definition of another program's name is never made). A name is removed
// with an exact match on its target, so only our own definition goes; the
// objects remove their names on every way out, their destructors included.
//
// CTempVolume opens such a volume for reading and writing and answers where
// it lies (its disk number and first sector). SysPartDevice names the system
// partition that holds the boot manager, as Windows' setup key records it.
#pragma once

#include <cstdint>
#include <string>

// The first sector of a volume that starts at the byte offset of a disk with
// the sector size; false for no sector size or an offset between sectors.
bool StartSectorOfOffset(int64_t nOffset, uint32_t nBytesPerSector, uint64_t* pSector);
// A string filled through its buffer, cut before its first NUL.
void CutAtNul(std::wstring* pText);

#ifdef _WIN32

#include "platform/win.h"

// One temporary DOS device name for an NT device path.
class CTempDosName {
public:
    CTempDosName() = default;
    ~CTempDosName() { Remove(); }
    CTempDosName(const CTempDosName&) = delete;
    CTempDosName& operator=(const CTempDosName&) = delete;

    // Defines a fresh name for the target; false when one is held already or
    // the system refuses (the last error tells why).
    bool Define(const std::wstring& strTarget);
    // Removes our definition; false when none is held or the removal failed.
    bool Remove();
    bool IsDefined() const { return !m_strName.empty(); }
    // "\\.\systmpN" while defined, else empty.
    std::wstring Path() const;
    const std::wstring& Target() const { return m_strTarget; }

private:
    std::wstring m_strName;  // "systmpN"
    std::wstring m_strTarget;
};

// One volume opened through a temporary DOS device name.
class CTempVolume {
public:
    CTempVolume() = default;
    ~CTempVolume() { Close(); }
    CTempVolume(const CTempVolume&) = delete;
    CTempVolume& operator=(const CTempVolume&) = delete;

    // False when a volume is open already. The name is removed again when the
    // volume cannot be opened.
    bool Open(const std::wstring& strTarget);
    // Removes the name and closes the volume; false when none was open or the
    // handle did not close.
    bool Close();
    bool IsOpen() const { return m_hVolume != INVALID_HANDLE_VALUE; }
    // The volume's first sector on its disk, from its starting offset and the
    // disk's sector size.
    bool GetStartSector(uint64_t* pSector);
    // The number of the disk the volume lies on.
    bool GetDiskNumber(uint32_t* pDisk);
    // The DOS path of the open volume.
    std::wstring DosPath() const { return m_name.Path(); }

private:
    HANDLE m_hVolume = INVALID_HANDLE_VALUE;
    CTempDosName m_name;
};

// The system partition under a temporary DOS device name.
class SysPartDevice {
public:
    // Defines the name on first use ("SystemPartition" of HKLM\SYSTEM\Setup, or
    // the target given) and gives its path, the same text on every call.
    bool GetDevicePath(std::wstring* pPath, const std::wstring& strTarget = std::wstring());
    void Remove() { m_name.Remove(); }

private:
    CTempDosName m_name;
};

// The NT device path Windows' setup key records as the system partition.
bool GetSystemPartitionDevice(std::wstring* pDevice);
// GetDevicePath on the process-wide instance, whose target is first asked of
// the volume services; its name is removed when the process ends.
bool GetSysPartDevicePath(std::wstring* pPath);

#endif
