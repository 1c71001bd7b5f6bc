#include "ui/disktools/advprogress.h"

#include "uimodel/surfaceplan.h"

BEGIN_MESSAGE_MAP(CAdvProgress, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

constexpr int kMapCellWidth = 7;
constexpr int kMapCellHeight = 5;

void FillCell(HDC hdc, const RECT& rc, COLORREF cr)
{
    HBRUSH hbr = ::CreateSolidBrush(cr);
    ::FillRect(hdc, &rc, hbr);
    ::DeleteObject(hbr);
}

} // namespace

CAdvProgress::~CAdvProgress()
{
    if (m_hdcImage) {
        ::SelectObject(m_hdcImage, m_hbmOld);
        ::DeleteDC(m_hdcImage);
    }
    if (m_hbmImage)
        ::DeleteObject(m_hbmImage);
}

BOOL CAdvProgress::Create(CWnd* pParent, const RECT& rc, UINT nId)
{
    const wchar_t* pszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW), nullptr);
    if (!CWnd::Create(pszClass, L"", WS_CHILD | WS_VISIBLE, CRect(rc), pParent, nId))
        return FALSE;
    Reset();
    return TRUE;
}

void CAdvProgress::Layout()
{
    RECT rc = {0, 0, 0, 0};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &rc);
    const int cx = rc.right - rc.left;
    const int cy = rc.bottom - rc.top;
    const int nVertical = cx > 0 ? (cx - 1) / kMapCellWidth + 1 : 0;
    const int nHorizontal = cy > 0 ? (cy - 1) / kMapCellHeight + 1 : 0;
    m_nColumns = nVertical > 1 ? nVertical - 1 : 1;
    m_nRows = nHorizontal > 1 ? nHorizontal - 1 : 1;
    const size_t nCells = static_cast<size_t>(uim::SurfaceMapCells(cx, cy));
    if (m_vecState.size() != nCells) {
        m_vecState.assign(nCells, 0);
        m_vecPainted.assign(nCells, 0xFF);
    }
}

int CAdvProgress::CellCount() const { return static_cast<int>(m_vecState.size() ? m_vecState.size() : 1); }

int CAdvProgress::CellOf(int64_t nPos) const
{
    const int nCells = CellCount();
    double q = static_cast<double>(m_nTotal) / nCells;
    if (q <= 0)
        q = 1;
    if (nPos < 0)
        return 0;
    const int64_t a = static_cast<int64_t>(static_cast<double>(nPos) / q);
    return a >= nCells ? nCells - 1 : static_cast<int>(a);
}

int CAdvProgress::CellState(int nCell) const
{
    return nCell >= 0 && static_cast<size_t>(nCell) < m_vecState.size() ? m_vecState[static_cast<size_t>(nCell)] : 0;
}

RECT CAdvProgress::CellRect(int nCell) const
{
    const int c = nCell % m_nColumns;
    const int r = nCell / m_nColumns;
    return RECT {kMapCellWidth * c + 1, kMapCellHeight * r + 1, kMapCellWidth * c + kMapCellWidth, kMapCellHeight * r + kMapCellHeight};
}

void CAdvProgress::SetTotal(int64_t nTotal)
{
    m_nTotal = nTotal > 0 ? nTotal : 0;
    Reset();
}

void CAdvProgress::SetPos(int64_t nPos)
{
    if (m_vecState.empty())
        Layout();
    if (nPos <= m_nPos)
        return;
    m_nPos = nPos;
    // The cell holding the position is still being read; at the end it is done.
    const int nEnd = nPos >= m_nTotal && m_nTotal > 0 ? CellCount() : CellOf(nPos);
    bool bChanged = false;
    for (int i = 0; i < nEnd; ++i) {
        if (m_vecState[static_cast<size_t>(i)] == 0) {
            m_vecState[static_cast<size_t>(i)] = 1;
            bChanged = true;
        }
    }
    if (bChanged && m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CAdvProgress::MarkBad(int64_t nSector)
{
    if (m_vecState.empty())
        Layout();
    m_vecState[static_cast<size_t>(CellOf(nSector))] = 2;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CAdvProgress::Reset()
{
    m_nPos = -1;
    m_vecState.clear();
    Layout();
    // A fresh image at the present size at the next paint.
    if (m_hdcImage) {
        ::SelectObject(m_hdcImage, m_hbmOld);
        ::DeleteDC(m_hdcImage);
        m_hdcImage = nullptr;
    }
    if (m_hbmImage) {
        ::DeleteObject(m_hbmImage);
        m_hbmImage = nullptr;
    }
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

BOOL CAdvProgress::OnEraseBkgnd(CDC*) { return TRUE; }

void CAdvProgress::PaintChanged(HDC hdcScreen)
{
    RECT rc;
    ::GetClientRect(m_hWnd, &rc);
    if (!m_hdcImage) {
        m_cxImage = rc.right;
        m_cyImage = rc.bottom;
        m_hdcImage = ::CreateCompatibleDC(hdcScreen);
        m_hbmImage = ::CreateCompatibleBitmap(hdcScreen, m_cxImage > 0 ? m_cxImage : 1, m_cyImage > 0 ? m_cyImage : 1);
        m_hbmOld = ::SelectObject(m_hdcImage, m_hbmImage);
        FillCell(m_hdcImage, rc, kGrey);
        HPEN hPen = ::CreatePen(PS_SOLID, 1, kLine);
        HGDIOBJ hOldPen = ::SelectObject(m_hdcImage, hPen);
        for (int x = 0; x < m_cxImage; x += kMapCellWidth) {
            ::MoveToEx(m_hdcImage, x, 0, nullptr);
            ::LineTo(m_hdcImage, x, m_cyImage);
        }
        for (int y = 0; y < m_cyImage; y += kMapCellHeight) {
            ::MoveToEx(m_hdcImage, 0, y, nullptr);
            ::LineTo(m_hdcImage, m_cxImage, y);
        }
        // The outline closes the grid at the right and the bottom.
        ::MoveToEx(m_hdcImage, m_cxImage - 1, 0, nullptr);
        ::LineTo(m_hdcImage, m_cxImage - 1, m_cyImage - 1);
        ::LineTo(m_hdcImage, -1, m_cyImage - 1);
        ::SelectObject(m_hdcImage, hOldPen);
        ::DeleteObject(hPen);
        std::fill(m_vecPainted.begin(), m_vecPainted.end(), 0);
    }
    for (size_t i = 0; i < m_vecState.size(); ++i) {
        if (m_vecPainted[i] == m_vecState[i])
            continue;
        const uint8_t s = m_vecState[i];
        FillCell(m_hdcImage, CellRect(static_cast<int>(i)), s == 2 ? kRed : s == 1 ? kGreen : kGrey);
        m_vecPainted[i] = s;
    }
}

void CAdvProgress::OnPaint()
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    PaintChanged(hdc);
    ::BitBlt(hdc, 0, 0, m_cxImage, m_cyImage, m_hdcImage, 0, 0, SRCCOPY);
    ::EndPaint(m_hWnd, &ps);
}
