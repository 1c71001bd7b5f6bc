// Sector transfers of the FAT movers: reads that salvage what a failing
// block still holds, and the size of the disk behind a handle, so that no
// read-ahead turns the end of the disk into a read error.
#pragma once

#include <cstdint>
#include <functional>

#include "fat/fatboot.h"
#include "platform/win.h"

// Sectors of the disk behind the handle (its length over the sector size);
// the most there can be when the disk cannot tell.
uint64_t FatDiskSectors(HANDLE h, uint32_t nSectorSize);

// Reads nCount sectors at nSector into pBuf. When the block cannot be read
// whole, each of its sectors is read alone; a sector that still fails is left
// zero in the buffer. Returns the number of sectors that could not be read
// (0: the whole block is in the buffer) and the first of them in *pFirstBad.
uint32_t FatReadSalvage(HANDLE h, uint8_t* pBuf, int64_t nSector, uint32_t nCount, uint32_t nSectorSize,
                        int64_t* pFirstBad);

enum class FatBootRead { Ok, Unreadable, Invalid };
// The boot sector of the volume at nStart, read in the disk's sector size
// and decoded into *pInfo; Invalid when it is not FAT or its layout cannot
// be computed with (a zero sector size, FATs past the volume end). Each
// failure writes its log line. *pDiskSector (when given): the disk's sector
// size, for callers that need the volume's to agree with it.
FatBootRead FatReadVolumeBoot(HANDLE h, int64_t nStart, FatDbrInfo* pInfo, uint32_t* pDiskSector = nullptr);

// Whether a sector of disk nDisk lies in a cluster that the FAT volume at
// nStart holds free now, by a copy of its table taken at the call: what an
// undo log of a step that rewrites the volume need not keep (the old volume
// does not read those sectors). Null when the table cannot be read or is
// too large to copy: then every sector is kept.
std::function<bool(int64_t nDiskSector)> FatFreeSectorsNow(uint32_t nDisk, int64_t nStart);
