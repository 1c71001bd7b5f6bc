#include "uimodel/sizebarmodel.h"

#include <algorithm>

namespace uim {

void SizeBarModel::SetPart(const SizeBarPart& p)
{
    m_part = p;
    m_bBound = true;
    m_nCyl = std::max<int64_t>(1, static_cast<int64_t>(p.nHeads) * p.nSectorsPerTrack);
    const int64_t nRel = p.bPrimary ? 0 : p.nRelative;
    m_nStart = p.nMbrStart;
    m_nSize = p.nEntrySectors + nRel;
    m_nUsed = p.nUsedSectors + nRel;
    m_nReported = m_nSize - nRel;
    m_nShownCode = p.nFsCode;
    m_bRetyped = false;
    // A partition bound anew starts with no drag of its own.
    m_nDragKind = 0;

    // The free range: the partition and the unallocated regions beside it.
    m_nMinStart = p.nMbrStart;
    m_nMaxEnd = m_nMinStart + p.nEntrySectors - 1 + nRel;
    if (p.prev.bPresent && p.prev.bUnallocated)
        m_nMinStart = p.prev.nStart;
    if (p.next.bPresent) {
        if (p.next.bUnallocated)
            m_nMaxEnd = p.next.nStart + p.next.nTotal - 1;
        else if (p.next.bLogical)
            m_nMaxEnd = p.next.nStart - p.next.nRelative - 1;
        else
            m_nMaxEnd = p.next.nStart - 1;
    }
    if (m_nMinStart == 0)
        m_nMinStart = p.bPrimary ? p.nSectorsPerTrack : m_nCyl;
    if (!p.bGpt && p.nBytesPerSector == 512 && m_nMaxEnd >= (int64_t(1) << 32))
        m_nMaxEnd = kMbrLastSector;

    m_bLayoutChanged = true;
    Relayout();
    if (!m_bFixedEdges)
        m_bMovable = !p.bBoot;
}

ResizeBarInfo SizeBarModel::UpdateFromPart(const SizeBarPart& p)
{
    const int64_t nRel = p.bPrimary ? 0 : p.nRelative;
    m_part.chLetter = p.chLetter;
    m_part.strLabel = p.strLabel;
    m_part.nFsCode = p.nFsCode;
    m_part.bPrimary = p.bPrimary;
    m_part.nRelative = p.nRelative;
    m_part.nMbrStart = p.nMbrStart;
    m_part.nEntrySectors = p.nEntrySectors;
    m_part.nTotalSectors = p.nTotalSectors;
    m_nShownCode = p.nFsCode;
    m_bRetyped = false;
    m_nStart = p.nMbrStart;
    m_nSize = p.nEntrySectors + nRel;
    if (!p.bPrimary && m_nStart <= m_nCyl)
        m_nMinStart = m_nCyl;
    if (p.bPrimary && m_nStart <= p.nSectorsPerTrack)
        m_nMinStart = 0;
    ResizeBarInfo info = BuildInfo();
    // The bar names the size the partition now has (a dialog's fitted
    // extent), not its own cylinder rounding of it: that rounding is what a
    // drag proposes, never what the dialog is about to queue.
    if (m_bBound)
        m_nReported = p.nEntrySectors;
    return info;
}

void SizeBarModel::Size(Rc rc)
{
    m_rcClient = rc;
    Rc r{rc.left + 4, rc.top + 3, rc.right - 4, rc.bottom - 4};
    m_rcCaption = r;
    m_rcCaption.bottom = r.top + (m_bPanelMode ? 12 : 2);
    m_rcFrame = {r.left, m_rcCaption.bottom + 2, r.right, m_rcCaption.bottom + 2 + 71};
    m_rcTrack = {m_rcFrame.left + 1, m_rcFrame.top + 1, m_rcFrame.right - 1, m_rcFrame.bottom - 1};
    m_bLayoutChanged = true;
    Relayout();
}

void SizeBarModel::Relayout()
{
    m_rcExtent = m_rcLeft = m_rcRight = m_rcTrack;
    const int w = m_rcTrack.Width() - 47;
    if (w <= 0 || !m_bBound)
        return;
    m_dSpp = static_cast<double>(m_nMaxEnd - m_nMinStart + 1) / w;
    if (m_dSpp <= 0)
        return;
    m_rcExtent.left = static_cast<int>((m_nStart - m_nMinStart + 1) / m_dSpp + m_rcTrack.left + 8.0);
    m_rcExtent.right = static_cast<int>(m_nSize / m_dSpp + m_rcExtent.left + 31.0);
    if (m_nStart + m_nSize - 1 >= m_nMaxEnd)
        m_rcExtent.right = m_rcTrack.right - 8;
    m_rcLeft = {m_rcExtent.left - 8, m_rcTrack.top, m_rcExtent.left, m_rcTrack.bottom};
    m_rcRight = {m_rcExtent.right, m_rcTrack.top, m_rcExtent.right + 8, m_rcTrack.bottom};
}

Rc SizeBarModel::LeftGrip() const
{
    return {m_rcLeft.left + 1, m_rcTrack.top + 27, m_rcLeft.left + 16, m_rcTrack.top + 42};
}

Rc SizeBarModel::RightGrip() const
{
    return {m_rcRight.right - 15, m_rcTrack.top + 27, m_rcRight.right, m_rcTrack.top + 42};
}

Rc SizeBarModel::StripRect() const
{
    return {m_rcExtent.left + 12, m_rcExtent.top + 10, m_rcExtent.right - 12, m_rcExtent.top + 25};
}

int SizeBarModel::UsedWidth()
{
    if (m_bLayoutChanged) {
        Rc s = StripRect();
        int nInner = std::max(0, s.Width() - 4);
        m_nUsedWidth = m_nSize > 0 ? static_cast<int>(nInner * (static_cast<double>(m_nUsed) / m_nSize)) : 0;
        m_nUsedWidth = std::clamp(m_nUsedWidth, 0, nInner);
        m_bLayoutChanged = false;
        m_nMinWidth = m_nUsedWidth + 5;
    }
    return m_nUsedWidth;
}

int64_t SizeBarModel::ShownSizeSectors() const
{
    const int64_t nRel = m_part.bPrimary ? 0 : m_part.nRelative;
    int64_t v = m_bPanelMode ? m_nSize - nRel : m_nReported;
    if (!m_part.bPrimary)
        v = std::max(v, nRel);
    return v;
}

void SizeBarModel::HitTest(Pt pt)
{
    // The part pressed decides the whole drag: a quick first move that
    // already left a grip still drags that edge.
    if (m_bDragging || (m_bButtonDown && m_mode != None))
        return;
    m_mode = None;
    if (LeftGrip().Contains(pt))
        m_mode = StartEdge;
    else if (RightGrip().Contains(pt))
        m_mode = EndEdge;
    else if (m_rcExtent.Contains(pt))
        m_mode = Move;
    m_bPressed = m_bButtonDown && m_mode != None;
}

SizeBarStep SizeBarModel::LButtonDown(Pt pt)
{
    m_ptLast = pt;
    m_bButtonDown = true;
    HitTest(pt);
    m_bPressed = LeftGrip().Contains(pt) || RightGrip().Contains(pt) || m_rcExtent.Contains(pt);
    UsedWidth();
    return {};
}

void SizeBarModel::CaptureLost()
{
    m_bButtonDown = false;
    m_bDragging = false;
    m_bPressed = false;
}

// Moves one edge (and its handle) outward by n pixels (inward when n < 0).
void SizeBarModel::MoveEdge(bool bLeft, int n)
{
    if (bLeft) {
        m_rcExtent.left -= n;
        m_rcLeft.left -= n;
        m_rcLeft.right -= n;
    } else {
        m_rcExtent.right += n;
        m_rcRight.left += n;
        m_rcRight.right += n;
    }
}

void SizeBarModel::EdgeDrag(bool bLeft, int dx)
{
    // Outward is leftward for the left edge, rightward for the right one.
    int nOut = bLeft ? -dx : dx;
    if (nOut > 0 && (bLeft ? m_rcLeft.left <= m_rcTrack.left : m_rcRight.right >= m_rcTrack.right))
        nOut = 0;
    if (nOut < 0) {
        // Narrowing stops at the smallest extent and at the used portion.
        int nWidth = m_rcExtent.right - m_rcExtent.left;
        int nFloor = std::max(31, m_nMinWidth);
        nOut = nWidth + nOut < nFloor ? nFloor - nWidth : nOut;
        if (nWidth <= 31)
            nOut = 31 - nWidth;
    }
    MoveEdge(bLeft, nOut);

    int64_t m = Trunc((m_rcExtent.right - m_rcExtent.left - 31) * m_dSpp);
    if (!m_bPanelMode)
        m += m_nCyl / 2;
    auto stepsFor = [&](int64_t L) { return static_cast<int>(Trunc(Trunc((L - m) + m_dSpp) / m_dSpp)); };
    const int code = m_part.nFsCode;
    if (m < m_nUsed)
        MoveEdge(bLeft, stepsFor(m_nUsed));
    if (const int64_t nMin = FsMinSectors(code); nMin && m < nMin)
        MoveEdge(bLeft, stepsFor(nMin));

    auto capAt = [&](int64_t nLimit) {
        int64_t K = nLimit - m_nCyl;
        int t = stepsFor(K);
        if (bLeft) {
            if (m > K - m_nCyl)
                MoveEdge(true, t);
            if (m > K)
                MoveEdge(true, -1);
        } else if (m > K) {
            MoveEdge(false, t - 1);
        }
    };
    if (const int64_t nCap = FsSizeCap(code, m_bFat16Limit))
        capAt(nCap);
    if (FsHasEngineMax(code) && m_part.nEngineMaxSectors > 0)
        capAt(m_part.nEngineMaxSectors);
    if (m < m_nCyl)
        MoveEdge(bLeft, stepsFor(m_nCyl));

    // A handle pushed past the track's end comes back to end there.
    if (m_rcLeft.left < m_rcTrack.left)
        MoveEdge(true, m_rcLeft.left - m_rcTrack.left);
    if (m_rcRight.right > m_rcTrack.right)
        MoveEdge(false, m_rcTrack.right - m_rcRight.right);
}

void SizeBarModel::UpdateFromPixels(int dx)
{
    const int64_t nLeftGap = Trunc((m_rcLeft.left - m_rcTrack.left) * m_dSpp);
    const int64_t nRightGap = Trunc((m_rcTrack.right - m_rcRight.right) * m_dSpp);
    if (m_mode == Move && dx < 0) {
        m_nStart = nLeftGap + m_nMinStart;
        if (m_nStart + m_nSize + nRightGap - 1 > m_nMaxEnd)
            m_nStart = std::max(m_nMinStart, m_nMaxEnd - m_nSize - nRightGap + 1);
    } else if (m_mode == Move && dx > 0) {
        m_nStart = Trunc(m_nMaxEnd - (m_rcTrack.right - m_rcRight.right) * m_dSpp - m_nSize);
        if (m_nStart - nLeftGap < m_nMinStart)
            m_nStart = nLeftGap + m_nMinStart;
        if (m_nStart + m_nSize - 1 > m_nMaxEnd)
            m_nStart = m_nMaxEnd - m_nSize + 1;
    } else if (m_mode == StartEdge) {
        int64_t nNew = nLeftGap + m_nMinStart;
        m_nSize += m_nStart - nNew;
        m_nStart = nNew;
        int64_t e = m_nMaxEnd - nRightGap;
        if (m_nStart + m_nSize - 1 > e)
            m_nStart = e - m_nSize + 1;
        if (m_nStart < m_nMinStart) {
            m_nSize -= m_nMinStart - m_nStart;
            m_nStart = m_nMinStart;
        }
    } else if (m_mode == EndEdge) {
        m_nSize = m_nMaxEnd - nRightGap - m_nStart + 1;
    }
    m_nSize = std::max(m_nSize, m_nUsed);
}

void SizeBarModel::Retype()
{
    if (!m_bFatRetype)
        return;
    const FsRow* pRow = FindFs(m_part.nFsCode);
    if (!pRow || !pRow->pfnKindForSize)
        return;
    m_nShownCode = pRow->pfnKindForSize(m_nSize);
    m_bRetyped = true;
}

SizeBarStep SizeBarModel::MouseMove(Pt p)
{
    SizeBarStep step;
    if (!m_bBound || m_part.nFsCode < 0 || m_part.nFsCode > 10)
        return step;
    HitTest(p);
    if (!m_bButtonDown)
        return step;
    // A track too narrow to have a scale moves nothing.
    if (m_dSpp <= 0)
        return step;
    UsedWidth();
    step.bBeginDrag = true;
    m_bDragging = true;
    int dx = p.x - m_ptLast.x;
    bool bFrozen = false;
    if (m_mode == Move && m_bMovable) {
        m_nDragKind |= 3;
        dx = std::max(dx, m_rcTrack.left - m_rcLeft.left);
        dx = std::min(dx, m_rcTrack.right - m_rcRight.right);
        for (Rc* r : {&m_rcExtent, &m_rcLeft, &m_rcRight}) {
            r->left += dx;
            r->right += dx;
        }
    } else if (m_mode == StartEdge && m_bMovable) {
        if (m_bFixedEdges)
            return step;
        m_nDragKind |= 1;
        EdgeDrag(true, dx);
    } else if (m_mode == EndEdge) {
        if (m_bFixedEdges)
            return step;
        m_nDragKind |= 2;
        EdgeDrag(false, dx);
    } else if (m_mode == Move || m_mode == StartEdge) {
        bFrozen = true;
    }
    m_ptLast = p;
    if (!bFrozen)
        UpdateFromPixels(dx);
    Retype();
    step.bNotify = true;
    step.info = BuildInfo();
    return step;
}

SizeBarStep SizeBarModel::LButtonUp(Pt p)
{
    SizeBarStep step;
    if (m_bButtonDown && m_bDragging) {
        step.bNotify = true;
        step.info = BuildInfo();
    }
    m_bButtonDown = m_bDragging = false;
    HitTest(p);
    m_bPressed = false;
    return step;
}

std::pair<int64_t, int64_t> SizeBarModel::AlignExtent(int64_t S, int64_t N) const
{
    const int64_t C = m_nCyl;
    const int64_t spt = m_part.nSectorsPerTrack;
    int64_t f = S <= spt ? 0 : S;
    if (!(f == m_part.nRelative && m_part.bPrimary)) {
        int64_t r = f % C;
        if (r > 0) {
            if (std::max(N, C) + r + f - 1 > m_nMaxEnd && N < C) {
                f = m_nMaxEnd - C + 1;
            } else if (f - r >= m_nMinStart) {
                f -= r;
            } else {
                int64_t g = f + C - r;
                if (C <= N - m_nUsed || g + N - 1 < m_nMaxEnd)
                    f = g;
            }
        }
    }
    if (N < C)
        return {f, (m_part.bPrimary && f == spt) ? C - spt : C};
    int64_t n = N;
    int64_t r2 = (n + f) % C;
    if (r2 > 0) {
        int64_t g = n + C - r2;
        if (g + f - 1 <= m_nMaxEnd)
            n = g;
        else if (n - r2 >= m_nUsed)
            n -= r2;  // down to a cylinder only while the data still fits
    }
    if (f + n - 1 > m_nMaxEnd) {
        int64_t f1 = m_nMaxEnd - n + 1;
        int64_t r3 = ((f1 % C) + C) % C;
        f = f1 - r3;
        if (f < S) {
            f += C;
            n = n + r3 - C;
        }
        n -= (n + f) % C;
    }
    return {f, n};
}

ResizeBarInfo SizeBarModel::BuildInfo()
{
    ResizeBarInfo info;
    auto [f, n] = AlignExtent(m_nStart, m_nSize);
    // Alignment never proposes less than the data: when it would, the bar's
    // own (unaligned) extent goes out instead.
    if (n < m_nUsed) {
        f = m_nStart;
        n = m_nSize;
    }
    if (!m_bBound) {
        return info;
    }
    const SizeBarPart& P = m_part;
    const int64_t C = m_nCyl;
    const int64_t spt = P.nSectorsPerTrack;
    info.nDiskIndex = P.nDisk;
    info.nPartIndex = P.nPart;
    info.nEntrySectors = n;
    int64_t nTail = P.nEntrySectors - P.nTotalSectors;
    info.nFsSectors = nTail > 1 ? n - 1 : n - nTail;
    if (info.nFsSectors < 0)
        info.nFsSectors = n;
    if (f != 0 || !P.bPrimary) {
        if (P.bPrimary) {
            info.nStart = f;
        } else {
            info.nStart = f + P.nRelative;
            info.nEntrySectors -= P.nRelative;
            info.nFsSectors -= P.nRelative;
        }
    } else {
        info.nStart = spt;
        info.nEntrySectors -= spt;
        info.nFsSectors -= spt;
    }
    auto cap = [&](int64_t nCap) {
        if (info.nEntrySectors > nCap)
            info.nEntrySectors = info.nFsSectors = nCap;
    };
    if (const int64_t nCap = FsSizeCap(P.nFsCode, m_bFat16Limit))
        cap(nCap - C);
    if (FsHasEngineMax(P.nFsCode) && P.nEngineMaxSectors > 0)
        cap(P.nEngineMaxSectors - C);
    info.nFreeBefore = f - m_nMinStart + (m_nMinStart <= spt ? spt : 0);
    if (!P.bPrimary && m_nMinStart <= C && info.nFreeBefore <= C)
        info.nFreeBefore = C;
    info.nFreeAfter = m_nMaxEnd - f - n + 1;
    m_nReported = info.nEntrySectors;
    // The record carries the file system the size now calls for.
    info.nFsCode = m_bRetyped ? m_nShownCode : P.nFsCode;
    return info;
}

} // namespace uim
