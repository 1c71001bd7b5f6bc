/*
 * Turns a byte count into short text with two decimals by counting hundredths of the unit as a
 * whole number and then putting the point in by position. SizeText does the work for both public
 * functions, which differ in character type and in whether TB may be used.
 */
#include "engine/report/sizetext.h"

#include <cstdio>
#include <cwchar>

namespace {

// The size rule both texts share: value in the unit, times 100, rounded,
// then a point before the last two digits and the unit.
template <typename Char>
std::basic_string<Char> SizeText(int64_t nBytes, bool bTerabytes)
{
    static const char* const s_units[] = {"TB", "GB", "MB", "KB"};
    const double n = static_cast<double>(nBytes);
    const char* pszUnit;
    double fValue;
    if (bTerabytes && nBytes >= (int64_t(1) << 40)) {
        pszUnit = s_units[0];
        fValue = n / static_cast<double>(int64_t(1) << 40);
    } else if (nBytes >= (int64_t(1) << 30)) {
        pszUnit = s_units[1];
        fValue = n / static_cast<double>(int64_t(1) << 30);
    } else if (nBytes >= (int64_t(1) << 20)) {
        pszUnit = s_units[2];
        fValue = n / static_cast<double>(int64_t(1) << 20);
    } else {
        pszUnit = s_units[3];
        fValue = n / 1024.0;
    }
    char szText[64];
    // Adding 0.5 rounds to the nearest hundredth: 1536 bytes are 1.5 KB, so 150 and "150KB".
    std::snprintf(szText, sizeof(szText), "%lld%s", static_cast<long long>(fValue * 100 + 0.5), pszUnit);
    std::string str(szText);
    // Two digits and a two-letter unit make the last four characters, so "150KB" becomes "1.50KB"
    // and "50KB" becomes ".50KB". "0KB" is too short and stays as it is.
    if (str.size() >= 4)
        str.insert(str.size() - 4, 1, '.');
    return std::basic_string<Char>(str.begin(), str.end());
}

} // namespace

std::string SummarySizeText(int64_t nBytes)
{
    return SizeText<char>(nBytes, false);
}

void SizeToText(wchar_t* pszText, int64_t nBytes)
{
    if (!pszText)
        return;
    std::wstring str = SizeText<wchar_t>(nBytes, true);
    std::wmemcpy(pszText, str.c_str(), str.size() + 1);
}
