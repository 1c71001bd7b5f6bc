// Cluster usage of one NTFS volume: the used clusters as a sorted list of
// extents read from $Bitmap, the bad clusters of $BadClus, and the range
// operations and allocators the engines that move data work with.
#pragma once

#include <cstdint>
#include <vector>

#include "ondisk/extentlist.h"
#include "platform/win.h"

class NtfsClusMgr {
public:
    NtfsClusMgr();
    ~NtfsClusMgr();
    NtfsClusMgr(const NtfsClusMgr&) = delete;
    NtfsClusMgr& operator=(const NtfsClusMgr&) = delete;

    // Loads $Bitmap and $BadClus; expects an empty manager. Volumes of 2^32
    // clusters or more are refused.
    bool Init(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus, int64_t nTotalClusters,
              HANDLE hVolume);
    bool InitBadClustersOnly(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus, int64_t nTotalClusters,
                             HANDLE hVolume);
    void Clear();
    bool Assign(const NtfsClusMgr& other);
    void SetTotalClusters(int64_t nClusters) { m_nTotalClusters = nClusters; }
    uint32_t GetTotalClusters() const { return static_cast<uint32_t>(m_nTotalClusters); }
    uint32_t GetBadClusterCount() const;
    const std::vector<ClusterExtent>& GetBadExtents() const { return m_BadVtr; }
    const ExtentList& GetUsedList() const { return m_Used; }

    bool IsUsed(uint32_t nStart, uint32_t nCount) const;
    void AddUsed(uint32_t nStart, uint32_t nCount);
    void RemoveUsed(uint32_t nStart, uint32_t nCount);
    bool AllocateContiguous(uint32_t nCount, std::vector<ClusterExtent>& vec);
    bool Allocate(uint32_t nCount, std::vector<ClusterExtent>& vec, int bPreferContiguous);

private:
    bool LoadBadClusters(HANDLE hVolume);
    // Largest free gap (ties: the later one; the tail wins at equal size).
    void LargestGap(int64_t& nStart, int64_t& nSize) const;

    ExtentList m_Used;
    std::vector<ClusterExtent> m_BadVtr;
    uint32_t m_nDiskIndex;
    int64_t m_nStartSector;
    int16_t m_nSecPerClus;
    int64_t m_nTotalClusters;
};
