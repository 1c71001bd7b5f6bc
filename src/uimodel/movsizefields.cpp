#include "uimodel/movsizefields.h"

#include <algorithm>

#include "engine/fs/fstable.h"
#include "uimodel/movsizemodel.h"

namespace uim {

bool IsSmallFat(int32_t nFileSystem)
{
    return FsIsFat(nFileSystem) && !FsResizes(nFileSystem);
}

MovsizePart MovsizePartOf(int32_t nFileSystem, int64_t nUsed, int64_t nOrigSize, bool bSmallFat)
{
    MovsizePart p;
    p.nUsed = nUsed;
    p.nOrigSize = nOrigSize;
    p.bResizes = FsResizes(nFileSystem);
    p.bSmallFat = bSmallFat;
    p.nFsMinimum = FsMinSectors(nFileSystem);
    // The FAT16 limit is the create dialog's own: a FAT16 volume grows into FAT32 here.
    p.nSizeCap = FsSizeCap(nFileSystem, false);
    const FsRow* pRow = FindFs(nFileSystem);
    p.pfnKindForSize = bSmallFat && pRow ? pRow->pfnKindForSize : nullptr;
    return p;
}

CMovsizeFields::CMovsizeFields(uint32_t nBytesPerSector, int64_t nCylinder, int32_t nTrack, const MovsizePart& part)
    : CSizeFields(nBytesPerSector, nCylinder, nTrack), m_part(part)
{
}

int64_t CMovsizeFields::TypedMinimum() const
{
    return MovsizeMinimum(m_part.nUsed, m_llCyl, m_part.nFsMinimum);
}

int64_t CMovsizeFields::CapForGrowth() const
{
    return m_part.nSizeCap > 0 ? m_part.nSizeCap - m_llCyl : 0;
}

void CMovsizeFields::TakeFromBar(const SizeExtent& ext, int64_t nFreeBefore, int64_t nFreeAfter)
{
    SizeExtent e = ext;
    if (m_part.bResizes && nFreeAfter > 0 && nFreeAfter < m_llCyl) {
        e.nFsSectors += nFreeAfter;
        e.nEntrySectors += nFreeAfter;
        nFreeAfter = 0;
    }
    CSizeFields::TakeFromBar(e, nFreeBefore, nFreeAfter);
    if (m_part.bResizes && e.nEntrySectors <= m_part.nUsed)
        m_strLastSize = Text(m_part.nOrigSize);
}

void CMovsizeFields::FreeBeforeTyped(const std::wstring& strText, const std::wstring& strSizeText)
{
    const int64_t nStart = m_ext.nStart;
    CSizeFields::FreeBeforeTyped(strText, strSizeText);
    if (m_ext.nStart != nStart)
        m_nChanges |= kChangeStart | kChangeSize;
}

void CMovsizeFields::FreeAfterTyped(const std::wstring& strText, const std::wstring& strSizeText)
{
    const int64_t nStart = m_ext.nStart;
    CSizeFields::FreeAfterTyped(strText, strSizeText);
    if (m_ext.nStart != nStart)
        m_nChanges |= kChangeStart | kChangeSize;
}

void CMovsizeFields::FollowFatKind(bool bGrowing)
{
    if (!m_part.pfnKindForSize)
        return;
    const int64_t F = m_ext.nFsSectors;
    if (bGrowing) {
        if (F > kSmallFatSectors)
            m_ext.nFileSystem = m_part.pfnKindForSize(F);
        return;
    }
    // Shrinking never makes FAT12 here: the OK road retypes the smallest volumes.
    if (m_ext.nFileSystem != m_part.pfnKindForSize(1))
        m_ext.nFileSystem = m_part.pfnKindForSize(std::max<int64_t>(F, kSmallFatSectors + 1));
}

void CMovsizeFields::Grow(int64_t nBy)
{
    ResizeBy(nBy);
    m_nChanges |= kChangeSize;
    FollowFatKind(true);
}

void CMovsizeFields::Shrink(int64_t nBy)
{
    ResizeBy(-nBy);
    m_nChanges |= kChangeSize;
    FollowFatKind(false);
}

bool CMovsizeFields::SizeTyped(const std::wstring& strText)
{
    if (strText == m_strLastSize || !m_part.bResizes)
        return true;
    const int64_t v = SizeStringToSectors(strText, strText, m_nBytesPerSector);
    if (v == 0)
        return true;    // the field shows its last text again
    const int64_t E = m_ext.nEntrySectors, S = m_ext.nStart;
    const int64_t nRoom = m_llMaxEnd - (S + E - 1);
    if (v > m_llSize) {
        if (m_llFreeAfter == 0)
            return false;
        int64_t g = Floor(v - E);
        if (const int64_t nCap = CapForGrowth(); nCap > 0 && E + g > nCap)
            g = Floor(nCap - E);
        if (g > nRoom && g > 0)
            Grow(m_llFreeAfter);
        else if (g > 0 && g <= m_llFreeAfter)
            Grow(g);
    } else {
        const int64_t s = Floor(E - v);
        // A partition behind a table track is measured with it.
        const int64_t M = E + (!m_ext.bPrimary || S == m_nTrack ? m_nTrack : 0);
        if (s > 0 && M - s >= TypedMinimum())
            Shrink(s);
    }
    ShowSize();
    return true;
}

void CMovsizeFields::SpinMove(bool bTowardsEnd)
{
    const int64_t S = m_ext.nStart, E = m_ext.nEntrySectors;
    if (bTowardsEnd) {
        if (S + E - 1 + m_llCyl <= m_llMaxEnd) {
            MoveBy(m_llCyl);
            m_nChanges |= kChangeStart | kChangeSize;
        }
    } else {
        if (m_llFreeBefore == 0)
            return;
        // One track more than a cylinder may be taken, so that a partition
        // reaches the first track; never past the free range's start.
        if (S - m_llCyl + m_nTrack >= m_llMinStart) {
            MoveBy(std::max(S - m_llCyl, m_llMinStart) - S);
            m_nChanges |= kChangeStart | kChangeSize;
            if (m_llMinStart <= m_llCyl && m_llFreeBefore < m_llMinStart && !m_ext.bPrimary)
                m_llFreeBefore = m_llCyl;
        }
        if (m_ext.bPrimary && S == m_llCyl)
            m_llFreeBefore = 0;
    }
    m_llFreeBefore = std::max<int64_t>(m_llFreeBefore, 0);
    m_llFreeAfter = std::max<int64_t>(m_llFreeAfter, 0);
    ShowFree();
}

void CMovsizeFields::SpinFreeBefore(int nDelta)
{
    if (nDelta != 0)
        SpinMove(nDelta < 0);
}

void CMovsizeFields::SpinFreeAfter(int nDelta)
{
    if (nDelta != 0)
        SpinMove(nDelta > 0);
}

void CMovsizeFields::SpinSize(int nDelta)
{
    if (nDelta == 0 || !m_part.bResizes)
        return;
    const int64_t S = m_ext.nStart, E = m_ext.nEntrySectors;
    if (nDelta < 0) {
        if (m_llFreeAfter == 0)
            return;
        if (S + E - 1 + m_llCyl > m_llMaxEnd) {
            ShowSize();
            return;
        }
        if (const int64_t nCap = CapForGrowth(); nCap > 0 && E + m_llCyl > nCap)
            return;
        Grow(m_llCyl);
    } else {
        const int64_t nMin = MovsizeMinimum(m_part.nUsed, m_llCyl, 0);
        if (E - m_llCyl < nMin) {
            ShowSize();
            return;
        }
        if (m_part.nFsMinimum > 0 && E - m_llCyl < std::max(nMin, m_part.nFsMinimum))
            return;
        if (m_llSize - m_llCyl >= nMin)
            Shrink(m_llCyl);
    }
    ShowSize();
}

} // namespace uim
