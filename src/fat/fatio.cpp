/*
 * Reads raw disk sectors for the FAT code and answers questions about the volume found there. The
 * boot sector reader checks the layout before handing it on, and the free-sector test builds on
 * it: it takes the geometry from there, copies the first FAT into memory and returns a function
 * that looks sectors up in that copy. Later changes on the disk therefore do not show in its
 * answers.
 */
#include "fat/fatio.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "fat/fattable.h"
#include "engine/report/logfile.h"
#include "platform/device.h"

// Rounds down to whole sectors. An unknown length gives UINT64_MAX, so a caller using the result
// as an upper bound then rejects nothing.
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

// Returns how many sectors failed. pBuf must hold nCount * nSectorSize bytes; failed sectors are
// zeroed there, and *pFirstBad stays untouched when everything reads.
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
    // Set before the read, so the caller has the sector size even when the result is Unreadable or
    // Invalid.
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

// An empty function means no answer is available, so test it before calling. Copies of the
// function share one table through the shared_ptr.
std::function<bool(int64_t nDiskSector)> FatFreeSectorsNow(uint32_t nDisk, int64_t nStart)
{
    // A table this large (a FAT32 volume of 8 TiB in 32 KiB clusters) is not
    // copied: its undo log keeps every sector, as before.
    constexpr uint64_t kMaxCopy = uint64_t{256} << 20;
    constexpr uint32_t kReadSectors = 2048;
    CDiskHandle disk = CDiskHandle::Open(nDisk);
    if (!disk.IsOpen())
        return nullptr;
    FatDbrInfo dbr {};
    uint32_t nDiskSector = 0;
    // Volume sectors are used as disk sectors below without conversion, so both sizes must match;
    // nSecPerClus becomes a divisor.
    if (FatReadVolumeBoot(disk.Get(), nStart, &dbr, &nDiskSector) != FatBootRead::Ok ||
        dbr.nBytesPerSector != nDiskSector || dbr.nSecPerClus == 0)
        return nullptr;
    const uint64_t nTableBytes = static_cast<uint64_t>(dbr.nSectorsPerFat) * nDiskSector;
    if (nTableBytes == 0 || nTableBytes > kMaxCopy)
        return nullptr;
    auto pTable = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(nTableBytes));
    for (uint32_t s = 0; s < dbr.nSectorsPerFat; s += kReadSectors) {
        const uint32_t n = std::min(kReadSectors, dbr.nSectorsPerFat - s);
        // Zero-filling a failed sector, as FatReadSalvage does, would make its clusters look free
        // here, so one failure gives up the whole table.
        if (!ReadSectorFull(disk.Get(), pTable->data() + static_cast<size_t>(s) * nDiskSector,
                            nStart + dbr.nFirstFatSector + s, static_cast<int32_t>(n)))
            return nullptr;
    }
    const uint64_t nRootSectors = (static_cast<uint64_t>(dbr.nRootEntries) * 32 + nDiskSector - 1) / nDiskSector;
    const int64_t nData = static_cast<int64_t>(dbr.nFirstFatSector + static_cast<uint64_t>(dbr.nNumFats) * dbr.nSectorsPerFat +
                                               nRootSectors);
    // Cluster numbering starts at 2, so the table has two entries more than there are data
    // clusters.
    const uint64_t nEntries = static_cast<uint64_t>(FatDataClusters(dbr)) + 2;
    const int32_t nFsType = dbr.nFsType;
    const uint32_t nSpc = dbr.nSecPerClus;
    return [pTable, nStart, nData, nEntries, nFsType, nSpc](int64_t nDiskSector) {
        const int64_t nRel = nDiskSector - nStart;
        if (nRel < nData)
            return false;
        // With nData 2032 and 8 sectors per cluster, relative sector 2050 gives 18 / 8 + 2 =
        // cluster 4.
        const uint64_t nCluster = static_cast<uint64_t>(nRel - nData) / nSpc + 2;
        uint32_t v = 0;
        // Past the clusters the table describes, or past the table: kept.
        if (nCluster >= nEntries ||
            !FatEntryInBuffer(pTable->data(), pTable->size(), nFsType, static_cast<uint32_t>(nCluster), &v))
            return false;
        return (nFsType == FAT_FS_FAT32 ? (v & FAT32_ENTRY_MASK) : v) == 0;
    };
}
