// The exFAT formatter of our library: plans the layout of a new volume and
// writes it (boot regions with their checksum sectors, the FAT, the
// allocation bitmap, the up-case table and a root directory holding the
// label, bitmap and up-case entries).
//
// Layout of a new volume: the main boot region at sector 0 and its backup at
// 12; the FAT from the first 1 MiB boundary (32 sectors on volumes below
// 8 MiB), one FAT; the cluster heap from the next such boundary after it;
// in the heap from cluster 2 the bitmap, then the up-case table, then the
// root directory's one cluster.
#pragma once

#include <cstdint>

#include "engine/report/errcode.h"
#include "exfat/exfat.h"

class IProgress;

// Error codes of the formatter: its result, and the progress object's code.
enum : int {
    EXFAT_ERR_NO_MEMORY = ErrCode_NoMemory,
    EXFAT_ERR_OPEN_DISK = ErrCode_Open,
    EXFAT_ERR_CANCELLED = ErrCode_Cancelled,
    EXFAT_ERR_PARAM = ErrCode_Param,  // the request describes no volume exFAT can have
    EXFAT_ERR_WRITE = ErrCode_Write,
};

struct ExFatLayout {
    uint32_t nBytesPerSector;
    uint32_t nSecPerClus;
    uint64_t nVolumeSectors;
    uint32_t nFatOffset;
    uint32_t nFatLength;
    uint32_t nHeapOffset;
    uint32_t nClusterCount;
    uint64_t nBitmapBytes;
    uint32_t nBitmapClusters;  // from cluster 2
    uint32_t nUpcaseCluster;
    uint32_t nUpcaseClusters;
    uint32_t nRootCluster;     // the last cluster in use
};

constexpr uint32_t EXFAT_FIRST_CLUSTER = 2;
// Cluster numbers end where the FAT's marks begin.
constexpr uint64_t EXFAT_MAX_CLUSTERS = 0xFFFFFFF5;
// exFAT's smallest volume, in bytes.
constexpr uint64_t EXFAT_MIN_VOLUME_BYTES = 1u << 20;
// The largest cluster, in bytes.
constexpr uint64_t EXFAT_MAX_CLUSTER_BYTES = 32u << 20;

// Plans a new volume of nTotalSectors; false (and a log line) when no exFAT
// volume of that size, sector size and cluster size can exist.
bool ExFatPlanLayout(uint64_t nTotalSectors, uint32_t nSecPerClus, uint32_t nBytesPerSector, ExFatLayout* pLayout);
// Sectors a new volume of this layout has in use: everything before the
// heap and the clusters of the bitmap, the up-case table and the root.
uint64_t ExFatLayoutUsedSectors(const ExFatLayout& layout);

// Formats the region the block describes. 0 on success, else an error code,
// which is also put on the progress object.
int ExFatFormatVolume(const ExFatFormatBlock* pBlock, IProgress* pProgress);
