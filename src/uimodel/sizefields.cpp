#include "uimodel/sizefields.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "services/accessor.h"
#include "uimodel/sizebarmodel.h"

namespace uim {

namespace {

std::wstring UpperTrimmed(std::wstring s)
{
    for (wchar_t& ch : s)
        ch = static_cast<wchar_t>(std::towupper(ch));
    const size_t nFirst = s.find_first_not_of(L" \t\r\n\v\f");
    if (nFirst == std::wstring::npos)
        return std::wstring();
    const size_t nLast = s.find_last_not_of(L" \t\r\n\v\f");
    return s.substr(nFirst, nLast - nFirst + 1);
}

std::wstring LastTwo(const std::wstring& s) { return s.size() <= 2 ? s : s.substr(s.size() - 2); }

} // namespace

int64_t SizeStringToSectors(std::wstring strText, std::wstring strReference, uint32_t nBytesPerSector)
{
    if (!nBytesPerSector)
        return 0;
    strText = UpperTrimmed(strText);
    strReference = UpperTrimmed(strReference);
    const std::wstring strUnit = LastTwo(strText);
    const std::wstring strNumber = strText.size() <= 2 ? std::wstring() : strText.substr(0, strText.size() - 2);
    double dValue = std::wcstod(strNumber.c_str(), nullptr);
    if (strUnit == L"TB")
        dValue *= 1099511627776.0;
    else if (strUnit == L"GB")
        dValue *= 1073741824.0;
    else if (strUnit == L"MB")
        dValue *= 1048576.0;
    else if (strUnit == L"KB")
        dValue *= 1024.0;
    else {
        const std::wstring strRef = LastTwo(strReference);
        dValue *= strRef == L"GB" ? 1073741824.0 : strRef == L"MB" ? 1048576.0 : 1024.0;
    }
    const double dSectors = dValue / static_cast<double>(nBytesPerSector);
    // A value beyond any disk reads as nothing rather than overflowing.
    if (!(dSectors > -9.2e18 && dSectors < 9.2e18))
        return 0;
    return static_cast<int64_t>(dSectors);
}

CSizeFields::CSizeFields(uint32_t nBytesPerSector, int64_t nCylinder, int32_t nTrack)
    : m_nBytesPerSector(nBytesPerSector), m_llCyl(nCylinder > 0 ? nCylinder : 1), m_nTrack(nTrack)
{
}

std::wstring CSizeFields::Text(int64_t nSectors) const
{
    return FormatSize(static_cast<int64_t>(m_nBytesPerSector) * nSectors);
}

void CSizeFields::ShowFree()
{
    m_strLastFreeBefore = Text(m_llFreeBefore);
    m_strLastFreeAfter = Text(m_llFreeAfter);
}

void CSizeFields::ShowSize()
{
    m_strLastSize = Text(m_llSize);
    m_strLastFreeAfter = Text(m_llFreeAfter);
}

void CSizeFields::TakeFromBar(const SizeExtent& ext, int64_t nFreeBefore, int64_t nFreeAfter)
{
    m_ext = ext;
    m_llFreeBefore = nFreeBefore < m_llCyl ? 0 : nFreeBefore;
    m_llFreeAfter = nFreeAfter < m_llCyl ? 0 : nFreeAfter;
    m_llSize = ext.nFsSectors;
    m_strLastFreeBefore = Text(m_llFreeBefore);
    m_strLastSize = Text(ext.nEntrySectors);
    m_strLastFreeAfter = Text(m_llFreeAfter);
}

void CSizeFields::ShowExact(const SizeExtent& ext, int64_t nFreeBefore, int64_t nFreeAfter)
{
    m_ext = ext;
    m_llFreeBefore = nFreeBefore;
    m_llFreeAfter = nFreeAfter;
    m_llSize = ext.nFsSectors;
    m_strLastFreeBefore = Text(m_llFreeBefore);
    m_strLastSize = Text(ext.nEntrySectors);
    m_strLastFreeAfter = Text(m_llFreeAfter);
}

void CSizeFields::ResizeBy(int64_t nDelta)
{
    // The table entry keeps its fixed difference to the file system.
    const int64_t nDiff = m_ext.nEntrySectors - m_ext.nFsSectors;
    m_ext.nFsSectors += nDelta;
    m_ext.nEntrySectors = m_ext.nFsSectors + nDiff;
    m_llSize += nDelta;
    m_llFreeAfter -= nDelta;
}

void CSizeFields::FreeBeforeTyped(const std::wstring& strText, const std::wstring& strSizeText)
{
    if (strText == m_strLastFreeBefore)
        return;
    const int64_t v = SizeStringToSectors(strText, strSizeText, m_nBytesPerSector);
    const int64_t b = Floor(v);
    const int64_t T = Floor(m_llFreeBefore + m_llFreeAfter);
    const int64_t S = m_ext.nStart, E = m_ext.nEntrySectors;
    const bool bAllowed = v > m_llFreeBefore ? S + E - 1 - m_llFreeBefore + b <= m_llMaxEnd : b >= 0;
    if (bAllowed) {
        m_llFreeAfter = T - b;
        m_ext.nStart = S - m_llFreeBefore + b;
        m_llFreeBefore = b;
    }
    ShowFree();
}

void CSizeFields::FreeAfterTyped(const std::wstring& strText, const std::wstring& strSizeText)
{
    if (strText == m_strLastFreeAfter)
        return;
    const int64_t v = SizeStringToSectors(strText, strSizeText, m_nBytesPerSector);
    const int64_t a = Floor(v);
    const int64_t T = Floor(m_llFreeBefore + m_llFreeAfter);
    const int64_t S = m_ext.nStart;
    const bool bAllowed = v < m_llFreeAfter ? a >= 0 : S + m_llFreeAfter - a >= m_llMinStart;
    if (bAllowed) {
        m_llFreeBefore = T - a;
        m_ext.nStart = S + m_llFreeAfter - a;
        m_llFreeAfter = a;
    }
    ShowFree();
}

void CSizeFields::SizeTyped(const std::wstring& strText)
{
    if (strText == m_strLastSize)
        return;
    const int64_t v = SizeStringToSectors(strText, strText, m_nBytesPerSector);
    if (v == 0)
        return;     // the field shows its last text again
    const int64_t E = m_ext.nEntrySectors, S = m_ext.nStart;
    const int64_t nRoom = m_llMaxEnd - (S + E - 1);
    const int nFs = m_ext.nFileSystem;
    if (v > m_llSize) {
        const int64_t g = Floor(v - E);
        int64_t nCap = -1;
        if (const int64_t nSizeCap = FsSizeCap(nFs, true); nSizeCap && E + g > nSizeCap - m_llCyl)
            nCap = nSizeCap - m_llCyl;
        if (nCap >= 0) {
            // Up to the cap and no further.
            const int64_t g2 = Floor(nCap - E);
            if (g2 > 0 && g2 <= nRoom && g2 <= m_llFreeAfter)
                ResizeBy(g2);
        } else if (g > nRoom && g > 0) {
            ResizeBy(m_llFreeAfter);
        } else if (g > 0 && g <= m_llFreeAfter) {
            ResizeBy(g);
        }
    } else {
        const int64_t s = Floor(E - v);
        int64_t nMeasured = E;
        if (!m_ext.bPrimary || m_ext.nStart == m_nTrack)
            nMeasured += m_nTrack;
        const int64_t nAfter = nMeasured - s;
        const bool bRefused = s <= 0 || nAfter < FsMinSectors(nFs) || nAfter < m_llCyl;
        if (!bRefused)
            ResizeBy(-s);
    }
    ShowSize();
}

void CSizeFields::MoveBy(int64_t nDelta)
{
    m_llFreeBefore += nDelta;
    m_llFreeAfter -= nDelta;
    m_ext.nStart += nDelta;
}

void CSizeFields::SpinMove(bool bTowardsEnd)
{
    const int64_t S = m_ext.nStart, E = m_ext.nEntrySectors;
    if (bTowardsEnd) {
        if (S + E - 1 + m_llCyl <= m_llMaxEnd)
            MoveBy(m_llCyl);
    } else {
        if (S - m_llCyl >= m_llMinStart) {
            MoveBy(-m_llCyl);
            if (m_llMinStart <= m_llCyl && m_llFreeBefore < m_llMinStart && !m_ext.bPrimary)
                m_llFreeBefore = m_llCyl;
        }
        if (m_ext.bPrimary && S == m_llCyl)
            m_llFreeBefore = 0;
    }
    ShowFree();
}

void CSizeFields::SpinFreeBefore(int nDelta)
{
    // More space before the partition moves it towards the end.
    if (nDelta != 0)
        SpinMove(nDelta < 0);
}

void CSizeFields::SpinFreeAfter(int nDelta)
{
    if (nDelta != 0)
        SpinMove(nDelta > 0);
}

void CSizeFields::SpinSize(int nDelta)
{
    if (nDelta == 0)
        return;
    const int64_t S = m_ext.nStart, E = m_ext.nEntrySectors;
    const int nFs = m_ext.nFileSystem;
    if (nDelta < 0) {
        if (S + E - 1 + m_llCyl > m_llMaxEnd) {
            ShowSize();
            return;
        }
        if (const int64_t nSizeCap = FsSizeCap(nFs, true); nSizeCap && E + m_llCyl > nSizeCap - m_llCyl)
            return;
        ResizeBy(m_llCyl);
    } else {
        // The minimums hold against a whole cylinder step.
        const int64_t nAfter = E - m_llCyl;
        if (nAfter < m_llCyl) {
            ShowSize();
            return;
        }
        if (nAfter < FsMinSectors(nFs))
            return;
        if (m_llSize - m_llCyl < m_llCyl) {
            ShowSize();
            return;
        }
        ResizeBy(-m_llCyl);
    }
    ShowSize();
}

} // namespace uim
