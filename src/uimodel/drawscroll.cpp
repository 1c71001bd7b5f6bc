#include "uimodel/drawscroll.h"

#include <algorithm>

namespace uim {

void CDrawScrollModel::EnableScrollBar(int nWidth)
{
    m_rcTrack = {m_rcVisible.right - nWidth, m_rcVisible.top, m_rcVisible.right, m_rcVisible.bottom};
    m_nTrack = m_rcTrack.Height();
    const int nThumb = m_nContent > m_nTrack && m_nContent > 0
                           ? static_cast<int>(static_cast<int64_t>(m_nTrack) * m_nTrack / m_nContent)
                           : 0;
    m_rcThumb = {m_rcTrack.left + m_nMargin, m_rcTrack.top, m_rcTrack.right - m_nMargin, m_rcTrack.top + nThumb};
    m_fRatio = m_nTrack > nThumb ? static_cast<float>(m_nContent - m_nTrack) / static_cast<float>(m_nTrack - nThumb)
                                 : 0.0f;
    m_nOffset = 0;
    m_rcVisible.right -= nWidth;
}

bool CDrawScrollModel::BeginDrag(Pt pt)
{
    if (ThumbHeight() <= 0 || pt.x < m_rcThumb.left || pt.x > m_rcThumb.right || pt.y < m_rcThumb.top ||
        pt.y > m_rcThumb.bottom)
        return false;
    m_bDragging = true;
    m_ptLast = pt;
    return true;
}

void CDrawScrollModel::MoveThumbTo(int nTop)
{
    const int nThumb = ThumbHeight();
    nTop = std::clamp(nTop, m_rcTrack.top, m_rcTrack.bottom - nThumb);
    m_rcThumb.top = nTop;
    m_rcThumb.bottom = nTop + nThumb;
    // In whole numbers: the thumb at the track's end shows the content's end.
    const int nRoom = m_nTrack - nThumb;
    const int64_t nOffset =
        nRoom > 0 ? static_cast<int64_t>(nTop - m_rcTrack.top) * (m_nContent - m_nTrack) / nRoom : 0;
    m_nOffset = static_cast<int>(std::min<int64_t>(nOffset, m_nContent));
}

bool CDrawScrollModel::DragTo(Pt pt)
{
    if (!m_bDragging)
        return false;
    const int nDy = pt.y - m_ptLast.y;
    if (nDy == 0)
        return false;
    m_ptLast = pt;
    MoveThumbTo(m_rcThumb.top + nDy);
    return true;
}

bool CDrawScrollModel::Wheel(bool bDown)
{
    if (m_nTrack >= m_nContent || ThumbHeight() <= 0 || m_fRatio <= 0.0f)
        return false;
    const int nRoom = m_nTrack - ThumbHeight();
    const int nStep = static_cast<int>(static_cast<int64_t>(m_nWheelStep) * nRoom / (m_nContent - m_nTrack));
    MoveThumbTo(m_rcThumb.top + (bDown ? nStep : -nStep));
    return true;
}

TaskListSize TaskListSizeFor(int nRows)
{
    TaskListSize size;
    if (nRows >= 5) {
        size.cy = 172;
        size.nListHeight = 162;
    } else {
        const int n = std::max(nRows, 0);
        size.cy = 26 * n + 42;
        size.nListHeight = 26 * n + 32;
    }
    return size;
}

}  // namespace uim
