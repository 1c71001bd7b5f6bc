// The merge list's tick rules over the rows the dialog fills: spacer, disk
// row, separator, then one row per region in disk order.
#include <gtest/gtest.h>

#include <string>

#include "uimodel/mergeticks.h"

using namespace uim;

namespace {

// Rows for a layout written as letters: a partition per capital (partition
// index 0, 1, ...), 'U' unallocated space, a lower-case letter a blocked
// partition. Region rows start at index 3.
MergeTicks Rows(const std::string& layout)
{
    MergeTicks t;
    t.rows.push_back({0, false, kMergeRowSpacer});
    t.rows.push_back({-1, false, kMergeRowNormal});
    t.rows.push_back({0, false, kMergeRowSeparator});
    int n = 0;
    for (char ch : layout) {
        MergeRow r;
        r.nPartition = n++;
        r.bUnallocated = ch == 'U';
        r.nState = ch >= 'a' && ch <= 'z' ? kMergeRowBlocked : kMergeRowNormal;
        t.rows.push_back(r);
    }
    for (MergeRow& r : t.rows)
        if (r.nState == kMergeRowBlocked)
            r.bDisabled = true;
    return t;
}

// The region rows as text: '*' ticked, '+' enabled, '-' disabled.
std::string Shown(const MergeTicks& t)
{
    std::string s;
    for (size_t i = 3; i < t.rows.size(); ++i)
        s += t.rows[i].bChecked ? '*' : t.rows[i].bDisabled ? '-' : '+';
    return s;
}

} // namespace

TEST(MergeTicks, OpenedOnAPartition)
{
    struct Case {
        const char* name;
        std::string layout;
        int nAnchor;
        std::string want;
    };
    const Case cases[] = {
        {"A,B,C on B: both neighbours", "ABC", 1, "+*+"},
        {"A,B,C on A: only B", "ABC", 0, "*+-"},
        {"A,U,B on A: B across the free space", "AUB", 0, "*++"},
        {"A,U,U,B: one free region only", "AUUB", 0, "*++-"},
        {"blocked neighbour stays disabled", "AbC", 0, "*--"},
        {"A,B,C,D on B: C and A, not D", "ABCD", 1, "+*+-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MergeTicks t = Rows(c.layout);
        t.CheckItem(c.nAnchor, true);
        EXPECT_EQ(Shown(t), c.want);
        EXPECT_TRUE(t.rows[1].bDisabled == false);   // the disk row stays enabled
    }
}

// Two ticks close the list; taking the anchor's tick away makes the other
// one the anchor, with its own neighbours.
TEST(MergeTicks, AnchorMovesAndTwoAtMost)
{
    MergeTicks t = Rows("ABCD");
    t.CheckItem(1, true);
    ASSERT_TRUE(t.Toggle(3 + 2));              // C
    EXPECT_EQ(Shown(t), "-**-");
    std::pair<int, int> pair;
    ASSERT_TRUE(t.MergePair(&pair));
    EXPECT_EQ(pair, std::make_pair(1, 2));
    EXPECT_FALSE(t.Toggle(3 + 0));             // A is closed
    ASSERT_TRUE(t.Toggle(3 + 1));              // B off: C is the anchor
    EXPECT_EQ(t.AnchorRow(), 3 + 2);
    EXPECT_EQ(Shown(t), "-+*+");
    EXPECT_FALSE(t.MergePair(nullptr));
    ASSERT_TRUE(t.Toggle(3 + 2));              // nothing ticked: all open again
    EXPECT_EQ(Shown(t), "++++");
}

// A ticked free region is no partition: it neither counts toward the two
// nor makes a merge.
TEST(MergeTicks, FreeRowsAreNoPartitions)
{
    MergeTicks t = Rows("AUB");
    t.CheckItem(0, true);
    ASSERT_TRUE(t.Toggle(3 + 1));
    EXPECT_EQ(t.GetCheckedCount(), 1);
    EXPECT_FALSE(t.MergePair(nullptr));
    ASSERT_TRUE(t.Toggle(3 + 2));
    std::pair<int, int> pair;
    ASSERT_TRUE(t.MergePair(&pair));
    EXPECT_EQ(pair, std::make_pair(0, 2));
    // The separator and the spacer carry partition 0 in their words; the
    // anchor is still the real partition 0.
    t = Rows("AB");
    t.CheckItem(0, true);
    EXPECT_EQ(t.AnchorRow(), 3);
    EXPECT_FALSE(t.Toggle(0));
    EXPECT_FALSE(t.Toggle(2));
}
