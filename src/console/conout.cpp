#include "console/conout.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/image/imagedisks.h"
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
    return PlatWideToUtf8(strText);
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

std::wstring OutputFileProblem(const std::wstring& strPath)
{
    namespace fs = std::filesystem;
    std::wstring strLower;
    for (wchar_t ch : strPath)
        strLower += (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : (ch == L'/' ? L'\\' : ch);
    // Device namespaces and bare drives name disks and volumes, never files.
    if (strLower.rfind(L"\\\\.\\", 0) == 0 || strLower.rfind(L"\\\\?\\", 0) == 0 ||
        strLower.rfind(L"\\??\\", 0) == 0 || strLower.rfind(L"\\dev\\", 0) == 0 ||
        (strLower.size() <= 3 && strLower.size() >= 2 && strLower[1] == L':'))
        return L"it names a device, a disk or a volume";
    std::error_code ec;
    const fs::path path(strPath);
    const fs::file_status st = fs::status(path, ec);
    if (ec && st.type() != fs::file_type::not_found)
        return L"it cannot be examined";
    if (st.type() == fs::file_type::not_found)
        return std::wstring();
    if (st.type() != fs::file_type::regular)
        return L"it is not a plain file";
    ImageDiskOptions opts;
    for (uint32_t n = 0; PlatGetImageDiskOptions(n, &opts); ++n) {
        std::error_code ecSame;
        if (!opts.strPath.empty() && fs::equivalent(path, fs::path(opts.strPath), ecSame))
            return L"it is the image of disk " + std::to_wstring(n);
    }
    return std::wstring();
}
