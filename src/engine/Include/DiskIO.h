// Raw sector access: the one road by which the engines reach a disk.
// A disk is opened by its number; sectors are addressed in the device's own
// sector size, absolute from the start of the handle's device, unless a
// PartitionIo channel adds a partition's first sector.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win.h"

// Opens disk nDisk for raw reading and writing. Returns INVALID_HANDLE_VALUE
// on failure (nothing is logged); the caller closes the handle with CloseDisk.
HANDLE OpenDisk(uint32_t nDisk);

// Bytes per sector of the device behind the handle; 512 when the device
// cannot tell.
uint32_t GetBytesPerSector(HANDLE h);

// Bytes per sector of a disk given by number, without an open handle;
// 512 when the disk cannot be opened or cannot tell.
uint32_t GetDiskSectorSize(uint32_t nDisk);

// Moves the handle's file pointer to the first byte of sector nSector.
bool SetSectorPos(HANDLE h, int64_t nSector);

// Reads / writes nCount whole sectors at nSector. A transfer that the device
// cuts short at a sector boundary (the end of the disk) still succeeds.
bool ReadSector(HANDLE h, void* pBuf, int64_t nSector, int32_t nCount);
bool WriteSector(HANDLE h, const void* pBuf, int64_t nSector, int32_t nCount);
// Like ReadSector, but a read that stops before the last sector asked for
// fails: for callers that have kept their reads inside the disk, where a
// short transfer means lost data, not the end of the disk.
bool ReadSectorFull(HANDLE h, void* pBuf, int64_t nSector, int32_t nCount);
// Whether nCount sectors at nSector are known to read without error without
// reading them (see PlatVerifyRange); false means "read them to know".
bool SectorsReadableUnread(HANDLE h, int64_t nSector, int64_t nCount);
// Of nCount sectors at nSector: *pZeros from the first are known to read as
// zeros without error without reading them, and *pStored after them must be
// read (see PlatFindZeroStretch). False means "read them all to know".
bool FindUnreadZeros(HANDLE h, int64_t nSector, int64_t nCount, int64_t* pZeros, int64_t* pStored);

// The write fence of one executor step. While it is up, a sector write to
// disk nDisk (through a handle of the whole disk) must lie inside the step's
// extent [nFirst, nEnd) and touch no table sector, or lie wholly inside the
// table sectors. Any other write is refused, nothing of it is written, and
// the fence remembers it. Writes to other disks pass.
struct WriteFence {
    uint32_t nDisk = 0;
    int64_t nFirst = 0;
    int64_t nEnd = 0;
    std::vector<std::pair<int64_t, int64_t>> vecTables;  // [first, end) runs of table sectors
};
void RaiseWriteFence(const WriteFence& fence);
// Takes the fence down; true when it refused a write while it was up.
bool LowerWriteFence();
// While a fence is up on disk nDisk: the sectors [nFirst, nEnd) of another
// volume a step must bring in line (a file of its boot configuration) are
// opened to it until closed again; tables stay closed.
void OpenWriteFence(uint32_t nDisk, int64_t nFirst, int64_t nEnd);
void CloseWriteFence(uint32_t nDisk, int64_t nFirst, int64_t nEnd);
// Whether the fence lets a write of nCount sectors at nSector to disk nDisk
// through; true when no fence is up.
bool WriteFenceAllows(uint32_t nDisk, int64_t nSector, int64_t nCount);

// Closes a handle from OpenDisk; an invalid or null handle is ignored.
void CloseDisk(HANDLE h);

// The standard query of a disk's device property (vendor, product, serial
// number, bus) into *pAnswer, which is zeroed first and keeps its size;
// *pReturned is the count of bytes the device answered (0 on failure).
bool QueryStorageDeviceProperty(HANDLE h, std::vector<uint8_t>* pAnswer, DWORD* pReturned);
// The zero-terminated text at nOffset of such an answer, bounded by the bytes
// the device returned; empty when the offset is 0 or lies outside them.
std::string StorageAnswerText(const std::vector<uint8_t>& answer, DWORD nReturned, DWORD nOffset);

// Writes out what the system holds back for the volume or partition with the
// NT device path (at most 127 characters, "\Device\HarddiskVolume3"). False,
// with one log line, when the device cannot be opened.
bool FlushPartition(const wchar_t* pszDevice);

// A channel that addresses sectors relative to the first sector of one
// partition. It has no destructor: its owner calls Close.
// To lend an already open handle (a volume), set hDisk to it, bKeepOpen to 1
// and nStartSector to 0; Close then leaves the handle open.
struct PartitionIo {
    HANDLE hDisk;
    uint32_t nDiskIndex;
    int64_t nStartSector;
    int32_t bKeepOpen;

    PartitionIo();
    bool Open(uint32_t nDisk, int64_t nStart);
    bool ReadSector(void* pBuf, int64_t nSector, int32_t nCount);
    bool WriteSector(const void* pBuf, int64_t nSector, int32_t nCount);
    // Everything written through the disk is on the medium when it returns
    // true (the device's write cache included).
    bool Flush();
    void Close();
};
