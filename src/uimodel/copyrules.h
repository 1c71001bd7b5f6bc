// The rules of the partition copy and OS migration pages as decisions over
// plain facts: whether the migration source has room, how much a copy
// needs, what a selection on the destination page allows (and which text
// says why not), where the layout page puts the copy and what its type
// list offers, how far the copy may shrink, and the request its Next makes
// with the pending copy that redo rebuilds it from. The pages read the
// facts from the layout (ReadCopyPart, ReadCopyDisk) and carry out what
// the rules answer; the rules never touch a window or the layout.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ops/operation.h"
#include "uimodel/pendinglist.h"

class IDisk;
class IPart;

namespace uim {

// What the pages read of a partition or an unallocated region.
struct CopyPartFacts {
    int32_t nFs = 11;             // file-system code; 11 unallocated
    uint8_t nSystemId = 0;        // 0 for unallocated space
    int64_t nStart = 0;
    int64_t nTotal = 0;           // file-system sectors
    int64_t nEntry = 0;           // table-entry sectors
    int64_t nUsed = 0;
    bool bPrimary = true;
    bool bSystem = false;
    bool bBoot = false;
    wchar_t chLetter = L'*';
};

// What the pages read of a disk.
struct CopyDiskFacts {
    int32_t nDisk = 0;
    int64_t nTotal = 0;
    uint32_t nBytesPerSector = 512;
    uint32_t nSectorsPerTrack = 63;
    uint32_t nTracksPerCylinder = 255;
    bool bGpt = false;
    bool bDynamic = false;
    bool bOffline = false;
    bool bExtra = false;          // the engine's extra flag: taken as dynamic
    bool bRemovable = false;
    bool bConverted = false;      // an MBR/GPT conversion of it is pending
    int nPrimaries = 0;           // real entries
    int nLogicals = 0;
    int nEntries = 0;             // entries of its list, free regions included
    bool bEmpty = false;          // one entry, and that one free
    bool bHasCopyTarget = false;  // an entry is the destination of a pending copy
    bool bHasMergeTarget = false; // an entry is the result of a pending merge
    int64_t Cylinder() const { return int64_t(nTracksPerCylinder) * nSectorsPerTrack; }
};

CopyPartFacts ReadCopyPart(IPart* p);
CopyDiskFacts ReadCopyDisk(IDisk* d);

// ---- file-system classes (from the file-system table) ----
// A used-data copy can copy it (else it is copied sector by sector).
bool CopyKeepsUsedData(int32_t nFs);
// A used-data copy of it may be resized (FAT32, NTFS).
bool CopyResizable(int32_t nFs);
// The smallest file-system size a resized copy of it may have; 0: no bound.
int64_t CopyFsMinimum(int32_t nFs);

// ---- the method page ----
// Migration: "" to go on, "0534" without a source, "0536" when the source
// has less than 800 MiB free.
std::wstring MigrationMethodRefusal(bool bHasSource, const CopyPartFacts& src, uint32_t nBytesPerSector);

// ---- the destination page ----
struct CopyNeedQuery {
    CopyPartFacts src;
    uint32_t nSrcBytesPerSector = 512;
    bool bQuickCopy = true;
    bool bHasRegion = false;
    CopyPartFacts region;           // the destination region, when bHasRegion
    uint32_t nRegionSectorsPerTrack = 63;
    uint32_t nDestSectorsPerTrack = 63;
    bool bAlign = false;            // the alignment box is ticked
};
int64_t CopyRequiredSectors(const CopyNeedQuery& q);

// What a selection shows: the text (empty key: none changes), Next, and
// what the page keeps of it.
struct CopyVerdict {
    std::wstring strKey;
    std::wstring strText;           // the key's text, formatted where it takes an argument
    bool bNext = false;
    bool bSetDestPart = false;      // the region becomes the destination
    bool bWholeDisk = false;        // the whole disk is the destination
    bool bShowWholeDiskBox = false; // the use-whole-disk box is shown ...
    bool bHideWholeDiskBox = false; // ... or hidden (neither: it stays as it is)
};

struct CopyDestQuery {
    CopyPartFacts src;
    CopyDiskFacts srcDisk;
    CopyDiskFacts disk;             // the selected disk
    bool bDiskRow = false;          // the disk row (not an entry) is selected
    CopyPartFacts entry;            // the selected entry
    bool bQuickCopy = true;
    bool bMigrate = false;
    bool bAlign = false;
    bool bWholeDiskTicked = false;
    bool bSystemCopyTarget = false; // a queued copy of a system disk overwrites this disk
    bool bSystemDiskConverted = false;  // the disk of the system partition is being converted
    // Migration onto MBR: the system and boot partitions are apart and
    // Windows is 6.0 or later (two primary slots are needed then).
    bool bSystemApartFromBoot = false;
    bool bWindows6OrLater = true;
};
CopyVerdict EvaluateCopyDest(const CopyDestQuery& q);
// The whole disk as destination (the use-whole-disk box, or an empty disk).
CopyVerdict EvaluateWholeDisk(const CopyDestQuery& q);

// ---- the migration between partition styles ----
// What the checks read: the two disks' styles, and of the Windows that is
// migrated (the source partition's inside WinPE, else the running one)
// whether it is 64-bit, whether it is Windows 2000 or XP, and whether it
// has the boot files for the destination's firmware.
struct StyleMigrationFacts {
    bool bSrcGpt = false;
    bool bDestGpt = false;
    bool bWinPE = false;
    bool bWindows64 = true;
    bool bWin2kOrXP = false;
    bool bBootFiles = true;
};
// The first check that refuses ("1079": 32-bit onto GPT; "0166": Windows
// 2000 or XP outside WinPE; "1067": no boot files), or "" to go on. Nothing
// is checked when neither disk is GPT.
std::wstring StyleMigrationRefusal(const StyleMigrationFacts& f);

// ---- the layout page ----
struct CopyPlaceQuery {
    int32_t nFs = 1;
    int64_t nSrcTotal = 0;          // the source's file-system size
    int64_t nRegionStart = 0;       // the destination region (or the start of an emptied disk)
    int64_t nRegionTotal = 0;
    bool bPrimary = true;
    int64_t nCylinder = 16065;
    int64_t nTrack = 63;
    bool bGpt = false;
    uint32_t nBytesPerSector = 512;
};
struct CopyPlace {
    int64_t nStart = 0;
    int64_t nSize = 0;              // file-system sectors
};
// Where the copy goes in its region and how large it is first made.
CopyPlace PlaceCopy(const CopyPlaceQuery& q);

struct CopyTypeQuery {
    int nPrimaries = 0;             // real entries of the destination disk
    int nLogicals = 0;
    bool bGpt = false;
    bool bMigrate = false;
    int64_t nRegionStart = 0;
    int64_t nRegionTotal = 0;
    int64_t nCylinder = 16065;
};
struct CopyTypeList {
    bool bPrimary = true;
    bool bEnabled = true;
    bool bStartAtTrack = false;     // the copy starts after the first track
    std::wstring strEndKey;         // "0189" or "0190": the wizard ends after this error
};
CopyTypeList FillCopyTypeList(const CopyTypeQuery& q);

// The smallest entry a copy of nFs with nUsed used sectors may shrink to.
int64_t CopyShrinkMinimum(int32_t nFs, int64_t nUsed, int64_t nCylinder);

// Next of the layout page: the copy's request.
struct CopyFinishQuery {
    CopyPartFacts src;
    int32_t nSrcDisk = 0;
    CopyPartFacts copy;             // the copy in the page's layout
    int32_t nDestDisk = 0;
    bool bQuickCopy = true;
    bool bOptimizeSsd = false;
    bool bMigrate = false;
    bool bUntouched = true;         // neither the bar nor an edit changed the copy
    // A logical copy with no partition before it on its disk starts after
    // the first cylinder.
    bool bRealBefore = true;
    int64_t nCylinder = 16065;
};
// The copy's request (also on the migration road, before its finish page
// sets the conversion and the emptying of the disk).
DiskCopyPartItem MakeCopyRequest(const CopyFinishQuery& q);
// The request's copy, nEntry table-entry sectors from its start, lies in the
// region it was placed in ([nRegionStart, nRegionEnd), sectors).
bool CopyFitsRegion(const DiskCopyPartItem& req, int64_t nEntry, int64_t nRegionStart, int64_t nRegionEnd);

// The pending copy of a queued partition copy (kind 12): its fields, in the
// payload, and the request redo rebuilds from them.
PendingOpRecord MakePartCopyRecord(const DiskCopyPartItem& req);
DiskCopyPartItem PartCopyRequestFromRecord(const PendingOpRecord& rec);

} // namespace uim
