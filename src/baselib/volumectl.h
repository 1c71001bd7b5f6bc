// Volumes by their NT device names ("\Device\HarddiskVolume3"): the names
// that tie a volume together (volume GUID name, storage name, drive letter),
// its disk and partition, and a volume opened for sector I/O, locks and
// dismounts.
//
// The names come from one walk of the DOS device directory, the volume map,
// rebuilt by every lookup. A volume's place (disk and start sector) comes
// from the engine's volume services, its identifiers from the disk's own
// table: this file adds the base library's shape to those services and
// repeats none of them.
//
// A partition as the boot store names it (MBR disk signature and byte
// offset, or GPT disk and partition GUIDs) is found from a volume's device
// name or from its disk and start sector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "baselib/bcdvalue.h"
#include "platform/win.h"

namespace NQBASE_STATIC {

// The partition that starts at the sector of the disk. An MBR disk gives its
// signature and the byte offset; a GPT disk (one whose sector 0 is a
// protective MBR) its disk GUID and the entry's partition GUID, from a sound
// table only. False when the disk cannot be read or has no such partition.
bool GetPartitionIdOnDisk(uint32_t nDisk, uint64_t nStartSector, BcdPartitionId* pId);

// The same for a volume device; false for a name no partition answers to.
bool GetPartitionIdOfVolume(const std::wstring& strDevice, BcdPartitionId* pId);

// One volume of the map. The device is a link target beginning with
// "\Device\HarddiskVolume" or "\Device\HarddiskDmVolume"; the other fields
// are the names of the DOS device entries that point at it ("Volume{...}",
// "STORAGE#Volume#...", "C:"), empty when none does.
struct VolumeMapEntry {
    std::wstring strDevice;
    std::wstring strVolumeName;
    std::wstring strStorageName;
    std::wstring strLetter;
};

// Adds one DOS device entry (its name and its link target) to the map, in
// listing order: an entry of a device already in the map fills that
// volume's field of its kind (a later one of the same kind wins); any other
// entry of a volume device (shadow copies excepted) starts a new volume.
void AddVolumeMapLink(std::vector<VolumeMapEntry>* pMap, const std::wstring& strName, const std::wstring& strTarget);
// The volume whose device equals the name exactly; null when none does.
const VolumeMapEntry* FindVolumeMapEntry(const std::vector<VolumeMapEntry>& map, const std::wstring& strDevice);
// The dynamic volume "\...\VolumeN" as the volume manager lists it:
// the first "\Device\HarddiskDmVolumes\...\BlockVolumeN" of the map with
// the same suffix. False when the name has no "\Volume" or nothing matches.
bool FindDynamicVolumeDevice(const std::vector<VolumeMapEntry>& map, const std::wstring& strName,
                             std::wstring* pDevice);

struct DriveLetterEntry {
    std::wstring strName;  // "A:" to "Z:"
    bool bInUse = false;
};
// The 26 letters, A: first, in use where the mask (bit 0 = A) says so.
std::vector<DriveLetterEntry> DriveLettersFromMask(DWORD dwMask);

constexpr int32_t VOLUME_STYLE_MBR = 0;
constexpr int32_t VOLUME_STYLE_GPT = 1;
constexpr int32_t VOLUME_STYLE_OTHER = 2;

// Where a volume lies and how its disk's table names it.
struct VolumePartitionInfo {
    int32_t nStyle = VOLUME_STYLE_OTHER;
    int64_t nStartingOffset = 0;  // bytes
    int64_t nLength = 0;          // bytes
    uint32_t nBytesPerSector = 0;
    uint32_t nDiskNumber = 0;
    uint32_t nPartitionNumber = 0;  // Windows' number; 0 when it has none
    // MBR
    uint32_t nSignature = 0;
    uint32_t nMbrType = 0;
    uint32_t nHiddenSectors = 0;  // the start as its table entry gives it
    // GPT
    uint8_t diskGuid[16] = {};
    uint8_t typeGuid[16] = {};
    uint8_t partGuid[16] = {};
};

// A partition as a copied system or a boot entry remembers it.
struct PartitionLocator {
    int32_t nStyle = VOLUME_STYLE_MBR;
    int64_t nByteOffset = 0;
    uint8_t diskGuid[16] = {};  // GPT
    uint32_t nSignature = 0;    // MBR
};

// The partition of a volume device, read from its disk's table (a GPT only
// when its primary copy is sound). False when the device is no partition of
// a readable disk.
bool GetVolumePartitionInfo(const std::wstring& strDevice, VolumePartitionInfo* pInfo);
// True when the partition is the one the locator names.
bool PartitionMatchesLocator(const VolumePartitionInfo& info, const PartitionLocator& locator);

// One volume, opened by its NT device name.
//
// Opening never brings a volume on line. A dismount happens only under this
// object's lock: Lock takes the lock and then dismounts, and Dismount takes
// the lock first when it is not held, failing when it cannot be had. The
// lock lasts until Unlock or Close.
//
// Results are flags; LastError gives the reason of the last failure. The
// lookups from GetDriveLetters on do not use the object's handle.
class VolumeControl {
public:
    VolumeControl() = default;
    ~VolumeControl() { Close(); }
    VolumeControl(const VolumeControl&) = delete;
    VolumeControl& operator=(const VolumeControl&) = delete;

    bool Open(const std::wstring& strDevice);
    // A DOS device name such as "C:".
    bool OpenByDosName(const std::wstring& strName);
    bool Close();
    DWORD LastError() const { return m_nLastError; }

    // nBytes may not be 0; the position is nSector whole sectors of the disk.
    bool Read(void* pBuffer, uint32_t nBytes, uint64_t nSector);
    bool Write(const void* pBuffer, uint32_t nBytes, uint64_t nSector);
    bool Lock();
    bool Unlock();
    bool Dismount();
    bool SetOffline();
    bool SetOnline();
    bool GetDeviceNumber(uint32_t* pDisk);
    bool GetPartitionInfo(VolumePartitionInfo* pInfo);
    bool GetSectorSize(uint32_t* pBytes);

    bool GetDriveLetters(std::vector<DriveLetterEntry>* pLetters);
    bool GetVolumeList(std::vector<VolumeMapEntry>* pMap);
    // True when the device is in the map, even with the field empty.
    bool GetVolumeGuidOfDevice(const std::wstring& strDevice, std::wstring* pName);
    bool GetStorageNameOfDevice(const std::wstring& strDevice, std::wstring* pName);
    // True only when the device has a letter.
    bool GetLetterOfDevice(const std::wstring& strDevice, std::wstring* pLetter);
    // The system partition's device, as Windows' setup key records it.
    bool GetSystemPartition(std::wstring* pDevice);
    // The device of the drive that holds the Windows folder.
    bool GetWindowsDevice(std::wstring* pDevice);
    bool GetDynamicVolume(const std::wstring& strName, std::wstring* pDevice);
    // The first volume of the map that lies where the locator says.
    bool FindVolumeByPartition(const PartitionLocator& locator, std::wstring* pDevice);
    // The name in "\ArcName" of the partition on the wanted disk at the
    // wanted offset.
    bool GetArcNameVolume(const VolumePartitionInfo& wanted, std::wstring* pArcName);
    // Makes the letter ("X:") a lasting mount point of the volume; a letter
    // that another live volume holds is never taken.
    bool MountAt(const std::wstring& strDevice, const std::wstring& strLetter);
    // Removes a mount point such as "X:".
    bool Unmount(const std::wstring& strMountPoint);

private:
    bool Fail(DWORD nError);
    bool Control(DWORD dwCode);
    // A copy of the device's entry of a freshly built map.
    bool FindInMap(const std::wstring& strDevice, VolumeMapEntry* pEntry);

    HANDLE m_h = INVALID_HANDLE_VALUE;
    std::wstring m_strDevice;
    uint32_t m_nSectorSize = 512;
    bool m_bLocked = false;
    DWORD m_nLastError = 0;
};

}  // namespace NQBASE_STATIC
