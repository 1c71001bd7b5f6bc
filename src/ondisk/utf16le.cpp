/*
 * Converts text between wchar_t strings, UTF-16 units and little-endian bytes. Decoding turns
 * bytes into units and then takes characters one at a time through Utf16UnitsNextWide; encoding
 * goes back through WideToUtf16Units. Surrogates are joined or split only where wchar_t is wider
 * than two bytes; elsewhere units pass through unchanged.
 */
#include "ondisk/utf16le.h"

#include "ondisk/lebytes.h"

wchar_t Utf16UnitsNextWide(const char16_t* pUnits, size_t nUnits, size_t& nPos)
{
    // The caller must keep nPos below nUnits, as this read is not checked.
    const char16_t c = pUnits[nPos++];
    if constexpr (sizeof(wchar_t) == 2) {
        return static_cast<wchar_t>(c);
    } else {
        // nPos is already at the following unit, so its bound test keeps a high surrogate at the
        // end of the text from reading past it.
        if (c >= 0xD800 && c <= 0xDBFF && nPos < nUnits && pUnits[nPos] >= 0xDC00 && pUnits[nPos] <= 0xDFFF) {
            const char16_t low = pUnits[nPos++];
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            return static_cast<wchar_t>(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                                        (static_cast<char32_t>(low) - 0xDC00));
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            return static_cast<wchar_t>(0xFFFD);
        return static_cast<wchar_t>(c);
    }
}

std::wstring Utf16UnitsToWide(const char16_t* pUnits, size_t nUnits)
{
    std::wstring out;
    out.reserve(nUnits);
    for (size_t i = 0; i < nUnits;)
        out.push_back(Utf16UnitsNextWide(pUnits, nUnits, i));
    return out;
}

std::wstring Utf16UnitsToWide(const std::u16string& strUnits)
{
    return Utf16UnitsToWide(strUnits.data(), strUnits.size());
}

std::u16string WideToUtf16Units(const std::wstring& str)
{
    std::u16string out;
    out.reserve(str.size());
    for (wchar_t wc : str) {
        auto cp = static_cast<uint32_t>(wc);
        if (sizeof(wchar_t) > 2 && cp > 0xFFFF) {
            if (cp > 0x10FFFF) {
                out.push_back(u'\xFFFD');
                continue;
            }
            // 0x1F600 becomes 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D
            // DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // A lone surrogate in the wide text is written as it is, not replaced as in decoding
            // on Linux.
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::u16string Utf16LeBytesToUnits(const uint8_t* pBytes, size_t nBytes)
{
    std::u16string out(nBytes / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(GetLe16(pBytes + 2 * i));
    return out;
}

std::wstring Utf16LeDecode(const uint8_t* pBytes, size_t nBytes)
{
    return Utf16UnitsToWide(Utf16LeBytesToUnits(pBytes, nBytes));
}

std::vector<uint8_t> Utf16LeEncode(const std::wstring& str)
{
    std::u16string units = WideToUtf16Units(str);
    std::vector<uint8_t> out(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i)
        PutLe16(out.data() + 2 * i, static_cast<uint16_t>(units[i]));
    return out;
}
