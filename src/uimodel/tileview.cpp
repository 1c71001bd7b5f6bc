#include "uimodel/tileview.h"

#include <algorithm>
#include <cwchar>

#include "uimodel/listmodel.h"

namespace uim {

namespace {

// The scroll codes of both views move by a line, a page or to the thumb,
// never out of [0, content - page].
int TileScrollDelta(int nCode, int nTrack, int nLine, int nPos, int nPage, int nContent)
{
    int d = 0;
    switch (nCode) {
    case kSbLineUp: d = -nLine; break;
    case kSbLineDown: d = nLine; break;
    case kSbPageUp: d = -nPage; break;
    case kSbPageDown: d = nPage; break;
    case kSbThumbTrack: d = nTrack - nPos; break;
    default: return 0;
    }
    if (nContent < nPage)
        return 0;
    if (nPos + d < 0)
        d = -nPos;
    else if (nPos + d > nContent - nPage)
        d = nContent - nPage - nPos;
    return d;
}

std::wstring TileSizeText(uint64_t b, bool bTera)
{
    wchar_t sz[56] = {};
    const double v = static_cast<double>(b);
    if (b < 1024)
        std::swprintf(sz, 56, L"%.2f B", v);
    else if (b < 1048576)
        std::swprintf(sz, 56, L"%.2f KB", v / 1024.0);
    else if (b < 1073741824)
        std::swprintf(sz, 56, L"%.2f MB", v / 1048576.0);
    else if (bTera && v / 1073741824.0 > 1024.0)
        std::swprintf(sz, 56, L"%.2f TB", v / 1073741824.0 / 1024.0);
    else
        std::swprintf(sz, 56, L"%.2f GB", v / 1073741824.0);
    return sz;
}

} // namespace

std::wstring FormatByteSize(uint64_t nBytes)
{
    return TileSizeText(nBytes, true);
}

std::wstring FormatItemSize(uint64_t nBytes)
{
    return TileSizeText(nBytes, false);
}

// ---- The tile view ----

int TileViewModel::Add(const TileItem& item)
{
    m_items.push_back(item);
    return Count() - 1;
}

bool TileViewModel::Layout(const Rc& rc)
{
    if (rc.right - rc.left < 60)
        return false;
    m_rcClient = rc;
    int y = 0, c = 0, e = 0;
    const int nEdge = m_nContentHeight < m_nPage ? rc.right - 23 : rc.right - 6;
    for (size_t i = 0; i < m_items.size(); ++i) {
        TileItem& it = m_items[i];
        Rc r;
        if (it.nKind == kTileHeader) {
            int top = rc.top + y;
            if (i > 0)
                top += m_items[i - 1].nKind == kTileDivider ? 2 : m_nTileHeight;
            r = {rc.left, top, nEdge, top + m_nHeaderHeight};
            y = r.bottom;
            c = e = 0;
        } else if (it.nKind == kTileDivider) {
            const int top = rc.top + y + (it.bExpanded ? m_nTileHeight : 0);
            r = {rc.left, top, nEdge, top + 2};
            y = r.bottom;
            c = e = 0;
        } else if (it.bExpanded) {
            int left = 0, top = 0;
            if (rc.right - m_nTileWidth - e < 1) {
                left = 20;
                top = rc.top + y + m_nTileHeight;
                y = top;
                c = 1;
            } else {
                left = 20 + c * m_nTileWidth;
                top = rc.top + y;
                ++c;
            }
            r = {left, top, left + m_nTileWidth, top + m_nTileHeight};
            e = r.right;
        }
        it.rcItem = r;
        it.rcFrame = r;
        it.rcToggle = {};
        if (it.nKind == kTileFolder && !r.IsEmpty())
            it.rcFrame = {r.left + 10, r.top, r.right - 5, r.bottom - 14};
        if (it.nKind == kTileHeader) {
            it.rcToggle = {r.right - 34, r.top + 8, r.right - 16, r.top + 26};
            SetHeaderCaptionWidth(static_cast<int>(i), it.nCaptionWidth);
        }
    }
    if (!m_items.empty() && m_items.back().bExpanded)
        y += m_nTileHeight;
    m_nPage = rc.bottom - rc.top;
    m_nContentHeight = y;
    if (m_nContentHeight < m_nPage)
        m_nVPos = 0;
    return true;
}

void TileViewModel::SetHeaderCaptionWidth(int i, int nWidth)
{
    TileItem& it = ItemRef(i);
    it.nCaptionWidth = nWidth;
    const Rc& r = it.rcItem;
    it.rcCheckHit = {r.left + 30, r.top + 10, r.left + 45 + nWidth, r.top + 22};
}

int TileViewModel::VScroll(int nCode, int nTrack)
{
    const int d = TileScrollDelta(nCode, nTrack, m_nTileHeight, m_nVPos, m_nPage, m_nContentHeight);
    m_nVPos += d;
    return d;
}

int TileViewModel::Wheel(int nDelta)
{
    if (m_nPage <= 0)
        return 0;
    return VScroll(nDelta <= 0 ? kSbLineDown : kSbLineUp, 0);
}

void TileViewModel::UpdateGroupChecks()
{
    for (int h = 0; h < Count(); ++h) {
        if (Item(h).nKind != kTileHeader)
            continue;
        // Dividers carry no tick: only the group's tiles decide.
        int n = 0, k = 0;
        for (int i = h + 1; i < Count() && Item(i).nKind != kTileHeader; ++i) {
            if (Item(i).nKind == kTileDivider)
                continue;
            ++n;
            if (Item(i).nCheck == kTileTicked)
                ++k;
        }
        ItemRef(h).nCheck = k == n ? kTileTicked : k == 0 ? kTileClear : kTileSome;
    }
}

bool TileViewModel::MouseMove(Pt p)
{
    bool bChanged = false;
    for (TileItem& it : m_items) {
        const bool bHot = it.bHot, bCheckHot = it.bCheckHot;
        if (!it.rcItem.Contains(p)) {
            it.bHot = false;
            it.bCheckHot = false;
        } else if (it.nKind == kTileHeader) {
            it.bHot = it.rcToggle.Contains(p);
        } else if (it.nKind == kTileFolder && it.rcFrame.Contains(p)) {
            it.bHot = true;
            it.bCheckHot = it.rcFrame.Contains(p);
        } else {
            it.bHot = false;
        }
        bChanged = bChanged || bHot != it.bHot || bCheckHot != it.bCheckHot;
    }
    return bChanged;
}

void TileViewModel::Leave()
{
    for (TileItem& it : m_items)
        it.bHot = it.bCheckHot = false;
}

std::vector<TileNote> TileViewModel::ButtonUp(Pt p, bool* pRelaid)
{
    std::vector<TileNote> notes;
    if (pRelaid)
        *pRelaid = false;
    for (int i = 0; i < Count(); ++i) {
        TileItem& it = ItemRef(i);
        if (!it.rcItem.Contains(p))
            continue;
        if (it.nKind == kTileFolder) {
            if (it.rcFrame.Contains(p)) {
                it.nCheck = it.nCheck == kTileClear ? kTileTicked : kTileClear;
                notes.push_back({i, it.nCheck});
            } else {
                notes.push_back({i, -1});
            }
            break;
        }
        if (it.nKind != kTileHeader)
            break;
        if (it.rcToggle.Contains(p)) {
            it.bExpanded = !it.bExpanded;
            for (int j = i + 1; j < Count() && Item(j).nKind != kTileHeader; ++j)
                ItemRef(j).bExpanded = it.bExpanded;
            Layout(m_rcClient);
            if (pRelaid)
                *pRelaid = true;
            break;
        }
        if (it.rcCheckHit.Contains(p)) {
            it.nCheck = it.nCheck == kTileClear ? kTileTicked : kTileClear;
            for (int j = i + 1; j < Count() && Item(j).nKind != kTileHeader; ++j)
                if (Item(j).nKind == kTileFolder)
                    ItemRef(j).nCheck = it.nCheck;
            break;
        }
        // Elsewhere on a header the search goes on.
    }
    UpdateGroupChecks();
    return notes;
}

double TileViewModel::UsedRatio(uint64_t nUsed, uint64_t nTotal)
{
    if (nTotal == 0)
        return 0.0;
    return static_cast<double>(nUsed) / static_cast<double>(nTotal);
}

int TileViewModel::BarFillRight(const Rc& rcFrame, double r)
{
    // A used count above the total still ends at the bar's edge.
    const double f = std::clamp(r, 0.0, 1.0);
    return rcFrame.left + 33 + static_cast<int>((rcFrame.right - rcFrame.left - 55) * f);
}

const wchar_t* TileViewModel::NameKey(const std::wstring& strName)
{
    if (strName.find(L"Desktop") != std::wstring::npos)
        return L"5410";
    if (strName.find(L"Documents") != std::wstring::npos)
        return L"5411";
    if (strName.find(L"Downloads") != std::wstring::npos)
        return L"5412";
    return nullptr;
}

// ---- The grouped size list ----

int SizeGroupsModel::Add(const SizeRow& row)
{
    m_rows.push_back(row);
    return Count() - 1;
}

bool SizeGroupsModel::Layout(const Rc& rc)
{
    if (rc.right - rc.left < 60)
        return false;
    m_rcClient = rc;
    int y = 0;
    bool bShown = true;
    const int nEdge = (m_nContentHeight < m_nPage || m_nContentHeight == 0) ? rc.right - 17 : rc.right;
    for (SizeRow& r : m_rows) {
        if (r.nKind == kSizeRowGroup)
            bShown = true;
        Rc it{rc.left, rc.top + y, nEdge, rc.top + y + m_nRowHeight};
        if ((r.nKind != kSizeRowGroup && r.bCollapsed) || !bShown)
            it = {};
        if (r.nKind == kSizeRowMore)
            bShown = false;
        r.rcItem = it;
        r.rcName = r.rcMore = r.rcCheck = r.rcToggle = r.rcLink = {};
        if (it.IsEmpty())
            continue;
        y = it.bottom;
        if (r.nKind == kSizeRowGroup) {
            r.rcName = {it.left + 20, it.top + 7, it.right - 150, it.bottom - 7};
            r.rcToggle = {it.right - 25, it.top + 7, it.right - 9, it.top + 23};
            const int t = it.top + (m_nRowHeight - 13) / 2;
            r.rcCheck = {it.left + 3, t - 1, it.left + 18, t + 14};
        } else if (r.nKind == kSizeRowMore) {
            r.rcMore = {it.left + 20, it.top, it.right, it.bottom};
        } else {
            r.rcLink = {it.left + 40, it.top + 4, it.right - 150, it.bottom - 4};
        }
    }
    m_nPage = rc.bottom - rc.top;
    m_nContentHeight = y;
    if (m_nContentHeight < m_nPage)
        m_nVPos = 0;
    return true;
}

int SizeGroupsModel::VScroll(int nCode, int nTrack)
{
    const int d = TileScrollDelta(nCode, nTrack, 10, m_nVPos, m_nPage, m_nContentHeight);
    m_nVPos += d;
    return d;
}

int SizeGroupsModel::Wheel(int nDelta)
{
    if (m_nPage <= 0)
        return 0;
    return VScroll(nDelta <= 0 ? kSbLineDown : kSbLineUp, 0);
}

std::vector<int> SizeGroupsModel::ShownRows() const
{
    std::vector<int> v;
    for (int i = 0; i < Count(); ++i)
        if (!Row(i).rcItem.IsEmpty())
            v.push_back(i);
    return v;
}

std::wstring SizeGroupsModel::GroupName(const std::wstring& strPath)
{
    const size_t n = strPath.rfind(L'\\');
    return n == std::wstring::npos ? strPath : strPath.substr(n + 1);
}

std::wstring SizeGroupsModel::TipAt(Pt p) const
{
    for (const SizeRow& r : m_rows) {
        if (r.rcItem.IsEmpty() || !r.rcItem.Contains(p))
            continue;
        if (r.nKind == kSizeRowGroup && r.rcName.Contains(p))
            return r.strPath;
        if (r.nKind == kSizeRowEntry && r.rcLink.Contains(p))
            return r.strLinkText.empty() ? r.strPath : r.strLinkText;
        return std::wstring();
    }
    return std::wstring();
}

bool SizeGroupsModel::MouseMove(Pt p)
{
    bool bChanged = false;
    for (SizeRow& r : m_rows) {
        if (r.rcItem.IsEmpty())
            continue;
        const bool bHover = r.bHover, bHot = r.bHot;
        if (!r.rcItem.Contains(p)) {
            r.bHover = r.bHot = false;
        } else {
            r.bHover = true;
            r.bHot = r.nKind == kSizeRowGroup ? r.rcToggle.Contains(p)
                   : r.nKind == kSizeRowMore  ? r.rcMore.Contains(p)
                                              : r.rcLink.Contains(p);
        }
        bChanged = bChanged || bHover != r.bHover || bHot != r.bHot;
    }
    return bChanged;
}

std::vector<SizeNote> SizeGroupsModel::ButtonUp(Pt p)
{
    std::vector<SizeNote> notes;
    for (int i = 0; i < Count(); ++i) {
        SizeRow& r = RowRef(i);
        if (r.rcItem.IsEmpty() || !r.rcItem.Contains(p))
            continue;
        if (r.nKind == kSizeRowGroup && r.rcToggle.Contains(p)) {
            r.bCollapsed = !r.bCollapsed;
            notes.push_back({i, kSizeNoteToggle});
            // The group's rows follow their group row, whatever they held.
            for (int j = i + 1; j < Count() && Row(j).nKind != kSizeRowGroup; ++j)
                RowRef(j).bCollapsed = r.bCollapsed;
            Layout(m_rcClient);
            break;
        }
        if (r.nKind == kSizeRowGroup && r.rcCheck.Contains(p)) {
            r.nCheck = r.nCheck ? 0 : 1;
            notes.push_back({i, r.nCheck});
            continue;
        }
        if (r.nKind == kSizeRowMore && r.rcMore.Contains(p)) {
            r.nKind = kSizeRowEntry;
            int k = 0;
            for (int j = i + 1; j < Count() && Row(j).nKind != kSizeRowGroup; ++j)
                if (++k == kSizeMoreStep) {
                    RowRef(j).nKind = kSizeRowMore;
                    break;
                }
            Layout(m_rcClient);
            break;
        }
        if (r.nKind == kSizeRowEntry && r.rcLink.Contains(p))
            notes.push_back({i, kSizeNoteLink});
    }
    return notes;
}

} // namespace uim
