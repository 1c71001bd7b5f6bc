#include "afx/afxsplit.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CSplitterWnd::CSplitterWnd() = default;

BOOL CSplitterWnd::CreateStatic(CWnd* pParentWnd, int nRows, int, UINT nID)
{
    m_rows.assign(static_cast<size_t>(std::max(1, nRows)), Row{});
    CRect rc;
    pParentWnd->GetClientRect(&rc);
    const wchar_t* pszClass = AfxRegisterWndClass(CS_DBLCLKS, nullptr, reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1));
    return CWnd::Create(pszClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rc, pParentWnd, nID);
}

BOOL CSplitterWnd::SetPane(int nRow, CWnd* pPane)
{
    if (nRow < 0 || nRow >= GetRowCount() || !pPane || !pPane->m_hWnd)
        return FALSE;
    ::SetParent(pPane->m_hWnd, m_hWnd);
    m_rows[static_cast<size_t>(nRow)].pPane = pPane;
    RecalcLayout();
    return TRUE;
}

CWnd* CSplitterWnd::GetPane(int nRow, int) const
{
    return nRow >= 0 && nRow < GetRowCount() ? m_rows[static_cast<size_t>(nRow)].pPane : nullptr;
}

void CSplitterWnd::SetRowInfo(int nRow, int nIdeal, int nMin)
{
    if (nRow < 0 || nRow >= GetRowCount())
        return;
    m_rows[static_cast<size_t>(nRow)].nIdeal = nIdeal;
    m_rows[static_cast<size_t>(nRow)].nMin = nMin;
}

void CSplitterWnd::GetRowInfo(int nRow, int& nCur, int& nMin) const
{
    nCur = nMin = 0;
    if (nRow < 0 || nRow >= GetRowCount())
        return;
    nCur = m_rows[static_cast<size_t>(nRow)].nCur;
    nMin = m_rows[static_cast<size_t>(nRow)].nMin;
}

void CSplitterWnd::RecalcLayout()
{
    if (!m_hWnd || m_rows.empty())
        return;
    CRect rc;
    GetClientRect(&rc);
    rc.DeflateRect(m_cxBorder, m_cyBorder);
    const int n = GetRowCount();
    int y = rc.top;
    // Every row but the last takes its ideal height; the last takes the rest.
    for (int i = 0; i < n; ++i) {
        Row& r = m_rows[static_cast<size_t>(i)];
        int nLeft = rc.bottom - y;
        int h = i == n - 1 ? nLeft : std::clamp(r.nIdeal, 0, std::max(0, nLeft - m_cySplitterGap));
        r.nCur = h;
        if (r.pPane && r.pPane->m_hWnd)
            r.pPane->MoveWindow(rc.left, y, rc.Width(), h, TRUE);
        y += h + m_cySplitterGap;
    }
    Invalidate();
}

CRect CSplitterWnd::BarRect(int nRow) const
{
    CRect rc;
    GetClientRect(&rc);
    int y = m_cyBorder;
    for (int i = 0; i <= nRow && i < GetRowCount(); ++i)
        y += m_rows[static_cast<size_t>(i)].nCur + (i < nRow ? m_cySplitterGap : 0);
    return CRect(rc.left + m_cxBorder, y, rc.right - m_cxBorder, y + m_cySplitterGap);
}

void CSplitterWnd::OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect)
{
    if (!pDC)
        return;
    if (nType == splitBar)
        pDC->FillSolidRect(&rect, ::GetSysColor(COLOR_3DFACE));
}

void CSplitterWnd::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    RecalcLayout();
}

void CSplitterWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    OnDrawSplitter(&dc, splitBorder, rc);
    for (int i = 0; i + 1 < GetRowCount(); ++i)
        OnDrawSplitter(&dc, splitBar, BarRect(i));
}

int CSplitterWnd::HitBar(CPoint pt) const
{
    for (int i = 0; i + 1 < GetRowCount(); ++i)
        if (BarRect(i).PtInRect(pt))
            return i;
    return -1;
}

void CSplitterWnd::OnLButtonDown(UINT, CPoint point)
{
    m_nTracking = HitBar(point);
    if (m_nTracking >= 0) {
        m_nTrackOffset = point.y - BarRect(m_nTracking).top;
        SetCapture();
    }
}

void CSplitterWnd::OnMouseMove(UINT, CPoint point)
{
    if (m_nTracking < 0)
        return;
    Row& r = m_rows[static_cast<size_t>(m_nTracking)];
    int nTop = BarRect(m_nTracking).top - r.nCur;
    r.nIdeal = std::max(r.nMin, static_cast<int>(point.y) - m_nTrackOffset - nTop);
    RecalcLayout();
}

void CSplitterWnd::OnLButtonUp(UINT, CPoint)
{
    if (m_nTracking >= 0 && GetCapture() == this)
        ::ReleaseCapture();
    m_nTracking = -1;
}

BOOL CSplitterWnd::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    POINT pt;
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    if (HitBar(pt) >= 0) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_SIZENS));
        return TRUE;
    }
    return CWnd::OnSetCursor(pWnd, nHitTest, message);
}
