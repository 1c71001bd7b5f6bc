// Reading an NTFS bitmap ($Bitmap's $DATA, $MFT's $BITMAP) into runs of set
// bits, chunk by chunk: shared by the cluster manager and the record bitmap.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win.h"

class MftFile;

// Turns bitmap bytes into runs of set bits. Bits at or beyond nLimit are
// ignored (pass -1 for no limit); feeding stops after nWords 64-bit words.
class BitRunFeeder {
public:
    using Emit = std::function<bool(int64_t nFirst, int64_t nCount)>;
    BitRunFeeder(int64_t nLimit, Emit emit) : m_nLimit(nLimit), m_emit(std::move(emit)) {}
    void SetWords(uint64_t nWords) { m_nWords = nWords; }
    // false when the emitter refuses a run (no memory).
    bool Feed(const uint8_t* p, size_t nBytes);
    bool Done() const { return m_nWord >= m_nWords; }
    bool Flush();
    uint64_t GetWordsFed() const { return m_nWord; }

private:
    bool Bit(bool bSet);

    int64_t m_nLimit;
    Emit m_emit;
    int64_t m_nBit = 0;       // next bit number
    int64_t m_nPending = 0;   // length of the run of set bits that ends at m_nBit
    uint64_t m_nWord = 0;
    uint64_t m_nWords = 0;
};

struct BitmapReadTexts {
    const char* pszMissing;   // no attribute of the type
    const char* pszReadFailed;
};

// Feeds every attribute of nType of rec (resident or not) to the feeder, the
// word count taken from the first piece (VCN 0), reading runs in 512 KiB
// chunks. nMaxWords bounds the words a sound bitmap can claim.
bool ReadBitmapAttribute(MftFile& rec, uint32_t nType, uint32_t nDisk, int64_t nStart, HANDLE hVolume,
                         int64_t nSpc, uint64_t nMaxWords, BitRunFeeder& feeder, const BitmapReadTexts& texts,
                         uint64_t* pDataBytes);
