// An in-memory bit map (one bit per cluster or record) in NTFS bitmap order:
// bit i is bit i mod 8 of byte i / 8, least significant first.
#pragma once

#include <cstdint>

class CNtfsBit {
public:
    CNtfsBit() = default;
    ~CNtfsBit();
    CNtfsBit(const CNtfsBit&) = delete;
    CNtfsBit& operator=(const CNtfsBit&) = delete;

    // A zeroed map of nBits bits (releasing any earlier one).
    bool Create(int64_t nBits);
    // Set / clear bits a .. a+n-1; a range outside the map changes nothing,
    // logs "Set Bitmap failed." and gives false.
    bool SetBits(int64_t a, int64_t n);
    bool ClearBits(int64_t a, int64_t n);
    // True when every bit of the range is set (an empty range is); false for
    // a range outside the map.
    bool AreBitsSet(int64_t a, int64_t n) const;
    uint8_t* GetBuffer() { return m_pBits; }
    int64_t GetBitCount() const { return m_nBitCount; }
    int64_t GetByteLength() const { return m_nByteLength; }
    void Free();

private:
    bool RangeOk(int64_t a, int64_t n) const;

    uint8_t* m_pBits = nullptr;
    int64_t m_nBitCount = 0;
    int64_t m_nByteLength = 0;
    int64_t m_nMapped = 0;   // bytes actually obtained
};
