#include <random>

#include "fat/fatcluster.h"
#include "fattest.h"

using namespace fattest;

namespace {

std::vector<std::pair<uint64_t, uint32_t>> Runs(const FatClusMgr& mgr)
{
    std::vector<std::pair<uint64_t, uint32_t>> v;
    const ExtentList& list = mgr.GetUsedList();
    for (const ExtentNode* p = list.pHead->pNext; p != list.pHead; p = p->pNext)
        v.emplace_back(static_cast<uint64_t>(p->data.nStart), p->data.nCount);
    return v;
}

typedef std::vector<std::pair<uint64_t, uint32_t>> RunVec;

} // namespace

TEST(FatClusMgr, MarkUsedMergesAndCuts)
{
    struct Case {
        const char* pszName;
        RunVec before;
        uint64_t a;
        uint32_t b;
        RunVec after;
    };
    const Case cases[] = {
        {"fills the gap between two runs", {{0, 10}, {20, 5}}, 10, 10, {{0, 25}}},
        {"leaves gaps on both sides", {{0, 9}, {21, 5}}, 10, 10, {{0, 9}, {10, 10}, {21, 5}}},
        {"swallows several runs", {{0, 2}, {5, 1}, {8, 1}, {12, 3}}, 4, 9, {{0, 2}, {4, 11}}},
        {"inside a run", {{0, 50}}, 10, 5, {{0, 50}}},
        {"start at the entry count", {{0, 2}}, 100, 5, {{0, 2}}},
        {"cut at the entry count", {{0, 2}}, 95, 50, {{0, 2}, {95, 5}}},
        {"into an empty list", {}, 7, 3, {{7, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        FatClusMgr mgr;
        mgr.SetEntryCount(100);
        for (const auto& run : c.before)
            mgr.MarkUsed(run.first, run.second);
        ASSERT_EQ(Runs(mgr), c.before);
        mgr.MarkUsed(c.a, c.b);
        EXPECT_EQ(Runs(mgr), c.after);
    }
}

TEST(FatClusMgr, MarkFree)
{
    struct Case {
        RunVec before;
        uint64_t a;
        uint32_t b;
        RunVec after;
    };
    const Case cases[] = {
        {{{0, 10}}, 5, 2, {{0, 5}, {7, 3}}},
        {{{0, 10}}, 0, 10, {}},
        {{{0, 10}, {20, 10}}, 5, 20, {{0, 5}, {25, 5}}},
        {{{0, 10}}, 8, 10, {{0, 8}}},
        {{{10, 10}}, 5, 10, {{15, 5}}},
        {{{0, 10}}, 100, 1, {{0, 10}}},
    };
    for (const Case& c : cases) {
        FatClusMgr mgr;
        mgr.SetEntryCount(100);
        for (const auto& r : c.before)
            mgr.MarkUsed(r.first, r.second);
        mgr.MarkFree(c.a, c.b);
        EXPECT_EQ(Runs(mgr), c.after) << c.a << "+" << c.b;
    }
}

TEST(FatClusMgr, Allocation)
{
    {
        // An aligned run after {0, 13}: (18 - 2) is a multiple of 8.
        FatClusMgr mgr;
        mgr.SetEntryCount(1000);
        mgr.MarkUsed(0, 13);
        mgr.MarkUsed(26, 4);
        ExtentVector out;
        ASSERT_EQ(mgr.AllocAligned(8, out, 0), 1);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].nStart, 18);
        EXPECT_EQ(Runs(mgr), (RunVec{{0, 13}, {18, 12}}));
    }
    {
        // Two free gaps of 60 and nothing larger: gathered in order.
        FatClusMgr mgr;
        mgr.SetEntryCount(260);
        mgr.MarkUsed(0, 20);
        mgr.MarkUsed(80, 120);
        ExtentVector out;
        ASSERT_EQ(mgr.AllocClusters(100, out), 1);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].nStart, 20);
        EXPECT_EQ(out[0].nCount, 60u);
        EXPECT_EQ(out[1].nStart, 200);
        EXPECT_EQ(out[1].nCount, 40u);
        EXPECT_EQ(Runs(mgr), (RunVec{{0, 240}}));
    }
    {
        // Too few free clusters: nothing is taken.
        FatClusMgr mgr;
        mgr.SetEntryCount(100);
        mgr.MarkUsed(0, 50);
        mgr.MarkUsed(60, 30);
        ExtentVector out;
        EXPECT_EQ(mgr.AllocClusters(30, out), 0);
        EXPECT_EQ(Runs(mgr), (RunVec{{0, 50}, {60, 30}}));
        EXPECT_EQ(mgr.AllocAligned(40, out, 0), 0);
        // One contiguous gap is preferred over pieces.
        out.clear();
        ASSERT_EQ(mgr.AllocClusters(10, out), 1);
        EXPECT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].nStart, 50);
    }
}

TEST(FatClusMgr, RandomOperationsAgreeWithABitmap)
{
    std::mt19937 rng(7);
    constexpr uint32_t kEntries = 400;
    FatClusMgr mgr;
    mgr.SetEntryCount(kEntries);
    std::vector<bool> used(kEntries, false);
    for (int i = 0; i < 3000; ++i) {
        const uint32_t a = rng() % (kEntries + 20);
        const uint32_t b = 1 + rng() % 40;
        const int op = static_cast<int>(rng() % 4);
        if (op == 0 || op == 1) {
            if (op == 0)
                mgr.MarkUsed(a, b);
            else
                mgr.MarkFree(a, b);
            for (uint32_t k = a; k < a + b && k < kEntries; ++k)
                used[k] = op == 0;
        } else {
            ExtentVector out;
            const int bOk = op == 2 ? mgr.AllocClusters(b, out) : mgr.AllocAligned(b % 9 + 1, out, 0);
            if (bOk) {
                for (const ClusterExtent& e : out)
                    for (uint64_t k = static_cast<uint64_t>(e.nStart); k < static_cast<uint64_t>(e.nStart) + e.nCount;
                         ++k) {
                        ASSERT_LT(k, kEntries);
                        ASSERT_FALSE(used[k]) << "allocated a used cluster";
                        used[k] = true;
                    }
                // 0 is the one unaligned candidate; a list built from a FAT
                // always covers it.
                if (op == 3 && out[0].nStart != 0) {
                    ASSERT_EQ((out[0].nStart - 2) % (b % 9 + 1), 0);
                }
            }
        }
        // The runs are sorted, never touch, and say exactly what the bitmap says.
        std::vector<bool> fromRuns(kEntries, false);
        uint64_t nPrevEnd = 0;
        bool bFirst = true;
        for (const auto& r : Runs(mgr)) {
            ASSERT_GT(r.second, 0u);
            if (!bFirst) {
                ASSERT_GT(r.first, nPrevEnd);
            }
            bFirst = false;
            nPrevEnd = r.first + r.second;
            for (uint64_t k = r.first; k < nPrevEnd; ++k)
                fromRuns[k] = true;
        }
        ASSERT_EQ(fromRuns, used) << "after operation " << i;
    }
}

TEST(FatClusMgr, InitFromTheFirstFat)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    for (const char* pszName : {"fat32-small", "fat16-data", "fat32-big"}) {
        SCOPED_TRACE(pszName);
        const FixtureRow* r = FindRow(rows, pszName);
        ASSERT_NE(r, nullptr);
        Disks disks({DiskEntry(zxtest::FixturePath(r->strImage))});
        FatClusMgr mgr;
        ASSERT_EQ(mgr.Init(0, r->nStart, -1), 1);
        const RunVec runs = Runs(mgr);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0].first, 0u);
        EXPECT_GE(runs[0].second, 2u);
        EXPECT_EQ(mgr.GetEntryCount(), static_cast<int64_t>(r->nDataClusters) + 2);
        // The two reserved entries and every used cluster the checker counted.
        FatDbrInfo info{};
        const auto boot = zxtest::ReadAt(zxtest::FixturePath(r->strImage), r->nStart * 512, 512);
        ASSERT_EQ(FatReadDbr(boot.data(), &info), 1);
        const uint64_t nMeta = info.nReservedSectors + 2ull * info.nSectorsPerFat + info.nRootEntries * 32 / 512;
        EXPECT_EQ(mgr.GetUsedCount(), (r->nUsed - nMeta) / r->nSecPerClus + 2);
    }
}

TEST(FatClusMgr, Fat12GivesAnEmptyListAndOtherFailures)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    const FixtureRow* r = FindRow(rows, "fat12-small");
    ASSERT_NE(r, nullptr);
    zxtest::TempDir dir;
    zxtest::MakeSparseFile(dir / "blank.img", 1 << 20);
    Disks disks({DiskEntry(zxtest::FixturePath(r->strImage)), DiskEntry(dir / "blank.img")});
    FatClusMgr mgr;
    EXPECT_EQ(mgr.Init(0, 0, -1), 1);
    EXPECT_TRUE(Runs(mgr).empty());
    CaptureLog log;
    FatClusMgr bad;
    EXPECT_EQ(bad.Init(1, 0, -1), 0);
    EXPECT_TRUE(log.Has("Invalid DBR"));
    EXPECT_EQ(bad.Init(9, 0, -1), 0);
    EXPECT_TRUE(log.Has("Open disk failed."));
}

TEST(FatExtents, MergeAndCount)
{
    ExtentVector v;
    EXPECT_EQ(GetExtentCount(v), 0u);
    v = {{5, 1}, {6, 1}, {7, 2}, {20, 1}, {3, 1}, {4, 1}};
    MergeExtents(v);
    ASSERT_EQ(GetExtentCount(v), 3u);
    EXPECT_EQ(v[0].nStart, 5);
    EXPECT_EQ(v[0].nCount, 4u);
    EXPECT_EQ(v[1].nStart, 20);
    EXPECT_EQ(v[2].nStart, 3);
    EXPECT_EQ(v[2].nCount, 2u);
}
