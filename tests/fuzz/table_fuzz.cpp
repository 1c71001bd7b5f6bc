// libFuzzer target for the MBR/EBR and GPT parsers. The disk is the fuzz
// input held in memory (512-byte sectors, and 4096-byte ones when the input
// holds four of them); the logger is silent.
//
// Seeds: the fixture generator writes them (tests/fixtures/gen-layout.sh,
// folder fuzz-table); to fuzz, build/linux/bin/fuzz_table build/fixtures/fuzz-table
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/table/gpttable.h"
#include "engine/table/parttable.h"
#include "platform/device.h"
#include "tablefuzz.h"
#include "silentlog.h"

namespace {

std::vector<uint8_t> g_vecDisk;
uint32_t g_nSector = 512;
HANDLE const kDiskHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x7A7A));
int64_t g_nPos = 0;

} // namespace

IPartTable* CreateObjectPartTable()
{
    return new CPartTable;
}

IGptPartTable* GetObjectGpt()
{
    static CGptPartTable s_gpt;
    return &s_gpt;
}

HANDLE OpenDisk(uint32_t nDisk)
{
    return nDisk == 0 ? kDiskHandle : INVALID_HANDLE_VALUE;
}

void CloseDisk(HANDLE)
{
}

uint32_t GetBytesPerSector(HANDLE)
{
    return g_nSector;
}

bool ReadSector(HANDLE h, void* pBuf, int64_t nSector, int32_t nCount)
{
    if (h != kDiskHandle || nSector < 0 || nCount < 0)
        return false;
    const uint64_t nOff = static_cast<uint64_t>(nSector) * g_nSector;
    if (nOff > g_vecDisk.size())
        return false;
    // Like a device: a transfer that reaches past the end is cut at it.
    const uint64_t nLen = std::min<uint64_t>(uint64_t(nCount) * g_nSector, (g_vecDisk.size() - nOff) / g_nSector * g_nSector);
    std::memcpy(pBuf, g_vecDisk.data() + nOff, nLen);
    return true;
}

HANDLE PlatCreateFile(const wchar_t*, DWORD, DWORD, DWORD, DWORD)
{
    return kDiskHandle;
}

BOOL PlatCloseHandle(HANDLE)
{
    return TRUE;
}

BOOL PlatSetFilePointerEx(HANDLE, LONGLONG nDistance, LONGLONG* pNewPos, DWORD dwMethod)
{
    if (dwMethod != FILE_BEGIN || nDistance < 0)
        return FALSE;
    g_nPos = nDistance;
    if (pNewPos)
        *pNewPos = g_nPos;
    return TRUE;
}

BOOL PlatReadFile(HANDLE, void* pBuf, DWORD nLen, DWORD* pRead)
{
    *pRead = 0;
    if (g_nPos % g_nSector || nLen % g_nSector)
        return FALSE;
    if (static_cast<uint64_t>(g_nPos) >= g_vecDisk.size())
        return TRUE;
    DWORD nGot = static_cast<DWORD>(std::min<uint64_t>(nLen, g_vecDisk.size() - g_nPos));
    std::memcpy(pBuf, g_vecDisk.data() + g_nPos, nGot);
    g_nPos += nGot;
    *pRead = nGot;
    return TRUE;
}

BOOL PlatDeviceIoControl(HANDLE, DWORD dwCode, const void*, DWORD, void* pOut, DWORD nOutLen, DWORD* pReturned)
{
    if (dwCode == IOCTL_DISK_GET_DRIVE_GEOMETRY && nOutLen >= sizeof(DISK_GEOMETRY)) {
        DISK_GEOMETRY geo {};
        geo.Cylinders.QuadPart = 1;
        geo.MediaType = FixedMedia;
        geo.TracksPerCylinder = 255;
        geo.SectorsPerTrack = 63;
        geo.BytesPerSector = g_nSector;
        std::memcpy(pOut, &geo, sizeof(geo));
        *pReturned = sizeof(geo);
        return TRUE;
    }
    if (dwCode == IOCTL_DISK_GET_LENGTH_INFO && nOutLen >= sizeof(GET_LENGTH_INFORMATION)) {
        GET_LENGTH_INFORMATION len {};
        len.Length.QuadPart = static_cast<LONGLONG>(g_vecDisk.size());
        std::memcpy(pOut, &len, sizeof(len));
        *pReturned = sizeof(len);
        return TRUE;
    }
    return FALSE;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    for (uint32_t nSector : {512u, 4096u}) {
        if (nSize < nSector * 4u && nSector != 512)
            continue;
        g_nSector = nSector;
        g_vecDisk.assign(pData, pData + nSize / nSector * nSector);
        g_nPos = 0;
        ZxFuzzTableInput(g_vecDisk.data(), g_vecDisk.size());
    }
    return 0;
}
