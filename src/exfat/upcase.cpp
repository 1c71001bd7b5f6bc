#include "exfat/upcase.h"

#include "ondisk/upcasetable.h"

namespace {

// Runs of units that map to themselves shorter than this are written out
// unit by unit: the skip marker and its count cost two units.
constexpr uint32_t kShortestSkip = 3;

void PutUnit(std::vector<uint8_t>* pOut, uint32_t nUnit)
{
    pOut->push_back(static_cast<uint8_t>(nUnit));
    pOut->push_back(static_cast<uint8_t>(nUnit >> 8));
}

std::vector<uint8_t> BuildCompressed()
{
    const std::vector<uint16_t>& vecFull = UpcaseTable();
    std::vector<uint8_t> vecOut;
    uint32_t c = 0;
    while (c < 0x10000) {
        if (vecFull[c] != c) {
            PutUnit(&vecOut, vecFull[c]);
            ++c;
            continue;
        }
        uint32_t nRun = 0;
        while (c + nRun < 0x10000 && vecFull[c + nRun] == c + nRun)
            ++nRun;
        // A run that reaches the last unit is always a skip: the unit 0xFFFF
        // written out would read as the skip marker.
        if (nRun >= kShortestSkip || c + nRun == 0x10000) {
            PutUnit(&vecOut, 0xFFFF);
            PutUnit(&vecOut, nRun);
        } else {
            for (uint32_t k = 0; k < nRun; ++k)
                PutUnit(&vecOut, c + k);
        }
        c += nRun;
    }
    return vecOut;
}

} // namespace

uint16_t ExFatUpcaseUnit(uint16_t nUnit)
{
    return UpcaseTable()[nUnit];
}

const std::vector<uint8_t>& ExFatUpcaseTable()
{
    static const std::vector<uint8_t> s_vec = BuildCompressed();
    return s_vec;
}

uint32_t ExFatTableChecksum(const uint8_t* pData, size_t nBytes)
{
    uint32_t nSum = 0;
    for (size_t i = 0; i < nBytes; ++i)
        nSum = ((nSum & 1) ? 0x80000000u : 0) + (nSum >> 1) + pData[i];
    return nSum;
}
