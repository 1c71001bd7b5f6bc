// Text encodings at the edges of the program. In memory every text is a
// std::wstring; files and disk structures hold UTF-16LE, whose codec is
// ondisk/utf16le.h; the system's narrow text is converted here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ondisk/utf16le.h"

// The system's narrow text: the ANSI code page on Windows, UTF-8 on Linux.
std::string PlatWideToNarrow(const std::wstring& str);
std::wstring PlatNarrowToWide(const std::string& str);
