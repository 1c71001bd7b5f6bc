// The document and view the main window's template is made of. The program
// keeps no document (its data live in the engine's manager and queue) and
// the main frame fills its client area with its own panes, so both classes
// only complete the template: the document is made at the start and lives
// until the end, and no window of the view is made while the program runs.
#pragma once

#include "afx/afxwin.h"

class CQLMDoc : public CDocument {
    DECLARE_DYNCREATE(CQLMDoc)
public:
    BOOL OnNewDocument() override;
    void Serialize() override {}
};

class CQLMView : public CView {
    DECLARE_DYNCREATE(CQLMView)
protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override { return CView::PreCreateWindow(cs); }
    void OnDraw(CDC* pDC) override { (void)pDC; }
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnNcPaint();

    DECLARE_MESSAGE_MAP()
};
