#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/engine.h"
#include "uimodel/recovery.h"

using namespace uim;

namespace {

LostPartInfo Lost(uint64_t nStart, uint64_t nSectors, uint32_t nKind, uint32_t nTable = LPT_PRIMARY)
{
    LostPartInfo r{};
    r.ullStart = nStart * 512;
    r.ullSize = nSectors * 512;
    r.nFsKind = nKind;
    r.nTableKind = nTable;
    return r;
}

FoundCopy Copy(int nKey, const LostPartInfo& r)
{
    FoundCopy f;
    f.nKey = nKey;
    f.info = r;
    return f;
}

} // namespace

TEST(Recovery, DiskNotes)
{
    struct Case {
        bool bGpt;
        int nPrimaries;
        uint32_t nBps;
        int64_t nSectors;
        const wchar_t* pszNote;
    } cases[] = {
        {false, 3, 512, 1000, nullptr},   // three primaries can be searched
        {false, 4, 512, 1000, L"0555"},
        {true, 9, 512, 1000, nullptr},    // a GPT disk never for its partitions
        {true, 0, 4096, 1000, L"0791"},
        {false, 0, 512, 0, L"3552"},
    };
    for (const Case& c : cases) {
        const wchar_t* p = RecoveryDiskNote(c.bGpt, c.nPrimaries, c.nBps, c.nSectors);
        EXPECT_EQ(p ? std::wstring(p) : L"", c.pszNote ? std::wstring(c.pszNote) : L"") << c.nPrimaries;
    }
    EXPECT_FALSE(DynamicDiskRefused(false, true, 1));
    EXPECT_TRUE(DynamicDiskRefused(false, true, 2));
    EXPECT_TRUE(DynamicDiskRefused(true, true, 1));
    EXPECT_TRUE(DynamicDiskRefused(false, false, 1));   // no disk holds a system: every dynamic disk refused
}

TEST(Recovery, TheSearchIsToldEveryRunOfPartitions)
{
    const std::vector<LayoutPart> parts = {
        {0, 2048, true}, {2048, 1000, false}, {3048, 500, false}, {3548, 100, true}, {3648, 352, false}};
    // The last run is followed by no unallocated region and is told all the same.
    const std::vector<PartExtent> ext = ExistingExtents(parts);
    ASSERT_EQ(ext.size(), 3u);
    EXPECT_EQ(ext[0].ullSectorCount, 0u);     // the gap before the first partition
    EXPECT_EQ(ext[1].ullFirstSector, 2048u);
    EXPECT_EQ(ext[1].ullSectorCount, 1500u);
    EXPECT_EQ(ext[2].ullFirstSector, 3648u);
    EXPECT_EQ(ext[2].ullSectorCount, 352u);
    EXPECT_TRUE(ExistingExtents({}).empty());
}

TEST(Recovery, KindTable)
{
    struct Case {
        uint32_t nKind;
        int32_t nShown, nWritten;
        uint8_t nType;
    } cases[] = {{LPK_EXFAT, FSys_ExFat, FSys_ExFat, 0x07}, {LPK_EXT2, FSys_Ext2, FSys_Other, 0x83},
                 {LPK_EXT4, FSys_Ext4, FSys_Other, 0x83},   {LPK_FAT12, FSys_Fat12, FSys_Fat12, 0x01},
                 {LPK_FAT16, FSys_Fat16, FSys_Fat16, 0x06}, {LPK_FAT32, FSys_Fat32, FSys_Fat32, 0x0B},
                 {21, FSys_Other, FSys_Other, 0x82},        {22, FSys_Other, FSys_Other, 0x82},
                 {LPK_NTFS, FSys_Ntfs, FSys_Ntfs, 0x07},    {77, FSys_Other, FSys_Other, 0x00}};
    for (const Case& c : cases) {
        const LostKindCodes k = LostKindOf(c.nKind);
        EXPECT_EQ(k.nShown, c.nShown) << c.nKind;
        EXPECT_EQ(k.nWritten, c.nWritten) << c.nKind;
        EXPECT_EQ(k.nTypeId, c.nType) << c.nKind;
    }
}

TEST(Recovery, WhichFindsAreListed)
{
    const std::vector<LayoutPart> typed = {{2048, 4096, false}};
    const std::vector<FoundCopy> found = {Copy(0, Lost(10000, 2000, LPK_FAT32))};
    struct Case {
        const char* pszName;
        LostPartInfo r;
        int nMode;
        FindVerdict v;
    } cases[] = {
        {"new", Lost(20000, 100, LPK_NTFS), 0, FindVerdict::Listed},
        {"starts where a partition starts", Lost(2048, 100, LPK_NTFS), 1, FindVerdict::StartsAtPartition},
        {"reported again", Lost(10000, 2000, LPK_FAT32), 0, FindVerdict::Repeat},
        {"same start, other size", Lost(10000, 1999, LPK_FAT32), 0, FindVerdict::Listed},
        {"no kind", Lost(20000, 100, 0), 0, FindVerdict::NoKind},
        {"overlap, quick", Lost(3000, 100, LPK_NTFS), 0, FindVerdict::TouchesQuick},
        {"overlap, full", Lost(3000, 100, LPK_NTFS), 1, FindVerdict::Listed},
        {"right after, one sector longer, quick", Lost(6144, 4097, LPK_NTFS), 0, FindVerdict::TouchesQuick},
        {"right after, same size, quick", Lost(6144, 4096, LPK_NTFS), 0, FindVerdict::Listed},
        {"size 0", Lost(20000, 0, LPK_NTFS), 1, FindVerdict::Empty},
        {"beyond the disk", Lost(99000, 2000, LPK_NTFS), 1, FindVerdict::BeyondDisk},
        {"up to the disk's end", Lost(98000, 2000, LPK_NTFS), 1, FindVerdict::Listed},
        {"chained after the last row", Lost(11999, 2000, LPK_FAT32), 0, FindVerdict::Chained},
        {"chained start, other kind", Lost(11999, 2000, LPK_FAT16), 0, FindVerdict::Listed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeFind(c.r, true, typed, found, c.nMode, 100000), c.v) << c.pszName;
    EXPECT_EQ(JudgeFind(Lost(20000, 100, LPK_NTFS), false, typed, found, 0, 100000), FindVerdict::NoDisk);
}

TEST(Recovery, TableSlotsAndTheMbrLimit)
{
    struct Case {
        const char* pszName;
        bool bGpt;
        int nPrim, nLog;
        std::vector<uint32_t> other;
        uint32_t nKind;
        bool bRefused;
    } cases[] = {
        {"three primaries and a logical, a primary", false, 3, 1, {}, LPT_PRIMARY, true},
        {"three primaries and a logical, a logical", false, 3, 1, {}, LPT_LOGICAL, false},
        {"three primaries, no logical", false, 3, 0, {}, LPT_PRIMARY, false},
        {"empty disk, fourth primary", false, 0, 0, {1, 1, 2}, LPT_PRIMARY, false},
        {"empty disk, fifth primary", false, 0, 0, {1, 1, 2, 1}, LPT_PRIMARY, true},
        {"ticked logical counts", false, 2, 0, {1, 3}, LPT_ACTIVE, true},
        {"GPT", true, 40, 0, {1, 1}, LPT_PRIMARY, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TooManyPrimaries(c.bGpt, c.nPrim, c.nLog, c.other, c.nKind), c.bRefused) << c.pszName;
    const uint64_t nTiB2 = (1ull << 41) / 512;
    EXPECT_FALSE(BeyondMbrLimit(false, Lost(nTiB2 - 100, 99, LPK_NTFS)));
    EXPECT_TRUE(BeyondMbrLimit(false, Lost(nTiB2 - 100, 100, LPK_NTFS)));     // ends at 2 TiB
    EXPECT_FALSE(BeyondMbrLimit(true, Lost(nTiB2, 100, LPK_NTFS)));
}

TEST(Recovery, OverlapWithTheLayoutAndBetweenFinds)
{
    // A real partition at 2048; a ticked find's preview at 8192.
    const std::vector<LayoutPart> typed = {{2048, 4096, false}, {8192, 1000, false}};
    const std::vector<FoundCopy> found = {Copy(0, Lost(8192, 1000, LPK_FAT32)), Copy(1, Lost(8000, 3000, LPK_NTFS)),
                                          Copy(2, Lost(5000, 500, LPK_FAT16)), Copy(3, Lost(20000, 10, LPK_FAT12))};
    // Over the real partition: refused.
    EXPECT_TRUE(ResolveOverlap(found[2].info, 2, typed, found, {0, 2}).bRefused);
    // Over the preview of a ticked find: that tick goes, with its preview.
    const OverlapPlan plan = ResolveOverlap(found[1].info, 1, typed, found, {0, 1});
    EXPECT_FALSE(plan.bRefused);
    EXPECT_EQ(plan.vecRemoveStarts, std::vector<int64_t>{8192});
    EXPECT_EQ(plan.vecUntickKeys, std::vector<int>{0});
    // A preview whose row is not ticked is a partition like any other.
    EXPECT_TRUE(ResolveOverlap(found[1].info, 1, typed, found, {1}).bRefused);
    // Nothing in the way.
    const OverlapPlan free = ResolveOverlap(found[3].info, 3, typed, found, {3});
    EXPECT_FALSE(free.bRefused);
    EXPECT_TRUE(free.vecRemoveStarts.empty());
    // Rows greyed while key 1 is ticked: those overlapping it, not itself.
    EXPECT_EQ(OverlappingKeys(found[1].info, 1, found), std::vector<int>{0});
    EXPECT_TRUE(OverlappingKeys(found[3].info, 3, found).empty());
}

TEST(Recovery, RestoredEntries)
{
    LostPartInfo ntfs = Lost(2048, 131072, LPK_NTFS, LPT_ACTIVE);
    std::strcpy(ntfs.szLabel, "DATA");
    RestoreEntry e = RestoreEntryOf(ntfs, false);
    EXPECT_EQ(e.nStart, 2048);
    EXPECT_EQ(e.nSectors, 131071);      // the entry is made one sector longer
    EXPECT_TRUE(e.bPrimary);
    EXPECT_TRUE(e.bActive);
    EXPECT_EQ(e.strLabel, L"DATA");
    EXPECT_EQ(e.nFileSystem, FSys_Ntfs);
    const RestoreEntry ext = RestoreEntryOf(Lost(4096, 100, LPK_EXT3, LPT_LOGICAL), false);
    EXPECT_FALSE(ext.bPrimary);
    EXPECT_EQ(ext.nFileSystem, FSys_Other);
    EXPECT_EQ(ext.nTypeId, 0x83);
    EXPECT_EQ(ext.nSectors, 100);
    // On a basic GPT disk every entry is primary.
    EXPECT_TRUE(RestoreEntryOf(Lost(4096, 100, LPK_EXT3, LPT_LOGICAL), true).bPrimary);
    LostPartInfo longLabel = Lost(1, 1, LPK_FAT32);
    std::memset(longLabel.szLabel, 'L', 120);
    EXPECT_EQ(RestoreEntryOf(longLabel, false).strLabel.size(), 63u);
}

TEST(Recovery, BackupBootSectorsAreCheckedBeforeUse)
{
    uint8_t ntfs[512] = {};
    std::memcpy(ntfs + 3, "NTFS    ", 8);
    ntfs[11] = 0x00;
    ntfs[12] = 0x02;      // 512 bytes per sector
    ntfs[13] = 8;
    ntfs[21] = 0xF8;
    const int64_t nTotal = 131071;
    std::memcpy(ntfs + 40, &nTotal, 8);
    const int64_t nMft = 4, nMirr = 8;
    std::memcpy(ntfs + 48, &nMft, 8);
    std::memcpy(ntfs + 56, &nMirr, 8);
    ntfs[64] = 0xF6;      // 1 KiB records
    ntfs[68] = 1;
    ntfs[510] = 0x55;
    ntfs[511] = 0xAA;
    EXPECT_TRUE(BackupBootFits(ntfs, LPK_NTFS, 131072));
    EXPECT_FALSE(BackupBootFits(ntfs, LPK_NTFS, 131071));    // larger than the find
    EXPECT_FALSE(BackupBootFits(ntfs, LPK_FAT32, 131072));   // not the find's kind
    EXPECT_EQ(BootClusterSectors(ntfs), 8);
    uint8_t bad[512];
    std::memcpy(bad, ntfs, 512);
    bad[511] = 0;
    EXPECT_FALSE(BackupBootFits(bad, LPK_NTFS, 131072));
    std::memcpy(bad, ntfs, 512);
    std::memcpy(bad + 3, "MSDOS5.0", 8);
    EXPECT_FALSE(BackupBootFits(bad, LPK_NTFS, 131072));
    EXPECT_FALSE(BackupBootFits(nullptr, LPK_NTFS, 131072));
}

TEST(Recovery, BootableRootsAndLetters)
{
    struct Case {
        std::vector<std::pair<std::wstring, bool>> names;
        bool bBootable;
    } cases[] = {
        {{{L"Windows", true}, {L"hiberfil.sys", false}}, true},
        {{{L"BOOTMGR", false}, {L"Boot", true}}, true},
        {{{L"bootmgr", false}}, false},
        {{{L"windows", false}, {L"ntldr", false}}, false},     // a file named windows is no folder
        {{{L"boot.ini", false}, {L"NTLDR", false}}, true},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LooksBootable(RootFactsOf(c.names)), c.bBootable);

    // C and D in use: 22 free letters for 24 partitions that want one.
    const uint32_t nUsed = (1u << 2) | (1u << 3);
    EXPECT_EQ(FreeLetters(nUsed).size(), 22u);
    std::vector<LetterNeed> parts(24, LetterNeed{true, L'*', FSys_Ntfs});
    parts.insert(parts.begin() + 1, LetterNeed{true, L'*', FSys_Ext4});    // ext: none
    parts.insert(parts.begin() + 2, LetterNeed{false, L'*', FSys_UnAlloc});
    parts.insert(parts.begin() + 3, LetterNeed{true, L'Q', FSys_Fat32});    // has one
    const std::vector<wchar_t> letters = AssignLetters(nUsed, parts);
    ASSERT_EQ(letters.size(), 27u);
    EXPECT_EQ(letters[0], L'E');
    EXPECT_EQ(letters[1], 0);
    EXPECT_EQ(letters[2], 0);
    EXPECT_EQ(letters[3], 0);
    EXPECT_EQ(letters[4], L'F');
    EXPECT_EQ(letters[24], L'Z');
    EXPECT_EQ(letters[25], L'*');     // the last two in disk order get none
    EXPECT_EQ(letters[26], L'*');
}

TEST(Recovery, ImagePathRules)
{
    struct Case {
        const wchar_t* pszPath;
        const wchar_t* pszFolder;
        const wchar_t* pszWithExt;
    } cases[] = {
        {L"D:\\TestBackup\\1.paf", L"D:\\TestBackup", L"D:\\TestBackup\\1.paf"},
        {L"D:\\TestBackup\\1.PAF", L"D:\\TestBackup", L"D:\\TestBackup\\1.PAF"},
        {L"D:\\a\\img", L"D:\\a", L"D:\\a\\img.paf"},
        {L"D:\\a\\img.paf.old", L"D:\\a", L"D:\\a\\img.paf.old"},
        {L"img.paf", L"", L"img.paf"},
        {L"D:\\img", L"D:", L"D:\\img.paf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageFolder(c.pszPath), c.pszFolder) << c.pszPath;
        EXPECT_EQ(WithPafExtension(c.pszPath), c.pszWithExt) << c.pszPath;
    }
    EXPECT_TRUE(ImageOnSource(L"d:\\x.paf", L'D'));
    EXPECT_FALSE(ImageOnSource(L"E:\\x.paf", L'D'));
    EXPECT_FALSE(ImageOnSource(L"*:\\x.paf", L'*'));     // a source without a letter never
}
