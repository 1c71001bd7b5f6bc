#include "ui/controls/piectrl.h"

#include <cmath>

#include "uimodel/propmodel.h"

namespace {

constexpr int kPieRimDepth = 22;
constexpr double kPiePi = 3.141592653589;

} // namespace

IMPLEMENT_DYNAMIC(CPieCtrl, CWnd)

BEGIN_MESSAGE_MAP(CPieCtrl, CWnd)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

int CPieCtrl::AddSlice(int64_t nValue, COLORREF crTop, COLORREF crRim)
{
    PieSlice s;
    s.nValue = nValue;
    s.crTop = crTop;
    s.crRim = crRim;
    m_slices.push_back(s);
    return static_cast<int>(m_slices.size()) - 1;
}

void CPieCtrl::OnSize(UINT nType, int cx, int cy)
{
    Default();
    (void)nType;
    const uim::PieShape s = uim::PieShapeOf(cx, cy);
    m_nRadius = s.nRadius;
    m_nCentreX = s.nCentreX;
    m_nCentreY = s.nCentreY;
}

BOOL CPieCtrl::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void CPieCtrl::OnPaint()
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    RECT rc;
    ::GetClientRect(m_hWnd, &rc);
    const int cx = rc.right;
    const int cy = rc.bottom;
    HDC hMem = ::CreateCompatibleDC(hdc);
    HBITMAP hBmp = ::CreateCompatibleBitmap(hdc, cx > 0 ? cx : 1, cy > 0 ? cy : 1);
    HGDIOBJ hOldBmp = ::SelectObject(hMem, hBmp);
    HBRUSH hWhite = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::FillRect(hMem, &rc, hWhite);

    std::vector<int64_t> values;
    for (const PieSlice& s : m_slices)
        values.push_back(s.nValue);
    const std::vector<int> angles = uim::PieAngles(values);
    if (!angles.empty()) {
        std::vector<uim::PiePoint> starts, ends;
        uim::PiePoints(angles, m_nRadius, &starts, &ends);
        for (size_t i = 0; i < m_slices.size(); ++i) {
            m_slices[i].nAngle = angles[i];
            m_slices[i].ptStart = {starts[i].x + m_nCentreX, starts[i].y + m_nCentreY};
            m_slices[i].ptEnd = {ends[i].x + m_nCentreX, ends[i].y + m_nCentreY};
        }
    }
    const int l = m_nCentreX - m_nRadius, t = m_nCentreY - m_nRadius;
    const int r = m_nCentreX + m_nRadius, b = m_nCentreY + m_nRadius;
    HPEN hPen = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ hOldPen = ::SelectObject(hMem, hPen);
    HGDIOBJ hOldBrush = ::SelectObject(hMem, ::GetStockObject(NULL_BRUSH));
    ::Ellipse(hMem, l, t, r, b);

    ::SetArcDirection(hMem, AD_COUNTERCLOCKWISE);
    for (const PieSlice& s : m_slices) {
        if (s.nAngle == 0)
            continue;
        HBRUSH hTop = ::CreateSolidBrush(s.crTop);
        ::SelectObject(hMem, hTop);
        ::Pie(hMem, l, t, r, b, s.ptEnd.x, s.ptEnd.y, s.ptStart.x, s.ptStart.y);
        ::SelectObject(hMem, ::GetStockObject(NULL_BRUSH));
        ::DeleteObject(hTop);
    }

    // The rim under the front half, slice by slice until the leftmost point.
    double dTotal = 0;
    for (const PieSlice& s : m_slices) {
        if (s.nAngle == 0)
            continue;
        dTotal += s.nAngle * 0.01745329251993889;
        const bool bLast = dTotal >= kPiePi;
        const POINT ptEnd = bLast ? POINT{m_nCentreX - m_nRadius, m_nCentreY} : s.ptEnd;
        HBRUSH hRim = ::CreateSolidBrush(s.crRim);
        ::SelectObject(hMem, hRim);
        ::BeginPath(hMem);
        ::MoveToEx(hMem, s.ptStart.x, s.ptStart.y, nullptr);
        ::SetArcDirection(hMem, AD_CLOCKWISE);
        ::ArcTo(hMem, l, t, r, b, s.ptStart.x, s.ptStart.y, ptEnd.x, ptEnd.y);
        ::LineTo(hMem, ptEnd.x, ptEnd.y + kPieRimDepth);
        ::SetArcDirection(hMem, AD_COUNTERCLOCKWISE);
        ::ArcTo(hMem, l, t + kPieRimDepth, r, b + kPieRimDepth, ptEnd.x, ptEnd.y + kPieRimDepth, s.ptStart.x,
                s.ptStart.y + kPieRimDepth);
        ::LineTo(hMem, s.ptStart.x, s.ptStart.y);
        ::CloseFigure(hMem);
        ::EndPath(hMem);
        ::StrokeAndFillPath(hMem);
        ::SelectObject(hMem, ::GetStockObject(NULL_BRUSH));
        ::DeleteObject(hRim);
        if (bLast)
            break;
    }
    ::SelectObject(hMem, hOldBrush);
    ::SelectObject(hMem, hOldPen);
    ::DeleteObject(hPen);

    // Squeezed to half the height; the rest of the control is painted white
    // as well, so nothing of what lay below shows through.
    ::SetStretchBltMode(hdc, COLORONCOLOR);
    ::StretchBlt(hdc, 0, 0, cx, cy / 2, hMem, 0, 0, cx, cy, SRCCOPY);
    RECT rcRest = {0, cy / 2, cx, cy};
    ::FillRect(hdc, &rcRest, hWhite);
    ::SelectObject(hMem, hOldBmp);
    ::DeleteObject(hBmp);
    ::DeleteDC(hMem);
    ::EndPaint(m_hWnd, &ps);
}
