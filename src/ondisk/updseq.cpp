/*
 * Swaps the last two bytes of each stride with words of the array in the header, in place. Both
 * directions check the header first, so the offset they use stays inside the first stride.
 */
#include "ondisk/updseq.h"

#include <cstring>

#include "ondisk/lebytes.h"

bool UpdateSequenceFits(const uint8_t* p, uint32_t nLength)
{
    if (!p || nLength == 0 || nLength % USA_STRIDE != 0)
        return false;
    uint32_t nUsaOff = GetLe16(p + USA_OFFSET_FIELD);
    uint32_t nUsaCount = GetLe16(p + USA_COUNT_FIELD);
    // A 1024-byte block needs 3 entries; an array at offset 48 then ends at 54, below the first
    // check word at 510.
    return nUsaCount == nLength / USA_STRIDE + 1 && (nUsaOff & 1) == 0 && nUsaOff >= 8 &&
           nUsaOff + 2 * nUsaCount <= USA_STRIDE - 2;
}

bool ApplyUpdateSequence(uint8_t* p, uint32_t nLength)
{
    if (!UpdateSequenceFits(p, nLength))
        return false;
    uint32_t nUsaOff = GetLe16(p + USA_OFFSET_FIELD);
    for (uint32_t i = 0; i < nLength / USA_STRIDE; ++i) {
        // The word is saved first, because the next copy overwrites it.
        std::memcpy(p + nUsaOff + 2 * (i + 1), p + USA_STRIDE * (i + 1) - 2, 2);
        std::memcpy(p + USA_STRIDE * (i + 1) - 2, p + nUsaOff, 2);
    }
    return true;
}

bool UndoUpdateSequence(uint8_t* p, uint32_t nLength)
{
    if (!UpdateSequenceFits(p, nLength))
        return false;
    uint32_t nUsaOff = GetLe16(p + USA_OFFSET_FIELD);
    // Checking all strides before restoring the first one leaves a mismatched block untouched.
    for (uint32_t i = 0; i < nLength / USA_STRIDE; ++i)
        if (std::memcmp(p + USA_STRIDE * (i + 1) - 2, p + nUsaOff, 2) != 0)
            return false;
    for (uint32_t i = 0; i < nLength / USA_STRIDE; ++i)
        std::memcpy(p + USA_STRIDE * (i + 1) - 2, p + nUsaOff + 2 * (i + 1), 2);
    return true;
}
