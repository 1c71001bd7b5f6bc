// A GUID's 16 on-disk bytes (ondisk/guidbytes.h) as the registry's text form
// in braces, "{6EFB52BF-1766-41DB-A6B3-0EE5EFF72BD7}", and back.
#pragma once

#include <cstdint>
#include <string>

// The 38-character text in braces, upper-case hexadecimal digits.
std::wstring GuidToBracedText(const uint8_t* pGuid);
// Parses exactly a 38-character text in braces (either case); false for any
// other text, and then pOut is left unchanged.
bool GuidFromBracedText(const std::wstring& strText, uint8_t* pOut);
