#include "ui/controls/splitbar.h"

#include "services/accessor.h"
#include "ui/skin/drawhelp.h"

namespace {

// The value a drag step reports lives here while the parent reads it.
int64_t s_nSplitValue = 0;

RECT SplitRect(uim::Rc r)
{
    return RECT{r.left, r.top, r.right, r.bottom};
}

} // namespace

IMPLEMENT_DYNAMIC(CSplit, CButton)

BEGIN_MESSAGE_MAP(CSplit, CButton)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_SETCURSOR()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

void CSplit::SetSplitPos(int64_t a)
{
    m_model.SetSplitPos(a);
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSplit::SetPosition(int64_t a)
{
    m_model.SetPosition(a);
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSplit::SetSecondLetter(wchar_t ch)
{
    m_model.SetSecondLetter(ch);
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSplit::SetSecondName(const CString& s)
{
    m_model.SetSecondName(static_cast<const wchar_t*>(s));
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSplit::SetSecondLabel(const CString& s)
{
    m_model.SetSecondLabel(static_cast<const wchar_t*>(s));
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSplit::SetSecondPrimary(BOOL b)
{
    m_model.SetSecondPrimary(b != FALSE);
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSplit::Send(int64_t nValue)
{
    s_nSplitValue = nValue;
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(WM_SPLIT_POSCHANGED, reinterpret_cast<WPARAM>(&s_nSplitValue), 0);
}

void CSplit::NotifyParent()
{
    Send(m_model.GetPosition());
}

CString CSplit::LineOne(int i) const
{
    const uim::SplitBox b = m_model.Box(i);
    CString s;
    s.Format(L"%lc:%ls", b.chLetter ? b.chLetter : L'*', b.strLabel.c_str());
    return s;
}

CString CSplit::LineTwo(int i) const
{
    const uim::SplitBox b = m_model.Box(i);
    CString s;
    s.Format(L"%ls %ls", FormatSize(b.nBytes), b.strName.c_str());
    return s;
}

BOOL CSplit::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CSplit::OnSize(UINT nType, int cx, int cy)
{
    CButton::OnSize(nType, cx, cy);
    CRect rc;
    GetClientRect(&rc);
    m_model.Size(rc.Width(), rc.Height());
    Invalidate(FALSE);
}

void CSplit::OnPaint()
{
    CBufferedPaint paint(this);
    if (!paint.Ready())
        return;
    CDC& mem = paint.DC();
    const CRect rc = paint.Client();
    mem.FillSolidRect(&rc, RGB(255, 255, 255));
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(RGB(0, 0, 0));
    CDC pieceDC;
    pieceDC.CreateCompatibleDC(&mem);
    for (int i = 0; i < 2; ++i) {
        const uim::SplitBox box = m_model.Box(i);
        CRect r = SplitRect(box.rc);
        if (r.Width() <= 0)
            continue;
        mem.FillSolidRect(&r, RGB(214, 251, 218));
        CPen pen(PS_SOLID, 1, RGB(112, 208, 122));
        CPen* pOldPen = mem.SelectObject(&pen);
        mem.MoveTo(r.left, r.top);
        mem.LineTo(r.right, r.top);
        mem.MoveTo(r.left, r.top);
        mem.LineTo(r.left, r.bottom);
        mem.MoveTo(r.left, r.bottom - 1);
        mem.LineTo(r.right, r.bottom - 1);
        mem.MoveTo(r.right - 1, r.top);
        mem.LineTo(r.right - 1, r.bottom);
        mem.SelectObject(pOldPen);

        CRect text(r.left + 12, r.top + 21, r.right - 4, r.bottom - 2);
        const int mid = text.top + text.Height() / 2 + 3;
        CRect r2(text.left + 2, mid, text.right, text.bottom);
        DrawLangTextEx(&mem, &r2, LineTwo(i), DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, FALSE);
        CRect r1(text.left + 2, text.top + 12, text.right, mid);
        DrawLangTextEx(&mem, &r1, LineOne(i), DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, TRUE);

        // The strip: ends, free tiles, then the used part.
        const int nLeft = box.bPrimary ? 371 : 378, nRight = box.bPrimary ? 381 : 377;
        const int nUsed = box.bPrimary ? 380 : 372, nFree = box.bPrimary ? 379 : 376;
        const uim::Rc strip = uim::SplitModel::StripOf(box.rc);
        auto draw = [&](int nId, int x0, int nCount) {
            CBitmap b;
            if (!b.LoadBitmap(nId))
                return;
            CBitmap* pOld = pieceDC.SelectObject(&b);
            for (int k = 0; k < nCount; ++k)
                mem.BitBlt(x0 + k, strip.top, 4, 14, &pieceDC, 0, 0, SRCCOPY);
            pieceDC.SelectObject(pOld);
        };
        draw(nLeft, strip.left, 1);
        draw(nRight, strip.right - 2, 1);
        draw(nFree, strip.left + 2, std::max(0, strip.Width() - 4));
        draw(nUsed, strip.left + 2, std::max(0, box.nUsedTiles - 2));
    }
    const int nGlyph = m_model.IsButtonDown() ? 429 : m_model.IsHover() ? 428 : 427;
    CBitmap g;
    if (g.LoadBitmap(nGlyph)) {
        CBitmap* pOld = pieceDC.SelectObject(&g);
        const uim::Rc h = m_model.HandleRect();
        DrawMaskedGlyph(mem, h.left, h.top, 15, 15, pieceDC);
        pieceDC.SelectObject(pOld);
    }
}

BOOL CSplit::OnSetCursor(CWnd*, UINT, UINT)
{
    HCURSOR hCursor = ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kResizeCursor));
    if (!hCursor)
        hCursor = ::LoadCursorW(nullptr, IDC_SIZEWE);
    ::SetCursor(hCursor);
    return FALSE;
}

void CSplit::OnLButtonDown(UINT nFlags, CPoint point)
{
    m_model.LButtonDown({point.x, point.y});
    Invalidate(FALSE);
    CButton::OnLButtonDown(nFlags, point);
}

void CSplit::OnLButtonDblClk(UINT nFlags, CPoint point)
{
    m_model.LButtonDblClk();
    CButton::OnLButtonDblClk(nFlags, point);
}

void CSplit::OnLButtonUp(UINT nFlags, CPoint point)
{
    m_model.LButtonUp();
    Invalidate(FALSE);
    CButton::OnLButtonUp(nFlags, point);
}

void CSplit::OnMouseMove(UINT nFlags, CPoint point)
{
    TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, m_hWnd, 1};
    ::TrackMouseEvent(&tme);
    const uim::SplitStep step = m_model.MouseMove({point.x, point.y});
    if (step.bNotify)
        Send(step.nValue);
    Invalidate(FALSE);
    CButton::OnMouseMove(nFlags, point);
}

void CSplit::OnMouseLeave()
{
    m_model.MouseLeave();
    Invalidate(FALSE);
}
