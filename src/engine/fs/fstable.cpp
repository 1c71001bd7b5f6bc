#include "engine/fs/fstable.h"

#include <algorithm>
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

// ---- what the dialogs offer ----

// The sizes the dialogs and the console hold volumes to.
constexpr int64_t MIN_FAT32_SECTORS = 80262;       // the smallest FAT32 volume
constexpr int64_t MIN_DIALOG_SECTORS = 16065;      // one cylinder: the smallest NTFS volume
constexpr int64_t MIN_EXT_CREATE_SECTORS = 32130;  // the create dialog's smallest ext volume
constexpr int64_t MBR_ADDRESSED_SECTORS = 4294967296LL;
constexpr int64_t EXT4_CREATE_CAP_SECTORS = 17179869184LL;
constexpr int64_t SIXTEEN_TIB = 17592186044416LL;  // 2^44 bytes

int32_t FatKindForSize(int64_t nSectors)
{
    return nSectors > MAX_FAT16_SECTORS ? FSys_Fat32 : nSectors > MAX_FAT12_SECTORS ? FSys_Fat16 : FSys_Fat12;
}

// "FAT" asks for FAT12 up to the largest FAT12 volume.
int32_t Fat16RequestCode(int64_t nSectors)
{
    return nSectors <= MAX_FAT12_SECTORS ? FSys_Fat12 : FSys_Fat16;
}

int64_t NtfsMaxVolume(uint32_t nClusterSectors, uint32_t nBytesPerSector)
{
    return GetObjectNts()->GetMaxVolumeSectors(nClusterSectors, nBytesPerSector);
}

bool OfferNtfsFormat(const FsPlace& p) { return p.nSectors > 16000; }
bool OfferFat32Format(const FsPlace& p) { return p.nSectors >= MIN_FAT32_SECTORS && p.nSectors <= MAX_FAT32_SECTORS; }
bool OfferFatFormat(const FsPlace& p) { return p.nSectors <= MAX_FAT16_SECTORS; }
bool OfferExtFormat(const FsPlace& p)
{
    return p.nBytes == 512 && static_cast<uint64_t>(p.nSectors) >= 16777216u / p.nBytes;
}
bool OfferExFat(const FsPlace& p) { return p.nSectors >= 0 && static_cast<uint64_t>(p.nSectors) >= p.nExFatMinSectors; }
bool OfferNtfsCreate(const FsPlace& p) { return p.nSectors >= MIN_DIALOG_SECTORS; }
bool OfferFat32Create(const FsPlace& p) { return p.nSectors >= MIN_FAT32_SECTORS; }
bool OfferExtCreate(const FsPlace& p) { return p.nBytes == 512; }

// Sizes from nFrom to nTo bytes, doubling, as sectors of nBytes.
std::vector<FsClusterItem> DoublingSizes(uint64_t nFrom, uint64_t nTo, uint32_t nBytes)
{
    std::vector<FsClusterItem> v;
    for (uint64_t n = nFrom; n <= nTo; n *= 2)
        v.push_back({FsClusterLabel(n), static_cast<uint32_t>(n / nBytes)});
    return v;
}

bool IsCommonSectorSize(uint32_t B)
{
    return B == 512 || B == 1024 || B == 2048 || B == 4096;
}

void NtfsClusters(int32_t, int64_t S, uint32_t B, FsClusterChoice* c)
{
    c->nFileSystem = FSys_Ntfs;
    c->nLabelLimit = 32;
    if (!IsCommonSectorSize(B))
        return;
    const int64_t H = SIXTEEN_TIB / B;
    uint64_t nSmallest = S < H / 8 ? 512 : S < H / 4 ? 1024 : S < H / 2 ? 2048 : S < H ? 4096
                       : S < 2 * H ? 8192 : S < 4 * H ? 16384 : 32768;
    if (nSmallest < B)
        nSmallest = B;
    c->items = DoublingSizes(nSmallest, 65536, B);
    uint64_t nDefault;
    if (B == 512 && S <= 536870912 / B)
        nDefault = 512;
    else if (B == 512 && S <= 1073741824 / B)
        nDefault = 1024;
    else if (B == 512 && S <= 2147483648 / B)
        nDefault = 2048;
    else if (S < H)
        nDefault = 4096;
    else if (S < 2 * H)
        nDefault = 8192;
    else if (S < 4 * H)
        nDefault = 16384;
    else
        nDefault = 32768;
    c->strDefaultLabel = FsClusterLabel(nDefault);
    c->nDefault = static_cast<uint32_t>(nDefault / B);
}

void ExFatClusters(int32_t, int64_t S, uint32_t B, FsClusterChoice* c)
{
    c->nFileSystem = FSys_ExFat;
    c->bWide = true;
    c->nLabelLimit = 32;
    if (!IsCommonSectorSize(B))
        return;
    const int64_t H = SIXTEEN_TIB / B;
    uint64_t nSmallest;
    uint64_t nLargest = 32u << 20;
    if (B == 512 && S < 524288) {
        nSmallest = 512;
        nLargest = 1u << 20;
    } else if (B == 512 && static_cast<uint64_t>(S) < 67108864u) {
        nSmallest = 512;
    } else if (S < H / 8) {
        nSmallest = B;
    } else if (S < H / 4) {
        nSmallest = B == 512 ? 4096 : B;
    } else if (S < H / 2) {
        nSmallest = B <= 1024 ? 8192 : B;
    } else if (S < H) {
        nSmallest = B <= 2048 ? 16384 : 4096;
    } else if (S < 2 * H) {
        nSmallest = 32768;
    } else if (S < 4 * H) {
        nSmallest = 65536;
    } else if (S < 16 * H) {
        nSmallest = 131072;
    } else {
        nSmallest = 262144;
    }
    c->items = DoublingSizes(nSmallest, nLargest, B);
    uint64_t nDefault;
    if (B != 4096 && S <= 16065)
        nDefault = B;
    else if (S <= 268435456 / B)
        nDefault = 4096;
    else if (S <= 34359738368 / B)
        nDefault = 32768;
    else if (S < 4 * H)
        nDefault = 131072;
    else if (S < 8 * H)
        nDefault = 262144;
    else if (S < 16 * H)
        nDefault = 524288;
    else
        nDefault = 1048576;
    c->strDefaultLabel = FsClusterLabel(nDefault);
    c->nDefault = static_cast<uint32_t>(nDefault / B);
}

void ExtClusters(int32_t nFs, int64_t S, uint32_t B, FsClusterChoice* c)
{
    c->nFileSystem = nFs;
    c->nLabelLimit = 16;     // an ext volume name holds 16 bytes
    c->items = {{L"1KB", 2}, {L"2KB", 4}, {L"4KB", 8}};
    const int nDefault = S <= 1073741824 / B ? 0 : S <= 2147483648 / B ? 1 : 2;
    c->strDefaultLabel = c->items[nDefault].strLabel;
    c->nDefault = c->items[nDefault].nSectors;
}

// The FAT engine's three queries; "FAT" (and a FAT32 too small for FAT32)
// becomes FAT12 up to the largest FAT12 volume on 512-byte sectors.
void FatClusters(int32_t nFs, int64_t S, uint32_t B, FsClusterChoice* c)
{
    c->nLabelLimit = 11;
    int32_t nKind = nFs == FSys_Fat32 ? FSys_Fat32 : FSys_Fat16;
    c->nFileSystem = nKind;
    if (B < 512)
        return;
    if (B == 512 && S <= MAX_FAT12_SECTORS)
        nKind = FSys_Fat12;
    c->nFileSystem = nKind;
    IFatStd& fat = *GetObjectFat();
    const int32_t nBytes = static_cast<int32_t>(B);
    const uint32_t nMax = fat.GetMaxClusterSize(S, nKind, nBytes);
    const uint32_t nMin = fat.GetMinClusterSize(S, nKind, nBytes);
    const uint32_t nDefault = fat.GetDefaultClusterSize(S, nKind, nBytes);
    int nDefaultItem = -1;
    for (uint64_t v = nMin; v != 0 && v <= nMax; v *= 2) {
        const std::wstring strLabel = B == 512 ? (v == 1 ? std::wstring(L"0.5KB") : std::to_wstring(v / 2) + L"KB")
                                               : std::to_wstring(v * (B / 1024)) + L"KB";
        if (v == nDefault)
            nDefaultItem = static_cast<int>(c->items.size());
        c->items.push_back({strLabel, static_cast<uint32_t>(v)});
    }
    if (nDefaultItem < 0 && !c->items.empty())
        nDefaultItem = 0;
    if (nDefaultItem >= 0)
        c->strDefaultLabel = c->items[nDefaultItem].strLabel;
    c->nDefault = nDefault;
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
     .pfnBackupBoot = Fat32BackupBoot,
     .bResizes = true, .bMenuLabel = true, .eMoveRewrites = Rewrite_Always, .nMinSectors = MIN_FAT32_SECTORS, .nSizeCap = MAX_FAT32_SECTORS,
     .pszSwitch = L"fat32", .nAutoCapBytes = 2199023255552LL,
     .pfnKindForSize = FatKindForSize,
     .createOffer = {L"FAT32", 1, OfferFat32Create}, .nCreateLower = MIN_FAT32_SECTORS, .nCreateCap = MAX_FAT32_SECTORS,
     .formatOffer = {L"FAT32", 1, OfferFat32Format}, .pszFormatKeeps = L"FAT32", .pfnClusters = FatClusters},
    // The sector after the file system (its backup boot sector) belongs to the entry.
    {.nFileSystem = FSys_Ntfs, .nTypeOnGpt = 0x07, .pszName = L"NTFS", .pszLogName = "NTFS", .pszEventLabel = "ntfs",
     .bWindows = true, .bBootGeometry = true, .nNewType = 0x07, .nEntryExtra = 1, .nMinEntrySectors = MIN_NTFS_ENTRY_SECTORS,
     .nMaxSectors512 = MAX_NTFS_SECTORS, .nFormatType = 0x07, .pfnFormatUsed = NtfsFormatUsed,
     .pfnDefaultCluster = NtfsDefaultCluster, .pfnSetLabel = NtfsSetLabel, .pfnSetDirty = NtfsSetDirty,
     .pfnIsBootSector = IsNtfsBoot, .serial = {72, 8}, .pfnBackupBoot = NtfsBackupBoot,
     .pfnVersion = NtfsVersion,
     .bResizes = true, .bMenuLabel = true, .bDefrag = true, .eMoveRewrites = Rewrite_ShrinkOrMove, .nLabelChars = 32, .nCreateLabelChars = 32,
     .nMinSectors = MIN_DIALOG_SECTORS, .pszSwitch = L"ntfs", .pfnMaxVolume = NtfsMaxVolume,
     .createOffer = {L"NTFS", 0, OfferNtfsCreate}, .bCreateMinimum = true,
     .formatOffer = {L"NTFS", 0, OfferNtfsFormat}, .pszFormatKeeps = L"NTFS", .pfnClusters = NtfsClusters},
    {.nFileSystem = FSys_Fat12, .nTypeOnGpt = 0x01, .pszName = L"FAT12", .pszLogName = "FAT12",
     .pszEventLabel = "fat12", .bFat = true, .bWindows = true, .bBootGeometry = true, .nNewType = 0x01, .nMaxSectors512 = MAX_FAT12_SECTORS,
     .nFormatType = 0x01, .pKeptTypes = kFat12Types, .nKeptTypes = std::size(kFat12Types),
     .pfnFormatUsed = FatFormatUsed, .pfnDefaultCluster = FatDefaultCluster,
     .pfnFormatRefusal = FatFormatRefusal, .pfnSetLabel = FatSetLabel,
     .pfnSetDirty = FatSetDirty, .pfnIsBootSector = IsFat1216Boot, .serial = {39, 4},
     .pfnKindForSize = FatKindForSize, .pszFormatKeeps = L"FAT", .pfnClusters = FatClusters},
    // "FAT" in the dialogs' lists: FAT16, or FAT12 for the smallest volumes.
    {.nFileSystem = FSys_Fat16, .nTypeOnGpt = 0x06, .pszName = L"FAT16", .pszLogName = "FAT16",
     .pszEventLabel = "fat16", .bFat = true, .bWindows = true, .bBootGeometry = true, .nNewType = 0x06, .nMaxSectors512 = MAX_FAT16_SECTORS,
     .nFormatType = 0x06, .pKeptTypes = kFat16Types, .nKeptTypes = std::size(kFat16Types),
     .pfnFormatUsed = FatFormatUsed, .pfnDefaultCluster = FatDefaultCluster,
     .pfnFormatRefusal = FatFormatRefusal, .pfnSetLabel = FatSetLabel,
     .pfnSetDirty = FatSetDirty, .pfnIsBootSector = IsFat1216Boot, .serial = {39, 4},
     .nSizeCapAsked = MAX_FAT16_SECTORS, .pszSwitch = L"fat16", .nAutoCapBytes = 4294967296LL,
     .pfnKindForSize = FatKindForSize,
     .createOffer = {L"FAT", 2, nullptr}, .nCreateCap = MAX_FAT16_SECTORS,
     .formatOffer = {L"FAT", 2, OfferFatFormat}, .pszFormatKeeps = L"FAT", .pfnClusters = FatClusters,
     .pfnRequestCode = Fat16RequestCode},
    {.nFileSystem = FSys_ExFat, .nTypeOnGpt = 0x07, .pszName = L"exFAT", .pszLogName = "exFAT",
     .pszEventLabel = "exfat", .bCluster32 = true, .bWindows = true, .nNewType = 0x07, .nFormatType = 0x07,
     .pfnFormatUsed = ExFatFormatUsed, .pfnDefaultCluster = ExFatDefaultCluster, .pfnSetLabel = ExFatSetLabel,
     .pfnIsBootSector = IsExFatBoot, .serial = {100, 4}, .pfnWriteSerial = ExFatWriteSerial,
     .bMenuLabel = true,
     .createOffer = {L"exFAT", 3, OfferExFat}, .bCreateMinimum = true,
     .formatOffer = {L"exFAT", 7, OfferExFat}, .pszFormatKeeps = L"exFAT", .pfnClusters = ExFatClusters},
    {.nFileSystem = FSys_Unformatted, .nTypeOnGpt = 0x01, .pszNameKey = L"0191", .pszLogName = "Unformatted",
     .pszEventLabel = "unfmt", .nNewType = 0x01, .bBlank = true},
    {.nFileSystem = FSys_Ext2, .nTypeOnGpt = 0x01, .pszName = L"Ext2", .pszLogName = "Ext2", .pszEventLabel = "ext2",
     .bExt = true, .nNewType = 0x83, .nFormatType = 0x83,
     .bLetterless = true, .nCreateLabelChars = 16,
     .createOffer = {L"EXT2", 4, OfferExtCreate}, .nCreateLower = MIN_EXT_CREATE_SECTORS,
     .nCreateCap = MBR_ADDRESSED_SECTORS, .formatOffer = {L"Ext2", 4, OfferExtFormat}, .pfnClusters = ExtClusters},
    {.nFileSystem = FSys_Ext3, .nTypeOnGpt = 0x01, .pszName = L"Ext3", .pszLogName = "Ext3", .pszEventLabel = "ext3",
     .bExt = true, .nNewType = 0x83, .nFormatType = 0x83,
     .bLetterless = true, .nCreateLabelChars = 16,
     .createOffer = {L"EXT3", 5, OfferExtCreate}, .nCreateLower = MIN_EXT_CREATE_SECTORS,
     .nCreateCap = MBR_ADDRESSED_SECTORS, .formatOffer = {L"Ext3", 5, OfferExtFormat}, .pfnClusters = ExtClusters},
    {.nFileSystem = FSys_Ext4, .nTypeOnGpt = 0x01, .pszName = L"Ext4", .pszLogName = "Ext4", .pszEventLabel = "ext4",
     .bExt = true, .nNewType = 0x83, .nFormatType = 0x83,
     .bLetterless = true, .nCreateLabelChars = 16,
     .createOffer = {L"EXT4", 6, OfferExtCreate}, .nCreateLower = MIN_EXT_CREATE_SECTORS,
     .nCreateCap = EXT4_CREATE_CAP_SECTORS, .formatOffer = {L"Ext4", 6, OfferExtFormat}, .pfnClusters = ExtClusters},
    {.nFileSystem = FSys_ReFS, .nTypeOnGpt = 0x01, .pszName = L"ReFS", .pszLogName = "ReFS", .pszEventLabel = "refs"},
    {.nFileSystem = FSys_Other, .nTypeOnGpt = 0x01, .pszNameKey = L"0417", .pszLogName = "Other",
     .pszEventLabel = "other", .bForeign = true},
    {.nFileSystem = FSys_UnAlloc, .nTypeOnGpt = 0x00, .pszNameKey = L"0240", .pszLogName = "Unallocated",
     .pszEventLabel = "unalloc", .bFree = true},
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

std::vector<FsOffered> FsOffers(const FsPlace& place, bool bCreate)
{
    std::vector<const FsRow*> vecRows;
    for (const FsRow& row : kRows) {
        const FsOfferRule& rule = bCreate ? row.createOffer : row.formatOffer;
        if (rule.pszName && (!rule.pfnOffered || rule.pfnOffered(place)))
            vecRows.push_back(&row);
    }
    std::stable_sort(vecRows.begin(), vecRows.end(), [bCreate](const FsRow* a, const FsRow* b) {
        return (bCreate ? a->createOffer.nRank : a->formatOffer.nRank) <
               (bCreate ? b->createOffer.nRank : b->formatOffer.nRank);
    });
    std::vector<FsOffered> v;
    for (const FsRow* pRow : vecRows)
        v.push_back({(bCreate ? pRow->createOffer : pRow->formatOffer).pszName, pRow->nFileSystem});
    return v;
}

const wchar_t* FsFormatKeeps(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->pszFormatKeeps : nullptr;
}

FsClusterChoice FsClusterChoices(int32_t nFileSystem, int64_t nSectors, uint32_t nBytes)
{
    FsClusterChoice c;
    const FsRow* pRow = FindFs(nFileSystem);
    if (pRow && pRow->pfnClusters)
        pRow->pfnClusters(nFileSystem, nSectors, nBytes, &c);
    else
        FatClusters(nFileSystem, nSectors, nBytes, &c);
    return c;
}

int32_t FsRequestCode(int32_t nFileSystem, int64_t nSectors)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->pfnRequestCode ? pRow->pfnRequestCode(nSectors) : nFileSystem;
}

std::wstring FsClusterLabel(uint64_t nBytes)
{
    if (nBytes == 512)
        return L"0.5KB";
    if (nBytes >= (1u << 20))
        return std::to_wstring(nBytes >> 20) + L"MB";
    return std::to_wstring(nBytes >> 10) + L"KB";
}

int FsLabelChars(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->nLabelChars ? pRow->nLabelChars : 11;
}

int FsCreateLabelChars(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->nCreateLabelChars ? pRow->nCreateLabelChars : 11;
}

int64_t FsMinSectors(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->nMinSectors : 0;
}

int64_t FsSizeCap(int32_t nFileSystem, bool bCapAsked)
{
    const FsRow* pRow = FindFs(nFileSystem);
    if (!pRow)
        return 0;
    if (pRow->nSizeCap)
        return pRow->nSizeCap;
    return bCapAsked ? pRow->nSizeCapAsked : 0;
}

int64_t FsMaxVolume(int32_t nFileSystem, uint32_t nClusterSectors, uint32_t nBytesPerSector)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->pfnMaxVolume ? pRow->pfnMaxVolume(nClusterSectors, nBytesPerSector) : 0;
}

namespace {

FsRewrite RewriteOf(IPart* p)
{
    const FsRow* pRow = p ? FindFs(p->GetFileSystem()) : nullptr;
    return pRow ? pRow->eMoveRewrites : Rewrite_Never;
}

bool ShrinksOrMoves(IPart* pOld, IPart* pNew)
{
    return pNew->GetTotalSector() < pOld->GetTotalSector() || pNew->GetStartSector() != pOld->GetStartSector();
}

} // namespace

bool FsMoveRewrites(IPart* pOld, IPart* pNew)
{
    if (RewriteOf(pOld) == Rewrite_Always)
        return true;
    return pNew && RewriteOf(pNew) == Rewrite_ShrinkOrMove && ShrinksOrMoves(pOld, pNew);
}

bool FsMoveRewritesLettered(IPart* pOld, IPart* pNew, bool (*pfnHasLetter)(IPart*))
{
    if (RewriteOf(pOld) == Rewrite_Always && pfnHasLetter(pOld))
        return true;
    return pNew && pfnHasLetter(pNew) && RewriteOf(pNew) == Rewrite_ShrinkOrMove && FsMoveRewrites(pOld, pNew);
}

int32_t FsBySwitch(const std::wstring& strValue)
{
    for (const FsRow& row : kRows)
        if (row.pszSwitch && strValue == row.pszSwitch)
            return row.nFileSystem;
    return -1;
}
