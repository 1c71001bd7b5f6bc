// The lost-partition search: finds file systems whose partition-table
// entries are gone, on one disk, and reports each through a callback while
// it runs on the caller's thread. It only reads (through the engine's sector
// I/O), never writes.
//
// Calling order for one search (the recovery wizard's):
//     ScanDiskNode* pList = InitDiskList(bGpt);          // the machine's disks
//     ScanDiskInfo* pDisk = FindScanDisk(pList, nDisk);   // by its number
//     ScanPartList hCur = GetDiskCurPartList(pDisk);
//     ScanPartList hFound = SearchLosePartition(pDisk, 0, nSectors, nMode, OnProgress, &vecExtents);
//     DeletePartList(hCur); DeletePartList(hFound); DeleteDiskList(pList);
//
// What it recognises, at a partition's first sector: FAT12/16/32 and exFAT
// boot sectors, an NTFS boot sector whose $MFT is where it says, an ext2/3/4
// superblock (group 0) at byte 1024, a swap signature at the end of the
// first page. Through a backup: an NTFS partition whose first sector is gone
// by the copy in its last sector, a FAT32 partition by the copy in its
// sector 6; such a find carries the backup's byte offset (ullBackupBoot).
// The quick search (mode 0) looks at track and MiB boundaries (and the
// sectors just before them, where NTFS keeps its copy) outside the extents
// it is given; the full search (mode 1) looks at every sector of the range.
//
// The records are read by their users in place, so their layouts are fixed
// (the static_asserts hold them); bytes not named are the library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ScanDiskInfo {
    uint8_t abLib0[280];
    const char* szDevice;           // 280: "\\.\PhysicalDrive<n>"
    uint8_t abLib1[96];
    uint64_t ullTotalBytes;         // 384
    uint8_t abLib2[72];
    uint32_t dwBytesPerSector;      // 464
    uint32_t dwLib3;
    // The library's own.
    char szDeviceText[40];
    uint32_t nDisk;
    int32_t bGpt;
};
static_assert(offsetof(ScanDiskInfo, szDevice) == 280);
static_assert(offsetof(ScanDiskInfo, ullTotalBytes) == 384);
static_assert(offsetof(ScanDiskInfo, dwBytesPerSector) == 464);

struct ScanDiskNode {
    ScanDiskInfo* pDisk;            // 0
    void* pLib;                     // 8
    ScanDiskNode* pNext;            // 16
};
static_assert(offsetof(ScanDiskNode, pDisk) == 0);
static_assert(offsetof(ScanDiskNode, pNext) == 16);

// File-system kinds of a find.
enum LostPartKind : uint32_t {
    LPK_NONE = 0,
    LPK_EXFAT = 4,
    LPK_EXT2 = 5,
    LPK_EXT3 = 6,
    LPK_EXT4 = 7,
    LPK_FAT12 = 9,
    LPK_FAT16 = 10,
    LPK_FAT32 = 11,
    LPK_SWAP = 21,
    LPK_SWAP_OLD = 22,
    LPK_NTFS = 29,
};

// The table entry a find asks for.
enum : uint32_t {
    LPT_PRIMARY = 1,
    LPT_ACTIVE = 2,
    LPT_LOGICAL = 3,
};

struct LostPartInfo {
    char szName[80];                // 0: shown after the row number
    char szLabel[160];              // 80: the restored entry's label
    uint64_t ullStart;              // 240: byte offset on the disk
    uint64_t ullSize;               // 248: bytes
    uint64_t ullLib0;               // 256
    uint64_t ullBackupBoot;         // 264: byte offset of a boot-sector copy to restore from; 0 none
    uint8_t abLib1[60];             // 272
    uint32_t nFsKind;               // 332: LostPartKind
    uint32_t nTableKind;            // 336: LPT_*
    uint8_t abTail[20];             // 340
};
static_assert(offsetof(LostPartInfo, szLabel) == 80);
static_assert(offsetof(LostPartInfo, ullStart) == 240);
static_assert(offsetof(LostPartInfo, ullSize) == 248);
static_assert(offsetof(LostPartInfo, ullBackupBoot) == 264);
static_assert(offsetof(LostPartInfo, nFsKind) == 332);
static_assert(offsetof(LostPartInfo, nTableKind) == 336);
static_assert(sizeof(LostPartInfo) == 360);

struct ScanProgressInfo {
    int32_t nPercent;               // 0: 0..100; 100 when the search has ended
    int32_t bCancel;                // 4: set by the callback to stop
    uint64_t ullDone;               // 8: sectors looked at
    uint64_t ullTotal;              // 16: sectors to look at
    LostPartInfo* pFound;           // 24: a find, or null for progress alone
};
static_assert(offsetof(ScanProgressInfo, bCancel) == 4);
static_assert(offsetof(ScanProgressInfo, ullDone) == 8);
static_assert(offsetof(ScanProgressInfo, ullTotal) == 16);
static_assert(offsetof(ScanProgressInfo, pFound) == 24);

typedef void (*ScanProgressCallback)(ScanProgressInfo* pInfo);

struct PartExtent {
    uint64_t ullFirstSector;
    uint64_t ullSectorCount;
};

struct ScanPartListRec;
typedef ScanPartListRec* ScanPartList;

// The machine's disks (every disk number that opens), null when none.
ScanDiskNode* InitDiskList(int bGpt);
void DeleteDiskList(ScanDiskNode* pFirst);
// The disk's current partitions, as the library keeps them (callers only free it).
ScanPartList GetDiskCurPartList(ScanDiskInfo* pDisk);
// Searches nSectors sectors from ullFirst on the calling thread; finds come
// through the callback (the same partition may come more than once), and a
// last call reports 100 percent. pExtents: the partitions that exist.
ScanPartList SearchLosePartition(ScanDiskInfo* pDisk, uint64_t ullFirst, uint64_t ullSectors, int nMode,
                                 ScanProgressCallback pfnCallback, const std::vector<PartExtent>* pExtents);
// Asks the running search to stop soon (any thread, the callback too); nothing without one.
void SearchCancel();
void DeletePartList(ScanPartList hList);

// The node whose device name ends in the disk's number (the whole run of
// digits at its end, as a number); null when none does.
ScanDiskInfo* FindScanDisk(ScanDiskNode* pFirst, uint32_t nDisk);
// The number a device name ends in; -1 when it ends in no digit.
int64_t DeviceNameNumber(const char* pszDevice);
