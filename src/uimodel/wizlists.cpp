#include "uimodel/wizlists.h"

#include <algorithm>

namespace uim {

// ---- Stacked rows ----

int StackedRows::Stack(int nHeight)
{
    if (m_vecTops.empty())
        m_nContent = m_nHeader;
    const int y = m_nContent;
    m_vecTops.push_back(y);
    m_nContent += nHeight;
    return y;
}

int StackedRows::ItemTop(int i) const
{
    if (i < 0 || i >= static_cast<int>(m_vecTops.size()))
        return ContentHeight();
    return m_vecTops[static_cast<size_t>(i)];
}

void StackedRows::LayoutV(int nClientHeight)
{
    if (nClientHeight < m_nContent) {
        m_nVPage = nClientHeight;
        m_nVPos = std::clamp(m_nVPos, 0, m_nContent - nClientHeight - 1);
    } else {
        m_nVPage = 0;
        m_nVPos = 0;
    }
}

int StackedRows::VScroll(int nCode, int nTrackPos)
{
    if (m_nVPage <= 0)
        return 0;
    int nDelta = 0;
    switch (nCode) {
    case kSbLineUp: nDelta = -m_nLineStep; break;
    case kSbLineDown: nDelta = m_nLineStep; break;
    case kSbPageUp: nDelta = -m_nVPage; break;
    case kSbPageDown: nDelta = m_nVPage; break;
    case kSbThumbTrack: nDelta = nTrackPos - m_nVPos; break;
    default: return 0;
    }
    const int nNew = std::clamp(m_nVPos + nDelta, 0, std::max(0, m_nContent - m_nVPage));
    nDelta = nNew - m_nVPos;
    m_nVPos = nNew;
    return nDelta;
}

int StackedRows::EnsureVisible(int y, int nHeight, int nClientBottom)
{
    if (y >= m_nVPos + m_nHeader && y + nHeight <= m_nVPos + nClientBottom)
        return 0;
    const int nDelta = y < m_nVPos + m_nHeader ? y - m_nVPos - m_nHeader : y + nHeight - (m_nVPos + nClientBottom);
    m_nVPos = std::max(0, m_nVPos + nDelta);
    return nDelta;
}

// ---- The disk list ----

int DiskPickModel::AddItem(const PickRow& row)
{
    PickRow r = row;
    r.y = Stack(row.nHeight);
    m_rows.push_back(r);
    return Count() - 1;
}

void DiskPickModel::DeleteAllItems()
{
    m_rows.clear();
    Reset();
}

int DiskPickModel::SelectedIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (m_rows[static_cast<size_t>(i)].nState == kRowSelected)
            return i;
    return -1;
}

bool DiskPickModel::SelectItem(int i)
{
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(Count()))
        return false;
    const int nOld = SelectedIndex();
    const bool bDown = nOld < i;
    while (m_rows[static_cast<size_t>(i)].nState == kRowSpacer) {
        i += bDown ? 1 : -1;
        if (i < 0 || i >= Count())
            return false;
    }
    MarkSelected(i);
    return true;
}

void DiskPickModel::MarkSelected(int i)
{
    const int nOld = SelectedIndex();
    if (nOld >= 0 && nOld != i)
        m_rows[static_cast<size_t>(nOld)].nState = kRowNormal;
    m_rows[static_cast<size_t>(i)].nState = kRowSelected;
}

int DiskPickModel::SelectionValue() const
{
    const int i = SelectedIndex();
    if (i < 0)
        return -1;
    return m_bPartMode ? m_rows[static_cast<size_t>(i)].nPart : m_rows[static_cast<size_t>(i)].nDisk;
}

int DiskPickModel::HitTest(Pt ptContent, int nRowWidth, bool bLast) const
{
    int nHit = -1;
    for (int i = 0; i < Count(); ++i) {
        const PickRow& r = m_rows[static_cast<size_t>(i)];
        if (r.nState == kRowSpacer)
            continue;
        if (ptContent.x >= 0 && ptContent.x < nRowWidth && ptContent.y >= r.y && ptContent.y < r.y + r.nHeight) {
            nHit = i;
            if (!bLast)
                break;
        }
    }
    return nHit;
}

int DiskPickModel::EnsureSelectedVisible(int nClientBottom)
{
    const int i = SelectedIndex();
    return i < 0 ? 0 : EnsureVisible(Row(i).y, Row(i).nHeight, nClientBottom);
}

// ---- The found-partition check list ----

int FoundListModel::AddItem(const CheckRow& row)
{
    CheckRow r = row;
    r.y = Stack(row.nHeight);
    r.bChecked = false;
    r.bDisabled = false;
    r.nCheckLeft = r.nCheckRight = 0;
    m_rows.push_back(r);
    return Count() - 1;
}

void FoundListModel::DeleteAllItems()
{
    m_rows.clear();
    Reset();
}

int FoundListModel::SelectedIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (m_rows[static_cast<size_t>(i)].nState == kRowSelected)
            return i;
    return -1;
}

bool FoundListModel::Skippable(int i) const
{
    const int s = m_rows[static_cast<size_t>(i)].nState;
    return s == kRowSeparator || s == kRowSpacer;
}

bool FoundListModel::SelectItem(int i)
{
    if (i < 0 || i >= Count())
        return false;
    const int nOld = SelectedIndex();
    const bool bDown = nOld < i;
    if (bDown) {
        while (m_rows[static_cast<size_t>(i)].bDisabled || Skippable(i))
            if (++i >= Count())
                return false;
    } else {
        while (m_rows[static_cast<size_t>(i)].bDisabled && i > 0)
            --i;
    }
    while (Skippable(i)) {
        i += bDown ? 1 : -1;
        if (i < 0 || i >= Count())
            return false;
    }
    if (nOld >= 0 && nOld != i)
        m_rows[static_cast<size_t>(nOld)].nState = kRowNormal;
    m_rows[static_cast<size_t>(i)].nState = kRowSelected;
    return true;
}

bool FoundListModel::SelectItemByKey(int nDisk, int nPart)
{
    for (int i = 0; i < Count(); ++i) {
        const CheckRow& r = m_rows[static_cast<size_t>(i)];
        if (r.nDisk != nDisk || r.nPart != nPart || Skippable(i))
            continue;
        const int nOld = SelectedIndex();
        if (nOld >= 0 && nOld != i)
            m_rows[static_cast<size_t>(nOld)].nState = kRowNormal;
        m_rows[static_cast<size_t>(i)].nState = kRowSelected;
        return true;
    }
    return false;
}

int FoundListModel::Hit(Pt pt, bool bTakeDisabled) const
{
    for (int i = 0; i < Count(); ++i) {
        const CheckRow& r = m_rows[static_cast<size_t>(i)];
        if (pt.y < r.y || pt.y >= r.y + r.nHeight || pt.x < 0 || pt.x >= m_nRowWidth)
            continue;
        if (Skippable(i) || (!bTakeDisabled && r.bDisabled))
            return -1;
        return i;
    }
    return -1;
}

std::vector<CheckNote> FoundListModel::ButtonDown(Pt pt)
{
    std::vector<CheckNote> notes;
    const int i = Hit(pt, false);
    if (i < 0)
        return notes;
    CheckRow& r = m_rows[static_cast<size_t>(i)];
    SelectItemByKey(r.nDisk, r.nPart);
    notes.push_back({kMsgListRowClick, r.nPart, 0});
    // The box is open at both ends: its edge columns do not toggle.
    if (r.nCheckLeft < pt.x && pt.x < r.nCheckRight) {
        r.bChecked = !r.bChecked;
        notes.push_back({kMsgListCheckChanged, r.nPart, r.bChecked ? 1 : 0});
    }
    return notes;
}

std::vector<CheckNote> FoundListModel::DoubleClick(Pt pt)
{
    std::vector<CheckNote> notes;
    const int i = Hit(pt, true);
    if (i < 0)
        return notes;
    const CheckRow& r = m_rows[static_cast<size_t>(i)];
    notes.push_back({kMsgListRowClick, r.nPart, 1});
    SelectItemByKey(r.nDisk, r.nPart);
    return notes;
}

std::vector<CheckNote> FoundListModel::Space()
{
    std::vector<CheckNote> notes;
    const int i = SelectedIndex();
    // A greyed row can be selected (double click, by key) but never ticked.
    if (i < 0 || m_rows[static_cast<size_t>(i)].bDisabled)
        return notes;
    CheckRow& r = m_rows[static_cast<size_t>(i)];
    r.bChecked = !r.bChecked;
    notes.push_back({kMsgListCheckChanged, r.nPart, r.bChecked ? 1 : 0});
    return notes;
}

bool FoundListModel::KeyUp()
{
    const int i = SelectedIndex();
    return SelectItem(i < 0 ? 0 : i - 1);
}

bool FoundListModel::KeyDown()
{
    const int i = SelectedIndex();
    return SelectItem(i < 0 ? 0 : i + 1);
}

std::vector<int> FoundListModel::GetCheckedItems() const
{
    std::vector<int> v;
    for (const CheckRow& r : m_rows)
        if (r.bChecked && r.nState != kRowSpacer && r.nPart != -1)
            v.push_back(r.nPart);
    return v;
}

bool FoundListModel::IsPartitionChecked(int nPart) const
{
    for (const CheckRow& r : m_rows)
        if (r.nPart == nPart && r.bChecked && r.nState != kRowSpacer)
            return true;
    return false;
}

void FoundListModel::SetItemDisabled(int i, bool bDisabled)
{
    if (i < 0 || i >= Count())
        return;
    CheckRow& r = m_rows[static_cast<size_t>(i)];
    r.bDisabled = bDisabled && !r.bUnalloc;
}

void FoundListModel::ClearItemCheck(int i)
{
    if (i >= 0 && i < Count())
        m_rows[static_cast<size_t>(i)].bChecked = false;
}

void FoundListModel::SetItemCheck(int i, bool bChecked)
{
    if (i >= 0 && i < Count())
        m_rows[static_cast<size_t>(i)].bChecked = bChecked;
}

int FoundListModel::FindPartition(int nPart) const
{
    for (int i = 0; i < Count(); ++i) {
        const CheckRow& r = m_rows[static_cast<size_t>(i)];
        if (r.nPart == nPart && r.nState != kRowSpacer && r.nState != kRowSeparator)
            return i;
    }
    return -1;
}

void FoundListModel::SetCheckRect(int i, int nLeft, int nRight)
{
    if (i >= 0 && i < Count()) {
        m_rows[static_cast<size_t>(i)].nCheckLeft = nLeft;
        m_rows[static_cast<size_t>(i)].nCheckRight = nRight;
    }
}

int FoundListModel::EnsureSelectedVisible(int nClientBottom)
{
    const int i = SelectedIndex();
    return i < 0 ? 0 : EnsureVisible(Row(i).y, Row(i).nHeight, nClientBottom);
}

} // namespace uim
