// A static splitter: panes stacked in rows (one column), bars between them
// that the user drags, the row sizes kept as ideal and minimum heights, and
// OnDrawSplitter for the look of its borders and bars.
#pragma once

#include <vector>

#include "afx/afxwnd.h"

class CSplitterWnd : public CWnd {
    DECLARE_DYNAMIC(CSplitterWnd)
public:
    enum ESplitType { splitBox, splitBar, splitIntersection, splitBorder };

    CSplitterWnd();
    BOOL CreateStatic(CWnd* pParentWnd, int nRows, int nCols = 1, UINT nID = 0xE900);
    // Places an existing window as the pane of a row (made a child of the splitter).
    BOOL SetPane(int nRow, CWnd* pPane);
    CWnd* GetPane(int nRow, int nCol = 0) const;
    void SetRowInfo(int nRow, int nIdeal, int nMin);
    void GetRowInfo(int nRow, int& nCur, int& nMin) const;
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    virtual void RecalcLayout();
    // The rectangle of the bar below a row (client coordinates).
    CRect BarRect(int nRow) const;

    virtual void OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect);

protected:
    int HitBar(CPoint pt) const;

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);

    struct Row {
        CWnd* pPane = nullptr;
        int nIdeal = 0;
        int nMin = 0;
        int nCur = 0;
    };
    std::vector<Row> m_rows;
    // Layout attributes: bar thickness, the gap between rows, the border.
    int m_cxSplitter = 7, m_cySplitter = 7;
    int m_cxSplitterGap = 7, m_cySplitterGap = 7;
    int m_cxBorder = 2, m_cyBorder = 2;
    int m_nTracking = -1;
    int m_nTrackOffset = 0;

    DECLARE_MESSAGE_MAP()
};
