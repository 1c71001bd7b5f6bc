// The comparison behind the NTFS check before a change: the runs of every
// attribute against the used extents of $Bitmap, cluster by cluster.
#include <gtest/gtest.h>

#include <vector>

#include "ntfs/ntfscheck.h"

namespace {

struct AccountingCase {
    const char* pszName;
    std::vector<ClusterExtent> runs;   // any order, may overlap
    std::vector<ClusterExtent> used;   // sorted, apart
    int64_t nMissing, nOrphan, nShared;
    int64_t nFirstMissing, nFirstOrphan, nFirstShared;
};

TEST(NtfsCheck, AccountingCountsEveryDisagreement)
{
    const AccountingCase cases[] = {
        {"agree", {{0, 16}, {100, 8}, {40, 4}}, {{0, 16}, {40, 4}, {100, 8}}, 0, 0, 0, -1, -1, -1},
        {"agree across run edges", {{0, 8}, {8, 8}}, {{0, 16}}, 0, 0, 0, -1, -1, -1},
        {"nothing at all", {}, {}, 0, 0, 0, -1, -1, -1},
        {"a file marked free", {{0, 16}, {50, 10}}, {{0, 16}}, 10, 0, 0, 50, -1, -1},
        {"part of a run marked free", {{0, 16}}, {{0, 4}, {12, 4}}, 8, 0, 0, 4, -1, -1},
        {"bits of no file", {{0, 16}}, {{0, 16}, {20, 5}}, 0, 5, 0, -1, 20, -1},
        {"bits before every run", {{10, 5}}, {{0, 15}}, 0, 10, 0, -1, 0, -1},
        {"two files share clusters", {{0, 10}, {5, 10}}, {{0, 15}}, 0, 0, 5, -1, -1, 5},
        {"a run inside another", {{0, 20}, {4, 2}}, {{0, 20}}, 0, 0, 2, -1, -1, 4},
        {"every kind at once", {{0, 4}, {2, 4}, {30, 6}}, {{0, 6}, {10, 3}, {32, 4}}, 2, 3, 2, 30, 10, 2},
        {"empty runs are nothing", {{5, 0}, {0, 3}}, {{0, 3}}, 0, 0, 0, -1, -1, -1},
    };
    for (const AccountingCase& c : cases) {
        const NtfsAccounting acc = CompareClusterAccounting(c.runs, c.used);
        EXPECT_EQ(acc.nMissing, c.nMissing) << c.pszName;
        EXPECT_EQ(acc.nOrphan, c.nOrphan) << c.pszName;
        EXPECT_EQ(acc.nShared, c.nShared) << c.pszName;
        EXPECT_EQ(acc.nFirstMissing, c.nFirstMissing) << c.pszName;
        EXPECT_EQ(acc.nFirstOrphan, c.nFirstOrphan) << c.pszName;
        EXPECT_EQ(acc.nFirstShared, c.nFirstShared) << c.pszName;
        EXPECT_EQ(acc.Agree(), c.nMissing == 0 && c.nOrphan == 0 && c.nShared == 0) << c.pszName;
    }
}

} // namespace
