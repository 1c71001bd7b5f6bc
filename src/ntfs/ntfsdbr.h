// The NTFS boot sector: recognition, the summary every NTFS operation starts
// from, and the check that $MFT begins with a file record.
#pragma once

#include <cstdint>

#include "platform/win.h"

// Boot sector fields (offsets in the sector):
//   3 OEM id "NTFS    " | 11 bytes per sector (u16) | 13 sectors-per-cluster code (u8)
//   14 reserved sectors (u16, 0) | 40 total sectors (i64) | 48 $MFT LCN | 56 $MFTMirr LCN
//   64 clusters per file record (i8) | 68 clusters per index block (i8) | 72 serial (u64)
//   510 0x55 0xAA
// The formatter writes the same fields; both use these offsets.
namespace ntfsboot {
constexpr uint32_t kOemId = 3;
constexpr uint32_t kBytesPerSector = 11;
constexpr uint32_t kSecPerClus = 13;
constexpr uint32_t kReserved = 14;
constexpr uint32_t kMedia = 21;
constexpr uint32_t kSecPerTrack = 24;
constexpr uint32_t kHeads = 26;
constexpr uint32_t kHiddenSectors = 28;
constexpr uint32_t kTotalSectors = 40;
constexpr uint32_t kMftLcn = 48;
constexpr uint32_t kMftMirrLcn = 56;
constexpr uint32_t kClusPerRecord = 64;
constexpr uint32_t kClusPerIndex = 68;
constexpr uint32_t kSerial = 72;
constexpr uint32_t kSignature = 510;
} // namespace ntfsboot

#pragma pack(push, 1)
struct NtfsDbrInfo {
    uint32_t nBytesPerSector;
    int64_t nMftLcn;
    int64_t nMftMirrLcn;
    int64_t nTotalSectors;
    uint8_t nSecPerClusCode;
    char szOemId[8];
    uint32_t nFileRecordSize;
    uint32_t nIndexRecordSize;
    uint64_t nSerialNumber;
};
#pragma pack(pop)

class INtfsDBR {
public:
    virtual void Release() = 0;
    virtual bool IsValid(const uint8_t* pSector) = 0;
    virtual void Parse(const uint8_t* pSector, NtfsDbrInfo* pInfo) = 0;
    virtual bool CheckMft(const uint8_t* pSector, uint32_t nDiskIndex, int64_t nStartSector, HANDLE hDisk) = 0;

protected:
    ~INtfsDBR() = default;
};

class CNtfsDBR final : public INtfsDBR {
public:
    void Release() override;
    // An NTFS boot sector whose geometry the engine can work with: the OEM id,
    // the signature, a sector size of 512 to 4096 bytes, a cluster of at most
    // 2 MiB, a file record of 1 to 16 KiB and no smaller than a sector, an
    // index block of at most 64 KiB, and $MFT inside the volume.
    bool IsValid(const uint8_t* pSector) override;
    void Parse(const uint8_t* pSector, NtfsDbrInfo* pInfo) override;
    bool CheckMft(const uint8_t* pSector, uint32_t nDiskIndex, int64_t nStartSector, HANDLE hDisk) override;
};

INtfsDBR* CreateNtfsDBR();

// Sectors per cluster from the boot sector's code: below 240 the count
// itself, else 2^(256 - code) computed in 16 bits (0 for codes that overflow).
uint16_t DecodeSecPerClus(uint8_t nCode);
// The code for a sectors-per-cluster count: the count itself up to 128, else
// 256 minus its base-2 logarithm (256 gives 0xF8). 0 for a count that is not
// a power of two or has no code.
uint8_t EncodeSecPerClus(uint32_t nSecPerClus);
// The clusters-per-record / clusters-per-index byte for a structure of nBytes
// in clusters of nClusterBytes: the cluster count when the structure is at
// least a cluster, else 256 minus the base-2 logarithm of nBytes.
uint8_t EncodeSizeByte(uint32_t nBytes, uint32_t nClusterBytes);
// File record size of a volume from its boot sector: at least 1024; 1024 when
// the disk cannot be opened or the sector read.
int32_t GetFileRecordSize(uint32_t nDiskIndex, int64_t nStartSector, HANDLE hDisk);
