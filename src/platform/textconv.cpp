#include "platform/textconv.h"

#include "platform/win.h"

#ifdef _WIN32

std::string PlatWideToNarrow(const std::wstring& str)
{
    if (str.empty())
        return {};
    int n = WideCharToMultiByte(CP_ACP, 0, str.data(), static_cast<int>(str.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, str.data(), static_cast<int>(str.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::wstring PlatNarrowToWide(const std::string& str)
{
    if (str.empty())
        return {};
    int n = MultiByteToWideChar(CP_ACP, 0, str.data(), static_cast<int>(str.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, str.data(), static_cast<int>(str.size()), out.data(), n);
    return out;
}

#else

// UTF-8 by hand: the C library's conversions depend on the process locale,
// which the engine must not rely on.
std::string PlatWideToNarrow(const std::wstring& str)
{
    std::string out;
    out.reserve(str.size());
    for (wchar_t wc : str) {
        auto cp = static_cast<uint32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::wstring PlatNarrowToWide(const std::string& str)
{
    std::wstring out;
    out.reserve(str.size());
    size_t i = 0;
    const size_t n = str.size();
    while (i < n) {
        auto b = static_cast<uint8_t>(str[i]);
        uint32_t cp;
        size_t nMore;
        if (b < 0x80) {
            cp = b;
            nMore = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            nMore = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            nMore = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            nMore = 3;
        } else {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        if (i + nMore >= n) {
            // A sequence cut off by the end of the text: one replacement for all of it.
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            while (i < n && (static_cast<uint8_t>(str[i]) & 0xC0) == 0x80)
                ++i;
            continue;
        }
        bool bOk = true;
        for (size_t k = 1; k <= nMore; ++k) {
            auto c = static_cast<uint8_t>(str[i + k]);
            if ((c & 0xC0) != 0x80) {
                bOk = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        static const uint32_t s_minForLength[4] = {0, 0x80, 0x800, 0x10000};
        if (!bOk || cp < s_minForLength[nMore] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += nMore + 1;
    }
    return out;
}

#endif
