// The main window's rules: which operations a disk or partition allows,
// judged against the layout and the queue, and the side-bar rows and
// context-menu states that follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "uimodel/maincmds.h"
#include "uimodel/mainrules.h"
#include "uimodel/sidemodel.h"

using namespace uim;

namespace {

constexpr int64_t kMiBs = 2048;   // sectors of 512 bytes in a MiB

RegionFacts Part(int nIndex, int64_t nStart, int64_t nTotal, int nFs, int64_t nUsed = 0)
{
    RegionFacts r;
    r.nIndex = nIndex;
    r.nStart = nStart;
    r.nTotal = nTotal;
    r.nEntryTotal = nTotal;
    r.nUsed = nUsed;
    r.nFs = nFs;
    r.nSystemId = nFs == FSys_UnAlloc ? 0 : 0x07;
    return r;
}

RegionFacts Free(int nIndex, int64_t nStart, int64_t nTotal) { return Part(nIndex, nStart, nTotal, FSys_UnAlloc); }

// Disk n: NTFS 10 GiB (2 GiB used) at index 0, NTFS 10 GiB (9 GiB used), free 1 GiB.
DiskFacts TwoNtfs(int n)
{
    DiskFacts d;
    d.nNumber = n;
    d.regions = {Part(0, 2048, 10240 * kMiBs, FSys_Ntfs, 2048 * kMiBs),
                 Part(1, 2048 + 10240 * kMiBs, 10240 * kMiBs, FSys_Ntfs, 9216 * kMiBs),
                 Free(2, 2048 + 20480 * kMiBs, 1024 * kMiBs)};
    d.regions[0].chLetter = L'C';
    return d;
}

std::vector<unsigned> OperationRows(bool bWinPE = false)
{
    std::vector<unsigned> v;
    for (const SideRowDef& r : SideBarRows(1, bWinPE, 10, 0))
        v.push_back(r.nMsg);
    return v;
}

std::set<unsigned> ShownRows(const SideBarState& st)
{
    std::set<unsigned> v;
    for (auto [m, b] : st.shown)
        if (b)
            v.insert(m);
    return v;
}

} // namespace

TEST(MainRules, LookupFallsBackToTheFirstDisk)
{
    MainScene s;
    EXPECT_EQ(FindDiskFacts(s, 0), nullptr);
    s.disks = {TwoNtfs(3), TwoNtfs(5)};
    EXPECT_EQ(FindDiskFacts(s, 5)->nNumber, 5);
    EXPECT_EQ(FindDiskFacts(s, 9)->nNumber, 3);   // vanished after a rescan
    EXPECT_EQ(FindRegionFacts(s, 9, 1)->nStart, s.disks[0].regions[1].nStart);
    EXPECT_EQ(FindRegionFacts(s, 5, 7), nullptr);
    EXPECT_EQ(FindRegionByStart(s, 5, 2048)->nIndex, 0);
    EXPECT_EQ(FindRegionByStart(s, 5, 2049), nullptr);
}

TEST(MainRules, FreeTableEntriesOnGpt)
{
    for (auto [nParts, bGpt, bFree] : {std::tuple{128, true, false}, std::tuple{127, true, true},
                                        std::tuple{128, false, true}}) {
        DiskFacts d;
        d.bGpt = bGpt;
        for (int i = 0; i < nParts; ++i)
            d.regions.push_back(Part(i, 2048 + i * 2048, 2048, FSys_Ntfs));
        d.regions.push_back(Free(nParts, 2048 + nParts * 2048, 1 << 20));
        EXPECT_EQ(HasFreeTableEntry(d), bFree) << nParts << " " << bGpt;
    }
}

TEST(MainRules, AllocateNeedsHalfAGigabyteFreeAndASecondGiver)
{
    DiskFacts d = TwoNtfs(0);
    RegionFacts& p = d.regions[0];
    p.nUsed = p.nTotal - 512 * kMiBs;
    EXPECT_FALSE(IsAllocateBlocked(d, &p));
    p.nUsed += 1;
    EXPECT_TRUE(IsAllocateBlocked(d, &p));
    p.nUsed = 0;
    d.regions[1].bBitLocker = true;   // the only other giver is locked
    EXPECT_TRUE(IsAllocateBlocked(d, &p));
    EXPECT_FALSE(IsAllocateBlocked(d, nullptr));
    // 4096-byte sectors: 512 MiB are 131072 sectors.
    DiskFacts d4 = TwoNtfs(0);
    d4.nBytesPerSector = 4096;
    d4.regions[0].nUsed = d4.regions[0].nTotal - 131072;
    EXPECT_FALSE(IsAllocateBlocked(d4, &d4.regions[0]));
}

TEST(MainRules, SplitNeedsRoomAndAFreeTableSlot)
{
    DiskFacts d = TwoNtfs(0);
    EXPECT_TRUE(CanSplit(d, &d.regions[0]));
    EXPECT_TRUE(CanSplit(d, &d.regions[1]));    // 1 GiB free
    d.regions[1].nUsed = d.regions[1].nTotal - 512 * kMiBs + 1;
    EXPECT_FALSE(CanSplit(d, &d.regions[1]));
    EXPECT_FALSE(CanSplit(d, &d.regions[2]));
    EXPECT_FALSE(CanSplit(d, nullptr));
    // Four primaries on MBR: the system partition may not be split.
    DiskFacts m = TwoNtfs(0);
    m.regions.pop_back();
    m.regions.push_back(Part(2, 1 << 26, 4096 * kMiBs, FSys_Ntfs));
    m.regions.push_back(Part(3, 1 << 27, 4096 * kMiBs, FSys_Ntfs));
    m.regions[0].bSystem = true;
    EXPECT_FALSE(CanSplit(m, &m.regions[0]));
    m.bGpt = true;
    EXPECT_TRUE(CanSplit(m, &m.regions[0]));
}

TEST(MainRules, PrimaryLogicalConversion)
{
    struct Case {
        int nPrimaries, nLogicals;
        bool bPickLogical;
        bool bExpected;
    } cases[] = {
        {3, 2, true, false},   // a logical cannot become primary with 3 + 2
        {3, 1, true, true},
        {2, 3, true, true},
        {4, 0, false, true},   // a primary may become logical
        {4, 1, true, false},   // four primaries: never to primary
    };
    for (const Case& c : cases) {
        DiskFacts d;
        int64_t s = 1 << 20;
        int i = 0;
        for (; i < c.nPrimaries; ++i, s += 4096 * kMiBs)
            d.regions.push_back(Part(i, s, 4096 * kMiBs, FSys_Ntfs));
        for (int j = 0; j < c.nLogicals; ++j, ++i, s += 4096 * kMiBs) {
            d.regions.push_back(Part(i, s, 4096 * kMiBs, FSys_Ntfs));
            d.regions.back().bPrimary = false;
        }
        const RegionFacts* p = c.bPickLogical ? &d.regions.back() : &d.regions[1];
        EXPECT_EQ(CanConvertPrimaryLogical(d, p), c.bExpected) << c.nPrimaries << "+" << c.nLogicals;
    }
    // A first primary below 32 MiB stays primary; at 32 MiB it may go.
    DiskFacts d = TwoNtfs(0);
    d.regions[0].nEntryTotal = 32 * kMiBs - 1;
    EXPECT_FALSE(CanConvertPrimaryLogical(d, &d.regions[0]));
    d.regions[0].nEntryTotal = 32 * kMiBs;
    EXPECT_TRUE(CanConvertPrimaryLogical(d, &d.regions[0]));
    d.regions[0].bBoot = true;
    EXPECT_FALSE(CanConvertPrimaryLogical(d, &d.regions[0]));
    d.bGpt = true;
    EXPECT_FALSE(CanConvertPrimaryLogical(d, &d.regions[1]));
}

TEST(MainRules, PartitionInQueueByRecordType)
{
    const int64_t S = 2048 + 10240 * kMiBs;   // disk 1, index 1
    struct Case {
        const char* pszName;
        QueuedFacts q;
        bool bTouched;
    };
    auto Q = [](int nType, int nDisk, int nDest, int64_t nStart, int64_t nNew) {
        QueuedFacts q;
        q.nType = nType;
        q.nDisk = nDisk;
        q.nDestDisk = nDest;
        q.nStart = nStart;
        q.nNewStart = nNew;
        return q;
    };
    QueuedFacts split = Q(Opt_Split, 1, 1, 2048, 99);
    split.bHasParam = true;
    split.nParamStart = S;
    const Case cases[] = {
        {"format of it", Q(1, 1, 0, S, 0), true},
        {"format elsewhere on the disk", Q(1, 1, 0, 2048, 0), false},
        {"same start on another disk", Q(1, 0, 0, S, 0), false},
        {"copy from it is no touch", Q(Opt_PartCopy, 1, 0, S, 4096), false},
        {"move onto its start", Q(Opt_Movsize, 1, 1, 2048, S), true},
        {"copy onto it", Q(Opt_PartCopy, 0, 1, 2048, S), true},
        {"copy onto another disk", Q(Opt_PartCopy, 0, 2, 2048, S), false},
        {"disk copy onto its disk", Q(Opt_DiskCopy, 0, 1, 0, 0), true},
        {"align all of its disk", Q(Opt_AlignDisk, 1, 1, 0, 0), true},
        {"split at its start", Q(Opt_Split, 1, 1, 2048, S), true},
        {"split naming it", split, true},
        {"primary/logical landing on it", Q(Opt_ConvertPrilog, 1, 1, 2048, S), true},
        {"merge of it", Q(Opt_Merge, 1, 1, S, 0), true},
        {"quick partition anywhere", Q(Opt_QuickPart, 7, 7, 0, 0), true},
    };
    MainScene s;
    s.disks = {TwoNtfs(0), TwoNtfs(1)};
    for (const Case& c : cases) {
        s.queue = {c.q};
        EXPECT_EQ(IsPartitionInQueue(s, 1, s.disks[1].regions[1]), c.bTouched) << c.pszName;
    }
}

TEST(MainRules, BlockedTargets)
{
    MainScene s;
    s.disks = {TwoNtfs(0), TwoNtfs(1), TwoNtfs(2)};
    EXPECT_FALSE(IsQueuedCopyTarget(s, 1, -1));
    // An OS migration blocks its whole target disk.
    QueuedFacts mig;
    mig.nType = Opt_PartCopy;
    mig.nDisk = 0;
    mig.nDestDisk = 1;
    mig.bHasParam = true;
    mig.bMigrate = true;
    s.queue = {mig};
    EXPECT_TRUE(IsQueuedCopyTarget(s, 1, -1));
    EXPECT_TRUE(IsQueuedCopyTarget(s, 1, 0));
    EXPECT_TRUE(IsQueuedCopyTarget(s, 1, 2));
    EXPECT_FALSE(IsQueuedCopyTarget(s, 0, 0));
    // A plain copy blocks through the mark on its target only.
    s.queue[0].bMigrate = false;
    EXPECT_FALSE(IsQueuedCopyTarget(s, 1, -1));
    EXPECT_FALSE(IsQueuedCopyTarget(s, 1, 0));
    s.disks[1].regions[2].bCopyTarget = true;
    EXPECT_TRUE(IsQueuedCopyTarget(s, 1, 2));
    EXPECT_FALSE(IsQueuedCopyTarget(s, 2, 0));
    s.disks[1].regions[2].bCopyTarget = false;
    // A disk copy of the system disk blocks its target; of a data disk not.
    QueuedFacts dc;
    dc.nType = Opt_DiskCopy;
    dc.nDisk = 0;
    dc.nDestDisk = 2;
    s.queue = {dc};
    EXPECT_FALSE(IsQueuedCopyTarget(s, 2, -1));
    s.queue[0].nSysBootOfSource = 2;
    EXPECT_EQ(CollectSystemCopyTargets(s), (std::vector<int>{2, 2}));
    EXPECT_TRUE(IsQueuedCopyTarget(s, 2, 1));
    // A converted disk blocks itself and its partitions; a merge target itself.
    s.queue.clear();
    s.disks[0].bConverted = true;
    EXPECT_TRUE(IsQueuedCopyTarget(s, 0, -1));
    EXPECT_TRUE(IsQueuedCopyTarget(s, 0, 1));
    EXPECT_FALSE(IsQueuedCopyTarget(s, 0, 9));
    s.disks[0].bConverted = false;
    s.disks[2].regions[0].bMergeTarget = true;
    EXPECT_TRUE(IsQueuedCopyTarget(s, 2, 0));
    EXPECT_FALSE(IsQueuedCopyTarget(s, 2, 1));
    // A BitLocker switch-off in the queue blocks every partition.
    QueuedFacts bl;
    bl.nType = Opt_TurnOffBitlocker;
    s.queue = {bl};
    EXPECT_TRUE(IsQueuedCopyTarget(s, 1, 1));
    EXPECT_FALSE(IsQueuedCopyTarget(s, 1, -1));
}

TEST(MainRules, ApplyFirst)
{
    MainScene s;
    s.disks = {TwoNtfs(0), TwoNtfs(1)};
    s.disks[1].bRemovable = true;
    EXPECT_FALSE(MustApplyFirst(s, 1));   // nothing queued
    QueuedFacts q;
    q.nType = 1;
    q.nDisk = 0;
    s.queue = {q};
    EXPECT_FALSE(MustApplyFirst(s, 0));
    EXPECT_TRUE(MustApplyFirst(s, 1));
    s.queue[0].nDisk = 1;
    EXPECT_TRUE(MustApplyFirst(s, 0));   // the last record is on the removable disk
    s.queue[0] = {};
    s.queue[0].nType = Opt_Convert;
    s.queue[0].nValue = 1;
    EXPECT_TRUE(MustApplyFirst(s, 0));
}

TEST(MainSideBar, DiskRows)
{
    MainScene s;
    s.disks = {TwoNtfs(0)};
    const std::vector<unsigned> rows = OperationRows();
    SideBarState st = SideBarFor(s, rows, &s.disks[0], nullptr);
    EXPECT_EQ(ShownRows(st), (std::set<unsigned>{32120, 32983, 32986, 32151, 32121, 32123, 32122, 32133, 32144,
                                                 32145, 32989}));
    EXPECT_EQ(st.texts.at(32145), L"0352");
    // Whole disk unallocated, no boot signature, GPT, removable, offline.
    DiskFacts& d = s.disks[0];
    d.regions = {Free(0, 0, 1 << 20)};
    d.bBootSignature = false;
    d.bGpt = true;
    st = SideBarFor(s, rows, &d, nullptr);
    EXPECT_FALSE(st.Shown(32121));
    EXPECT_TRUE(st.Shown(32143));
    EXPECT_EQ(st.texts.at(32145), L"0351");
    d.bOffline = true;
    st = SideBarFor(s, rows, &d, nullptr);
    for (unsigned n : {32120u, 32121u, 32122u, 32145u, 32143u, 32144u})
        EXPECT_FALSE(st.Shown(n)) << n;
    // Nothing selected: nothing shown.
    EXPECT_TRUE(ShownRows(SideBarFor(s, rows, nullptr, nullptr)).empty());
    // WinPE has no speed test row.
    s.bWinPE = true;
    s.disks = {TwoNtfs(0)};
    EXPECT_FALSE(SideBarFor(s, OperationRows(true), &s.disks[0], nullptr).Shown(32989));
}

TEST(MainSideBar, PartitionRows)
{
    MainScene s;
    s.disks = {TwoNtfs(0)};
    const std::vector<unsigned> rows = OperationRows();
    DiskFacts& d = s.disks[0];
    SideBarState st = SideBarFor(s, rows, &d, &d.regions[0]);
    EXPECT_EQ(ShownRows(st),
              (std::set<unsigned>{32162, 32115, 32116, 32117, 32114, 32119, 32983, 32113, 32118, 32124, 32125,
                                  32134, 32133, 32126, 32127, 32129, 32132, 32131, 32140, 32141, 32142}));
    EXPECT_EQ(st.texts.at(32132), L"0053");
    EXPECT_EQ(st.texts.at(32129), L"0353");
    // The boot partition outside WinPE: no delete, format, letter or hide.
    d.regions[0].bBoot = true;
    st = SideBarFor(s, rows, &d, &d.regions[0]);
    for (unsigned n : {32116u, 32117u, 32127u, 32132u})
        EXPECT_FALSE(st.Shown(n)) << n;
    s.bWinPE = true;
    st = SideBarFor(s, OperationRows(true), &d, &d.regions[0]);
    EXPECT_TRUE(st.Shown(32116));
    EXPECT_TRUE(st.Shown(32117));
    s.bWinPE = false;
    d.regions[0].bBoot = false;
    // Unallocated space: create and merge, wipe-space; no copy, split, attributes.
    st = SideBarFor(s, rows, &d, &d.regions[2]);
    EXPECT_TRUE(st.Shown(32115));
    EXPECT_TRUE(st.Shown(32130));
    for (unsigned n : {32114u, 32125u, 32124u, 32126u, 32127u, 32132u, 32113u})
        EXPECT_FALSE(st.Shown(n)) << n;
    // FAT16: conversion to NTFS unless hidden; no label, serial, resize, merge, split.
    d.regions[1].nFs = FSys_Fat16;
    st = SideBarFor(s, rows, &d, &d.regions[1]);
    EXPECT_TRUE(st.Shown(32128));
    for (unsigned n : {32126u, 32141u, 32113u, 32124u, 32125u})
        EXPECT_FALSE(st.Shown(n)) << n;
    d.regions[1].bHidden = true;
    st = SideBarFor(s, rows, &d, &d.regions[1]);
    EXPECT_FALSE(st.Shown(32128));
    EXPECT_EQ(st.texts.at(32132), L"0054");
    // exFAT: label and serial are offered, as in the menus.
    d.regions[1].bHidden = false;
    d.regions[1].nFs = FSys_ExFat;
    st = SideBarFor(s, rows, &d, &d.regions[1]);
    EXPECT_TRUE(st.Shown(32126));
    EXPECT_TRUE(st.Shown(32141));
}

TEST(MainSideBar, AlignmentAndRemovableMedia)
{
    MainScene s;
    for (auto [nFree, bAlign] : {std::pair{8192, true}, std::pair{8191, false}}) {
        DiskFacts d;
        d.regions = {Part(0, 2048, 4096 * kMiBs, FSys_ExFat), Free(1, 2048 + 4096 * kMiBs, nFree)};
        s.disks = {d};
        EXPECT_EQ(SideBarFor(s, OperationRows(), &s.disks[0], &s.disks[0].regions[0]).Shown(32140), bAlign) << nFree;
    }
    DiskFacts m = TwoNtfs(0);
    m.bRemovable = true;
    m.regions = {Part(0, 0, 10240 * kMiBs, FSys_Fat32)};
    s.disks = {m};
    const SideBarState st = SideBarFor(s, OperationRows(), &s.disks[0], &s.disks[0].regions[0]);
    for (unsigned n : {32113u, 32124u, 32125u, 32134u, 32115u, 32132u, 32131u, 32129u})
        EXPECT_FALSE(st.Shown(n)) << n;
    EXPECT_TRUE(st.Shown(32117));
}

TEST(MainMenus, DiskAndPartitionMenus)
{
    MainScene s;
    s.disks = {TwoNtfs(0)};
    // Disk menu: texts, removals, and every partition command absent.
    MenuState m = ContextMenuFor(s, 0, -1, MenuRoad::Map, {});
    EXPECT_EQ(m.kind, MenuKind::Disk);
    EXPECT_FALSE(m.Has(CmdAlignAll));
    EXPECT_TRUE(m.Has(CmdQuickPartition));
    EXPECT_FALSE(m.Has(CmdDiskSpeedTest));   // Windows 10.0: minor version 0
    EXPECT_EQ(m.texts.at(CmdConvertMbrGpt), L"0359");
    EXPECT_FALSE(m.Enabled(CmdInitializeDisk));
    EXPECT_FALSE(m.Enabled(CmdLaunchBackupB));
    EXPECT_TRUE(m.Enabled(CmdCopyDiskSelected));
    EXPECT_FALSE(m.Has(CmdResizePartition));
    s.nMinor = 1;
    s.strLang = L"cn";
    m = ContextMenuFor(s, 0, -1, MenuRoad::List, {});
    EXPECT_TRUE(m.Has(CmdDiskSpeedTest));
    EXPECT_FALSE(m.Has(CmdQuickPartition));
    s.bWinPE = true;
    m = ContextMenuFor(s, 0, -1, MenuRoad::List, {});
    EXPECT_TRUE(m.Has(CmdQuickPartition));
    EXPECT_FALSE(m.Has(CmdReserved32927));
    EXPECT_FALSE(m.Enabled(CmdPropertiesDisk));
    s = MainScene{};
    s.disks = {TwoNtfs(0)};
    // Partition menu on an NTFS data partition.
    m = ContextMenuFor(s, 0, 0, MenuRoad::Map, {});
    EXPECT_EQ(m.kind, MenuKind::Partition);
    EXPECT_FALSE(m.Has(CmdMovePartition));
    EXPECT_FALSE(m.Has(CmdLaunchBackupA));
    EXPECT_EQ(m.strAdvancedKey, L"0615");
    for (unsigned n : {CmdResizePartition, CmdFormatPartition, CmdDeletePartition, CmdChangeLabel, CmdSplitPartition,
                       CmdAllocateFreeSpace, CmdMergePartitions, CmdDefrag, CmdAppMover, CmdProperties})
        EXPECT_TRUE(m.Enabled(n)) << n;
    for (unsigned n : {CmdWipePartition, CmdConvertToNtfs})
        EXPECT_FALSE(m.Enabled(n)) << n;
    EXPECT_TRUE(m.Enabled(CmdSetActive));
    EXPECT_EQ(m.texts.at(CmdConvertPrimaryLogical), L"0355");
    EXPECT_EQ(m.texts.at(CmdHidePartition), L"0364");
}

TEST(MainMenus, PartitionEdgeCases)
{
    MainScene s;
    s.disks = {TwoNtfs(0)};
    DiskFacts& d = s.disks[0];
    RegionFacts& p = d.regions[0];
    // BitLocker NTFS: resize stays outside WinPE; label, serial and format go.
    p.bBitLocker = true;
    MenuState m = ContextMenuFor(s, 0, 0, MenuRoad::List, {});
    EXPECT_TRUE(m.Enabled(CmdResizePartition));
    for (unsigned n : {CmdChangeLabel, CmdChangeSerial, CmdFormatPartition})
        EXPECT_FALSE(m.Enabled(n)) << n;
    s.bWinPE = true;
    EXPECT_FALSE(ContextMenuFor(s, 0, 0, MenuRoad::List, {}).Enabled(CmdResizePartition));
    EXPECT_FALSE(ContextMenuFor(s, 0, 0, MenuRoad::List, {}).Has(CmdAppMover));
    s.bWinPE = false;
    p.bBitLocker = false;
    // exFAT: label and serial although neither FAT32 nor NTFS.
    p.nFs = FSys_ExFat;
    m = ContextMenuFor(s, 0, 0, MenuRoad::List, {});
    EXPECT_TRUE(m.Enabled(CmdChangeLabel));
    EXPECT_TRUE(m.Enabled(CmdChangeSerial));
    EXPECT_FALSE(m.Enabled(CmdDefrag));
    // Hidden FAT32: no conversion, no letter; the hide item reads "unhide".
    p.nFs = FSys_Fat32;
    p.bHidden = true;
    m = ContextMenuFor(s, 0, 0, MenuRoad::List, {});
    EXPECT_FALSE(m.Enabled(CmdConvertToNtfs));
    EXPECT_FALSE(m.Enabled(CmdChangeLetter));
    EXPECT_EQ(m.texts.at(CmdHidePartition), L"0357");
    p.bHidden = false;
    EXPECT_TRUE(ContextMenuFor(s, 0, 0, MenuRoad::List, {}).Enabled(CmdConvertToNtfs));
    // GPT: no set-active, no type id; an ESP cannot become NTFS.
    d.bGpt = true;
    p.bEsp = true;
    m = ContextMenuFor(s, 0, 0, MenuRoad::List, {});
    EXPECT_FALSE(m.Enabled(CmdSetActive));
    EXPECT_FALSE(m.Enabled(CmdChangeTypeId));
    EXPECT_FALSE(m.Enabled(CmdConvertToNtfs));
    d.bGpt = false;
    p.bEsp = false;
    // The system partition outside WinPE cannot be formatted.
    p.bSystem = true;
    EXPECT_FALSE(ContextMenuFor(s, 0, 0, MenuRoad::List, {}).Enabled(CmdFormatPartition));
    p.bSystem = false;
    // Unallocated space.
    m = ContextMenuFor(s, 0, 2, MenuRoad::List, {});
    EXPECT_TRUE(m.Enabled(CmdCreatePartition));
    EXPECT_TRUE(m.Enabled(CmdWipePartition));
    EXPECT_TRUE(m.Enabled(CmdMergePartitions));
    for (unsigned n : {CmdDeletePartition, CmdFormatPartition, CmdSplitPartition, CmdCopyPartition})
        EXPECT_FALSE(m.Enabled(n)) << n;
    // A queued check of it greys the check.
    QueuedFacts q;
    q.nType = 1;
    q.nStart = p.nStart;
    s.queue = {q};
    EXPECT_FALSE(ContextMenuFor(s, 0, 0, MenuRoad::List, {1, 0}).Enabled(CmdCheckPartition));
}

TEST(MainMenus, BlockedSelectionsOpenTheBlockedMenu)
{
    MainScene s;
    s.disks = {TwoNtfs(0), TwoNtfs(1)};
    QueuedFacts conv;
    conv.nType = Opt_ConvertMbrGpt;
    conv.nDisk = 1;
    s.queue = {conv};
    // An MBR/GPT conversion blocks the disk's menu from the map only.
    EXPECT_EQ(ContextMenuFor(s, 1, -1, MenuRoad::Map, {1, 0}).kind, MenuKind::Blocked);
    EXPECT_EQ(ContextMenuFor(s, 1, -1, MenuRoad::List, {1, 0}).kind, MenuKind::Disk);
    QueuedFacts align;
    align.nType = Opt_AlignDisk;
    align.nDisk = 1;
    align.nDestDisk = 1;
    s.queue = {align};
    for (MenuRoad r : {MenuRoad::Map, MenuRoad::List}) {
        const MenuState m = ContextMenuFor(s, 1, 0, r, {1, 0});
        EXPECT_EQ(m.kind, MenuKind::Blocked);
        EXPECT_EQ(m.texts.at(CmdReserved32855), L"0643");
        EXPECT_FALSE(m.Enabled(CmdReserved32855));
        EXPECT_TRUE(m.Enabled(CmdUndo));
        EXPECT_EQ(ContextMenuFor(s, 1, -1, r, {1, 0}).kind, MenuKind::Blocked);
    }
    EXPECT_EQ(ContextMenuFor(s, 0, 0, MenuRoad::List, {1, 0}).kind, MenuKind::Partition);
}

TEST(MainToolbar, SelectionFlags)
{
    MainScene s;
    s.disks = {TwoNtfs(0), TwoNtfs(1)};
    s.disks[1].bDynamic = true;
    SelectionFlags f;
    FlagsForMapDisk(s, 0, f);
    EXPECT_TRUE(f.bWipe && f.bStyleConvert);
    EXPECT_FALSE(f.bAllocate || f.bPartSelected);
    EXPECT_TRUE(FlagsForList(s, 0, 0, f));
    EXPECT_TRUE(f.bAllocate && f.bPartSelected);
    EXPECT_TRUE(FlagsForList(s, 0, 2, f));
    EXPECT_FALSE(f.bAllocate);              // free space gives nothing
    EXPECT_FALSE(FlagsForList(s, 0, 3, f)); // no such region: ignored
    EXPECT_TRUE(f.bPartSelected);
    FlagsForMapDisk(s, 1, f);
    EXPECT_FALSE(f.bWipe);
    EXPECT_FALSE(f.bStyleConvert);
    // A partition selection never turns the conversion back on.
    EXPECT_TRUE(FlagsForMapPart(s, 0, 0, f));
    EXPECT_FALSE(f.bStyleConvert);
    // An align-all of the disk greys its conversion.
    QueuedFacts a;
    a.nType = Opt_AlignDisk;
    a.nDisk = 0;
    s.queue = {a};
    FlagsForMapDisk(s, 0, f);
    EXPECT_FALSE(f.bStyleConvert);
    EXPECT_TRUE(FlagsForMapPart(s, 0, 0, f));
    EXPECT_FALSE(f.bWipe || f.bAllocate);   // a blocked target
}

TEST(MainCommands, Table)
{
    const std::vector<unsigned>& cmds = FrameCommands();
    EXPECT_EQ(std::set<unsigned>(cmds.begin(), cmds.end()).size(), cmds.size());
    const std::vector<unsigned>& msgs = PostedOperationMessages();
    EXPECT_EQ(std::set<unsigned>(msgs.begin(), msgs.end()).size(), msgs.size());
    const std::set<unsigned> known(cmds.begin(), cmds.end());
    for (unsigned m : msgs) {
        const unsigned c = CommandForPostedMessage(m);
        if (c) {
            EXPECT_TRUE(known.count(c)) << m;
        }
        EXPECT_FALSE(known.count(m) && c != m) << m;   // 32983, 32986, 32989 run themselves
    }
    // Every side-bar row posts a message of the table.
    for (int nPanel : {0, 1})
        for (const SideRowDef& r : SideBarRows(nPanel, false, 10, 0))
            EXPECT_TRUE(std::count(msgs.begin(), msgs.end(), r.nMsg)) << r.nMsg;
    struct {
        unsigned nButton, nCmd;
    } const buttons[] = {{32783, CmdApply},          {32784, CmdDiscardAll},      {32781, CmdUndo},
                         {32782, CmdRedo},           {123550, CmdMigrateOSAlt},   {123557, CmdDiskCopyWizardAlt},
                         {123551, CmdWipeSelectedAlt}, {123556, CmdConvertMbrGptAlt}, {32857, CmdOnlineTutorials},
                         {123547, CmdWebLink58011},  {123555, CmdWebLink58019},   {123558, CmdWindows11Check},
                         {123554, CmdAllTools},      {123545, CmdFeedbackAlt},    {123549, CmdWebLink58013}};
    for (auto b : buttons) {
        EXPECT_EQ(ToolbarCommand(b.nButton), b.nCmd) << b.nButton;
        EXPECT_TRUE(known.count(ToolbarCommand(b.nButton))) << b.nButton;
    }
    // Menu items name commands of the table.
    for (MenuKind k : {MenuKind::Disk, MenuKind::Partition, MenuKind::Blocked})
        for (const MenuItemDef& it : MenuItems(k)) {
            if (it.nCmd) {
                EXPECT_TRUE(known.count(it.nCmd)) << it.nCmd;
            }
            for (const MenuItemDef& sub : it.sub)
                EXPECT_TRUE(known.count(sub.nCmd)) << sub.nCmd;
        }
}

TEST(MainCommands, CaptionMenu)
{
    EXPECT_EQ(CaptionMenuEntries(false, false).size(), 8u);
    EXPECT_EQ(CaptionMenuEntries(false, true).size(), 7u);
    const std::vector<CaptionMenuEntry> pe = CaptionMenuEntries(true, false);
    ASSERT_EQ(pe.size(), 2u);
    EXPECT_EQ(pe[0].nCmd, CmdLanguage);
    EXPECT_EQ(pe[1].nCmd, CmdAppAbout);
    EXPECT_EQ(CaptionMenuEntries(false, false)[6].nCmd, CmdAppCheckUpdate);
}
