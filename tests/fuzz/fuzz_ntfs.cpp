// libFuzzer entry: the NTFS record, mapping-pairs, attribute-list, index and
// boot-sector parsers on arbitrary bytes. Seeds: tests/unit/ntfs/fuzzseeds.cpp.
// The parsers take their input from memory; the disk calls the rest of the
// engine makes are answered by a disk that is never there, and the volume
// service, the one size text and the logger are the harness's own.
#include <cstddef>
#include <cstdint>

#include "engine/Include/DiskIO.h"
#include "engine/winsvc/vol.h"
#include "fuzzseeds.h"
#include "silentlog.h"

HANDLE OpenDisk(uint32_t)
{
    return INVALID_HANDLE_VALUE;
}

void CloseDisk(HANDLE) {}

uint32_t GetBytesPerSector(HANDLE)
{
    return 512;
}

uint32_t GetDiskSectorSize(uint32_t)
{
    return 512;
}

bool ReadSector(HANDLE, void*, int64_t, int32_t)
{
    return false;
}

bool WriteSector(HANDLE, const void*, int64_t, int32_t)
{
    return false;
}

PartitionIo::PartitionIo() : hDisk(INVALID_HANDLE_VALUE), nDiskIndex(0), nStartSector(0), bKeepOpen(0) {}

bool PartitionIo::Open(uint32_t, int64_t)
{
    return false;
}

bool PartitionIo::ReadSector(void*, int64_t, int32_t)
{
    return false;
}

bool PartitionIo::WriteSector(const void*, int64_t, int32_t)
{
    return false;
}

void PartitionIo::Close() {}

// No parser opens a volume; a call that did would fail here at once.
IVol* GetObjectVol()
{
    return nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nLen)
{
    ntfstest::FuzzOne(pData, nLen);
    return 0;
}
