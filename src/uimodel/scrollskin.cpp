#include "uimodel/scrollskin.h"

#include <cmath>

namespace uim {

void CScrollSkinModel::Layout(int nWidth, int nHeight, int nArrowHeight)
{
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nArrow = nArrowHeight;
}

void CScrollSkinModel::SetState(const ScrollState& s)
{
    m_state = s;
}

int CScrollSkinModel::ThumbLength() const
{
    const int nTrack = m_nHeight - 2 * m_nArrow;
    const int nRange = m_state.nMax - m_state.nMin + 1;
    if (nTrack <= 0 || nRange <= 0)
        return 0;
    return static_cast<int>(static_cast<int64_t>(nTrack) * m_state.nPage / nRange);
}

int CScrollSkinModel::Travel() const
{
    return m_nHeight - 2 * m_nArrow - ThumbLength();
}

double CScrollSkinModel::Ratio() const
{
    const int nTravel = Travel();
    return nTravel > 0 ? static_cast<double>(m_state.nMax) / nTravel : 0.0;
}

Rc CScrollSkinModel::ThumbRect() const
{
    const double r = Ratio();
    const int nOffset = std::isfinite(r) && r != 0.0 ? static_cast<int>(m_state.nPos / r) : 0;
    const int nTop = m_nArrow + nOffset;
    return {0, nTop, m_nWidth, nTop + ThumbLength()};
}

ScrollPart CScrollSkinModel::HitTest(Pt pt) const
{
    if (UpArrowRect().Contains(pt))
        return ScrollPart::UpArrow;
    if (DownArrowRect().Contains(pt))
        return ScrollPart::DownArrow;
    if (ThumbRect().Contains(pt))
        return ScrollPart::Thumb;
    return ScrollPart::None;
}

bool CScrollSkinModel::BeginDrag(Pt pt)
{
    if (HitTest(pt) != ScrollPart::Thumb)
        return false;
    m_bDragging = true;
    m_nDragStartPos = m_state.nPos;
    m_nDragStartY = pt.y;
    return true;
}

bool CScrollSkinModel::DragTo(Pt pt)
{
    if (!m_bDragging)
        return false;
    const int nTrack = m_nDragStartPos + static_cast<int>((pt.y - m_nDragStartY) * Ratio());
    m_state.nTrackPos = nTrack;
    // Beyond either end the thumb stays where it was.
    if (nTrack < 0 || nTrack > m_state.nMax || nTrack == m_state.nPos)
        return false;
    m_state.nPos = nTrack;
    return true;
}

} // namespace uim
