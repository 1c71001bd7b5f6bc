#include "ntfs/ntfsdefs.h"

namespace ntfs {

std::wstring Utf16ToWide(const uint8_t* p, size_t nUnits)
{
    std::wstring s;
    s.reserve(nUnits);
    for (size_t i = 0; i < nUnits; ++i) {
        uint32_t u = Rd16(p + 2 * i);
        if (sizeof(wchar_t) == 4 && u >= 0xD800 && u < 0xDC00 && i + 1 < nUnits) {
            uint32_t lo = Rd16(p + 2 * (i + 1));
            if (lo >= 0xDC00 && lo < 0xE000) {
                s.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                ++i;
                continue;
            }
        }
        s.push_back(static_cast<wchar_t>(u));
    }
    return s;
}

std::string WideToUtf16(const std::wstring& s)
{
    std::string out;
    out.reserve(s.size() * 2);
    auto put = [&out](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    for (wchar_t wc : s) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c & 0xFFFF);
        }
    }
    return out;
}

} // namespace ntfs
