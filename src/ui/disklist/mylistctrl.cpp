#include "ui/disklist/mylistctrl.h"

#include <commctrl.h>

#include "ui/disklist/wizlistlook.h"
#include "ui/skin/drawhelp.h"

namespace {

constexpr int kDriveBitmap = 271;
constexpr int kDriveBitmapSelected = 272;

} // namespace

HFONT WizListRowFont(bool bBold)
{
    return ::CreateFontW(15, 0, 0, 0, bBold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                         L"MS Sans Serif");
}

// ---- The header ----

IMPLEMENT_DYNAMIC(CMyHeaderCtrl, CWnd)

BEGIN_MESSAGE_MAP(CMyHeaderCtrl, CStackedHeaderCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CMyHeaderCtrl::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, kWizListHeaderGround);
    DrawColorLine(&dc, CPoint(rc.left, rc.top), CPoint(rc.right, rc.top), kWizListHeaderLine);
    DrawColorLine(&dc, CPoint(rc.left, rc.bottom - 1), CPoint(rc.right, rc.bottom - 1), kWizListHeaderLine);
    dc.SetBkMode(TRANSPARENT);
    const int n = GetItemCount();
    for (int k = 0; k < n; ++k) {
        const int i = static_cast<int>(SendMessage(HDM_ORDERTOINDEX, static_cast<WPARAM>(k)));
        HDITEMW hdi{};
        hdi.mask = HDI_FORMAT;
        SendMessage(HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&hdi));
        RECT rcItem{};
        SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rcItem));
        CRect r = rcItem;
        r.left += 10;
        const UINT nAlign = (hdi.fmt & HDF_RIGHT) ? DT_RIGHT : DT_LEFT;
        DrawLangText(&dc, &r, RGB(0, 0, 0), CString(GetItemText(i).c_str()), 0, FALSE,
                     nAlign | DT_VCENTER | DT_SINGLELINE);
        DrawColorLine(&dc, CPoint(rcItem.right, rcItem.top + 4), CPoint(rcItem.right, rcItem.bottom - 4), kWizListHeaderLine);
    }
}

// ---- The list ----

BEGIN_MESSAGE_MAP(CMyListCtrl, CStackedListCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CMyListCtrl::~CMyListCtrl()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CMyListCtrl::Create(CWnd* pParent, const RECT& rc, UINT nID)
{
    m_model.SetPartitionMode(m_partitionMode != 0);
    return CreateList(pParent, rc, nID);
}

void CMyListCtrl::AddColumns()
{
    struct Col {
        const wchar_t* pszKey;
        int nWidth;
    };
    static const Col disk[] = {{L"0398", 160}, {L"0399", 100}, {L"0400", 260}};
    static const Col part[] = {{L"0397", 160}, {L"0391", 100}, {L"0399", 120}, {L"0395", 135}};
    if (m_partitionMode)
        for (const Col& c : part)
            m_header.InsertColumn(c.pszKey, c.nWidth, false);
    else
        for (const Col& c : disk)
            m_header.InsertColumn(c.pszKey, c.nWidth, false);
}

void CMyListCtrl::PostNcDestroy()
{
    m_model.DeleteAllItems();
    m_cells.clear();
    CWnd::PostNcDestroy();
}

int CMyListCtrl::InsertItem(int nIndex, const uim::PickRow& row)
{
    if (nIndex < 0)
        return -1;
    m_model.SetHeaderHeight(m_header.GetHeight());
    m_model.AddItem(row);
    m_cells.emplace_back(static_cast<size_t>(m_header.GetItemCount()));
    if (m_widths.empty())
        for (int c = 0; c < m_header.GetItemCount(); ++c)
            m_widths.push_back(m_header.GetColumnWidth(c));
    return m_model.Count() - 1;
}

BOOL CMyListCtrl::SetItem(int nRow, int nCol, const std::wstring& strText)
{
    if (nRow < 0 || nRow >= m_model.Count() || nCol < 0 || nCol >= m_header.GetItemCount())
        return FALSE;
    m_cells[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)] = strText;
    return TRUE;
}

std::wstring CMyListCtrl::CellText(int nRow, int nCol) const
{
    if (nRow < 0 || nRow >= m_model.Count() || nCol < 0 ||
        nCol >= static_cast<int>(m_cells[static_cast<size_t>(nRow)].size()))
        return std::wstring();
    return m_cells[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)];
}

void CMyListCtrl::DeleteAllItems()
{
    m_model.DeleteAllItems();
    m_cells.clear();
}

int CMyListCtrl::RowWidth() const
{
    return m_header.GetTotalWidth();
}

void CMyListCtrl::Notify(UINT nMsg, int nValue)
{
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(nMsg, 0, static_cast<LPARAM>(nValue));
}

void CMyListCtrl::SelectItem(int i)
{
    if (!m_model.SelectItem(i))
        return;
    Invalidate();
    CRect rc;
    GetClientRect(&rc);
    ScrollBy(m_model.EnsureSelectedVisible(rc.bottom));
    if (::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
    Notify(uim::kMsgListSelChanged, m_model.SelectionValue());
}

void CMyListCtrl::GetSelectedDisk(int* pDisk) const
{
    const int i = m_model.SelectedIndex();
    *pDisk = i < 0 ? -1 : m_model.Row(i).nDisk;
}

void CMyListCtrl::GetSelectedPartition(int* pPart) const
{
    const int i = m_model.SelectedIndex();
    *pPart = i < 0 ? -1 : m_model.Row(i).nPart;
}

void CMyListCtrl::DrawRows(CDC& mem, const CRect& rc)
{
    HFONT hFont = WizListRowFont(false);
    HGDIOBJ hOldFont = ::SelectObject(mem, hFont);
    const int nPos = m_model.VPos();
    const int nWidth = RowWidth();
    for (int i = 0; i < m_model.Count(); ++i) {
        const uim::PickRow& row = m_model.Row(i);
        const int y = row.y - nPos;
        if (row.nState == uim::kRowSpacer || y + row.nHeight < 0 || y > rc.bottom)
            continue;
        const bool bSelected = row.nState == uim::kRowSelected;
        const bool bIndent = m_model.PartitionMode();
        mem.FillSolidRect(CRect(bIndent ? 28 : 0, y + 2, nWidth, y + row.nHeight - 2),
                          bSelected ? kWizListSelectedGround : RGB(255, 255, 255));
        int x = 0;
        const std::vector<std::wstring>& cells = m_cells[static_cast<size_t>(i)];
        for (size_t c = 0; c < cells.size(); ++c) {
            const int w = c < m_widths.size() ? m_widths[c] : m_header.GetColumnWidth(static_cast<int>(c));
            CRect r(x + 8, y, x + w, y + row.nHeight);
            if (c == 0) {
                CBitmap bmp;
                if (bmp.LoadBitmap(bSelected ? kDriveBitmapSelected : kDriveBitmap))
                    DrawBitmapAt(&bmp, &mem, x + 10, bIndent ? y + 6 : y + 12);
                if (bIndent)
                    r.top -= 6;
                r.DeflateRect(bIndent ? 32 : 28, 0);
            }
            x += w;
            if (cells[c].empty())
                continue;
            UINT nFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | kWizListCutFormat;
            SIZE sz{};
            ::GetTextExtentPoint32W(mem, cells[c].c_str(), static_cast<int>(cells[c].size()), &sz);
            if (w < sz.cx)
                nFormat = kWizListCutFormat;
            DrawLangText(&mem, &r, RGB(0, 0, 0), CString(cells[c].c_str()), 0, FALSE, nFormat);
        }
    }
    ::SelectObject(mem, hOldFont);
    ::DeleteObject(hFont);
}

void CMyListCtrl::PickAt(CPoint point)
{
    const int i = m_model.HitTest({point.x, Content(point).y}, RowWidth(), false);
    if (i >= 0) {
        SelectItem(i);
        if (CWnd* pParent = GetParent())
            pParent->PostMessage(uim::kMsgListSelChanged, 0, static_cast<LPARAM>(m_model.Row(i).nDisk));
    }
    if (::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
    Invalidate();
}

void CMyListCtrl::OnLButtonDown(UINT, CPoint point)
{
    PickAt(point);
    Default();
}

void CMyListCtrl::OnRButtonDown(UINT, CPoint point)
{
    PickAt(point);
    Default();
}

void CMyListCtrl::OnRButtonUp(UINT, CPoint point)
{
    const int i = m_model.HitTest({point.x, Content(point).y}, RowWidth(), true);
    if (i >= 0) {
        m_model.MarkSelected(i);
        Invalidate();
        Notify(uim::kMsgListSelChanged, m_model.Row(i).nDisk);
        Notify(uim::kMsgListRClick, m_model.Row(i).nDisk);
    }
    Default();
}

UINT CMyListCtrl::OnGetDlgCode()
{
    return DLGC_WANTARROWS;
}

BOOL CMyListCtrl::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->hwnd == m_hWnd && (pMsg->wParam == VK_UP || pMsg->wParam == VK_DOWN)) {
        const int i = m_model.SelectedIndex();
        SelectItem(pMsg->wParam == VK_UP ? i - 1 : i + 1);
        return TRUE;
    }
    return CWnd::PreTranslateMessage(pMsg);
}

BOOL CMyListCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const NMHDR* pHdr = reinterpret_cast<const NMHDR*>(lParam);
    if (pHdr->hwndFrom == m_header.m_hWnd && (pHdr->code == HDN_ENDTRACKW || pHdr->code == HDN_ENDTRACKA)) {
        const NMHEADERW* pNm = reinterpret_cast<const NMHEADERW*>(lParam);
        if (pNm->pitem && (pNm->pitem->mask & HDI_WIDTH) && pNm->iItem >= 0 &&
            pNm->iItem < static_cast<int>(m_widths.size()))
            m_widths[static_cast<size_t>(pNm->iItem)] = pNm->pitem->cxy;
        RecalcLayout();
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}
