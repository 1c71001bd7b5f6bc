// What the main window allows on a disk or partition: the facts of the
// current layout and of the queue as plain values, the rules that judge a
// selection against them, and the side-bar rows and context-menu states that
// follow from those rules. Everything here is a pure function of its inputs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"

namespace uim {

struct RegionFacts {
    int nIndex = 0;
    int64_t nStart = 0;
    int64_t nTotal = 0;
    int64_t nUsed = 0;
    int64_t nEntryTotal = 0;
    uint8_t nSystemId = 0;           // 0: unallocated
    int nFs = FSys_UnAlloc;
    wchar_t chLetter = L'*';
    bool bPrimary = true;
    bool bHidden = false;
    bool bActive = false;
    bool bSystem = false;
    bool bBoot = false;
    bool bBitLocker = false;
    bool bMergeTarget = false;
    bool bCopyTarget = false;
    bool bEsp = false;               // GPT entry of the EFI system partition kind

    bool HasPartition() const { return nSystemId != 0; }
    bool IsResizable() const { return FsResizes(nFs); }
    int64_t Free() const { return nTotal - nUsed; }
};

struct DiskFacts {
    int nNumber = 0;
    bool bGpt = false;
    bool bDynamic = false;
    bool bOffline = false;
    bool bRemovable = false;
    bool bConverted = false;
    bool bBootSignature = true;
    uint32_t nBytesPerSector = 512;
    std::vector<RegionFacts> regions;   // disk order
};

struct QueuedFacts {
    int nType = 0;
    int nDisk = 0;
    int nDestDisk = 0;
    int64_t nStart = 0;
    int64_t nNewStart = 0;
    int nValue = 0;                     // the record's flag field
    bool bHasParam = false;
    bool bMigrate = false;              // partition copy: an OS migration
    int64_t nParamStart = -1;           // split: the second part's start in the request
    int nSysBootOfSource = 0;           // disk copy: system and boot parts of the source in the record's layout
};

struct MainScene {
    std::vector<DiskFacts> disks;       // the current snapshot; empty without one
    std::vector<QueuedFacts> queue;     // queue order
    bool bWinPE = false;
    int nMajor = 10;
    int nMinor = 0;
    std::wstring strLang = L"en";
};

// Lookups; an unknown disk number gives the first disk.
const DiskFacts* FindDiskFacts(const MainScene& s, int nDisk);
const RegionFacts* FindRegionFacts(const MainScene& s, int nDisk, int nPart);
const RegionFacts* FindRegionByStart(const MainScene& s, int nDisk, int64_t nStart);

// The disk lists of queued work (each may name a disk more than once).
std::vector<int> CollectSystemCopyTargets(const MainScene& s);
std::vector<int> CollectMigrationTargets(const MainScene& s);
std::vector<int> CollectStyleConvertDisks(const MainScene& s);
std::vector<int> CollectAlignAllDisks(const MainScene& s);

bool IsQueuedCopyTarget(const MainScene& s, int nDisk, int nPart);
bool MustApplyFirst(const MainScene& s, int nDisk);
bool IsPartitionInQueue(const MainScene& s, int nDisk, const RegionFacts& r);
bool HasFreeTableEntry(const DiskFacts& d);
bool IsAllocateBlocked(const DiskFacts& d, const RegionFacts* pRegion);
bool CanSplit(const DiskFacts& d, const RegionFacts* pRegion);
bool CanConvertPrimaryLogical(const DiskFacts& d, const RegionFacts* pRegion);

// The side bar's operations panel for a selection: the rows (by the message
// they post) that are shown, and the text keys set on two of them.
struct SideBarState {
    std::map<unsigned, bool> shown;
    std::map<unsigned, std::wstring> texts;
    bool Shown(unsigned nMsg) const;
};
// pDisk alone: the disk rules; pRegion (on pDisk): the partition rules;
// neither: everything hidden. `rows` are the panel's rows.
SideBarState SideBarFor(const MainScene& s, const std::vector<unsigned>& rows, const DiskFacts* pDisk,
                        const RegionFacts* pRegion);

// Context menus.
enum class MenuKind { Disk, Partition, Blocked };
enum class MenuRoad { Map, List };
struct MenuItemDef {
    unsigned nCmd = 0;        // 0: separator; with sub: the sub-menu's caption
    const wchar_t* pszKey = L"";
    std::vector<MenuItemDef> sub;
};
// Item structure of the disk (150), partition (151) and blocked (441) menus.
const std::vector<MenuItemDef>& MenuItems(MenuKind k);

struct MenuState {
    MenuKind kind = MenuKind::Disk;
    std::map<unsigned, bool> enabled;        // items present, by command
    std::map<unsigned, std::wstring> texts;  // text key by command
    std::wstring strAdvancedKey;             // caption of the partition menu's sub-menu
    bool Has(unsigned nCmd) const { return enabled.count(nCmd) != 0; }
    bool Enabled(unsigned nCmd) const;
};
struct PendingCounts {
    size_t nDone = 0;
    size_t nRedo = 0;
};
// The menu that a right click on {disk, part} opens, with its final state.
MenuState ContextMenuFor(const MainScene& s, int nDisk, int nPart, MenuRoad road, PendingCounts pending);

// The tool-bar states that follow a selection.
struct SelectionFlags {
    bool bWipe = false;
    bool bAllocate = false;
    bool bStyleConvert = true;
    bool bPartSelected = false;
};
// A disk selected in the map.
void FlagsForMapDisk(const MainScene& s, int nDisk, SelectionFlags& f);
// A selection through the list (and the last step of a map selection).
// False when the key names no region of its disk.
bool FlagsForList(const MainScene& s, int nDisk, int nPart, SelectionFlags& f);
// A partition selected in the map (left click); false when it is not found.
bool FlagsForMapPart(const MainScene& s, int nDisk, int nPart, SelectionFlags& f);

} // namespace uim
