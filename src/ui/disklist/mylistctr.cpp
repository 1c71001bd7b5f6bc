#include "ui/disklist/mylistctr.h"

#include "uimodel/propmodel.h"

BEGIN_MESSAGE_MAP(CMyListCtr, CListCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_WM_NCPAINT()
END_MESSAGE_MAP()

CMyListCtr::~CMyListCtr()
{
    m_cellColors.clear();
    if (m_hWnd)
        DestroyWindow();
}

bool CMyListCtr::CellColor(int nRow, int nColumn, COLORREF* pColor) const
{
    if (m_cellColors.empty())
        return false;
    auto it = m_cellColors.find(uim::CellColorKey(nRow, nColumn, m_columnCount));
    if (it == m_cellColors.end())
        return false;
    *pColor = it->second;
    return true;
}

void CMyListCtr::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult)
{
    auto* pCD = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    const DWORD dwStage = pCD->nmcd.dwDrawStage;
    if (dwStage == CDDS_ITEMPREPAINT || dwStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        COLORREF cr = 0;
        if (CellColor(static_cast<int>(pCD->nmcd.dwItemSpec), pCD->iSubItem, &cr))
            pCD->clrText = cr;
    }
    *pResult = CDRF_NOTIFYITEMDRAW;
}

void CMyListCtr::OnNcPaint()
{
    HDC hdc = ::GetWindowDC(m_hWnd);
    RECT rcWindow, rcClient;
    ::GetWindowRect(m_hWnd, &rcWindow);
    ::GetClientRect(m_hWnd, &rcClient);
    POINT ptOrigin = {0, 0};
    ::ClientToScreen(m_hWnd, &ptOrigin);
    // Client coordinates into window coordinates.
    const int dx = ptOrigin.x - rcWindow.left;
    const int dy = ptOrigin.y - rcWindow.top;
    HPEN hPen = ::CreatePen(PS_SOLID, 1, RGB(209, 209, 209));
    HGDIOBJ hOld = ::SelectObject(hdc, hPen);
    // The pixels just outside the client area: the window's one-pixel border.
    const POINT pts[5] = {{dx - 1, dy - 1},
                          {dx + rcClient.right, dy - 1},
                          {dx + rcClient.right, dy + rcClient.bottom},
                          {dx - 1, dy + rcClient.bottom},
                          {dx - 1, dy - 1}};
    ::Polyline(hdc, pts, 5);
    ::SelectObject(hdc, hOld);
    ::DeleteObject(hPen);
    ::ReleaseDC(m_hWnd, hdc);
}
