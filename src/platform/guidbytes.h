// A GUID and its 16 on-disk bytes: the first three fields little-endian,
// the last eight bytes as they stand (GPT entries and headers, layouts).
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/win.h"

inline GUID GuidFromBytes(const uint8_t* p)
{
    GUID g;
    g.Data1 = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
              static_cast<uint32_t>(p[3]) << 24;
    g.Data2 = static_cast<uint16_t>(p[4] | p[5] << 8);
    g.Data3 = static_cast<uint16_t>(p[6] | p[7] << 8);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

inline void BytesFromGuid(const GUID& g, uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(g.Data1 >> (8 * i));
    p[4] = static_cast<uint8_t>(g.Data2);
    p[5] = static_cast<uint8_t>(g.Data2 >> 8);
    p[6] = static_cast<uint8_t>(g.Data3);
    p[7] = static_cast<uint8_t>(g.Data3 >> 8);
    std::memcpy(p + 8, g.Data4, 8);
}
