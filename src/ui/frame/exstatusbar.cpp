#include "ui/frame/exstatusbar.h"

#include "ui/skin/drawhelp.h"
#include "ui/skin/uistyle.h"

IMPLEMENT_DYNAMIC(CExStatusBar, CStatusBar)
IMPLEMENT_DYNAMIC(CExSplitCtrl, CSplitterWnd)

BEGIN_MESSAGE_MAP(CExStatusBar, CStatusBar)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CExStatusBar::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    DrawGradientRect(pDC, &rc, RGB(240, 239, 245), RGB(250, 249, 255), TRUE);
    DrawColorLine(pDC, CPoint(rc.right - 16, 2), CPoint(rc.right - 16, 24), RGB(187, 187, 185));
    const POINT dots[] = {{rc.right - 1, rc.top + 9},  {rc.right - 1, rc.top + 13}, {rc.right - 1, rc.top + 17},
                          {rc.right - 5, rc.top + 13}, {rc.right - 5, rc.top + 17}, {rc.right - 9, rc.top + 17}};
    for (const POINT& d : dots) {
        pDC->FillSolidRect(d.x, d.y, 2, 2, RGB(255, 255, 255));
        pDC->FillSolidRect(d.x - 1, d.y - 1, 2, 2, RGB(183, 187, 188));
    }
    return TRUE;
}

void CExStatusBar::OnPaint()
{
    PAINTSTRUCT ps;
    ::BeginPaint(m_hWnd, &ps);
    ::EndPaint(m_hWnd, &ps);
}

BEGIN_MESSAGE_MAP(CExSplitCtrl, CSplitterWnd)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CExSplitCtrl::CExSplitCtrl()
{
    if (IsNewUiStyle()) {
        m_cxSplitter = m_cySplitter = 1;
        m_cxSplitterGap = 1;
        m_cySplitterGap = 6;
        m_cxBorder = m_cyBorder = 0;
    }
}

void CExSplitCtrl::SetRowHeight(int nRow, int nHeight)
{
    SetRowInfo(nRow, nHeight, 0);
    RecalcLayout();
}

void CExSplitCtrl::OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect)
{
    if (!pDC) {
        CSplitterWnd::OnDrawSplitter(pDC, nType, rect);
        return;
    }
    const bool bNew = IsNewUiStyle();
    if (nType == splitBorder) {
        COLORREF cr = bNew ? RGB(255, 255, 255) : RGB(222, 230, 241);
        CRect r = rect;
        pDC->FillSolidRect(r.left, r.top, r.Width(), 2, cr);
        pDC->FillSolidRect(r.left, r.bottom - 2, r.Width(), 2, cr);
        pDC->FillSolidRect(r.left, r.top, 2, r.Height(), cr);
        pDC->FillSolidRect(r.right - 2, r.top, 2, r.Height(), cr);
    } else if (nType == splitBar) {
        if (bNew) {
            CRect r(rect.left, rect.top, rect.right, rect.top + 6);
            pDC->FillSolidRect(&r, RGB(235, 240, 247));
            DrawColorLine(pDC, CPoint(r.left, r.top), CPoint(r.right, r.top), RGB(214, 222, 233));
            DrawColorLine(pDC, CPoint(r.left, r.top + 5), CPoint(r.right, r.top + 5), RGB(214, 222, 233));
            const int mid = r.right / 2;
            for (int x : {mid - 5, mid, mid + 5})
                pDC->FillSolidRect(x, r.top + 2, 2, 2, RGB(180, 193, 210));
        } else {
            CRect r = rect;
            r.right -= 1;
            pDC->FillSolidRect(&r, RGB(222, 230, 241));
        }
    }
}

void CExSplitCtrl::OnLButtonDown(UINT nFlags, CPoint point)
{
    // The classic look has fixed panes.
    if (IsNewUiStyle())
        CSplitterWnd::OnLButtonDown(0, point);
}

void CExSplitCtrl::OnMouseMove(UINT nFlags, CPoint point)
{
    if (IsNewUiStyle())
        CSplitterWnd::OnMouseMove(nFlags, point);
}
