#include "ui/disklist/appslistctrl.h"

#include <commctrl.h>

#include <algorithm>

#include "engine/lang/translang.h"
#include "services/accessor.h"
#include "ui/disklist/wizlistlook.h"
#include "ui/skin/drawhelp.h"

namespace {

constexpr COLORREF kAppGreyedInk = RGB(160, 160, 160);
constexpr COLORREF kAppHeaderLine = RGB(214, 222, 233);
constexpr COLORREF kAppHeaderDivider = RGB(231, 235, 243);

std::wstring AppFsName(int nCode)
{
    wchar_t sz[64] = {};
    GetFileSystemName(sz, 64, nCode);
    return sz;
}

void AppDrawBitmap(CDC& dc, int nId, int x, int y)
{
    CBitmap b;
    if (b.LoadBitmap(nId))
        DrawBitmapAt(&b, &dc, x, y);
}

SIZE AppBitmapSize(int nId)
{
    CBitmap b;
    BITMAP bm{};
    if (b.LoadBitmap(nId))
        b.GetBitmap(&bm);
    return {bm.bmWidth, bm.bmHeight};
}

// Where a sort arrow of a column goes: the middle of its top edge.
CPoint AppArrowPlace(const CRect& rc)
{
    return CPoint(rc.left + rc.Width() / 2 - 5, rc.top);
}

} // namespace

// ---- The header ----

BEGIN_MESSAGE_MAP(CAppHeaderCtrl, CStackedHeaderCtrl)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(uim::kMsgAppHeaderBox, OnListBox)
    ON_MESSAGE(uim::kMsgAppHeaderClear, OnClear)
    ON_MESSAGE(uim::kMsgAppHeaderReset, OnReset)
END_MESSAGE_MAP()

int CAppHeaderCtrl::InsertAppColumn(const wchar_t* pszKey, int nWidth, unsigned nFlags)
{
    std::wstring strText = GetObjectLang()->GetString(pszKey);
    HDITEMW hdi{};
    hdi.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT | HDI_LPARAM;
    hdi.cxy = nWidth;
    hdi.pszText = strText.data();
    hdi.fmt = HDF_STRING | HDF_LEFT;
    hdi.lParam = static_cast<LPARAM>(nFlags);
    return static_cast<int>(
        SendMessage(HDM_INSERTITEMW, static_cast<WPARAM>(GetItemCount()), reinterpret_cast<LPARAM>(&hdi)));
}

unsigned CAppHeaderCtrl::ColumnFlags(int i) const
{
    HDITEMW hdi{};
    hdi.mask = HDI_LPARAM;
    if (!SendMessage(HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&hdi)))
        return 0;
    return static_cast<unsigned>(hdi.lParam);
}

CRect CAppHeaderCtrl::ItemRect(int i) const
{
    RECT rc{};
    SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc));
    return rc;
}

CRect CAppHeaderCtrl::BoxRect() const
{
    // The box belongs to the column that carries the box flag (the first
    // one when the owner gave it to several).
    for (int i = 0; i < GetItemCount(); ++i)
        if (ColumnFlags(i) & uim::kAppColumnBox) {
            const CRect rc = ItemRect(i);
            const uim::Rc r = uim::AppHeaderModel::BoxRect({rc.left, rc.top, rc.right, rc.bottom});
            return CRect(r.left, r.top, r.right, r.bottom);
        }
    return CRect();
}

bool CAppHeaderCtrl::ListHasRows() const
{
    return !m_pList || m_pList->GetItemCount() > 0;
}

void CAppHeaderCtrl::OnPaint()
{
    CPaintDC paint(this);
    CRect rc;
    GetClientRect(&rc);
    CDC mem;
    mem.CreateCompatibleDC(&paint);
    CBitmap surface;
    surface.CreateCompatibleBitmap(&paint, rc.Width(), rc.Height());
    CBitmap* pOld = mem.SelectObject(&surface);
    mem.FillSolidRect(&rc, kWizListHeaderGround);
    DrawColorLine(&mem, CPoint(rc.left, rc.bottom - 1), CPoint(rc.right, rc.bottom - 1), kAppHeaderLine);
    mem.SetBkMode(TRANSPARENT);
    const CRect rcBox = BoxRect();
    bool bBoxDrawn = false;
    for (int k = 0; k < GetItemCount(); ++k) {
        const int i = static_cast<int>(SendMessage(HDM_ORDERTOINDEX, static_cast<WPARAM>(k)));
        const CRect rcItem = ItemRect(i);
        CRect r = rcItem;
        if ((ColumnFlags(i) & uim::kAppColumnBox) && !bBoxDrawn) {
            AppDrawBitmap(mem, m_model.BoxBitmap(), rcBox.left, rcBox.top);
            bBoxDrawn = true;
            r.left += 18;
        }
        r.DeflateRect(6, 0);
        DrawLangText(&mem, &r, RGB(0, 0, 0), CString(GetItemText(i).c_str()), 0, FALSE,
                     (IsRight(i) ? DT_RIGHT : DT_LEFT) | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
        // The arrow of the sorted column stays through repaints.
        if (k == m_model.SortedPosition()) {
            const CPoint pt = AppArrowPlace(rcItem);
            AppDrawBitmap(mem, m_model.ArrowBitmap(), pt.x, pt.y);
        }
        DrawColorLine(&mem, CPoint(rcItem.right, rcItem.top + 5), CPoint(rcItem.right, rcItem.bottom - 5), kAppHeaderDivider);
    }
    paint.BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
    mem.SelectObject(pOld);
}

void CAppHeaderCtrl::OnLButtonDown(UINT, CPoint point)
{
    const int n = GetItemCount();
    if (n < 0)
        return;
    m_nResizeColumn = -1;
    for (int i = 0; i < n && m_nResizeColumn < 0; ++i) {
        CRect rc = ItemRect(i);
        rc.right += 10;
        if (rc.PtInRect(point))
            m_nResizeColumn = i;
    }
    // Nothing to tick, sort or size while the list is empty.
    if (!ListHasRows())
        return;
    CWnd* pList = GetParent();
    if (BoxRect().PtInRect(point)) {
        const int nTick = m_model.BoxClick();
        Invalidate();
        if (pList)
            pList->SendMessage(uim::kMsgAppHeaderCommand, static_cast<WPARAM>(-1), nTick);
        return;
    }
    for (int k = 0; k < n; ++k) {
        const int i = static_cast<int>(SendMessage(HDM_ORDERTOINDEX, static_cast<WPARAM>(k)));
        if (!(ColumnFlags(i) & uim::kAppColumnSortMask))
            continue;
        CRect rc = ItemRect(i);
        // The caption only: beside the box, and not the dividers' grips.
        rc.left += (ColumnFlags(i) & uim::kAppColumnBox) ? 22 : 8;
        rc.right -= 12;
        if (!rc.PtInRect(point))
            continue;
        const int nDirection = m_model.SortClick(k);
        Invalidate();
        if (pList)
            pList->SendMessage(uim::kMsgAppHeaderCommand, static_cast<WPARAM>(k), nDirection);
        break;
    }
    Default();
}

void CAppHeaderCtrl::OnMouseMove(UINT nFlags, CPoint point)
{
    // A divider dragged from a column keeps that column 90 pixels wide.
    if ((nFlags & MK_LBUTTON) && m_nResizeColumn >= 0 && m_nResizeColumn < GetItemCount() &&
        !uim::AppHeaderModel::ResizeMoveAllowed(point.x, ItemRect(m_nResizeColumn).left))
        return;
    Default();
}

void CAppHeaderCtrl::OnLButtonUp(UINT, CPoint point)
{
    // The drag ends where the button is released: never left of the 90 pixels.
    if (m_nResizeColumn >= 0 && m_nResizeColumn < GetItemCount() && ::GetCapture() == m_hWnd) {
        const int nLeft = ItemRect(m_nResizeColumn).left;
        if (!uim::AppHeaderModel::ResizeMoveAllowed(point.x, nLeft)) {
            m_nResizeColumn = -1;
            DefWindowProc(WM_LBUTTONUP, 0, MAKELPARAM(nLeft + 91, point.y));
            return;
        }
    }
    m_nResizeColumn = -1;
    Default();
}

LRESULT CAppHeaderCtrl::OnListBox(WPARAM wParam, LPARAM)
{
    m_model.FromList(static_cast<int>(wParam));
    Invalidate();
    return 0;
}

LRESULT CAppHeaderCtrl::OnClear(WPARAM, LPARAM)
{
    m_model.Clear();
    Invalidate();
    return 0;
}

LRESULT CAppHeaderCtrl::OnReset(WPARAM wParam, LPARAM)
{
    m_model.Reset(static_cast<int>(wParam));
    Invalidate();
    return 0;
}

// ---- The list ----

BEGIN_MESSAGE_MAP(APPsListCtrl, CStackedListCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_KEYDOWN()
    ON_WM_GETDLGCODE()
    ON_MESSAGE(uim::kMsgAppHeaderCommand, OnHeaderCommand)
    ON_MESSAGE(uim::kMsgAppHeaderClear, OnPassToHeader)
    ON_MESSAGE(uim::kMsgAppHeaderReset, OnPassResetToHeader)
END_MESSAGE_MAP()

APPsListCtrl::~APPsListCtrl()
{
    if (m_hWnd)
        DestroyWindow();
    if (m_hRowIcon)
        ::DestroyIcon(m_hRowIcon);
}

BOOL APPsListCtrl::Create(CWnd* pParent, const RECT& rc, UINT nID)
{
    if (!m_hRowIcon)
        m_hRowIcon = static_cast<HICON>(
            ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(uim::kAppIconRow), IMAGE_ICON, 16, 16, 0));
    return CreateList(pParent, rc, nID);
}

void APPsListCtrl::PostNcDestroy()
{
    m_model.DeleteAllItems();
    m_cells.clear();
    m_icons.clear();
    CWnd::PostNcDestroy();
}

int APPsListCtrl::InsertColumn(const wchar_t* pszKey, int nWidth, unsigned nFlags)
{
    const int i = m_header.InsertAppColumn(pszKey, nWidth, nFlags);
    m_model.SetRowWidth(m_header.GetTotalWidth());
    return i;
}

int APPsListCtrl::RowWidth() const
{
    return m_header.GetTotalWidth();
}

int APPsListCtrl::InsertItem(int nIndex, const uim::AppRow& row, HICON hIcon)
{
    if (nIndex < 0)
        return -1;
    m_model.SetHeaderHeight(m_header.GetHeight());
    m_model.SetRowWidth(RowWidth());
    const int i = m_model.InsertItem(nIndex, row);
    if (i < 0)
        return -1;
    m_cells.insert(m_cells.begin() + i, std::vector<APP_LIST_CELL>(static_cast<size_t>(std::max(0, m_header.GetItemCount()))));
    m_icons.insert(m_icons.begin() + i, hIcon);
    return i;
}

BOOL APPsListCtrl::SetItem(int nRow, int nCol, const APP_LIST_CELL& cell)
{
    if (nRow < 0 || nRow >= m_model.Count() || nCol < 0 ||
        nCol >= static_cast<int>(m_cells[static_cast<size_t>(nRow)].size()))
        return FALSE;
    m_cells[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)] = cell;
    return TRUE;
}

BOOL APPsListCtrl::GetCell(int nRow, int nCol, APP_LIST_CELL* pCell) const
{
    if (!pCell || nRow < 0 || nRow >= m_model.Count() || nCol < 0 ||
        nCol >= static_cast<int>(m_cells[static_cast<size_t>(nRow)].size()))
        return FALSE;
    *pCell = m_cells[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)];
    return TRUE;
}

std::wstring APPsListCtrl::CellText(int nRow, int nCol) const
{
    APP_LIST_CELL c;
    if (!GetCell(nRow, nCol, &c))
        return std::wstring();
    return c.bFsCell ? AppFsName(c.nFsCode) : c.strText;
}

void APPsListCtrl::DeleteAllItems()
{
    m_model.DeleteAllItems();
    m_cells.clear();
    m_icons.clear();
    if (m_hWnd)
        RecalcLayout();
}

BOOL APPsListCtrl::HasCheckedCell() const
{
    for (const std::vector<APP_LIST_CELL>& row : m_cells)
        for (const APP_LIST_CELL& c : row)
            if (c.bHasColour)
                return TRUE;
    return FALSE;
}

void APPsListCtrl::GetCheckedRows(std::vector<int>& vec) const
{
    const std::vector<int> v = m_model.GetCheckedRows();
    vec.insert(vec.end(), v.begin(), v.end());
}

BOOL APPsListCtrl::GetRowInfo(int i, uim::AppRow* pRow) const
{
    if (!pRow || i < 0 || i >= m_model.Count())
        return FALSE;
    *pRow = m_model.Row(i);
    return TRUE;
}

void APPsListCtrl::SetRowInfo(int i, const uim::AppRow& row)
{
    if (!m_model.SetRowInfo(i, row))
        return;
    Repaint();
    if (::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
}

void APPsListCtrl::Repaint()
{
    CRect rc;
    GetClientRect(&rc);
    ScrollBy(m_model.EnsureSelectedVisible(rc.bottom));
    Invalidate();
}

void APPsListCtrl::SelectItem(int i)
{
    if (!m_model.SelectItem(i))
        return;
    Repaint();
    if (::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
}

void APPsListCtrl::SelectItemByKey(int nKey1, int nKey2)
{
    if (m_model.SelectItemByKey(nKey1, nKey2))
        Repaint();
}

void APPsListCtrl::Send(const std::vector<uim::AppNote>& notes)
{
    CWnd* pParent = GetParent();
    for (const uim::AppNote& n : notes) {
        if (n.nMsg == uim::kMsgAppHeaderBox) {
            m_header.SendMessage(n.nMsg, static_cast<WPARAM>(n.wParam), 0);
            continue;
        }
        if (!pParent)
            continue;
        if (n.nMsg == uim::kMsgAppListNote && n.wParam == uim::kAppNoteTick) {
            // Valid during the call only: the owner copies it.
            int record[4] = {n.nRow, n.nTicked, 0, 0};
            pParent->SendMessage(n.nMsg, static_cast<WPARAM>(n.wParam), reinterpret_cast<LPARAM>(record));
        } else {
            pParent->SendMessage(n.nMsg, static_cast<WPARAM>(n.wParam), static_cast<LPARAM>(n.lParam));
        }
    }
}

void APPsListCtrl::DrawRow(CDC& dc, int i, int y, bool bFocused)
{
    const uim::AppRow& row = m_model.Row(i);
    const bool bHeading = row.IsHeading();
    const bool bDisabled = row.bDisabled && !row.bAlwaysEnabled;
    HFONT hFont = WizListRowFont(bHeading);
    HGDIOBJ hOld = ::SelectObject(dc, hFont);
    COLORREF crInk = bDisabled ? kAppGreyedInk : RGB(0, 0, 0);
    const int nRight = std::max(m_model.ViewWidth(), RowWidth());
    const CRect rcGround(5, y + 2, nRight, y + row.nHeight - 2);
    if (row.nState == uim::kRowSelected && !bFocused) {
        dc.FillSolidRect(rcGround, RGB(170, 170, 170));
        crInk = RGB(0, 0, 0);
    } else if (row.nState == uim::kRowSelected && !bDisabled) {
        dc.FillSolidRect(rcGround, RGB(19, 85, 143));
        crInk = RGB(255, 255, 255);
    } else if (row.nState == uim::kAppRowHover) {
        dc.FillSolidRect(rcGround, RGB(233, 244, 255));
    } else if (row.nState != uim::kRowSelected) {
        dc.FillSolidRect(rcGround, RGB(255, 255, 255));
    }
    const int nBox = bDisabled ? uim::kAppBmpGreyed : row.bChecked ? uim::kAppBmpTicked : uim::kAppBmpEmpty;
    const std::vector<APP_LIST_CELL>& cells = m_cells[static_cast<size_t>(i)];
    bool bIcon = false;
    CPoint ptIcon;
    int x = 0;
    for (size_t c = 0; c < cells.size(); ++c) {
        const int w = m_header.GetColumnWidth(static_cast<int>(c));
        CRect r(x, y, x + w, y + row.nHeight);
        x += w;
        const APP_LIST_CELL& cell = cells[c];
        if (cell.bFsCell) {
            r.left += 5;
            DrawLangText(&dc, &r, crInk, CString(AppFsName(cell.nFsCode).c_str()), 0, FALSE, cell.nFormat);
            continue;
        }
        r.DeflateRect(cell.nInset, 0);
        if (cell.strText.empty())
            continue;
        const COLORREF crText = cell.bHasColour ? cell.crColour : crInk;
        CRect rText = r;
        if (c == 0) {
            if (row.nFirstColumnMode == uim::kAppFirstBox && !bHeading && !row.bNoCheck) {
                const SIZE sz = AppBitmapSize(nBox);
                AppDrawBitmap(dc, nBox, r.left - 13, r.top + 5);
                // The model keeps the box in content coordinates.
                m_model.SetCheckRect(i, r.left - 13, r.left - 13 + sz.cx);
                ptIcon = CPoint(r.left + 2, r.top + 3);
                bIcon = true;
                rText = CRect(r.left + 18, r.top + 3, r.right, r.bottom);
            } else if (row.nFirstColumnMode == uim::kAppFirstIcon) {
                m_model.SetCheckRect(i, 0, 0);
                ptIcon = CPoint(r.left - 13, r.top + 3);
                bIcon = true;
                rText = CRect(r.left + 5, r.top + 3, r.right, r.bottom);
            }
            if (row.nFirstColumnMode == uim::kAppFirstIcon && row.bNoIcon) {
                rText.left -= 20;
            } else {
                rText.top -= 1;
                rText.left += 3;
            }
        } else if (cell.bSecondary) {
            if (c != 2)
                continue;
            rText.top -= 1;
            rText.left += 5;
        } else {
            rText.top -= 1;
            rText.left -= 15;
        }
        UINT nFormat = cell.nFormat;
        SIZE sz{};
        ::GetTextExtentPoint32W(dc, cell.strText.c_str(), static_cast<int>(cell.strText.size()), &sz);
        if (rText.Width() < sz.cx)
            nFormat = kWizListCutFormat;
        DrawLangText(&dc, &rText, crText, CString(cell.strText.c_str()), 0, bHeading, nFormat);
    }
    ::SelectObject(dc, hOld);
    ::DeleteObject(hFont);
    if (bIcon && !row.bNoIcon) {
        HICON h = m_icons[static_cast<size_t>(i)] ? m_icons[static_cast<size_t>(i)] : m_hRowIcon;
        if (h)
            ::DrawIconEx(dc, ptIcon.x, ptIcon.y, h, 15, 15, 0, nullptr, DI_NORMAL);
    }
}

void APPsListCtrl::DrawRows(CDC& mem, const CRect& rc)
{
    const bool bFocused = ::GetFocus() == m_hWnd;
    for (int i = 0; i < m_model.Count(); ++i) {
        const uim::AppRow& row = m_model.Row(i);
        const int y = row.y - m_model.VPos();
        if (y + row.nHeight < 0 || y > rc.bottom)
            continue;
        if (row.nState == uim::kRowSpacer)
            continue;
        if (row.nState == uim::kRowSeparator) {
            CRect r(14, y + 1, 320, y + 2);
            DrawGradientRect(&mem, &r, RGB(208, 217, 228), RGB(255, 255, 255), FALSE);
            continue;
        }
        DrawRow(mem, i, y, bFocused);
    }
    // The hovered row's remove button.
    const uim::Rc rcRemove = m_model.RemoveRect();
    if (!rcRemove.IsEmpty()) {
        const int nState = m_model.Row(m_model.HoverIndex()).nState;
        AppDrawBitmap(mem, nState == uim::kRowSelected ? uim::kAppBmpRemoveSelected : uim::kAppBmpRemoveHovered,
                     rcRemove.left, rcRemove.top - m_model.VPos());
    }
}

void APPsListCtrl::OnLButtonDown(UINT, CPoint point)
{
    Send(m_model.ButtonDown({point.x, Content(point).y}));
    if (::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
    Repaint();
    Default();
}

void APPsListCtrl::OnRButtonDown(UINT nFlags, CPoint point)
{
    OnLButtonDown(nFlags, point);
}

void APPsListCtrl::OnLButtonDblClk(UINT, CPoint point)
{
    m_model.DoubleClick({point.x, Content(point).y});
    if (::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
    Repaint();
    Default();
}

void APPsListCtrl::OnLButtonUp(UINT, CPoint point)
{
    const std::vector<uim::AppNote> notes = m_model.ButtonUp({point.x, Content(point).y});
    if (!notes.empty()) {
        m_cells.erase(m_cells.begin() + notes.front().lParam);
        m_icons.erase(m_icons.begin() + notes.front().lParam);
        RecalcLayout();
    }
    Send(notes);
    if (m_model.HoverMode() && ::GetFocus() != m_hWnd)
        ::SetFocus(m_hWnd);
    Invalidate();
    Default();
}

void APPsListCtrl::OnMouseMove(UINT, CPoint point)
{
    if (m_model.HoverMode()) {
        if (m_model.Hover({point.x, Content(point).y}))
            Invalidate();
        if (!m_bTracking) {
            TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, HOVER_DEFAULT};
            m_bTracking = ::TrackMouseEvent(&tme) != FALSE;
        }
    }
    Default();
}

void APPsListCtrl::OnMouseLeave()
{
    m_bTracking = false;
    if (m_model.Leave())
        Invalidate();
    Default();
}

UINT APPsListCtrl::OnGetDlgCode()
{
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

void APPsListCtrl::OnKeyDown(UINT nChar, UINT, UINT)
{
    if (nChar == VK_UP || nChar == VK_DOWN) {
        if (nChar == VK_UP ? m_model.KeyUp() : m_model.KeyDown())
            Repaint();
        return;
    }
    if (nChar == VK_SPACE) {
        const std::vector<uim::AppNote> notes = m_model.Space();
        Send(notes);
        if (!notes.empty())
            Invalidate();
        return;
    }
    Default();
}

LRESULT APPsListCtrl::OnHeaderCommand(WPARAM wParam, LPARAM lParam)
{
    if (static_cast<int>(wParam) == -1) {
        if (lParam != 0 && lParam != 1)
            return 0;
        Send(m_model.TickAll(lParam == 1));
        RecalcLayout();
        return 0;
    }
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(uim::kMsgAppListNote, wParam, lParam);
    return 0;
}

LRESULT APPsListCtrl::OnPassToHeader(WPARAM wParam, LPARAM)
{
    m_header.SendMessage(uim::kMsgAppHeaderClear, wParam, 0);
    return 0;
}

LRESULT APPsListCtrl::OnPassResetToHeader(WPARAM wParam, LPARAM)
{
    m_header.SendMessage(uim::kMsgAppHeaderReset, wParam, 0);
    return 0;
}

BOOL APPsListCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const NMHDR* pHdr = reinterpret_cast<const NMHDR*>(lParam);
    if (pHdr->hwndFrom == m_header.m_hWnd && (pHdr->code == HDN_ENDTRACKW || pHdr->code == HDN_ENDTRACKA ||
                                              pHdr->code == HDN_ITEMCHANGEDW || pHdr->code == HDN_ITEMCHANGEDA)) {
        m_model.SetRowWidth(RowWidth());
        Invalidate();
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}
