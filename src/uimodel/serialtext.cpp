#include "uimodel/serialtext.h"

#include <cwchar>

#include "ondisk/hexdigit.h"

namespace uim {

namespace {

constexpr size_t kMaxDigits = 16;

bool IsSerialBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x3000;
}

} // namespace

std::wstring SerialToText(uint64_t nSerial)
{
    wchar_t sz[24] = {};
    std::swprintf(sz, 24, L"%016llX", static_cast<unsigned long long>(nSerial));
    return sz;
}

SerialParse ParseSerialText(const std::wstring& strText, int nFieldBytes)
{
    SerialParse r;
    size_t b = 0;
    size_t e = strText.size();
    while (b < e && IsSerialBlank(strText[b]))
        ++b;
    while (e > b && IsSerialBlank(strText[e - 1]))
        --e;
    if (nFieldBytes <= 0) {
        r.eVerdict = Serial_NoField;
        return r;
    }
    if (b == e) {
        r.eVerdict = Serial_Empty;
        return r;
    }
    if (e - b >= 2 && strText[b] == L'0' && (strText[b + 1] == L'x' || strText[b + 1] == L'X'))
        b += 2;
    if (b == e) {
        r.eVerdict = Serial_NotHex;
        return r;
    }
    for (size_t i = b; i < e; ++i) {
        if (HexDigitValue(strText[i]) < 0) {
            r.eVerdict = Serial_NotHex;
            return r;
        }
    }
    if (e - b > kMaxDigits) {
        r.eVerdict = Serial_TooLong;
        return r;
    }
    size_t nFirst = b;
    while (nFirst < e && strText[nFirst] == L'0')
        ++nFirst;
    const size_t nFieldDigits = nFieldBytes >= 8 ? kMaxDigits : static_cast<size_t>(nFieldBytes) * 2;
    if (e - nFirst > nFieldDigits) {
        r.eVerdict = Serial_TooWide;
        return r;
    }
    uint64_t v = 0;
    for (size_t i = nFirst; i < e; ++i)
        v = (v << 4) | static_cast<uint64_t>(HexDigitValue(strText[i]));
    r.eVerdict = Serial_Ok;
    r.nValue = v;
    return r;
}

SerialAction DecideSerialChange(const SerialParse& parse, uint64_t nCurrent)
{
    if (parse.eVerdict != Serial_Ok)
        return SerialAct_Refuse;
    return parse.nValue == nCurrent ? SerialAct_Unchanged : SerialAct_Queue;
}

} // namespace uim
