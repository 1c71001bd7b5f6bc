/*
 * Keeps the rows of a list with varying heights and the columns of its header, and turns mouse,
 * key and scroll input into row states and notes for the caller. Row, box and button rectangles
 * are in content coordinates, which start at the header's top and ignore scrolling; the remove
 * rectangle is in client coordinates. Anchor, focus and hover are remembered by row id, because
 * indexes shift when a row is removed. ButtonUp relies on rectangles that an earlier Hover left
 * behind.
 */
#include "uimodel/commonlist.h"

#include <algorithm>

namespace uim {

namespace {

// Shortens a scroll step so that the position stays between 0 and content minus page. With content
// 500, page 200 and position 280, a step of 40 comes back as 20, since 300 is the last position.
int CommonClampDelta(int nPos, int nDelta, int nContent, int nPage)
{
    const int nMax = std::max(0, nContent - nPage);
    if (nPos + nDelta < 0)
        return -nPos;
    if (nPos + nDelta > nMax)
        return nMax - nPos;
    return nDelta;
}

} // namespace

void CommonListModel::SetColumns(const std::vector<int>& widths)
{
    m_widths = widths;
    PlaceBoxes();
    Pages();
}

int CommonListModel::RowWidth() const
{
    int n = 0;
    for (int w : m_widths)
        n += w;
    return n;
}

int CommonListModel::AddItem(const CommonRow& row)
{
    // The caller's id and button fields are overwritten: ids come from a running counter that
    // DeleteAllItems leaves alone, so an id held from before a clear cannot match a newer row.
    CommonRow r = row;
    r.nId = m_nNextId++;
    r.rcButton = {};
    r.bButtonHot = false;
    m_rows.push_back(r);
    Restack();
    Pages();
    return Count() - 1;
}

void CommonListModel::DeleteAllItems()
{
    m_rows.clear();
    m_nAnchorId = m_nFocusId = -1;
    m_rcRemove = {};
    m_nHPos = m_nVPos = 0;
    Pages();
}

int CommonListModel::IndexOfId(int nId) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_rows[static_cast<size_t>(i)].nId == nId)
            return i;
    return -1;
}

void CommonListModel::Restack()
{
    // Rows start below the header, so a row's y already includes the header height;
    // EnsureSelectedVisible counts on that.
    int y = m_nHeader;
    for (CommonRow& r : m_rows) {
        r.y = y;
        y += r.nHeight;
    }
    PlaceBoxes();
}

void CommonListModel::PlaceBoxes()
{
    const int nFirst = m_widths.empty() ? 0 : m_widths.front();
    for (CommonRow& r : m_rows) {
        r.rcCheck = {};
        if (!r.HasBox() || nFirst <= 0)
            continue;
        // A nonzero indent shifts the box by the indent less 20: inset 5 and indent 40 give left
        // 25, and the box is drawn at x 12.
        int nLeft = r.nInset;
        if (r.nIndent != 0)
            nLeft += r.nIndent - 20;
        // The hit area is the box as drawn (at left - 13, top + 5) with a
        // little room around it, wherever the icon and the text go.
        const int x = nLeft - 13;
        r.rcCheck = {x - 3, r.y + 2, x + m_szBox.cx + 3, r.y + 5 + m_szBox.cy + 3};
    }
}

int CommonListModel::ContentHeight() const
{
    int n = m_nHeader;
    for (const CommonRow& r : m_rows)
        n += r.nHeight;
    return n;
}

bool CommonListModel::Selectable(int i) const
{
    const CommonRow& r = Row(i);
    return !r.IsLine() && !r.IsDisabled();
}

int CommonListModel::SelectedIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (Row(i).nState == kRowSelected)
            return i;
    return -1;
}

std::vector<int> CommonListModel::SelectedRows() const
{
    std::vector<int> v;
    for (int i = 0; i < Count(); ++i)
        if (Row(i).nState == kRowSelected)
            v.push_back(i);
    return v;
}

int CommonListModel::HoverIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (Row(i).nState == kCommonRowHover)
            return i;
    return -1;
}

void CommonListModel::Pages()
{
    const int nWidth = RowWidth();
    const int nHeight = ContentHeight();
    // A page of 0 means that the content fits on that axis, an exact fit included. Wheel, Recalc
    // and ButtonUp read it that way.
    m_nHPage = m_szClient.cx < nWidth ? m_szClient.cx : 0;
    m_nVPage = m_szClient.cy < nHeight ? m_szClient.cy : 0;
}

void CommonListModel::Recalc()
{
    // The pages must be fresh before the positions are clamped against them.
    Pages();
    // A list that now fits shows its start: no bar is left to scroll back with.
    m_nHPos = m_nHPage > 0 ? std::clamp(m_nHPos, 0, RowWidth() - m_nHPage) : 0;
    m_nVPos = m_nVPage > 0 ? std::clamp(m_nVPos, 0, ContentHeight() - m_nVPage) : 0;
}

int CommonListModel::HScroll(int nCode, int nTrack)
{
    int d = 0;
    switch (nCode) {
    case kSbLineUp: d = -kCommonHLineStep; break;
    case kSbLineDown: d = kCommonHLineStep; break;
    case kSbPageUp: d = -m_nHPage; break;
    case kSbPageDown: d = m_nHPage; break;
    // The track value is an absolute position; turning it into a distance lets it share the clamp
    // with the other codes. The return value is the distance really moved, which may be 0.
    case kSbThumbTrack: d = nTrack - m_nHPos; break;
    default: return 0;
    }
    d = CommonClampDelta(m_nHPos, d, RowWidth(), m_nHPage);
    m_nHPos += d;
    return d;
}

int CommonListModel::VScroll(int nCode, int nTrack)
{
    int d = 0;
    switch (nCode) {
    case kSbLineUp: d = -kCommonLineStep; break;
    case kSbLineDown: d = kCommonLineStep; break;
    case kSbPageUp: d = -m_nVPage; break;
    case kSbPageDown: d = m_nVPage; break;
    case kSbThumbTrack: d = nTrack - m_nVPos; break;
    default: return 0;
    }
    d = CommonClampDelta(m_nVPos, d, ContentHeight(), m_nVPage);
    m_nVPos += d;
    return d;
}

int CommonListModel::Wheel(int nDelta)
{
    if (m_nVPage <= 0)
        return 0;
    return VScroll(nDelta <= 0 ? kSbLineDown : kSbLineUp, 0);
}

int CommonListModel::EnsureSelectedVisible()
{
    const int i = SelectedIndex();
    if (i < 0)
        return 0;
    const CommonRow& r = Row(i);
    const int h = m_nHeader;
    const int H = m_szClient.cy;
    int d = 0;
    // The header covers the top of the view, so a row counts as visible only from position plus
    // header height down. With header 20, client height 100 and position 0, a row at y 120 of
    // height 20 ends at 140 and moves the position to 40.
    if (r.y >= m_nVPos + h && r.y + r.nHeight <= m_nVPos + H)
        return 0;
    if (r.y < m_nVPos + h)
        d = r.y - m_nVPos - h;
    else
        d = std::max(0, r.y + r.nHeight - H - m_nVPos);
    m_nVPos = std::max(0, m_nVPos + d);
    return d;
}

int CommonListModel::Hit(Pt p) const
{
    for (int i = 0; i < Count(); ++i) {
        const CommonRow& r = Row(i);
        // The wider of view and columns is used, so the blank space right of the last column still
        // hits the row. A separator or disabled row takes the point but reports -1.
        if (p.x >= 0 && p.x < std::max(m_nViewWidth, RowWidth()) && p.y >= r.y && p.y < r.y + r.nHeight)
            return Selectable(i) ? i : -1;
    }
    return -1;
}

Rc CommonListModel::ButtonRect(int i) const
{
    const CommonRow& r = Row(i);
    if (r.nState != kCommonRowHover || !r.bShowButton)
        return {};
    // The button follows the visible right end, or the row's end when the
    // row is narrower than the view.
    const int nRight = RowWidth() < m_nViewWidth ? m_nViewWidth : m_nHPos + m_nViewWidth;
    // For a view 300 wide scrolled by 50 over columns 500 wide, the button spans x 335 to 350 in
    // content coordinates, which keeps it at the right edge of the view.
    return {nRight - 15, r.y + 2, nRight, r.y + r.nHeight - 2};
}

void CommonListModel::RefreshButtons()
{
    // Only a hovered row shows its button; a row that was hovered loses it.
    for (int i = 0; i < Count(); ++i) {
        RowRef(i).rcButton = ButtonRect(i);
        if (Row(i).rcButton.IsEmpty())
            RowRef(i).bButtonHot = false;
    }
}

bool CommonListModel::Hover(Pt p)
{
    bool bChanged = false;
    const int nOld = HoverIndex();
    // The old hover is dropped before the hit test, so moving within one row also reports a
    // change.
    if (nOld >= 0) {
        RowRef(nOld).nState = kRowNormal;
        RowRef(nOld).rcButton = {};
        bChanged = true;
    }
    const int i = Hit(p);
    m_rcRemove = {};
    if (i < 0)
        return bChanged;
    CommonRow& r = RowRef(i);
    if (r.nState != kRowSelected) {
        r.nState = kCommonRowHover;
        r.rcButton = ButtonRect(i);
        r.bButtonHot = r.rcButton.Contains(p);
        bChanged = true;
    }
    // Scrolling is subtracted here, unlike for the row button. That is why ButtonUp takes the
    // point in both coordinate systems.
    if (!m_bRemoveDisabled && r.bRemovable)
        m_rcRemove = {m_nRemoveEdgeX - 18, r.y - m_nVPos + 3, m_nRemoveEdgeX - 2, r.y - m_nVPos + 3 + r.nHeight};
    // A selected row never takes the hover state, so the id is what records that the mouse is over
    // it.
    m_nHoverId = r.nId;
    return bChanged;
}

bool CommonListModel::Leave()
{
    m_rcRemove = {};
    m_nHoverId = -1;
    const int i = HoverIndex();
    if (i < 0)
        return false;
    RowRef(i).nState = kRowNormal;
    RowRef(i).rcButton = {};
    return true;
}

bool CommonListModel::ApplyRange()
{
    const int a = IndexOfId(m_nAnchorId);
    const int f = IndexOfId(m_nFocusId);
    // The anchor alone is no range: the click toggles it as any other.
    if (a < 0 || f < 0 || a == f)
        return false;
    const int lo = std::min(a, f), hi = std::max(a, f);
    // The range replaces the old selection: rows outside it and disabled rows inside it go back to
    // normal. With anchor 2, focus 5 and row 4 disabled, rows 2, 3 and 5 end up selected.
    for (int i = 0; i < Count(); ++i) {
        if (Row(i).IsLine())
            continue;
        RowRef(i).nState = i >= lo && i <= hi && Selectable(i) ? kRowSelected : kRowNormal;
    }
    return true;
}

std::vector<CommonNote> CommonListModel::CheckClicked(int r, CommonKeys keys)
{
    std::vector<CommonNote> notes;
    CommonRow& row = RowRef(r);
    if (row.pCheck) {
        *row.pCheck = *row.pCheck ? 0 : 1;
        // A box of a selected row, clicked with Shift or Ctrl, speaks for the whole selection.
        if ((keys.bShift || keys.bCtrl) && row.nState == kRowSelected)
            for (int i = 0; i < Count(); ++i) {
                CommonRow& o = RowRef(i);
                // The other boxes copy the clicked box's new value instead of flipping, so a mixed
                // selection becomes uniform.
                if (i != r && o.nState == kRowSelected && o.pCheck && o.HasBox() && !o.IsDisabled())
                    *o.pCheck = *row.pCheck;
            }
    }
    notes.push_back({kCommonNoteCheck, r});
    return notes;
}

std::vector<CommonNote> CommonListModel::ButtonUp(Pt p, Pt ptClient, CommonKeys keys)
{
    std::vector<CommonNote> notes;
    const int r = Hit(p);
    for (int i = 0; i < Count(); ++i)
        if (i != r && !Row(i).IsLine() && !keys.bCtrl)
            RowRef(i).nState = kRowNormal;
    if (r < 0) {
        RefreshButtons();
        return notes;
    }
    // Both tests use the stored rectangles before RefreshButtons recomputes them; once the row is
    // selected, its button rectangle is empty.
    const bool bInCheck = Row(r).rcCheck.Contains(p);
    const bool bInButton = Row(r).rcButton.Contains(p);
    const int nId = Row(r).nId;
    // A plain click moves the anchor, while a Shift click keeps it and moves only the focus. A
    // click on a box moves neither, so a later Shift click still extends from the same row.
    if ((!keys.bShift || IndexOfId(m_nAnchorId) < 0) && !bInCheck)
        m_nAnchorId = nId;
    if (!bInCheck)
        m_nFocusId = nId;
    // The loop above cleared the other rows; this brings the range back before CheckClicked looks
    // for selected rows.
    const bool bRange = keys.bShift && ApplyRange();
    // Clicking a selected row deselects it to hover rather than normal, as the mouse is still over
    // it.
    if (!bInCheck && !bInButton)
        RowRef(r).nState = Row(r).nState == kRowSelected ? kCommonRowHover : kRowSelected;
    Rc rcRemove = m_rcRemove;
    RefreshButtons();
    if (m_nVPage > 0) {
        // Only the local copy moves: a stored rectangle from x 282 to 298 is tested as 264 to 280.
        rcRemove.left -= 18;
        rcRemove.right -= 18;
    }
    if (Row(r).bRemovable && !m_bRemoveDisabled && m_nHoverId == nId && rcRemove.Contains(ptClient)) {
        // Read before the erase, because afterwards index r names the next row or none.
        const int nHeight = Row(r).nHeight;
        m_rows.erase(m_rows.begin() + r);
        for (int i = r; i < Count(); ++i) {
            // The first key of each later row is set to its new index, so a key kept from before
            // the removal may name another row.
            RowRef(i).nKey1 = i;
            // Later rows close the gap the removed row leaves, whatever their own heights.
            RowRef(i).y -= nHeight;
        }
        if (m_nAnchorId == nId)
            m_nAnchorId = -1;
        if (m_nFocusId == nId)
            m_nFocusId = -1;
        m_nHoverId = -1;
        // Emptied so that the next removal waits for a new Hover, although the row that slid up is
        // marked as hovered.
        m_rcRemove = {};
        if (r < Count() && Selectable(r)) {
            RowRef(r).nState = kCommonRowHover;
            m_nHoverId = Row(r).nId;
        }
        // The boxes follow the new y values, and Recalc pulls the scroll position back if the
        // content became too short for it.
        PlaceBoxes();
        Recalc();
        RefreshButtons();
        notes.push_back({kCommonNoteRemoved, r});
        return notes;
    }
    if (bInCheck && Row(r).HasBox()) {
        std::vector<CommonNote> v = CheckClicked(r, keys);
        notes.insert(notes.end(), v.begin(), v.end());
    }
    if (bInButton && !keys.bShift && !keys.bCtrl)
        notes.push_back({kCommonNoteButton, r});
    // The toggle above turned the clicked row, just selected by the range, back to hover; applying
    // the range again selects it.
    if (bRange)
        ApplyRange();
    RefreshButtons();
    return notes;
}

// Selects on the press and ignores Shift and Ctrl. Passing one click to both this and ButtonUp
// would undo it: the row goes from selected to hover and its box flips twice.
std::vector<CommonNote> CommonListModel::ButtonDown(Pt p)
{
    std::vector<CommonNote> notes;
    const int r = Hit(p);
    for (int i = 0; i < Count(); ++i)
        if (!Row(i).IsLine())
            RowRef(i).nState = i == r ? kRowSelected : kRowNormal;
    RefreshButtons();
    if (r < 0)
        return notes;
    m_nAnchorId = m_nFocusId = Row(r).nId;
    if (Row(r).rcCheck.Contains(p) && Row(r).HasBox() && Row(r).pCheck)
        notes = CheckClicked(r, {});
    return notes;
}

bool CommonListModel::SelectItemByKey(int nKey1, int nKey2)
{
    if (m_bHoverMode)
        return false;
    for (int i = 0; i < Count(); ++i) {
        const CommonRow& r = Row(i);
        // Only a row in the normal state matches, so asking for the row that is already selected
        // returns false and true means the selection changed.
        if (r.nKey1 != nKey1 || r.nKey2 != nKey2 || r.nState != kRowNormal || !Selectable(i))
            continue;
        const int nOld = SelectedIndex();
        if (nOld >= 0)
            RowRef(nOld).nState = kRowNormal;
        RowRef(i).nState = kRowSelected;
        m_nAnchorId = m_nFocusId = r.nId;
        return true;
    }
    return false;
}

bool CommonListModel::KeyStep(int nDir)
{
    int i = FocusIndex();
    if (i < 0)
        i = SelectedIndex();
    // nDir must be 1 or -1, as the loop advances by it. Without focus or selection the walk starts
    // at the first row going down and at the last going up. If no selectable row follows, the
    // selection stays as it was.
    for (int j = i < 0 ? (nDir > 0 ? 0 : Count() - 1) : i + nDir; j >= 0 && j < Count(); j += nDir) {
        if (!Selectable(j))
            continue;
        for (int k = 0; k < Count(); ++k)
            if (!Row(k).IsLine())
                RowRef(k).nState = k == j ? kRowSelected : kRowNormal;
        m_nAnchorId = m_nFocusId = Row(j).nId;
        return true;
    }
    return false;
}

std::vector<CommonNote> CommonListModel::Space(CommonKeys keys)
{
    int i = FocusIndex();
    if (i < 0)
        i = SelectedIndex();
    if (i < 0 || !Selectable(i) || !Row(i).HasBox())
        return {};
    return CheckClicked(i, keys);
}

// ---- The header ----

void CommonHeaderModel::SetColumns(const std::vector<Rc>& rects, const std::vector<int>& order)
{
    m_rects = rects;
    m_order = order;
}

Rc CommonHeaderModel::PlaceImage(int nCaptionLeft, int nCaptionWidth, int nTop, int nBottom)
{
    if (m_nImageState == kCommonImageNone)
        m_rcImage = {};
    else
        m_rcImage = {nCaptionLeft + 15 + nCaptionWidth, nTop + 3, nCaptionLeft + 30 + nCaptionWidth, nBottom - 5};
    return m_rcImage;
}

void CommonHeaderModel::ButtonDown(Pt pt)
{
    const int n = static_cast<int>(m_rects.size());
    // The column count stands for a press outside the columns; MouseMove and ReleaseX then apply
    // no width limit.
    m_nPressed = n;
    for (int i = 0; i < n; ++i) {
        Rc rc = m_rects[static_cast<size_t>(i)];
        // The reach past the right edge lets a divider be grabbed from either side. With columns 0
        // to 100 and 100 to 200, a press at 105 belongs to the first, as the lower index wins.
        rc.right += 10;
        if (rc.Contains(pt)) {
            m_nPressed = i;
            return;
        }
    }
}

bool CommonHeaderModel::MouseMove(Pt pt, bool bButtonDown)
{
    const int n = static_cast<int>(m_rects.size());
    m_nHot = -1;
    for (int i = 0; i < n && m_nHot < 0; ++i)
        if (m_rects[static_cast<size_t>(i)].Contains(pt))
            m_nHot = i;
    if (m_nImageState != kCommonImageNone) {
        if (m_rcImage.Contains(pt)) {
            // Adding 3 marks the image as hot and subtracting 3 restores it; the check keeps
            // repeated moves from adding twice.
            if (m_nImageState < 3)
                m_nImageState += 3;
            m_nHot = -1;
        } else if (m_nImageState >= 3) {
            m_nImageState -= 3;
        }
    }
    if (!bButtonDown || m_nPressed < 0 || m_nPressed >= n)
        return true;
    // False tells the caller that the drag would make the column too narrow. With left 100 and
    // minimum 30, x 130 is refused and 131 accepted, the same limit ReleaseX enforces.
    return pt.x > m_rects[static_cast<size_t>(m_nPressed)].left + m_nMinWidth;
}

int CommonHeaderModel::ReleaseX(int x) const
{
    const int n = static_cast<int>(m_rects.size());
    if (m_nPressed < 0 || m_nPressed >= n)
        return x;
    return std::max(x, m_rects[static_cast<size_t>(m_nPressed)].left + m_nMinWidth + 1);
}

CommonHeaderClick CommonHeaderModel::ButtonUp(Pt pt) const
{
    for (size_t k = 0; k < m_order.size(); ++k) {
        const int i = m_order[k];
        // The image belongs to the first column in display order and is tested before the column
        // itself, so it wins where they overlap.
        if (k == 0 && m_nImageState != kCommonImageNone && m_rcImage.Contains(pt))
            return {i, 0};
        if (i < 0 || i >= static_cast<int>(m_rects.size()))
            continue;
        Rc rc = m_rects[static_cast<size_t>(i)];
        // Ten pixels at each side are left to the dividers, so a release there is not reported as
        // a column click.
        rc.left += 10;
        rc.right -= 10;
        if (rc.Contains(pt))
            return {i, 1};
    }
    return {};
}

} // namespace uim
