// The size fields of the partition copy's layout page: typed free space
// moves the copy by whole cylinders inside its free range, a typed size
// grows it into the free space after it or shrinks it down to its used data
// plus a cylinder (and its file system's smallest size), spins step by one
// cylinder, and a refused change shows the values as they were.
#include <gtest/gtest.h>

#include "engine/fs/fstable.h"
#include "services/accessor.h"
#include "uimodel/copyfields.h"

using namespace uim;

namespace {

constexpr int64_t C = 16065;
constexpr int64_t kCopyTrack = 63;

// An NTFS copy of 10 cylinders, 2 cylinders used, at the start of a free
// range of 100 cylinders that begins at cylinder 1.
CCopyFields CopyFieldsAt(int32_t nFs = FSys_Ntfs, int64_t nUsed = 2 * C)
{
    CCopyFields f(512, C, kCopyTrack, C, 101 * C - 1);
    CopyExtent e;
    e.nStart = C;
    e.nFsSectors = 10 * C;
    e.nEntrySectors = 10 * C;
    e.nUsed = nUsed;
    e.nFs = nFs;
    f.Take(e, 0, 90 * C);
    return f;
}

std::wstring CopyFieldText(int64_t nSectors)
{
    return FormatSize(nSectors * 512);
}

} // namespace

TEST(CopyFields, TypedFreeSpaceMovesTheCopyByWholeCylinders)
{
    struct Case {
        const char* pszName;
        bool bAfter;          // the free-after field, else the free-before one
        int64_t nTyped;       // sectors, written as a size text
        int64_t nWantStart;
        int64_t nWantBefore;
        int64_t nWantAfter;
    } cases[] = {
        {"free before: rounded down to cylinders", false, 5 * C + 100, 6 * C, 5 * C, 85 * C},
        {"free before: more than the range holds is refused", false, 91 * C, C, 0, 90 * C},
        {"free before: all of it", false, 90 * C + 500, 91 * C, 90 * C, 0},
        {"free after: less moves the copy towards the end", true, 30 * C, 61 * C, 60 * C, 30 * C},
        {"free after: none moves it to the range's end", true, 0, 91 * C, 90 * C, 0},
    };
    for (const Case& c : cases) {
        CCopyFields f = CopyFieldsAt();
        const std::wstring strText = CopyFieldText(c.nTyped);
        if (c.bAfter)
            EXPECT_TRUE(f.FreeAfterTyped(strText, f.SizeText())) << c.pszName;
        else
            EXPECT_TRUE(f.FreeBeforeTyped(strText, f.SizeText())) << c.pszName;
        EXPECT_EQ(f.Extent().nStart, c.nWantStart) << c.pszName;
        EXPECT_EQ(f.FreeBefore(), c.nWantBefore) << c.pszName;
        EXPECT_EQ(f.FreeAfter(), c.nWantAfter) << c.pszName;
        EXPECT_EQ(f.Extent().nFsSectors, 10 * C) << c.pszName;
        // What is shown is what holds now.
        EXPECT_EQ(f.FreeBeforeText(), CopyFieldText(f.FreeBefore())) << c.pszName;
        EXPECT_EQ(f.FreeAfterText(), CopyFieldText(f.FreeAfter())) << c.pszName;
    }
    // The text shown last is no change at all.
    CCopyFields f = CopyFieldsAt();
    EXPECT_FALSE(f.FreeBeforeTyped(f.FreeBeforeText(), f.SizeText()));
    EXPECT_EQ(f.ChangeMask(), 0);
}

TEST(CopyFields, TypedSizeGrowsIntoTheFreeSpaceAfterAndShrinksToTheUsedData)
{
    struct Case {
        const char* pszName;
        int32_t nFs;
        int64_t nUsed;
        const wchar_t* pszTyped;   // null: the sectors below as a size text
        int64_t nTyped;
        int64_t nWantSize;
    } cases[] = {
        {"grown by whole cylinders", FSys_Ntfs, 2 * C, nullptr, 15 * C + 500, 15 * C},
        {"grown past the range: takes all free space after", FSys_Ntfs, 2 * C, nullptr, 200 * C, 100 * C},
        // A smaller size keeps whole cylinders: the least that holds what was typed.
        {"shrunk by whole cylinders", FSys_Ntfs, 2 * C, nullptr, 6 * C - 1000, 6 * C},
        {"shrunk to its used data plus a cylinder", FSys_Ntfs, 2 * C, nullptr, 3 * C - 1000, 3 * C},
        {"shrunk below its used data plus a cylinder: refused", FSys_Ntfs, 2 * C, nullptr, 2 * C - 1000, 10 * C},
        {"FAT32 keeps its smallest size", FSys_Fat32, C / 2, nullptr, 4 * C - 1000, 10 * C},
        {"FAT32 shrunk above its smallest size", FSys_Fat32, C / 2, nullptr, 6 * C - 1000, 6 * C},
        {"no number: the size stays", FSys_Ntfs, 2 * C, L"abc", 0, 10 * C},
    };
    for (const Case& c : cases) {
        CCopyFields f = CopyFieldsAt(c.nFs, c.nUsed);
        EXPECT_TRUE(f.SizeTyped(c.pszTyped ? c.pszTyped : CopyFieldText(c.nTyped))) << c.pszName;
        EXPECT_EQ(f.Extent().nFsSectors, c.nWantSize) << c.pszName;
        EXPECT_EQ(f.Extent().nEntrySectors, c.nWantSize) << c.pszName;
        EXPECT_EQ(f.Extent().nStart, C) << c.pszName;
        EXPECT_EQ(f.FreeAfter(), 100 * C - c.nWantSize) << c.pszName;
        EXPECT_EQ(f.SizeText(), CopyFieldText(c.nWantSize)) << c.pszName;
    }
}

TEST(CopyFields, SpinsStepOneCylinderInsideTheRange)
{
    CCopyFields f = CopyFieldsAt();
    // Free space before grows: the copy moves towards the end.
    f.SpinFreeBefore(-1);
    EXPECT_EQ(f.Extent().nStart, 2 * C);
    EXPECT_EQ(f.FreeBefore(), C);
    EXPECT_EQ(f.FreeAfter(), 89 * C);
    EXPECT_EQ(f.ChangeMask(), 3);
    // And back; at the range's start no further.
    f.SpinFreeBefore(1);
    EXPECT_EQ(f.Extent().nStart, C);
    f.SpinFreeBefore(1);
    EXPECT_EQ(f.Extent().nStart, C);
    EXPECT_EQ(f.FreeBefore(), 0);
    // The free-after spin is the same step seen from the other side.
    f.SpinFreeAfter(1);
    EXPECT_EQ(f.Extent().nStart, 2 * C);
    // Size: grows into the free space after, shrinks down to the floor only.
    CCopyFields g = CopyFieldsAt(FSys_Ntfs, 8 * C);
    g.SpinSize(-1);
    EXPECT_EQ(g.Extent().nFsSectors, 11 * C);
    EXPECT_EQ(g.FreeAfter(), 89 * C);
    for (int i = 0; i < 5; ++i)
        g.SpinSize(1);
    EXPECT_EQ(g.Extent().nFsSectors, 9 * C);
    // At the end of the range nothing moves or grows.
    CCopyFields h = CopyFieldsAt();
    h.FreeAfterTyped(CopyFieldText(0), h.SizeText());
    h.SpinFreeBefore(-1);
    h.SpinSize(-1);
    EXPECT_EQ(h.Extent().nStart, 91 * C);
    EXPECT_EQ(h.Extent().nFsSectors, 10 * C);
    EXPECT_EQ(h.FreeAfter(), 0);
}

TEST(CopyFields, ACopyThatKeepsItsSizeIsOnlyMoved)
{
    CCopyFields f(512, C, kCopyTrack, C, 101 * C - 1);
    CopyExtent e;
    e.nStart = C;
    e.nFsSectors = e.nEntrySectors = 10 * C;
    e.nFs = FSys_Fat16;
    e.bResizable = false;
    f.Take(e, 0, 90 * C);
    EXPECT_TRUE(f.SizeTyped(CopyFieldText(20 * C)));
    f.SpinSize(-1);
    f.SpinSize(1);
    EXPECT_EQ(f.Extent().nFsSectors, 10 * C);
    EXPECT_EQ(f.SizeText(), CopyFieldText(10 * C));
    EXPECT_TRUE(f.FreeBeforeTyped(CopyFieldText(4 * C + 100), f.SizeText()));
    EXPECT_EQ(f.Extent().nStart, 5 * C);
    EXPECT_EQ(f.Extent().nFsSectors, 10 * C);
}
