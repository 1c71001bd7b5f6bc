#include "ui/menu/menuex.h"

#include "uimodel/menuexmodel.h"

namespace {

CMenuEx* g_pRootMenu = nullptr;

RECT ToRect(const uim::Rc& rc)
{
    return RECT{rc.left, rc.top, rc.right, rc.bottom};
}

} // namespace

IMPLEMENT_DYNAMIC(CMenuEx, CWnd)

BEGIN_MESSAGE_MAP(CMenuEx, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_KILLFOCUS()
    ON_WM_CLOSE()
    ON_MESSAGE(WM_MENUEX_SUBMENU_CLOSED, OnSubMenuClosed)
END_MESSAGE_MAP()

CMenuEx::CMenuEx()
{
    m_hFont = ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    if (!g_pRootMenu)
        g_pRootMenu = this;
}

CMenuEx::~CMenuEx()
{
    for (_MENU_NODE& n : m_nodes) {
        if (n.pSubMenu) {
            if (n.pSubMenu->m_hWnd)
                n.pSubMenu->DestroyWindow();
            delete n.pSubMenu;
            n.pSubMenu = nullptr;
        }
    }
    m_pOpenSub = nullptr;
    if (m_hWnd)
        DestroyWindow();
    for (HGDIOBJ h : {static_cast<HGDIOBJ>(m_hFont), static_cast<HGDIOBJ>(m_hbrFrame), static_cast<HGDIOBJ>(m_hbrHot)})
        if (h)
            ::DeleteObject(h);
    if (g_pRootMenu == this)
        g_pRootMenu = nullptr;
}

CMenuEx* CMenuEx::Root()
{
    return g_pRootMenu;
}

BOOL CMenuEx::Create(CWnd* pOwner, UINT nID, int nMargin, int nInset, COLORREF crText, COLORREF crDisabled,
                     COLORREF crItemBack, COLORREF crFrame, COLORREF crHotBack, BOOL bInvertHotText)
{
    m_pOwner = pOwner;
    m_nID = nID;
    m_nMargin = nMargin;
    m_nInset = nInset;
    m_crText = crText;
    m_crDisabled = crDisabled;
    m_crItemBack = crItemBack;
    m_crFrame = crFrame;
    m_crHotBack = crHotBack;
    m_bInvertHotText = bInvertHotText;
    m_hbrFrame = ::CreateSolidBrush(crFrame);
    m_hbrHot = ::CreateSolidBrush(crHotBack);
    const wchar_t* pszClass = AfxRegisterWndClass(0);
    if (!CWnd::CreateEx(WS_EX_TRANSPARENT, pszClass, L"menu", WS_POPUP, 0, 0, 60, 60,
                        pOwner ? pOwner->m_hWnd : nullptr, nullptr))
        return FALSE;
    RecalcLayout();
    return TRUE;
}

BOOL CMenuEx::InsertItem(_MENU_NODE node, int nPos)
{
    node.pSubMenu = nullptr;
    if (nPos < 0 || static_cast<size_t>(nPos) > m_nodes.size())
        m_nodes.push_back(node);
    else
        m_nodes.insert(m_nodes.begin() + nPos, node);
    RecalcLayout();
    return TRUE;
}

BOOL CMenuEx::InsertSubItem(_MENU_NODE node, int nPos, int nParentID)
{
    if (nParentID == -1)
        return InsertItem(node, nPos);
    for (_MENU_NODE& n : m_nodes) {
        if (n.nID == nParentID) {
            bool bMade = false;
            if (!n.pSubMenu) {
                n.pSubMenu = new CMenuEx;
                bMade = true;
                if (!n.pSubMenu->Create(this, m_nID, m_nMargin, m_nInset, m_crText, m_crDisabled, m_crItemBack,
                                        m_crFrame, m_crHotBack, FALSE)) {
                    delete n.pSubMenu;
                    n.pSubMenu = nullptr;
                    continue;
                }
                if (m_bHasFont)
                    n.pSubMenu->SetFont(m_font, FALSE);
            }
            if (n.pSubMenu->InsertItem(node, nPos)) {
                RecalcLayout();
                return TRUE;
            }
            if (bMade) {
                n.pSubMenu->DestroyWindow();
                delete n.pSubMenu;
                n.pSubMenu = nullptr;
            }
        } else if (n.pSubMenu && n.pSubMenu->InsertSubItem(node, nPos, nParentID)) {
            RecalcLayout();
            return TRUE;
        }
    }
    return FALSE;
}

void CMenuEx::RecalcLayout()
{
    if (!m_hWnd)
        return;
    // The framed box of the entries; the window is no larger.
    const uim::Sz sz = uim::MenuExWindowSize(static_cast<int>(m_nodes.size()), m_nMargin);
    SetWindowPos(nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    ::SetWindowRgn(m_hWnd, ::CreateRectRgn(0, 0, sz.cx, sz.cy), TRUE);
    Invalidate(TRUE);
}

int CMenuEx::HitTest(CPoint pt) const
{
    return uim::MenuExHitTest(static_cast<int>(m_nodes.size()), uim::Pt{pt.x, pt.y});
}

void CMenuEx::HideOpenSubMenu()
{
    // Forgotten first: the submenu's closing notice then finds none open.
    CMenuEx* pSub = m_pOpenSub;
    m_pOpenSub = nullptr;
    if (pSub)
        pSub->Show(CPoint(0, 0), FALSE);
}

void CMenuEx::Show(CPoint ptScreen, BOOL bShow)
{
    if (!m_hWnd)
        return;
    if (bShow) {
        SetWindowPos(nullptr, ptScreen.x, ptScreen.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(SW_SHOW);
        return;
    }
    HideOpenSubMenu();
    const bool bWasVisible = ::IsWindowVisible(m_hWnd) != FALSE;
    ShowWindow(SW_HIDE);
    m_nHot = -1;
    CMenuEx* pOwnerMenu = dynamic_cast<CMenuEx*>(m_pOwner);
    if (bWasVisible && this != g_pRootMenu && pOwnerMenu && pOwnerMenu->m_hWnd)
        pOwnerMenu->SendMessage(WM_MENUEX_SUBMENU_CLOSED, 0, 0);
}

BOOL CMenuEx::HasCommand(int nID) const
{
    for (const _MENU_NODE& n : m_nodes)
        if (n.nID == nID || (n.pSubMenu && n.pSubMenu->HasCommand(nID)))
            return TRUE;
    return FALSE;
}

int CMenuEx::GetCount() const
{
    return static_cast<int>(m_nodes.size());
}

void CMenuEx::SetFont(const LOGFONTW& lf, BOOL bRedraw)
{
    m_font = lf;
    m_bHasFont = true;
    for (_MENU_NODE& n : m_nodes)
        if (n.pSubMenu)
            n.pSubMenu->SetFont(lf, FALSE);
    if (bRedraw && m_hWnd)
        Invalidate(TRUE);
}

void CMenuEx::SetItemState(const _MENU_NODE& node)
{
    for (_MENU_NODE& n : m_nodes) {
        if (n.nID == node.nID) {
            n.bEnabled = node.bEnabled;
            break;
        }
        if (n.pSubMenu && n.pSubMenu->HasCommand(node.nID)) {
            n.pSubMenu->SetItemState(node);
            break;
        }
    }
    if (m_hWnd)
        Invalidate(TRUE);
}

BOOL CMenuEx::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Up to the owner (the parent menu for a submenu), then this menu closes.
    if (m_pOwner && m_pOwner->m_hWnd)
        m_pOwner->SendMessage(WM_COMMAND, wParam, lParam);
    if (m_hWnd)
        PostMessage(WM_CLOSE, 0, 0);
    return TRUE;
}

void CMenuEx::OnClose()
{
    // A menu lives as long as its owner keeps it: closing hides it.
    Show(CPoint(0, 0), FALSE);
}

LRESULT CMenuEx::OnSubMenuClosed(WPARAM, LPARAM)
{
    if (!m_pOpenSub)
        return 0;
    m_pOpenSub = nullptr;
    POINT pt;
    ::GetCursorPos(&pt);
    if (::WindowFromPoint(pt) != m_hWnd)
        Show(CPoint(0, 0), FALSE);
    return 0;
}

void CMenuEx::OnKillFocus(CWnd*)
{
    if (!m_pOpenSub)
        Show(CPoint(0, 0), FALSE);
}

void CMenuEx::OnMouseMove(UINT, CPoint point)
{
    int nHit = HitTest(point);
    if (nHit < 0 && m_pOpenSub)
        nHit = m_nHot;
    if (nHit != m_nHot) {
        HideOpenSubMenu();
        m_nHot = nHit;
        Invalidate(FALSE);
        if (m_nHot >= 0) {
            CMenuEx* pSub = m_nodes[static_cast<size_t>(m_nHot)].pSubMenu;
            if (pSub) {
                const uim::Rc rc = uim::MenuExEntryRect(m_nHot);
                POINT pt = {rc.right, rc.top};
                ::ClientToScreen(m_hWnd, &pt);
                const uim::Pt at = uim::MenuExSubMenuOrigin(uim::Rc{0, pt.y, pt.x, pt.y + rc.Height()}, m_nMargin);
                // Known as open before it shows: showing it takes the focus
                // from this menu, which then must not close.
                m_pOpenSub = pSub;
                pSub->Show(CPoint(at.x, at.y), TRUE);
            }
        }
    }
    Default();
}

void CMenuEx::OnLButtonUp(UINT, CPoint point)
{
    m_nHot = HitTest(point);
    if (m_nHot < 0)
        return;
    const _MENU_NODE& n = m_nodes[static_cast<size_t>(m_nHot)];
    if (n.bEnabled && !n.pSubMenu)
        SendMessage(WM_COMMAND, static_cast<WPARAM>(n.nID), 0);
}

BOOL CMenuEx::OnEraseBkgnd(CDC*)
{
    return TRUE;    // the paint draws the whole menu
}

void CMenuEx::PaintEntry(HDC hdc, int i, bool bHot)
{
    const _MENU_NODE& n = m_nodes[static_cast<size_t>(i)];
    const uim::Rc rcEntry = uim::MenuExEntryRect(i);
    RECT rc = ToRect(rcEntry);
    FillSolidRect(hdc, &rc, bHot ? m_crHotBack : m_crItemBack);
    COLORREF cr = n.bEnabled ? m_crText : m_crDisabled;
    if (bHot && m_bInvertHotText)
        cr = ~cr & 0xFFFFFF;
    HGDIOBJ hOld = ::SelectObject(hdc, m_hFont);
    ::SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, cr);
    RECT rcText = {rc.left + m_nInset, rc.top, rc.right - (bHot ? 0 : m_nInset), rc.bottom};
    ::DrawTextW(hdc, n.strText.c_str(), static_cast<int>(n.strText.size()), &rcText,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    ::SelectObject(hdc, hOld);
    if (n.pSubMenu) {
        // The arrow's tip at the inset from the right edge, at the edge itself
        // on the entry under the pointer.
        const auto a = uim::MenuExArrow(rcEntry, bHot ? rcEntry.right : rcEntry.right - m_nInset, m_nInset);
        POINT pts[3] = {{a[0].x, a[0].y}, {a[1].x, a[1].y}, {a[2].x, a[2].y}};
        HBRUSH hbr = ::CreateSolidBrush(bHot ? cr : m_crText);
        HPEN hPen = ::CreatePen(PS_SOLID, 1, bHot ? cr : m_crText);
        HGDIOBJ hOldBrush = ::SelectObject(hdc, hbr);
        HGDIOBJ hOldPen = ::SelectObject(hdc, hPen);
        ::Polygon(hdc, pts, 3);
        ::SelectObject(hdc, hOldBrush);
        ::SelectObject(hdc, hOldPen);
        ::DeleteObject(hbr);
        ::DeleteObject(hPen);
    }
}

void CMenuEx::OnPaint()
{
    EUI::PaintBuffered(this, [this](HDC hdc) {
        RECT rc;
        ::GetClientRect(m_hWnd, &rc);
        FillSolidRect(hdc, &rc, m_crItemBack);
        for (int i = 0; i < static_cast<int>(m_nodes.size()); ++i)
            PaintEntry(hdc, i, i == m_nHot);
        ::FrameRect(hdc, &rc, m_hbrFrame);
    });
}
