#include "ui/disklist/listwnd.h"

#include <commctrl.h>

#include "engine/lang/translang.h"
#include "ui/disklist/wizlistlook.h"

LPCWSTR ListWindowClass()
{
    return AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW),
                               reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
}

int ScrollTrackPos(HWND hWnd, int nBar, UINT nSBCode, int nPos)
{
    if (nSBCode != SB_THUMBTRACK)
        return nPos;
    SCROLLINFO si{sizeof si, SIF_TRACKPOS};
    ::GetScrollInfo(hWnd, nBar, &si);
    return si.nTrackPos;
}

// ---- The header ----

BOOL CStackedHeaderCtrl::Create(CWnd* pList, UINT nID)
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    return CWnd::Create(WC_HEADERW, L"", WS_CHILD | WS_VISIBLE | HDS_HORZ, CRect(0, 0, 20, 20), pList, nID);
}

int CStackedHeaderCtrl::InsertColumn(const wchar_t* pszKey, int nWidth, bool bRight)
{
    std::wstring strText = GetObjectLang()->GetString(pszKey);
    HDITEMW hdi{};
    hdi.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
    hdi.cxy = nWidth;
    hdi.pszText = strText.data();
    hdi.fmt = HDF_STRING | (bRight ? HDF_RIGHT : HDF_LEFT);
    return static_cast<int>(
        SendMessage(HDM_INSERTITEMW, static_cast<WPARAM>(GetItemCount()), reinterpret_cast<LPARAM>(&hdi)));
}

int CStackedHeaderCtrl::GetItemCount() const
{
    return static_cast<int>(SendMessage(HDM_GETITEMCOUNT));
}

int CStackedHeaderCtrl::GetColumnWidth(int i) const
{
    RECT rc{};
    if (!SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc)))
        return 0;
    return rc.right - rc.left;
}

int CStackedHeaderCtrl::GetTotalWidth() const
{
    // No header window counts -1 columns: no width.
    const int n = GetItemCount();
    int w = 0;
    for (int i = 0; i < n; ++i)
        w += GetColumnWidth(i);
    return w;
}

int CStackedHeaderCtrl::GetHeight() const
{
    if (!m_hWnd)
        return 20;
    CRect rc;
    GetClientRect(&rc);
    return rc.Height();
}

bool CStackedHeaderCtrl::IsRight(int i) const
{
    HDITEMW hdi{};
    hdi.mask = HDI_FORMAT;
    SendMessage(HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&hdi));
    return (hdi.fmt & HDF_RIGHT) != 0;
}

std::wstring CStackedHeaderCtrl::GetItemText(int i) const
{
    wchar_t sz[65] = {};
    HDITEMW hdi{};
    hdi.mask = HDI_TEXT;
    hdi.pszText = sz;
    hdi.cchTextMax = 64;
    SendMessage(HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&hdi));
    return sz;
}

// ---- The list ----

BEGIN_MESSAGE_MAP(CStackedListCtrl, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_MOUSEWHEEL()
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

BOOL CStackedListCtrl::CreateList(CWnd* pParent, const RECT& rc, UINT nID)
{
    return CWnd::Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rc, pParent, nID);
}

BOOL CStackedListCtrl::PreCreateWindow(CREATESTRUCTW& cs)
{
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL;
    cs.lpszClass = ListWindowClass();
    return TRUE;
}

int CStackedListCtrl::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_listHeader.Create(this, kWizListHeaderId);
    AddColumns();
    RecalcLayout();
    return 0;
}

void CStackedListCtrl::RecalcLayout()
{
    CRect rc;
    GetClientRect(&rc);
    HDLAYOUT hdl;
    WINDOWPOS wp{};
    RECT r = rc;
    hdl.prc = &r;
    hdl.pwpos = &wp;
    if (m_listHeader.SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&hdl)))
        m_listHeader.SetWindowPos(nullptr, wp.x, wp.y, wp.cx, wp.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    m_rows.LayoutV(rc.Height());
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    if (m_rows.VPage() > 0) {
        si.nMax = m_rows.ContentHeight() - 1;
        si.nPage = static_cast<UINT>(m_rows.VPage());
        si.nPos = m_rows.VPos();
    }
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    Invalidate();
    m_listHeader.Invalidate();
}

void CStackedListCtrl::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    RecalcLayout();
}

void CStackedListCtrl::ScrollBy(int nDelta)
{
    if (nDelta == 0)
        return;
    ::SetScrollPos(m_hWnd, SB_VERT, m_rows.VPos(), TRUE);
    Invalidate();
}

BOOL CStackedListCtrl::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CStackedListCtrl::OnPaint()
{
    CPaintDC paint(this);
    CRect rc;
    GetClientRect(&rc);
    CDC mem;
    mem.CreateCompatibleDC(&paint);
    CBitmap surface;
    surface.CreateCompatibleBitmap(&paint, rc.Width(), rc.Height());
    CBitmap* pOld = mem.SelectObject(&surface);
    mem.FillSolidRect(&rc, RGB(255, 255, 255));
    mem.SetBkMode(TRANSPARENT);
    DrawRows(mem, rc);
    // The header paints itself: the rows go below it.
    const int nHeader = m_listHeader.GetHeight();
    paint.BitBlt(0, nHeader, rc.Width(), rc.Height() - nHeader, &mem, 0, nHeader, SRCCOPY);
    mem.SelectObject(pOld);
}

void CStackedListCtrl::OnSetFocus(CWnd*)
{
    Default();
    const int i = GetSelectedIndex();
    if (i >= 0)
        SelectItem(i);
}

void CStackedListCtrl::OnKillFocus(CWnd*)
{
    Default();
    Invalidate();
}

BOOL CStackedListCtrl::OnMouseWheel(UINT, short zDelta, CPoint)
{
    ScrollBy(m_rows.Wheel(zDelta));
    Default();
    return TRUE;
}

void CStackedListCtrl::OnVScroll(UINT nSBCode, int nPos, HWND)
{
    ScrollBy(m_rows.VScroll(static_cast<int>(nSBCode), ScrollTrackPos(m_hWnd, SB_VERT, nSBCode, nPos)));
}
