// Inside the file-system table: the rows of the file systems that have an
// engine, each defined beside its verbs in a file of its own (fsfat.cpp,
// fsntfs.cpp, fsexfat.cpp, fsext.cpp), and what those files share. Nothing
// outside engine/fs includes this; the rest of the program asks fstable.h.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fs/fstable.h"

extern const FsRow kFat32Row;
extern const FsRow kFat12Row;
extern const FsRow kFat16Row;
extern const FsRow kNtfsRow;
extern const FsRow kExFatRow;
extern const FsRow kExt2Row;
extern const FsRow kExt3Row;
extern const FsRow kExt4Row;

namespace fskind {

// Sizes the file systems and the dialogs hold volumes to, in sectors of 512 bytes.
constexpr int64_t MAX_FAT32_SECTORS = 4294959636LL;
constexpr int64_t MAX_FAT16_SECTORS = 8385930LL;
constexpr int64_t MAX_FAT12_SECTORS = 32130LL;
constexpr int64_t MIN_FAT16_SECTORS = 33012LL;
constexpr int64_t MIN_FAT32_SECTORS = 80262;
constexpr int64_t MAX_NTFS_SECTORS = 4294967295LL;
constexpr int64_t ONE_CYLINDER = 16065;               // 255 heads of 63 sectors
constexpr int64_t MBR_ADDRESSED_SECTORS = 4294967296LL;
constexpr int64_t SIXTEEN_TIB = 17592186044416LL;     // 2^44 bytes

// The sector sizes the cluster lists know.
bool IsCommonSectorSize(uint32_t nBytes);
// Cluster sizes from nFrom to nTo bytes, doubling, as sectors of nBytes.
std::vector<FsClusterItem> DoublingSizes(uint64_t nFrom, uint64_t nTo, uint32_t nBytes);
// The FAT engine's cluster list, which other rows without one of their own fall back on.
void FatClusters(int32_t nFs, int64_t nSectors, uint32_t nBytes, FsClusterChoice* pOut);
uint32_t FatDefaultCluster(int32_t nFs, uint64_t nSectors, uint32_t nBytesPerSector);

// The create executor's step for a formatter that only lays the volume:
// cancelable while it runs; on failure the write error and pszFailed logged.
int CreateByLayDown(FsFormatJob& job, const FsRow& row);
// The format executor's step for the same: the type byte the file system
// needs afterwards.
int FormatByLayDown(FsFormatJob& job, const FsRow& row);

} // namespace fskind
