// Which clusters of a FAT32 volume are in use, as sorted, merged runs built
// from the first FAT, and the allocation of free clusters for data that the
// movers relocate.
#pragma once

#include <cstdint>

#include "fat/fatextent.h"

class FatClusMgr {
public:
    FatClusMgr();
    ~FatClusMgr();
    FatClusMgr(const FatClusMgr&) = delete;
    FatClusMgr& operator=(const FatClusMgr&) = delete;

    // Builds the used runs from the first FAT. nEntryCount -1 covers the
    // whole volume (data clusters + 2); entries past what the first FAT
    // holds (a volume about to grow) are free.
    int Init(int32_t nDisk, uint64_t nStartSector, int64_t nEntryCount);
    void MarkUsed(uint64_t nStart, uint32_t nCount);
    void MarkFree(uint64_t nStart, uint32_t nCount);
    int AllocAligned(uint32_t nCount, ExtentVector& vecOut, uint64_t nBase);
    int AllocClusters(uint32_t nCount, ExtentVector& vecOut);
    uint32_t GetUsedCount() const;

    const ExtentList& GetUsedList() const { return m_list; }
    int64_t GetEntryCount() const { return m_nEntryCount; }
    uint16_t GetSecPerClus() const { return m_nSecPerClus; }
    // Tests and the movers' own bound: sets the entries the manager covers.
    void SetEntryCount(int64_t nCount) { m_nEntryCount = nCount; }

private:
    void AppendRun(uint64_t nStart, uint64_t nCount);

    ExtentList m_list;
    int32_t m_nDiskIndex = -1;
    uint64_t m_nStartSector = 0;
    uint16_t m_nSecPerClus = 0;
    int64_t m_nEntryCount = -1;
};
