#include "uimodel/mergeticks.h"

namespace uim {

void MergeTicks::DisableBlocked()
{
    for (MergeRow& r : rows)
        if (r.nState == kMergeRowBlocked)
            r.bDisabled = true;
}

void MergeTicks::CheckItem(int p, bool bTick)
{
    if (bTick) {
        for (MergeRow& r : rows)
            if (r.nPartition == p && r.bUnallocated) {
                r.bChecked = true;
                DisableBlocked();
                return;
            }
    }
    for (MergeRow& r : rows)
        if (IsPartitionRow(r) && !r.bChecked)
            r.bDisabled = true;
    int nBefore = -1, nAfter = -1;
    const int n = static_cast<int>(rows.size());
    for (int i = 0; i < n; ++i) {
        MergeRow& r = rows[static_cast<size_t>(i)];
        // Spacer and separator rows carry no partition, whatever their word says.
        if (IsPartitionRow(r) && r.nPartition == p) {
            r.bDisabled = false;
            if (bTick)
                r.bChecked = true;
            m_nAnchor = i;
            nBefore = i - 1;
            nAfter = i + 1 < n ? i + 1 : -1;
            if (nBefore >= 0 && rows[static_cast<size_t>(nBefore)].bUnallocated)
                nBefore -= 1;
            if (nAfter >= 0 && rows[static_cast<size_t>(nAfter)].bUnallocated && i + 2 < n)
                nAfter += 1;
        } else {
            r.bDisabled = !(r.bUnallocated || r.nPartition == -1);
        }
    }
    for (int k : {nBefore, nAfter})
        if (k >= 0 && k < n)
            rows[static_cast<size_t>(k)].bDisabled = false;
    DisableBlocked();
}

int MergeTicks::GetCheckedCount() const
{
    int n = 0;
    for (const MergeRow& r : rows)
        if (r.bChecked && IsPartitionRow(r))
            ++n;
    return n;
}

void MergeTicks::ApplyCheckRules(size_t i)
{
    const int n = GetCheckedCount();
    const MergeRow& t = rows[i];
    if (t.bChecked && static_cast<int>(i) != m_nAnchor && n == 2) {
        for (MergeRow& r : rows)
            if (IsPartitionRow(r) && !r.bChecked)
                r.bDisabled = true;
    } else if (n == 0) {
        for (MergeRow& r : rows)
            if (!r.bUnallocated) {
                r.bDisabled = false;
                r.bChecked = false;
            }
    } else if (n == 1) {
        for (const MergeRow& r : rows)
            if (r.bChecked && IsPartitionRow(r)) {
                CheckItem(r.nPartition, false);
                break;
            }
    }
    DisableBlocked();
}

bool MergeTicks::Toggle(size_t i)
{
    if (i >= rows.size())
        return false;
    MergeRow& r = rows[i];
    if (r.bDisabled || r.nState == kMergeRowSpacer || r.nState == kMergeRowSeparator)
        return false;
    r.bChecked = !r.bChecked;
    ApplyCheckRules(i);
    return true;
}

bool MergeTicks::MergePair(std::pair<int, int>* pPair) const
{
    std::vector<int> v;
    for (const MergeRow& r : rows)
        if (r.bChecked && IsPartitionRow(r))
            v.push_back(r.nPartition);
    if (v.size() != 2)
        return false;
    if (pPair)
        *pPair = {v[0], v[1]};
    return true;
}

} // namespace uim
