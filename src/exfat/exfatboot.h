// The exFAT boot region: main boot sector fields, their checks and the
// region checksum. Layout of the main boot sector (little-endian):
//   3 "EXFAT   "          11..63 zero            64 u64 partition offset
//   72 u64 volume length  80 u32 FAT offset      84 u32 FAT length
//   88 u32 heap offset    92 u32 cluster count   96 u32 root cluster
//   100 u32 serial        104 u16 revision       106 u16 volume flags
//   108 u8 bytes/sector shift  109 u8 sectors/cluster shift
//   110 u8 number of FATs 111 u8 drive select   112 u8 percent in use
//   120 boot code         510 0x55 0xAA
// The region is 12 sectors: boot sector, 8 extended boot sectors, OEM
// parameters, reserved, and a sector filled with the checksum of the first
// eleven; the backup region follows at sector 12. Each extended boot sector
// ends in the 32-bit value 0xAA550000.
#pragma once

#include <cstddef>
#include <cstdint>

namespace exfatboot {
constexpr uint32_t kPartitionOffset = 64;
constexpr uint32_t kVolumeLength = 72;
constexpr uint32_t kFatOffset = 80;
constexpr uint32_t kFatLength = 84;
constexpr uint32_t kHeapOffset = 88;
constexpr uint32_t kClusterCount = 92;
constexpr uint32_t kRootCluster = 96;
constexpr uint32_t kSerial = 100;
constexpr uint32_t kVolumeFlags = 106;
constexpr uint32_t kBpsShift = 108;
constexpr uint32_t kSpcShift = 109;
constexpr uint32_t kNumFats = 110;
constexpr uint32_t kPercentInUse = 112;
constexpr uint32_t kRevision = 104;
constexpr uint32_t kDriveSelect = 111;
constexpr uint32_t kBootCode = 120;
constexpr uint32_t kRegionSectors = 12;
constexpr uint32_t kChecksumSector = 11;
} // namespace exfatboot

struct ExFatBootInfo {
    uint64_t nPartitionOffset;
    uint64_t nVolumeLength;
    uint32_t nFatOffset;
    uint32_t nFatLength;
    uint32_t nHeapOffset;
    uint32_t nClusterCount;
    uint32_t nRootCluster;
    uint32_t nSerial;
    uint32_t nBytesPerSector;
    uint32_t nSecPerClus;
    uint32_t nNumFats;
};

// True when the first 512 bytes carry the exFAT name.
bool ExFatHasSignature(const uint8_t* pSector);
// Parses and checks a main boot sector: every region lies inside the volume
// and every count fits its area. False (and the reason in the log) otherwise.
bool ExFatParseBoot(const uint8_t* pSector, ExFatBootInfo* pInfo);
// The checksum of a boot region's first eleven sectors (nBytesPerSector each),
// which skips the volume flags and the percent in use.
uint32_t ExFatBootChecksum(const uint8_t* pRegion, uint32_t nBytesPerSector);
// Fills the region's last sector with the checksum of the eleven before it.
void ExFatSealBootRegion(uint8_t* pRegion, uint32_t nBytesPerSector);
// Builds a whole boot region of a new volume into pRegion (12 zeroed sectors
// of info.nBytesPerSector bytes): the main boot sector with the layout of
// info and our boot code, eight extended boot sectors, the OEM parameters
// and reserved sectors left empty, and the checksum sector.
void ExFatBuildBootRegion(const ExFatBootInfo& info, uint8_t nPercentInUse, uint8_t* pRegion);
