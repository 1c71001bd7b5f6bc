#include "ui/sidebar/sidepanel.h"

#include <cwchar>

#include "engine/lang/translang.h"
#include "ui/skin/drawhelp.h"
#include "uimodel/sidemodel.h"

namespace {

CString Translate(const CString& strKey)
{
    return CString(uim::SideFieldText(GetObjectLang()->GetString(strKey)));
}

} // namespace

// ---- A row ----

BEGIN_MESSAGE_MAP(CSideItem, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEHOVER()
    ON_WM_MOUSELEAVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CSideItem::CSideItem()
{
    LOGFONTW lf{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    m_font.CreateFontIndirect(&lf);
}

CSideItem::~CSideItem()
{
    if (m_hWnd)
        DestroyWindow();
}

void CSideItem::SetItem(const wchar_t* pszText, UINT nNormal, UINT nHover, UINT nGray, BOOL bLiteral, UINT nMessage)
{
    if (bLiteral) {
        m_strText = uim::SideFieldText(pszText).c_str();
    } else {
        m_strTextKey = uim::SideFieldText(pszText).c_str();
        m_strText = Translate(m_strTextKey);
    }
    SetIcons(nNormal, nHover, nGray);
    m_nCommand = nMessage;
    m_bEnabled = TRUE;
}

void CSideItem::SetIcons(UINT nNormal, UINT nHover, UINT nGray)
{
    m_nNormalBitmap = nNormal;
    m_nHoverBitmap = nHover;
    m_nGrayBitmap = nGray;
}

void CSideItem::SetText(const wchar_t* pszKey)
{
    m_strTextKey = uim::SideFieldText(pszKey).c_str();
    m_strText = Translate(m_strTextKey);
    if (m_hWnd)
        Invalidate();
}

void CSideItem::RefreshText()
{
    if (m_strTextKey.IsEmpty())
        return;
    m_strText = Translate(m_strTextKey);
    Invalidate();
}

void CSideItem::Enable(BOOL bAvailable)
{
    m_bEnabled = bAvailable;
    if (m_hWnd)
        Invalidate();
}

CRect CSideItem::TextRect() const
{
    CRect rc;
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &rc);
    return CRect(rc.left + (m_bPlain ? 8 : 38), rc.top + 2, rc.right - 10, rc.bottom - 2);
}

void CSideItem::UpdateTip()
{
    if (!m_bPlain && !m_bTextCut)
        return;
    if (!m_tip.m_hWnd) {
        if (!m_tip.Create(this))
            return;
        m_tip.SetFont(&m_font);
    }
    m_tip.AddTool(this, m_strText);
}

BOOL CSideItem::PreTranslateMessage(MSG* pMsg)
{
    if (m_bPlain && !m_tip.m_hWnd)
        UpdateTip();
    else if (m_tip.m_hWnd && (m_bPlain || m_bTextCut))
        m_tip.RelayEvent(pMsg);
    return CWnd::PreTranslateMessage(pMsg);
}

void CSideItem::PostNcDestroy()
{
    if (m_tip.m_hWnd)
        m_tip.DestroyWindow();
    CWnd::PostNcDestroy();
}

BOOL CSideItem::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CSideItem::OnPaint()
{
    CBufferedPaint paint(this);
    CDC& dc = paint.DC();
    const CRect rc = paint.Client();
    dc.SetBkMode(TRANSPARENT);
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    if (!m_bEnabled)
        return;
    CRect r(rc.left + 5, rc.top, rc.right - 5, rc.bottom);
    UINT nIcon = m_bPlain ? m_nGrayBitmap : m_nNormalBitmap;
    if (m_bHover) {
        dc.FillSolidRect(&r, RGB(235, 243, 253));
        DrawColorLine(&dc, CPoint(r.left, r.bottom - 1), CPoint(r.right, r.bottom - 1), RGB(92, 158, 250));
        DrawColorLine(&dc, CPoint(r.left, r.bottom - 2), CPoint(r.right, r.bottom - 2), RGB(92, 158, 250));
        nIcon = m_nHoverBitmap;
    }
    if (m_bPressed) {
        dc.FillSolidRect(&r, RGB(226, 232, 238));
        nIcon = m_nGrayBitmap;
    }
    if (!m_bPlain && nIcon) {
        CBitmap bmp;
        if (bmp.LoadBitmap(nIcon))
            DrawTransparentBitmap(&bmp, &dc, rc.left + 12, 7);
    }
    CRect rcText = TextRect();
    DrawLangText(&dc, &rcText, RGB(0, 0, 0), m_strText, 0, FALSE, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    // A narrow bar or a large font cuts a long text short: the tip then
    // holds it whole.
    m_bTextCut = MeasureLangText(&dc, m_strText, 0, FALSE).cx > rcText.Width();
    UpdateTip();
}

void CSideItem::OnMouseMove(UINT, CPoint)
{
    if (!m_bEnabled)
        return;
    if (!m_bPlain && !m_bHover) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 1};
        ::TrackMouseEvent(&tme);
    }
}

void CSideItem::OnMouseHover(UINT, CPoint)
{
    if (!m_bEnabled)
        return;
    m_bHover = TRUE;
    Invalidate();
}

void CSideItem::OnMouseLeave()
{
    if (!m_bEnabled)
        return;
    m_bHover = FALSE;
    m_bPressed = FALSE;
    Invalidate();
}

void CSideItem::OnLButtonDown(UINT, CPoint)
{
    if (!m_bEnabled)
        return;
    m_bPressed = TRUE;
    Invalidate();
}

void CSideItem::OnLButtonUp(UINT, CPoint)
{
    if (m_bEnabled) {
        m_bPressed = FALSE;
        Invalidate();
        if (CWnd* pMain = AfxGetMainWnd())
            pMain->SendMessage(m_nCommand, 0, 0);
    }
    Default();
}

// ---- A panel ----

BEGIN_MESSAGE_MAP(CSidePanel, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CSidePanel::CSidePanel() = default;

CSidePanel::~CSidePanel()
{
    for (CSideItem* p : m_items)
        delete p;
    m_items.clear();
    if (m_hWnd)
        DestroyWindow();
}

BOOL CSidePanel::Create(CWnd* pParent, const RECT& rc, UINT nID)
{
    return CWnd::Create(L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rc, pParent, nID);
}

void CSidePanel::ResizeTo(int nRows)
{
    CRect rc;
    GetWindowRect(&rc);
    if (CWnd* pParent = GetParent())
        pParent->ScreenToClient(&rc);
    SetWindowPos(nullptr, rc.left, rc.top, rc.Width(), uim::SidePanelHeight(nRows, m_rcTitle.top),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSidePanel::AddItem(const wchar_t* pszText, UINT nNormal, UINT nHover, UINT nGray, UINT nMessage)
{
    CSideItem* pItem = new CSideItem;
    m_items.push_back(pItem);
    const int n = static_cast<int>(m_items.size());
    if (m_bNumbered)
        pItem->SetPlain();
    pItem->Create(L"BUTTON", L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, m_rcItems.Width(), 30), this, nMessage);
    if (m_bNumbered)
        pItem->SetItem(uim::NumberedRowText(n, pszText).c_str(), nNormal, nHover, nGray, TRUE, nMessage);
    else
        pItem->SetItem(pszText, nNormal, nHover, nGray, FALSE, nMessage);
    ResizeTo(n);
    CRect rc;
    GetClientRect(&rc);
    pItem->MoveWindow(rc.left, m_rcItems.top + 30 * (n - 1), rc.Width(), 30);
    if (m_bNumbered) {
        // The bar restacks: the panel shows while it lists something.
        if (CWnd* pParent = GetParent())
            pParent->SendMessage(uim::kMsgSidePanelResized, 0, 0);
    }
    if (m_bHidden)
        ShowWindow(SW_HIDE);
}

void CSidePanel::RemoveLastItem()
{
    if (m_items.empty())
        return;
    delete m_items.back();
    m_items.pop_back();
    ResizeTo(static_cast<int>(m_items.size()));
    if (m_bNumbered) {
        // The bar restacks: the panel shows while it lists something.
        if (CWnd* pParent = GetParent())
            pParent->SendMessage(uim::kMsgSidePanelResized, 0, 0);
    }
    if (m_bHidden)
        ShowWindow(SW_HIDE);
}

void CSidePanel::RemoveAllItems()
{
    while (!m_items.empty())
        RemoveLastItem();
}

void CSidePanel::Relayout()
{
    if (m_items.empty()) {
        // Nothing to stack: the title band alone.
        ResizeTo(0);
        m_nVisibleCount = 0;
        return;
    }
    CRect rcFirst;
    m_items.front()->GetWindowRect(&rcFirst);
    ScreenToClient(&rcFirst);
    std::vector<bool> available;
    for (CSideItem* p : m_items)
        available.push_back(p->IsAvailable() != FALSE);
    std::vector<int> tops = uim::SideRelayoutTops(available, rcFirst.top);
    int nCount = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        CSideItem* p = m_items[i];
        if (tops[i] < 0) {
            p->ShowWindow(SW_HIDE);
            continue;
        }
        p->SetWindowPos(nullptr, rcFirst.left, tops[i], rcFirst.Width(), 30, SWP_NOZORDER | SWP_NOACTIVATE);
        p->ShowWindow(SW_SHOW);
        ++nCount;
    }
    m_nVisibleCount = nCount;
    ResizeTo(nCount);
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(uim::kMsgSidePanelResized, 0, 0);
    Invalidate();
}

CSideItem* CSidePanel::FindItem(UINT nMessage) const
{
    for (CSideItem* p : m_items)
        if (p->GetCommand() == nMessage)
            return p;
    return nullptr;
}

void CSidePanel::ShowItem(UINT nMessage, BOOL bAvailable)
{
    if (CSideItem* p = FindItem(nMessage))
        p->Enable(bAvailable);
}

void CSidePanel::SetItemText(UINT nMessage, const wchar_t* pszKey)
{
    if (CSideItem* p = FindItem(nMessage))
        p->SetText(pszKey);
}

void CSidePanel::SetItemIcons(UINT nMessage, UINT nNormal, UINT nHover, UINT nGray)
{
    if (CSideItem* p = FindItem(nMessage))
        p->SetIcons(nNormal, nHover, nGray);
}

void CSidePanel::SetTitle(const wchar_t* pszKey)
{
    m_strTitleKey = uim::SideFieldText(pszKey).c_str();
    m_strTitle = Translate(m_strTitleKey);
}

void CSidePanel::RefreshTexts()
{
    if (!m_strTitleKey.IsEmpty()) {
        m_strTitle = Translate(m_strTitleKey);
        Invalidate();
    }
    for (CSideItem* p : m_items)
        p->RefreshText();
}

void CSidePanel::Hide()
{
    m_bHidden = TRUE;
    ShowWindow(SW_HIDE);
}

BOOL CSidePanel::GetItemText(UINT nIndex, wchar_t* pszBuffer) const
{
    if (nIndex >= m_items.size())
        return FALSE;
    std::wcsncpy(pszBuffer, m_items[nIndex]->GetText(), 255);
    pszBuffer[255] = 0;
    return TRUE;
}

void CSidePanel::InvalidateItems()
{
    for (CSideItem* p : m_items)
        p->Invalidate();
    if (m_bHidden)
        ShowWindow(SW_HIDE);
}

void CSidePanel::DisableAllItems()
{
    for (CSideItem* p : m_items)
        p->Enable(FALSE);
}

void CSidePanel::ClearItemHover()
{
    for (CSideItem* p : m_items)
        p->ClearHover();
}

BOOL CSidePanel::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CSidePanel::OnPaint()
{
    CBufferedPaint paint(this);
    CDC& dc = paint.DC();
    dc.FillSolidRect(&m_rcTitle, RGB(255, 255, 255));
    CRect rcText(m_rcTitle.left + 10, m_rcTitle.top, m_rcTitle.right - 26, m_rcTitle.bottom);
    DrawLangText(&dc, &rcText, RGB(148, 151, 154), m_strTitle, 0, TRUE, DT_SINGLELINE | DT_VCENTER);
}

void CSidePanel::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    CRect c;
    GetClientRect(&c);
    m_rcTitle = CRect(c.left, c.top, c.right, uim::kSideTitleHeight);
    m_rcItems = CRect(c.left, uim::kSideTitleHeight, c.right, c.bottom);
    for (CSideItem* p : m_items) {
        CRect rc;
        p->GetWindowRect(&rc);
        ScreenToClient(&rc);
        p->SetWindowPos(nullptr, 0, 0, c.Width(), rc.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(!m_items.empty() && !m_bHidden ? SW_SHOW : SW_HIDE);
}
