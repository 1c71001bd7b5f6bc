#include "platform/process.h"

bool PlatIsAbsolutePath(const std::wstring& strPath)
{
#ifdef _WIN32
    if (strPath.size() >= 3 && ((strPath[0] >= L'A' && strPath[0] <= L'Z') || (strPath[0] >= L'a' && strPath[0] <= L'z')) &&
        strPath[1] == L':' && (strPath[2] == L'\\' || strPath[2] == L'/'))
        return true;
    return strPath.size() >= 3 && strPath[0] == L'\\' && strPath[1] == L'\\';
#else
    return !strPath.empty() && strPath[0] == L'/';
#endif
}

std::wstring PlatQuoteArgument(const std::wstring& strArg)
{
    if (!strArg.empty() && strArg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return strArg;
    std::wstring str = L"\"";
    size_t nBackslashes = 0;
    for (wchar_t ch : strArg) {
        if (ch == L'\\') {
            ++nBackslashes;
            continue;
        }
        if (ch == L'"') {
            // Backslashes before a quote are doubled, and the quote escaped.
            str.append(nBackslashes * 2 + 1, L'\\');
        } else {
            str.append(nBackslashes, L'\\');
        }
        nBackslashes = 0;
        str += ch;
    }
    // Backslashes before the closing quote are doubled.
    str.append(nBackslashes * 2, L'\\');
    str += L'"';
    return str;
}

std::wstring PlatBuildCommandLine(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs)
{
    // The program path is parsed by other rules: quotes only, no escapes.
    std::wstring str = L"\"" + strProgram + L"\"";
    for (const std::wstring& strArg : vecArgs)
        str += L" " + PlatQuoteArgument(strArg);
    return str;
}
