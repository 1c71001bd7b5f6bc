// The split dialog's sizes: spin steps of 10 MiB and 1 GiB by sector size,
// the clamps of spins, typed sizes and OK, and the two parts OK queues.
#include <gtest/gtest.h>

#include "engine/fs/fstable.h"
#include "keylang.h"
#include "uimodel/splitfields.h"

using namespace uim;

namespace {

SplitSource SplitSrc(int64_t nTotal, int64_t nUsed, uint32_t nBps = 512)
{
    SplitSource s;
    s.nStart = 2048;
    s.nTotal = s.nEntry = nTotal;
    s.nUsed = nUsed;
    s.nBytesPerSector = nBps;
    return s;
}

} // namespace

TEST(SplitFields, StepsBySectorSize)
{
    struct Case {
        uint32_t nBps;
        int64_t nSmall, nLarge, nGiB;
    };
    for (const Case& c : {Case{512, 20480, 2097152, 2097152}, Case{4096, 2560, 262144, 262144}}) {
        const int64_t T = 100 * c.nGiB;
        const CSplitFields f(SplitSrc(T, 10 * c.nGiB, c.nBps));
        EXPECT_EQ(f.StepFor(50 * c.nGiB), c.nLarge) << c.nBps;
        EXPECT_EQ(f.StepFor(c.nGiB), c.nLarge) << c.nBps;
        EXPECT_EQ(f.StepFor(c.nGiB - 1), c.nSmall) << c.nBps;
        EXPECT_EQ(f.StepFor(T - c.nGiB), c.nLarge) << c.nBps;
        EXPECT_EQ(f.StepFor(T - c.nGiB + 1), c.nSmall) << c.nBps;
        EXPECT_EQ(f.MinPart(), 0x10000000 / c.nBps) << c.nBps;
    }
}

TEST(SplitFields, SpinsAndClamps)
{
    const int64_t G = 2097152, T = 100 * G, U = 10 * G, m = 524288;
    struct Case {
        const char* pszName;
        int64_t p;
        bool bFirst;
        int nDelta;
        int64_t pAfter;
    };
    const Case cases[] = {
        {"first up grows the first part", 50 * G, true, -1, 51 * G},
        {"first down shrinks it", 50 * G, true, 1, 49 * G},
        {"new up shrinks the first part", 50 * G, false, -1, 49 * G},
        {"new down grows it", 50 * G, false, 1, 51 * G},
        {"stops at used + 256 MiB", U + m + 5, true, 1, U + m},
        {"the new part stops at 256 MiB", T - m - 5, false, 1, T - m},
        {"near the end the step is 10 MiB", T - 600 * 2048, true, -1, T - 590 * 2048},
    };
    for (const Case& c : cases) {
        CSplitFields f(SplitSrc(T, U));
        f.Dragged(c.p);
        f.Spin(c.bFirst, c.nDelta);
        EXPECT_EQ(f.First(), c.pAfter) << c.pszName;
        EXPECT_EQ(f.Second(), T - c.pAfter) << c.pszName;
    }
}

TEST(SplitFields, TypedSizes)
{
    const int64_t G = 2097152, T = 100 * G, U = 10 * G, m = 524288;
    struct Case {
        const char* pszName;
        bool bFirst;
        std::wstring strTyped;
        int64_t p;
    };
    const Case cases[] = {
        {"100MB as the new size gives it 256 MiB", false, L"100MB", T - m},
        {"a new size", false, L"30GB", 70 * G},
        {"a new size over the free space leaves the data", false, L"99GB", U},
        {"a first size below the data", true, L"1GB", U},
        {"a first size", true, L"40GB", 40 * G},
        {"a first size past the end", true, L"2TB", T - m},
        {"no number", true, L"MB", U},
    };
    for (const Case& c : cases) {
        CSplitFields f(SplitSrc(T, U));
        if (c.bFirst)
            f.FirstTyped(c.strTyped);
        else
            f.SecondTyped(c.strTyped);
        EXPECT_EQ(f.First(), c.p) << c.pszName;
    }
    // A tiny partition's data under the minimum part: the first part keeps 256 MiB.
    CSplitFields tiny(SplitSrc(T, 1000));
    tiny.FirstTyped(L"1MB");
    EXPECT_EQ(tiny.First(), m);
    // After a drag, typing the remembered text is not acted on.
    CSplitFields f(SplitSrc(T, U));
    const std::wstring strOpened = f.SecondText();
    f.Dragged(70 * G);
    f.SecondTyped(strOpened);
    EXPECT_EQ(f.First(), 70 * G);
    EXPECT_EQ(f.SecondText(), L"30.00GB");
}

TEST(SplitFields, OkParts)
{
    const int64_t G = 2097152;
    SplitSource src = SplitSrc(100 * G, 10 * G);
    src.nEntry = src.nTotal + 9;
    CSplitFields f(src);
    f.Dragged(40 * G);
    const SplitParts r = SplitOk(f, src);
    EXPECT_EQ(r.nFirstSize, 40 * G);
    EXPECT_EQ(r.nSecondStart, src.nStart + 40 * G);
    EXPECT_EQ(r.nSecondSize, src.nEntry - 40 * G);
}

TEST(SplitFields, ShortNames)
{
    KeyLang lang;
    const std::pair<int32_t, const wchar_t*> cases[] = {
        {FSys_Fat32, L"Fat32"}, {FSys_Ntfs, L"Ntfs"}, {FSys_Fat12, L"Fat12"}, {FSys_Fat16, L"Fat16"},
        {FSys_Unformatted, L"Unfmt"}, {FSys_ExFat, L"exFAT"}, {FSys_Ext4, L"Ext4"}, {FSys_ReFS, L"ReFS"}};
    for (const auto& [nFs, pszName] : cases)
        EXPECT_EQ(SplitFsShortName(nFs), pszName) << nFs;
}
