// The FAT formatter: writes a new, empty FAT12, FAT16 or FAT32 file system
// into a region of a raw disk (boot sector and reserved area, both FATs and a
// root directory holding the volume label). It checks the areas it is about
// to use for unreadable sectors first: bad sectors in the FAT areas move both
// FATs out by growing the reserved area, and on FAT32 unreadable clusters at
// the start of the data area are marked bad.
#pragma once

#include <cstdint>
#include <string>

#include "engine/report/errcode.h"
#include "fat/fatstd.h"
#include "platform/clock.h"
#include "platform/win.h"

class IProgress;

// Error codes the formatter puts on the progress object.
enum : int {
    FATFMT_ERR_NO_MEMORY = ErrCode_NoMemory,
    FATFMT_ERR_OPEN_DISK = ErrCode_Open,
    FATFMT_ERR_CANCELLED = ErrCode_Cancelled,
    FATFMT_ERR_PROBE = 101,          // the FAT areas cannot be placed on readable sectors
    FATFMT_ERR_DBR_SECTOR = 102,     // the volume's first sector cannot be read
    FATFMT_ERR_TOTAL_SECTORS = 103,  // the size does not suit the type
    FATFMT_ERR_CLUSTERS = 104,       // the cluster count does not suit the type
    FATFMT_ERR_WRITE_RESERVED = 105,
    FATFMT_ERR_WRITE_FAT1 = 106,
    FATFMT_ERR_WRITE_FAT2 = 107,
    FATFMT_ERR_WRITE_ROOT = 108,
    FATFMT_ERR_ROOT_CLUSTER = 109,   // no readable cluster for the FAT32 root directory
};

// Sizes and cluster counts each type takes. The smallest volumes are a
// number of bytes (given here as 512-byte sectors): on larger sectors the
// same bytes are fewer sectors, and the cluster count stays in range. The
// largest are sector counts whatever the sector size.
namespace fatfmt {
constexpr uint64_t kFat12MinSectors = 1827;
constexpr uint64_t kFat12MaxSectors = 32130;
constexpr uint64_t kFat16MinSectors = 33012;
constexpr uint64_t kFat16MaxSectors = 8385930;
constexpr uint64_t kFat32MinSectors = 80262;
constexpr uint64_t kFat32MaxSectors = 4294967295ull;
constexpr uint32_t kMinCountedSectorBytes = 512;
constexpr uint64_t kFat12MaxClusters = 4082;
constexpr uint64_t kFat16MinClusters = 4118;
// Cluster numbers from 0xFFF7 up are the bad and end-of-chain marks, so a
// FAT16 volume ends at cluster 0xFFF6; systems take a volume of 65525
// clusters or more for FAT32.
constexpr uint64_t kFat16MaxClusters = 65524;
// Below 65525 clusters systems and tools that go by the cluster count take
// the volume for FAT16 and cannot write to it.
constexpr uint64_t kFat32MinClusters = 65525;
constexpr uint64_t kFat32MaxClusters = 134152223;
constexpr uint32_t kProbeBlock = 63;      // sectors per read of the bad-sector probe
constexpr uint32_t kFat32Reserved = 32;
constexpr uint32_t kRootDirBytes = 16384; // 512 entries of FAT12/16
} // namespace fatfmt

class CFatFmt {
public:
    CFatFmt();

    // The entry of CFatStd::FatFormat: 1 done, 0 failed (the code on the
    // progress object says why).
    int FormatFatVolume(const FatFormatParam* pParam, IProgress* pProgress);
    int FormatFat1216(const FatFormatParam* pParam, IProgress* pProgress);
    int FormatFat32(const FatFormatParam* pParam, IProgress* pProgress);

    // A reserved-sector count for which both FAT areas read; 0 when none
    // fits. With a progress object it reports the scan and heeds a cancel.
    uint16_t ProbeReservedSectors(const FatFormatParam* pParam, IProgress* pProgress);
    // 1 when the volume's first sector cannot be read.
    int CheckDbrSector(int32_t nDisk, uint64_t nStartSector);

    int WriteFat32Tables(const FatFormatParam* pParam, IProgress* pProgress, HANDLE hDisk, uint32_t nReserved,
                         uint32_t nFatSectors, uint32_t nClusters);
    int WriteFat32ReservedSectors(const FatFormatParam* pParam, IProgress* pProgress, HANDLE hDisk,
                                  uint32_t nReserved, uint32_t nFatSectors, uint32_t nClusters,
                                  uint64_t nNextFree);
    int WriteFat32RootDir(const FatFormatParam* pParam, IProgress* pProgress, HANDLE hDisk, uint64_t nNextFree,
                          uint32_t nReserved, uint32_t nFatSectors);

    uint64_t GetNextFreeCluster() const { return m_nNextFreeCluster; }

private:
    uint64_t m_nNextFreeCluster;
    uint32_t m_nBytesPerSector;
    // Clusters the table writer marked bad before the root cluster.
    uint32_t m_nBadClusters;
};

// The areas a format lays out on sectors that all read: the reserved
// sectors (the count a disk without bad sectors gets, or the one the
// formatter's probe found), aligned as a FAT32 request asks; the sectors of
// one FAT; the clusters. nError is what the formatter refuses before its
// first write (FATFMT_ERR_TOTAL_SECTORS, FATFMT_ERR_CLUSTERS,
// FATFMT_ERR_PROBE), 0 when it formats; strWhy says it in words. A queue
// asks this before it takes a format, so that it refuses with the same text.
struct FatFormatPlan {
    uint64_t nReserved = 0;
    uint64_t nFatSectors = 0;
    uint64_t nClusters = 0;
    int nError = 0;
    std::wstring strWhy;
};
FatFormatPlan FatPlanFormat(const FatFormatParam& p, uint32_t nBytesPerSector);
FatFormatPlan FatPlanFormat(const FatFormatParam& p, uint32_t nBytesPerSector, uint64_t nReserved);

// The volume serial number of a volume formatted at the given local time.
uint32_t FatMakeVolumeSerial(const PlatLocalTime& t);

// Sectors of one FAT for a new volume: the size of FatSectorCount, grown
// where that falls short of the entries of every cluster the volume then has
// (the count rounds the divisions of its formula). nMetaSectors is everything
// before the data area except the FATs.
uint32_t FatFitTableSectors(int32_t nFsType, uint32_t nBytesPerSector, uint64_t nTotalSectors,
                            uint32_t nSecPerClus, uint64_t nMetaSectors, uint32_t nFatSectors);
