// The login-day count: on which day of use, counted from the first day the
// program ran here (cfg.ini [Other] fdate), a start falls, at most once per
// calendar day (ldate). Dates are YYYYMMDD numbers.
#pragma once

#include <optional>
#include <string>

namespace uim {

struct LoginDayStep {
    bool bWriteFirst = false;        // fdate becomes today
    bool bWriteLast = false;         // ldate becomes today
    std::optional<int> nDay;         // the day to report ("login day%d"); none: nothing is sent
};

// strFirst and strLast are the stored texts (empty when missing); nToday is
// today's date.
LoginDayStep LoginDayFor(const std::wstring& strFirst, const std::wstring& strLast, int nToday);
// Whole days from one date to another (negative when it lies before);
// none when either is no valid date.
std::optional<long> DaysBetween(int nFrom, int nTo);
// "%04d%02d%02d".
std::wstring DateText(int nYear, int nMonth, int nDay);

} // namespace uim
