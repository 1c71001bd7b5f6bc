// A GUID and its 16 on-disk bytes (GPT headers and entries, drive layouts):
// Data1 (32-bit), Data2 and Data3 (16-bit) little-endian, then the eight
// bytes of Data4 as they stand. Any struct with those four members will do
// (the system's GUID), so this floor needs no system header.
#pragma once

#include <cstdint>
#include <cstring>

#include "ondisk/lebytes.h"

template <class Guid>
Guid GuidFromBytes(const uint8_t* p)
{
    Guid g;
    g.Data1 = GetLe32(p);
    g.Data2 = GetLe16(p + 4);
    g.Data3 = GetLe16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

template <class Guid>
void BytesFromGuid(const Guid& g, uint8_t* p)
{
    PutLe32(p, g.Data1);
    PutLe16(p + 4, g.Data2);
    PutLe16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}
