// Services the executors share after a layout change: drive letters, volume
// locks, making Windows notice a changed volume, flushing, emptying a disk,
// keeping boot.ini in step, and the device-install policy switch around a
// letter assignment.
//
// In image mode no volume of an image disk is ever mounted: there is nothing
// to wait for, no letter to give or take, no boot.ini to update. These
// functions then return at once (with one log line where that matters), so
// an executor never waits for a volume that cannot come.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine.h"
#include "engine/ops/opthelp.h"
#include "platform/win.h"

class COperation;
class IProgress;
struct OperationRecord;

// Failed checks are logged with LogCheckFailure (opthelp.h, included here).
// True when the volumes of the disks are image disks (nothing mounted).
bool VolumesAreImages();

// Waits for the partition's volume to appear and gives it the wanted letter
// ('*' for none). 1 when the progress object's error code is 0 at the end.
int AttachDriveLetter(COperation* pOpt, wchar_t chLetter, int32_t nDisk, int64_t nStartSector, IProgress* pProgress);
// Puts every real partition of the manager's disk back on its recorded
// letter, leaving chSkip alone. 0 when a partition could not be put back.
int UpdateMountPoint(IPartMgr* pPartMgr, wchar_t chSkip);
// Deletes the volume snapshot key of the storage enumerator through the
// driver's registry device; nonzero on success.
int CleanDriveLatterInfo();
// Opens the record's volume once so that Windows re-reads it. 1 inside WinPE.
int SyncWithSystem(const OperationRecord& rec);
// Dismounts and locks the partition's volume (10 attempts); the lock handle,
// or INVALID_HANDLE_VALUE.
HANDLE LockPartVolume(int32_t nDisk, int64_t nStartSector);
// Releases a lock taken by LockPartVolume; 0 for INVALID_HANDLE_VALUE.
int ReleaseLockRetry(HANDLE hLock);
// Shrinks the FAT32 or NTFS volume of the partition in place by nMod sectors
// at its end, holding its volume; the layout is the caller's to change.
// Nonzero on success; 0 (the failed check logged) when the file system is
// another, nMod is not positive, the volume cannot be held or the engine fails.
int ResizePartition(IPart* pPart, int64_t nMod, IProgress& progress);
// The boot repair a disk copy hands the copied system's boot configuration
// to: our own (bootrepair.h) unless a test installs a replacement.
class IBootRepair {
public:
    virtual ~IBootRepair() = default;
    // Both disks have the same partition style.
    virtual int RepairBootConfig1(IDisk* pSrcDisk, IDisk* pDestDisk, IProgress& progress) = 0;
    // The styles differ: the repair starts from the source's boot partition.
    virtual int RepairBootConfig(IDisk* pDestDisk, IPart* pBoot, IProgress& progress) = 0;
};
IBootRepair* GetBootRepair();
void SetBootRepair(IBootRepair* pRepair);
// Repairs the boot configuration of a disk copy through the boot repair.
// Nonzero on success; 0 (the failed check logged) when the repair fails or,
// across styles, the source has no boot partition.
int UpdateBootConfig(COperation& op, IDisk* pSrcDisk, IDisk* pDestDisk, IProgress& progress);
// Rewrites the disk's partition table empty, holding the locks of its
// lettered volumes meanwhile; they are dismounted and released after the
// table write. 1 on success.
int ClearDiskPartitions(IDisk* pDisk);
// Flushes the write caches of every disk and volume.
void FlushAllDisksAndVolumes();

// Keeps boot.ini in step with a changed MBR layout. Sets error 16/17 on the
// progress object when it fails outside WinPE.
int UpdateBootIni(COperation* pOpt, IPartMgr* pOldMgr, IPartMgr* pNewMgr, IProgress* pProgress, int bHint);

// Device-installation restriction ("DenyUnspecified") of the machine Group
// Policy file in the Windows folder. Image mode never touches it.
// UTF-16 index of the opening bracket of the DenyUnspecified record in a file
// image of nBytes bytes, or -1.
int FindDenyUnspecifiedEntry(const uint8_t* pImage, size_t nBytes);
// The current setting (0 when the file, the record or the read is missing).
// The attach step reports a restriction and leaves the file alone.
int LiftDeviceInstallPolicy(const std::wstring& strWindowsFolder);
// The same on a policy file given by its full path; the writer sets the
// setting to 1 when the low byte of nValue is nonzero, else 0 (tests use it).
int ReadDeviceInstallPolicyFile(const std::wstring& strPath);
bool WriteDeviceInstallPolicyFile(const std::wstring& strPath, int nValue);
