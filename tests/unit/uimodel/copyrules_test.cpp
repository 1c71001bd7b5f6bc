// The partition copy and migration pages' rules as tables: the migration's
// free-space check, the room a copy needs, the destination verdicts, where
// the layout page puts the copy and what its type list offers, how far a
// copy may shrink, and the request with its pending copy.
#include <gtest/gtest.h>

#include "copyitems.h"
#include "keylang.h"
#include "uimodel/copyrules.h"
#include "uimodel/pendingrecord.h"

using namespace uim;

namespace {

CopyPartFacts Part(int32_t nFs, int64_t nStart, int64_t nTotal, int64_t nUsed, bool bPrimary = true)
{
    CopyPartFacts p;
    p.nFs = nFs;
    p.nSystemId = 0x07;
    p.nStart = nStart;
    p.nTotal = nTotal;
    p.nEntry = nTotal + (nFs == kNtfs ? 1 : 0);
    p.nUsed = nUsed;
    p.bPrimary = bPrimary;
    p.chLetter = L'E';
    return p;
}

CopyPartFacts Region(int64_t nStart, int64_t nTotal)
{
    CopyPartFacts r;
    r.nStart = nStart;
    r.nTotal = r.nEntry = nTotal;
    return r;
}

CopyDiskFacts Disk(int32_t n, int64_t nTotal, uint32_t nBytes = 512)
{
    CopyDiskFacts d;
    d.nDisk = n;
    d.nTotal = nTotal;
    d.nBytesPerSector = nBytes;
    d.nEntries = 2;
    return d;
}

} // namespace

TEST(CopyMethodRules, MigrationNeedsEightHundredMebibytesFree)
{
    struct Case {
        bool bSource;
        int64_t nFree;
        uint32_t nBytes;
        const wchar_t* pszKey;
    } cases[] = {
        {false, 0, 512, L"0534"},
        {true, 1638399, 512, L"0536"},
        {true, 1638400, 512, L""},
        {true, 204799, 4096, L"0536"},
        {true, 204800, 4096, L""},
    };
    for (const Case& c : cases) {
        const CopyPartFacts src = Part(kNtfs, 2048, 4000000, 4000000 - c.nFree);
        EXPECT_EQ(MigrationMethodRefusal(c.bSource, src, c.nBytes), c.pszKey) << c.nFree << " free, " << c.nBytes;
    }
}

TEST(CopyDestRules, SectorsACopyNeeds)
{
    constexpr int64_t k10G = 20971520, k100G = 209715200;
    struct Case {
        const char* pszName;
        CopyPartFacts src;
        bool bQuick;
        bool bRegion;
        CopyPartFacts region;
        bool bAlign;
        int64_t nNeed;
    } cases[] = {
        {"used data of NTFS: used + 32 MiB", Part(kNtfs, 2048, k100G, k10G), true, true, Region(k100G, k100G), false,
         k10G + 65536},
        {"with the alignment box", Part(kNtfs, 2048, k100G, k10G), true, true, Region(k100G, k100G), true,
         k10G + 65536 + 4096},
        {"no room for 32 MiB: the used data", Part(kNtfs, 2048, 100000, 90000), true, true, Region(500000, 900000),
         false, 90000},
        {"sector by sector: the entry", Part(kNtfs, 2048, k100G, k10G), false, true, Region(k100G, k100G), false,
         k100G + 1},
        {"FAT32 into a region below 80262", Part(kFat32, 2048, 70000, 1000), true, true, Region(100000, 80261), false,
         80262},
        {"NTFS into a region below 16065", Part(kNtfs, 2048, 12000, 1000), true, true, Region(100000, 16064), false,
         16065},
        {"logical source: one track more", Part(kNtfs, 2048, k100G, k10G, false), true, true, Region(k100G, k100G),
         false, k10G + 65536 + 63},
        {"ext4 at the disk's start: one track more", Part(kExt4, 2048, 50000, 1000), true, true, Region(0, 900000),
         false, 50000 + 63},
        {"ext4 in a later region: the entry", Part(kExt4, 2048, 50000, 1000), true, true, Region(60000, 900000),
         false, 50000},
        {"exFAT without a region: one track more", Part(kExFat, 2048, 50000, 1000), true, false, Region(0, 0), false,
         50000 + 63},
    };
    for (const Case& c : cases) {
        CopyNeedQuery q;
        q.src = c.src;
        q.bQuickCopy = c.bQuick;
        q.bHasRegion = c.bRegion;
        q.region = c.region;
        q.bAlign = c.bAlign;
        EXPECT_EQ(CopyRequiredSectors(q), c.nNeed) << c.pszName;
    }
}

TEST(CopyDestRules, SelectionVerdicts)
{
    KeyLang lang;
    constexpr int64_t k2T = int64_t(1) << 32;
    struct Case {
        const char* pszName;
        bool bMigrate;
        CopyPartFacts src;
        CopyDiskFacts disk;
        bool bDiskRow;
        CopyPartFacts entry;
        const wchar_t* pszKey;
        bool bNext;
        const wchar_t* pszTextHas;
    };
    CopyDiskFacts copyTarget = Disk(1, 4000000);
    copyTarget.bHasCopyTarget = true;
    CopyDiskFacts empty = Disk(1, 4000000);
    empty.bEmpty = true;
    empty.nEntries = 1;
    CopyDiskFacts dynamic = Disk(1, 4000000);
    dynamic.bDynamic = true;
    CopyDiskFacts four = Disk(1, 4000000);
    four.nPrimaries = 4;
    CopyDiskFacts threeAndLogical = Disk(1, 4000000);
    threeAndLogical.nPrimaries = 3;
    threeAndLogical.nLogicals = 1;
    CopyDiskFacts two = Disk(1, 4000000);
    two.nPrimaries = 2;
    two.nLogicals = 1;
    CopyDiskFacts big = Disk(1, k2T + 1000000);
    CopyDiskFacts bigGpt = big;
    bigGpt.bGpt = true;
    const CopyPartFacts ntfs = Part(kNtfs, 2048, 1000000, 100000);
    const CopyPartFacts fat32 = Part(kFat32, 2048, 1000000, 1000);
    const Case cases[] = {
        {"a disk with a pending copy destination", false, ntfs, copyTarget, false, Region(2048, 900000), L"0101", false,
         nullptr},
        {"copy: a partition", false, ntfs, Disk(1, 4000000), false, Part(kNtfs, 2048, 1000, 10), L"0530", false,
         nullptr},
        {"copy: the disk row", false, ntfs, Disk(1, 4000000), true, CopyPartFacts{}, L"0530", false, nullptr},
        {"migration: the row of a disk with partitions", true, ntfs, Disk(1, 4000000), true, CopyPartFacts{}, L"1089",
         false, nullptr},
        {"migration: an empty disk's row is the whole disk", true, ntfs, empty, true, CopyPartFacts{}, L"0486", true,
         nullptr},
        {"a dynamic disk's partition", false, ntfs, dynamic, false, Part(kNtfs, 2048, 1000, 10), L"0529", false,
         nullptr},
        {"another sector size", false, ntfs, Disk(1, 4000000, 4096), false, Region(2048, 900000), L"0792", false,
         nullptr},
        {"FAT32 into 80261 sectors", false, fat32, Disk(1, 4000000), false, Region(2048, 80261), L"0533", false,
         L"39.19MB"},
        {"FAT32 into enough", false, fat32, Disk(1, 4000000), false, Region(2048, 900000), L"0486", true, nullptr},
        {"NTFS into 16064 sectors", false, Part(kNtfs, 2048, 12000, 100), Disk(1, 4000000), false,
         Region(2048, 16064), L"0533", false, L"7.84MB"},
        {"four primaries", false, ntfs, four, false, Region(3000000, 900000), L"0531", false, nullptr},
        {"migration onto three primaries and a logical", true, ntfs, threeAndLogical, false,
         Region(3000000, 900000), L"0532", false, nullptr},
        {"a region 20000 sectors below 2 TiB", false, ntfs, big, false, Region(k2T - 20000, 900000), L"0344", false,
         L"2 TB"},
        {"the same on GPT", false, ntfs, bigGpt, false, Region(k2T - 20000, 900000), L"0486", true, nullptr},
    };
    for (const Case& c : cases) {
        CopyDestQuery q;
        q.src = c.src;
        q.srcDisk = Disk(0, 4000000);
        q.disk = c.disk;
        q.bDiskRow = c.bDiskRow;
        q.entry = c.entry;
        q.bMigrate = c.bMigrate;
        const CopyVerdict v = EvaluateCopyDest(q);
        EXPECT_EQ(v.strKey, c.pszKey) << c.pszName;
        EXPECT_EQ(v.bNext, c.bNext) << c.pszName;
        if (c.pszTextHas) {
            EXPECT_NE(v.strText.find(c.pszTextHas), std::wstring::npos) << c.pszName;
        }
    }

    // Migration onto MBR: two primary slots when the system partition is
    // apart from Windows' on Windows 6 and later, one otherwise.
    for (const bool bApart : {true, false}) {
        CopyDestQuery q;
        q.src = ntfs;
        q.srcDisk = Disk(0, 4000000);
        q.disk = two;
        q.entry = Region(3000000, 900000);
        q.bMigrate = true;
        q.bSystemApartFromBoot = bApart;
        EXPECT_EQ(EvaluateCopyDest(q).strKey, bApart ? L"0532" : L"0486") << bApart;
    }
}

TEST(CopyDestRules, WholeDiskAndItsBox)
{
    KeyLang lang;
    CopyDestQuery q;
    q.src = Part(kNtfs, 2048, 1000000, 100000);
    q.srcDisk = Disk(0, 4000000);
    q.bMigrate = true;
    q.bDiskRow = true;
    q.disk = Disk(1, 4000000);
    // The row of a disk with partitions offers the box; ticking it weighs the whole disk.
    CopyVerdict v = EvaluateCopyDest(q);
    EXPECT_TRUE(v.bShowWholeDiskBox);
    EXPECT_FALSE(v.bWholeDisk);
    q.bWholeDiskTicked = true;
    v = EvaluateCopyDest(q);
    EXPECT_EQ(v.strKey, L"0486");
    EXPECT_TRUE(v.bNext && v.bWholeDisk && !v.bHideWholeDiskBox);

    struct Case {
        const char* pszName;
        CopyDiskFacts disk;
        const wchar_t* pszKey;
    };
    CopyDiskFacts offline = Disk(1, 4000000);
    offline.bOffline = true;
    CopyDiskFacts hugeMbr = Disk(1, (int64_t(1) << 32) + 1000);
    const Case cases[] = {
        {"offline", offline, L"0492"},
        {"another sector size", Disk(1, 4000000, 4096), L"0792"},
        {"too small", Disk(1, 100000), L"0533"},
        {"large enough", Disk(1, 200000), L"0486"},
    };
    for (const Case& c : cases) {
        q.disk = c.disk;
        EXPECT_EQ(EvaluateWholeDisk(q).strKey, c.pszKey) << c.pszName;
    }
    // A copy that with its first track would pass 2 TiB on MBR.
    q.src = Part(kExt4, 2048, (int64_t(1) << 32) - 10, 0);
    q.disk = hugeMbr;
    EXPECT_EQ(EvaluateWholeDisk(q).strKey, L"0344");
}

TEST(CopyLayoutRules, PlaceTheCopy)
{
    constexpr int64_t C = 16065, T = 63, k2T = int64_t(1) << 32;
    struct Case {
        const char* pszName;
        int32_t nFs;
        int64_t nSrc;
        int64_t nRegionStart, nRegionTotal;
        bool bPrimary;
        bool bGpt;
        int64_t nStart, nSize;
    } cases[] = {
        {"primary NTFS at the disk's start", kNtfs, 500000, 0, 1000000, true, false, T, 500000 - T - 1},
        {"primary NTFS in a smaller region", kNtfs, 500000, 600000, 300000, true, false, 600000, 300000 - 1},
        {"logical in the first cylinder", kFat32, 500000, 0, 1000000, false, false, C + T, 500000 - C - T},
        {"logical later", kFat32, 500000, 600000, 1000000, false, false, 600000 + T, 500000 - T},
        {"FAT16 keeps its size, only its start moves", kFat16, 500000, 0, 1000000, true, false, T, 500000},
        {"ext4 the same when logical", kExt4, 500000, 0, 1000000, false, false, C + T, 500000},
        {"MBR NTFS stops at 2 TiB", kNtfs, k2T, k2T - 100000, k2T, true, false, k2T - 100000, 100000},
        {"GPT NTFS does not", kNtfs, k2T, k2T - 100000, k2T, true, true, k2T - 100000, k2T - 1},
    };
    for (const Case& c : cases) {
        CopyPlaceQuery q;
        q.nFs = c.nFs;
        q.nSrcTotal = c.nSrc;
        q.nRegionStart = c.nRegionStart;
        q.nRegionTotal = c.nRegionTotal;
        q.bPrimary = c.bPrimary;
        q.bGpt = c.bGpt;
        const CopyPlace p = PlaceCopy(q);
        EXPECT_EQ(p.nStart, c.nStart) << c.pszName;
        EXPECT_EQ(p.nSize, c.nSize) << c.pszName;
    }
}

TEST(CopyLayoutRules, TypeList)
{
    constexpr int64_t C = 16065;
    struct Case {
        const char* pszName;
        int P, Q;
        bool bGpt, bMigrate;
        int64_t nStart, nTotal;
        bool bPrimary, bEnabled, bAtTrack;
        const wchar_t* pszEnd;
    } cases[] = {
        {"an empty disk: primary", 0, 0, false, false, 3 * C, 10 * C, true, true, false, L""},
        {"a disk with partitions: logical", 1, 0, false, false, 3 * C, 10 * C, false, true, false, L""},
        {"three primaries and a logical: locked", 3, 1, false, false, 3 * C, 10 * C, false, false, false, L""},
        {"GPT: primary, locked", 2, 0, true, false, 3 * C, 10 * C, true, false, false, L""},
        {"migration: primary, locked", 1, 1, false, true, 3 * C, 10 * C, true, false, false, L""},
        {"1826 sectors end the wizard", 1, 0, false, false, 3 * C, 1826, false, true, false, L"0189"},
        {"1827 sectors do not", 1, 0, false, false, 3 * C, 1827, false, true, false, L""},
        {"a small first-cylinder region on a full table", 3, 1, false, false, 0, C + 100, false, false, false,
         L"0190"},
        {"a small first-cylinder region: primary after the first track", 1, 0, false, false, 0, C + 100, true, false,
         true, L""},
    };
    for (const Case& c : cases) {
        const CopyTypeList t = FillCopyTypeList({c.P, c.Q, c.bGpt, c.bMigrate, c.nStart, c.nTotal, C});
        EXPECT_EQ(t.strEndKey, c.pszEnd) << c.pszName;
        if (!t.strEndKey.empty())
            continue;
        EXPECT_EQ(t.bPrimary, c.bPrimary) << c.pszName;
        EXPECT_EQ(t.bEnabled, c.bEnabled) << c.pszName;
        EXPECT_EQ(t.bStartAtTrack, c.bAtTrack) << c.pszName;
    }
}

TEST(CopyLayoutRules, ShrinkMinimum)
{
    constexpr int64_t C = 16065;
    struct Case {
        int32_t nFs;
        int64_t nUsed;
        int64_t nMin;
    } cases[] = {
        {kNtfs, 0, 16065},         {kNtfs, 16066, 16066 + C}, {kFat32, 0, 80262},
        {kFat32, 100000, 100000 + C}, {kFat16, 0, C},         {kExt4, 20000, 20000 + C},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyShrinkMinimum(c.nFs, c.nUsed, C), c.nMin) << c.nFs << " " << c.nUsed;
}

TEST(CopyLayoutRules, RequestAndItsPendingCopy)
{
    const CopyPartFacts src = Part(kNtfs, 2048, 400000, 1000);
    CopyPartFacts copy = Part(kNtfs, 600000, 500000, 1000, false);
    copy.chLetter = L'G';
    struct Case {
        const char* pszName;
        bool bQuick, bUntouched;
        int64_t nSize;
        int32_t bEqual;
    } cases[] = {
        {"nothing changed, larger than the source: trimmed", true, true, 400000, 1},
        {"resized by the user: its own size", true, false, 500000, 0},
        {"sector by sector: the source's size", false, true, 400000, 0},
    };
    for (const Case& c : cases) {
        CopyFinishQuery q;
        q.src = src;
        q.nSrcDisk = 0;
        q.copy = copy;
        q.nDestDisk = 1;
        q.bQuickCopy = c.bQuick;
        q.bUntouched = c.bUntouched;
        q.bOptimizeSsd = true;
        const DiskCopyPartItem r = MakeCopyRequest(q);
        EXPECT_EQ(r.nDestSectors, c.nSize) << c.pszName;
        EXPECT_EQ(r.bEqualToSource, c.bEqual) << c.pszName;
        EXPECT_EQ(r.bSectorBySector, c.bQuick ? 0 : 1) << c.pszName;
        EXPECT_EQ(r.nDestStartSector, 600000) << c.pszName;
        EXPECT_EQ(r.bPrimary, 0) << c.pszName;
        EXPECT_EQ(r.chLetter, L'G') << c.pszName;

        DiskCopyPartItem full = r;
        full.bMigrate = 1;
        full.bDestToGpt = 1;
        full.bClearDest = 1;
        const PendingOpRecord rec = MakePartCopyRecord(full);
        EXPECT_EQ(rec.nType, Opt_PartCopy);
        EXPECT_EQ(rec.nDisk, 0);
        EXPECT_EQ(rec.nStart, 2048);
        const DiskCopyPartItem back = PartCopyRequestFromRecord(rec);
        ExpectSameItem(back, full, c.pszName);
    }
}

TEST(CopyLayoutRules, LogicalStartAndTheRegionItMustStayIn)
{
    const int64_t C = 16065;
    const CopyPartFacts src = Part(kNtfs, 2048, 400000, 1000);
    struct Case {
        const char* pszName;
        bool bPrimary, bRealBefore;
        int64_t nStart, nWantStart;
    } cases[] = {
        {"logical, nothing before it, moved into the first cylinder: after it", false, false, 126, C},
        {"logical, nothing before it, past the first cylinder: kept", false, false, C + 63, C + 63},
        {"logical behind another partition: kept", false, true, 126, 126},
        {"primary in the first cylinder: kept", true, false, 63, 63},
    };
    for (const Case& c : cases) {
        CopyFinishQuery q;
        q.src = src;
        q.copy = Part(kNtfs, c.nStart, 300000, 1000, c.bPrimary);
        q.bUntouched = false;
        q.bRealBefore = c.bRealBefore;
        q.nCylinder = C;
        EXPECT_EQ(MakeCopyRequest(q).nDestStartSector, c.nWantStart) << c.pszName;
    }
    // The region is the free space the copy was placed in: its end is the
    // limit, not the disk's.
    DiskCopyPartItem req{};
    req.nDestStartSector = 100000;
    EXPECT_TRUE(CopyFitsRegion(req, 50000, 100000, 150000));
    EXPECT_FALSE(CopyFitsRegion(req, 50001, 100000, 150000));
    EXPECT_FALSE(CopyFitsRegion(req, 1000, 100001, 150000));
    req.nDestStartSector = 0;
    EXPECT_FALSE(CopyFitsRegion(req, 1000, 0, 150000));
}

TEST(CopyMigrationRules, StylesChangeOnlyForAWindowsThatStartsThere)
{
    struct Case {
        const char* pszName;
        StyleMigrationFacts f;
        const wchar_t* pszKey;
    };
    auto facts = [](bool bSrcGpt, bool bDestGpt, bool bWinPE, bool b64, bool bXP, bool bFiles) {
        StyleMigrationFacts f;
        f.bSrcGpt = bSrcGpt;
        f.bDestGpt = bDestGpt;
        f.bWinPE = bWinPE;
        f.bWindows64 = b64;
        f.bWin2kOrXP = bXP;
        f.bBootFiles = bFiles;
        return f;
    };
    const Case cases[] = {
        {"MBR to MBR: nothing is checked", facts(false, false, false, false, true, false), L""},
        {"MBR to GPT, 64-bit with its boot files", facts(false, true, false, true, false, true), L""},
        {"MBR to GPT, 32-bit", facts(false, true, false, false, false, true), L"1079"},
        {"GPT to MBR, 32-bit: it starts from MBR", facts(true, false, false, false, false, true), L""},
        {"GPT to MBR, XP outside WinPE", facts(true, false, false, true, true, true), L"0166"},
        {"GPT to MBR, XP inside WinPE", facts(true, false, true, true, true, true), L""},
        {"MBR to GPT without the boot files", facts(false, true, true, true, false, false), L"1067"},
        {"32-bit XP without boot files: the first check speaks", facts(false, true, false, false, true, false), L"1079"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StyleMigrationRefusal(c.f), c.pszKey) << c.pszName;
}
