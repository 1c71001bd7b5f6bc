#include "afx/afxview.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CView::OnPaint()
{
    CPaintDC dc(this);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

BEGIN_MESSAGE_MAP(CScrollView, CView)
    ON_WM_SIZE()
    ON_WM_VSCROLL()
    ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

void CScrollView::SetScrollSizes(int, SIZE sizeTotal, SIZE sizePage, SIZE sizeLine)
{
    m_sizeTotal = CSize(sizeTotal.cx, sizeTotal.cy);
    m_nPage = sizePage.cy;
    m_nLine = sizeLine.cy;
    if (m_hWnd)
        UpdateBars();
}

int CScrollView::MaxPos() const
{
    CRect rc;
    GetClientRect(&rc);
    return std::max(0, static_cast<int>(m_sizeTotal.cy) - rc.Height());
}

void CScrollView::UpdateBars()
{
    CRect rc;
    GetClientRect(&rc);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = std::max(0, static_cast<int>(m_sizeTotal.cy) - 1);
    si.nPage = static_cast<UINT>(std::max(0, rc.Height()));
    m_nPos = std::clamp(m_nPos, 0, MaxPos());
    si.nPos = m_nPos;
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
}

void CScrollView::ScrollToPosition(POINT pt)
{
    int nNew = std::clamp(static_cast<int>(pt.y), 0, MaxPos());
    if (nNew == m_nPos)
        return;
    int nOld = m_nPos;
    m_nPos = nNew;
    ::ScrollWindowEx(m_hWnd, 0, nOld - nNew, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_SCROLLCHILDREN);
    ::SetScrollPos(m_hWnd, SB_VERT, m_nPos, TRUE);
}

void CScrollView::OnPrepareDC(CDC* pDC)
{
    pDC->SetViewportOrg(0, -m_nPos);
}

void CScrollView::OnSize(UINT nType, int cx, int cy)
{
    CView::OnSize(nType, cx, cy);
    UpdateBars();
}

void CScrollView::OnVScroll(UINT nSBCode, int nPos, HWND)
{
    CRect rc;
    GetClientRect(&rc);
    int nLine = m_nLine > 0 ? m_nLine : std::max(1, static_cast<int>(m_sizeTotal.cy) / 10);
    int nPage = m_nPage > 0 ? m_nPage : rc.Height();
    int y = m_nPos;
    switch (nSBCode) {
    case SB_LINEUP: y -= nLine; break;
    case SB_LINEDOWN: y += nLine; break;
    case SB_PAGEUP: y -= nPage; break;
    case SB_PAGEDOWN: y += nPage; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        ::GetScrollInfo(m_hWnd, SB_VERT, &si);
        y = si.nTrackPos;
        break;
    }
    case SB_TOP: y = 0; break;
    case SB_BOTTOM: y = MaxPos(); break;
    default: return;
    }
    ScrollToPosition(CPoint(0, y));
}

BOOL CScrollView::OnMouseWheel(UINT, short zDelta, CPoint)
{
    CRect rc;
    GetClientRect(&rc);
    int nLine = m_nLine > 0 ? m_nLine : std::max(1, static_cast<int>(m_sizeTotal.cy) / 10);
    ScrollToPosition(CPoint(0, m_nPos - zDelta * nLine * 3 / WHEEL_DELTA));
    return TRUE;
}
