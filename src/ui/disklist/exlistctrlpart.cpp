#include "ui/disklist/exlistctrlpart.h"

#include <commctrl.h>

#include "services/accessor.h"
#include "ui/disklist/wizlistlook.h"
#include "ui/skin/drawhelp.h"

namespace {

constexpr COLORREF kGreyedInk = RGB(160, 160, 160);

std::wstring FsName(int nCode)
{
    wchar_t sz[64] = {};
    GetFileSystemName(sz, 64, nCode);
    return sz;
}

} // namespace

// ---- The header ----

BEGIN_MESSAGE_MAP(CExHeaderCtrlPart, CStackedHeaderCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CExHeaderCtrlPart::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, kWizListHeaderGround);
    DrawColorLine(&dc, CPoint(rc.left, rc.bottom - 1), CPoint(rc.right, rc.bottom - 1), kWizListHeaderLine);
    dc.SetBkMode(TRANSPARENT);
    for (int k = 0; k < GetItemCount(); ++k) {
        const int i = static_cast<int>(SendMessage(HDM_ORDERTOINDEX, static_cast<WPARAM>(k)));
        RECT rcItem{};
        SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rcItem));
        CRect r = rcItem;
        r.DeflateRect(6, 0);
        DrawLangText(&dc, &r, RGB(0, 0, 0), CString(GetItemText(i).c_str()), 0, FALSE,
                     (IsRight(i) ? DT_RIGHT : DT_LEFT) | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
        DrawColorLine(&dc, CPoint(rcItem.right, rcItem.top + 6), CPoint(rcItem.right, rcItem.bottom - 6), kWizListHeaderLine);
    }
}

// ---- The list ----

BEGIN_MESSAGE_MAP(CExListCtrlPart, CStackedListCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CExListCtrlPart::~CExListCtrlPart()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL CExListCtrlPart::Create(CWnd* pParent, const RECT& rc, UINT nID)
{
    return CreateList(pParent, rc, nID);
}

void CExListCtrlPart::AddColumns()
{
    struct Col {
        const wchar_t* pszKey;
        int nWidth;
        bool bRight;
    };
    static const Col cols[] = {{L"0390", 125, false}, {L"0391", 80, false}, {L"0392", 85, true},
                               {L"1375", 85, true},  {L"1376", 85, true},  {L"0394", 75, true}};
    for (const Col& c : cols)
        m_header.InsertColumn(c.pszKey, c.nWidth, c.bRight);
}

void CExListCtrlPart::PostNcDestroy()
{
    m_model.DeleteAllItems();
    m_cells.clear();
    CWnd::PostNcDestroy();
}

int CExListCtrlPart::InsertItem(int nIndex, const uim::CheckRow& row)
{
    if (nIndex < 0)
        return -1;
    m_model.SetHeaderHeight(m_header.GetHeight());
    if (m_widths.empty())
        for (int c = 0; c < m_header.GetItemCount(); ++c)
            m_widths.push_back(m_header.GetColumnWidth(c));
    m_model.SetRowWidth(m_header.GetTotalWidth());
    m_model.AddItem(row);
    std::vector<LIST_CELL_TEXT> cells(m_widths.size());
    for (size_t c = 1; c < cells.size(); ++c)
        cells[c].nInset = 6;
    cells[0].nInset = 20;
    m_cells.push_back(cells);
    return m_model.Count() - 1;
}

BOOL CExListCtrlPart::SetItem(int nRow, int nCol, const LIST_CELL_TEXT& cell)
{
    if (nRow < 0 || nRow >= m_model.Count() || nCol < 0 ||
        nCol >= static_cast<int>(m_cells[static_cast<size_t>(nRow)].size()))
        return FALSE;
    m_cells[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)] = cell;
    return TRUE;
}

std::wstring CExListCtrlPart::CellText(int nRow, int nCol) const
{
    if (nRow < 0 || nRow >= m_model.Count() || nCol < 0 ||
        nCol >= static_cast<int>(m_cells[static_cast<size_t>(nRow)].size()))
        return std::wstring();
    const LIST_CELL_TEXT& c = m_cells[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)];
    return c.bFsCell ? FsName(c.nFsCode) : c.strText;
}

void CExListCtrlPart::DeleteAllItems()
{
    m_model.DeleteAllItems();
    m_cells.clear();
}

void CExListCtrlPart::Repaint()
{
    Invalidate();
    CRect rc;
    GetClientRect(&rc);
    ScrollBy(m_model.EnsureSelectedVisible(rc.bottom));
}

void CExListCtrlPart::SelectItem(int i)
{
    if (!m_model.SelectItem(i))
        return;
    Repaint();
    if (::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
}

void CExListCtrlPart::GetCheckedItems(std::vector<int>& vec) const
{
    const std::vector<int> v = m_model.GetCheckedItems();
    vec.insert(vec.end(), v.begin(), v.end());
}

void CExListCtrlPart::SetItemDisabled(int i, int bDisabled)
{
    m_model.SetItemDisabled(i, bDisabled != 0);
    Invalidate();
}

void CExListCtrlPart::ClearItemCheck(int i)
{
    m_model.ClearItemCheck(i);
    Invalidate();
}

void CExListCtrlPart::Send(const std::vector<uim::CheckNote>& notes)
{
    CWnd* pParent = GetParent();
    for (const uim::CheckNote& n : notes)
        if (pParent)
            pParent->SendMessage(n.nMsg, static_cast<WPARAM>(n.wParam), static_cast<LPARAM>(n.lParam));
}

void CExListCtrlPart::DrawRow(CDC& dc, int i, int y)
{
    const uim::CheckRow& row = m_model.Row(i);
    if (row.nState == uim::kRowSpacer)
        return;
    const int nWidth = m_model.Count() ? m_header.GetTotalWidth() : 0;
    if (row.nState == uim::kRowSeparator) {
        CRect r(5, y + 1, 320, y + 2);
        DrawGradientRect(&dc, &r, RGB(208, 217, 228), RGB(255, 255, 255), FALSE);
        return;
    }
    const bool bDiskRow = row.nPart == -1;
    HFONT hFont = WizListRowFont(bDiskRow);
    HGDIOBJ hOld = ::SelectObject(dc, hFont);
    const bool bSelected = row.nState == uim::kRowSelected;
    const COLORREF crInk = !bSelected && row.bDisabled ? kGreyedInk : RGB(0, 0, 0);
    dc.FillSolidRect(CRect(5, y + 2, nWidth, y + row.nHeight - 2), bSelected ? kWizListSelectedGround : RGB(255, 255, 255));
    const int nBox = row.bDisabled ? IDB_FOUND_BOX_GREYED : row.bChecked ? IDB_FOUND_BOX_TICKED : IDB_FOUND_BOX_EMPTY;
    const std::vector<LIST_CELL_TEXT>& cells = m_cells[static_cast<size_t>(i)];
    int x = 0;
    for (size_t c = 0; c < cells.size(); ++c) {
        const int w = m_widths[c];
        CRect r(x, y, x + w, y + row.nHeight);
        x += w;
        const LIST_CELL_TEXT& cell = cells[c];
        UINT nFormat = (m_header.IsRight(static_cast<int>(c)) ? DT_RIGHT : DT_LEFT) | DT_VCENTER | DT_SINGLELINE |
                       DT_NOPREFIX;
        if (cell.bFsCell) {
            DrawLangText(&dc, &r, crInk, CString(FsName(cell.nFsCode).c_str()), 0, FALSE, nFormat);
            continue;
        }
        r.DeflateRect(cell.nInset, 0);
        if (cell.strText.empty())
            continue;
        if (c == 0 && !bDiskRow) {
            CBitmap bmp;
            if (bmp.LoadBitmap(nBox)) {
                BITMAP bm{};
                bmp.GetBitmap(&bm);
                DrawBitmapAt(&bmp, &dc, r.left - 5, y + 5);
                // Content coordinates: the row's y is already in them plus the scroll.
                m_model.SetCheckRect(i, r.left - 5, r.left - 5 + bm.bmWidth);
            }
            r.left += 18;
        }
        SIZE sz{};
        ::GetTextExtentPoint32W(dc, cell.strText.c_str(), static_cast<int>(cell.strText.size()), &sz);
        if (r.Width() < sz.cx)
            nFormat = kWizListCutFormat;
        DrawLangText(&dc, &r, crInk, CString(cell.strText.c_str()), 0, bDiskRow, nFormat);
    }
    ::SelectObject(dc, hOld);
    ::DeleteObject(hFont);
}

void CExListCtrlPart::DrawRows(CDC& mem, const CRect& rc)
{
    for (int i = 0; i < m_model.Count(); ++i) {
        const int y = m_model.Row(i).y - m_model.VPos();
        if (y + m_model.Row(i).nHeight < 0 || y > rc.bottom)
            continue;
        DrawRow(mem, i, y);
    }
}

void CExListCtrlPart::OnLButtonDown(UINT, CPoint point)
{
    Send(m_model.ButtonDown({point.x, Content(point).y}));
    if (::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
    Repaint();
    Default();
}

void CExListCtrlPart::OnRButtonDown(UINT nFlags, CPoint point)
{
    OnLButtonDown(nFlags, point);
}

void CExListCtrlPart::OnLButtonDblClk(UINT, CPoint point)
{
    Send(m_model.DoubleClick({point.x, Content(point).y}));
    if (::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
    Repaint();
    Default();
}

UINT CExListCtrlPart::OnGetDlgCode()
{
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

BOOL CExListCtrlPart::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->hwnd == m_hWnd) {
        if (pMsg->wParam == VK_UP || pMsg->wParam == VK_DOWN) {
            if (pMsg->wParam == VK_UP ? m_model.KeyUp() : m_model.KeyDown())
                Repaint();
            return TRUE;
        }
        if (pMsg->wParam == VK_SPACE) {
            const std::vector<uim::CheckNote> notes = m_model.Space();
            Send(notes);
            if (!notes.empty())
                Invalidate();
            // Space then goes on as a key (it is nothing to the list itself).
        }
    }
    return CWnd::PreTranslateMessage(pMsg);
}
