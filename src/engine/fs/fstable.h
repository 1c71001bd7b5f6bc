// One row per file-system code, over the engines' facades: what the upper
// engine asks of a file system (its names, the type byte it gets, the space a
// fresh one uses, its default cluster, writing its label, its serial number's
// place, marking it for a check) is a field of its row, never another switch
// over the code. A code without a row is a file system this program neither
// names nor writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/engine.h"

class IProgress;

// What the space of a fresh file system depends on.
struct FsSizing {
    int32_t nFileSystem;
    int32_t nDisk;
    int64_t nSectors;            // the volume
    uint16_t nClusterSectors;    // 0: the engine's default
    uint32_t nClusterSectors32;  // exFAT
};

// Where a boot sector keeps the serial number.
struct FsSerialPlace {
    size_t nOffset;
    int nWidth;  // bytes; 0: the file system has none this program writes
};

struct FsRow {
    int32_t nFileSystem;
    uint8_t nTypeOnGpt;             // the MBR type byte a GPT partition of it stands for
    const wchar_t* pszName;         // as the texts show it; null: pszNameKey
    const wchar_t* pszNameKey;      // language key of the name
    const char* pszLogName;         // the fixed English of the "User Operations" log
    const char* pszEventLabel;      // usage-event label
    bool bFat;                      // FAT12, FAT16 or FAT32
    bool bExt;                      // ext2, ext3 or ext4
    bool bCluster32;                // the cluster size is the 32-bit field
    bool bWindows;                  // one Windows mounts itself (FAT, NTFS, exFAT)
    bool bBootGeometry;             // its boot sector carries the BIOS geometry and hidden sectors
    uint8_t nNewType;               // MBR type byte of a new partition; 0: the caller's
    int64_t nEntryExtra;            // sectors the entry takes past the file system
    int64_t nMinEntrySectors;       // smallest entry a create makes; 0: no bound
    int64_t nMaxSectors512;         // largest volume on an MBR disk of 512-byte sectors; 0: no bound
    uint8_t nFormatType;            // type byte after a format; 0: the partition's stays
    const uint8_t* pKeptTypes;      // type bytes a format leaves as they are (nKeptTypes of them)
    size_t nKeptTypes;
    // The sectors a freshly formatted volume uses; null: none counted.
    int64_t (*pfnFormatUsed)(const FsSizing& s);
    // The engine's default cluster in sectors; null: the engine has none.
    uint32_t (*pfnDefaultCluster)(int32_t nFs, uint64_t nSectors, uint32_t nBytesPerSector);
    // Why the engine's formatter would refuse a volume (its size, its cluster
    // count), in the words its log gives; empty when it formats. Null: the
    // formatter has no such limits of its own.
    std::wstring (*pfnFormatRefusal)(const FsSizing& s, uint32_t nBytesPerSector, int64_t nStart, int32_t nAlign);
    // Writes the label; null: the file system has no label this program writes.
    bool (*pfnSetLabel)(uint32_t nDisk, int64_t nStart, const wchar_t* pszLabel);
    // Marks the volume for a check at Windows' next start, nonzero on success;
    // null: nothing to mark.
    int (*pfnSetDirty)(uint32_t nDisk, uint64_t nStart);
    // Whether a sector with the boot signature is this file system's boot sector.
    bool (*pfnIsBootSector)(const uint8_t* pSector);
    FsSerialPlace serial;
    // Writes a boot sector that carries a new serial number itself, keeping
    // what depends on it in step; nonzero on success. Null: the caller writes
    // the sector (and its backup).
    int (*pfnWriteSerial)(uint32_t nDisk, const uint8_t* pBoot, IProgress* pProgress);
    // The backup boot sector, relative to the partition, or -1.
    int64_t (*pfnBackupBoot)(const uint8_t* pBoot, int64_t nPartSectors);
    // The on-disk version of the volume; null: the file system has none to show.
    bool (*pfnVersion)(uint32_t nDisk, int64_t nStart, uint8_t* pMajor, uint8_t* pMinor);
    // The smallest file system a copy of the used data may be fitted to;
    // 0: the engine copies it at its own size only.
    int64_t nFitMinSectors;
    // A partition of it gets no drive letter when a layout is planned.
    bool bNoLetter;
};

// The row of a code; null for a code that has none.
const FsRow* FindFs(int32_t nFileSystem);

// The name the texts show ("FAT32", the language's "Unformatted") into
// pszOut (32 characters); untouched for a code without a row.
void GetFileSystemName(int32_t nFileSystem, wchar_t* pszOut);
// The usage-event label of a file-system code into pszOut (at least 8 bytes).
void GetFsEventLabel(int32_t nFileSystem, char* pszOut);

// The default cluster in the 16-bit field: the engine's own, else the
// fallback of the FAT tables for the sector size.
uint32_t FsDefaultClusterSectors(int32_t nFileSystem, uint64_t nSectors, uint32_t nBytesPerSector);

// Why a format of s.nSectors sectors at nStart (the formatter's alignment
// nAlign) would be refused by the file system's engine; empty when it
// formats. A cluster of 0 is the default the format would take.
std::wstring FsFormatRefusal(const FsSizing& s, uint32_t nBytesPerSector, int64_t nStart, int32_t nAlign);

// The type byte a fresh format of that file system needs: nType when the
// file system keeps it, else its own.
uint8_t FsTypeAfterFormat(int32_t nFileSystem, uint8_t nType);

// The MBR type byte a partition of that file system gets on a GPT disk's
// classic view (0x01 for a code without a row).
uint8_t FsTypeOnGpt(int32_t nFileSystem);

// Sectors the table entry takes past the file system.
int64_t FsEntryExtra(int32_t nFileSystem);

inline bool FsUsesCluster32(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bCluster32;
}

inline bool FsIsWindows(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bWindows;
}

inline bool FsIsFat(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bFat;
}

// A copy of its used data may take another size (FAT32, NTFS).
inline bool FsFitsToSize(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->nFitMinSectors > 0;
}

inline int64_t FsFitMinSectors(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->nFitMinSectors : 0;
}

inline bool FsIsUnallocated(int32_t nFileSystem)
{
    return nFileSystem == FSys_UnAlloc;
}

// A code without a row gets no letter either.
inline bool FsTakesLetter(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && !pRow->bNoLetter;
}

inline bool FsIsExt(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bExt;
}
