#include "uimodel/resviewmodel.h"

#include <algorithm>
#include <cstdio>

#include "uimodel/diskmapmodel.h"

namespace uim {

bool LayoutResItems(const std::vector<bool>& abHeading, int W, bool bScrollBar, ResLayout& out)
{
    if (W < 440)
        return false;
    out.rects.clear();
    int x = 20, y = 0;
    const int nRight = bScrollBar ? W - 31 : W - 48;
    for (size_t i = 0; i < abHeading.size(); ++i) {
        if (abHeading[i]) {
            if (i > 0)
                y += 42;
            out.rects.push_back({5, y, nRight, y + 26});
            y += 46;
            continue;
        }
        out.rects.push_back({x, y, x + kResBlockWidth, y + kResBlockHeight});
        x += 380;
        if (x + 420 > W || (i + 1 < abHeading.size() && abHeading[i + 1])) {
            x = 20;
            y += 100;
        }
    }
    out.nContentHeight = 0;
    if (!abHeading.empty()) {
        const Rc& last = out.rects.back();
        out.nContentHeight = abHeading.back() ? last.top + 72 : last.top + 100;
    }
    return true;
}

std::wstring ResSizeText(uint64_t nBytes)
{
    double m = static_cast<double>(nBytes) / 1048576.0;
    char sz[64];
    if (m / 1024 < 1)
        std::snprintf(sz, sizeof sz, "%.2fMB", m);
    else if (m / 1024 / 1024 < 1)
        std::snprintf(sz, sizeof sz, "%.2fGB", m / 1024);
    else
        std::snprintf(sz, sizeof sz, "%.2fTB", m / 1024 / 1024);
    return std::wstring(sz, sz + std::char_traits<char>::length(sz));
}

ResBar ResBlockBar(Rc rc, const ResBlockFacts& f)
{
    ResBar b;
    double r = (f.nUsed == 0 || f.nTotal == 0) ? 0.0 : static_cast<double>(f.nUsed) / static_cast<double>(f.nTotal);
    int w = std::clamp(static_cast<int>(r * kResBarLength), 0, kResBarLength);
    if (f.bUnallocated)
        b.colors = ResBarColors::Unallocated;
    else if (r > 0.9 && !(f.bSystem && !f.bBoot) && f.strGptType != L"GPT,WRE" && f.strGptType != L"GPT,MSR")
        b.colors = ResBarColors::NearlyFull;
    switch (b.colors) {
    case ResBarColors::Normal: b.crOutline = Rgb(132, 166, 212); b.crFill = Rgb(77, 152, 254); break;
    case ResBarColors::NearlyFull: b.crOutline = Rgb(220, 121, 102); b.crFill = Rgb(218, 38, 39); break;
    case ResBarColors::Unallocated: b.crOutline = Rgb(188, 192, 201); b.crFill = Rgb(230, 233, 239); break;
    }
    const int L = rc.left, T = rc.top;
    b.rcOutline = {L + 49, T + 35, L + 336, T + 50};
    if (f.bUnallocated)
        b.rcFill = {L + 52, T + 38, L + 334 - w, T + 48};
    else
        b.rcFill = {L + 52, T + 38, L + 52 + w, T + 48};
    return b;
}

Rc ResInfoBox(Rc rcItem, Rc rcClient, int s, int nWidth, int nHeight, int nLines)
{
    Rc box{rcItem.right - 14, rcItem.top + 28, rcItem.right - 14 + nWidth, rcItem.top + 28 + nHeight};
    if (box.right > rcClient.right - 25) {
        box.right = rcClient.right - 27;
        box.left = box.right - nWidth;
    }
    if (box.bottom - s > rcClient.bottom && 2 * (rcItem.top - s) > rcClient.bottom - 38) {
        box.bottom = rcItem.top + (nLines >= 5 ? 10 : 4);
        box.top = box.bottom - nHeight;
    }
    return box;
}

int ResScrollToItem(Rc rc, bool bHeading, Rc C, int nPos)
{
    if (bHeading) {
        if (rc.top - nPos < C.top)
            nPos = rc.top - C.top;
        if (C.Height() > 0 && rc.bottom - nPos + 120 > C.bottom)
            nPos = rc.bottom - C.bottom + 120;
    } else {
        if (rc.top - nPos - 20 < C.top)
            nPos = rc.top - C.top - 20;
        if (rc.bottom - nPos + 20 > C.bottom)
            nPos = rc.bottom - C.bottom + 20;
    }
    return nPos;
}

int ResScroll(int nPos, int nCode, int nTrackPos, int nPage, int nContentHeight)
{
    if (nPage >= nContentHeight)
        return nPos;
    int nStep = 0;
    switch (nCode) {
    case 0: nStep = -10; break;
    case 1: nStep = 10; break;
    case 2: nStep = -nPage; break;
    case 3: nStep = nPage; break;
    case 5: nStep = nTrackPos - nPos; break;
    default: return nPos;
    }
    return std::clamp(nPos + nStep, 0, nContentHeight - nPage);
}

std::vector<ResNote> ResLeftUpNotes(ResItemKind kind)
{
    if (kind == ResItemKind::Block)
        return {{kMsgMapPartSelected, 2, true, true}};
    return {{kMsgMapDiskSelected, 2, true, false}};
}

std::vector<ResNote> ResRightDownNotes(ResItemKind kind)
{
    if (kind == ResItemKind::Block)
        return {{kMsgMapPartSelected, 1, false, true}, {kMsgMapPartMenu, 1, true, true}};
    return {{kMsgMapDiskSelected, 0, false, false}, {kMsgMapDiskMenu, 0, true, false}};
}

} // namespace uim
