#include "uimodel/splitmodel.h"

#include <algorithm>
#include <cstdlib>

namespace uim {

namespace {

int64_t Trunc(double d) { return static_cast<int64_t>(d); }

// The two sides keep a common scale while the first holds 10 % to 80 % of
// both; outside that band the ratio is held at its edge and the second side
// keeps a scale of its own, so neither box shrinks to nothing.
constexpr double kLowRatio = 0.1, kHighRatio = 0.8;

} // namespace

SplitModel::SplitModel() = default;

SplitModel::SplitModel(const SplitPartInfo& rec) : m_rec(rec)
{
    if (rec.nBytesPerSector > 0)
        m_nMinPart = kSplitMinPartBytes / rec.nBytesPerSector;
}

void SplitModel::SetParts(const SplitSideInfo& first, const SplitSideInfo& second)
{
    m_first = first;
    m_second = second;
    m_bTwoPart = true;
    m_rec.bFirstPrimary = first.bPrimary;
    m_rec.bSecondPrimary = second.bPrimary;
    if (first.nBytesPerSector > 512)
        m_nMinPart = kSplitMinPartBytes / first.nBytesPerSector;
}

bool SplitModel::CanSplit() const
{
    return !m_bTwoPart && m_rec.nTotal > 0 && FirstLow() <= FirstHigh();
}

int64_t SplitModel::ClampFirst(int64_t a) const
{
    if (m_bTwoPart)
        return std::clamp(a, m_first.nSize, std::max(m_first.nSize, GetFirstMax()));
    return std::max(std::min(a, FirstHigh()), FirstLow());
}

void SplitModel::PlaceHandle(int x, int nLeftOff, int nRightOff)
{
    m_rcLeft.right = x;
    m_rcRight.left = x;
    m_rcHandle = {x - nLeftOff, 23, x + nRightOff, 38};
}

void SplitModel::Size(int W, int H)
{
    m_nWidth = W;
    m_nHeight = H;
    m_rcLeft = {1, 1, W - 500, H - 1};
    m_rcRight = {200, 1, W - 1, H - 1};
    m_rcHandle = {192, 23, 207, 38};
    int x = 0;
    if (!m_bTwoPart) {
        const double T = static_cast<double>(m_rec.nTotal), U = static_cast<double>(m_rec.nUsed);
        const double u = T > 0 ? U / T * (W - 50) : 0.0;
        m_nMinX = std::max<int>(5, static_cast<int>(Trunc(u)));
        m_dPosition = static_cast<double>(m_rec.nUsed + (m_rec.nTotal - m_rec.nUsed) / 2);
        x = static_cast<int>(Trunc((W - u) * 0.5 + u));
        if (x > W - 4)
            m_nMinX = x = W - 5;
    } else {
        const double s1 = static_cast<double>(m_first.nSize), s2 = static_cast<double>(m_second.nSize);
        const double ratio = s1 + s2 > 0 ? std::clamp(s1 / (s1 + s2), kLowRatio, kHighRatio) : kLowRatio;
        const double b = W * ratio;
        m_nMinX = s1 > 0 ? static_cast<int>(Trunc(m_first.nUsed * b / s1)) : 0;
        m_nBoundaryX = static_cast<int>(Trunc(b));
        m_nRightMargin = s2 > 0 ? static_cast<int>(Trunc((1 - ratio) * W / s2 * m_second.nUsed)) : 0;
        if (m_nMinX < 5)
            m_nMinX = 7;
        if (m_nRightMargin < 5)
            m_nRightMargin = 7;
        m_dPosition = s2;
        x = static_cast<int>(Trunc(b));
        if (x > W - 4)
            x = W - 5;
    }
    PlaceHandle(x, 8, 7);
    m_nDragBaseX = x;
}

void SplitModel::SetSplitPos(int64_t a)
{
    const int W = m_nWidth;
    int x = 0;
    if (m_bTwoPart) {
        const double s1 = static_cast<double>(m_first.nSize), s2 = static_cast<double>(m_second.nSize);
        const double total = s1 + s2;
        if (total <= 0)
            return;
        const double ratio = s1 / total;
        double dx;
        if (ratio >= kLowRatio && ratio <= kHighRatio)
            dx = W / total * a;
        else {
            const double span = W - m_nBoundaryX;
            dx = s2 > 0 ? span - span / s2 * (total - a) + m_nBoundaryX : m_nBoundaryX;
        }
        x = std::min<int>(static_cast<int>(Trunc(dx)), W - 7);
    } else {
        const double T = static_cast<double>(m_rec.nTotal);
        x = T > 0 ? static_cast<int>(Trunc((W - 50) / T * a)) : 0;
        if (x > W - 56 || a >= m_rec.nTotal - m_nMinPart)
            x = W - 31;
        if (x < 55 || a <= m_nMinPart)
            x = 31;
    }
    m_nDragBaseX = x;
    PlaceHandle(x, 8, 7);
}

void SplitModel::SetPosition(int64_t a)
{
    m_dPosition = static_cast<double>(m_bTwoPart ? m_first.nSize + m_second.nSize - a : a);
    SetSplitPos(a);
}

int64_t SplitModel::GetPosition() const
{
    if (m_bTwoPart)
        return Trunc(static_cast<double>(m_first.nSize + m_second.nSize) - m_dPosition);
    return Trunc(m_dPosition);
}

SplitStep SplitModel::LButtonDown(Pt pt)
{
    m_nAnchorX = pt.x;
    m_bButtonDown = true;
    return {};
}

SplitStep SplitModel::LButtonDblClk()
{
    m_bButtonDown = true;
    return {};
}

SplitStep SplitModel::LButtonUp()
{
    m_nDragBaseX = m_rcLeft.right;
    m_bButtonDown = false;
    return {};
}

SplitStep SplitModel::MouseMove(Pt pt)
{
    SplitStep step;
    m_bHover = true;
    if (!m_bButtonDown)
        return step;
    const int d = m_nDragBaseX - m_nAnchorX;
    const int x = pt.x + d;
    const int nRightLimit = m_rcRight.right - m_nRightMargin;
    if (m_bTwoPart) {
        if (x > m_nBoundaryX && x < nRightLimit)
            PlaceHandle(x, 7, 8);
    } else if (x > m_nMinX && x < nRightLimit)
        PlaceHandle(x, 7, 8);
    else if (x >= nRightLimit || m_rcRight.Width() < 20)
        PlaceHandle(nRightLimit, 7, 8);
    else
        PlaceHandle(m_nMinX, 7, 8);

    step.nValue = ValueForDrag(d);
    step.bNotify = true;
    return step;
}

// The position that the handle's place stands for, then the value sent.
int64_t SplitModel::ValueForDrag(int d)
{
    const int W = m_nWidth;
    const int x = m_rcLeft.right;
    if (m_bTwoPart) {
        const int64_t s1 = m_first.nSize, s2 = m_second.nSize, total = s1 + s2;
        double pos = m_dPosition;
        if (x - 3 <= m_nBoundaryX)
            pos = static_cast<double>(s2);
        else if (total > 0 && static_cast<double>(s1) / total > kHighRatio) {
            const int64_t k = s2 / (W - x);
            if (d != 0)
                pos = static_cast<double>((W - x - std::abs(d) - 5) * k);
        } else if (W > 0)
            pos = static_cast<double>(total / W * (W - x));
        if (s2 < m_nMinPart)
            pos = static_cast<double>(s2);
        else {
            // The second side gives up free space only: it keeps its used
            // sectors and the minimum part, and never grows.
            pos = std::min(pos, static_cast<double>(s2));
            pos = std::max(pos, static_cast<double>(std::max(m_nMinPart, m_second.nUsed)));
            pos = std::min(pos, static_cast<double>(s2));
        }
        m_dPosition = pos;
        return Trunc(static_cast<double>(total) - m_dPosition);
    }
    const int64_t T = m_rec.nTotal;
    const int nScale = std::max(1, W - 50);
    const int64_t k = T / nScale;
    int64_t pos;
    if (m_rcRight.Width() <= 5)
        pos = T - m_nMinPart;
    else if (m_rcLeft.Width() <= 5)
        pos = m_nMinPart;
    else if (x <= m_nMinX)
        pos = (m_nMinX - x) * T / nScale + k * x + m_nMinPart;
    else
        pos = std::clamp(k * x, m_nMinPart, std::max(m_nMinPart, T - m_nMinPart));
    pos = std::max({pos, m_nMinPart, m_rec.nUsed + m_nMinPart});
    // The new part keeps the minimum as well whenever the split can be made.
    if (CanSplit())
        pos = std::min(pos, FirstHigh());
    m_dPosition = static_cast<double>(pos);
    return pos;
}

SplitBox SplitModel::Box(int i) const
{
    SplitBox b;
    if (i == 0)
        b.rc = {m_rcLeft.left - 1, m_rcLeft.top, m_rcLeft.right - 1, m_rcLeft.bottom};
    else
        b.rc = {m_rcRight.left + 1, m_rcRight.top, m_rcRight.right, m_rcRight.bottom};
    b.bPrimary = i == 0 ? m_rec.bFirstPrimary : m_rec.bSecondPrimary;
    b.nUsedTiles = i == 0 ? m_nMinX - 4 : m_nRightMargin - 4;
    if (m_bTwoPart) {
        const SplitSideInfo& s = i == 0 ? m_first : m_second;
        const double v = i == 0 ? static_cast<double>(m_first.nSize + m_second.nSize) - m_dPosition : m_dPosition;
        b.chLetter = s.chLetter;
        b.strLabel = s.strLabel;
        b.strName = s.strName;
        b.nBytes = Trunc(v) * s.nBytesPerSector;
        return b;
    }
    int64_t v = i == 0 ? Trunc(m_dPosition) : m_rec.nTotal - Trunc(m_dPosition);
    v = std::max(v, m_nMinPart);
    b.chLetter = i == 0 ? m_rec.chFirstLetter : m_rec.chSecondLetter;
    b.strLabel = i == 0 ? m_rec.strFirstLabel : m_rec.strSecondLabel;
    b.strName = i == 0 ? m_rec.strFirstName : m_rec.strSecondName;
    b.nBytes = v * m_rec.nBytesPerSector;
    return b;
}

} // namespace uim
