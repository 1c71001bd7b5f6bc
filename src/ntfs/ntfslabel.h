// The volume label of an NTFS volume: the value of $VOLUME_NAME in record 3
// ($Volume), written to both $MFT and $MFTMirr.
#pragma once

#include <cstdint>

// NTFS keeps labels of at most 32 UTF-16 units.
constexpr uint32_t kNtfsMaxLabelUnits = 32;

class CNtfsLabel {
public:
    CNtfsLabel(uint32_t nDiskIndex, int64_t nStartSector) : m_nDiskIndex(nDiskIndex), m_nStartSector(nStartSector) {}

    // Copies the label with its terminating NUL into pBuf, whose size is
    // nBufBytes bytes (it holds nBufBytes / sizeof(wchar_t) characters).
    bool GetLabel(wchar_t* pBuf, uint32_t nBufBytes);
    bool SetLabel(const wchar_t* pszLabel);

private:
    uint32_t m_nDiskIndex;
    int64_t m_nStartSector;
};
