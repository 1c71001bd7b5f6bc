#include "uimodel/diskmapmodel.h"

#include <algorithm>

namespace uim {

Rc MapRowRect(int nRow, int nClientWidth)
{
    int y = kMapRowTop + kMapRowPitch * nRow;
    return {16, y, 16 + (nClientWidth - 27), y + kMapRowHeight};
}

int MapScrollHeight(int nRows)
{
    return kMapRowPitch * nRows + kMapRowTop;
}

static int ClampScroll(int nPos, int nRows, int nClientHeight)
{
    int nMax = std::max(0, MapScrollHeight(nRows) - nClientHeight);
    return std::clamp(nPos, 0, nMax);
}

int MapScrollToRow(int nRow, int nRows, int nClientHeight)
{
    // The row's own top, so that the selected disk is the one that shows.
    return ClampScroll(kMapRowTop + kMapRowPitch * nRow, nRows, nClientHeight);
}

int MapWheelPos(int nPos, int nWheelDelta, int nRows, int nClientHeight)
{
    return ClampScroll(nPos - nWheelDelta / 2, nRows, nClientHeight);
}

std::vector<Rc> LayoutBlocks(Rc rc, const std::vector<int64_t>& anEntrySectors)
{
    std::vector<Rc> places;
    int64_t nSum = 0;
    for (int64_t n : anEntrySectors)
        nSum += std::max<int64_t>(n, 0);
    if (nSum == 0)
        return places;
    const int n = static_cast<int>(anEntrySectors.size());
    const int nAvail = rc.Width() - 85 - 45 * n;
    int x = rc.left + 105;
    for (int i = 0; i < n; ++i) {
        double share = static_cast<double>(std::max<int64_t>(anEntrySectors[i], 0)) / static_cast<double>(nSum);
        int w = static_cast<int>(share * nAvail + 40.0);
        // Many blocks in a narrow row make the share negative; a block
        // keeps at least one pixel so that it can still be seen and hit.
        w = std::max(w, 1);
        if (i > 0)
            x += 5;
        x = std::max(x, rc.left + 85);
        places.push_back({x, rc.top + 5, x + w, rc.bottom - 5});
        x += w;
    }
    Rc& last = places.back();
    last.right = std::max(rc.right - 5, last.left + 1);
    return places;
}

BarPieces BarPiecesOf(BarSet set)
{
    switch (set) {
    case BarSet::NearlyFull: return {5267, 5268, 5266, 5265};
    case BarSet::Unallocated: return {375, 373, 374, 0};
    case BarSet::Normal: break;
    }
    return {371, 381, 379, 380};
}

BarSet ChooseBarSet(const BlockState& s)
{
    if (s.bUnallocated)
        return BarSet::Unallocated;
    if (s.nTotalSectors > 0) {
        double share = static_cast<double>(s.nUsedSectors) / static_cast<double>(s.nTotalSectors);
        if (share > 0.9 && !(s.bSystem && !s.bBoot))
            return BarSet::NearlyFull;
    }
    return BarSet::Normal;
}

BlockFace PartBlockFace(Rc rc, const BlockState& s)
{
    BlockFace f;
    if (s.bSelected) {
        f.crGround = kMapSelectedGround;
        f.bFrame = true;
        f.crFrame = kMapSelectedFrame;
    } else if (s.bHover) {
        f.crGround = kMapHoverGround;
        f.bFrame = true;
        f.crFrame = kMapHoverFrame;
    } else {
        f.crGround = Rgb(255, 255, 255);
    }
    if (s.bMarked && !s.bUnallocated) {
        f.nMarkerId = s.bSelected ? kMarkerSelected : kMarkerPlain;
        f.ptMarker = {rc.Width() <= 25 ? rc.right - 15 : rc.right - 20, rc.bottom - 35};
    }
    f.set = ChooseBarSet(s);
    BarPieces pieces = BarPiecesOf(f.set);
    const int W = (rc.right - 10) - (rc.left + 10);
    f.bar.push_back({pieces.nLeftCap, rc.left + 8});
    f.bar.push_back({pieces.nRightCap, rc.right - 10});
    if (f.set == BarSet::Unallocated) {
        for (int off = 0; off < W; off += 4) {
            int x = rc.left + 10 + off;
            if (x + 4 > rc.right - 10) {
                f.bar.push_back({pieces.nFreeBody, rc.right - 14});
                break;
            }
            f.bar.push_back({pieces.nFreeBody, x});
        }
        return f;
    }
    for (int i = 0; i < W; ++i)
        f.bar.push_back({pieces.nFreeBody, rc.left + 10 + i});
    if (s.nTotalSectors > 0 && s.nUsedSectors > 0 && W > 0) {
        double share = static_cast<double>(s.nUsedSectors) / static_cast<double>(s.nTotalSectors);
        // A file system may report more used sectors than its partition
        // holds; the bar never runs past its own end.
        f.nUsedWidth = std::clamp(static_cast<int>(W * share), 0, W);
        for (int i = 0; i < f.nUsedWidth; ++i)
            f.bar.push_back({pieces.nUsedBody, rc.left + 10 + i});
    }
    return f;
}

std::vector<PostedNote> BlockPressNotes(const BlockPressRules& r, bool bRight)
{
    std::vector<PostedNote> notes;
    if (!bRight) {
        if (r.bNoLeftClick)
            return notes;
        notes.push_back({NoteTarget::Owner, kMsgMapPartSelected, 0});
        if (!r.bNotifyParent && r.bHasParent)
            notes.push_back({NoteTarget::Parent, kMsgMapPartSelected, 0});
        return notes;
    }
    if (r.bNoRightClick)
        return notes;
    notes.push_back({NoteTarget::Owner, kMsgMapPartSelected, 1});
    notes.push_back({NoteTarget::Owner, kMsgMapPartMenu, 1});
    if (r.bHasParent)
        notes.push_back({NoteTarget::Parent, kMsgMapPartSelected, 1});
    return notes;
}

int HeadPictureId(const HeadDisk& d, int nHealth, HeadLook look)
{
    auto pick = [look](int nNormal, int nSelected, int nHover) {
        return look == HeadLook::Selected ? nSelected : look == HeadLook::Hover ? nHover : nNormal;
    };
    auto byHealth = [&](int a3[3], int a2[3], int aOther[3]) {
        int* a = nHealth == 3 ? a3 : nHealth == 2 ? a2 : aOther;
        return pick(a[0], a[1], a[2]);
    };
    int aBad[3] = {5571, 5572, 5573};
    int aWarn[3] = {5607, 5608, 5609};
    if (!d.bFound)
        return pick(5074, 5075, 5074);
    if (d.bUsb && d.bRemovable)
        return pick(5394, 5395, 5461);
    if (d.bUsb) {
        int aGood[3] = {5396, 5397, 5460};
        return byHealth(aBad, aWarn, aGood);
    }
    if (d.bDynamic)
        return pick(5429, 5428, 5463);
    if (d.bOffline)
        return pick(5431, 5430, 5462);
    int aGood[3] = {5074, 5075, 5459};
    return byHealth(aBad, aWarn, aGood);
}

Color RowGround(bool bSelected, bool bHover)
{
    return bSelected ? kMapSelectedGround : bHover ? kMapHoverGround : kMapRowGround;
}

Color RowFrame(bool bSelected, bool bHover)
{
    return bSelected ? kMapSelectedFrame : bHover ? kMapHoverFrame : kMapRowFrame;
}

} // namespace uim
