// One row per file-system code, over the engines' facades: what the upper
// engine asks of a file system (its names, the type byte it gets, the space a
// fresh one uses, its default cluster, writing its label, its serial number's
// place, marking it for a check) and what the windows and the console hold
// it to (the sizes the dialogs allow, the labels they take, the file systems
// they offer and the cluster sizes of each) is a field of its row, never
// another switch over the code. A code without a row is a file system this
// program neither names nor writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine.h"

class COperation;
class IProgress;
struct Geometry;
struct OperationRecord;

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

// The place a dialog offers file systems for: its sectors and their size,
// and the smallest volume the exFAT library formats on that sector size
// (asked of the library by the dialog, so a test can set it).
struct FsPlace {
    int64_t nSectors;
    uint32_t nBytes;
    uint64_t nExFatMinSectors;
};

// One entry of a dialog's list of file systems.
struct FsOfferRule {
    const wchar_t* pszName;                  // the list's text; null: not offered
    int nRank;                               // list order, smallest first
    bool (*pfnOffered)(const FsPlace& place);  // null: always
};

// The cluster sizes the format dialog offers a file system on a place.
struct FsClusterItem {
    std::wstring strLabel;  // "0.5KB" ... "32MB"
    uint32_t nSectors = 0;
};
struct FsClusterChoice {
    std::vector<FsClusterItem> items;   // the sizes, smallest first
    std::wstring strDefaultLabel;       // the label the default entry names
    uint32_t nDefault = 0;              // sectors per cluster of the default entry
    int nFileSystem = 0;                // the code the choice writes (FAT: FAT12 by size)
    bool bWide = false;                 // the size is kept as a 32-bit value
    int nLabelLimit = 32;               // characters the label edit takes
};

// A fresh file system laid into a partition of a record's new layout, as
// the create and format executors and the steps that make a partition
// (split, quick partition, a resumed split) ask for it.
struct FsFormatJob {
    COperation& op;
    OperationRecord& rec;
    IPart* pPart;
    int32_t nDisk;
    const Geometry& g;
    int32_t nAlign;  // the formatter's alignment: the record's value
    IProgress& progress;
};

// One move or resize of a partition by its file system's driver: from the
// old extent to the new one. bMoved is set when a move step ran, bOnline
// when Windows grew the mounted volume itself.
struct FsMoveJob {
    COperation& op;
    OperationRecord& rec;
    IProgress& progress;
    int32_t bBoot;
    int64_t nNewSize;
    int64_t nOldSize;
    int64_t nOldStart;
    int64_t nNewStart;
    IPart* pNew;
    IPart* pOld;
    wchar_t chLetter;
    int32_t& bMoved;
    int32_t& nResult;
    int32_t& bOnline;
};

// One partition copied into its planned place by its file system's engine.
struct FsCopyJob {
    OperationRecord& rec;
    IProgress& progress;
    IPart* L;  // the source, in the layout before
    IPart* M;  // the copy, in the new layout
    IDisk* pDest;
};
// The target cannot hold the source's data.
constexpr int kCopyErrTargetTooSmall = 214;

// Which of the movers' drivers (engine/exec/movedrv.h) resizes and moves a
// file system step by step: the split shrinks through it.
enum FsDriver : uint8_t {
    Driver_None,
    Driver_Ntfs,
    Driver_Fat,
};

// How this program reaches the files of a volume on an image disk (and so
// what a merge or a copy into the volume may do there): its own FAT reader
// and writer, or ntfs-3g's library where the build carries it.
enum FsFiles : uint8_t {
    Files_None,
    Files_Fat,
    Files_Ntfs,
};

// When a move or resize rewrites a file system's own structures in place
// (the check before a run is offered for it).
enum FsRewrite : uint8_t {
    Rewrite_Never,
    Rewrite_Always,        // any move or resize
    Rewrite_ShrinkOrMove,  // a shrink or a move; a grow in place is not
};

// What a change asks of a volume before it writes anything.
struct FsChangeCheck {
    uint32_t nDisk = 0;
    int64_t nStart = 0;
    int64_t nPartSectors = 0;        // the entry as it is
    int64_t nVolumeSectors = 0;      // the file system as the layout knows it
    int64_t nNewVolumeSectors = 0;   // its size after a resize; 0: it keeps its size
    uint32_t nClusterSectors = 0;    // as it is, and after the resize
    uint32_t nNewClusterSectors = 0;
    bool bInPlace = false;           // rewritten where it lies (moved, resized, merged), not only read
};

// The size a partition copy gives the volume.
enum FsCopySize : uint8_t {
    CopySize_Asked,          // the size asked for: its engine resizes it on the way
    CopySize_AtLeastVolume,  // its own size or more (its engine grows a copy, never shrinks one)
    CopySize_Volume,         // exactly its own size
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

    // ---- what the windows and the console hold it to ----
    bool bFree;          // unallocated space: no partition at all
    bool bBlank;         // a partition that holds no file system
    bool bForeign;       // another system's partition: no letter, conversion or resize is offered
    const wchar_t* pszListNameKey;  // the language key the lists name it by, where not its name
    bool bResizes;       // the rules offer resize, move, split and merge through its own engine
    bool bResizeLink;    // the app mover's source page links it to the resize dialog
    bool bMenuLabel;     // the menus offer its label and serial number
    bool bDefrag;        // the defragmenter takes it
    bool bLetterless;    // Windows gives it no drive letter
    FsRewrite eMoveRewrites;
    bool bGrowsOnline;   // Windows grows the mounted volume in place itself
    int nLabelChars;     // widest label the label and format checks and the console take; 0: 11
    int nCreateLabelChars;  // widest label the create dialog's edit takes; 0: 11
    int64_t nMinSectors;    // smallest volume the size dialogs leave; 0: none of its own
    int64_t nSizeCap;       // largest volume the size dialogs and the console grow it to; 0: none
    int64_t nSizeCapAsked;  // the same, where the dialog asks for it (its owner's FAT16 limit)
    // The console: the value of /fs: that names it (null: the console's create
    // and format do not take it), and the largest volume, in bytes, a create
    // with /auto gives it before halving (0: none).
    const wchar_t* pszSwitch;
    int64_t nAutoCapBytes;
    // The code a volume of nSectors calls for when the size bar retypes it
    // (the FAT family); null: it keeps its code.
    int32_t (*pfnKindForSize)(int64_t nSectors);
    // The engine's largest volume for the partition's cluster; null: none of its own.
    int64_t (*pfnMaxVolume)(uint32_t nClusterSectors, uint32_t nBytesPerSector);
    // The create dialog: its list entry, the minimum rule (16065 sectors at
    // least), a lower bound and an upper cap (0: none).
    FsOfferRule createOffer;
    bool bCreateMinimum;
    int64_t nCreateLower;
    int64_t nCreateCap;
    // The format dialog: its list entry, the entry a partition of this file
    // system starts on (null: the first), its cluster sizes (null: FAT's,
    // which ask the FAT engine) and the code its request carries for a size.
    FsOfferRule formatOffer;
    const wchar_t* pszFormatKeeps;
    void (*pfnClusters)(int32_t nFs, int64_t nSectors, uint32_t nBytes, FsClusterChoice* pOut);
    int32_t (*pfnRequestCode)(int64_t nSectors);

    // ---- the upper engine's verbs and what they may do ----
    // The create executor's format step, and the format executor's: nonzero
    // on success, each with its own log line; the format step answers -1
    // for a failure after which the executor stops at once. Null: nothing
    // to lay (create), no formatter (format).
    int (*pfnCreate)(FsFormatJob& job);
    int (*pfnFormat)(FsFormatJob& job);
    // A fresh volume laid into a partition a split, a quick partition or a
    // resumed split makes; null: the partition is left as it is. Its log
    // lines on failure.
    int (*pfnLayDown)(IPart* pPart, int32_t nDisk, const Geometry& g, int32_t nAlign, IProgress& progress);
    const char* pszFormatFailed;   // the split's and the executors' line
    const char* pszQuickFailed;    // the quick partition's line
    // The move or resize by its own driver; null: no driver (a sector copy
    // moves it, when bSectorCopy). bAligns: align-all moves it with the driver.
    int (*pfnMoveResize)(const FsMoveJob& job);
    FsDriver eDriver;
    FsFiles eFiles;
    bool bAligns;
    bool bQuickMove;          // a short cluster-aligned move may renumber its clusters in place
    bool bSectorCopy;         // moved and copied sector by sector: no engine reads it
    bool bMoveKeepsSize;      // its driver moves or resizes, never both in one step
    bool bMoveByClusters;     // a moved volume starts whole clusters from its old start
    bool bMovesBootInPlace;   // the boot partition's data moves cluster by cluster outside WinPE too
    bool bClusterFixed;       // a resize keeps its cluster size (the description shows none)
    int64_t nResizeMax512;    // largest volume a move or resize leaves on an MBR disk of 512-byte sectors
    // The code a volume resized to nSectors takes (the FAT family); null: its own.
    int32_t (*pfnResizedKind)(int32_t nFs, int64_t nSectors);
    // Shrinks the volume by nMod sectors at its end, in place (the disk
    // conversion's room for the backup GPT); nonzero on success, the failed
    // call logged. Null: no engine shrinks it.
    int (*pfnShrinkEnd)(IPart* pPart, int32_t nDisk, IDisk* pDisk, int64_t nMod, IProgress& progress);
    // The copy by its engine; null: only a sector copy.
    bool (*pfnCopy)(const FsCopyJob& job);
    bool bCopyAlwaysByEngine;  // its engine copies it even when a sector copy is asked for
    bool bCopyFixedSize;       // a copy keeps the source's size
    bool bCopiesUsed;          // its engine copies the used data only
    bool bCopyNamed;           // the copy is named after its source
    bool bCopyReclusters;      // a copy of another size takes the cluster size of that size
    // The merge: which side survives (the preferred one, or by side among
    // two of the same), and whether the files of the survivor are written
    // while the boot volume is mounted.
    bool bMergeSurvivor;
    // A merge that keeps the boot volume of it first runs on the mounted
    // volume: only the other partition's letter is tested before the run.
    bool bBootMergeLive;
    // The boot layouts: the firmware reads an EFI system partition of it;
    // the boot code of an active system partition is written for it; Windows
    // keeps shadow copies of its volumes (a copy may read from one).
    bool bEfiSystem;
    bool bBootCode;
    bool bShadowCopies;
    // The MBR type byte its partition takes when a GPT disk turns to MBR; 0: by its GPT kind.
    uint8_t nTypeToMbr;
    // The smallest file system a copy of the used data may be fitted to;
    // 0: the engine copies it at its own size only.
    int64_t nFitMinSectors;
    // Whether the engine may rewrite (or copy) the volume as asked: 0 when it
    // may, else the code it would refuse with (also on the progress object),
    // found before anything is written. Null: nothing to look at.
    int (*pfnCheckBeforeChange)(const FsChangeCheck& c, IProgress* pProgress);
    FsCopySize eCopySize;
    // A removable drive with a lettered volume of it carries the quick
    // partition preset inside WinPE.
    bool bHoldsQuickPreset;
};

// The row's check before a change (0 for a code without one).
int FsCheckBeforeChange(int32_t nFileSystem, const FsChangeCheck& c, IProgress* pProgress);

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

// The file systems a dialog offers on a place, in list order: the create
// dialog's (bCreate) or the format dialog's, each with its code.
struct FsOffered {
    std::wstring strName;
    int32_t nFileSystem;
};
std::vector<FsOffered> FsOffers(const FsPlace& place, bool bCreate);
// The format dialog's list entry a partition of that file system starts on; null: the first.
const wchar_t* FsFormatKeeps(int32_t nFileSystem);
// The cluster sizes the format dialog offers for the list code nFileSystem.
FsClusterChoice FsClusterChoices(int32_t nFileSystem, int64_t nSectors, uint32_t nBytes);
// The code a format or create request carries for the list code and the size.
int32_t FsRequestCode(int32_t nFileSystem, int64_t nSectors);
// The label of a cluster size in bytes ("0.5KB", "4KB", "1MB").
std::wstring FsClusterLabel(uint64_t nBytes);

// Label widths: the label dialog's, the format check's and the console's,
// and the create dialog's edit.
int FsLabelChars(int32_t nFileSystem);
int FsCreateLabelChars(int32_t nFileSystem);

// Whether a move or resize from pOld to pNew rewrites the file system in
// place (pNew may be null).
bool FsMoveRewrites(IPart* pOld, IPart* pNew);
// The same, counting only volumes Windows can reach by a letter (hasLetter):
// the check before a run watches those.
bool FsMoveRewritesLettered(IPart* pOld, IPart* pNew, bool (*pfnHasLetter)(IPart*));

// The code the console's /fs: value (lower case) names; -1 for none.
int32_t FsBySwitch(const std::wstring& strValue);
inline bool FsConsoleTakes(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->pszSwitch;
}

// The size limits the dialogs and the console hold a volume to (0: none).
int64_t FsMinSectors(int32_t nFileSystem);
int64_t FsSizeCap(int32_t nFileSystem, bool bCapAsked);
// The engine's largest volume for a cluster size (0: none of its own).
int64_t FsMaxVolume(int32_t nFileSystem, uint32_t nClusterSectors, uint32_t nBytesPerSector);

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

inline bool FsHoldsQuickPreset(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bHoldsQuickPreset;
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
    return pRow && !pRow->bLetterless && !pRow->bForeign && !pRow->bFree;
}

inline bool FsIsExt(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bExt;
}

inline bool FsHasEngineMax(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->pfnMaxVolume;
}

// A flag of the file system's row; false for a code without a row.
inline bool FsHas(int32_t nFileSystem, bool FsRow::*pFlag)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->*pFlag;
}

// Moved and copied sector by sector: no engine reads it (a code without a row too).
inline bool FsBySectors(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return !pRow || pRow->bSectorCopy;
}

inline FsDriver FsDriverOf(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->eDriver : Driver_None;
}

inline FsFiles FsFilesOf(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->eFiles : Files_None;
}

inline bool FsQuickMoves(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bQuickMove;
}

inline bool FsIsFree(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bFree;
}

inline bool FsIsBlank(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bBlank;
}

inline bool FsIsForeign(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bForeign;
}

inline bool FsResizes(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bResizes;
}

inline bool FsHasMenuLabel(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bMenuLabel;
}

inline bool FsDefragments(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bDefrag;
}

inline bool FsIsLetterless(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->bLetterless;
}

// Recognition found nothing it knows (no row: the working value of recognition).
inline bool FsIsUnknown(int32_t nFileSystem)
{
    return nFileSystem == FSys_Unknown;
}

// The size a partition copy gives the volume (the asked size for a code
// without a row: a copy of every sector takes the whole entry anyway).
inline FsCopySize FsCopySizeOf(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->eCopySize : CopySize_Asked;
}
