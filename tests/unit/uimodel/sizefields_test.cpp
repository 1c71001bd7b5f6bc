// The size fields of the placing dialogs: typed sizes read as the worked
// examples give them, the size text, and the typed and spun changes of free
// space before, size and free space after at their bounds.
#include <gtest/gtest.h>

#include "services/accessor.h"
#include "uimodel/fschoice.h"
#include "uimodel/sizefields.h"

using namespace uim;

TEST(SizeStrings, ParsedAndWritten)
{
    struct Row {
        const wchar_t* pszText;
        const wchar_t* pszReference;
        uint32_t nBytes;
        int64_t nWanted;
    };
    const Row rows[] = {
        {L"1.5gb ", L"", 512, 3145728},
        {L"0.5TB", L"", 512, 1073741824},
        {L" 20.00 GB", L"", 512, 41943040},
        {L"100MB", L"", 4096, 25600},
        {L"2000", L"10.00GB", 512, 41943040},
        {L"12.5G", L"10.00MB", 512, 24576},
        {L"5", L"1.00TB", 512, 0},
        {L"2000", L"2000", 512, 40},
        {L"abc", L"1.00GB", 512, 0},
        {L"", L"", 512, 0},
        {L"1e300GB", L"", 512, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SizeStringToSectors(r.pszText, r.pszReference, r.nBytes), r.nWanted) << r.pszText;

    struct Size {
        int64_t nBytes;
        const wchar_t* pszWanted;
    };
    const Size sizes[] = {
        {0, L"0.00KB"}, {512, L"0.50KB"}, {1048575, L"1024.00KB"}, {1048576, L"1.00MB"},
        {1610612736, L"1.50GB"}, {1099511627775, L"1024.00GB"}, {1099511627776, L"1.00TB"},
    };
    for (const Size& s : sizes)
        EXPECT_STREQ(FormatSize(s.nBytes), s.pszWanted) << s.nBytes;
}

namespace {

constexpr int64_t kCyl = 16065;    // one cylinder of 255 heads and 63 sectors per track

// An NTFS partition of 10 cylinders at the start of a 100-cylinder free range.
CSizeFields Fields(int nFs = FSys_Ntfs, int64_t nCyls = 10, bool bPrimary = true)
{
    CSizeFields f(512, kCyl, 63);
    f.SetRange(kCyl, 101 * kCyl - 1);
    SizeExtent e;
    e.nStart = kCyl;
    e.nFsSectors = nCyls * kCyl;
    e.nEntrySectors = nCyls * kCyl + (nFs == FSys_Ntfs ? 1 : 0);
    e.nFileSystem = nFs;
    e.bPrimary = bPrimary;
    f.TakeFromBar(e, 0, (100 - nCyls) * kCyl);
    return f;
}

} // namespace

TEST(SizeFields, TypedFreeSpaceMovesByWholeCylinders)
{
    CSizeFields f = Fields();
    // 20 MB is 40960 sectors: two cylinders and a bit.
    f.FreeBeforeTyped(L"20MB", f.SizeText());
    EXPECT_EQ(f.FreeBefore(), 2 * kCyl);
    EXPECT_EQ(f.Extent().nStart, 3 * kCyl);
    EXPECT_EQ(f.FreeAfter(), 88 * kCyl);
    EXPECT_EQ(f.Extent().nFsSectors, 10 * kCyl);       // the size stays
    // Past the end of the range: refused, the field shows its value again.
    f.FreeBeforeTyped(L"100GB", f.SizeText());
    EXPECT_EQ(f.FreeBefore(), 2 * kCyl);
    EXPECT_EQ(f.FreeBeforeText(), FormatSize(512 * 2 * kCyl));
    // The text left as it was shown changes nothing.
    f.FreeBeforeTyped(f.FreeBeforeText(), f.SizeText());
    EXPECT_EQ(f.Extent().nStart, 3 * kCyl);
    // The mirror: free space after.
    f.FreeAfterTyped(FormatSize(512 * 80 * kCyl), f.SizeText());
    EXPECT_EQ(f.FreeAfter(), 80 * kCyl);
    EXPECT_EQ(f.FreeBefore(), 10 * kCyl);
    EXPECT_EQ(f.Extent().nStart, 11 * kCyl);
}

TEST(SizeFields, TypedSizeGrowsShrinksAndKeepsTheEntryDifference)
{
    CSizeFields f = Fields();
    f.SizeTyped(FormatSize(512 * 20 * kCyl + 512 * kCyl / 2));
    EXPECT_EQ(f.Extent().nFsSectors, 20 * kCyl);
    EXPECT_EQ(f.Extent().nEntrySectors, 20 * kCyl + 1);
    EXPECT_EQ(f.FreeAfter(), 80 * kCyl);
    // More than the free range: all the free space after it.
    f.SizeTyped(L"100GB");
    EXPECT_EQ(f.FreeAfter(), 0);
    EXPECT_EQ(f.FreeAfterText(), L"0.00KB");
    EXPECT_EQ(f.Extent().nFsSectors, 100 * kCyl);
    // Zero or no number: the last size stays.
    const std::wstring strBefore = f.SizeText();
    f.SizeTyped(L"0");
    f.SizeTyped(L"xyz");
    EXPECT_EQ(f.SizeText(), strBefore);
    EXPECT_EQ(f.Extent().nFsSectors, 100 * kCyl);
    // Shrinking rounds to whole cylinders and stops at one.
    f.SizeTyped(L"1MB");
    EXPECT_EQ(f.Extent().nFsSectors, kCyl);
    EXPECT_EQ(f.Extent().nEntrySectors, kCyl + 1);

    // With small cylinders NTFS may not fall under 16065 sectors.
    CSizeFields g(512, 1008, 63);
    g.SetRange(1008, 1008 * 100 - 1);
    SizeExtent e;
    e.nStart = 1008;
    e.nFsSectors = 20 * 1008;
    e.nEntrySectors = 20 * 1008 + 1;
    e.nFileSystem = FSys_Ntfs;
    g.TakeFromBar(e, 0, 79 * 1008);
    g.SizeTyped(L"1MB");
    EXPECT_EQ(g.Extent().nFsSectors, 20 * 1008);
    EXPECT_EQ(g.SizeText(), FormatSize(512 * 20 * 1008));
}

TEST(SizeFields, FatCapsAndMinimums)
{
    // FAT16 grows up to its cap and no further.
    CSizeFields f(512, kCyl, 63);
    f.SetRange(kCyl, 1000 * kCyl - 1);
    SizeExtent e;
    e.nStart = kCyl;
    e.nFsSectors = e.nEntrySectors = 10 * kCyl;
    e.nFileSystem = FSys_Fat16;
    f.TakeFromBar(e, 0, 989 * kCyl);
    f.SizeTyped(L"100GB");
    const int64_t nCap = 8385930 - kCyl;
    EXPECT_LE(f.Extent().nEntrySectors, nCap);
    EXPECT_GT(f.Extent().nEntrySectors + kCyl, nCap);
    // A spin over the cap is ignored.
    const int64_t nAtCap = f.Extent().nEntrySectors;
    f.SpinSize(-1);
    EXPECT_EQ(f.Extent().nEntrySectors, nAtCap);

    // FAT32 may not shrink under 80262 sectors, tested against a whole cylinder step.
    CSizeFields g = Fields(FSys_Fat32, 6);
    g.SpinSize(+1);
    EXPECT_EQ(g.Extent().nFsSectors, 5 * kCyl);        // 80325 sectors: still above the minimum
    g.SpinSize(+1);
    EXPECT_EQ(g.Extent().nFsSectors, 5 * kCyl);        // 64260 would be below it
}

TEST(SizeFields, SpinsStepOneCylinderInsideTheRange)
{
    CSizeFields f = Fields(FSys_Ext4, 10);
    f.SpinFreeBefore(+1);               // already at the range's start
    EXPECT_EQ(f.Extent().nStart, kCyl);
    f.SpinFreeBefore(-1);
    EXPECT_EQ(f.Extent().nStart, 2 * kCyl);
    EXPECT_EQ(f.FreeBefore(), kCyl);
    EXPECT_EQ(f.FreeAfter(), 89 * kCyl);
    f.SpinFreeAfter(-1);                // back towards the start
    EXPECT_EQ(f.Extent().nStart, kCyl);
    EXPECT_EQ(f.FreeBefore(), 0);
    f.SpinSize(-1);
    EXPECT_EQ(f.Extent().nFsSectors, 11 * kCyl);
    EXPECT_EQ(f.FreeAfter(), 89 * kCyl);
    f.SpinSize(0);
    EXPECT_EQ(f.Extent().nFsSectors, 11 * kCyl);
    // At the end of the range nothing grows.
    f.SizeTyped(L"100GB");
    const int64_t nAll = f.Extent().nFsSectors;
    f.SpinSize(-1);
    EXPECT_EQ(f.Extent().nFsSectors, nAll);
    f.SpinFreeBefore(-1);
    EXPECT_EQ(f.Extent().nStart, kCyl);
    // The bar's free values below a cylinder show as none.
    SizeExtent e = f.Extent();
    f.TakeFromBar(e, kCyl - 1, 5);
    EXPECT_EQ(f.FreeBeforeText(), L"0.00KB");
    EXPECT_EQ(f.FreeAfterText(), L"0.00KB");
}
