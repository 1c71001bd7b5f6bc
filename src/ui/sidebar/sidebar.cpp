/*
 * Keeps a scrolling column of panels, with rows from uim::SideBarRows and positions from
 * uim::PlaceSideBar. OnSize sets the panel widths and the scroll range; Restack runs it and then
 * moves the lower two panels, which happens whenever a panel reports a new size. SetPlace has to
 * run before the bar is created, because OnCreate picks the rows from the statics it fills.
 */
#include "ui/sidebar/sidebar.h"

#include <algorithm>

#include "uimodel/sidemodel.h"

namespace {
// Shared by every bar in the process. If SetPlace is not called, the rows are those for version
// 10.0 outside WinPE.
bool s_bWinPE = false;
int s_nMajor = 10;
int s_nMinor = 0;
} // namespace

IMPLEMENT_DYNAMIC(CSidebar, CScrollView)

BEGIN_MESSAGE_MAP(CSidebar, CScrollView)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_MESSAGE(uim::kMsgSidePanelResized, OnPanelResized)
END_MESSAGE_MAP()

void CSidebar::SetPlace(bool bWinPE, int nMajor, int nMinor)
{
    s_bWinPE = bWinPE;
    s_nMajor = nMajor;
    s_nMinor = nMinor;
}

CSidebar::CSidebar() = default;
CSidebar::~CSidebar() = default;

BOOL CSidebar::PreCreateWindow(CREATESTRUCTW& cs)
{
    // WS_CLIPCHILDREN keeps the background fill in OnEraseBkgnd off the panels, which would
    // flicker otherwise.
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    return CScrollView::PreCreateWindow(cs);
}

BOOL CSidebar::CreateBar(CWnd* pParent)
{
    return CWnd::Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 200, 600), pParent, 10002);
}

void CSidebar::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    SetScrollSizes(MM_TEXT, CSize(0, 0));
}

static int ClientHeight(CWnd& w)
{
    CRect rc;
    w.GetClientRect(&rc);
    return rc.Height();
}

// The pending panel takes room only while it lists something.
static int ShownPendingHeight(CSidePanel& w)
{
    // The handle is tested first, so a call that comes before the panel has a window gives 0.
    return w.m_hWnd && w.GetItemCount() > 0 ? ClientHeight(w) : 0;
}

int CSidebar::OnCreate(LPCREATESTRUCTW lpCreateStruct)
{
    if (CScrollView::OnCreate(lpCreateStruct) == -1)
        return -1;
    m_panelWizards.Create(this, CRect(6, 6, 218, 39), 54540);
    m_panelWizards.SetTitle(L"0434");
    for (const uim::SideRowDef& r : uim::SideBarRows(0, s_bWinPE, s_nMajor, s_nMinor))
        m_panelWizards.AddItem(r.pszKey, r.nNormal, r.nHover, r.nGray, r.nMsg);
    // Measured after the rows are in, because the next panel is placed below the final height.
    const int h = ClientHeight(m_panelWizards);
    m_panelOperations.Create(this, CRect(6, h + 10, 218, h + 50), 54541);
    m_panelOperations.SetTitle(L"0430");
    for (const uim::SideRowDef& r : uim::SideBarRows(1, s_bWinPE, s_nMajor, s_nMinor))
        m_panelOperations.AddItem(r.pszKey, r.nNormal, r.nHover, r.nGray, r.nMsg);
    // With heights of 150 and 200 the operations panel starts at 160 and the pending one at 370.
    const int y = h + 10 + ClientHeight(m_panelOperations) + 10;
    // Created with no height, as it has no items yet and takes no room in the column.
    m_panelPending.Create(this, CRect(6, y, 218, y), 54543);
    m_panelPending.SetTitle(L"0102");
    m_panelPending.SetNumbered();
    return 0;
}

void CSidebar::OnSize(UINT nType, int cx, int cy)
{
    CScrollView::OnSize(nType, cx, cy);
    // A size message can arrive before the panels exist; there is nothing to measure then.
    if (!m_panelWizards.m_hWnd)
        return;
    uim::SideBarPlace place = uim::PlaceSideBar(cy, ClientHeight(m_panelWizards), ClientHeight(m_panelOperations),
                                                ShownPendingHeight(m_panelPending));
    // A wide scroll bar (high DPI) leaves less room than the 200 pixels
    // meant for it: the panels stay inside the bar.
    CRect rcClient;
    GetClientRect(&rcClient);
    // A client width of 190 caps the panels at 184, and one of 4 gives 0 instead of a negative
    // width.
    place.nWidth = std::min(place.nWidth, std::max(0, static_cast<int>(rcClient.Width()) - 6));
    m_nPanelWidth = place.nWidth;
    for (CSidePanel* p : {&m_panelWizards, &m_panelOperations, &m_panelPending}) {
        if (!p->m_hWnd)
            continue;
        CRect rc;
        p->GetWindowRect(&rc);
        // Only the width changes here. The rectangle is in screen coordinates, which does not
        // matter as just its height is used.
        p->SetWindowPos(nullptr, 0, 0, place.nWidth, rc.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetScrollSizes(MM_TEXT, CSize(0, place.nContentHeight));
}

void CSidebar::Restack()
{
    CRect rc;
    GetClientRect(&rc);
    OnSize(SIZE_RESTORED, rc.Width(), rc.Height());
    // Computed again because OnSize keeps its placement to itself and sets only widths and the
    // scroll range.
    uim::SideBarPlace place = uim::PlaceSideBar(rc.Height(), ClientHeight(m_panelWizards),
                                                ClientHeight(m_panelOperations), ShownPendingHeight(m_panelPending));
    // Placement counts from the top of the content, window positions from the visible area: a
    // panel at 160 goes to 110 when the bar is scrolled by 50. The first panel needs no move, as
    // nothing above it changes height.
    m_panelOperations.SetWindowPos(nullptr, place.ptOperations.x, place.ptOperations.y - m_nPos, 0, 0,
                                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_panelPending.m_hWnd)
        m_panelPending.SetWindowPos(nullptr, place.ptPending.x, place.ptPending.y - m_nPos, 0, 0,
                                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (CSidePanel* p : {&m_panelWizards, &m_panelOperations, &m_panelPending})
        if (p->m_hWnd)
            p->Invalidate();
}

LRESULT CSidebar::OnPanelResized(WPARAM, LPARAM)
{
    Restack();
    return 0;
}

BOOL CSidebar::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, RGB(235, 243, 255));
    // TRUE reports the background as erased, so the default fill does not follow.
    return TRUE;
}

void CSidebar::OnLButtonDown(UINT, CPoint)
{
    // The empty background moves the window that holds the bar.
    CWnd* p = GetParent();
    // Starts at the direct parent and climbs at most two levels more, stopping early at a window
    // that has no parent.
    for (int i = 0; i < 2 && p && p->GetParent(); ++i)
        p = p->GetParent();
    if (p)
        p->SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

// The panel returned is a member of the bar, so the pointer is valid only as long as the bar and
// must not be deleted.
CSidePanel* CSidebar::ScrollToTop()
{
    ScrollToPosition(CPoint(0, 0));
    return &m_panelOperations;
}

void CSidebar::RefreshTexts()
{
    // Panels without a window are passed over, so this may be called before the bar is created.
    for (CSidePanel* p : {&m_panelWizards, &m_panelOperations, &m_panelSpare, &m_panelPending})
        if (p->m_hWnd)
            p->RefreshTexts();
}

void CSidebar::DisableOperationItems()
{
    // Affects this panel alone; the wizards and pending panels keep their state.
    m_panelOperations.DisableAllItems();
    m_panelOperations.Invalidate();
}
