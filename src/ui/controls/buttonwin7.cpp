#include "ui/controls/buttonwin7.h"

#include "uimodel/buttonmodel.h"

namespace {

// Slice bitmaps by position, each group in state order (hover, focus,
// pressed, focus-and-hover, normal).
const int kLeftIds[5] = {412, 400, 403, 409, 406};
const int kMidIds[5] = {411, 414, 402, 408, 405};
const int kRightIds[5] = {410, 413, 401, 407, 404};
const int kDisabledIds[3] = {432, 431, 430};

uim::ButtonFlags FlagsOf(const CWnd* pWnd, BOOL bFocus, BOOL bHover, BOOL bPressed)
{
    uim::ButtonFlags f;
    f.bEnabled = pWnd->IsWindowEnabled() != 0;
    f.bFocus = bFocus != 0;
    f.bHover = bHover != 0;
    f.bPressed = bPressed != 0;
    return f;
}

} // namespace

// ---- CMyBitmap ----

int CMyBitmap::GetWidth()
{
    if (!m_nWidth || !m_nHeight)
        UpdateSize();
    return m_nWidth;
}

int CMyBitmap::GetHeight()
{
    if (!m_nWidth || !m_nHeight)
        UpdateSize();
    return m_nHeight;
}

void CMyBitmap::UpdateSize()
{
    BITMAP bm = {};
    if (m_hObject && GetBitmap(&bm)) {
        m_nWidth = bm.bmWidth;
        m_nHeight = bm.bmHeight;
    }
}

void CMyBitmap::Draw(CDC* pDC, int x, int cy)
{
    if (!m_hObject)
        return;
    CDC mem;
    if (!mem.CreateCompatibleDC(pDC))
        return;
    CBitmap* pOld = mem.SelectObject(this);
    if (!m_nWidth || !m_nHeight)
        UpdateSize();
    if (cy > 0 && cy != m_nHeight)
        ::StretchBlt(pDC->m_hDC, x, 0, m_nWidth, cy, mem.m_hDC, 0, 0, m_nWidth, m_nHeight, SRCCOPY);
    else
        pDC->BitBlt(x, 0, m_nWidth, m_nHeight, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(pOld);
}

// ---- CButtonWin7 ----

IMPLEMENT_DYNAMIC(CButtonWin7, CBitmapButton)

BEGIN_MESSAGE_MAP(CButtonWin7, CBitmapButton)
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_MOUSEHOVER()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CButtonWin7::CButtonWin7()
{
    const int* groups[3] = {kLeftIds, kMidIds, kRightIds};
    for (int nSlice = 0; nSlice < 3; ++nSlice) {
        const int* ids = groups[nSlice];
        bool bAll = true;
        for (int s = 0; s < 5; ++s)
            bAll = bAll && ids[s] != 0;
        if (!bAll)
            continue;
        for (int s = 0; s < 5; ++s)
            m_slices[s][nSlice].LoadBitmap(static_cast<UINT>(ids[s]));
    }
    for (int i = 0; i < 3; ++i)
        m_disabled[i].LoadBitmap(static_cast<UINT>(kDisabledIds[i]));
}

CButtonWin7::~CButtonWin7() = default;

void CButtonWin7::SetCustomImages(const WORD anIds[3], const COLORREF acrText[3])
{
    for (int i = 0; i < 3; ++i) {
        m_anCustomIds[i] = anIds[i];
        m_acrCustomText[i] = acrText[i];
    }
    m_bCustomImages = TRUE;
}

void CButtonWin7::PreSubclassWindow()
{
    CRect rcWindow, rcClient;
    GetWindowRect(&rcWindow);
    GetClientRect(&rcClient);
    SetWindowPos(nullptr, 0, 0, rcWindow.Width(), uim::kW7FaceHeight - rcClient.top, SWP_NOMOVE | SWP_NOZORDER);
    CBitmapButton::PreSubclassWindow();
}

BOOL CButtonWin7::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN && pMsg->hwnd == m_hWnd) {
        ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), 0), 0);
        return TRUE;
    }
    return CBitmapButton::PreTranslateMessage(pMsg);
}

void CButtonWin7::DrawItem(LPDRAWITEMSTRUCT)
{
    Invalidate(TRUE);
}

CMyBitmap* CButtonWin7::SliceById(int nId)
{
    for (int s = 0; s < 5; ++s) {
        if (kLeftIds[s] == nId)
            return &m_slices[s][0];
        if (kMidIds[s] == nId)
            return &m_slices[s][1];
        if (kRightIds[s] == nId)
            return &m_slices[s][2];
    }
    for (int i = 0; i < 3; ++i) {
        if (kDisabledIds[i] == nId)
            return &m_disabled[i];
    }
    return nullptr;
}

void CButtonWin7::PaintSlices(CDC* pDC, int nWidth, int nHeight)
{
    // The slices are drawn for the face's height; a taller button (its owner
    // sizes it for the DPI) gets them stretched, not a band left unpainted.
    for (const uim::SliceDraw& s : uim::Win7FaceSlices(FlagsOf(this, m_bFocus, m_bHover, m_bPressed), nWidth)) {
        if (CMyBitmap* p = SliceById(s.nBitmapId))
            p->Draw(pDC, s.x, nHeight);
    }
}

void CButtonWin7::PaintCaption(CDC* pDC, const CRect& rcClient, COLORREF crText, bool bUseColor)
{
    wchar_t szText[260] = {};
    GetWindowText(szText, 260);
    int nLen = static_cast<int>(wcslen(szText));
    HFONT hFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    HGDIOBJ hOldFont = hFont ? ::SelectObject(pDC->m_hDC, hFont) : nullptr;
    CSize sz = pDC->GetTextExtent(szText, nLen);
    uim::ButtonFlags f = FlagsOf(this, m_bFocus, m_bHover, m_bPressed);
    uim::Pt pt = uim::Win7CaptionOrigin({rcClient.left, rcClient.top, rcClient.right, rcClient.bottom}, {sz.cx, sz.cy}, f);
    int nOldMode = pDC->SetBkMode(TRANSPARENT);
    COLORREF crOld = bUseColor ? pDC->SetTextColor(crText) : pDC->GetTextColor();
    pDC->DrawState(CPoint(pt.x, pt.y), sz, szText, f.bEnabled ? DSS_NORMAL : DSS_DISABLED, TRUE, nLen);
    pDC->SetTextColor(crOld);
    pDC->SetBkMode(nOldMode);
    if (hFont)
        ::SelectObject(pDC->m_hDC, hOldFont);
}

void CButtonWin7::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    CDC mem;
    if (!mem.CreateCompatibleDC(&dc))
        return;
    CBitmap bmp;
    bmp.CreateCompatibleBitmap(&dc, rc.Width() > 0 ? rc.Width() : 1, rc.Height() > 0 ? rc.Height() : 1);
    CBitmap* pOld = mem.SelectObject(&bmp);

    uim::ButtonFlags f = FlagsOf(this, m_bFocus, m_bHover, m_bPressed);
    if (m_bFixedImage) {
        mem.FillSolidRect(&rc, uim::kW7FixedFill);
        CMyBitmap pic;
        if (pic.LoadBitmap(static_cast<UINT>(uim::Win7FixedImage(f))))
            pic.Draw(&mem, 0);
        PaintCaption(&mem, rc, 0, false);
    } else if (m_bCustomImages) {
        mem.FillSolidRect(&rc, uim::kW7FixedFill);
        int nChoice = uim::Win7CustomChoice(f);
        CMyBitmap pic;
        if (pic.LoadBitmap(m_anCustomIds[nChoice]))
            pic.Draw(&mem, 0);
        PaintCaption(&mem, rc, m_acrCustomText[nChoice], true);
    } else {
        PaintSlices(&mem, rc.Width(), rc.Height());
        PaintCaption(&mem, rc, 0, false);
    }

    dc.BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
    mem.SelectObject(pOld);
}

void CButtonWin7::OnMouseMove(UINT nFlags, CPoint point)
{
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme = {};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_LEAVE | TME_HOVER;
        tme.hwndTrack = m_hWnd;
        tme.dwHoverTime = 1;
        m_bTracking = ::TrackMouseEvent(&tme);
    }
    CBitmapButton::OnMouseMove(nFlags, point);
}

void CButtonWin7::OnMouseHover(UINT, CPoint)
{
    m_bHover = TRUE;
    Invalidate(TRUE);
}

void CButtonWin7::OnMouseLeave()
{
    m_bHover = FALSE;
    m_bTracking = FALSE;
    Invalidate(FALSE);
}

void CButtonWin7::OnLButtonDown(UINT nFlags, CPoint point)
{
    m_bPressed = TRUE;
    m_bFocus = TRUE;
    CBitmapButton::OnLButtonDown(nFlags, point);
}

void CButtonWin7::OnLButtonUp(UINT nFlags, CPoint point)
{
    m_bPressed = FALSE;
    CBitmapButton::OnLButtonUp(nFlags, point);
}

void CButtonWin7::OnSetFocus(CWnd* pOldWnd)
{
    CBitmapButton::OnSetFocus(pOldWnd);
    m_bFocus = TRUE;
    Invalidate(TRUE);
}

void CButtonWin7::OnKillFocus(CWnd* pNewWnd)
{
    CBitmapButton::OnKillFocus(pNewWnd);
    m_bFocus = FALSE;
    Invalidate(TRUE);
}
