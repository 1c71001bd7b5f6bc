// Growing a mounted NTFS partition in place while Windows keeps it in use:
// Windows grows the partition in the disk's layout, then extends the file
// system, so no lock and no restart are needed. The layout read and the two
// control codes go through one device seam, so that every decision can be
// tried without a mounted volume.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win.h"

class COperation;
class IDisk;
class IProgress;
struct OperationRecord;

class IOnlineGrowDevice {
public:
    virtual ~IOnlineGrowDevice() = default;
    // The disk's layout: the number and length in bytes of the entry that
    // starts at byte nOffset (number 0, length -1 when none does); false when
    // the layout cannot be read.
    virtual bool ReadLayout(int64_t nOffset, DWORD* pNumber, int64_t* pLength) = 0;
    // Grows entry nNumber by nBytes (negative: shrinks it).
    virtual bool GrowPartition(DWORD nNumber, int64_t nBytes) = 0;
    virtual bool OpenVolume() = 0;
    // Extends the open volume's file system to nSectors sectors.
    virtual bool ExtendVolume(int64_t nSectors) = 0;
    virtual void CloseVolume() = 0;
    // The system's error of the last failed call.
    virtual DWORD LastError() = 0;
    // Whether the volume opens for reading now: it does not while our lock
    // holds it.
    virtual bool VolumeOpensForReading() { return false; }
};

// The device of the volume at nStartSector of disk pDisk: the disk's own
// handle for the layout, the volume opened for reading and writing.
std::unique_ptr<IOnlineGrowDevice> OpenOnlineGrowDevice(IDisk* pDisk, int64_t nStartSector);

// Grows the partition at nStart of pDisk to the larger of nWanted and
// nCurrent sectors (nEntry: its entry's sectors as the caller knows them)
// and its file system with it; *pResult: the sectors the layout then gives.
// 1 on success; 0 with error code 36 and a log line naming the failing step.
// A file system that cannot be extended leaves the partition at its size
// before the call.
int ExtendVolumeOnline(COperation* pOp, IDisk* pDisk, int64_t nWanted, int64_t nCurrent, int64_t nEntry,
                       int64_t nStart, IProgress* pProgress, int64_t* pResult);
// The same steps on a given device, with the disk's sector and cylinder sizes.
int ExtendVolumeOnlineOn(IOnlineGrowDevice& dev, uint32_t nBytesPerSector, int64_t nCylinderSectors,
                         int64_t nWanted, int64_t nCurrent, int64_t nEntry, int64_t nStart, IProgress* pProgress,
                         int64_t* pResult);

// The device of a volume that Windows keeps mounted at nStartSector of pDisk;
// none on image disks, whose volumes are never mounted (they grow offline).
std::unique_ptr<IOnlineGrowDevice> OpenMountedGrowDevice(IDisk* pDisk, int64_t nStartSector);
// Replaces the opener of mounted volumes (empty: the real one); returns the
// one it replaces.
using MountedGrowOpener = std::function<std::unique_ptr<IOnlineGrowDevice>(IDisk*, int64_t)>;
MountedGrowOpener SetMountedGrowOpener(MountedGrowOpener fnOpener);

// The marker files of the online grow: "exnosys.txt" beside the program
// makes every in-place grow run offline; "zxextend.txt" in the Windows folder
// is written before a first one-cylinder grow and removed when it succeeded,
// so that a grow that never came back is not tried online again.
constexpr const wchar_t* kNoOnlineGrowMarker = L"exnosys.txt";
constexpr const wchar_t* kOnlineGrowMarker = L"zxextend.txt";

// Grows the mounted partition at nStartSector of disk nDiskIndex to the size
// of the record's new partition while Windows keeps it in use; nNewSize gets
// the partition size the disk's layout then gives. 1 on success; 0 when the
// marker beside the program forbids it or no mounted volume is there (no
// error code), or with error code 36 and a log line naming the failing step.
// A failure leaves the partition at its size before the call.
int OnlineExtendPartition(COperation& op, OperationRecord& rec, IProgress& progress, int32_t nDiskIndex,
                          int64_t nStartSector, int64_t& nNewSize);
