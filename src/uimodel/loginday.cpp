#include "uimodel/loginday.h"

#include <cwchar>

namespace uim {

namespace {

bool ValidDate(int v)
{
    const int y = v / 10000, m = v % 10000 / 100, d = v % 100;
    if (y < 1601 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && bLeap ? 1 : 0);
}

// Days since 1970-01-01 of a civil date.
long DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

std::optional<long> DaysBetween(int nFrom, int nTo)
{
    if (!ValidDate(nFrom) || !ValidDate(nTo))
        return std::nullopt;
    return DaysFromCivil(nTo / 10000, nTo % 10000 / 100, nTo % 100) -
           DaysFromCivil(nFrom / 10000, nFrom % 10000 / 100, nFrom % 100);
}

std::wstring DateText(int nYear, int nMonth, int nDay)
{
    wchar_t sz[32];
    std::swprintf(sz, 32, L"%04d%02d%02d", nYear, nMonth, nDay);
    return sz;
}

LoginDayStep LoginDayFor(const std::wstring& strFirst, const std::wstring& strLast, int nToday)
{
    LoginDayStep s;
    if (strFirst.empty()) {
        s.bWriteFirst = true;
        s.bWriteLast = true;
        s.nDay = 0;
        return s;
    }
    const long nLast = std::wcstol(strLast.c_str(), nullptr, 10);
    if (nLast >= nToday)
        return s;
    s.bWriteLast = true;
    const std::optional<long> nDays =
        DaysBetween(static_cast<int>(std::wcstol(strFirst.c_str(), nullptr, 10)), nToday);
    // A date after today, more than ten years back, or no date at all starts the count again.
    if (!nDays || *nDays < 0 || *nDays > 3650) {
        s.bWriteFirst = true;
        s.nDay = 0;
    } else {
        s.nDay = static_cast<int>(*nDays);
    }
    return s;
}

} // namespace uim
