// Process-wide volume services: how Windows names a partition (partition
// number, NT volume device, drive letter, volume GUID, ARC name), the system
// partition and the volume of the installed Windows, and taking volumes away
// from Windows and giving them letters again (locks, dismounts, mount points).
//
// The engine names a partition by its Windows disk number and its start
// sector in the disk's own sectors; every Windows name is derived on demand
// and never cached. Drive letters are 'A' to 'Z', '*' for none.
//
// In image mode no partition of an image disk is a mounted volume: it has no
// device, letter or GUID, and a lock or dismount of it acts on the image disk
// itself and succeeds at once.
#pragma once

#include <cstdint>
#include <vector>

#include "ondisk/mbrformat.h"
#include "platform/win.h"

class IVol {
public:
    // Locks the partition's volume; the lock lives while *phLock is open.
    // On failure *phLock is INVALID_HANDLE_VALUE. 31 attempts, no pauses.
    virtual int LockVolume(HANDLE* phLock, uint32_t nDisk, int64_t nStartSector) = 0;
    virtual int LockVolumeByLetter(HANDLE* phLock, wchar_t chLetter) = 0;
    // Unlocks (31 attempts) and closes the lock; nonzero when either worked.
    virtual int ReleaseLock(HANDLE hLock) = 0;
    // Gives the partition the drive letter: through its volume GUID and the
    // mount-point call, else directly through the mount manager. A letter
    // that a live volume holds is never taken from it.
    virtual int MountAtLetter(wchar_t chLetter, uint32_t nDisk, int64_t nStartSector) = 0;
    virtual int RemoveLetter(wchar_t chLetter) = 0;
    // Dismounts the volume open on h (left open), or when h is null or
    // invalid the volume of the letter (opened and closed here).
    virtual int DismountVolume(HANDLE h, wchar_t chLetter) = 0;
    virtual int DismountPartition(uint32_t nDisk, int64_t nStartSector) = 0;
    // The partition's volume device ("\Device\HarddiskVolumeN").
    virtual int GetVolumeDevice(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector) = 0;
    // The device a drive letter points at.
    virtual int GetLetterDevice(wchar_t* pszBuf, uint32_t nCapacity, wchar_t chLetter) = 0;
    virtual int GetSystemVolumeDevice(wchar_t* pszBuf, uint32_t nCapacity) = 0;
    // *pLetter is '*' when the partition has no letter (then the result is 0).
    virtual int GetDriveLetter(wchar_t* pLetter, uint32_t nDisk, int64_t nStartSector) = 0;
    // The 38-character volume GUID in braces.
    virtual int GetVolumeGuid(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector) = 0;
    virtual int GetVolumeGuidByLetter(wchar_t* pszBuf, uint32_t nCapacity, wchar_t chLetter) = 0;
    // The volume's "STORAGE#Volume#..." link name.
    virtual int GetStorageVolumeName(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector) = 0;
    // Windows' partition number (N of "\Device\HarddiskD\PartitionN"); -1
    // when none is found.
    virtual int GetPartitionNumber(int32_t* pNumber, uint32_t nDisk, int64_t nStartSector) = 0;
    // The partition number found through the volume devices' disk extents.
    virtual int MapHarddiskVolume(int32_t* pNumber, uint32_t nDisk, int64_t nStartSector) = 0;
    virtual wchar_t GetWindowsDriveLetter() = 0;
    virtual wchar_t GetSystemPartitionLetter() = 0;
    virtual int IsSystemVolume(uint32_t nDisk, int64_t nStartSector) = 0;
    // 1-based ARC ordinal of an MBR partition (primaries in table order, then
    // logicals in chain order); 0 when not found.
    virtual uint32_t GetPartitionArc(uint32_t nDisk, int64_t nStartSector) = 0;
    virtual int GetPartArcName(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector) = 0;
    // Makes the mount manager register the partition as a volume (it then
    // receives a volume GUID).
    virtual int AllocVolumeGuid(uint32_t nDisk, int64_t nStartSector) = 0;
    // Disk number and start sector of a volume device; both all bits set when
    // not found.
    virtual int GetVolumePosition(const wchar_t* pszDevice, uint32_t* pDisk, int64_t* pStartSector) = 0;
    // Opens a volume by NT name with the access mask (plus synchronize).
    virtual HANDLE OpenVolumeNt(const wchar_t* pszDevice, DWORD dwAccess) = 0;
    // Opens the mounted volume of the partition; INVALID_HANDLE_VALUE (never
    // null) when it has none or the open fails. The caller closes it.
    virtual HANDLE OpenDevVolume(uint32_t nDisk, int64_t nStartSector, DWORD dwAccess) = 0;
    // Creates the letter's link through the mount manager, without a GUID.
    virtual int MountVolumeDirectly(wchar_t chLetter, uint32_t nDisk, int64_t nStartSector) = 0;

protected:
    ~IVol() = default;
};

class CVol : public IVol {
public:
    int LockVolume(HANDLE* phLock, uint32_t nDisk, int64_t nStartSector) override;
    int LockVolumeByLetter(HANDLE* phLock, wchar_t chLetter) override;
    int ReleaseLock(HANDLE hLock) override;
    int MountAtLetter(wchar_t chLetter, uint32_t nDisk, int64_t nStartSector) override;
    int RemoveLetter(wchar_t chLetter) override;
    int DismountVolume(HANDLE h, wchar_t chLetter) override;
    int DismountPartition(uint32_t nDisk, int64_t nStartSector) override;
    int GetVolumeDevice(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector) override;
    int GetLetterDevice(wchar_t* pszBuf, uint32_t nCapacity, wchar_t chLetter) override;
    int GetSystemVolumeDevice(wchar_t* pszBuf, uint32_t nCapacity) override;
    int GetDriveLetter(wchar_t* pLetter, uint32_t nDisk, int64_t nStartSector) override;
    int GetVolumeGuid(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector) override;
    int GetVolumeGuidByLetter(wchar_t* pszBuf, uint32_t nCapacity, wchar_t chLetter) override;
    int GetStorageVolumeName(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector) override;
    int GetPartitionNumber(int32_t* pNumber, uint32_t nDisk, int64_t nStartSector) override;
    int MapHarddiskVolume(int32_t* pNumber, uint32_t nDisk, int64_t nStartSector) override;
    wchar_t GetWindowsDriveLetter() override;
    wchar_t GetSystemPartitionLetter() override;
    int IsSystemVolume(uint32_t nDisk, int64_t nStartSector) override;
    uint32_t GetPartitionArc(uint32_t nDisk, int64_t nStartSector) override;
    int GetPartArcName(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector) override;
    int AllocVolumeGuid(uint32_t nDisk, int64_t nStartSector) override;
    int GetVolumePosition(const wchar_t* pszDevice, uint32_t* pDisk, int64_t* pStartSector) override;
    HANDLE OpenVolumeNt(const wchar_t* pszDevice, DWORD dwAccess) override;
    HANDLE OpenDevVolume(uint32_t nDisk, int64_t nStartSector, DWORD dwAccess) override;
    int MountVolumeDirectly(wchar_t chLetter, uint32_t nDisk, int64_t nStartSector) override;

private:
    // The partition's volume opened for reading and writing; in image mode
    // the image disk stands in for it.
    HANDLE OpenVolumeForLock(uint32_t nDisk, int64_t nStartSector);
    int LockOpenVolume(HANDLE* phLock, HANDLE h);
    // Walks the DOS device directory for the first entry whose name begins
    // with pszPrefix and whose link points at pszDevice.
    int FindDosEntryOfDevice(const wchar_t* pszDevice, const wchar_t* pszPrefix, std::vector<wchar_t>* pName);
    int FindDosEntryOfPartition(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszPrefix,
                                std::vector<wchar_t>* pName);
};

// While one lives (a scan of the disks), the volume questions read each
// disk's layout once and answer from it: a scan asks several questions of
// every partition. Scans may nest; the layouts are dropped when the outermost
// ends and whenever a table is written (InvalidateVolLayouts).
class CVolLayoutScan {
public:
    CVolLayoutScan();
    ~CVolLayoutScan();
    CVolLayoutScan(const CVolLayoutScan&) = delete;
    CVolLayoutScan& operator=(const CVolLayoutScan&) = delete;
};
// A partition table was written: the layouts kept for a scan are read again.
void InvalidateVolLayouts();

// The one volume-services object of the process (or a test's replacement).
IVol* GetObjectVol();
// Installs a replacement for tests; null restores the real one. Returns the
// previous replacement.
IVol* SetObjectVol(IVol* pVol);

// How a drive letter stands: free (no link), held by a volume whose device
// exists, or stale (its link points at a device that no longer exists).
enum LetterState { LetterFree = 0, LetterLive = 1, LetterStale = 2 };
// pszDevice (may be null; room for nCapacity characters) receives the
// letter's device when it has one.
LetterState GetLetterState(wchar_t chLetter, wchar_t* pszDevice = nullptr, uint32_t nCapacity = 0);
// Removes the letter's mount point only when it is stale; nonzero when the
// letter is free afterwards. A letter of a live volume is left alone (0).
int RemoveStaleLetter(wchar_t chLetter);
// Start sectors of an MBR disk's partitions: the primary entries in table
// order, then the logical partitions in chain order. False when the disk
// cannot be opened.
// pEntries (may be null) receives each partition's table entry in the same
// order; a logical one's start there is relative to its extended boot record.
bool MbrPartitionStarts(uint32_t nDisk, std::vector<int64_t>* pStarts,
                        std::vector<PartTableEntry>* pEntries = nullptr);
// True when the NT object exists (its parent directory lists it).
bool NtObjectExists(const wchar_t* pszName);

// The mount manager's input records, UTF-16LE names without terminators.
// Target name: length (2 bytes), the name, two zero bytes.
std::vector<uint8_t> BuildMountMgrTargetName(const wchar_t* pszDevice);
// Create point: link offset 8, link length L, device offset 8 + L, device
// length D, the link name, the device name, two zero bytes (D + L + 10 bytes).
std::vector<uint8_t> BuildMountMgrCreatePoint(const wchar_t* pszLink, const wchar_t* pszDevice);
