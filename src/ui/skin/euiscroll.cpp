#include "ui/skin/euiscroll.h"

#include <algorithm>

namespace EUI {

namespace {

uim::ScrollState StateOf(const SCROLLINFO& si)
{
    uim::ScrollState s;
    s.nMin = si.nMin;
    s.nMax = si.nMax;
    s.nPage = static_cast<int>(si.nPage);
    s.nPos = si.nPos;
    s.nTrackPos = si.nTrackPos;
    return s;
}

POINT PointOf(LPARAM lParam)
{
    return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

} // namespace

CUIScrollBar::CUIScrollBar() = default;

CUIScrollBar::~CUIScrollBar()
{
    Destroy();
}

bool CUIScrollBar::Create(HWND hFrame, const UIImageInfo (&images)[4], const SCROLLINFO& si, ScrollSkinCallback pfn,
                          void* pData)
{
    RECT rc;
    ::GetClientRect(hFrame, &rc);
    HINSTANCE hInst = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hFrame, GWLP_HINSTANCE));
    m_hBar = ::CreateWindowExW(0, L"scrollbar", L"", WS_CHILD | WS_VISIBLE | SBS_VERT, rc.right - 20, 0, 20,
                               rc.bottom, hFrame, nullptr, hInst, nullptr);
    if (!m_hBar)
        return false;
    m_hFrame = hFrame;
    std::copy(std::begin(images), std::end(images), std::begin(m_infos));
    m_model.SetState(StateOf(si));
    m_pfnCallback = pfn;
    m_pCallbackData = pData;
    return Attach(m_hBar, hFrame);
}

void CUIScrollBar::Destroy()
{
    if (m_hBar && ::IsWindow(m_hBar))
        ::DestroyWindow(m_hBar);
    m_hBar = nullptr;
    for (CUIImage& image : m_images)
        image.Release();
}

void CUIScrollBar::SetScrollState(const SCROLLINFO& si)
{
    m_model.SetState(StateOf(si));
    if (m_hBar)
        ::SetScrollInfo(m_hBar, SB_CTL, &si, FALSE);
    Repaint();
}

LRESULT CUIScrollBar::OnSkinInit(WPARAM, LPARAM)
{
    HINSTANCE hInst = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(m_hBar, GWLP_HINSTANCE));
    for (int i = 0; i < 4; ++i) {
        m_images[i].SetModule(hInst);
        m_images[i].Load(m_infos[i], 0);
    }
    Relayout();
    return 0;
}

void CUIScrollBar::Relayout()
{
    if (!m_hBar || !m_hFrame)
        return;
    // One up-arrow frame wide, at the frame's right edge, its full height.
    const int nWidth = m_images[0].GetWidth() > 0 ? m_images[0].GetWidth() / 3 : 20;
    const int nArrow = m_images[0].GetHeight() > 0 ? m_images[0].GetHeight() : 20;
    RECT rc;
    ::GetClientRect(m_hFrame, &rc);
    ::MoveWindow(m_hBar, rc.right - nWidth, 0, nWidth, rc.bottom, FALSE);
    m_model.Layout(nWidth, rc.bottom, nArrow);
    SCROLLINFO si{sizeof si, SIF_ALL, m_model.State().nMin, m_model.State().nMax,
                  static_cast<UINT>(m_model.State().nPage), m_model.State().nPos, m_model.State().nTrackPos};
    ::SetScrollInfo(m_hBar, SB_CTL, &si, FALSE);
    Repaint();
}

LRESULT CUIScrollBar::OnSize(WPARAM, LPARAM)
{
    Relayout();
    return 0;
}

int CUIScrollBar::HitTest(POINT pt) const
{
    return static_cast<int>(m_model.HitTest({pt.x, pt.y}));
}

RECT CUIScrollBar::GetThumbRect() const
{
    const uim::Rc r = m_model.ThumbRect();
    return {r.left, r.top, r.right, r.bottom};
}

int CUIScrollBar::FrameOf(uim::ScrollPart part) const
{
    if (m_pressed == part || (part == uim::ScrollPart::Thumb && m_model.Dragging()))
        return 2;
    return m_hot == part ? 1 : 0;
}

void CUIScrollBar::Paint(HDC hDC)
{
    const int w = m_model.Width();
    const int h = m_model.Height();
    const int nArrow = m_model.ArrowHeight();
    CUIMemDC mem;
    HDC hMem = mem.Create(hDC, w, h);
    if (!hMem)
        return;
    const RECT rcAll = {0, 0, w, h};
    ::FillRect(hMem, &rcAll, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    // Fills [y0, y1) with copies of one frame of a strip, the last one cut.
    auto tile = [&](const CUIImage& image, int nFrame, int y0, int y1) {
        const int nStep = image.GetHeight();
        if (nStep <= 0)
            return;
        for (int y = y0; y < y1; y += nStep)
            DrawImageFrameEx(hMem, &image, 0, y, w, std::min(nStep, y1 - y), nFrame);
    };
    const RECT rcThumb = GetThumbRect();
    tile(m_images[3], 0, nArrow, rcThumb.top);
    tile(m_images[3], 0, rcThumb.bottom, h - nArrow);
    tile(m_images[2], FrameOf(uim::ScrollPart::Thumb), rcThumb.top, rcThumb.bottom);
    DrawImageFrame(hMem, &m_images[0], 0, 0, w, FrameOf(uim::ScrollPart::UpArrow));
    DrawImageFrame(hMem, &m_images[1], 0, h - nArrow, w, FrameOf(uim::ScrollPart::DownArrow));
    ::BitBlt(hDC, 0, 0, w, h, hMem, 0, 0, SRCCOPY);
    mem.Release(hMem);
}

void CUIScrollBar::Repaint()
{
    if (!m_hBar)
        return;
    HDC hDC = ::GetDC(m_hBar);
    if (hDC) {
        Paint(hDC);
        ::ReleaseDC(m_hBar, hDC);
    }
}

LRESULT CUIScrollBar::OnPaint(WPARAM, LPARAM)
{
    PAINTSTRUCT ps;
    HDC hDC = ::BeginPaint(m_hBar, &ps);
    Paint(hDC);
    ::EndPaint(m_hBar, &ps);
    return 1;
}

LRESULT CUIScrollBar::OnMouseMove(WPARAM, LPARAM lParam)
{
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hBar, 0};
        m_bTracking = ::TrackMouseEvent(&tme) != FALSE;
    }
    const POINT pt = PointOf(lParam);
    m_hot = m_model.HitTest({pt.x, pt.y});
    if (m_model.Dragging() && m_model.DragTo({pt.x, pt.y}) && m_pfnCallback) {
        const uim::ScrollState& s = m_model.State();
        SCROLLINFO si{sizeof si, SIF_ALL, s.nMin, s.nMax, static_cast<UINT>(s.nPage), s.nPos, s.nTrackPos};
        ::SetScrollInfo(m_hBar, SB_CTL, &si, FALSE);
        m_pfnCallback(si, m_pCallbackData);
    }
    Repaint();
    return -1;
}

LRESULT CUIScrollBar::OnMouseLeave(WPARAM, LPARAM)
{
    m_bTracking = false;
    m_hot = uim::ScrollPart::None;
    Repaint();
    return -1;
}

LRESULT CUIScrollBar::OnLButtonDown(WPARAM, LPARAM lParam)
{
    const POINT pt = PointOf(lParam);
    m_pressed = m_model.HitTest({pt.x, pt.y});
    if (m_model.BeginDrag({pt.x, pt.y}))
        ::SetCapture(m_hBar);
    Repaint();
    return -1;
}

LRESULT CUIScrollBar::OnLButtonUp(WPARAM, LPARAM)
{
    if (m_model.Dragging()) {
        m_model.EndDrag();
        if (::GetCapture() == m_hBar)
            ::ReleaseCapture();
    }
    m_pressed = uim::ScrollPart::None;
    Repaint();
    return -1;
}

LRESULT CUIScrollBar::OnLButtonDblClk(WPARAM, LPARAM)
{
    return -1;
}

} // namespace EUI
