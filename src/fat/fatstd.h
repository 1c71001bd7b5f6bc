// The one door of the FAT12/16/32 engine. It answers the size questions
// itself (used sectors, size of a fresh volume, cluster-size rules, dirty
// flag, FAT check) and hands the long operations to the engine of each job.
#pragma once

#include <cstdint>

#include "fat/fatboot.h"
#include "fat/fatroot.h"

class IProgress;
class CFatCpy;
class FatResizeEngine;
class FatQuickMoveEngine;

// Records of the long operations; callers zero-fill them before filling.
struct FatFormatParam {
    int32_t nDiskIndex;
    uint64_t nStartSector;
    uint64_t nTotalSectors;
    uint64_t nHiddenSectors;     // the formatter stores the low 32 bits
    wchar_t szLabel[64];
    int32_t nFsType;             // FAT_FS_FAT32, FAT_FS_FAT12 or FAT_FS_FAT16
    uint16_t nSecPerClus;
    uint16_t nHeads;
    uint16_t nSectorsPerTrack;
    int32_t nAlignSectors;       // 0 or 1: no alignment of the data area
    int32_t bAlignFlag;          // set by the quick partition only
};

struct FatResizeParam {
    int32_t nDiskIndex;
    uint64_t nStartSector;
    uint64_t nOldTotalSectors;
    uint64_t nNewTotalSectors;
    uint16_t nOldSecPerClus;
    uint16_t nNewSecPerClus;
    int32_t nFsType;
    int32_t nDstDiskIndex;       // copy mode only
    uint64_t nDstStartSector;    // copy mode only
    int32_t bCopy;               // nonzero: copy with resize to the target
    const wchar_t* pszJournal;   // in place: journal that lets the next start finish or undo a cut run, or null
};

struct FatMoveParam {
    int64_t hSource;             // -1: the mover opens the source disk itself
    int32_t nSrcDiskIndex;
    uint64_t nSrcStartSector;
    uint64_t nUsedSectors;
    int32_t nDstDiskIndex;
    uint64_t nDstStartSector;
    int32_t bPrimary;            // rewrite the moved boot sector's hidden sectors
    int64_t nSrcFsSectors;       // the copy executors' file-system size, twice
    int64_t nDstFsSectors;
    int32_t bCancelable;
    const wchar_t* pszJournal;   // journal file for an overlapping move inside one disk, or null
};

struct FatQuickMoveParam {
    int32_t nDiskIndex;
    uint64_t nOldStartSector;
    uint64_t nNewStartSector;
    uint64_t nTotalSectors;
    uint16_t nSecPerClus;
    int32_t bPrimary;
    const wchar_t* pszJournal;   // journal that lets the next start finish or undo a cut move, or null
};

class IFatStd {
public:
    virtual CFatCpy* GetMoveEngine() = 0;
    virtual FatResizeEngine* GetResizeEngine() = 0;
    virtual FatQuickMoveEngine* GetQuickMoveEngine() = 0;
    virtual uint64_t GetUsedSectors(int32_t nDisk, uint64_t nStartSector, int32_t* pConsistent,
                                    int32_t bSkipMountedQuery) = 0;
    virtual uint32_t GetFormatUsedSectors(int32_t nDisk, uint64_t nVolumeSectors, uint16_t nSecPerClus,
                                          int32_t nFsType) = 0;
    virtual int FatFormat(FatFormatParam* pParam, IProgress* pProgress) = 0;
    virtual uint32_t GetMaxClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector) = 0;
    virtual uint32_t GetMinClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector) = 0;
    virtual uint32_t GetDefaultClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector) = 0;
    virtual int FatGetLabel(int32_t nDisk, uint64_t nStartSector, wchar_t* pBuf, uint32_t nChars) = 0;
    virtual int FatSetLabel(int32_t nDisk, uint64_t nStartSector, const wchar_t* pszLabel) = 0;
    virtual int SetDirtyFlag(uint32_t nDisk, uint64_t nStartSector, int32_t bDirty) = 0;
    virtual int FatMove(FatMoveParam* pParam, IProgress* pProgress, int32_t bShared) = 0;
    virtual int FatResize(FatResizeParam* pParam, IProgress* pProgress, int32_t bShared) = 0;
    virtual int FatQuickMove(FatQuickMoveParam* pParam, IProgress* pProgress, int32_t bShared) = 0;
    virtual int CheckFatTable(int32_t nDisk, uint64_t nStartSector, const void* pSpareDbr) = 0;
    virtual int FatGetRootDir(int32_t nDisk, uint64_t nStartSector, RootDirList* pList, RootDirCancelFn pfnCancel) = 0;

protected:
    ~IFatStd() = default;
};

class CFatStd : public IFatStd {
public:
    CFatStd() = default;
    virtual ~CFatStd() = default;

    CFatCpy* GetMoveEngine() override;
    FatResizeEngine* GetResizeEngine() override;
    FatQuickMoveEngine* GetQuickMoveEngine() override;
    uint64_t GetUsedSectors(int32_t nDisk, uint64_t nStartSector, int32_t* pConsistent,
                            int32_t bSkipMountedQuery) override;
    uint32_t GetFormatUsedSectors(int32_t nDisk, uint64_t nVolumeSectors, uint16_t nSecPerClus,
                                  int32_t nFsType) override;
    int FatFormat(FatFormatParam* pParam, IProgress* pProgress) override;
    uint32_t GetMaxClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector) override;
    uint32_t GetMinClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector) override;
    uint32_t GetDefaultClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector) override;
    int FatGetLabel(int32_t nDisk, uint64_t nStartSector, wchar_t* pBuf, uint32_t nChars) override;
    int FatSetLabel(int32_t nDisk, uint64_t nStartSector, const wchar_t* pszLabel) override;
    int SetDirtyFlag(uint32_t nDisk, uint64_t nStartSector, int32_t bDirty) override;
    int FatMove(FatMoveParam* pParam, IProgress* pProgress, int32_t bShared) override;
    int FatResize(FatResizeParam* pParam, IProgress* pProgress, int32_t bShared) override;
    int FatQuickMove(FatQuickMoveParam* pParam, IProgress* pProgress, int32_t bShared) override;
    int CheckFatTable(int32_t nDisk, uint64_t nStartSector, const void* pSpareDbr) override;
    int FatGetRootDir(int32_t nDisk, uint64_t nStartSector, RootDirList* pList, RootDirCancelFn pfnCancel) override;
};

// The process-wide FAT engine (never null).
IFatStd* GetObjectFat();
// Installs a replacement (tests; null restores the real one); the previous one.
IFatStd* SetObjectFat(IFatStd* pFat);

// Cluster-size rules: sectors per cluster for a volume of nVolumeSectors
// sectors of nBytesPerSector bytes. They read nothing, so layout code may ask
// them for volumes that exist only in a plan. 0 for a sector size other than
// 512, 1024, 2048 or 4096.
uint32_t FatGetMaxClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector);
uint32_t FatGetMinClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector);
uint32_t FatGetDefaultClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector);

// Sectors of one FAT of a new volume (bytes per sector from disk nDisk).
uint32_t FatSectorCount(int32_t nDisk, uint64_t nVolumeSectors, uint32_t nSecPerClus, uint32_t nReserved,
                        int32_t nFsType);
// The same with the sector size given instead of asked of a disk.
uint32_t FatSectorCountForSectorSize(uint32_t nBytesPerSector, uint64_t nVolumeSectors, uint32_t nSecPerClus,
                                     uint32_t nReserved, int32_t nFsType);

// How the used-sector count asks the system for the sizes of a mounted
// volume. Answers one of the values below; total and free are in bytes.
enum FatVolumeQueryResult {
    FatVolumeSizes = 0,     // the sizes were read
    FatVolumeNotOpened = 1, // no volume belongs to the partition, or it cannot be opened
    FatVolumeQueryFailed = 2,
};
typedef FatVolumeQueryResult (*FatVolumeSizeQuery)(uint32_t nDisk, uint64_t nStartSector, uint64_t* pTotalBytes,
                                                   uint64_t* pFreeBytes);
// Installs the query (null restores the built-in one); returns the previous.
FatVolumeSizeQuery SetFatVolumeSizeQuery(FatVolumeSizeQuery pfnQuery);
