// The tick rules of the merge dialog's check list: besides the partition the
// dialog was opened for (the anchor) only a partition next to it on the
// disk, looking across one unallocated region, can be ticked, and at most
// two partitions at a time. The list window keeps one MergeTicks over its
// rows and asks it after every toggle.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace uim {

// Row states of the list.
constexpr int kMergeRowNormal = 0, kMergeRowBlocked = 1, kMergeRowSeparator = 3, kMergeRowSpacer = 4;

struct MergeRow {
    int nPartition = 0;            // the engine's partition index; -1 the disk row
    bool bUnallocated = false;
    int nState = kMergeRowNormal;
    bool bChecked = false;
    bool bDisabled = false;
};

class MergeTicks {
public:
    std::vector<MergeRow> rows;

    // Makes the row of partition p the anchor, ticks it when bTick, and
    // enables only the anchor, its neighbours, free space and the disk row.
    void CheckItem(int p, bool bTick);
    // After row i was toggled: two partitions at most, the anchor moves to
    // the one left ticked.
    void ApplyCheckRules(size_t i);
    // A click or the Space key on row i (disabled rows and spacers do nothing).
    bool Toggle(size_t i);
    int GetCheckedCount() const;
    // The two partitions of the merge, in row order; false unless exactly
    // two partitions are ticked (ticked free rows are no partitions).
    bool MergePair(std::pair<int, int>* pPair) const;
    int AnchorRow() const { return m_nAnchor; }

private:
    bool IsPartitionRow(const MergeRow& r) const
    {
        return !r.bUnallocated && r.nPartition != -1 && r.nState != kMergeRowSpacer && r.nState != kMergeRowSeparator;
    }
    void DisableBlocked();
    int m_nAnchor = -1;
};

} // namespace uim
