// One fuzz input through the console's command-line parser: the bytes are
// the text of a command line, two per character, little-endian (an odd last
// byte is dropped), parsed as the program parses its own, sizes and offsets
// included. Shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/cmdline.h"

inline void ZxFuzzCmdLineInput(const uint8_t* pData, size_t nSize)
{
    std::wstring strText;
    for (size_t i = 0; i + 1 < nSize; i += 2)
        strText.push_back(static_cast<wchar_t>(pData[i] | (pData[i + 1] << 8)));
    CMDLINE_PARAMS params;
    InitCmdLineParams(params, strText);
    ParseCmdLine(params);
}
