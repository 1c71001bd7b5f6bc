// UTF-16 as files and disk structures hold it. In memory every text is a
// std::wstring; UTF-16LE is decoded and encoded here explicitly because
// wchar_t is 4 bytes on Linux (never copy wchar_t bytes to disk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// UTF-16 code units to wchar_t text. On Linux surrogate pairs become one
// character and a lone surrogate becomes U+FFFD.
std::wstring Utf16UnitsToWide(const char16_t* pUnits, size_t nUnits);
std::wstring Utf16UnitsToWide(const std::u16string& strUnits);
// The one character of that text that starts at unit nPos of nUnits units;
// moves nPos past it (past both units of a pair that makes one character).
wchar_t Utf16UnitsNextWide(const char16_t* pUnits, size_t nUnits, size_t& nPos);
// wchar_t text to UTF-16 code units (characters above U+FFFF as surrogate pairs on Linux).
std::u16string WideToUtf16Units(const std::wstring& str);

// Bytes in UTF-16 little-endian order (an odd last byte is ignored).
std::u16string Utf16LeBytesToUnits(const uint8_t* pBytes, size_t nBytes);
std::wstring Utf16LeDecode(const uint8_t* pBytes, size_t nBytes);
std::vector<uint8_t> Utf16LeEncode(const std::wstring& str);
