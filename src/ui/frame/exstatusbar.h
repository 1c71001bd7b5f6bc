// The main window's status bar and splitter in the program's look: a light
// shaded strip with a separator and a size grip; bars and borders in the
// program's colours, with thin bars in the new style and fixed ones in the
// classic style.
#pragma once

#include "afx/afxwin.h"

class CExStatusBar : public CStatusBar {
    DECLARE_DYNAMIC(CExStatusBar)
protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CExSplitCtrl : public CSplitterWnd {
    DECLARE_DYNAMIC(CExSplitCtrl)
public:
    CExSplitCtrl();
    void SetRowHeight(int nRow, int nHeight);
    void OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect) override;

protected:
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()
};
