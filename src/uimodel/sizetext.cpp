#include "uimodel/sizetext.h"

#include <cstdio>

const wchar_t* FormatSize(int64_t nBytes)
{
    static wchar_t s_szText[256];
    const float f = static_cast<float>(nBytes);
    const char* pszUnit = "KB";
    float v = f / 1024.0f;
    if (nBytes >= (int64_t(1) << 40)) {
        pszUnit = "TB";
        v = f / 1099511627776.0f;
    } else if (nBytes >= (int64_t(1) << 30)) {
        pszUnit = "GB";
        v = f / 1073741824.0f;
    } else if (nBytes >= (int64_t(1) << 20)) {
        pszUnit = "MB";
        v = f / 1048576.0f;
    }
    char sz[64];
    std::snprintf(sz, sizeof sz, "%.2f%s", static_cast<double>(v), pszUnit);
    int i = 0;
    for (; sz[i] && i < 255; ++i)
        s_szText[i] = static_cast<wchar_t>(sz[i]);
    s_szText[i] = 0;
    return s_szText;
}
