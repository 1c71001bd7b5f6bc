// Text encodings at the edges of the program. In memory every text is a
// std::wstring; files and disk structures hold UTF-16LE, whose codec is
// ondisk/utf16le.h; the system's narrow text is converted here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

#include "ondisk/utf16le.h"

// The system's narrow text: the ANSI code page on Windows, UTF-8 on Linux.
std::string PlatWideToNarrow(const std::wstring& str);
std::wstring PlatNarrowToWide(const std::string& str);
// UTF-8 on every platform (surrogate pairs joined, a lone surrogate as U+FFFD).
std::string PlatWideToUtf8(const std::wstring& str);

// One character of an object, key or device name folded as Windows matches
// names, whatever the locale: ASCII letters directly (name lookups fold whole
// paths, so this is most of their work), the rest through towlower.
inline wchar_t PlatFoldNameChar(wchar_t c)
{
    if (c >= L'A' && c <= L'Z')
        return static_cast<wchar_t>(c - L'A' + L'a');
    if (c < 0x80)
        return c;
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

// The text of psz written at p, no terminator; returns the end. With
// PlatPutDecimal, for names built on hot paths.
inline wchar_t* PlatPutText(wchar_t* p, const wchar_t* psz)
{
    while (*psz)
        *p++ = *psz++;
    return p;
}

// The decimal digits of n written at p (room for ten), no terminator;
// returns the end. For names built on hot paths, where swprintf costs most
// of the work.
inline wchar_t* PlatPutDecimal(wchar_t* p, uint32_t n)
{
    wchar_t szDigits[10];
    int nDigits = 0;
    do {
        szDigits[nDigits++] = static_cast<wchar_t>(L'0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (nDigits > 0)
        *p++ = szDigits[--nDigits];
    return p;
}
