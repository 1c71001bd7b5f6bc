// libFuzzer target for the FAT engine's and the exFAT library's parsers. The
// disk is the fuzz input held in memory, so every read path of the engines
// runs over hostile bytes at full speed; the logger is silent.
//
// Seeds: tests/fuzz/corpus/fat/*.hex (hex text); to fuzz,
//   mkdir c && for f in tests/fuzz/corpus/fat/*.hex; do xxd -r -p "$f" c/$(basename "$f" .hex); done
//   build/linux/bin/fuzz_fat c
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "fatfuzz.h"
#include "platform/device.h"
#include "platform/sysinfo.h"
#include "silentlog.h"

namespace {

std::vector<uint8_t> g_vecDisk;
constexpr uint32_t kSector = 512;
HANDLE const kDiskHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x5A5A));

bool Transfer(void* pBuf, const void* pSrc, int64_t nSector, int32_t nCount, bool bWrite)
{
    if (nSector < 0 || nCount < 0)
        return false;
    const uint64_t nOff = static_cast<uint64_t>(nSector) * kSector;
    const uint64_t nLen = static_cast<uint64_t>(nCount) * kSector;
    if (nOff >= g_vecDisk.size())
        return false;
    // Like a device: a transfer that reaches past the end is cut at it.
    const uint64_t nAvail = std::min<uint64_t>(nLen, (g_vecDisk.size() - nOff) / kSector * kSector);
    if (bWrite)
        std::memcpy(g_vecDisk.data() + nOff, pSrc, nAvail);
    else
        std::memcpy(pBuf, g_vecDisk.data() + nOff, nAvail);
    return true;
}

} // namespace

HANDLE OpenDisk(uint32_t nDisk)
{
    return nDisk == 0 ? kDiskHandle : INVALID_HANDLE_VALUE;
}

uint32_t GetBytesPerSector(HANDLE)
{
    return kSector;
}

uint32_t GetDiskSectorSize(uint32_t)
{
    return kSector;
}

bool ReadSector(HANDLE h, void* pBuf, int64_t nSector, int32_t nCount)
{
    return h == kDiskHandle && Transfer(pBuf, nullptr, nSector, nCount, false);
}

bool ReadSectorFull(HANDLE h, void* pBuf, int64_t nSector, int32_t nCount)
{
    return h == kDiskHandle && nSector >= 0 && nCount >= 0 &&
           (static_cast<uint64_t>(nSector) + static_cast<uint64_t>(nCount)) * kSector <= g_vecDisk.size() &&
           Transfer(pBuf, nullptr, nSector, nCount, false);
}

bool WriteSector(HANDLE h, const void* pBuf, int64_t nSector, int32_t nCount)
{
    return h == kDiskHandle && Transfer(nullptr, pBuf, nSector, nCount, true);
}

void CloseDisk(HANDLE) {}

BOOL PlatDeviceIoControl(HANDLE h, DWORD dwCode, const void*, DWORD, void* pOut, DWORD nOutLen, DWORD* pReturned)
{
    if (h != kDiskHandle || dwCode != IOCTL_DISK_GET_LENGTH_INFO || nOutLen < sizeof(GET_LENGTH_INFORMATION))
        return FALSE;
    static_cast<GET_LENGTH_INFORMATION*>(pOut)->Length.QuadPart = static_cast<LONGLONG>(g_vecDisk.size());
    if (pReturned)
        *pReturned = sizeof(GET_LENGTH_INFORMATION);
    return TRUE;
}

int PlatGetMemoryStatus(PlatMemoryStatus* pStatus)
{
    // Little memory, so a large claimed table is walked in windows.
    pStatus->ullTotalPhys = 256ull << 20;
    pStatus->ullAvailPhys = 64ull << 20;
    return 1;
}

// No boot sector leads to a volume move; the mover is not part of the target.
int ExFatMoveVolume(const ExFatMoveRecord&, IProgress*)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    g_vecDisk.assign(pData, pData + nSize);
    ZxFuzzFatInput(pData, nSize);
    return 0;
}
