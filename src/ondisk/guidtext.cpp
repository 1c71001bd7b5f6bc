#include "ondisk/guidtext.h"

#include "ondisk/hexdigit.h"


namespace {

// Digit positions in the text: Data1, Data2, Data3, then Data4's eight bytes as they stand.
constexpr size_t TEXT_LEN = 38;
constexpr size_t DASHES[] = {9, 14, 19, 24};
// Which byte each pair of digits names: Data1, Data2 and Data3 are written
// most significant first, Data4's bytes as they stand.
constexpr int TEXT_ORDER[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

std::wstring GuidToBracedText(const uint8_t* pGuid)
{
    static const wchar_t DIGITS[] = L"0123456789ABCDEF";
    std::wstring str = L"{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            str += L'-';
        const uint8_t b = pGuid[TEXT_ORDER[i]];
        str += DIGITS[b >> 4];
        str += DIGITS[b & 15];
    }
    return str + L"}";
}

bool GuidFromBracedText(const std::wstring& strText, uint8_t* pOut)
{
    if (strText.size() != TEXT_LEN || strText.front() != L'{' || strText.back() != L'}')
        return false;
    uint8_t text[16];
    size_t nByte = 0;
    for (size_t i = 1; i + 1 < TEXT_LEN;) {
        bool bDash = false;
        for (size_t d : DASHES)
            bDash = bDash || d == i;
        if (bDash) {
            if (strText[i] != L'-')
                return false;
            ++i;
            continue;
        }
        const int hi = HexDigitValue(strText[i]);
        const int lo = HexDigitValue(strText[i + 1]);
        if (hi < 0 || lo < 0 || nByte >= 16)
            return false;
        text[nByte++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    if (nByte != 16)
        return false;
    for (int i = 0; i < 16; ++i)
        pOut[TEXT_ORDER[i]] = text[i];
    return true;
}
