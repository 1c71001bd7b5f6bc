#include "uimodel/copyfields.h"

#include <algorithm>

#include "services/accessor.h"
#include "uimodel/copyrules.h"
#include "uimodel/sizefields.h"

namespace uim {

CCopyFields::CCopyFields(uint32_t nBytesPerSector, int64_t nCylinder, int64_t nTrack, int64_t nMinStart,
                         int64_t nMaxEnd)
    : m_nBytesPerSector(nBytesPerSector ? nBytesPerSector : 512), m_nCyl(nCylinder > 0 ? nCylinder : 16065),
      m_nTrack(nTrack > 0 ? nTrack : 63), m_nMinStart(nMinStart), m_nMaxEnd(nMaxEnd)
{
}

std::wstring CCopyFields::Text(int64_t nSectors) const
{
    return FormatSize(nSectors * static_cast<int64_t>(m_nBytesPerSector));
}

void CCopyFields::Show()
{
    m_nFreeBefore = std::max<int64_t>(0, m_nFreeBefore);
    m_nFreeAfter = std::max<int64_t>(0, m_nFreeAfter);
    m_strFreeBefore = Text(m_nFreeBefore);
    m_strSize = Text(m_ext.nEntrySectors);
    m_strFreeAfter = Text(m_nFreeAfter);
}

void CCopyFields::Take(const CopyExtent& ext, int64_t nFreeBefore, int64_t nFreeAfter)
{
    m_ext = ext;
    m_nFreeBefore = nFreeBefore < m_nCyl ? 0 : nFreeBefore;
    m_nFreeAfter = nFreeAfter < m_nCyl ? 0 : nFreeAfter;
    Show();
}

int64_t CCopyFields::ShrinkFloor() const
{
    return CopyShrinkMinimum(m_ext.nFs, m_ext.nUsed, m_nCyl);
}

void CCopyFields::Resize(int64_t nDelta)
{
    m_nChangeMask |= 2;
    m_ext.nFsSectors += nDelta;
    m_ext.nEntrySectors += nDelta;
    m_nFreeAfter -= nDelta;
}

void CCopyFields::MoveBy(int64_t nDelta)
{
    m_nChangeMask |= 3;
    m_ext.nStart += nDelta;
}

bool CCopyFields::FreeBeforeTyped(const std::wstring& strText, const std::wstring& strSizeText)
{
    if (strText == m_strFreeBefore)
        return false;
    const int64_t N = SizeStringToSectors(strText, strSizeText, m_nBytesPerSector);
    const int64_t Nc = Floor(std::max<int64_t>(0, N));
    const int64_t F = Floor(m_nFreeBefore + m_nFreeAfter);
    const int64_t nEnd = m_ext.nStart + m_ext.nEntrySectors - 1;
    const bool bAllowed = N > m_nFreeBefore ? nEnd + (Nc - m_nFreeBefore) <= m_nMaxEnd && Nc <= F : N >= 0;
    if (bAllowed) {
        MoveBy(Nc - m_nFreeBefore);
        m_nFreeAfter = F - Nc;
        m_nFreeBefore = Nc;
    }
    Show();
    return true;
}

bool CCopyFields::FreeAfterTyped(const std::wstring& strText, const std::wstring& strSizeText)
{
    if (strText == m_strFreeAfter)
        return false;
    const int64_t N = SizeStringToSectors(strText, strSizeText, m_nBytesPerSector);
    const int64_t Nc = Floor(std::max<int64_t>(0, N));
    const int64_t F = Floor(m_nFreeBefore + m_nFreeAfter);
    const bool bAllowed =
        N < m_nFreeAfter ? N >= 0 : m_ext.nStart + (m_nFreeAfter - Nc) >= m_nMinStart && Nc <= F;
    if (bAllowed) {
        MoveBy(m_nFreeAfter - Nc);
        m_nFreeBefore = F - Nc;
        m_nFreeAfter = Nc;
    }
    Show();
    return true;
}

bool CCopyFields::SizeTyped(const std::wstring& strText)
{
    if (strText == m_strSize)
        return false;
    const int64_t N = SizeStringToSectors(strText, m_strSize, m_nBytesPerSector);
    const int64_t E = m_ext.nEntrySectors;
    if (N <= 0 || !m_ext.bResizable) {
        // Nothing to read: the last size comes back.
        Show();
        return true;
    }
    if (N > m_ext.nFsSectors) {
        if (m_nFreeAfter == 0) {
            Show();
            return true;
        }
        const int64_t G = Floor(N - E);
        const int64_t nRoom = m_nMaxEnd - (m_ext.nStart + E - 1);
        if (G > nRoom && G > 0)
            Resize(std::min(m_nFreeAfter, nRoom));
        else if (G > 0 && G <= m_nFreeAfter)
            Resize(G);
    } else {
        const int64_t S = Floor(E - N);
        const bool bTrack = !m_ext.bPrimary || m_ext.nStart == m_nTrack;
        const int64_t E2 = E + (bTrack ? m_nTrack : 0);
        if (S > 0 && E2 - S >= ShrinkFloor())
            Resize(-S);
    }
    Show();
    return true;
}

void CCopyFields::SpinFreeBefore(int nDelta)
{
    const int64_t nEnd = m_ext.nStart + m_ext.nEntrySectors - 1;
    if (nDelta < 0) {
        if (nEnd + m_nCyl <= m_nMaxEnd && m_nFreeAfter >= m_nCyl) {
            MoveBy(m_nCyl);
            m_nFreeBefore += m_nCyl;
            m_nFreeAfter -= m_nCyl;
        }
    } else if (nDelta > 0 && m_nFreeBefore > 0) {
        const int64_t nWas = m_ext.nStart;
        if (m_ext.nStart - m_nCyl + m_nTrack >= m_nMinStart) {
            MoveBy(-m_nCyl);
            m_nFreeBefore -= m_nCyl;
            m_nFreeAfter += m_nCyl;
            if (m_nMinStart <= m_nCyl && m_nFreeBefore < m_nMinStart && !m_ext.bPrimary)
                m_nFreeBefore = m_nCyl;
        }
        if (m_ext.bPrimary && nWas == m_nCyl)
            m_nFreeBefore = 0;
    }
    Show();
}

void CCopyFields::SpinFreeAfter(int nDelta)
{
    SpinFreeBefore(-nDelta);
}

void CCopyFields::SpinSize(int nDelta)
{
    const int64_t E = m_ext.nEntrySectors;
    if (!m_ext.bResizable) {
    } else if (nDelta < 0) {
        if (m_nFreeAfter >= m_nCyl && m_ext.nStart + E - 1 + m_nCyl <= m_nMaxEnd)
            Resize(m_nCyl);
    } else if (nDelta > 0) {
        if (E - m_nCyl >= ShrinkFloor())
            Resize(-m_nCyl);
    }
    Show();
}

} // namespace uim
