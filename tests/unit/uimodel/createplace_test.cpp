// Placing a new partition in free space: the first extent past the table
// tracks, the primary/logical moves, and the size rules of each file system
// at their boundaries, including the free ranges the rules cannot fit.
#include <gtest/gtest.h>

#include "uimodel/createplace.h"
#include "uimodel/fschoice.h"

using namespace uim;

namespace {

constexpr int64_t kCpTrk = 63;
constexpr int64_t kCpCyl = 16065;

CreateFrame CpFrame(int64_t nMinStart, int64_t nMaxEnd) { return {kCpTrk, kCpCyl, nMinStart, nMaxEnd}; }

SizeExtent CpExt(int64_t nStart, int64_t nFs, int64_t nEntry, bool bPrimary, int nCode = FSys_Fat32)
{
    SizeExtent e;
    e.nStart = nStart;
    e.nFsSectors = nFs;
    e.nEntrySectors = nEntry;
    e.bPrimary = bPrimary;
    e.nFileSystem = nCode;
    return e;
}

void CpExpect(const SizeExtent& e, int64_t nStart, int64_t nFs, int64_t nEntry)
{
    EXPECT_EQ(e.nStart, nStart);
    EXPECT_EQ(e.nFsSectors, nFs);
    EXPECT_EQ(e.nEntrySectors, nEntry);
}

} // namespace

TEST(CreatePlace, StartExtentFromTheFreeRegion)
{
    struct Row {
        int64_t nStart, nSectors;
        bool bPrimary;
        int nCode;
        bool bMbr512;
        int64_t nWantStart, nWantFs, nWantEntry;
    };
    const Row rows[] = {
        // primary past the table's track; the region's end stays
        {0, 1000000, true, FSys_Fat32, true, 63, 999937, 999937},
        {0, 1000000, true, FSys_Ntfs, true, 63, 999936, 999937},
        {2000000, 1000000, true, FSys_Fat32, true, 2000000, 1000000, 1000000},
        // logical past the first cylinder, then past its extended entry's track
        {0, 1000000, false, FSys_Fat32, true, 16128, 983872, 983872},
        {2000000, 1000000, false, FSys_Ntfs, true, 2000063, 999936, 999937},
        // the MBR's 32-bit end: the last sector is 4294967295
        {4294000000LL, 10000000, true, FSys_Fat32, true, 4294000000LL, 967296, 967296},
        {4294000000LL, 10000000, true, FSys_Ntfs, true, 4294000000LL, 967295, 967296},
        {4294000000LL, 10000000, true, FSys_Fat32, false, 4294000000LL, 10000000, 10000000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nStart + r.nSectors);
        const SizeExtent e = CreateStartExtent(r.nStart, r.nSectors, r.bPrimary, r.nCode,
                                               CpFrame(r.nStart, r.nStart + r.nSectors - 1), r.bMbr512);
        CpExpect(e, r.nWantStart, r.nWantFs, r.nWantEntry);
        EXPECT_EQ(e.bPrimary, r.bPrimary);
        if (r.bMbr512) {
            EXPECT_LE(e.nStart + e.nEntrySectors - 1, 4294967295LL);
        }
    }
}

TEST(CreatePlace, KindChangesThereAndBack)
{
    const CreateFrame f = CpFrame(0, 5000000);
    // A primary partition at the first track becomes a logical one two tracks
    // past the first cylinder, and returns to one track past it.
    SizeExtent e = CpExt(kCpTrk, 1000000, 1000001, true, FSys_Ntfs);
    CreateKindChanged(e, false, f);
    CpExpect(e, kCpCyl + 2 * kCpTrk, 1000000 - kCpCyl - 2 * kCpTrk, 1000001 - kCpCyl - 2 * kCpTrk);
    EXPECT_FALSE(e.bPrimary);
    CreateKindChanged(e, true, f);
    CpExpect(e, kCpCyl + kCpTrk, 1000000 - kCpCyl - kCpTrk, 1000001 - kCpCyl - kCpTrk);
    EXPECT_TRUE(e.bPrimary);

    // Further in, a logical partition only gives up its entry's track.
    e = CpExt(2000000, 500000, 500000, true);
    CreateKindChanged(e, false, f);
    CpExpect(e, 2000063, 499937, 499937);
    CreateKindChanged(e, true, f);
    CpExpect(e, 2000000, 500000, 500000);

    // A logical partition right after the first cylinder's entry returns to
    // the first track as a primary one.
    e = CpExt(kCpCyl + kCpTrk, 300000, 300000, false);
    CreateKindChanged(e, true, f);
    CpExpect(e, kCpTrk, 300000 + kCpCyl, 300000 + kCpCyl);

    // Choosing the kind it already has changes nothing.
    e = CpExt(2000000, 500000, 500000, true);
    CreateKindChanged(e, true, f);
    CpExpect(e, 2000000, 500000, 500000);
}

TEST(CreatePlace, MinimumRuleGrowsMovesOrRefuses)
{
    // At the minimum nothing changes; one below it grows where it stands.
    SizeExtent e = CpExt(kCpTrk, 16064, 16065, true, FSys_Ntfs);
    ASSERT_TRUE(CreateMinimumRule(e, CpFrame(0, 1000000)));
    CpExpect(e, kCpTrk, 16064, 16065);
    e = CpExt(kCpTrk, 16063, 16064, true, FSys_Ntfs);
    ASSERT_TRUE(CreateMinimumRule(e, CpFrame(0, 1000000)));
    CpExpect(e, kCpTrk, 16065, 16066);

    // No room where it stands: a primary one goes back to the first track.
    e = CpExt(200, 10000, 10001, true, FSys_Ntfs);
    ASSERT_TRUE(CreateMinimumRule(e, CpFrame(0, 16200)));
    CpExpect(e, kCpTrk, 16002, 16003);

    // A logical one whose start would fall inside the first cylinder goes
    // one track past it and keeps a positive size inside the range.
    e = CpExt(20000, 10000, 10000, false, FSys_ExFat);
    ASSERT_TRUE(CreateMinimumRule(e, CpFrame(0, 32500)));
    CpExpect(e, kCpCyl + kCpTrk, 16002, 16002);
    EXPECT_LE(e.nStart + e.nEntrySectors - 1, 32500);

    // Further in, a logical one starts one track past its range's start.
    e = CpExt(120000, 5000, 5000, false, FSys_ExFat);
    ASSERT_TRUE(CreateMinimumRule(e, CpFrame(110000, 125000)));
    CpExpect(e, 110063, 14938, 14938);

    // A primary one past the first track keeps its sectors when moved.
    e = CpExt(6000, 14000, 14001, true, FSys_Ntfs);
    ASSERT_TRUE(CreateMinimumRule(e, CpFrame(5000, 20000)));
    CpExpect(e, 5000, 14000, 14001);

    // No room at all: refused, extent untouched.
    e = CpExt(kCpTrk, 30, 30, false, FSys_ExFat);
    EXPECT_FALSE(CreateMinimumRule(e, CpFrame(0, 100)));
    CpExpect(e, kCpTrk, 30, 30);
}

TEST(CreatePlace, LowerRuleKeepsTheStartInsideTheRange)
{
    const int64_t m = 80262 - kCpCyl / 2; // FAT32
    ASSERT_EQ(m, 72230);
    SizeExtent e = CpExt(kCpTrk, m, m, true);
    ASSERT_TRUE(CreateLowerRule(e, m, CpFrame(0, 1000000)));
    CpExpect(e, kCpTrk, m, m);
    e = CpExt(kCpTrk, m - 1, m - 1, true);
    ASSERT_TRUE(CreateLowerRule(e, m, CpFrame(0, 1000000)));
    CpExpect(e, kCpTrk, m, m);

    // Too near the range's end: it moves back a cylinder less a track.
    e = CpExt(50000, 10000, 10000, true);
    ASSERT_TRUE(CreateLowerRule(e, m, CpFrame(0, 100000)));
    CpExpect(e, 100000 - m - kCpCyl + kCpTrk, m, m);

    // Where that would leave the range, the start stays at its first usable
    // sector, and the last sector at the range's end at most.
    e = CpExt(1000, 10000, 10000, true);
    ASSERT_TRUE(CreateLowerRule(e, m, CpFrame(0, 72300)));
    CpExpect(e, kCpTrk, m, m);
    e = CpExt(5000, 10000, 10000, false);
    ASSERT_TRUE(CreateLowerRule(e, m, CpFrame(0, kCpTrk + m - 1)));
    CpExpect(e, kCpTrk, m, m);

    // The minimum cannot fit: refused, extent untouched.
    e = CpExt(1000, 10000, 10000, true);
    EXPECT_FALSE(CreateLowerRule(e, m, CpFrame(0, m + kCpTrk - 2)));
    CpExpect(e, 1000, 10000, 10000);
}

TEST(CreatePlace, UpperRuleCapsAtEachFileSystemsLimit)
{
    struct Row {
        int nCode;
        int64_t nEntry;
        bool bPrimary;
        int64_t nWant;
    };
    const int64_t fat16 = 8385930 - kCpCyl, fat32 = 4294959636LL - kCpCyl;
    const int64_t ext3 = 4294967296LL - kCpCyl, ext4 = 17179869184LL - kCpCyl;
    const Row rows[] = {
        {FSys_Fat16, fat16, true, fat16},
        {FSys_Fat16, fat16 + 1, true, fat16},
        {FSys_Fat16, fat16 + 1, false, fat16 - kCpTrk},
        {FSys_Fat32, fat32, true, fat32},
        {FSys_Fat32, fat32 + 1, true, fat32},
        {FSys_Fat32, fat32 + 1, false, fat32 - kCpTrk},
        {FSys_Ext3, ext3 + 1, true, ext3},
        {FSys_Ext4, ext3 + 1, true, ext3 + 1},
        {FSys_Ext4, ext4 + 1, true, ext4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nEntry);
        SizeExtent e = CpExt(2048, r.nEntry, r.nEntry, r.bPrimary, FSys_Fat32);
        const CreateFrame f = CpFrame(0, 20000000000LL);
        ASSERT_TRUE(CreateFileSystemChosen(e, r.nCode, f));
        EXPECT_EQ(e.nFsSectors, r.nWant);
        EXPECT_EQ(e.nEntrySectors, r.nWant);
        EXPECT_EQ(e.nFileSystem, r.nCode);
    }
}

TEST(CreatePlace, FileSystemChoiceFollowsTheEntry)
{
    // A FAT32 partition filling its range: NTFS adds its spare sector inside
    // the range, not past it.
    const CreateFrame f = CpFrame(0, 999999);
    SizeExtent e = CpExt(kCpTrk, 999937, 999937, true);
    ASSERT_TRUE(CreateFileSystemChosen(e, FSys_Ntfs, f));
    CpExpect(e, kCpTrk, 999936, 999937);
    // and back to FAT32 the entry equals the file system.
    ASSERT_TRUE(CreateFileSystemChosen(e, FSys_Fat32, f));
    CpExpect(e, kCpTrk, 999936, 999936);

    // Unformatted takes no size rules.
    e = CpExt(kCpTrk, 100, 100, true);
    ASSERT_TRUE(CreateFileSystemChosen(e, 5, f));
    CpExpect(e, kCpTrk, 100, 100);

    // FAT32 in a region too small for its minimum is refused.
    e = CpExt(kCpTrk, 30000, 30000, true, FSys_Fat16);
    EXPECT_FALSE(CreateFileSystemChosen(e, FSys_Fat32, CpFrame(0, 30062)));
    CpExpect(e, kCpTrk, 30000, 30000);
    EXPECT_EQ(e.nFileSystem, FSys_Fat16);

    // Ext below its minimum grows to it.
    e = CpExt(kCpTrk, 20000, 20000, true, FSys_Fat16);
    ASSERT_TRUE(CreateFileSystemChosen(e, FSys_Ext4, f));
    CpExpect(e, kCpTrk, 32130 - kCpCyl / 2, 32130 - kCpCyl / 2);
}

TEST(CreatePlace, KindOfferedFirst)
{
    struct Row {
        bool bGpt;
        int nPrimary, nLogical;
        bool bRemovable;
        bool bWantPrimary, bWantChangeable;
    };
    const Row rows[] = {
        {false, 0, 0, false, true, true},   {false, 2, 0, false, true, true},
        {false, 3, 0, false, false, true},  {false, 2, 1, false, false, true},
        {false, 3, 1, false, false, false}, {false, 4, 0, false, false, false},
        {false, 2, 1, true, true, true},    {false, 3, 0, true, false, true},
        {true, 7, 0, false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nPrimary * 10 + r.nLogical);
        const CreateKindOffer o = OfferCreateKind(r.bGpt, r.nPrimary, r.nLogical, r.bRemovable);
        EXPECT_EQ(o.bPrimary, r.bWantPrimary);
        EXPECT_EQ(o.bChangeable, r.bWantChangeable);
    }
}

TEST(CreatePlace, SmallRegionsAtTheirBoundaries)
{
    struct Row {
        int64_t nStart, nSectors;
        int nPrimary, nLogical;
        CreateRegionFit want;
    };
    const Row rows[] = {
        {100000, 1826, 0, 0, CreateRegionFit::TooSmall},
        {100000, 1827, 0, 0, CreateRegionFit::Fits},
        {kCpTrk, 2 * kCpCyl - 1, 3, 1, CreateRegionFit::NoRoom},
        {kCpTrk, 2 * kCpCyl, 3, 1, CreateRegionFit::Fits},
        {kCpCyl, 20000, 3, 1, CreateRegionFit::Fits},
        {kCpTrk, 20000, 3, 0, CreateRegionFit::PrimaryOnly},
        {kCpTrk, 20000, 2, 1, CreateRegionFit::PrimaryOnly},
        {kCpTrk, 20000, 4, 0, CreateRegionFit::Fits},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nSectors);
        EXPECT_EQ(CheckCreateRegion(r.nStart, r.nSectors, kCpCyl, r.nPrimary, r.nLogical), r.want);
    }
}

TEST(CreatePlace, SlotFreedByANeighbourWithALetter)
{
    auto part = [](int64_t nStart, int nFs, wchar_t chLetter) {
        SlotPartition p;
        p.nStart = nStart;
        p.nSystemId = 7;
        p.nFileSystem = nFs;
        p.chLetter = chLetter;
        return p;
    };
    std::vector<SlotPartition> v = {part(63, FSys_Ntfs, L'C'), part(1000000, FSys_Fat32, L'D'),
                                    part(3000000, FSys_Ntfs, L'E'), part(5000000, FSys_Fat16, L'F')};
    v[0].bSystem = true;
    // The neighbour after the free space has a letter: it is taken.
    EXPECT_EQ(ChooseSlotToFree(v, 1000000, 3000000), 1);
    // Neither neighbour may move: the last with a letter.
    EXPECT_EQ(ChooseSlotToFree(v, 63, 5000000), 2);
    // Without letters the second pass looks at every one that may move.
    for (SlotPartition& p : v)
        p.chLetter = L'*';
    EXPECT_EQ(ChooseSlotToFree(v, -1, 3000000), 2);
    EXPECT_EQ(ChooseSlotToFree(v, -1, -1), 2);
    // A letter wins over a neighbour without one.
    v[1].chLetter = L'D';
    EXPECT_EQ(ChooseSlotToFree(v, -1, 3000000), 1);
    // Boot, BitLocker, no type byte or another file system: none may move.
    v[1].bBoot = true;
    v[2].bBitLocker = true;
    EXPECT_EQ(ChooseSlotToFree(v, -1, -1), -1);
    v[2].bBitLocker = false;
    v[2].nSystemId = 0;
    EXPECT_EQ(ChooseSlotToFree(v, -1, -1), -1);
}

// The create dialog's file-system list at its boundaries: NTFS from 16065
// sectors, FAT32 from 80262, FAT always, exFAT from the library's minimum,
// the ext family only on 512-byte sectors.
TEST(CreatePlace, FileSystemsOfferedAtTheirBoundaries)
{
    struct Row {
        int64_t nSectors;
        uint32_t nBytes;
        uint64_t nExFatMin;
        const wchar_t* pszWanted;
    };
    const Row rows[] = {
        {16064, 512, 16000, L"FAT exFAT EXT2 EXT3 EXT4"},
        {16065, 512, 16000, L"NTFS FAT exFAT EXT2 EXT3 EXT4"},
        {80261, 512, 100000, L"NTFS FAT EXT2 EXT3 EXT4"},
        {80262, 512, 80262, L"NTFS FAT32 FAT exFAT EXT2 EXT3 EXT4"},
        {1826, 512, 2048, L"FAT EXT2 EXT3 EXT4"},
        {4091, 4096, 4092, L"FAT"},
        {4092, 4096, 4092, L"FAT exFAT"},
        {8385931, 512, 2048, L"NTFS FAT32 FAT exFAT EXT2 EXT3 EXT4"},
    };
    for (const Row& r : rows) {
        std::wstring s;
        for (const FsOffer& o : OfferCreateFileSystems(r.nSectors, r.nBytes, r.nExFatMin))
            s += (s.empty() ? L"" : L" ") + o.strName;
        EXPECT_EQ(s, r.pszWanted) << r.nSectors << " sectors of " << r.nBytes;
    }
    EXPECT_EQ(CreateLabelLimit(FSys_Ntfs), 32);
    EXPECT_EQ(CreateLabelLimit(FSys_Ext4), 16);
    EXPECT_EQ(CreateLabelLimit(FSys_Fat32), 11);
    EXPECT_EQ(CreateLabelLimit(FSys_ExFat), 11);
}
