#include "engine/fs/fstable.h"

#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

#include "exfat/exfat.h"
#include "engine/lang/translang.h"
#include "fat/fatboot.h"
#include "fat/fatfmt.h"
#include "fat/fatstd.h"
#include "ondisk/lebytes.h"
#include "ntfs/ntfsstd.h"

namespace {

// The engines behind the rows.

int64_t FatFormatUsed(const FsSizing& s)
{
    return GetObjectFat()->GetFormatUsedSectors(s.nDisk, static_cast<uint64_t>(s.nSectors), s.nClusterSectors,
                                                s.nFileSystem);
}

int64_t NtfsFormatUsed(const FsSizing& s)
{
    return GetObjectNts()->GetFormatUsedSectors(s.nSectors, s.nClusterSectors);
}

int64_t ExFatFormatUsed(const FsSizing& s)
{
    return static_cast<int64_t>(GetExFatObject()->ExFatGetFormatUsedSectors(
        static_cast<uint32_t>(s.nDisk), static_cast<uint64_t>(s.nSectors), s.nClusterSectors32));
}

uint32_t FatDefaultCluster(int32_t nFs, uint64_t nSectors, uint32_t nBytesPerSector)
{
    return GetObjectFat()->GetDefaultClusterSize(static_cast<int64_t>(nSectors), nFs,
                                                 static_cast<int32_t>(nBytesPerSector));
}

uint32_t NtfsDefaultCluster(int32_t, uint64_t nSectors, uint32_t nBytesPerSector)
{
    return GetObjectNts()->GetDefaultClusterSize(nSectors, nBytesPerSector);
}

uint32_t ExFatDefaultCluster(int32_t, uint64_t nSectors, uint32_t nBytesPerSector)
{
    return GetExFatObject()->ExFatGetDefaultClusterSize(nSectors, nBytesPerSector);
}

std::wstring FatFormatRefusal(const FsSizing& s, uint32_t nBytesPerSector, int64_t nStart, int32_t nAlign)
{
    FatFormatParam p{};
    p.nDiskIndex = s.nDisk;
    p.nStartSector = static_cast<uint64_t>(nStart);
    p.nTotalSectors = static_cast<uint64_t>(s.nSectors);
    p.nFsType = s.nFileSystem;
    p.nSecPerClus = s.nClusterSectors;
    p.nAlignSectors = nAlign;
    return FatPlanFormat(p, nBytesPerSector).strWhy;
}

bool FatSetLabel(uint32_t nDisk, int64_t nStart, const wchar_t* pszLabel)
{
    return GetObjectFat()->FatSetLabel(static_cast<int32_t>(nDisk), static_cast<uint64_t>(nStart), pszLabel) != 0;
}

bool NtfsSetLabel(uint32_t nDisk, int64_t nStart, const wchar_t* pszLabel)
{
    return GetObjectNts()->NtfsSetLabel(nDisk, nStart, pszLabel);
}

bool ExFatSetLabel(uint32_t nDisk, int64_t nStart, const wchar_t* pszLabel)
{
    return GetExFatObject()->ExFatSetLabel(nDisk, nStart, pszLabel) != 0;
}

int FatSetDirty(uint32_t nDisk, uint64_t nStart)
{
    return GetObjectFat()->SetDirtyFlag(nDisk, nStart, 0);
}

int NtfsSetDirty(uint32_t nDisk, uint64_t nStart)
{
    return GetObjectNts()->SetDirtyFlag(nDisk, static_cast<int64_t>(nStart), 0) ? 1 : 0;
}

// Boot sectors, by the markers the serial number's place depends on.
bool IsNtfsBoot(const uint8_t* p)
{
    return std::memcmp(p + 3, "NTFS    ", 8) == 0;
}

bool IsExFatBoot(const uint8_t* p)
{
    return std::memcmp(p + 3, "EXFAT   ", 8) == 0;
}

// The extended boot signature (0x28 or 0x29) that says a serial number follows.
bool IsFat32Boot(const uint8_t* p)
{
    return p[66] == 0x28 || p[66] == 0x29;
}

bool IsFat1216Boot(const uint8_t* p)
{
    return p[38] == 0x28 || p[38] == 0x29;
}

// Largest sizes the MBR file systems take on 512-byte sectors.
constexpr int64_t MAX_FAT32_SECTORS = 4294959636LL;
constexpr int64_t MAX_FAT16_SECTORS = 8385930LL;
constexpr int64_t MAX_FAT12_SECTORS = 32130LL;
constexpr int64_t MAX_NTFS_SECTORS = 4294967295LL;
constexpr int64_t MIN_NTFS_ENTRY_SECTORS = 16065;
// The smallest volumes a fitted copy makes: one 255-head cylinder for NTFS,
// and for FAT32 the size below which its clusters would fall under 65525.
constexpr int64_t MIN_NTFS_FIT_SECTORS = 16065;
constexpr int64_t MIN_FAT32_FIT_SECTORS = 80262;

// The exFAT library keeps the boot region's checksum in step.
int ExFatWriteSerial(uint32_t nDisk, const uint8_t* pBoot, IProgress* pProgress)
{
    return GetExFatObject()->ExFatSetSerial(nDisk, pBoot, pProgress);
}

// NTFS keeps the backup boot sector right after the volume.
int64_t NtfsBackupBoot(const uint8_t* pBoot, int64_t nPartSectors)
{
    const int64_t nVolume = static_cast<int64_t>(GetLe64(pBoot + 40));
    return nVolume > 0 && nVolume < nPartSectors ? nVolume : -1;
}

// FAT32 keeps it where its boot sector says, inside the reserved area.
int64_t Fat32BackupBoot(const uint8_t* pBoot, int64_t)
{
    const uint16_t nBackup = GetLe16(pBoot + fatdbr::kBackupBoot);
    const uint16_t nReserved = GetLe16(pBoot + fatdbr::kReserved);
    return nBackup != 0 && nBackup != 0xFFFF && nBackup < nReserved ? nBackup : -1;
}

bool NtfsVersion(uint32_t nDisk, int64_t nStart, uint8_t* pMajor, uint8_t* pMinor)
{
    return GetObjectNts()->GetNtfsVolumeInfo(nDisk, nStart, pMajor, pMinor);
}

// Type bytes a format leaves as they are: the CHS, LBA and hidden forms.
const uint8_t kFat32Types[] = {0x0B, 0x1B, 0x0C, 0x1C};
const uint8_t kFat12Types[] = {0x01, 0x11};
const uint8_t kFat16Types[] = {0x06, 0x16, 0x04, 0x0E, 0x14, 0x1E};

const FsRow kRows[] = {
    {.nFileSystem = FSys_Fat32, .nTypeOnGpt = 0x0B, .pszName = L"FAT32", .pszLogName = "FAT32",
     .pszEventLabel = "fat32", .bFat = true, .bWindows = true, .bBootGeometry = true, .nNewType = 0x0B,
     .nMaxSectors512 = MAX_FAT32_SECTORS, .nFormatType = 0x0B, .pKeptTypes = kFat32Types,
     .nKeptTypes = std::size(kFat32Types), .pfnFormatUsed = FatFormatUsed, .pfnDefaultCluster = FatDefaultCluster,
     .pfnFormatRefusal = FatFormatRefusal,
     .pfnSetLabel = FatSetLabel, .pfnSetDirty = FatSetDirty, .pfnIsBootSector = IsFat32Boot, .serial = {67, 4},
     .pfnBackupBoot = Fat32BackupBoot, .nFitMinSectors = MIN_FAT32_FIT_SECTORS},
    // The sector after the file system (its backup boot sector) belongs to the entry.
    {.nFileSystem = FSys_Ntfs, .nTypeOnGpt = 0x07, .pszName = L"NTFS", .pszLogName = "NTFS", .pszEventLabel = "ntfs",
     .bWindows = true, .bBootGeometry = true, .nNewType = 0x07, .nEntryExtra = 1, .nMinEntrySectors = MIN_NTFS_ENTRY_SECTORS,
     .nMaxSectors512 = MAX_NTFS_SECTORS, .nFormatType = 0x07, .pfnFormatUsed = NtfsFormatUsed,
     .pfnDefaultCluster = NtfsDefaultCluster, .pfnSetLabel = NtfsSetLabel, .pfnSetDirty = NtfsSetDirty,
     .pfnIsBootSector = IsNtfsBoot, .serial = {72, 8}, .pfnBackupBoot = NtfsBackupBoot,
     .pfnVersion = NtfsVersion, .nFitMinSectors = MIN_NTFS_FIT_SECTORS},
    {.nFileSystem = FSys_Fat12, .nTypeOnGpt = 0x01, .pszName = L"FAT12", .pszLogName = "FAT12",
     .pszEventLabel = "fat12", .bFat = true, .bWindows = true, .bBootGeometry = true, .nNewType = 0x01, .nMaxSectors512 = MAX_FAT12_SECTORS,
     .nFormatType = 0x01, .pKeptTypes = kFat12Types, .nKeptTypes = std::size(kFat12Types),
     .pfnFormatUsed = FatFormatUsed, .pfnDefaultCluster = FatDefaultCluster,
     .pfnFormatRefusal = FatFormatRefusal, .pfnSetLabel = FatSetLabel,
     .pfnSetDirty = FatSetDirty, .pfnIsBootSector = IsFat1216Boot, .serial = {39, 4}},
    {.nFileSystem = FSys_Fat16, .nTypeOnGpt = 0x06, .pszName = L"FAT16", .pszLogName = "FAT16",
     .pszEventLabel = "fat16", .bFat = true, .bWindows = true, .bBootGeometry = true, .nNewType = 0x06, .nMaxSectors512 = MAX_FAT16_SECTORS,
     .nFormatType = 0x06, .pKeptTypes = kFat16Types, .nKeptTypes = std::size(kFat16Types),
     .pfnFormatUsed = FatFormatUsed, .pfnDefaultCluster = FatDefaultCluster,
     .pfnFormatRefusal = FatFormatRefusal, .pfnSetLabel = FatSetLabel,
     .pfnSetDirty = FatSetDirty, .pfnIsBootSector = IsFat1216Boot, .serial = {39, 4}},
    {.nFileSystem = FSys_ExFat, .nTypeOnGpt = 0x07, .pszName = L"exFAT", .pszLogName = "exFAT",
     .pszEventLabel = "exfat", .bCluster32 = true, .bWindows = true, .nNewType = 0x07, .nFormatType = 0x07,
     .pfnFormatUsed = ExFatFormatUsed, .pfnDefaultCluster = ExFatDefaultCluster, .pfnSetLabel = ExFatSetLabel,
     .pfnIsBootSector = IsExFatBoot, .serial = {100, 4}, .pfnWriteSerial = ExFatWriteSerial},
    {.nFileSystem = FSys_Unformatted, .nTypeOnGpt = 0x01, .pszNameKey = L"0191", .pszLogName = "Unformatted",
     .pszEventLabel = "unfmt", .nNewType = 0x01},
    {.nFileSystem = FSys_Ext2, .nTypeOnGpt = 0x01, .pszName = L"Ext2", .pszLogName = "Ext2", .pszEventLabel = "ext2",
     .bExt = true, .nNewType = 0x83, .nFormatType = 0x83, .bNoLetter = true},
    {.nFileSystem = FSys_Ext3, .nTypeOnGpt = 0x01, .pszName = L"Ext3", .pszLogName = "Ext3", .pszEventLabel = "ext3",
     .bExt = true, .nNewType = 0x83, .nFormatType = 0x83, .bNoLetter = true},
    {.nFileSystem = FSys_Ext4, .nTypeOnGpt = 0x01, .pszName = L"Ext4", .pszLogName = "Ext4", .pszEventLabel = "ext4",
     .bExt = true, .nNewType = 0x83, .nFormatType = 0x83, .bNoLetter = true},
    {.nFileSystem = FSys_ReFS, .nTypeOnGpt = 0x01, .pszName = L"ReFS", .pszLogName = "ReFS", .pszEventLabel = "refs"},
    {.nFileSystem = FSys_Other, .nTypeOnGpt = 0x01, .pszNameKey = L"0417", .pszLogName = "Other",
     .pszEventLabel = "other", .bNoLetter = true},
    {.nFileSystem = FSys_UnAlloc, .nTypeOnGpt = 0x00, .pszNameKey = L"0240", .pszLogName = "Unallocated",
     .pszEventLabel = "unalloc", .bNoLetter = true},
};

} // namespace

const FsRow* FindFs(int32_t nFileSystem)
{
    for (const FsRow& row : kRows)
        if (row.nFileSystem == nFileSystem)
            return &row;
    return nullptr;
}

void GetFileSystemName(int32_t nFileSystem, wchar_t* pszOut)
{
    const FsRow* pRow = FindFs(nFileSystem);
    if (!pszOut || !pRow)
        return;
    const std::wstring strName = pRow->pszName ? std::wstring(pRow->pszName)
                                               : GetObjectLang()->GetString(pRow->pszNameKey);
    const size_t n = strName.size() < 31 ? strName.size() : 31;
    std::wmemcpy(pszOut, strName.data(), n);
    pszOut[n] = 0;
}

void GetFsEventLabel(int32_t nFileSystem, char* pszOut)
{
    const FsRow* pRow = FindFs(nFileSystem);
    const char* psz = pRow ? pRow->pszEventLabel : "unknown";
    size_t i = 0;
    for (; psz[i] && i < 7; ++i)
        pszOut[i] = psz[i];
    pszOut[i] = 0;
}

uint32_t FsDefaultClusterSectors(int32_t nFileSystem, uint64_t nSectors, uint32_t nBytesPerSector)
{
    const FsRow* pRow = FindFs(nFileSystem);
    if (pRow && pRow->pfnDefaultCluster && !pRow->bCluster32)
        return pRow->pfnDefaultCluster(nFileSystem, nSectors, nBytesPerSector);
    return FatDefaultCluster(nFileSystem, nSectors, nBytesPerSector);
}

std::wstring FsFormatRefusal(const FsSizing& s, uint32_t nBytesPerSector, int64_t nStart, int32_t nAlign)
{
    const FsRow* pRow = FindFs(s.nFileSystem);
    if (!pRow || !pRow->pfnFormatRefusal)
        return std::wstring();
    FsSizing sized = s;
    if (sized.nClusterSectors == 0 && !pRow->bCluster32)
        sized.nClusterSectors = static_cast<uint16_t>(
            FsDefaultClusterSectors(s.nFileSystem, static_cast<uint64_t>(s.nSectors), nBytesPerSector));
    return pRow->pfnFormatRefusal(sized, nBytesPerSector, nStart, nAlign);
}

uint8_t FsTypeOnGpt(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->nTypeOnGpt : 0x01;
}

int64_t FsEntryExtra(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->nEntryExtra : 0;
}

uint8_t FsTypeAfterFormat(int32_t nFileSystem, uint8_t nType)
{
    const FsRow* pRow = FindFs(nFileSystem);
    if (!pRow || pRow->nFormatType == 0)
        return nType;
    for (size_t i = 0; i < pRow->nKeptTypes; ++i)
        if (pRow->pKeptTypes[i] == nType)
            return nType;
    return pRow->nFormatType;
}
