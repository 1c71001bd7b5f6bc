// The resize dialog's size fields over an existing partition: the data and
// the file system's smallest volume bound a shrink, a growth takes no more
// than the free space after, moves stay inside the free range, a partition
// the program does not resize only moves, every change lands in the change
// mask, and a small FAT volume shows the kind its size calls for.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/engine.h"
#include "uimodel/movsizefields.h"
#include "uimodel/movsizemodel.h"

using namespace uim;

namespace {

constexpr int64_t kMsCyl = 16065;
constexpr int32_t kMsTrack = 63;

// A partition at nStart of nSize sectors in the free range [63, nMaxEnd].
struct MsPlace {
    int nFs = FSys_Ntfs;
    int64_t nStart = 10 * kMsCyl;
    int64_t nSize = 40 * kMsCyl;
    int64_t nUsed = 1000;
    int64_t nFreeBefore = 10 * kMsCyl - kMsTrack;
    int64_t nFreeAfter = 20 * kMsCyl;
    bool bPrimary = true;
};

CMovsizeFields MakeFields(const MsPlace& s)
{
    const bool bSmall = IsSmallFat(s.nFs);
    CMovsizeFields f(512, kMsCyl, kMsTrack, MovsizePartOf(s.nFs, s.nUsed, s.nSize, bSmall));
    f.SetRange(kMsTrack, s.nStart + s.nSize - 1 + s.nFreeAfter);
    SizeExtent e;
    e.nStart = s.nStart;
    e.nFsSectors = s.nSize;
    e.nEntrySectors = s.nSize;
    e.nFileSystem = s.nFs;
    e.bPrimary = s.bPrimary;
    f.TakeFromBar(e, s.nFreeBefore, s.nFreeAfter);
    return f;
}

} // namespace

TEST(MovsizeFields, TypedSizeKeepsTheDataAndTheFreeSpace)
{
    enum Want { Unchanged, Shrunk, GrownBy };
    struct Case {
        const char* name;
        MsPlace s;
        int64_t nTyped;           // sectors, typed in KB
        Want eWant;
        int64_t nGrowth = 0;      // GrownBy: sectors more
        bool bShown = true;       // the field shows the model's text again
    };
    MsPlace ntfs20000;
    ntfs20000.nUsed = 20000;
    // Not a whole number of cylinders, so a shrink can reach the minimum.
    MsPlace ntfs1000;
    ntfs1000.nSize = 40 * kMsCyl + 5000;
    MsPlace noRoom;
    noRoom.nFreeAfter = 0;
    MsPlace fat32;
    fat32.nFs = FSys_Fat32;
    fat32.nUsed = 500;
    MsPlace ext4;
    ext4.nFs = FSys_Ext4;
    const int64_t S = 40 * kMsCyl;
    const Case cases[] = {
        // 20000 used: the partition keeps its data and one cylinder more.
        {"NTFS, 20000 used, down to 10 MiB", ntfs20000, 10 * 2048, Unchanged},
        {"NTFS, 20000 used, down to 18 MiB", ntfs20000, 18 * 2048, Shrunk},
        // 1000 used: NTFS's own smallest volume of one cylinder holds.
        {"NTFS, 1000 used, down to 2 MiB", ntfs1000, 2 * 2048, Unchanged},
        {"NTFS, 1000 used, down to 8 MiB", ntfs1000, 8 * 2048, Shrunk},
        {"FAT32 keeps 80262 sectors", fat32, 30 * 2048, Unchanged},
        {"FAT32 down to 60 MiB", fat32, 60 * 2048, Shrunk},
        // Growing: whole cylinders into the free space after, all of it at most.
        {"grow by two cylinders", MsPlace{}, S + 2 * kMsCyl + 100, GrownBy, 2 * kMsCyl},
        {"grow past the free space: all of it", MsPlace{}, S + 100 * kMsCyl, GrownBy, 20 * kMsCyl},
        {"no free space after: the typed text stays", noRoom, S + 5 * kMsCyl, Unchanged, 0, false},
        // A file system this program does not resize is only moved.
        {"ext4 keeps its size", ext4, 100 * 2048, Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMovsizeFields f = MakeFields(c.s);
        const bool bShown = f.SizeTyped(std::to_wstring(c.nTyped / 2) + L"KB");
        const int64_t E = c.s.nSize;
        const int64_t nWanted = c.eWant == Unchanged ? E
                                : c.eWant == GrownBy ? E + c.nGrowth
                                                     : E - (E - c.nTyped) / kMsCyl * kMsCyl;
        EXPECT_EQ(bShown, c.bShown);
        EXPECT_EQ(f.Extent().nFsSectors, nWanted);
        EXPECT_EQ(f.Extent().nEntrySectors, nWanted);
        EXPECT_EQ(f.Changes(), c.eWant == Unchanged ? 0u : kChangeSize);
        EXPECT_GE(f.Extent().nFsSectors, std::min(E, f.TypedMinimum()));
        // What left the partition went to the free space after, and back.
        EXPECT_EQ(f.Size() + f.FreeAfter(), E + c.s.nFreeAfter);
        EXPECT_EQ(f.Extent().nStart, c.s.nStart);
    }
}

TEST(MovsizeFields, SpinsMoveInsideTheFreeRangeAndStepByCylinders)
{
    // Towards the start with no free space before: nothing at all.
    MsPlace front;
    front.nStart = kMsTrack;
    front.nFreeBefore = 0;
    CMovsizeFields f = MakeFields(front);
    f.SpinFreeBefore(+1);
    EXPECT_EQ(f.Extent().nStart, kMsTrack);
    EXPECT_EQ(f.Changes(), 0u);

    // One cylinder and one track in front: the partition reaches the range's
    // first sector, never a sector before it (the table's own).
    MsPlace nearFront;
    nearFront.nStart = kMsCyl + kMsTrack - 10;
    nearFront.nFreeBefore = nearFront.nStart;   // the bar counts the first track as free at the disk's front
    f = MakeFields(nearFront);
    f.SpinFreeBefore(+1);
    EXPECT_EQ(f.Extent().nStart, kMsTrack);
    EXPECT_EQ(f.Changes(), kChangeStart | kChangeSize);
    EXPECT_GE(f.FreeBefore(), 0);
    // The size stays as it was while the partition moves.
    EXPECT_EQ(f.Extent().nFsSectors, nearFront.nSize);

    // Towards the end until the free space after is used up.
    MsPlace s;
    f = MakeFields(s);
    for (int i = 0; i < 25; ++i)
        f.SpinFreeAfter(+1);
    EXPECT_EQ(f.Extent().nStart, s.nStart + 20 * kMsCyl);
    EXPECT_EQ(f.FreeAfter(), 0);
    // And back to the start of the free range, never past it.
    for (int i = 0; i < 40; ++i)
        f.SpinFreeAfter(-1);
    EXPECT_EQ(f.Extent().nStart, kMsTrack);
    EXPECT_EQ(f.Extent().nFsSectors, s.nSize);

    // The size spin: a cylinder a step; no growth without free space after;
    // a shrink stops at the data plus a cylinder (and NTFS's own minimum).
    f = MakeFields(s);
    f.SpinSize(-1);
    EXPECT_EQ(f.Extent().nFsSectors, s.nSize + kMsCyl);
    f.SpinSize(+1);
    f.SpinSize(+1);
    EXPECT_EQ(f.Extent().nFsSectors, s.nSize - kMsCyl);
    MsPlace full;
    full.nUsed = full.nSize - kMsCyl;
    f = MakeFields(full);
    f.SpinSize(+1);
    EXPECT_EQ(f.Extent().nFsSectors, full.nSize);
    MsPlace noRoom;
    noRoom.nFreeAfter = 0;
    f = MakeFields(noRoom);
    f.SpinSize(-1);
    EXPECT_EQ(f.Extent().nFsSectors, noRoom.nSize);
    EXPECT_EQ(f.Changes(), 0u);
    // Only moved: the size spin does nothing.
    MsPlace ext4;
    ext4.nFs = FSys_Ext4;
    f = MakeFields(ext4);
    f.SpinSize(-1);
    f.SpinSize(+1);
    EXPECT_EQ(f.Extent().nFsSectors, ext4.nSize);
    EXPECT_EQ(f.Changes(), 0u);
}

TEST(MovsizeFields, BarRecordsTakeTheSliverBehindAResizedPartition)
{
    struct Case {
        const char* name;
        int nFs;
        int64_t nFreeAfter;
        int64_t nWantedSize;
        int64_t nWantedAfter;
    };
    const int64_t S = 40 * kMsCyl;
    const Case cases[] = {
        {"NTFS takes 1000 sectors", FSys_Ntfs, 1000, S + 1000, 0},
        {"FAT32 takes 16064 sectors", FSys_Fat32, kMsCyl - 1, S + kMsCyl - 1, 0},
        {"a whole cylinder stays free", FSys_Ntfs, kMsCyl, S, kMsCyl},
        {"ext4 is only moved: its size stays", FSys_Ext4, 1000, S, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsPlace s;
        s.nFs = c.nFs;
        s.nFreeAfter = c.nFreeAfter;
        CMovsizeFields f = MakeFields(s);
        EXPECT_EQ(f.Extent().nFsSectors, c.nWantedSize);
        EXPECT_EQ(f.Extent().nEntrySectors, c.nWantedSize);
        EXPECT_EQ(f.FreeAfter(), c.nWantedAfter);
    }
    // A bar that would offer less than the data shows the size it had.
    MsPlace s;
    s.nUsed = s.nSize;
    CMovsizeFields f = MakeFields(s);
    SizeExtent e = f.Extent();
    e.nFsSectors = e.nEntrySectors = s.nSize / 2;
    f.TakeFromBar(e, s.nFreeBefore, s.nFreeAfter + s.nSize / 2);
    EXPECT_EQ(f.SizeText(), MakeFields(MsPlace{}).SizeText());
}

TEST(MovsizeFields, SmallFatShowsTheKindItsSizeCallsFor)
{
    // FAT16 of 40 cylinders grows past the FAT16 limit and shows FAT32,
    // shrinks back and shows FAT16; a FAT12 volume stays FAT12 when shrunk.
    MsPlace fat16;
    fat16.nFs = FSys_Fat16;
    fat16.nSize = 500 * kMsCyl;
    fat16.nFreeAfter = 100 * kMsCyl;
    CMovsizeFields f = MakeFields(fat16);
    EXPECT_TRUE(f.SizeTyped(std::to_wstring(530 * kMsCyl / 2) + L"KB"));
    // Only moved: the typed size does nothing.
    EXPECT_EQ(f.Extent().nFsSectors, fat16.nSize);

    // The kind follows where the fields do resize a small FAT volume.
    MovsizePart part = MovsizePartOf(FSys_Fat16, 100, 500 * kMsCyl, true);
    part.bResizes = true;
    CMovsizeFields g(512, kMsCyl, kMsTrack, part);
    g.SetRange(kMsTrack, 1000 * kMsCyl);
    SizeExtent e;
    e.nStart = 10 * kMsCyl;
    e.nFsSectors = e.nEntrySectors = 520 * kMsCyl;
    e.nFileSystem = FSys_Fat16;
    g.TakeFromBar(e, 10 * kMsCyl - kMsTrack, 1000 * kMsCyl - 530 * kMsCyl + 1);
    g.SpinSize(-1);
    g.SpinSize(-1);
    EXPECT_EQ(g.Extent().nFileSystem, FSys_Fat16);     // 522 cylinders: 8385930 sectors, FAT16's largest
    g.SpinSize(-1);
    EXPECT_EQ(g.Extent().nFileSystem, FSys_Fat32);     // 523 cylinders
    g.SpinSize(+1);
    g.SpinSize(+1);
    EXPECT_EQ(g.Extent().nFileSystem, FSys_Fat16);

    MovsizePart part12 = MovsizePartOf(FSys_Fat12, 100, 2 * kMsCyl, true);
    part12.bResizes = true;
    CMovsizeFields h(512, kMsCyl, kMsTrack, part12);
    h.SetRange(kMsTrack, 100 * kMsCyl);
    e.nFsSectors = e.nEntrySectors = 2 * kMsCyl;
    e.nFileSystem = FSys_Fat12;
    h.TakeFromBar(e, 10 * kMsCyl - kMsTrack, 50 * kMsCyl);
    h.SpinSize(+1);
    EXPECT_EQ(h.Extent().nFsSectors, kMsCyl);
    EXPECT_EQ(h.Extent().nFileSystem, FSys_Fat12);
}
