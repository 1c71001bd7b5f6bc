#include "console/conout.h"

#include <cstdio>

#include "platform/textconv.h"
#include "platform/win.h"

namespace {

ConSink g_pfnSink = nullptr;
void* g_pSinkContext = nullptr;
bool g_bRedirected = false;

#ifdef _WIN32
// A console shows wide text as it is; anything else (a pipe, a file) gets
// UTF-8, so no code page decides which characters survive.
bool WriteToConsole(const std::wstring& strText)
{
    if (g_bRedirected)
        return false;
    HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD dwMode = 0;
    if (hOut == INVALID_HANDLE_VALUE || !hOut || !GetConsoleMode(hOut, &dwMode))
        return false;
    std::fflush(stdout);
    DWORD dwWritten = 0;
    return WriteConsoleW(hOut, strText.data(), static_cast<DWORD>(strText.size()), &dwWritten, nullptr) != 0;
}
#endif

std::string ToUtf8(const std::wstring& strText)
{
    std::string strOut;
    std::u16string units = WideToUtf16Units(strText);
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            strOut += static_cast<char>(c);
        } else if (c < 0x800) {
            strOut += static_cast<char>(0xC0 | (c >> 6));
            strOut += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            strOut += static_cast<char>(0xE0 | (c >> 12));
            strOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            strOut += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            strOut += static_cast<char>(0xF0 | (c >> 18));
            strOut += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            strOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            strOut += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return strOut;
}

} // namespace

void ConPrint(const std::wstring& strText)
{
    if (g_pfnSink) {
        g_pfnSink(strText, g_pSinkContext);
        return;
    }
#ifdef _WIN32
    if (WriteToConsole(strText))
        return;
#endif
    const std::string strOut = ToUtf8(strText);
    std::fwrite(strOut.data(), 1, strOut.size(), stdout);
    std::fflush(stdout);
}

void ConSetSink(ConSink pfnSink, void* pContext)
{
    g_pfnSink = pfnSink;
    g_pSinkContext = pContext;
}

int ConRedirectToFile(const std::wstring& strPath)
{
    std::fflush(stdout);
    // A failed reopen closes the standard output for good, so the file is
    // tried first.
#ifdef _WIN32
    FILE* pProbe = _wfopen(strPath.c_str(), L"a");
#else
    FILE* pProbe = std::fopen(PlatWideToNarrow(strPath).c_str(), "a");
#endif
    if (!pProbe)
        return 0;
    std::fclose(pProbe);
#ifdef _WIN32
    if (!_wfreopen(strPath.c_str(), L"w", stdout))
        return 0;
#else
    if (!std::freopen(PlatWideToNarrow(strPath).c_str(), "w", stdout))
        return 0;
#endif
    g_bRedirected = true;
    return 1;
}
