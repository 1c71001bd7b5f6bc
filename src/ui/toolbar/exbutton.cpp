#include "ui/toolbar/exbutton.h"

#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "ui/skin/drawhelp.h"
#include "ui/skin/uistyle.h"
#include "uimodel/toolbarmodel.h"

namespace {

int QueueCount()
{
    IOperation* pOp = GetOperation();
    return pOp ? pOp->GetCount() : 0;
}

int (*s_pfnCount)() = QueueCount;

} // namespace

BEGIN_MESSAGE_MAP(CExButton, CButton)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_MOUSEHOVER()
END_MESSAGE_MAP()

CExButton::CExButton() = default;

CExButton::~CExButton()
{
    if (m_hWnd)
        DestroyWindow();
}

void CExButton::SetPendingCountSource(int (*pfn)())
{
    s_pfnCount = pfn ? pfn : QueueCount;
}

int CExButton::PendingCount() const
{
    return s_pfnCount();
}

void CExButton::LoadBitmaps(UINT nNormal, UINT nHover, UINT nPressed, UINT nDisabled)
{
    for (CBitmap* b : {&m_bmNormal, &m_bmHover, &m_bmPressed, &m_bmDisabled})
        b->DeleteObject();
    m_bmNormal.LoadBitmap(nNormal);
    if (nHover)
        m_bmHover.LoadBitmap(nHover);
    if (nPressed)
        m_bmPressed.LoadBitmap(nPressed);
    if (nDisabled)
        m_bmDisabled.LoadBitmap(nDisabled);
}

void CExButton::SetAllBitmaps(UINT nId)
{
    LoadBitmaps(nId, nId, nId, nId);
    if (m_hWnd)
        Invalidate();
}

void CExButton::SetCaption(const wchar_t* pszKey)
{
    m_strCaption = pszKey;
    if (m_hWnd)
        Invalidate();
}

void CExButton::SetTextColors(COLORREF crNormal, COLORREF crDisabled)
{
    m_crText = crNormal;
    m_crDisabled = crDisabled;
    m_bCustomColors = true;
}

void CExButton::SetDescription(const wchar_t* pszKey, int nLineLength, BOOL bWordWrap)
{
    m_strDescription = pszKey;
    m_nDescOffset = 72;
    m_nDescLineHeight = 14;
    m_crDesc = RGB(182, 182, 182);
    m_nDescLineLength = nLineLength;
    m_bDescWordWrap = bWordWrap;
}

BOOL CExButton::PreCreateWindow(CREATESTRUCTW& cs)
{
    BOOL bOk = CButton::PreCreateWindow(cs);
    cs.cx = m_nPrefWidth > 0 ? m_nPrefWidth : 55;
    cs.cy = m_nPrefHeight > 0 ? m_nPrefHeight : 34;
    cs.style |= BS_OWNERDRAW;
    return bOk;
}

void CExButton::PreSubclassWindow()
{
    CButton::PreSubclassWindow();
    ModifyStyle(0, BS_OWNERDRAW);
}

CString CExButton::BadgeText() const
{
    return m_nCommand == uim::kCmdApply ? CString(uim::BadgeText(PendingCount())) : CString();
}

void CExButton::RefreshBadge()
{
    if (m_nCommand == uim::kCmdApply && m_hWnd && PendingCount() != m_nBadgeShown)
        Invalidate(FALSE);
}

void CExButton::DrawItem(LPDRAWITEMSTRUCT lpDIS)
{
    m_nLastState = lpDIS->itemState;
    if (lpDIS->itemAction == ODA_FOCUS && lpDIS->itemState != ODS_FOCUS)
        m_bHover = 0;
    CDC* pDC = CDC::FromHandle(lpDIS->hDC);
    const bool bNew = IsNewUiStyle();
    uim::ExButtonLook look;
    look.bSelected = (lpDIS->itemState & ODS_SELECTED) != 0;
    look.bDisabled = (lpDIS->itemState & ODS_DISABLED) != 0;
    look.bHover = m_bHover != 0;
    look.bBadgePressed = m_bBadgePressed != 0;
    look.bNewStyle = bNew;
    look.bHasHover = m_bmHover.m_hObject != nullptr;
    look.bHasPressed = m_bmPressed.m_hObject != nullptr;
    look.bHasDisabled = m_bmDisabled.m_hObject != nullptr;
    CBitmap* pPic = &m_bmNormal;
    switch (uim::ExButtonPicture(look)) {
    case uim::ExPicture::Pressed: pPic = &m_bmPressed; break;
    case uim::ExPicture::Disabled:
        pPic = &m_bmDisabled;
        if (bNew)
            pDC->SetTextColor(RGB(100, 100, 100));
        break;
    case uim::ExPicture::Hover: pPic = &m_bmHover; break;
    case uim::ExPicture::Normal: break;
    }
    if (pPic->m_hObject)
        DrawBitmapAt(pPic, pDC, 0, 0);

    // A font made for this paint goes again at its end.
    LOGFONTW lf{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    CFont font;
    font.CreateFontIndirect(&lf);
    CFont* pOldFont = pDC->SelectObject(&font);
    pDC->SetBkMode(TRANSPARENT);

    CRect rcClient = lpDIS->rcItem;
    CRect rcCap = rcClient;
    rcCap.top += bNew ? 30 : 23;
    CString strCaption(GetObjectLang()->GetString(m_strCaption));
    if (m_bCustomColors) {
        COLORREF cr = look.bDisabled ? m_crDisabled : m_crText;
        UINT nFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
        if (bNew && m_nCaptionOffset) {
            rcCap.top += m_nCaptionOffset;
            nFormat = DT_CENTER | DT_SINGLELINE;
        }
        DrawLangText(pDC, &rcCap, cr, strCaption, m_nCaptionHeight, FALSE, nFormat);
    } else {
        // A disabled command's caption is greyed as its picture is.
        const COLORREF cr = look.bDisabled ? RGB(150, 150, 150) : pDC->GetTextColor();
        DrawLangText(pDC, &rcCap, cr, strCaption, 0, FALSE, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }

    if (bNew && !m_strDescription.IsEmpty()) {
        std::vector<uim::DescLine> lines = uim::LayoutDescription(
            GetObjectLang()->GetString(m_strDescription), m_nDescLineLength, m_bDescWordWrap != 0,
            {rcClient.left, rcClient.top, rcClient.right, rcClient.bottom}, m_nDescOffset, m_nDescLineHeight,
            m_nPrefHeight);
        for (const uim::DescLine& l : lines) {
            CRect rc(l.rc.left, l.rc.top, l.rc.right, l.rc.bottom);
            DrawLangText(pDC, &rc, m_crDesc, CString(l.strText), m_nDescLineHeight, FALSE, DT_CENTER | DT_SINGLELINE);
        }
    }

    CString strBadge = BadgeText();
    if (m_nCommand == uim::kCmdApply)
        m_nBadgeShown = PendingCount();
    if (!strBadge.IsEmpty()) {
        uim::Rc b = uim::BadgeRect(rcClient.Width());
        CBitmap pic;
        if (pic.LoadBitmap(m_bBadgePressed ? 5467 : m_bBadgeHover ? 5468 : 5467))
            DrawBitmapAt(&pic, pDC, b.left, b.top);
        CRect rc(b.left, b.top, b.right, b.bottom - 8);
        DrawLangText(pDC, &rc, RGB(255, 255, 255), strBadge, 13, FALSE, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    pDC->SelectObject(pOldFont);
}

BOOL CExButton::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CExButton::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (m_nCommand != uim::kCmdApply) {
        Default();
        return;
    }
    CRect rc;
    GetClientRect(&rc);
    uim::ApplyPress press = uim::ApplyLButtonDown({point.x, point.y}, rc.Width());
    if (press.bDefault) {
        m_bBadgeDown = 0;
        Default();
        return;
    }
    m_bBadgePressed = 1;
    Invalidate();
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(WM_COMMAND, uim::kCmdTaskList, 0);
    m_bBadgePressed = 0;
    Invalidate();
    m_bBadgeDown = 1;
}

void CExButton::OnLButtonDblClk(UINT nFlags, CPoint point)
{
    // A quick second press is a press all the same: on the badge it must not
    // become the button's own click (which would apply).
    if (m_nCommand == uim::kCmdApply)
        OnLButtonDown(nFlags, point);
    else
        Default();
}

void CExButton::OnLButtonUp(UINT nFlags, CPoint point)
{
    Invalidate();
    Default();
    if (m_nCommand == uim::kCmdApply && m_bBadgeDown) {
        CRect rc;
        GetClientRect(&rc);
        uim::ApplyRelease rel = uim::ApplyLButtonUp({point.x, point.y}, rc.Width(), true);
        if (rel.bBadgeHover)
            m_bBadgeHover = 1;
    }
    m_bBadgeDown = 0;
}

void CExButton::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_nCommand == uim::kCmdApply || !m_bTracking) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 1};
        m_bTracking = ::TrackMouseEvent(&tme);
    }
    Default();
}

void CExButton::OnMouseHover(UINT, CPoint point)
{
    if (m_nCommand == uim::kCmdApply) {
        CRect rc;
        GetClientRect(&rc);
        bool bOnBadge = uim::InBadge({point.x, point.y}, rc.Width());
        m_bBadgeHover = bOnBadge;
        m_bHover = !bOnBadge;
    } else {
        m_bHover = 1;
    }
    Invalidate(TRUE);
}

void CExButton::OnMouseLeave()
{
    m_bHover = m_bBadgeHover = m_bTracking = 0;
    Invalidate();
}
