// Views: a child window that paints through OnDraw, and the scroll view that
// offsets the drawing by its vertical scroll position. Only vertical
// scrolling is used by the program's panes.
#pragma once

#include "afx/afxwnd.h"

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    // Called by the owner once the view and its siblings exist.
    virtual void OnInitialUpdate() {}

protected:
    virtual void OnDraw(CDC* pDC) {}
    virtual void OnPrepareDC(CDC* pDC) {}
    afx_msg void OnPaint();

    DECLARE_MESSAGE_MAP()
};

class CScrollView : public CView {
    DECLARE_DYNAMIC(CScrollView)
public:
    // MM_TEXT only; a page or line of 0 takes the default (a tenth of the
    // total per line, the client height per page).
    void SetScrollSizes(int nMapMode, SIZE sizeTotal, SIZE sizePage = SIZE{0, 0}, SIZE sizeLine = SIZE{0, 0});
    CSize GetTotalSize() const { return m_sizeTotal; }
    CPoint GetScrollPosition() const { return CPoint(0, m_nPos); }
    // Scrolls the content so that the point is at the top, within the range.
    void ScrollToPosition(POINT pt);

protected:
    void OnPrepareDC(CDC* pDC) override;
    void UpdateBars();
    int MaxPos() const;

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnVScroll(UINT nSBCode, int nPos, HWND hScrollBar);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);

    CSize m_sizeTotal;
    int m_nPage = 0;
    int m_nLine = 0;
    int m_nPos = 0;

    DECLARE_MESSAGE_MAP()
};
