// The FAT boot sector (DBR): recognition of FAT12, FAT16 and FAT32 and the
// parsed layout every FAT operation computes with. Nothing here reads a disk:
// callers read the sector and pass the buffer.
#pragma once

#include <cstdint>

// File-system codes of the program that the FAT engine speaks.
enum : int32_t {
    FAT_FS_FAT32 = 0,
    FAT_FS_FAT12 = 2,
    FAT_FS_FAT16 = 3,
    FAT_FS_UNKNOWN = 12,
};

// Boot-sector layout (little-endian offsets in bytes):
//   11 u16 bytes per sector        13 u8  sectors per cluster
//   14 u16 reserved sectors        16 u8  number of FATs
//   17 u16 root-directory entries  19 u16 total sectors (small)
//   22 u16 sectors per FAT (12/16) 32 u32 total sectors (large)
//   36 u32 sectors per FAT (32)    37 u8  dirty byte (12/16)
//   39 u32 serial (12/16)          44 u32 root cluster (32)
//   50 u16 backup boot sector (32) 54 8 bytes "FAT12   " / "FAT16   "
//   65 u8  dirty byte (32)         67 u32 serial (32)
//   82 8 bytes "FAT32   "          510 0x55 0xAA
namespace fatdbr {
constexpr uint32_t kBytesPerSector = 11;
constexpr uint32_t kSecPerClus = 13;
constexpr uint32_t kReserved = 14;
constexpr uint32_t kNumFats = 16;
constexpr uint32_t kRootEntries = 17;
constexpr uint32_t kTotal16 = 19;
constexpr uint32_t kFatSize16 = 22;
constexpr uint32_t kTotal32 = 32;
constexpr uint32_t kFatSize32 = 36;
constexpr uint32_t kDirty1216 = 37;
constexpr uint32_t kSerial1216 = 39;
constexpr uint32_t kRootCluster = 44;
constexpr uint32_t kBackupBoot = 50;
constexpr uint32_t kType1216 = 54;
constexpr uint32_t kDirty32 = 65;
constexpr uint32_t kSerial32 = 67;
constexpr uint32_t kType32 = 82;
constexpr uint32_t kSignature = 510;
constexpr uint32_t kSectorBytes = 512;
} // namespace fatdbr

struct FatDbrInfo {
    uint32_t nBytesPerSector;
    uint32_t nSecPerClus;
    uint32_t nReservedSectors;
    uint32_t nRootCluster;      // FAT32; 0 for FAT12/16
    uint32_t nNumFats;
    uint32_t nSectorsPerFat;
    uint32_t nFirstFatSector;   // relative to the volume start
    uint32_t nTotalSectors;
    uint32_t nRootEntries;      // FAT12/16; 0 for FAT32
    uint32_t nBackupBootSector; // FAT32 only
    int32_t nFsType;            // FAT_FS_*
    uint64_t nSerial;
};

class IFatDBR {
public:
    virtual void Release() = 0;
    // 1 when the first 512 bytes are a FAT boot sector the engine accepts.
    virtual int IsValid(const void* pSector) = 0;
    // Fills the record without checking validity; a sector that is not FAT
    // only gets the code FAT_FS_UNKNOWN.
    virtual void Parse(const void* pSector, FatDbrInfo* pInfo) = 0;
    virtual int CheckFs() = 0;

protected:
    ~IFatDBR() = default;
};

class CFatDBR : public IFatDBR {
public:
    CFatDBR() = default;
    virtual ~CFatDBR() = default;
    void Release() override;
    int IsValid(const void* pSector) override;
    void Parse(const void* pSector, FatDbrInfo* pInfo) override;
    int CheckFs() override;
};

IFatDBR* CreateFatDBR();

// Convenience for engine code: IsValid and Parse in one call, without a heap
// object. Returns 1 and fills the record when the sector is valid.
int FatReadDbr(const void* pSector, FatDbrInfo* pInfo);

// Whether a parsed layout can be computed with without dividing by zero or
// addressing past the volume: bytes per sector a power of two from 512 to
// 4096, sectors per cluster and FAT count nonzero, and the reserved area,
// FATs and root directory inside the total sectors, the first FAT after the
// boot sector. The boot-sector check leaves these to the callers for FAT32;
// every engine that computes a layout asks this before it does.
bool FatLayoutIsSane(const FatDbrInfo& info);

// Data clusters of a sane layout: (total - root dir - FATs - reserved) / spc.
uint32_t FatDataClusters(const FatDbrInfo& info);
