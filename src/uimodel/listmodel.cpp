#include "uimodel/listmodel.h"

#include <algorithm>
#include <cstdio>

namespace uim {

static bool Selectable(int nState)
{
    return nState != kRowSeparator && nState != kRowSpacer;
}

int ListModel::AddItem(const ListRow& row)
{
    ListRow r = row;
    r.y = ContentHeight();
    r.bHover = false;
    m_rows.push_back(r);
    return Count() - 1;
}

int ListModel::ContentHeight() const
{
    int n = m_nHeaderHeight;
    for (const ListRow& r : m_rows)
        n += r.nHeight;
    return n;
}

int ListModel::ItemTop(int i) const
{
    if (i < 1)
        return m_nHeaderHeight;
    if (i >= Count())
        return ContentHeight();
    return m_rows[i].y;
}

int ListModel::SelectedIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (m_rows[i].nState == kRowSelected)
            return i;
    return -1;
}

DiskPartKey ListModel::SelectedKey() const
{
    int i = SelectedIndex();
    return i < 0 ? DiskPartKey{} : m_rows[i].key;
}

std::vector<ListNote> ListModel::Notify(unsigned nMsg, DiskPartKey key)
{
    return {{nMsg, key}};
}

static void Append(std::vector<ListNote>& to, const std::vector<ListNote>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

std::vector<ListNote> ListModel::SetFocus()
{
    if (m_bFocus)
        return {};
    m_bFocus = true;
    int i = SelectedIndex();
    if (i < 0)
        return {};
    return SelectItem(i);
}

std::vector<ListNote> ListModel::TakeFocus()
{
    return SetFocus();
}

std::vector<ListNote> ListModel::SelectItem(int i)
{
    std::vector<ListNote> notes;
    if (i < 0 || i >= Count())
        return notes;
    const int nOld = SelectedIndex();
    while (!Selectable(m_rows[i].nState)) {
        i = nOld < i ? i + 1 : i - 1;
        if (i < 0 || i >= Count())
            return notes;
    }
    m_rows[i].nState = kRowSelected;
    if (nOld >= 0 && nOld != i)
        m_rows[nOld].nState = kRowNormal;
    Append(notes, TakeFocus());
    Append(notes, Notify(kMsgListSelChanged, m_rows[i].key));
    return notes;
}

std::vector<ListNote> ListModel::SelectItemByKey(DiskPartKey key)
{
    for (int i = 0; i < Count(); ++i) {
        if (m_rows[i].key == key && m_rows[i].nState == kRowNormal) {
            int nOld = SelectedIndex();
            m_rows[i].nState = kRowSelected;
            if (nOld >= 0 && nOld != i)
                m_rows[nOld].nState = kRowNormal;
        }
    }
    return TakeFocus();
}

int ListModel::HitTest(Pt pt, int nRowWidth) const
{
    for (int i = 0; i < Count(); ++i) {
        const ListRow& r = m_rows[i];
        if (Rc{0, r.y, nRowWidth, r.y + r.nHeight}.Contains(pt))
            return i;
    }
    return -1;
}

int ListModel::FirstHitSelectable(Pt pt, int nRowWidth, bool bLast) const
{
    int nHit = -1;
    for (int i = 0; i < Count(); ++i) {
        const ListRow& r = m_rows[i];
        if (Selectable(r.nState) && Rc{0, r.y, nRowWidth, r.y + r.nHeight}.Contains(pt)) {
            nHit = i;
            if (!bLast)
                break;
        }
    }
    return nHit;
}

static std::vector<ListNote> PressOn(ListModel& m, int nHit, unsigned nMsg,
                                     std::vector<ListNote> (ListModel::*byKey)(DiskPartKey),
                                     std::vector<ListNote> (ListModel::*focus)())
{
    std::vector<ListNote> notes;
    if (nHit >= 0) {
        DiskPartKey key = m.Row(nHit).key;
        Append(notes, (m.*byKey)(key));
        notes.push_back({nMsg, key});
    }
    Append(notes, (m.*focus)());
    return notes;
}

std::vector<ListNote> ListModel::LButtonDown(Pt pt, int nRowWidth)
{
    return PressOn(*this, FirstHitSelectable(pt, nRowWidth, false), kMsgListSelChanged,
                   &ListModel::SelectItemByKey, &ListModel::SetFocus);
}

std::vector<ListNote> ListModel::LButtonDblClk(Pt pt, int nRowWidth)
{
    return PressOn(*this, FirstHitSelectable(pt, nRowWidth, false), kMsgListDblClk,
                   &ListModel::SelectItemByKey, &ListModel::SetFocus);
}

std::vector<ListNote> ListModel::RButtonUp(Pt pt, int nRowWidth)
{
    std::vector<ListNote> notes;
    int i = FirstHitSelectable(pt, nRowWidth, true);
    if (i < 0)
        return notes;
    int nOld = SelectedIndex();
    m_rows[i].nState = kRowSelected;
    if (nOld >= 0 && nOld != i)
        m_rows[nOld].nState = kRowNormal;
    notes.push_back({kMsgListSelChanged, m_rows[i].key});
    notes.push_back({kMsgListRClick, m_rows[i].key});
    return notes;
}

std::vector<ListNote> ListModel::KeyUp()
{
    std::vector<ListNote> notes;
    int nSel = SelectedIndex();
    if (nSel - 1 >= 0)
        Append(notes, SelectItem(nSel - 1));
    notes.push_back({kMsgListSelChanged, SelectedKey()});
    return notes;
}

std::vector<ListNote> ListModel::KeyDown()
{
    std::vector<ListNote> notes = SelectItem(SelectedIndex() + 1);
    notes.push_back({kMsgListSelChanged, SelectedKey()});
    return notes;
}

bool ListModel::MouseMove(Pt pt, int nRowWidth)
{
    bool bChanged = MouseLeave();
    int i = HitTest(pt, nRowWidth);
    if (i >= 0) {
        m_rows[i].bHover = true;
        bChanged = true;
    }
    return bChanged;
}

bool ListModel::MouseLeave()
{
    bool bChanged = false;
    for (ListRow& r : m_rows) {
        bChanged |= r.bHover;
        r.bHover = false;
    }
    return bChanged;
}

void ListModel::LayoutV(int nClientHeight)
{
    m_nClientHeight = nClientHeight;
    int nContent = ContentHeight();
    if (nClientHeight < nContent) {
        m_nVPage = nClientHeight;
        m_nVPos = std::clamp(m_nVPos, 0, nContent - nClientHeight - 1);
    } else {
        m_nVPage = 0;
        m_nVPos = 0;
    }
}

int ListModel::VScroll(int nCode, int nTrackPos)
{
    if (m_nVPage <= 0)
        return 0;
    int nDelta = 0;
    switch (nCode) {
    case kSbLineUp: nDelta = -10; break;
    case kSbLineDown: nDelta = 10; break;
    case kSbPageUp: nDelta = -m_nVPage; break;
    case kSbPageDown: nDelta = m_nVPage; break;
    case kSbThumbTrack: nDelta = nTrackPos - m_nVPos; break;
    default: return 0;
    }
    int nNew = std::clamp(m_nVPos + nDelta, 0, std::max(0, ContentHeight() - m_nVPage));
    nDelta = nNew - m_nVPos;
    m_nVPos = nNew;
    return nDelta;
}

void ListModel::LayoutH(int nClientWidth, int nContentWidth)
{
    m_nContentWidth = nContentWidth;
    if (nClientWidth < nContentWidth) {
        m_nHPage = nClientWidth;
        m_nHPos = std::clamp(m_nHPos, 0, nContentWidth - nClientWidth - 1);
    } else {
        m_nHPage = 0;
        m_nHPos = 0;
    }
}

int ListModel::HScroll(int nCode, int nTrackPos)
{
    if (m_nHPage <= 0)
        return 0;
    int nDelta = 0;
    switch (nCode) {
    case kSbLineUp: nDelta = -10; break;
    case kSbLineDown: nDelta = 10; break;
    case kSbPageUp: nDelta = -m_nHPage; break;
    case kSbPageDown: nDelta = m_nHPage; break;
    case kSbThumbTrack: nDelta = nTrackPos - m_nHPos; break;
    default: return 0;
    }
    const int nNew = std::clamp(m_nHPos + nDelta, 0, std::max(0, m_nContentWidth - m_nHPage));
    nDelta = nNew - m_nHPos;
    m_nHPos = nNew;
    return nDelta;
}

std::wstring PartitionDisplayName(wchar_t chLetter, const std::wstring& strLabel, const std::wstring& strGap)
{
    const bool bLetter = chLetter >= L'A' && chLetter <= L'Z';
    if (bLetter)
        return std::wstring(1, chLetter) + L":" + (strLabel.empty() ? std::wstring() : strGap + strLabel);
    return strLabel.empty() ? std::wstring(L"*:") : strLabel;
}

int ColumnPreferredWidth(int nWidth96, int nCaptionWidth, int nWidestCell)
{
    return std::max({nWidth96, nCaptionWidth, nWidestCell});
}

int ListModel::Wheel(int nDelta)
{
    if (m_nVPage <= 0)
        return 0;
    return VScroll(nDelta <= 0 ? kSbLineDown : kSbLineUp, 0);
}

int ListModel::EnsureSelectedVisible(int nClientBottom)
{
    int i = SelectedIndex();
    if (i < 0)
        return 0;
    const ListRow& r = m_rows[i];
    int H = m_nHeaderHeight;
    if (r.y >= m_nVPos + H && r.y + r.nHeight <= m_nVPos + nClientBottom)
        return 0;
    int nDelta = r.y < m_nVPos + H ? r.y - m_nVPos - H : r.y + r.nHeight - (m_nVPos + nClientBottom);
    m_nVPos += nDelta;
    return nDelta;
}

std::vector<int> FitColumns(const std::vector<int>& anPreferred, const std::vector<int>& anOrder,
                            int nHeaderWidth, bool bNoToggle, bool bFixedWidths)
{
    std::vector<int> widths = anPreferred;
    const int nLimit = nHeaderWidth - 310;
    if (bNoToggle || bFixedWidths || nLimit <= 0)
        return widths;
    int nSum = 0;
    for (size_t k = 0; k < widths.size(); ++k) {
        size_t i = k < anOrder.size() ? static_cast<size_t>(anOrder[k]) : k;
        if (i >= widths.size())
            continue;
        if (nSum + widths[i] > nLimit)
            widths[i] = std::max(0, nLimit - nSum);
        nSum += widths[i];
    }
    return widths;
}

int ViewSwitchX(int nHeaderRight, bool bVScrollShown, int nHScroll)
{
    return nHeaderRight - (bVScrollShown ? 26 : 43) - nHScroll;
}

int ColumnToggleX(int nVisibleWidth)
{
    return nVisibleWidth + 12;
}

RingFacts UsageRing(int64_t nUsed, int64_t nTotal, int nBytesPerSector)
{
    RingFacts f;
    if (nTotal > 0) {
        float fShare = static_cast<float>(nUsed) / static_cast<float>(nTotal);
        f.nPercent = std::clamp(static_cast<int>(fShare * 100.0f), 0, 100);
    }
    const double dGiB = 1073741824.0;
    f.dUsedGb = static_cast<double>(nUsed) * nBytesPerSector / dGiB;
    f.dTotalGb = static_cast<double>(nTotal) * nBytesPerSector / dGiB;
    return f;
}

std::wstring UsageRingText(const std::wstring& strCaption, const RingFacts& f)
{
    char sz[96];
    std::snprintf(sz, sizeof sz, ": %0.2fGB/%0.2fGB", f.dUsedGb, f.dTotalGb);
    std::wstring s = strCaption;
    for (const char* p = sz; *p; ++p)
        s += static_cast<wchar_t>(*p);
    return s;
}

Rc UsageRingRect(int nClientRight, int nVPos)
{
    return {nClientRight - 260, nVPos + 70, nClientRight - 40, nVPos + 290};
}

Rc UsageRingTextRect(int nClientRight, int nClientTop, int nVPos)
{
    int nTop = nClientTop + nVPos + 300;
    return {nClientRight - 260, nTop, nClientRight - 40, nTop + 30};
}

Color ListRowGround(int nState, bool bHover, bool bListFocused)
{
    if (nState == kRowSelected)
        return bListFocused ? Rgb(222, 236, 255) : Rgb(205, 226, 255);
    if (bHover)
        return Rgb(233, 244, 255);
    return Rgb(255, 255, 255);
}

int UsageLineEnd(int nRowWidth, float fUsedRatio)
{
    float f = std::clamp(fUsedRatio, 0.0f, 1.0f);
    return std::clamp(5 + static_cast<int>(nRowWidth * f), 5, std::max(5, nRowWidth));
}

int DriveIconBitmap(bool bSelected, bool bListFocused)
{
    if (!bSelected)
        return 5305;
    return bListFocused ? 5306 : 5304;
}

} // namespace uim
