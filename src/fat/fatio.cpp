#include "fat/fatio.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "platform/device.h"

uint64_t FatDiskSectors(HANDLE h, uint32_t nSectorSize)
{
    GET_LENGTH_INFORMATION len{};
    DWORD dwReturned = 0;
    if (nSectorSize == 0 ||
        !PlatDeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &len, sizeof(len), &dwReturned) ||
        len.Length.QuadPart <= 0)
        return UINT64_MAX;
    return static_cast<uint64_t>(len.Length.QuadPart) / nSectorSize;
}

uint32_t FatReadSalvage(HANDLE h, uint8_t* pBuf, int64_t nSector, uint32_t nCount, uint32_t nSectorSize,
                        int64_t* pFirstBad)
{
    if (nCount == 0)
        return 0;
    if (ReadSectorFull(h, pBuf, nSector, static_cast<int32_t>(nCount)))
        return 0;
    // One bad sector must not cost its whole block: read the block again
    // sector by sector and keep every sector that reads.
    uint32_t nBad = 0;
    for (uint32_t i = 0; i < nCount; ++i) {
        uint8_t* p = pBuf + static_cast<size_t>(i) * nSectorSize;
        if (ReadSectorFull(h, p, nSector + i, 1))
            continue;
        std::memset(p, 0, nSectorSize);
        if (nBad == 0 && pFirstBad)
            *pFirstBad = nSector + i;
        ++nBad;
    }
    return nBad;
}

FatBootRead FatReadVolumeBoot(HANDLE h, int64_t nStart, FatDbrInfo* pInfo, uint32_t* pDiskSector)
{
    const uint32_t nDiskSector = GetBytesPerSector(h);
    if (pDiskSector)
        *pDiskSector = nDiskSector;
    std::vector<uint8_t> vecSector(std::max<uint32_t>(nDiskSector, fatdbr::kSectorBytes));
    if (!ReadSector(h, vecSector.data(), nStart, 1)) {
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return FatBootRead::Unreadable;
    }
    if (!FatReadDbr(vecSector.data(), pInfo) || !FatLayoutIsSane(*pInfo)) {
        GetObjectLog()->Write("%s: Invalid DBR", ZX_LOC);
        return FatBootRead::Invalid;
    }
    return FatBootRead::Ok;
}
