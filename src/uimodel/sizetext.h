// The size text every view writes: two decimals and a unit, KB below a
// mebibyte, MB below a gibibyte, GB below a tebibyte, else TB. The bounds are
// tested on the byte count, the division done in single precision.
#pragma once

#include <cstdint>

// The text lives in one buffer that the next call overwrites.
const wchar_t* FormatSize(int64_t nBytes);
