// The three linked size fields of the dialogs that place a partition in free
// space (free space before, size, free space after): reading a typed size,
// rounding to whole cylinders, the bounds of the free range, the file
// systems' minimums and caps, and the one-cylinder spin steps. The window
// side only moves texts between its edits and this model.
#pragma once

#include <cstdint>
#include <string>

namespace uim {

// A typed size in sectors: the number before the last two characters, in
// the unit those two name ("TB", "GB", "MB", "KB", any case); without a unit
// the reference text's unit ("GB", "MB", else KB). Truncated, not rounded.
int64_t SizeStringToSectors(std::wstring strText, std::wstring strReference, uint32_t nBytesPerSector);

// The extent of the partition being placed and the limits around it.
struct SizeExtent {
    int64_t nStart = 0;         // first sector
    int64_t nFsSectors = 0;     // sectors of the file system
    int64_t nEntrySectors = 0;  // sectors of the table entry (file system plus a fixed difference)
    int nFileSystem = 0;        // file-system code
    bool bPrimary = true;
};

class CSizeFields {
public:
    // cyl: sectors per cylinder; track: sectors per track; [minStart, maxEnd]
    // the free range the partition may occupy (maxEnd inclusive).
    CSizeFields(uint32_t nBytesPerSector, int64_t nCylinder, int32_t nTrack);

    void SetRange(int64_t nMinStart, int64_t nMaxEnd)
    {
        m_llMinStart = nMinStart;
        m_llMaxEnd = nMaxEnd;
    }
    // What the size bar reports: the extent and the free space on each side
    // (below one cylinder counts as none). Returns the three texts to show.
    void TakeFromBar(const SizeExtent& ext, int64_t nFreeBefore, int64_t nFreeAfter);
    // The extent a partition will have and the free space it leaves, exactly
    // as they will be (no free space below one cylinder is dropped).
    void ShowExact(const SizeExtent& ext, int64_t nFreeBefore, int64_t nFreeAfter);

    // A field lost the focus with this text (the size field's text is the
    // reference of the free fields). Fields whose text did not change since
    // they were last shown are left alone.
    void FreeBeforeTyped(const std::wstring& strText, const std::wstring& strSizeText);
    void SizeTyped(const std::wstring& strText);
    void FreeAfterTyped(const std::wstring& strText, const std::wstring& strSizeText);
    // A spin click: a negative delta makes the field's value larger.
    void SpinFreeBefore(int nDelta);
    void SpinSize(int nDelta);
    void SpinFreeAfter(int nDelta);

    const SizeExtent& Extent() const { return m_ext; }
    int64_t FreeBefore() const { return m_llFreeBefore; }
    int64_t Size() const { return m_llSize; }
    int64_t FreeAfter() const { return m_llFreeAfter; }
    // The texts the three fields show now.
    const std::wstring& FreeBeforeText() const { return m_strLastFreeBefore; }
    const std::wstring& SizeText() const { return m_strLastSize; }
    const std::wstring& FreeAfterText() const { return m_strLastFreeAfter; }

protected:
    int64_t Floor(int64_t x) const { return x / m_llCyl * m_llCyl; }
    std::wstring Text(int64_t nSectors) const;
    void ResizeBy(int64_t nDelta);
    void ShowFree();
    void ShowSize();
    void MoveBy(int64_t nDelta);
    // One cylinder towards the end or the start of the free range.
    void SpinMove(bool bTowardsEnd);

    uint32_t m_nBytesPerSector;
    int64_t m_llCyl;
    int32_t m_nTrack;
    int64_t m_llMinStart = 0;
    int64_t m_llMaxEnd = 0;
    SizeExtent m_ext;
    int64_t m_llFreeBefore = 0;
    int64_t m_llSize = 0;
    int64_t m_llFreeAfter = 0;
    std::wstring m_strLastFreeBefore;
    std::wstring m_strLastSize;
    std::wstring m_strLastFreeAfter;
};

} // namespace uim
