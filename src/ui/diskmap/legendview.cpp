#include "ui/diskmap/legendview.h"

IMPLEMENT_DYNAMIC(CLegendView, CFormView)

BEGIN_MESSAGE_MAP(CLegendView, CFormView)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CLegendView::DoDataExchange(CDataExchange* pDX)
{
    CFormView::DoDataExchange(pDX);
}

void CLegendView::OnInitialUpdate()
{
    CFormView::OnInitialUpdate();
    // The legend never scrolls.
    SetScrollSizes(MM_TEXT, SIZE{0, 0});
}

void CLegendView::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(174, 196, 237));
    rc.left += 1;
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
}
