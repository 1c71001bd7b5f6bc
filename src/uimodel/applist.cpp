#include "uimodel/applist.h"

#include <algorithm>

namespace uim {

// ---- Rows ----

void AppListModel::Restack()
{
    const int nPos = m_nVPos;
    Reset();
    for (AppRow& r : m_rows)
        r.y = Stack(r.nHeight);
    m_nVPos = nPos;
}

int AppListModel::InsertItem(int nIndex, const AppRow& row)
{
    if (nIndex < 0)
        return -1;
    nIndex = std::min(nIndex, Count());
    AppRow r = row;
    r.bChecked = false;
    // A blocked row takes no tick from the start, not only after the first rule ran.
    r.bDisabled = row.nState == kRowNoClick;
    r.nCheckLeft = r.nCheckRight = 0;
    if (r.nState == kRowSelected || r.nState == kAppRowHover)
        r.nState = kRowNormal;
    m_rows.insert(m_rows.begin() + nIndex, r);
    if (m_nHover >= nIndex)
        ++m_nHover;
    Restack();
    return nIndex;
}

void AppListModel::DeleteAllItems()
{
    m_rows.clear();
    m_nHover = -1;
    Reset();
}

bool AppListModel::SetRowInfo(int i, const AppRow& row)
{
    if (i < 0 || i >= Count())
        return false;
    AppRow& r = m_rows[static_cast<size_t>(i)];
    AppRow n = row;
    n.y = r.y;
    n.bChecked = r.bChecked && !n.IsHeading();
    n.bDisabled = r.bDisabled || n.nState == kRowNoClick;
    n.nCheckLeft = r.nCheckLeft;
    n.nCheckRight = r.nCheckRight;
    const bool bRestack = n.nHeight != r.nHeight;
    r = n;
    if (bRestack)
        Restack();
    return true;
}

void AppListModel::SetCheckRect(int i, int nLeft, int nRight)
{
    if (i < 0 || i >= Count())
        return;
    m_rows[static_cast<size_t>(i)].nCheckLeft = nLeft;
    m_rows[static_cast<size_t>(i)].nCheckRight = nRight;
}

// ---- Ticks ----

bool AppListModel::CanTick(int i) const
{
    if (i < 0 || i >= Count())
        return false;
    const AppRow& r = Row(i);
    return !r.IsHeading() && !r.IsLine() && r.nState != kRowNoClick && !r.bNoCheck &&
           r.nFirstColumnMode == kAppFirstBox;
}

std::vector<int> AppListModel::GetCheckedRows() const
{
    std::vector<int> v;
    for (int i = 0; i < Count(); ++i)
        if (Row(i).bChecked && !Row(i).IsHeading())
            v.push_back(i);
    return v;
}

int AppListModel::CountChecked() const
{
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(), [](const AppRow& r) { return r.bChecked; }));
}

AppBox AppListModel::HeaderBox() const
{
    // "All" means every row that can carry a tick has one: headings,
    // separators and blocked rows never can, so they never hold it back.
    int nTickable = 0, nTicked = 0;
    for (int i = 0; i < Count(); ++i)
        if (CanTick(i)) {
            ++nTickable;
            nTicked += Row(i).bChecked ? 1 : 0;
        }
    if (nTicked == 0)
        return kAppBoxNone;
    return nTicked == nTickable ? kAppBoxAll : kAppBoxSome;
}

void AppListModel::GreyBlocked()
{
    for (AppRow& r : m_rows)
        if (r.nState == kRowNoClick)
            r.bDisabled = true;
}

void AppListModel::SingleTickRule(int nKey)
{
    for (AppRow& r : m_rows)
        if (!r.bAlwaysEnabled && !r.IsHeading() && !r.bChecked)
            r.bDisabled = true;
    const int n = Count();
    int nPrev = -1, nNext = -1;
    for (int i = 0; i < n; ++i) {
        AppRow& r = m_rows[static_cast<size_t>(i)];
        if (r.nKey2 == nKey) {
            r.bDisabled = false;
            nPrev = i > 0 ? i - 1 : -1;
            nNext = i < n - 1 ? i + 1 : -1;
            if (nPrev >= 0 && Row(nPrev).bAlwaysEnabled)
                nPrev = i >= 2 ? i - 2 : -1;
            if (nNext >= 0 && Row(nNext).bAlwaysEnabled && i < n - 2)
                nNext = i + 2;
        } else {
            r.bDisabled = !r.bAlwaysEnabled && !r.IsHeading();
        }
    }
    if (nPrev >= 0)
        m_rows[static_cast<size_t>(nPrev)].bDisabled = false;
    if (nNext >= 0)
        m_rows[static_cast<size_t>(nNext)].bDisabled = false;
}

void AppListModel::ApplyRules(int r)
{
    const int n = CountChecked();
    if (r >= 0 && Row(r).bChecked && n >= kAppTickLimit) {
        for (AppRow& row : m_rows)
            if (!row.bAlwaysEnabled && !row.IsHeading() && !row.bChecked)
                row.bDisabled = true;
    } else if (n == 0) {
        for (AppRow& row : m_rows)
            if (!row.bAlwaysEnabled) {
                row.bDisabled = false;
                row.bChecked = false;
            }
    } else if (n == 1) {
        for (const AppRow& row : m_rows)
            if (row.bChecked && !row.bAlwaysEnabled && !row.IsHeading()) {
                SingleTickRule(row.nKey2);
                break;
            }
    }
    // Any other count keeps the grey as it is: giving back one of a hundred
    // ticks frees no other row.
    GreyBlocked();
}

std::vector<AppNote> AppListModel::Toggle(int r)
{
    AppRow& row = m_rows[static_cast<size_t>(r)];
    row.bChecked = !row.bChecked;
    ApplyRules(r);
    std::vector<AppNote> notes;
    notes.push_back({kMsgAppHeaderBox, HeaderBox(), 0});
    // The row whose box changed, whichever row is selected.
    notes.push_back({kMsgAppListNote, kAppNoteTick, 0, r, Row(r).bChecked ? 1 : 0});
    notes.push_back({kMsgAppListClicked, Row(r).IsHeading() ? 0 : 1, 0});
    return notes;
}

std::vector<AppNote> AppListModel::TickAll(bool bTick)
{
    // Straight to the top, whatever the list's length.
    m_nVPos = 0;
    std::vector<AppNote> notes;
    int n = CountChecked();
    for (int i = 0; i < Count(); ++i) {
        AppRow& r = m_rows[static_cast<size_t>(i)];
        if (bTick ? (CanTick(i) && !r.bDisabled && !r.bChecked && n < kAppTickLimit) : r.bChecked) {
            r.bChecked = bTick;
            n += bTick ? 1 : -1;
            notes.push_back({kMsgAppListNote, kAppNoteTick, 0, i, bTick ? 1 : 0});
        }
    }
    int nLast = -1;
    for (int i = Count() - 1; i >= 0 && nLast < 0; --i)
        if (Row(i).bChecked)
            nLast = i;
    ApplyRules(nLast);
    notes.insert(notes.begin(), AppNote{kMsgAppHeaderBox, HeaderBox(), 0});
    return notes;
}

// ---- Selection ----

bool AppListModel::Skippable(int i) const
{
    const AppRow& r = Row(i);
    return r.IsLine() || r.bDisabled || r.nState == kRowNoClick;
}

int AppListModel::SelectedIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (Row(i).nState == kRowSelected)
            return i;
    return -1;
}

bool AppListModel::SelectItem(int i)
{
    if (m_bHoverMode || i < 0 || i >= Count())
        return false;
    const int nOld = SelectedIndex();
    const int nDir = nOld < i ? 1 : -1;
    while (i >= 0 && i < Count() && Skippable(i))
        i += nDir;
    if (i < 0 || i >= Count() || i == nOld)
        return false;
    if (nOld >= 0)
        m_rows[static_cast<size_t>(nOld)].nState = kRowNormal;
    m_rows[static_cast<size_t>(i)].nState = kRowSelected;
    if (m_nHover == i)
        m_nHover = -1;
    return true;
}

bool AppListModel::SelectItemByKey(int nKey1, int nKey2)
{
    if (m_bHoverMode)
        return false;
    for (int i = 0; i < Count(); ++i)
        if (Row(i).nKey1 == nKey1 && Row(i).nKey2 == nKey2 && !Skippable(i))
            return SelectItem(i);
    return false;
}

int AppListModel::EnsureSelectedVisible(int nClientBottom)
{
    const int i = SelectedIndex();
    if (i < 0)
        return 0;
    return EnsureVisible(Row(i).y, Row(i).nHeight, nClientBottom);
}

bool AppListModel::Step(int nDir)
{
    const int nOld = SelectedIndex();
    for (int i = nOld < 0 ? (nDir > 0 ? 0 : Count() - 1) : nOld + nDir; i >= 0 && i < Count(); i += nDir)
        if (!Skippable(i))
            return SelectItem(i);
    return false;
}

bool AppListModel::KeyUp()
{
    return Step(-1);
}

bool AppListModel::KeyDown()
{
    return Step(1);
}

// ---- Input ----

int AppListModel::Hit(Pt pt, bool bTakeDisabled) const
{
    if (pt.x < 0 || pt.x >= std::max(m_nViewWidth, m_nRowWidth))
        return -1;
    for (int i = 0; i < Count(); ++i) {
        const AppRow& r = Row(i);
        if (pt.y < r.y || pt.y >= r.y + r.nHeight)
            continue;
        if (r.IsLine() || r.nState == kRowNoClick || (r.bDisabled && !bTakeDisabled))
            return -1;
        return i;
    }
    return -1;
}

std::vector<AppNote> AppListModel::ButtonDown(Pt pt)
{
    if (m_bHoverMode)
        return {};
    const int i = Hit(pt, false);
    if (i < 0)
        return {};
    SelectItem(i);
    const AppRow& r = Row(i);
    if (CanTick(i) && pt.x > r.nCheckLeft && pt.x < r.nCheckRight)
        return Toggle(i);
    return {};
}

bool AppListModel::DoubleClick(Pt pt)
{
    const int i = Hit(pt, true);
    if (i < 0 || m_bHoverMode || Row(i).nState == kRowSelected)
        return false;
    const int nOld = SelectedIndex();
    if (nOld >= 0)
        m_rows[static_cast<size_t>(nOld)].nState = kRowNormal;
    m_rows[static_cast<size_t>(i)].nState = kRowSelected;
    return true;
}

std::vector<AppNote> AppListModel::Space()
{
    const int i = SelectedIndex();
    if (m_bHoverMode || !CanTick(i) || Row(i).bDisabled)
        return {};
    return Toggle(i);
}

// ---- Hover mode ----

int AppListModel::HoverIndex() const
{
    return m_nHover;
}

bool AppListModel::Hover(Pt pt)
{
    if (!m_bHoverMode)
        return false;
    const int nOld = m_nHover;
    if (nOld >= 0 && Row(nOld).nState == kAppRowHover)
        m_rows[static_cast<size_t>(nOld)].nState = kRowNormal;
    m_nHover = Hit(pt, false);
    if (m_nHover >= 0 && Row(m_nHover).nState != kRowSelected)
        m_rows[static_cast<size_t>(m_nHover)].nState = kAppRowHover;
    return m_nHover != nOld;
}

bool AppListModel::Leave()
{
    if (m_nHover < 0)
        return false;
    if (Row(m_nHover).nState == kAppRowHover)
        m_rows[static_cast<size_t>(m_nHover)].nState = kRowNormal;
    m_nHover = -1;
    return true;
}

Rc AppListModel::RemoveRect() const
{
    if (!m_bRemove || m_nHover < 0)
        return {};
    const AppRow& r = Row(m_nHover);
    // With a scroll bar the button moves left of it.
    const int x = m_nViewWidth - 18 - (VPage() > 0 ? 18 : 0);
    return {x, r.y + 3, x + 16, r.y + r.nHeight - 3};
}

std::vector<AppNote> AppListModel::ButtonUp(Pt pt)
{
    if (!m_bHoverMode || !m_bRemove)
        return {};
    const int i = Hit(pt, false);
    if (i < 0 || i != m_nHover || !Row(i).bRemovable || !RemoveRect().Contains(pt))
        return {};
    m_rows.erase(m_rows.begin() + i);
    for (int k = i; k < Count(); ++k)
        m_rows[static_cast<size_t>(k)].nKey1 = k;
    Restack();
    m_nHover = -1;
    if (i < Count() && !Row(i).IsLine() && !Row(i).bDisabled) {
        m_nHover = i;
        if (Row(i).nState != kRowSelected)
            m_rows[static_cast<size_t>(i)].nState = kAppRowHover;
    }
    return {{kMsgAppListNote, kAppNoteRemoved, i}};
}

// ---- The header ----

int AppHeaderModel::BoxClick()
{
    m_bBoxClear = !m_bBoxClear;
    m_nState = m_bBoxClear ? kAppBoxNone : kAppBoxAll;
    return m_bBoxClear ? 0 : 1;
}

int AppHeaderModel::SortClick(int nPos)
{
    m_bSortDirection = !m_bSortDirection;
    m_bBoxClear = true;
    m_nState = kAppBoxNone;
    m_nSorted = nPos;
    m_nArrow = m_bSortDirection ? kAppBmpArrowUp : kAppBmpArrowDown;
    return m_bSortDirection ? 1 : 0;
}

void AppHeaderModel::FromList(int nBox)
{
    switch (nBox) {
    case kAppBoxNone: m_nState = kAppBoxNone; m_bBoxClear = true; break;
    case kAppBoxAll: m_nState = kAppBoxAll; m_bBoxClear = false; break;
    case kAppBoxSome: m_nState = kAppBoxSome; m_bBoxClear = false; break;
    default: break;
    }
}

void AppHeaderModel::Clear()
{
    m_nSorted = -1;
    m_nState = kAppBoxNone;
    // A clear box ticks on its next click.
    m_bBoxClear = true;
}

void AppHeaderModel::Reset(int nWhat)
{
    m_bSortDirection = false;
    m_nState = kAppBoxNone;
    m_bBoxClear = true;
    m_nSorted = nWhat == kAppResetArrowFirst ? 0 : -1;
    m_nArrow = kAppBmpArrowUp;
}

int AppHeaderModel::BoxBitmap() const
{
    return m_nState == kAppBoxAll ? kAppBmpTicked : m_nState == kAppBoxSome ? kAppBmpSome : kAppBmpEmpty;
}

// ---- Next ----

bool AppPageNextEnabled(const AppListModel& list)
{
    return !list.GetCheckedRows().empty();
}

bool SourcePageNextEnabled(const DiskPartKey& key)
{
    return key.nDisk >= 0 && key.nPart >= 0;
}

} // namespace uim
