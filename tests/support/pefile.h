// A minimal PE file whose optional header carries a chosen subsystem
// version: what the version readers look at in a Windows' ntdll.dll.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zxtest {

inline std::vector<uint8_t> MakePe(bool b32, uint16_t nMajor, uint16_t nMinor)
{
    const size_t nLfanew = 0x80;
    std::vector<uint8_t> v(nLfanew + 264, 0);
    v[0] = 'M';
    v[1] = 'Z';
    v[60] = static_cast<uint8_t>(nLfanew);
    std::memcpy(v.data() + nLfanew, "PE\0\0", 4);
    const uint16_t nChars = b32 ? 0x0102 : 0x0022;
    std::memcpy(v.data() + nLfanew + 4 + 18, &nChars, 2);
    std::memcpy(v.data() + nLfanew + 24 + 48, &nMajor, 2);
    std::memcpy(v.data() + nLfanew + 24 + 50, &nMinor, 2);
    return v;
}

inline void SaveBytes(const std::filesystem::path& path, const std::vector<uint8_t>& v)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(v.data()),
                                                static_cast<std::streamsize>(v.size()));
}

}  // namespace zxtest
