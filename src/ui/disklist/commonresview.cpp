/*
 * Two controls turn window messages into calls on their models and draw whatever the models then
 * hold. Layout passes the client rectangle to the model and sets the scroll bar from the result;
 * mouse points get the scroll position added, because the models work in content coordinates.
 * Clicks come back as lists of notes, which are passed to the owner's callback after the model has
 * changed. Drawing happens in the background erase, off screen, with the origin shifted by the
 * scroll position. Items are added first and Layout is called afterwards, once the window exists.
 */
#include "ui/disklist/commonresview.h"

#include <algorithm>

#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "ui/disklist/listwnd.h"
#include "ui/skin/drawhelp.h"

namespace {

// A picture that fails to load is skipped, so the rest of the item still gets drawn.
void TileDrawBitmap(CDC& dc, int nId, int x, int y)
{
    CBitmap b;
    if (b.LoadBitmap(nId))
        DrawBitmapAt(&b, &dc, x, y);
}

void TileFrame(CDC& dc, const CRect& r, COLORREF cr)
{
    // FrameRect does not take over the brush, so it is deleted here; otherwise a GDI handle would
    // leak with each frame drawn.
    HBRUSH h = ::CreateSolidBrush(cr);
    ::FrameRect(dc, &r, h);
    ::DeleteObject(h);
}

CRect TileRect(const uim::Rc& r)
{
    return CRect(r.left, r.top, r.right, r.bottom);
}

// Any value other than ticked or some falls through to the clear box.
int TileBoxBitmap(int nCheck)
{
    return nCheck == uim::kTileTicked ? kTileBmpBoxTicked : nCheck == uim::kTileSome ? kTileBmpBoxSome : kTileBmpBoxClear;
}

// When the page covers the whole range, Windows hides the bar. That widens the client area and
// brings a new WM_SIZE, so Layout can be entered again from inside this call.
void TileSetBar(HWND hWnd, int nContent, int nPage, int nPos)
{
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS};
    si.nMin = 0;
    si.nMax = nContent;
    // The clamp matters because of the cast: a page of -5 would turn into 4294967291 as a UINT.
    si.nPage = static_cast<UINT>(std::max(0, nPage));
    si.nPos = nPos;
    ::SetScrollInfo(hWnd, SB_VERT, &si, TRUE);
}

// DT_NOPREFIX keeps an ampersand in a name as a character instead of underlining the one after it.
constexpr UINT kTileTextFormat = DT_WORDBREAK | DT_NOCLIP | DT_EDITCONTROL | DT_NOPREFIX;

} // namespace

// ---- The tile view ----

BEGIN_MESSAGE_MAP(CommonResViewCtrl, CWnd)
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_MOUSEWHEEL()
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

BOOL CommonResViewCtrl::Create(CWnd* pParent, const RECT& rc, UINT nID)
{
    // No class name is given here; PreCreateWindow fills it in before the window is made.
    return CWnd::Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rc, pParent, nID);
}

BOOL CommonResViewCtrl::PreCreateWindow(CREATESTRUCTW& cs)
{
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL;
    cs.lpszClass = ListWindowClass();
    return TRUE;
}

void CommonResViewCtrl::Layout()
{
    // Before Create there is no client area to measure, so an early call does nothing and Layout
    // has to be called again later.
    if (!m_hWnd)
        return;
    CRect rc;
    GetClientRect(&rc);
    // When the model returns false, the bar and the picture stay as they are.
    if (!m_model.Layout({rc.left, rc.top, rc.right, rc.bottom}))
        return;
    TileSetBar(m_hWnd, m_model.ContentHeight(), m_model.Page(), m_model.VPos());
    Invalidate();
}

void CommonResViewCtrl::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    Layout();
}

// The body looks empty, but constructing CPaintDC calls BeginPaint, which sends WM_ERASEBKGND for
// a region invalidated with erase, and that handler draws everything. It also validates the
// region; without it WM_PAINT would keep coming.
void CommonResViewCtrl::OnPaint()
{
    CPaintDC dc(this);
}

BOOL CommonResViewCtrl::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    CDC mem;
    mem.CreateCompatibleDC(pDC);
    CBitmap surface;
    // An empty client area still asks for a bitmap of at least 1 by 1.
    surface.CreateCompatibleBitmap(pDC, std::max(1, rc.Width()), std::max(1, rc.Height()));
    CBitmap* pOld = mem.SelectObject(&surface);
    mem.FillSolidRect(&rc, RGB(255, 255, 255));
    mem.SetBkMode(TRANSPARENT);
    // Items draw at content coordinates: with a scroll position of 480, an item at 500 lands at
    // 20.
    mem.SetViewportOrg(0, -m_model.VPos());
    // A right edge of 0 is treated as having no place in the layout, so such an item is not drawn.
    for (int i = 0; i < m_model.Count(); ++i)
        if (m_model.Item(i).rcItem.right != 0)
            DrawItem(mem, i);
    // BitBlt reads its source in logical coordinates, so the shift must be undone before the copy.
    mem.SetViewportOrg(0, 0);
    pDC->BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while selected into a DC, and surface is destroyed before mem.
    mem.SelectObject(pOld);
    return TRUE;
}

void CommonResViewCtrl::DrawItem(CDC& dc, int i)
{
    const uim::TileItem& it = m_model.Item(i);
    const CRect rItem = TileRect(it.rcItem);
    const CRect F = TileRect(it.rcFrame);
    if (it.nKind == uim::kTileDivider) {
        dc.FillSolidRect(rItem, RGB(231, 236, 243));
        return;
    }
    if (it.nKind == uim::kTileHeader) {
        dc.FillSolidRect(rItem, RGB(255, 255, 255));
        TileDrawBitmap(dc, TileBoxBitmap(it.nCheck), rItem.left + 30, rItem.top + 10);
        const CString strName(it.strName.c_str());
        const SIZE sz = MeasureLangText(&dc, strName, 0, TRUE);
        CRect rText(rItem.left + 45, rItem.top + 9, rItem.right - 40, rItem.top + 24);
        DrawLangText(&dc, &rText, RGB(0, 0, 0), strName, 0, TRUE, kTileTextFormat);
        // The caption can be measured only with a DC at hand, so drawing reports its width back to
        // the model.
        m_model.SetHeaderCaptionWidth(i, static_cast<int>(sz.cx));
        // Toggle pictures come in threes; this view uses the first and third. An open toggle under
        // the pointer is 5710 + 2 = 5712, a folded one 5715.
        const int nToggle = (it.bExpanded ? kTileBmpToggleOpen : kTileBmpToggleFolded) + (it.bHot ? 2 : 0);
        TileDrawBitmap(dc, nToggle, it.rcToggle.left + 1, it.rcToggle.top + 1);
        return;
    }
    dc.FillSolidRect(F, it.bHot ? RGB(234, 242, 249) : RGB(255, 255, 255));
    TileFrame(dc, F, RGB(224, 228, 236));
    const int t = rItem.top;
    // Centres a 12 pixel box: in a frame 80 high it starts 1 + 34 = 35 below the frame's top.
    TileDrawBitmap(dc, TileBoxBitmap(it.nCheck), F.left + 15, F.top + 1 + (F.Height() - 12) / 2);
    TileDrawBitmap(dc, it.bHot ? kTileBmpFolderHot : kTileBmpFolder, F.left + 30, t + 14);
    // A null key means the item's own name is shown; otherwise the language text replaces it on
    // screen while the model keeps the original.
    std::wstring strShown = it.strName;
    if (const wchar_t* pszKey = uim::TileViewModel::NameKey(it.strName))
        strShown = GetObjectLang()->GetString(pszKey);
    CRect rName(F.left + 50, t + 15, F.right - 8, t + 30);
    DrawLangText(&dc, &rName, RGB(0, 0, 0), CString(strShown.c_str()), 0, FALSE,
                 DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    const double r = uim::TileViewModel::UsedRatio(it.nUsed, it.nTotal);
    const bool bRed = uim::TileViewModel::BarIsRed(r);
    const CRect rBar(F.left + 30, t + 34, F.right - 20, t + 49);
    TileFrame(dc, rBar, bRed ? RGB(218, 38, 38) : RGB(132, 166, 212));
    // The fill sits 3 pixels inside the bar's frame, and its right edge comes from the model. A
    // fill without width is not drawn.
    const CRect rFill(F.left + 33, t + 37, uim::TileViewModel::BarFillRight(it.rcFrame, r), t + 46);
    if (rFill.right > rFill.left)
        dc.FillSolidRect(rFill, bRed ? RGB(218, 38, 38) : RGB(77, 152, 254));
    // The sizes are unsigned: 120 used of 100 would wrap to a huge number, so free space stops at
    // 0.
    const uint64_t nFree = it.nUsed < it.nTotal ? it.nTotal - it.nUsed : 0;
    const std::wstring strLine = FormatCheckedKey(L"5407", "ss", L"%s free of %s", uim::FormatByteSize(nFree),
                                                  uim::FormatByteSize(it.nTotal));
    CRect rLine(F.left + 30, t + 53, F.right - 8, t + 68);
    DrawLangText(&dc, &rLine, RGB(0, 0, 0), CString(strLine.c_str()), 0, FALSE,
                 DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CommonResViewCtrl::OnMouseMove(UINT, CPoint point)
{
    // A tracking request ends once WM_MOUSELEAVE is sent, so the flag is cleared there and set
    // again on the next move. If the request fails, the flag stays false and the next move tries
    // again.
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, m_hWnd, 1};
        m_bTracking = ::TrackMouseEvent(&tme) != FALSE;
    }
    if (m_model.MouseMove({point.x, point.y + m_model.VPos()}))
        Invalidate();
    Default();
}

void CommonResViewCtrl::OnMouseLeave()
{
    m_bTracking = false;
    m_model.Leave();
    Invalidate();
    Default();
}

// The bar is brought up to date before the owner hears anything, so a callback sees the new
// layout. The callback must leave this control alive, since Invalidate and Default still follow.
void CommonResViewCtrl::OnLButtonUp(UINT, CPoint point)
{
    bool bRelaid = false;
    const std::vector<uim::TileNote> notes = m_model.ButtonUp({point.x, point.y + m_model.VPos()}, &bRelaid);
    if (bRelaid)
        TileSetBar(m_hWnd, m_model.ContentHeight(), m_model.Page(), m_model.VPos());
    for (const uim::TileNote& n : notes)
        if (m_pfnItemEvent)
            m_pfnItemEvent(n.nItem, m_eventContext, n.nValue);
    Invalidate();
    Default();
}

// The model has already moved when this runs; nDelta only tells whether anything changed. The bar
// takes the model's position, not the delta.
void CommonResViewCtrl::ScrollBy(int nDelta)
{
    if (nDelta == 0)
        return;
    ::SetScrollPos(m_hWnd, SB_VERT, m_model.VPos(), TRUE);
    Invalidate();
}

BOOL CommonResViewCtrl::OnMouseWheel(UINT, short zDelta, CPoint)
{
    ScrollBy(m_model.Wheel(zDelta));
    return TRUE;
}

void CommonResViewCtrl::OnVScroll(UINT nSBCode, int nPos, HWND)
{
    ScrollBy(m_model.VScroll(static_cast<int>(nSBCode), ScrollTrackPos(m_hWnd, SB_VERT, nSBCode, nPos)));
}

// ---- The grouped size list ----

BEGIN_MESSAGE_MAP(CleanListInfoCtrl, CWnd)
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEWHEEL()
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

BOOL CleanListInfoCtrl::Create(CWnd* pParent, const RECT& rc, UINT nID)
{
    return CWnd::Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rc, pParent, nID);
}

BOOL CleanListInfoCtrl::PreCreateWindow(CREATESTRUCTW& cs)
{
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL;
    cs.lpszClass = ListWindowClass();
    return TRUE;
}

void CleanListInfoCtrl::Layout()
{
    if (!m_hWnd)
        return;
    CRect rc;
    GetClientRect(&rc);
    if (!m_model.Layout({rc.left, rc.top, rc.right, rc.bottom}))
        return;
    TileSetBar(m_hWnd, m_model.ContentHeight(), m_model.Page(), m_model.VPos());
    Invalidate();
}

void CleanListInfoCtrl::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    Layout();
}

void CleanListInfoCtrl::OnPaint()
{
    CPaintDC dc(this);
}

BOOL CleanListInfoCtrl::OnEraseBkgnd(CDC* pDC)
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
    mem.SetViewportOrg(0, -m_model.VPos());
    for (int i : m_model.ShownRows())
        DrawRow(mem, i);
    mem.SetViewportOrg(0, 0);
    pDC->BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
    mem.SelectObject(pOld);
    return TRUE;
}

// The ground is drawn first for all kinds of row, then group rows are drawn here and the rest go
// to the owner's painter if there is one.
void CleanListInfoCtrl::DrawRow(CDC& dc, int i)
{
    const uim::SizeRow& row = m_model.Row(i);
    const CRect R = TileRect(row.rcItem);
    // The hover band is inset on a surface already filled white: a row 30 high gets a band 26
    // high, starting 10 from the left.
    if (row.bHover)
        dc.FillSolidRect(CRect(R.left + 10, R.top + 2, R.right, R.bottom - 2), RGB(237, 245, 255));
    else
        dc.FillSolidRect(R, RGB(255, 255, 255));
    const COLORREF crGrey = RGB(110, 110, 110);
    if (row.nKind == uim::kSizeRowGroup) {
        TileDrawBitmap(dc, row.nCheck ? kTileBmpBoxTicked : kTileBmpBoxClear, row.rcCheck.left + 1, row.rcCheck.top + 1);
        // In a row from 0 to 600, the name runs from 22 to 450 and the size from 460 to 540, which
        // leaves the last 60 pixels clear of text.
        CRect rName(R.left + 22, R.top, R.right - 150, R.bottom);
        DrawLangText(&dc, &rName, crGrey, CString(uim::SizeGroupsModel::GroupName(row.strPath).c_str()), 0, FALSE,
                     DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        CRect rSize(R.right - 140, R.top, R.right - 60, R.bottom);
        DrawLangText(&dc, &rSize, crGrey, CString(uim::FormatItemSize(row.nSize).c_str()), 0, FALSE,
                     DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        // Being under the pointer wins over row hover, so a collapsed group's toggle is 5713, 5714
        // or 5715.
        const int nLook = row.bHot ? 2 : row.bHover ? 1 : 0;
        TileDrawBitmap(dc, (row.bCollapsed ? kTileBmpToggleFolded : kTileBmpToggleOpen) + nLook, row.rcToggle.left,
                       row.rcToggle.top);
        return;
    }
    // The painter gets the shared off-screen DC with its origin shifted, so it draws at R as given
    // and should restore any DC state it changes, as later rows use the same DC.
    if (m_pfnPaint) {
        m_pfnPaint(&dc, row, R, m_paintContext);
        return;
    }
    if (row.nKind == uim::kSizeRowMore) {
        TileDrawBitmap(dc, kTileBmpToggleFolded + (row.bHot ? 2 : row.bHover ? 1 : 0), R.left + 40, R.top + 7);
        return;
    }
    CRect rText = TileRect(row.rcLink);
    DrawLangText(&dc, &rText, row.bHot ? RGB(0, 102, 204) : RGB(0, 0, 0), CString(row.strPath.c_str()), 0, FALSE,
                 DT_VCENTER | DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX);
}

// The windows are destroyed while this object is still whole, so messages sent during destruction
// still reach living members. The tip goes first, because it was created with this control as its
// parent.
CleanListInfoCtrl::~CleanListInfoCtrl()
{
    if (m_tooltip.m_hWnd)
        m_tooltip.DestroyWindow();
    if (m_hWnd)
        DestroyWindow();
}

void CleanListInfoCtrl::UpdateTip(CPoint p)
{
    if (!m_linkTips)
        return;
    const std::wstring strText = m_model.TipAt({p.x, p.y});
    // The same text leaves the tool alone, so moving within one link does not restart its tip.
    if (strText == m_strTip)
        return;
    // The tip window is made at the first text needed. If that fails, m_strTip stays unchanged and
    // the next move tries again.
    if (!m_tooltip.m_hWnd) {
        if (!m_tooltip.Create(this, TTS_ALWAYSTIP | TTS_NOANIMATE | TTS_NOFADE | TTS_BALLOON))
            return;
        m_tooltip.SetMaxTipWidth(500);
    }
    // The tool covers the whole control, so it is removed and added again with the new text; with
    // an empty text it stays removed and no tip shows.
    m_tooltip.DelTool(this);
    m_strTip = strText;
    if (!m_strTip.empty())
        m_tooltip.AddTool(this, m_strTip.c_str());
}

void CleanListInfoCtrl::OnMouseMove(UINT, CPoint point)
{
    UpdateTip(CPoint(point.x, point.y + m_model.VPos()));
    if (m_model.MouseMove({point.x, point.y + m_model.VPos()}))
        Invalidate();
    Default();
}

void CleanListInfoCtrl::OnLButtonUp(UINT, CPoint point)
{
    // The height is taken before the click because ButtonUp may change it; comparing the two tells
    // whether the bar needs new values.
    const int nContent = m_model.ContentHeight();
    const std::vector<uim::SizeNote> notes = m_model.ButtonUp({point.x, point.y + m_model.VPos()});
    if (nContent != m_model.ContentHeight())
        TileSetBar(m_hWnd, m_model.ContentHeight(), m_model.Page(), m_model.VPos());
    for (const uim::SizeNote& n : notes)
        if (m_pfnItemEvent)
            m_pfnItemEvent(n.nRow, m_eventContext, n.nValue);
    Invalidate();
    Default();
}

void CleanListInfoCtrl::ScrollBy(int nDelta)
{
    if (nDelta == 0)
        return;
    ::SetScrollPos(m_hWnd, SB_VERT, m_model.VPos(), TRUE);
    Invalidate();
}

BOOL CleanListInfoCtrl::OnMouseWheel(UINT, short zDelta, CPoint)
{
    ScrollBy(m_model.Wheel(zDelta));
    return TRUE;
}

void CleanListInfoCtrl::OnVScroll(UINT nSBCode, int nPos, HWND)
{
    ScrollBy(m_model.VScroll(static_cast<int>(nSBCode), ScrollTrackPos(m_hWnd, SB_VERT, nSBCode, nPos)));
}
