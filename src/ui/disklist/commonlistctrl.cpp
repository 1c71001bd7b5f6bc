/*
 * Draws a scrolling list with its own header and turns mouse, key and scroll messages into calls
 * on m_model, which holds the row places, states and scroll positions. Cells and row icons are
 * kept here in two vectors parallel to the model's rows, so whatever adds, removes or clears rows
 * must change all three. Header changes come back through OnNotify into RecalcLayout, which hands
 * the header's height and widths to the model, sets the scroll bars and moves the header. Notes
 * the model returns go through Tell, which brings the vectors into line before it calls the owner.
 * The rows are painted while the background is erased, from an off-screen bitmap.
 */
#include "ui/disklist/commonlistctrl.h"

#include <commctrl.h>

#include <algorithm>

#include "engine/lang/translang.h"
#include "ui/disklist/wizlistlook.h"
#include "ui/skin/drawhelp.h"

namespace {

constexpr COLORREF kCommonGreyInk = RGB(160, 160, 160);
constexpr COLORREF kCommonHeaderLine = RGB(214, 222, 233);
constexpr COLORREF kCommonHeaderDivider = RGB(231, 235, 243);

// An id that cannot be loaded draws nothing.
void CommonDrawBitmap(CDC& dc, int nId, int x, int y)
{
    CBitmap b;
    if (b.LoadBitmap(nId))
        DrawBitmapAt(&b, &dc, x, y);
}

uim::Rc CommonRc(const CRect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// Runs after a header click and sends the list one line-left step, which takes the same way as a
// click on the scroll bar: OnHScroll, the model, then ScrollH. The three numbers are not used.
LRESULT CommonScrollListLineLeft(void* pList, int, int, int)
{
    CWnd* pWnd = static_cast<CWnd*>(pList);
    if (pWnd && pWnd->m_hWnd)
        pWnd->SendMessage(WM_HSCROLL, SB_LINELEFT, 0);
    return 0;
}

// States 3 to 5 are the hot looks of 0 to 2 in the same order; any other state gives 0, which is
// no bitmap.
int CommonBoxBitmap(int nState)
{
    switch (nState) {
    case 0: return kCommonBmpBoxClear;
    case 1: return kCommonBmpBoxTicked;
    case 2: return kCommonBmpBoxSome;
    case 3: return kCommonBmpBoxClearHot;
    case 4: return kCommonBmpBoxTickedHot;
    case 5: return kCommonBmpBoxSomeHot;
    default: return 0;
    }
}

} // namespace

// ---- The header ----

BEGIN_MESSAGE_MAP(CommonHeaderCtrl, CStackedHeaderCtrl)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

void CommonHeaderCtrl::SetScrollTarget(void* pList)
{
    // The pointer is kept as it is and used after every button release on the header, so the list
    // must live as long as the header takes clicks.
    SetAfterClick(&CommonScrollListLineLeft, pList);
}

// May be called before the header window exists: the model keeps the state and the first paint
// shows it.
void CommonHeaderCtrl::SetImageState(int n)
{
    m_model.SetImageState(n);
    if (m_hWnd)
        Invalidate();
}

CRect CommonHeaderCtrl::ItemRect(int i) const
{
    // Starts as zeros, so an index the header refuses gives an empty rectangle.
    RECT rc{};
    SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&rc));
    return rc;
}

// Hands the model the header's present columns. The rectangles go by column index, the order by
// position on screen: with the third of three columns dragged to the front the order is {2, 0, 1},
// while rects[2] is still that column's rectangle. A failed count of -1 is taken as no columns.
void CommonHeaderCtrl::Sync()
{
    const int n = std::max(0, GetItemCount());
    std::vector<uim::Rc> rects;
    std::vector<int> order;
    for (int i = 0; i < n; ++i) {
        rects.push_back(CommonRc(ItemRect(i)));
        order.push_back(static_cast<int>(SendMessage(HDM_ORDERTOINDEX, static_cast<WPARAM>(i))));
    }
    m_model.SetColumns(rects, order);
}

void CommonHeaderCtrl::OnPaint()
{
    CPaintDC paint(this);
    // Each paint asks for the mouse tracking to be armed again at the next move.
    m_bTrackPending = true;
    Sync();
    CRect rc;
    GetClientRect(&rc);
    CDC mem;
    mem.CreateCompatibleDC(&paint);
    CBitmap surface;
    // At least one pixel each way, as a client area may have no width or height.
    surface.CreateCompatibleBitmap(&paint, std::max(1, rc.Width()), std::max(1, rc.Height()));
    CBitmap* pOld = mem.SelectObject(&surface);
    mem.FillSolidRect(&rc, kWizListHeaderGround);
    DrawColorLine(&mem, CPoint(rc.left, rc.bottom - 1), CPoint(rc.right, rc.bottom - 1), kCommonHeaderLine);
    mem.SetBkMode(TRANSPARENT);
    const int n = GetItemCount();
    for (int k = 0; k < n; ++k) {
        // k is the place on screen and i the column standing there. The indent and the box image
        // belong to whichever column is shown first, not to column 0.
        const int i = static_cast<int>(SendMessage(HDM_ORDERTOINDEX, static_cast<WPARAM>(k)));
        const CRect rcItem = ItemRect(i);
        CRect r = rcItem;
        // Only the text and image shift; the divider below uses the unshifted rcItem.
        if (k == 0 && m_nFirstIndent)
            r.left += m_nFirstIndent;
        const std::wstring strText = GetItemText(i);
        const COLORREF crText = i == m_model.HotColumn() ? RGB(0, 0, 255) : RGB(0, 0, 0);
        CRect rText = r;
        rText.DeflateRect(6, 0);
        DrawLangText(&mem, &rText, crText, CString(strText.c_str()), 0, FALSE,
                     (IsRight(i) ? DT_RIGHT : DT_LEFT) | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
        if (k == 0 && m_model.ImageState() != uim::kCommonImageNone) {
            // The text is measured because the model places the image by the caption's width. Just
            // the left edge of its answer is used; the height is centred here for 12 pixels, so in
            // a header 30 high the image starts 9 below the top.
            const SIZE sz = MeasureLangText(&mem, CString(strText.c_str()), 0, FALSE);
            const uim::Rc ri = m_model.PlaceImage(r.left, sz.cx, rc.top, rc.bottom);
            CommonDrawBitmap(mem, CommonBoxBitmap(m_model.ImageState()), ri.left + 2, rc.top + (rc.Height() - 12) / 2);
        }
        DrawColorLine(&mem, CPoint(rcItem.right, rcItem.top + 5), CPoint(rcItem.right, rcItem.bottom - 5),
                      kCommonHeaderDivider);
    }
    paint.BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
    // The surface must be out of the memory DC before the two are destroyed, as GDI does not
    // delete a bitmap that is still selected.
    mem.SelectObject(pOld);
}

void CommonHeaderCtrl::OnLButtonDown(UINT, CPoint point)
{
    if (GetItemCount() < 0) {
        Default();
        return;
    }
    // The model judges the press by the columns it was last given, so they are refreshed first.
    // Default then lets the native header begin a divider's drag, which reaches SetTracking
    // through the list's OnNotify.
    Sync();
    m_model.ButtonDown({point.x, point.y});
    Default();
}

void CommonHeaderCtrl::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_bTrackPending) {
        // One request lasts until the mouse leaves, so it is not repeated on each move;
        // OnMouseLeave and OnPaint set the flag again.
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 10};
        ::TrackMouseEvent(&tme);
        m_bTrackPending = false;
    }
    // The look before the move, compared below so that the header repaints only when the hot
    // column or the image state changed.
    const int nHot = m_model.HotColumn(), nImage = m_model.ImageState();
    // Only a divider's drag is held back: a press on a caption moves freely.
    const bool bDragging = m_bTracking && (nFlags & MK_LBUTTON) && ::GetCapture() == m_hWnd;
    // During a divider's drag the model keeps the columns it already has.
    if (!bDragging)
        Sync();
    const bool bGoOn = m_model.MouseMove({point.x, point.y}, bDragging);
    if (nHot != m_model.HotColumn() || nImage != m_model.ImageState())
        Invalidate();
    // A divider is never dragged left of the column's minimum width.
    if (bGoOn)
        Default();
}

void CommonHeaderCtrl::OnLButtonUp(UINT, CPoint point)
{
    if (m_bTracking && ::GetCapture() == m_hWnd) {
        // The model may give another x than the mouse's. Default would replay the original
        // message, so the release is passed on with its own coordinates.
        const int x = m_model.ReleaseX(point.x);
        DefWindowProc(WM_LBUTTONUP, 0, MAKELPARAM(x, point.y));
    } else {
        Default();
    }
    m_bTracking = false;
    // The native header may have changed widths or order while handling the release, so the
    // columns are read again before the model decides whether this was a click. A negative column
    // means it was none.
    Sync();
    const uim::CommonHeaderClick c = m_model.ButtonUp({point.x, point.y});
    if (c.nColumn >= 0 && m_pfnColumnClick)
        m_pfnColumnClick(m_columnContext, c.nColumn, c.nKind, 0);
    if (m_pfnAfterClick)
        m_pfnAfterClick(m_afterContext, 0, 0, 0);
}

void CommonHeaderCtrl::OnMouseLeave()
{
    m_bTrackPending = true;
    m_model.Leave();
    Invalidate();
    Default();
}

// ---- The list ----

BEGIN_MESSAGE_MAP(CommonListCtrl, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_HSCROLL()
    ON_WM_VSCROLL()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEWHEEL()
    ON_WM_KILLFOCUS()
    ON_WM_SETFOCUS()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_KEYDOWN()
    ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CommonListCtrl::~CommonListCtrl()
{
    // The window is destroyed here, while this class's members and its PostNcDestroy still exist;
    // in the base destructor the override would no longer be called. The default icon goes last,
    // since painting uses it. Icons given to AddItem are not destroyed.
    if (m_tooltip.m_hWnd)
        m_tooltip.DestroyWindow();
    if (m_hWnd)
        DestroyWindow();
    if (m_hRowIcon)
        ::DestroyIcon(m_hRowIcon);
}

BOOL CommonListCtrl::Create(CWnd* pParent, const RECT& rc, UINT nID)
{
    // Loaded once and kept over a second Create. Without LR_SHARED the icon belongs to this
    // object, which is why the destructor frees it.
    if (!m_hRowIcon)
        m_hRowIcon = static_cast<HICON>(
            ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kCommonIconRow), IMAGE_ICON, 16, 16, 0));
    // The bitmap is loaded only to measure it, so that the model knows the box at the size it is
    // drawn. If it fails to load, the model keeps the size it has.
    CBitmap b;
    BITMAP bm{};
    if (b.LoadBitmap(kCommonBmpBoxClear) && b.GetBitmap(&bm))
        m_model.SetBoxSize(bm.bmWidth, bm.bmHeight);
    return CWnd::Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rc, pParent, nID);
}

BOOL CommonListCtrl::PreCreateWindow(CREATESTRUCTW& cs)
{
    // WS_CLIPCHILDREN keeps the list's painting, which copies the whole client area, from covering
    // the header window.
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL;
    cs.lpszClass = ListWindowClass();
    return TRUE;
}

int CommonListCtrl::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    // Returning -1 makes the window creation fail, so a list that was created has its header.
    if (CWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    if (!m_header.Create(this, kWizListHeaderId))
        return -1;
    m_header.SetScrollTarget(this);
    return 0;
}

// Drops the rows with the window but does not delete the object, which is normally a member of its
// owner.
void CommonListCtrl::PostNcDestroy()
{
    m_model.DeleteAllItems();
    m_cells.clear();
    m_icons.clear();
    CWnd::PostNcDestroy();
}

int CommonListCtrl::InsertColumn(const wchar_t* pszKey, int nWidth, bool bRight)
{
    const int i = m_header.InsertColumn(pszKey, nWidth, bRight);
    // Rows already there gain an empty cell at the end, so that each row keeps one cell per
    // column.
    for (std::vector<COMMON_LIST_CELL>& row : m_cells)
        row.resize(static_cast<size_t>(std::max(0, m_header.GetItemCount())));
    SyncColumns();
    return i;
}

// Widths go by column index, the order in which DrawRow lays out the cells.
void CommonListCtrl::SyncColumns()
{
    std::vector<int> widths;
    for (int i = 0; i < m_header.GetItemCount(); ++i)
        widths.push_back(m_header.GetColumnWidth(i));
    m_model.SetColumns(widths);
}

// Adds the row to the model and to both vectors but neither lays out nor repaints; RecalcLayout
// does that once the rows are in.
int CommonListCtrl::AddItem(const uim::CommonRow& row, const std::vector<COMMON_LIST_CELL>& cells, HICON hIcon)
{
    m_model.SetHeaderHeight(m_header.GetHeight());
    uim::CommonRow r = row;
    // The first cell decides the inset and whether the row has text, whatever the caller put in
    // those fields. Without cells the caller's inset stays and the row counts as having no text.
    r.nInset = cells.empty() ? row.nInset : cells.front().nInset;
    r.bHasText = !cells.empty() && !cells.front().strText.empty();
    const int i = m_model.AddItem(r);
    std::vector<COMMON_LIST_CELL> v = cells;
    // Cells are padded or cut to the column count: in a list of three columns one cell gains two
    // empty ones, while of five the last two are lost.
    v.resize(static_cast<size_t>(std::max(0, m_header.GetItemCount())));
    m_cells.push_back(v);
    m_icons.push_back(hIcon);
    return i;
}

void CommonListCtrl::DeleteAllItems()
{
    m_model.DeleteAllItems();
    m_cells.clear();
    m_icons.clear();
    if (m_hWnd)
        RecalcLayout();
}

// Gives null for a row or column out of range. The pointer leads into m_cells, so it is good only
// until rows or columns are added or removed.
const COMMON_LIST_CELL* CommonListCtrl::Cell(int nRow, int nCol) const
{
    if (nRow < 0 || nRow >= static_cast<int>(m_cells.size()) || nCol < 0 ||
        nCol >= static_cast<int>(m_cells[static_cast<size_t>(nRow)].size()))
        return nullptr;
    return &m_cells[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)];
}

void CommonListCtrl::SetColumnWidth(int nColumn, int nWidth)
{
    if (nColumn < 0 || nColumn >= m_header.GetItemCount())
        return;
    HDITEMW hdi{};
    hdi.mask = HDI_WIDTH;
    hdi.cxy = nWidth;
    // The native header answers a changed width with HDN_ITEMCHANGED, which OnNotify turns into a
    // new layout before this call returns.
    m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(nColumn), reinterpret_cast<LPARAM>(&hdi));
    SyncColumns();
}

void CommonListCtrl::SelectItemByKey(int nKey1, int nKey2)
{
    // When the model finds no such row, the view and the focus stay as they are.
    if (!m_model.SelectItemByKey(nKey1, nKey2))
        return;
    EnsureSelectedVisible();
    Invalidate();
    SetFocus();
}

// The model has already moved its position when it returns; a result other than 0 only means that
// the scroll bar and the picture must follow.
void CommonListCtrl::EnsureSelectedVisible()
{
    const int d = m_model.EnsureSelectedVisible();
    if (d == 0)
        return;
    ::SetScrollPos(m_hWnd, SB_VERT, m_model.VPos(), TRUE);
    Invalidate();
}

void CommonListCtrl::LayoutHeader(BOOL bRepaint)
{
    if (!m_header.m_hWnd)
        return;
    CRect rc;
    GetClientRect(&rc);
    // HDM_LAYOUT works out the header's place from this widened rectangle. With a client 400 wide
    // scrolled by 50 it spans -50 to 450, so wp.cx is 500; the header is then put at -50 with a
    // width of 450 and ends at 400, the client's right edge.
    rc.left -= m_model.HPos();
    rc.right += m_model.HPos();
    WINDOWPOS wp{};
    HDLAYOUT hdl{&rc, &wp};
    m_header.SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&hdl));
    // Scrolled sideways the header starts left of the client and ends at its
    // right edge; it never reaches outside the list otherwise.
    m_header.SetWindowPos(nullptr, -m_model.HPos(), wp.y, wp.cx - m_model.HPos(), wp.cy + 2,
                          SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
    if (bRepaint)
        m_header.Invalidate();
}

void CommonListCtrl::RecalcLayout()
{
    if (!m_hWnd)
        return;
    // The header is placed first because its height goes into the model's layout. This pass does
    // not redraw it, as it is placed again below.
    LayoutHeader(FALSE);
    m_model.SetHeaderHeight(m_header.GetHeight());
    SyncColumns();
    CRect rc;
    GetClientRect(&rc);
    m_model.SetClient(rc.Width(), rc.Height());
    m_model.Recalc();
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS};
    // The range's end is inclusive, hence the -1: content of 900 with a page of 300 gives an end
    // of 899 and a last position of 600. A page of 0 means the content fits, and the range 0 to 0
    // hides the bar.
    si.nMax = m_model.HPage() > 0 ? m_model.RowWidth() - 1 : 0;
    si.nPage = static_cast<UINT>(m_model.HPage());
    si.nPos = m_model.HPos();
    ::SetScrollInfo(m_hWnd, SB_HORZ, &si, TRUE);
    si.nMax = m_model.VPage() > 0 ? m_model.ContentHeight() - 1 : 0;
    si.nPage = static_cast<UINT>(m_model.VPage());
    si.nPos = m_model.VPos();
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    // The bars may have taken part of the client area.
    GetClientRect(&rc);
    // Showing or hiding a bar also sends WM_SIZE, so OnSize can run this method again inside the
    // calls above. The size is therefore read afresh before the header gets its final place.
    m_model.SetClient(rc.Width(), rc.Height());
    LayoutHeader(TRUE);
    Invalidate();
}

void CommonListCtrl::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    RecalcLayout();
}

// The model has already scrolled; nDelta only tells whether anything moved. The header is a window
// of its own and must be shifted along with the rows, which ScrollV does not need.
void CommonListCtrl::ScrollH(int nDelta)
{
    if (nDelta == 0)
        return;
    ::SetScrollPos(m_hWnd, SB_HORZ, m_model.HPos(), TRUE);
    LayoutHeader(TRUE);
    Invalidate();
}

void CommonListCtrl::ScrollV(int nDelta)
{
    if (nDelta == 0)
        return;
    ::SetScrollPos(m_hWnd, SB_VERT, m_model.VPos(), TRUE);
    Invalidate();
}

void CommonListCtrl::OnHScroll(UINT nSBCode, int nPos, HWND)
{
    ScrollH(m_model.HScroll(static_cast<int>(nSBCode), ScrollTrackPos(m_hWnd, SB_HORZ, nSBCode, nPos)));
}

void CommonListCtrl::OnVScroll(UINT nSBCode, int nPos, HWND)
{
    ScrollV(m_model.VScroll(static_cast<int>(nSBCode), ScrollTrackPos(m_hWnd, SB_VERT, nSBCode, nPos)));
}

BOOL CommonListCtrl::OnMouseWheel(UINT, short zDelta, CPoint)
{
    // The rows move under a tip that would name another row.
    if (m_tooltip.m_hWnd) {
        m_tooltip.DelTool(this);
        // Forgetting the text makes the next UpdateTip see a difference and register the tip
        // again.
        m_strTip.clear();
    }
    ScrollV(m_model.Wheel(zDelta));
    return TRUE;
}

void CommonListCtrl::OnPaint()
{
    // Beginning the paint sends WM_ERASEBKGND when an erase is pending, and OnEraseBkgnd draws
    // everything. The object is needed even with nothing drawn here: without it the area stays
    // invalid and WM_PAINT keeps coming.
    CPaintDC dc(this);
}

BOOL CommonListCtrl::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    CDC mem;
    mem.CreateCompatibleDC(pDC);
    CBitmap surface;
    surface.CreateCompatibleBitmap(pDC, std::max(1, rc.Width()), std::max(1, rc.Height()));
    CBitmap* pOld = mem.SelectObject(&surface);
    mem.FillSolidRect(&rc, RGB(255, 255, 255));
    mem.SetBkMode(TRANSPARENT);
    // Rows are drawn at their content coordinates and the origin does the scrolling: with VPos at
    // 100, a row at y 120 lands at 20.
    mem.SetViewportOrg(-m_model.HPos(), -m_model.VPos());
    const bool bFocused = ::GetFocus() == m_hWnd;
    for (int i = 0; i < m_model.Count(); ++i) {
        const uim::CommonRow& row = m_model.Row(i);
        // Rows wholly above or below the view are skipped.
        if (row.y + row.nHeight < m_model.VPos() || row.y > m_model.VPos() + rc.Height())
            continue;
        if (row.nState == uim::kRowSpacer)
            continue;
        if (row.nState == uim::kRowSeparator) {
            CRect r(14, row.y + 1, 320, row.y + 2);
            DrawGradientRect(&mem, &r, RGB(208, 217, 228), RGB(255, 255, 255), FALSE);
            continue;
        }
        DrawRow(mem, i, bFocused);
    }
    // Back to client coordinates, in which the remove button is drawn and the surface is copied.
    mem.SetViewportOrg(0, 0);
    // The hovered row's remove button at its hot spot.
    uim::Rc rcRemove = m_model.RemoveRect();
    if (!rcRemove.IsEmpty()) {
        // With a vertical bar showing, the button is drawn 18 pixels further left: one at 380
        // appears at 362.
        if (m_model.VPage() > 0) {
            rcRemove.left -= 18;
            rcRemove.right -= 18;
        }
        CommonDrawBitmap(mem, kCommonBmpRemove, rcRemove.left, rcRemove.top + 1);
    }
    pDC->BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
    mem.SelectObject(pOld);
    return TRUE;
}

// Draws one row in content coordinates: the ground, the cells, the icon and last the button. Row i
// must have its entries in m_cells and m_icons.
void CommonListCtrl::DrawRow(CDC& dc, int i, bool bFocused)
{
    const uim::CommonRow& row = m_model.Row(i);
    const int y = row.y;
    const bool bHeading = row.IsHeading();
    const bool bDisabled = row.IsDisabled();
    // The font is made for this call, so it is deleted below, after the old one is back in the DC.
    HFONT hFont = WizListRowFont(bHeading);
    HGDIOBJ hOldFont = ::SelectObject(dc, hFont);
    COLORREF crInk = bDisabled ? kCommonGreyInk : RGB(0, 0, 0);
    // The wider of the two, so that the ground also fills the view when the list is scrolled
    // sideways.
    const int nRight = std::max(m_model.ViewWidth(), m_model.RowWidth());
    const CRect rcGround(5, y + 2, nRight, y + row.nHeight - 2);
    // Without the focus a selected row is grey with black text, even when disabled. With the
    // focus, a selected row that is disabled meets none of these cases and keeps the white of the
    // surface.
    if (row.nState == uim::kRowSelected && !bFocused) {
        dc.FillSolidRect(rcGround, RGB(170, 170, 170));
        crInk = RGB(0, 0, 0);
    } else if (row.nState == uim::kRowSelected && !bDisabled) {
        dc.FillSolidRect(rcGround, kWizListSelectedGround);
    } else if (row.nState == uim::kCommonRowHover) {
        dc.FillSolidRect(rcGround, RGB(233, 244, 255));
    } else if (row.nState != uim::kRowSelected) {
        dc.FillSolidRect(rcGround, RGB(255, 255, 255));
    }
    const std::vector<COMMON_LIST_CELL>& cells = m_cells[static_cast<size_t>(i)];
    bool bIcon = false;
    CPoint ptIcon;
    int x = 0;
    const std::vector<int>& widths = m_model.Columns();
    for (size_t c = 0; c < cells.size() && c < widths.size(); ++c) {
        const int w = widths[c];
        CRect r(x, y, x + w, y + row.nHeight);
        // Moved on before any cell is skipped, so that the later columns keep their places.
        x += w;
        const COMMON_LIST_CELL& cell = cells[c];
        if (cell.bFsCell)
            continue;
        r.DeflateRect(cell.nInset, 0);
        // The indent counts from 20: a row indented by 40 shifts by 20, and one with 20 or 0 does
        // not move.
        if (c == 0 && row.nIndent != 0)
            r.left += row.nIndent - 20;
        const std::wstring& strText = c == 0 && cell.bUseAltText ? cell.strAltText : cell.strText;
        // The test is on strText even when the other text would be shown. An empty first cell also
        // leaves out the box and the icon, in line with the bHasText flag AddItem sets.
        if (cell.strText.empty())
            continue;
        COLORREF crText = cell.bHasColour ? cell.crColour : crInk;
        CRect rText = r;
        if (c == 0) {
            // With an inset of 20 and no further indent, r.left is 20: the box stands at 7, the
            // icon at 22 to 37 and the text at 43 (18 for the icon, then 5 below). Without the
            // icon the text starts at 25. A disabled row shows the grey box whether ticked or not.
            if (row.HasBox()) {
                const int nBox = bDisabled ? kCommonBmpBoxGrey
                               : row.pCheck && *row.pCheck ? kCommonBmpBoxTicked
                                                           : kCommonBmpBoxClear;
                CommonDrawBitmap(dc, nBox, r.left - 13, r.top + 5);
                if (!row.bNoIcon) {
                    ptIcon = CPoint(r.left + 2, r.top + 3);
                    bIcon = true;
                    rText.left += 18;
                }
                rText.top += 3;
            } else if (row.nFirstColumnMode == uim::kCommonFirstIcon) {
                // Here the icon takes the box's place: with r.left at 20 it stands at 7 and the
                // text starts at 30, or at 25 when the row has no icon.
                rText.top += 3;
                ptIcon = CPoint(r.left - 13, rText.top);
                bIcon = !row.bNoIcon;
                rText.left += 5;
            }
            if (!(row.nFirstColumnMode == uim::kCommonFirstIcon && row.bNoIcon)) {
                rText.top -= 1;
                rText.left += 5;
            }
            // The warning colour overrides the cell's own, in the first column only.
            if (row.bWarning)
                crText = RGB(255, 0, 0);
        } else if (cell.bSecondary) {
            // Secondary cells show only in the third column; elsewhere they stay blank.
            if (c != 2)
                continue;
            rText.top -= 1;
            rText.left += 5;
        } else {
            rText.top -= 1;
            // Takes back most of the inset: a cell with an inset of 20 starts its text 5 pixels
            // from the column's edge.
            rText.left -= 15;
        }
        rText.bottom -= 2;
        UINT nFormat = cell.nFormat;
        SIZE sz{};
        ::GetTextExtentPoint32W(dc, strText.c_str(), static_cast<int>(strText.size()), &sz);
        // Text wider than its place is drawn with the cut format in place of the cell's own flags.
        // The width is measured in the row's font, which is still selected.
        if (rText.Width() < sz.cx)
            nFormat = kWizListCutFormat;
        DrawLangText(&dc, &rText, crText, CString(strText.c_str()), 0, bHeading, nFormat);
    }
    ::SelectObject(dc, hOldFont);
    ::DeleteObject(hFont);
    if (bIcon) {
        // A row without an icon of its own gets the shared one; if that could not be loaded, none
        // is drawn.
        HICON h = m_icons[static_cast<size_t>(i)] ? m_icons[static_cast<size_t>(i)] : m_hRowIcon;
        if (h)
            ::DrawIconEx(dc, ptIcon.x, ptIcon.y, h, 15, 15, 0, nullptr, DI_NORMAL);
    }
    if (!row.rcButton.IsEmpty()) {
        CommonDrawBitmap(dc, row.bButtonHot ? kCommonBmpButtonHot : kCommonBmpButton, row.rcButton.left, row.rcButton.top);
        if (row.bWarning) {
            // The warning takes 200 pixels and ends 25 before the button's right edge: with that
            // edge at 600 it runs from 375 to 575, and the ground is cleared up to 579.
            CRect rWarn(row.rcButton.right - 225, row.rcButton.top, row.rcButton.right - 25, row.rcButton.bottom);
            // The warning reads over the cells it stands on: its place is cleared first.
            const CString strWarn(GetObjectLang()->GetString(L"5454").c_str());
            dc.FillSolidRect(CRect(rWarn.left, rWarn.top, rWarn.right + 4, rWarn.bottom), RGB(233, 244, 255));
            DrawLangText(&dc, &rWarn, RGB(255, 0, 0), strWarn, 0, FALSE,
                         DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        }
    }
}

void CommonListCtrl::Tell(const std::vector<uim::CommonNote>& notes)
{
    for (const uim::CommonNote& n : notes) {
        // The model has already dropped the row, so its cells and icon go before the owner is
        // called, who then finds matching indexes. The notes are handled in order, each index
        // holding for the moment of its own removal.
        if (n.nCode == uim::kCommonNoteRemoved && n.nRow >= 0 && n.nRow < static_cast<int>(m_cells.size())) {
            m_cells.erase(m_cells.begin() + n.nRow);
            m_icons.erase(m_icons.begin() + n.nRow);
        }
        if (m_pfnNotify)
            m_pfnNotify(m_notifyContext, 0, n.nCode, n.nRow);
    }
}

void CommonListCtrl::OnLButtonDown(UINT, CPoint point)
{
    // In hover mode a press does nothing to the rows; the release in OnLButtonUp acts instead. The
    // focus is taken in both modes.
    if (!m_model.HoverMode()) {
        const CPoint p = Content(point);
        Tell(m_model.ButtonDown({p.x, p.y}));
        EnsureSelectedVisible();
    }
    SetFocus();
    Invalidate();
    Default();
}

void CommonListCtrl::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (m_model.HoverMode()) {
        const CPoint p = Content(point);
        const std::vector<uim::CommonNote> notes =
            m_model.ButtonUp({p.x, p.y}, {point.x, point.y},
                             {(nFlags & MK_SHIFT) != 0, (nFlags & MK_CONTROL) != 0});
        Tell(notes);
        SetFocus();
        // A removed row changes the content's height, so the bars and row places are worked out
        // again.
        RecalcLayout();
    }
    Invalidate();
    Default();
}

// Shows the first column's text, as drawn, for the row under the pointer. Beside that column, on
// line rows and below the last row the text is empty and the tip is taken away.
void CommonListCtrl::UpdateTip(CPoint p)
{
    if (!m_tooltipsEnabled)
        return;
    std::wstring strText;
    const std::vector<int>& widths = m_model.Columns();
    for (int i = 0; i < m_model.Count() && !widths.empty(); ++i) {
        const uim::CommonRow& r = m_model.Row(i);
        if (p.y < r.y || p.y >= r.y + r.nHeight)
            continue;
        const COMMON_LIST_CELL* c = Cell(i, 0);
        if (!r.IsLine() && c && p.x >= 0 && p.x < widths.front())
            strText = c->bUseAltText ? c->strAltText : c->strText;
        break;
    }
    // While the text is the same the tip is left alone, so moving within a row does not restart
    // it.
    if (strText == m_strTip)
        return;
    // Created when first needed. On failure m_strTip is unchanged, so a later move tries again.
    if (!m_tooltip.m_hWnd) {
        if (!m_tooltip.Create(this, TTS_ALWAYSTIP | TTS_NOANIMATE | TTS_NOFADE | TTS_BALLOON))
            return;
        m_tooltip.SetMaxTipWidth(500);
    }
    // The old registration goes first, as the list is one tool whose text changes from row to row.
    m_tooltip.DelTool(this);
    m_strTip = strText;
    if (!m_strTip.empty())
        m_tooltip.AddTool(this, m_strTip.c_str());
}

void CommonListCtrl::OnMouseMove(UINT, CPoint point)
{
    if (m_model.HoverMode()) {
        const CPoint p = Content(point);
        UpdateTip(p);
        if (m_model.Hover({p.x, p.y}))
            Invalidate();
        if (!m_bTracking) {
            TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, HOVER_DEFAULT};
            // Set only when the request succeeded, so a failed one is repeated at the next move.
            m_bTracking = ::TrackMouseEvent(&tme) != FALSE;
        }
    }
    Default();
}

void CommonListCtrl::OnMouseLeave()
{
    m_bTracking = false;
    if (m_model.Leave())
        Invalidate();
    Default();
}

void CommonListCtrl::OnKillFocus(CWnd* pNewWnd)
{
    CWnd::OnKillFocus(pNewWnd);
    // The selected row's ground depends on the focus, so both losing and gaining it repaint the
    // list.
    Invalidate();
}

void CommonListCtrl::OnSetFocus(CWnd* pOldWnd)
{
    CWnd::OnSetFocus(pOldWnd);
    Invalidate();
}

UINT CommonListCtrl::OnGetDlgCode()
{
    // Tab is left to the dialog, so the focus moves on from the list.
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

void CommonListCtrl::OnKeyDown(UINT nChar, UINT, UINT)
{
    // The arrows and Space end here and are not passed on; other keys go to the default handling.
    if (nChar == VK_UP || nChar == VK_DOWN) {
        if (m_model.KeyStep(nChar == VK_UP ? -1 : 1)) {
            EnsureSelectedVisible();
            Invalidate();
        }
        return;
    }
    if (nChar == VK_SPACE) {
        // The high bit of GetKeyState means the key is down. The model gets Shift and Control here
        // as it does in OnLButtonUp.
        const std::vector<uim::CommonNote> notes = m_model.Space(
            {(::GetKeyState(VK_SHIFT) & 0x8000) != 0, (::GetKeyState(VK_CONTROL) & 0x8000) != 0});
        Tell(notes);
        if (!notes.empty())
            Invalidate();
        return;
    }
    Default();
}

BOOL CommonListCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const NMHDR* pHdr = reinterpret_cast<const NMHDR*>(lParam);
    // The header reads this flag in OnMouseMove and OnLButtonUp to tell a divider's drag from a
    // press on a caption.
    if (pHdr && pHdr->hwndFrom == m_header.m_hWnd)
        if (pHdr->code == HDN_BEGINTRACKW || pHdr->code == HDN_BEGINTRACKA)
            m_header.SetTracking(true);
    if (pHdr && pHdr->hwndFrom == m_header.m_hWnd && (pHdr->code == HDN_ENDTRACKW || pHdr->code == HDN_ENDTRACKA))
        m_header.SetTracking(false);
    if (pHdr && pHdr->hwndFrom == m_header.m_hWnd &&
        (pHdr->code == HDN_ENDTRACKW || pHdr->code == HDN_ENDTRACKA || pHdr->code == HDN_ITEMCHANGEDW ||
         pHdr->code == HDN_ITEMCHANGEDA)) {
        const NMHEADERW* pNm = reinterpret_cast<const NMHEADERW*>(lParam);
        // The dragged width is written to the header first, so that RecalcLayout reads it. This
        // raises HDN_ITEMCHANGED and enters OnNotify again, but that code only lays out and writes
        // no width, so it ends there.
        if ((pHdr->code == HDN_ENDTRACKW || pHdr->code == HDN_ENDTRACKA) && pNm->pitem && (pNm->pitem->mask & HDI_WIDTH)) {
            HDITEMW hdi{};
            hdi.mask = HDI_WIDTH;
            hdi.cxy = pNm->pitem->cxy;
            m_header.SendMessage(HDM_SETITEMW, static_cast<WPARAM>(pNm->iItem), reinterpret_cast<LPARAM>(&hdi));
        }
        RecalcLayout();
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}
