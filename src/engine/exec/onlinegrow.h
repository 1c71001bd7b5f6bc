// Growing a mounted NTFS partition in place while Windows keeps it in use:
// Windows grows the partition in the disk's layout, then extends the file
// system, so no lock and no restart are needed. The layout read and the two
// control codes go through one device seam, so that every decision can be
// tried without a mounted volume.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win.h"

class COperation;
class IDisk;
class IProgress;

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
