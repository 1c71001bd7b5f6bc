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
//   0  3 bytes jump                3  8 bytes OEM name
//   11 u16 bytes per sector        13 u8  sectors per cluster
//   14 u16 reserved sectors        16 u8  number of FATs
//   17 u16 root-directory entries  19 u16 total sectors (small)
//   21 u8  media byte              22 u16 sectors per FAT (12/16)
//   24 u16 sectors per track       26 u16 heads
//   28 u32 hidden sectors          32 u32 total sectors (large)
//   FAT12/16 from 36: u8 drive, u8 dirty byte, u8 0x29, u32 serial (39),
//     11 bytes label (43), 8 bytes "FAT12   " / "FAT16   " (54), code (62)
//   FAT32 from 36: u32 sectors per FAT, u16 flags (40), u16 version (42),
//     u32 root cluster (44), u16 FSInfo sector (48), u16 backup boot
//     sector (50), 12 zero, u8 drive (64), u8 dirty byte (65), u8 0x29,
//     u32 serial (67), 11 bytes label (71), 8 bytes "FAT32   " (82), code (90)
//   510 0x55 0xAA
namespace fatdbr {
constexpr uint32_t kJump = 0;
constexpr uint32_t kOemName = 3;
constexpr uint32_t kMedia = 21;
constexpr uint32_t kSecPerTrack = 24;
constexpr uint32_t kHeads = 26;
constexpr uint32_t kHidden = 28;
constexpr uint32_t kDrive1216 = 36;
constexpr uint32_t kBootSig1216 = 38;
constexpr uint32_t kLabel1216 = 43;
constexpr uint32_t kCode1216 = 62;
constexpr uint32_t kExtFlags32 = 40;
constexpr uint32_t kVersion32 = 42;
constexpr uint32_t kFsInfo32 = 48;
constexpr uint32_t kDrive32 = 64;
constexpr uint32_t kBootSig32 = 66;
constexpr uint32_t kLabel32 = 71;
constexpr uint32_t kCode32 = 90;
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

// FAT32 FSInfo sector (sector 1 of the reserved area, copy in sector 7):
//   0 u32 0x41615252   484 u32 0x61417272   488 u32 free clusters
//   492 u32 next free cluster   508 u32 0xAA550000
namespace fatfsinfo {
constexpr uint32_t kLeadSig = 0;
constexpr uint32_t kStructSig = 484;
constexpr uint32_t kFreeCount = 488;
constexpr uint32_t kNextFree = 492;
constexpr uint32_t kTrailSig = 508;
constexpr uint32_t kLeadValue = 0x41615252;
constexpr uint32_t kStructValue = 0x61417272;
constexpr uint32_t kTrailValue = 0xAA550000;
} // namespace fatfsinfo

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
