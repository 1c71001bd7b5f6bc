#include "ui/frame/qlmdoc.h"

IMPLEMENT_DYNCREATE(CQLMDoc, CDocument)
IMPLEMENT_DYNCREATE(CQLMView, CView)

BEGIN_MESSAGE_MAP(CQLMView, CView)
    ON_WM_ERASEBKGND()
    ON_WM_NCPAINT()
END_MESSAGE_MAP()

BOOL CQLMDoc::OnNewDocument()
{
    return CDocument::OnNewDocument() ? TRUE : FALSE;
}

BOOL CQLMView::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, RGB(255, 255, 255));
    return TRUE;
}

void CQLMView::OnNcPaint()
{
    // White where a border would be: no standard frame is drawn.
    CRect rc;
    GetClientRect(&rc);
    HDC hdc = ::GetWindowDC(m_hWnd);
    if (!hdc)
        return;
    HBRUSH hWhite = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::FillRect(hdc, &rc, hWhite);
    ::ReleaseDC(m_hWnd, hdc);
}
