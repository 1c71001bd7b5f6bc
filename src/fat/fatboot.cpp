#include "fat/fatboot.h"

#include <cstring>

#include "ondisk/bootsig.h"
#include "ondisk/lebytes.h"

namespace {

const char kTextFat12[8] = {'F', 'A', 'T', '1', '2', ' ', ' ', ' '};
const char kTextFat16[8] = {'F', 'A', 'T', '1', '6', ' ', ' ', ' '};
const char kTextFat32[8] = {'F', 'A', 'T', '3', '2', ' ', ' ', ' '};

// The type texts are compared as whole 8-byte fields, spaces included, and
// the FAT12/16 field wins over the FAT32 one.
int32_t RecogniseType(const uint8_t* p)
{
    if (std::memcmp(p + fatdbr::kType1216, kTextFat12, 8) == 0)
        return FAT_FS_FAT12;
    if (std::memcmp(p + fatdbr::kType1216, kTextFat16, 8) == 0)
        return FAT_FS_FAT16;
    if (std::memcmp(p + fatdbr::kType32, kTextFat32, 8) == 0)
        return FAT_FS_FAT32;
    return FAT_FS_UNKNOWN;
}

bool IsClusterSizeValue(uint32_t n)
{
    return n != 0 && n <= 128 && (n & (n - 1)) == 0;
}

} // namespace

void CFatDBR::Release()
{
    delete this;
}

int CFatDBR::IsValid(const void* pSector)
{
    if (!pSector)
        return 0;
    uint8_t s[fatdbr::kSectorBytes];
    std::memcpy(s, pSector, sizeof(s));

    const int32_t nType = RecogniseType(s);
    if (nType == FAT_FS_UNKNOWN)
        return 0;

    const uint32_t nFats = s[fatdbr::kNumFats];
    if (nFats != 1 && nFats != 2)
        return 0;
    if (!IsClusterSizeValue(s[fatdbr::kSecPerClus]))
        return 0;
    if (!HasBootSignature(s))
        return 0;

    if (nType == FAT_FS_FAT32)
        return GetLe32(s + fatdbr::kFatSize32) >= 1 ? 1 : 0;

    const uint32_t nBps = GetLe16(s + fatdbr::kBytesPerSector);
    const uint32_t nRootEntries = GetLe16(s + fatdbr::kRootEntries);
    // A zero sector size would make the root-directory rule divide by zero;
    // such a sector is no FAT12/16 boot sector.
    if (nBps == 0)
        return 0;
    if (nRootEntries > 2048)
        return 0;
    if ((nRootEntries * 32) % nBps != 0)
        return 0;
    if (GetLe16(s + fatdbr::kFatSize16) < 1)
        return 0;

    const uint32_t nTotal16 = GetLe16(s + fatdbr::kTotal16);
    if (nType == FAT_FS_FAT12)
        return nTotal16 <= 32130 ? 1 : 0;
    const uint32_t nTotal = nTotal16 != 0 ? nTotal16 : GetLe32(s + fatdbr::kTotal32);
    return nTotal <= 8385930 ? 1 : 0;
}

void CFatDBR::Parse(const void* pSector, FatDbrInfo* pInfo)
{
    if (!pSector || !pInfo)
        return;
    uint8_t s[fatdbr::kSectorBytes];
    std::memcpy(s, pSector, sizeof(s));

    const int32_t nType = RecogniseType(s);
    pInfo->nFsType = nType;
    if (nType == FAT_FS_UNKNOWN)
        return;

    pInfo->nBytesPerSector = GetLe16(s + fatdbr::kBytesPerSector);
    pInfo->nSecPerClus = s[fatdbr::kSecPerClus];
    pInfo->nReservedSectors = GetLe16(s + fatdbr::kReserved);
    pInfo->nFirstFatSector = pInfo->nReservedSectors;
    pInfo->nNumFats = s[fatdbr::kNumFats];

    if (nType == FAT_FS_FAT32) {
        pInfo->nSectorsPerFat = GetLe32(s + fatdbr::kFatSize32);
        // A count that fits 16 bits may stand in the 16-bit field, as for
        // FAT12/16 (a small volume on 4096-byte sectors); Windows reads that
        // field first.
        const uint32_t nTotal16 = GetLe16(s + fatdbr::kTotal16);
        pInfo->nTotalSectors = nTotal16 != 0 ? nTotal16 : GetLe32(s + fatdbr::kTotal32);
        pInfo->nRootCluster = GetLe32(s + fatdbr::kRootCluster);
        pInfo->nBackupBootSector = GetLe16(s + fatdbr::kBackupBoot);
        pInfo->nSerial = GetLe32(s + fatdbr::kSerial32);
        pInfo->nRootEntries = 0;
        return;
    }
    pInfo->nSectorsPerFat = GetLe16(s + fatdbr::kFatSize16);
    pInfo->nRootEntries = GetLe16(s + fatdbr::kRootEntries);
    pInfo->nSerial = GetLe32(s + fatdbr::kSerial1216);
    const uint32_t nTotal16 = GetLe16(s + fatdbr::kTotal16);
    pInfo->nTotalSectors = nTotal16 != 0 ? nTotal16 : GetLe32(s + fatdbr::kTotal32);
    pInfo->nRootCluster = 0;
}

int CFatDBR::CheckFs()
{
    return 1;
}

IFatDBR* CreateFatDBR()
{
    return new CFatDBR();
}

int FatReadDbr(const void* pSector, FatDbrInfo* pInfo)
{
    CFatDBR dbr;
    if (!dbr.IsValid(pSector))
        return 0;
    dbr.Parse(pSector, pInfo);
    return 1;
}

bool FatLayoutIsSane(const FatDbrInfo& info)
{
    const uint32_t b = info.nBytesPerSector;
    if (b < 512 || b > 4096 || (b & (b - 1)) != 0)
        return false;
    if (!IsClusterSizeValue(info.nSecPerClus) || info.nNumFats == 0 || info.nSectorsPerFat == 0 ||
        info.nFirstFatSector == 0)
        return false;
    if (info.nFsType != FAT_FS_FAT12 && info.nFsType != FAT_FS_FAT16 && info.nFsType != FAT_FS_FAT32)
        return false;
    const uint64_t nMeta = static_cast<uint64_t>(info.nFirstFatSector) +
                           static_cast<uint64_t>(info.nNumFats) * info.nSectorsPerFat +
                           static_cast<uint64_t>(info.nRootEntries) * 32 / b;
    return nMeta < info.nTotalSectors;
}

uint32_t FatDataClusters(const FatDbrInfo& info)
{
    if (!FatLayoutIsSane(info))
        return 0;
    const uint64_t nMeta = static_cast<uint64_t>(info.nFirstFatSector) +
                           static_cast<uint64_t>(info.nNumFats) * info.nSectorsPerFat +
                           static_cast<uint64_t>(info.nRootEntries) * 32 / info.nBytesPerSector;
    return static_cast<uint32_t>((info.nTotalSectors - nMeta) / info.nSecPerClus);
}
