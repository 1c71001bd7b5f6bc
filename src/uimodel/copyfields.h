// The three size fields of the partition copy's layout page (free space
// before the copy, its size, free space after it) as decisions: a typed
// size, rounded down to whole cylinders, moves or resizes the copy inside
// the free range the size bar allows; a spin click moves or resizes it by
// one cylinder. A copy is never made smaller than its used data plus a
// cylinder (and its file system's smallest size), never moved or grown
// past the range. A refused change shows the values as they were. The page
// only moves texts between its edits and this model and the copy's extent
// between the layout and it.
#pragma once

#include <cstdint>
#include <string>

namespace uim {

// The copy as the fields see it.
struct CopyExtent {
    int64_t nStart = 0;       // first sector of the file system
    int64_t nFsSectors = 0;
    int64_t nEntrySectors = 0;
    int64_t nUsed = 0;
    int32_t nFs = 1;
    bool bPrimary = true;
    bool bResizable = true;   // false: it is only moved (its size is the source's)
};

class CCopyFields {
public:
    // nMinStart, nMaxEnd: the free range the copy may take (nMaxEnd inclusive).
    CCopyFields(uint32_t nBytesPerSector, int64_t nCylinder, int64_t nTrack, int64_t nMinStart, int64_t nMaxEnd);

    // The copy and the free space around it as the bar reports them (below
    // one cylinder counts as none); the fields show them.
    void Take(const CopyExtent& ext, int64_t nFreeBefore, int64_t nFreeAfter);

    // A field lost the focus with its text; the size field's text gives the
    // unit of a text without one. False when nothing changed (the text is
    // the one shown); then neither the copy nor the fields are touched.
    bool FreeBeforeTyped(const std::wstring& strText, const std::wstring& strSizeText);
    bool SizeTyped(const std::wstring& strText);
    bool FreeAfterTyped(const std::wstring& strText, const std::wstring& strSizeText);
    // A spin click: a negative delta makes the field's value larger.
    void SpinFreeBefore(int nDelta);
    void SpinSize(int nDelta);
    void SpinFreeAfter(int nDelta);

    const CopyExtent& Extent() const { return m_ext; }
    int64_t FreeBefore() const { return m_nFreeBefore; }
    int64_t FreeAfter() const { return m_nFreeAfter; }
    // 1: the copy moved; 2: its size changed.
    int ChangeMask() const { return m_nChangeMask; }
    const std::wstring& FreeBeforeText() const { return m_strFreeBefore; }
    const std::wstring& SizeText() const { return m_strSize; }
    const std::wstring& FreeAfterText() const { return m_strFreeAfter; }

private:
    int64_t Floor(int64_t n) const { return n / m_nCyl * m_nCyl; }
    std::wstring Text(int64_t nSectors) const;
    void Resize(int64_t nDelta);
    void MoveBy(int64_t nDelta);
    void Show();
    int64_t ShrinkFloor() const;

    uint32_t m_nBytesPerSector;
    int64_t m_nCyl;
    int64_t m_nTrack;
    int64_t m_nMinStart;
    int64_t m_nMaxEnd;
    CopyExtent m_ext;
    int64_t m_nFreeBefore = 0;
    int64_t m_nFreeAfter = 0;
    int m_nChangeMask = 0;
    std::wstring m_strFreeBefore;
    std::wstring m_strSize;
    std::wstring m_strFreeAfter;
};

} // namespace uim
