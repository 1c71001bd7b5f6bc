// Carving a new partition out of an existing one: where the bar opens, the
// spin steps (1 GiB, 10 MiB near either end) and the clamps that keep the
// source its data plus 256 MiB and the new partition 256 MiB, typed sizes,
// the primary/logical list of an MBR disk, the file systems offered, and
// what OK queues or refuses.
#include <gtest/gtest.h>

#include "keylang.h"
#include "uimodel/carvefields.h"

using namespace uim;

namespace {

constexpr int64_t kCarveGiB = 2097152;   // sectors of 512 bytes
constexpr int64_t kCarveMiB = 2048;

CarveSource CarveSrc(int64_t nTotal, int64_t nUsed, uint32_t nBps = 512)
{
    CarveSource s;
    s.nStart = 2048;
    s.nTotal = s.nEntry = nTotal;
    s.nUsed = nUsed;
    s.nBytesPerSector = nBps;
    s.chLetter = L'E';
    return s;
}

} // namespace

TEST(CarveFields, OpensHalfwayThroughTheFreeSpace)
{
    const CCarveFields f(CarveSrc(100 * kCarveGiB, 10 * kCarveGiB));
    EXPECT_EQ(f.Kept(), 55 * kCarveGiB);
    EXPECT_EQ(f.NewSize(), 45 * kCarveGiB);
    EXPECT_EQ(f.NewText(), L"45.00GB");
    EXPECT_EQ(f.KeptText(), L"55.00GB");
    EXPECT_EQ(f.MinPart(), 524288);
    EXPECT_EQ(CCarveFields(CarveSrc(100 * kCarveGiB / 8, 10 * kCarveGiB / 8, 4096)).MinPart(), 65536);
}

TEST(CarveFields, SpinSteps)
{
    struct Case {
        const char* pszName;
        CarveSource src;
        int64_t nKept;     // where the bar stands
        int nDelta;        // negative: the upper arrow, the new partition grows
        int64_t nStep;
        int64_t nKeptAfter;
    };
    const int64_t T = 100 * kCarveGiB, U = 10 * kCarveGiB, m = 524288;
    const CarveSource big = CarveSrc(T, U), light = CarveSrc(T, 100 * kCarveMiB);
    const CarveSource k4 = CarveSrc(T / 8, U / 8, 4096);
    const Case cases[] = {
        {"upper arrow grows the new part by 1 GiB", big, 55 * kCarveGiB, -1, kCarveGiB, 54 * kCarveGiB},
        {"lower arrow shrinks it by 1 GiB", big, 55 * kCarveGiB, 1, kCarveGiB, 56 * kCarveGiB},
        {"the source keeps its data and 256 MiB", big, U + m + 1000, -1, kCarveGiB, U + m},
        {"the new part under 1 GiB: 10 MiB", big, T - 600 * kCarveMiB, 1, 10 * kCarveMiB, T - 590 * kCarveMiB},
        {"the new part keeps 256 MiB", big, T - 260 * kCarveMiB, 1, 10 * kCarveMiB, T - m},
        {"past the end: 256 MiB left", big, T - kCarveGiB - 5 * kCarveMiB, 1, kCarveGiB, T - m},
        {"the source under 1 GiB: 10 MiB", light, 400 * kCarveMiB, -1, 10 * kCarveMiB, 390 * kCarveMiB},
        {"and it keeps its data and 256 MiB", light, 360 * kCarveMiB, -1, 10 * kCarveMiB, 100 * kCarveMiB + m},
        {"the source under 1 GiB grows by 10 MiB", light, 400 * kCarveMiB, 1, 10 * kCarveMiB, 410 * kCarveMiB},
        {"4096-byte sectors: 1 GiB", k4, 55 * kCarveGiB / 8, -1, 262144, 54 * kCarveGiB / 8},
        {"4096-byte sectors: 10 MiB", k4, T / 8 - 600 * 256, 1, 2560, T / 8 - 590 * 256},
    };
    for (const Case& c : cases) {
        CCarveFields f(c.src);
        f.Dragged(c.nKept);
        ASSERT_EQ(f.Kept(), c.nKept) << c.pszName;
        f.Step(c.nDelta);
        EXPECT_EQ(f.LastStep(), c.nStep) << c.pszName;
        EXPECT_EQ(f.Kept(), c.nKeptAfter) << c.pszName;
        EXPECT_GE(f.Kept(), c.src.nUsed + f.MinPart()) << c.pszName;
        EXPECT_GE(f.NewSize(), f.MinPart()) << c.pszName;
    }
}

TEST(CarveFields, TypedNewSize)
{
    const int64_t T = 100 * kCarveGiB, U = 10 * kCarveGiB, m = 524288;
    struct Case {
        const char* pszName;
        std::wstring strTyped;
        int64_t nKept;
        std::wstring strShown;
    };
    const Case cases[] = {
        {"0.1 GB gives the minimum part", L"0.1GB", T - m, L"256.00MB"},
        {"a size in range", L"30GB", 70 * kCarveGiB, L"30.00GB"},
        {"lower case and blanks", L" 20 gb", 80 * kCarveGiB, L"20.00GB"},
        // More than the source can give: it keeps its data and 256 MiB, and
        // the field shows what will be queued.
        {"past the free space", L"95GB", U + m, L"89.75GB"},
        {"into the last 256 MiB of free space", L"89.9GB", U + m, L"89.75GB"},
        {"no number", L"GB", T - m, L"256.00MB"},
        {"the text as opened", L"45.00GB", 55 * kCarveGiB, L"45.00GB"},
    };
    for (const Case& c : cases) {
        CCarveFields f(CarveSrc(T, U));
        f.NewTyped(c.strTyped);
        EXPECT_EQ(f.Kept(), c.nKept) << c.pszName;
        EXPECT_EQ(f.NewText(), c.strShown) << c.pszName;
    }
    // After a drag, the text the opening wrote is not read again.
    CCarveFields f(CarveSrc(T, U));
    f.Dragged(60 * kCarveGiB);
    f.NewTyped(L"45.00GB");
    EXPECT_EQ(f.Kept(), 60 * kCarveGiB);
    // 4096-byte sectors: the minimum part is 65536 of them.
    CCarveFields k(CarveSrc(T / 8, U / 8, 4096));
    k.NewTyped(L"1MB");
    EXPECT_EQ(k.NewSize(), 65536);
}

TEST(CarveFields, PrimaryOrLogical)
{
    struct Case {
        const char* pszName;
        bool bGpt;
        int nPrimary, nLogical;
        int64_t nStart, nTotal;
        bool bOfferLogical, bPrimary, bEnabled;
        const wchar_t* pszRefusal;
    };
    const int64_t C = 16065, big = 50 * kCarveGiB;
    const Case cases[] = {
        {"GPT: primary only", true, 5, 0, 2048, big, false, true, false, L""},
        {"GPT: no size checks", true, 1, 0, 63, 1000, false, true, false, L""},
        {"nothing counted", false, 0, 0, 2048 + C, big, true, true, true, L""},
        {"one primary", false, 1, 0, 2048 + C, big, true, false, true, L""},
        {"two primaries, logicals", false, 2, 3, 2048 + C, big, true, false, true, L""},
        {"three primaries", false, 3, 0, 2048 + C, big, true, false, false, L""},
        {"three primaries and logicals", false, 3, 2, 2048 + C, big, true, false, false, L""},
        {"too small", false, 1, 0, 2048 + C, 1826, true, false, true, L"0189"},
        {"first cylinder, short, no slot", false, 3, 1, 63, 2 * C - 1, true, false, false, L"0190"},
        {"first cylinder, short, a slot", false, 1, 0, 63, 2 * C - 1, true, true, false, L""},
        {"first cylinder, two cylinders", false, 1, 0, 63, 2 * C, true, false, true, L""},
    };
    for (const Case& c : cases) {
        CarveSource s = CarveSrc(c.nTotal, 0);
        s.nStart = c.nStart;
        const CarvePrimaryChoice r = ChooseCarvePrimary(c.bGpt, c.nPrimary, c.nLogical, s, C);
        EXPECT_TRUE(r.bOfferPrimary) << c.pszName;
        EXPECT_EQ(r.bOfferLogical, c.bOfferLogical) << c.pszName;
        EXPECT_EQ(r.bPrimary, c.bPrimary) << c.pszName;
        EXPECT_EQ(r.bEnabled, c.bEnabled) << c.pszName;
        EXPECT_EQ(r.strRefusal, c.pszRefusal) << c.pszName;
    }
}

TEST(CarveFields, FileSystemsAndOk)
{
    using V = std::vector<std::wstring>;
    EXPECT_EQ(ChooseCarveFileSystem(CarveSrc(16064, 0), 1).items, V{});
    EXPECT_EQ(ChooseCarveFileSystem(CarveSrc(16065, 0), 1).items, V{L"NTFS"});
    EXPECT_EQ(ChooseCarveFileSystem(CarveSrc(16065, 0), 0).nSelected, -1);
    EXPECT_EQ(ChooseCarveFileSystem(CarveSrc(80262, 0), 0).items, (V{L"NTFS", L"FAT32"}));
    EXPECT_EQ(ChooseCarveFileSystem(CarveSrc(80262, 0), 0).nSelected, 1);
    EXPECT_EQ(ChooseCarveFileSystem(CarveSrc(80262, 0), 1).nSelected, 0);
    // exFAT and ext sources still get NTFS or FAT32, never a code of their own.
    EXPECT_EQ(CarveFsCode(L"FAT"), -1);
    EXPECT_EQ(CarveFsCode(L"exFAT"), -1);

    const CarveSource src = CarveSrc(100 * kCarveGiB, 10 * kCarveGiB);
    CCarveFields f(src);
    CarveRequest r = CarveOk(f, src, L"NTFS");
    EXPECT_TRUE(r.bQueue);
    EXPECT_EQ(r.nKept, 55 * kCarveGiB);
    EXPECT_EQ(r.nNewStart, src.nStart + 55 * kCarveGiB);
    EXPECT_EQ(r.nNewSize, 45 * kCarveGiB);
    EXPECT_EQ(r.nFileSystem, 1);
    EXPECT_EQ(CarveOk(f, src, L"FAT32").nFileSystem, 0);
    EXPECT_FALSE(CarveOk(f, src, L"").bQueue);
    EXPECT_FALSE(CarveOk(f, src, L"Ext4").bQueue);
    // A table entry longer than the file system: the new part runs to the entry's end.
    CarveSource longer = src;
    longer.nEntry = src.nTotal + 7;
    EXPECT_EQ(CarveOk(CCarveFields(longer), longer, L"NTFS").nNewSize, longer.nEntry - CCarveFields(longer).Kept());
    // A source without room for its data, 256 MiB and a new 256 MiB part.
    const CarveSource full = CarveSrc(100 * kCarveGiB, 100 * kCarveGiB - 700000);
    EXPECT_FALSE(CarveOk(CCarveFields(full), full, L"NTFS").bQueue);
}

TEST(CarveFields, SummaryNamesTheLetter)
{
    KeyLang lang;
    const CCarveFields f(CarveSrc(100 * kCarveGiB, 10 * kCarveGiB));
    EXPECT_EQ(CarveSummary(f, L'E'), L"The new partition of 45.00GB is taken from E:; E: keeps 55.00GB.");
    EXPECT_EQ(CarveSummary(f, 0), L"The new partition of 45.00GB is taken from *:; *: keeps 55.00GB.");
    // A translation whose conversions differ is not trusted with the arguments.
    lang.Set(L"0196", L"%s %s %d");
    EXPECT_EQ(CarveSummary(f, L'E'), L"The new partition of 45.00GB is taken from E:; E: keeps 55.00GB.");
    lang.Set(L"0196", L"%s <- %c: (%c:) = %s");
    EXPECT_EQ(CarveSummary(f, L'*'), L"45.00GB <- *: (*:) = 55.00GB");
}
