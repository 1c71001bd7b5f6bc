/*
 * Parses, builds and seals exFAT boot regions in memory, without touching a disk. Parsing turns a
 * raw boot sector into an ExFatBootInfo whose values have been checked against one another, so
 * later sector arithmetic can build on them. Building goes the other way and seals the region as
 * its last step. Code that changes a checksummed field afterwards must seal the region again.
 */
#include "exfat/exfatboot.h"

#include <bit>
#include <cstring>

#include "ondisk/bootsig.h"
#include "ondisk/bootcode.h"
#include "ondisk/lebytes.h"
#include "engine/report/logfile.h"

bool ExFatHasSignature(const uint8_t* pSector)
{
    // The three padding spaces count as part of the name. The signature at the sector's end is
    // left to ExFatParseBoot.
    return std::memcmp(pSector + 3, "EXFAT   ", 8) == 0;
}

bool ExFatParseBoot(const uint8_t* p, ExFatBootInfo* pInfo)
{
    using namespace exfatboot;
    if (!ExFatHasSignature(p) || !HasBootSignature(p)) {
        GetObjectLog()->Write("%s: Not an exFAT boot sector.", ZX_LOC);
        return false;
    }
    // FAT and NTFS keep their BIOS parameter block in this range.
    for (uint32_t i = 11; i < 64; ++i) {
        if (p[i] != 0) {
            GetObjectLog()->Write("%s: exFAT boot sector: the zero area holds data.", ZX_LOC);
            return false;
        }
    }
    // Filled locally and copied out after the last check, so a failure leaves *pInfo untouched.
    ExFatBootInfo info{};
    info.nPartitionOffset = GetLe64(p + kPartitionOffset);
    info.nVolumeLength = GetLe64(p + kVolumeLength);
    info.nFatOffset = GetLe32(p + kFatOffset);
    info.nFatLength = GetLe32(p + kFatLength);
    info.nHeapOffset = GetLe32(p + kHeapOffset);
    info.nClusterCount = GetLe32(p + kClusterCount);
    info.nRootCluster = GetLe32(p + kRootCluster);
    info.nSerial = GetLe32(p + kSerial);
    const uint32_t nBpsShift = p[kBpsShift];
    // The test below checks the sector shift first, so 25 - nBpsShift cannot wrap. Sector shift 9
    // allows a cluster shift up to 16: 65536 sectors of 512 bytes.
    const uint32_t nSpcShift = p[kSpcShift];
    info.nNumFats = p[kNumFats];
    // Sectors of 512 to 4096 bytes, clusters of at most 32 MiB.
    if (nBpsShift < 9 || nBpsShift > 12 || nSpcShift > 25 - nBpsShift || (info.nNumFats != 1 && info.nNumFats != 2)) {
        GetObjectLog()->Write("%s: exFAT boot sector: sector shift %u, cluster shift %u, %u FATs.", ZX_LOC, nBpsShift,
                              nSpcShift, info.nNumFats);
        return false;
    }
    info.nBytesPerSector = 1u << nBpsShift;
    info.nSecPerClus = 1u << nSpcShift;
    // Summed in 64 bits, since 32-bit fields from the disk could wrap and slip past the
    // comparisons.
    const uint64_t nFatEnd = static_cast<uint64_t>(info.nFatOffset) +
                             static_cast<uint64_t>(info.nFatLength) * info.nNumFats;
    const uint64_t nFatNeeded = (static_cast<uint64_t>(info.nClusterCount) + 2) * 4;
    const uint64_t nHeapEnd = static_cast<uint64_t>(info.nHeapOffset) +
                              (static_cast<uint64_t>(info.nClusterCount) << nSpcShift);
    // The two boot regions take the first 24 sectors; FATs, heap and volume end must follow in
    // that order without overlap.
    if (info.nFatOffset < 24 || static_cast<uint64_t>(info.nFatLength) * info.nBytesPerSector < nFatNeeded ||
        info.nHeapOffset < nFatEnd || nHeapEnd > info.nVolumeLength || info.nRootCluster < 2 ||
        static_cast<uint64_t>(info.nRootCluster) >= static_cast<uint64_t>(info.nClusterCount) + 2) {
        GetObjectLog()->Write("%s: exFAT boot sector: the layout does not fit the volume.", ZX_LOC);
        return false;
    }
    *pInfo = info;
    return true;
}

uint32_t ExFatBootChecksum(const uint8_t* pRegion, uint32_t nBytesPerSector)
{
    uint32_t nSum = 0;
    const size_t nBytes = static_cast<size_t>(nBytesPerSector) * exfatboot::kChecksumSector;
    for (size_t i = 0; i < nBytes; ++i) {
        if (i == exfatboot::kVolumeFlags || i == exfatboot::kVolumeFlags + 1 || i == exfatboot::kPercentInUse)
            continue;
        // Rotates the sum right by one bit and adds the byte, modulo 2^32: sum 3 and byte 5 give
        // 0x80000000 + 1 + 5 = 0x80000006.
        nSum = ((nSum & 1) ? 0x80000000u : 0) + (nSum >> 1) + pRegion[i];
    }
    return nSum;
}

void ExFatSealBootRegion(uint8_t* pRegion, uint32_t nBytesPerSector)
{
    const uint32_t nSum = ExFatBootChecksum(pRegion, nBytesPerSector);
    uint8_t* pSumSector = pRegion + static_cast<size_t>(exfatboot::kChecksumSector) * nBytesPerSector;
    for (uint32_t i = 0; i + 4 <= nBytesPerSector; i += 4)
        PutLe32(pSumSector + i, nSum);
}

void ExFatBuildBootRegion(const ExFatBootInfo& info, uint8_t nPercentInUse, uint8_t* pRegion)
{
    using namespace exfatboot;
    const uint32_t b = info.nBytesPerSector;
    uint8_t* p = pRegion;
    // An x86 short jump counted from offset 2: 2 + 0x76 = 120, which is kBootCode.
    p[0] = 0xEB;
    p[1] = 0x76;
    p[2] = 0x90;
    std::memcpy(p + 3, "EXFAT   ", 8);
    PutLe64(p + kPartitionOffset, info.nPartitionOffset);
    PutLe64(p + kVolumeLength, info.nVolumeLength);
    PutLe32(p + kFatOffset, info.nFatOffset);
    PutLe32(p + kFatLength, info.nFatLength);
    PutLe32(p + kHeapOffset, info.nHeapOffset);
    PutLe32(p + kClusterCount, info.nClusterCount);
    PutLe32(p + kRootCluster, info.nRootCluster);
    PutLe32(p + kSerial, info.nSerial);
    PutLe16(p + kRevision, 0x0100);
    // Both sizes must be powers of two for the shift to be exact: 512 gives 9, 8 gives 3.
    p[kBpsShift] = static_cast<uint8_t>(std::countr_zero(b));
    p[kSpcShift] = static_cast<uint8_t>(std::countr_zero(info.nSecPerClus));
    p[kNumFats] = static_cast<uint8_t>(info.nNumFats);
    p[kDriveSelect] = 0x80;
    p[kPercentInUse] = nPercentInUse;
    WriteNoSystemBootCode(p, kBootCode, 510);
    SetBootSignature(p);
    // The mark fills each sector's last four bytes: for sector 1 at 512 bytes, region offsets 1020
    // to 1023.
    for (uint32_t i = 1; i <= 8; ++i)
        PutLe32(pRegion + static_cast<size_t>(i) * b + b - 4, 0xAA550000u);
    ExFatSealBootRegion(pRegion, b);
}
