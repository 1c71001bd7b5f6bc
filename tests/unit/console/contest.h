// Shared pieces of the console tests: a language table whose texts name
// their keys (keylang.h), and a catcher of everything the console prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/conout.h"
#include "keylang.h"

class ConCapture {
public:
    ConCapture() { ConSetSink(&ConCapture::Sink, this); }
    ~ConCapture() { ConSetSink(nullptr, nullptr); }
    const std::wstring& Text() const { return m_strText; }
    void Clear() { m_strText.clear(); }

private:
    static void Sink(const std::wstring& strText, void* pContext)
    {
        static_cast<ConCapture*>(pContext)->m_strText += strText;
    }
    std::wstring m_strText;
};

// A checksum of a whole image file: the hashes of its 1 MiB blocks, combined.
inline uint64_t ImageFileHash(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    uint64_t h = 0;
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const size_t n = static_cast<size_t>(in.gcount());
        h = h * 1099511628211ULL ^ std::hash<std::string_view>{}(std::string_view(buf.data(), n));
    }
    return h;
}
