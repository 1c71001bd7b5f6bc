// The lost-partition recovery wizard as decisions: which disks can be
// searched, what the search is told about the partitions that exist, which
// finds are listed, which ticks are taken, what a restored partition's entry
// holds, which partition becomes active and which letters are given. The
// pages (src/ui/wizard/recovery*) and the writer (recoverwrite.h) ask these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lostpart/lostpart.h"

namespace uim {

// ---- The disk page ----
// The note a disk gets when it cannot be searched; null when it can.
// Language texts: 0555 an MBR disk with more than three primary partitions,
// 0791 sectors larger than 512 bytes, 3552 no sectors.
const wchar_t* RecoveryDiskNote(bool bGpt, int nPrimaries, uint32_t nBytesPerSector, int64_t nTotalSectors);

// Next on the disk page for a dynamic disk: refused when the disk holds the
// system or the boot partition, when no disk read from the machine holds
// either, or when more than one disk is dynamic.
bool DynamicDiskRefused(bool bHoldsSystemOrBoot, bool bAnyDiskHoldsSystemOrBoot, int nDynamicDisks);

// ---- What the search is told ----
struct LayoutPart {
    int64_t nStart = 0;
    int64_t nSectors = 0;
    bool bUnalloc = false;
    bool bPrimary = true;
};
// Runs of existing partitions, in disk order, each closed by an unallocated
// region; the last run is told too, so that the disk's tail is not taken
// for lost space.
std::vector<PartExtent> ExistingExtents(const std::vector<LayoutPart>& vecParts);

// ---- Kinds ----
struct LostKindCodes {
    int32_t nShown;     // the file-system code shown while selecting
    int32_t nWritten;   // the code the restored entry gets
    uint8_t nTypeId;    // the MBR type id asked for
};
LostKindCodes LostKindOf(uint32_t nFsKind);

// ---- Which finds are listed ----
// Two inclusive sector ranges overlap.
bool RangesOverlap(int64_t a1, int64_t a2, int64_t b1, int64_t b2);
// A find [nFirst, nFirst + nSectors) touches an existing partition when it
// overlaps it or starts right after it with one sector more.
bool TouchesPart(int64_t nFirst, int64_t nSectors, const LayoutPart& p);

struct FoundCopy {
    int nKey = 0;
    LostPartInfo info{};
};
enum class FindVerdict { Listed, NoDisk, StartsAtPartition, Repeat, NoKind, TouchesQuick, Empty, BeyondDisk, Chained };
// The rules in order; the first that holds drops the find. vecTyped: the
// disk's partitions that carry a type id.
FindVerdict JudgeFind(const LostPartInfo& r, bool bHaveDisk, const std::vector<LayoutPart>& vecTyped,
                      const std::vector<FoundCopy>& vecFound, int nMode, int64_t nDiskSectors);

// ---- Ticks ----
constexpr uint64_t kMbrLimitBytes = 1ull << 41;
// An MBR disk cannot address a partition ending at 2 TiB or beyond.
bool BeyondMbrLimit(bool bGpt, const LostPartInfo& e);
// Table slots: the existing primaries and logicals plus the other ticked
// finds (their table kinds) leave no room for the find just ticked.
bool TooManyPrimaries(bool bGpt, int nPrimaries, int nLogicals, const std::vector<uint32_t>& vecOtherTicked,
                      uint32_t nTickedKind);

struct OverlapPlan {
    bool bRefused = false;
    std::vector<int64_t> vecRemoveStarts;   // previews taken out of the layout
    std::vector<int> vecUntickKeys;         // their rows' ticks taken back
};
// The just-ticked find against the typed partitions of the layout (finds
// ticked before are in it as previews): the first partition it touches and
// every later one starting at or before its last sector must each be the
// preview of another ticked find; otherwise the tick is refused.
OverlapPlan ResolveOverlap(const LostPartInfo& e, int nTickedKey, const std::vector<LayoutPart>& vecTyped,
                           const std::vector<FoundCopy>& vecFound, const std::vector<int>& vecTickedKeys);

// Rows greyed while e is ticked: every other find overlapping it.
std::vector<int> OverlappingKeys(const LostPartInfo& e, int nExceptKey, const std::vector<FoundCopy>& vecFound);

// ---- Restoring ----
struct RestoreEntry {
    int64_t nStart = 0;
    int64_t nSectors = 0;       // file-system sectors (one less for NTFS)
    bool bPrimary = true;
    bool bActive = false;
    std::wstring strLabel;      // at most 63 characters
    int32_t nFileSystem = 0;
    uint8_t nTypeId = 0;
};
RestoreEntry RestoreEntryOf(const LostPartInfo& r, bool bGptBasic);
// A sector fit to stand as the first sector of the find: a boot sector of
// its kind (NTFS or FAT32) whose volume fits the found size. Checked before
// a backup is written over the partition's first sector.
bool BackupBootFits(const uint8_t* pSector, uint32_t nFsKind, uint64_t nFoundSectors);
// The cluster size (sectors) a restored NTFS or FAT32 entry takes from its boot sector.
uint16_t BootClusterSectors(const uint8_t* pSector);

// The root-directory names that mark a partition Windows starts from.
struct RootFacts {
    int nMarkers = 0;       // "boot.ini", "hiberfil.sys", "ntldr" files and a "windows" folder
    bool bBootmgr = false;  // a "bootmgr" file
    bool bBootDir = false;  // a "boot" folder
};
RootFacts RootFactsOf(const std::vector<std::pair<std::wstring, bool>>& vecNames);
bool LooksBootable(const RootFacts& f);

// Letters C..Z free in the mask (bit n is letter 'A' + n), in order.
std::vector<wchar_t> FreeLetters(uint32_t nUsedMask);
// The letter each partition gets, in disk order ('*' none): those that carry
// a type id, have no letter and are neither "other" nor ext take the free
// letters in turn; nothing is given once they run out.
struct LetterNeed {
    bool bTyped = false;
    wchar_t chLetter = L'*';
    int32_t nFileSystem = 0;
};
std::vector<wchar_t> AssignLetters(uint32_t nUsedMask, const std::vector<LetterNeed>& vecParts);

// ---- The backup wizard's image path ----
// The folder part of a path (up to its last backslash); empty without one.
std::wstring ImageFolder(const std::wstring& strPath);
// ".paf" appended unless the path holds ".paf" anywhere (any case).
std::wstring WithPafExtension(const std::wstring& strPath);
// The image may not lie on the partition it saves.
bool ImageOnSource(const std::wstring& strPath, wchar_t chSourceLetter);

} // namespace uim
