// The slim drawn scroll thumb of the drawn lists: its geometry, dragging and
// wheel steps, in owner-window pixels. The window side paints the track and
// thumb where this puts them and redraws when the offset changes.
#pragma once

#include "uimodel/uigeom.h"

namespace uim {

class CDrawScrollModel {
public:
    // The visible area of the list, before the track is cut from its right.
    void SetVisible(const Rc& rcVisible) { m_rcVisible = rcVisible; }
    void SetContentHeight(int nHeight) { m_nContent = nHeight; }
    void SetThumbMargin(int nMargin) { m_nMargin = nMargin; }
    void SetWheelStep(int nStep) { m_nWheelStep = nStep; }
    // Places the track (nWidth wide) at the visible area's right edge and
    // sizes the thumb; the visible area loses the track's width.
    void EnableScrollBar(int nWidth);

    const Rc& Track() const { return m_rcTrack; }
    const Rc& Thumb() const { return m_rcThumb; }
    const Rc& Visible() const { return m_rcVisible; }
    int Offset() const { return m_nOffset; }
    int ThumbHeight() const { return m_rcThumb.bottom - m_rcThumb.top; }

    // A drag starts only on the thumb (edges included).
    bool BeginDrag(Pt pt);
    // Returns true when the offset may have changed (the owner redraws).
    bool DragTo(Pt pt);
    void EndDrag() { m_bDragging = false; }
    bool IsDragging() const { return m_bDragging; }
    bool Wheel(bool bDown);

private:
    void MoveThumbTo(int nTop);

    Rc m_rcVisible{};
    Rc m_rcTrack{};
    Rc m_rcThumb{};
    int m_nMargin = 0;
    int m_nContent = 0;
    int m_nTrack = 0;
    int m_nOffset = 0;
    int m_nWheelStep = 0;
    float m_fRatio = 0.0f;
    bool m_bDragging = false;
    Pt m_ptLast{};
};

// The task-list pop-up's window and list heights for a row count.
struct TaskListSize {
    int cx = 227;
    int cy = 42;
    int nListHeight = 32;
};
TaskListSize TaskListSizeFor(int nRows);

}  // namespace uim
