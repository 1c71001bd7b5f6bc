// The cluster manager's range operations and allocators, held against a plain
// bit set; the bit map buffer; the facade's cluster-size rules.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ntfs/ntfsbit.h"
#include "ntfs/ntfsclusmgr.h"
#include "ntfs/ntfsstd.h"

namespace {

using Extents = std::vector<std::pair<int64_t, uint32_t>>;

Extents Used(const NtfsClusMgr& m)
{
    Extents out;
    const ExtentList& l = m.GetUsedList();
    for (auto* p = l.pHead->pNext; p != l.pHead; p = p->pNext)
        out.push_back({p->data.nStart, p->data.nCount});
    return out;
}

void Fill(NtfsClusMgr& m, uint32_t nTotal, const Extents& used)
{
    m.Clear();
    m.SetTotalClusters(nTotal);
    for (auto [s, n] : used)
        m.AddUsed(static_cast<uint32_t>(s), n);
}

} // namespace

TEST(ClusMgrTest, RangeOperations)
{
    struct Case {
        const char* what;
        Extents before;
        bool bAdd;
        uint32_t a, n;
        Extents after;
    } cases[] = {
        {"add fills the gap", {{0, 10}, {15, 5}}, true, 10, 5, {{0, 20}}},
        {"add inside an extent", {{0, 10}}, true, 2, 3, {{0, 10}}},
        {"add touching on the left", {{10, 5}}, true, 5, 5, {{5, 10}}},
        {"add past the end is clamped", {}, true, 95, 20, {{95, 5}}},
        {"add at the end changes nothing", {{0, 1}}, true, 100, 5, {{0, 1}}},
        {"add spanning three", {{0, 2}, {5, 2}, {10, 2}, {20, 1}}, true, 1, 10, {{0, 12}, {20, 1}}},
        {"remove splits", {{0, 10}}, false, 5, 2, {{0, 5}, {7, 3}}},
        {"remove the head", {{0, 10}}, false, 0, 3, {{3, 7}}},
        {"remove the tail", {{0, 10}}, false, 8, 5, {{0, 8}}},
        {"remove all", {{0, 10}}, false, 0, 10, {}},
        {"remove across extents", {{0, 4}, {6, 4}, {12, 4}}, false, 2, 12, {{0, 2}, {14, 2}}},
    };
    for (const Case& c : cases) {
        NtfsClusMgr m;
        Fill(m, 100, c.before);
        if (c.bAdd)
            m.AddUsed(c.a, c.n);
        else
            m.RemoveUsed(c.a, c.n);
        EXPECT_EQ(Used(m), c.after) << c.what;
    }
    NtfsClusMgr m;
    Fill(m, 100, {{10, 10}});
    EXPECT_TRUE(m.IsUsed(100, 1)) << "the volume end counts as used";
    EXPECT_TRUE(m.IsUsed(12, 8));
    EXPECT_FALSE(m.IsUsed(5, 10)) << "spans a free cluster";
}

TEST(ClusMgrTest, AllocationPolicies)
{
    {
        // Largest gap, ties to the later one; the tail wins at equal size.
        NtfsClusMgr m;
        Fill(m, 200, {{5, 95}, {105, 50}});
        std::vector<ClusterExtent> v;
        ASSERT_TRUE(m.AllocateContiguous(3, v));
        EXPECT_EQ(v.at(0).nStart, 155) << "the tail of 45 beats gaps of 5";
        Fill(m, 110, {{5, 95}, {105, 5}});
        v.clear();
        ASSERT_TRUE(m.AllocateContiguous(3, v));
        EXPECT_EQ(v.at(0).nStart, 100) << "equal gaps: the later one";
    }
    {
        // First fit takes the lowest gap that holds everything.
        NtfsClusMgr m;
        Fill(m, 100, {{4, 6}, {20, 10}, {33, 67}});
        std::vector<ClusterExtent> v;
        ASSERT_TRUE(m.Allocate(3, v, 0));
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].nStart, 0);
    }
    {
        // Prefer-contiguous continues the extent before it.
        NtfsClusMgr m;
        Fill(m, 100, {{0, 10}, {40, 60}});
        std::vector<ClusterExtent> v{{5, 5}};
        ASSERT_TRUE(m.Allocate(4, v, 1));
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].nStart, 10);
        EXPECT_EQ(v[0].nCount, 4u);
    }
    {
        // Too little room: both policies fail and leave the list as it was.
        for (int bPrefer : {0, 1}) {
            NtfsClusMgr m;
            Fill(m, 100, {{0, 45}, {50, 45}});
            auto before = Used(m);
            std::vector<ClusterExtent> v;
            EXPECT_FALSE(m.Allocate(11, v, bPrefer));
            EXPECT_EQ(Used(m), before) << "prefer " << bPrefer;
        }
    }
}

// Random operations against a bit set: the list must always say exactly
// what the bit set says, stay sorted with no touching extents, and the
// allocators must hand out only free clusters, as many as asked.
TEST(ClusMgrTest, RandomOperationsMatchABitSet)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20; ++round) {
        const uint32_t nTotal = 50 + rng() % 400;
        NtfsClusMgr m;
        m.SetTotalClusters(nTotal);
        std::vector<bool> model(nTotal, false);
        for (int step = 0; step < 400; ++step) {
            uint32_t a = rng() % (nTotal + 10), n = rng() % 40;
            int op = rng() % 5;
            if (op == 0 || op == 1) {
                (op == 0 ? m.AddUsed(a, n) : m.RemoveUsed(a, n));
                for (uint64_t i = a; i < uint64_t(a) + n && i < nTotal; ++i)
                    model[i] = op == 0;
            } else if (op == 2) {
                bool bExpect = a >= nTotal;
                if (!bExpect) {
                    bExpect = uint64_t(a) + n <= nTotal;
                    for (uint64_t i = a; i < uint64_t(a) + n && i < nTotal; ++i)
                        bExpect = bExpect && model[i];
                    // An empty range inside a used extent (or at its end) is "used".
                    if (n == 0) {
                        bExpect = (a < nTotal && model[a]) || (a > 0 && model[a - 1]);
                    }
                }
                if (n > 0 || a >= nTotal) {
                    ASSERT_EQ(m.IsUsed(a, n), bExpect) << "round " << round << " step " << step;
                }
            } else {
                uint32_t want = 1 + rng() % 30;
                std::vector<ClusterExtent> v;
                size_t nFree = static_cast<size_t>(std::count(model.begin(), model.end(), false));
                bool bOk = m.Allocate(want, v, op == 4);
                ASSERT_EQ(bOk, nFree >= want) << "round " << round << " step " << step;
                if (bOk) {
                    uint64_t nSum = 0;
                    for (const ClusterExtent& e : v) {
                        for (int64_t i = e.nStart; i < e.nStart + e.nCount; ++i) {
                            ASSERT_FALSE(model[static_cast<size_t>(i)]) << "cluster " << i << " handed out twice";
                            model[static_cast<size_t>(i)] = true;
                        }
                        nSum += e.nCount;
                    }
                    ASSERT_EQ(nSum, want);
                }
            }
            // The list and the bit set agree, extents sorted and apart.
            std::vector<bool> fromList(nTotal, false);
            int64_t nPrevEnd = -1;
            for (auto [s, c] : Used(m)) {
                ASSERT_GT(s, nPrevEnd) << "extents overlap or touch";
                ASSERT_GT(c, 0u);
                for (int64_t i = s; i < s + c; ++i)
                    fromList[static_cast<size_t>(i)] = true;
                nPrevEnd = s + c;
            }
            ASSERT_LE(nPrevEnd, static_cast<int64_t>(nTotal));
            ASSERT_EQ(fromList, model) << "round " << round << " step " << step;
        }
    }
}

TEST(NtfsBitTest, RangesAreChecked)
{
    CNtfsBit bits;
    ASSERT_TRUE(bits.Create(9));
    EXPECT_EQ(bits.GetByteLength(), 2);
    EXPECT_EQ(bits.GetBuffer()[0], 0);
    EXPECT_TRUE(bits.SetBits(3, 6)) << "up to the last bit";
    EXPECT_EQ(bits.GetBuffer()[0], 0xF8);
    EXPECT_EQ(bits.GetBuffer()[1], 0x01);
    EXPECT_FALSE(bits.SetBits(4, 6)) << "one past the end";
    EXPECT_FALSE(bits.ClearBits(-1, 2));
    EXPECT_TRUE(bits.SetBits(9, 0)) << "an empty range at the end";
    EXPECT_TRUE(bits.AreBitsSet(3, 6));
    EXPECT_TRUE(bits.AreBitsSet(0, 0));
    EXPECT_FALSE(bits.AreBitsSet(2, 2));
    EXPECT_FALSE(bits.AreBitsSet(8, 5)) << "a range past the end is not set";
    EXPECT_TRUE(bits.ClearBits(4, 2));
    EXPECT_EQ(bits.GetBuffer()[0], 0xC8);
    ASSERT_TRUE(bits.Create(16));
    EXPECT_EQ(bits.GetBuffer()[0], 0) << "a new map is zero";
    EXPECT_FALSE(bits.Create(0));
}

TEST(NtfsStdTest, ClusterSizeRules)
{
    INtfsStd* nts = GetObjectNts();
    const uint64_t MiB = 2048, GiB = 2048 * 1024ull, TiB = GiB * 1024;
    struct Case {
        uint64_t nSectors;
        uint32_t nBps, nDefault, nMin;
    } cases[] = {
        {600 * MiB, 512, 2, 1},        {2 * GiB, 512, 4, 1},          {3 * GiB, 512, 8, 1},
        {3 * TiB, 512, 8, 2},          {512 * MiB, 512, 1, 1},        {20 * TiB / 8, 4096, 2, 2},
        {100 * MiB / 8, 4096, 1, 1},   {100 * GiB, 520, 0, 0},        {40 * TiB / 2, 1024, 16, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nts->GetDefaultClusterSize(c.nSectors, c.nBps), c.nDefault) << c.nSectors << " x " << c.nBps;
        EXPECT_EQ(nts->GetMinClusterSize(c.nSectors, c.nBps), c.nMin) << c.nSectors << " x " << c.nBps;
    }
    const int64_t S = (1ll << 44) / 512;
    EXPECT_EQ(nts->GetMaxVolumeSectors(1, 512), S / 8);
    EXPECT_EQ(nts->GetMaxVolumeSectors(8, 512), S);
    EXPECT_EQ(nts->GetMaxVolumeSectors(128, 512), 16 * S);
    EXPECT_EQ(nts->GetMaxVolumeSectors(1, 520), (1ll << 44) / 520);
    // 512-byte clusters on 100 MiB: $Boot 16, bitmap 1, $MFT 54, mirror 8,
    // $LogFile 4096, $AttrDef 5, SD 1, root index 8, $Bitmap 50, $SDS 513, $UpCase 256.
    EXPECT_EQ(nts->GetFormatUsedSectors(204800, 1), 16 + 1 + 54 + 8 + 4096 + 5 + 1 + 8 + 50 + 513 + 256);
}
