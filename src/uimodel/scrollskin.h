// The painted vertical scroll bar a skinned window can carry in place of its
// own: where its arrows, thumb and track lie, which part a point is on, and
// how a drag of the thumb moves the scroll position. The arrows and the
// track only change their look; the thumb alone scrolls. The window side
// paints where this puts things and hands the new position to the window
// it scrolls.
#pragma once

#include "uimodel/uigeom.h"

namespace uim {

// What the skinned window's own vertical scroll bar holds.
struct ScrollState {
    int nMin = 0;
    int nMax = 0;
    int nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

enum class ScrollPart { None = -1, UpArrow = 0, DownArrow = 1, Thumb = 5 };

class CScrollSkinModel {
public:
    // The bar's size and the height of each arrow picture.
    void Layout(int nWidth, int nHeight, int nArrowHeight);
    void SetState(const ScrollState& s);

    const ScrollState& State() const { return m_state; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int ArrowHeight() const { return m_nArrow; }
    // Pixels the thumb can travel, and scroll units per pixel of travel (0
    // when nothing can scroll).
    int Travel() const;
    double Ratio() const;
    int ThumbLength() const;
    Rc ThumbRect() const;
    Rc UpArrowRect() const { return {0, 0, m_nWidth, m_nArrow}; }
    Rc DownArrowRect() const { return {0, m_nHeight - m_nArrow, m_nWidth, m_nHeight}; }
    ScrollPart HitTest(Pt pt) const;

    // A press: a drag starts only on the thumb.
    bool BeginDrag(Pt pt);
    // A move while dragging: true when the position changed (the window
    // scrolls to State().nPos, passed as the track position too).
    bool DragTo(Pt pt);
    void EndDrag() { m_bDragging = false; }
    bool Dragging() const { return m_bDragging; }

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nArrow = 0;
    ScrollState m_state;
    bool m_bDragging = false;
    int m_nDragStartPos = 0;
    int m_nDragStartY = 0;
};

} // namespace uim
