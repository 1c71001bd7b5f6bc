// What the app mover's task and log databases share: where their files lie,
// the clock that stamps their rows, and the local day bounds of the log's
// time filters.
#pragma once

#include <cstdint>
#include <string>

// The folder "RIRUVUR" under the common application-data folder, made ready
// for the databases (created when missing; on Windows an access list for
// administrators and the system, users may read). A folder that is a link,
// or that is owned by someone other than the administrators or the system,
// is refused: empty, logged. Empty too when the system has no such folder.
std::wstring AppDbFolder();
// The file of a database in that folder: "ExpandTasks" -> ".../ExpandTasks.meta";
// empty when the folder is refused.
std::wstring AppDbFile(const wchar_t* pszName);

// Seconds since 1970 UTC: the system's time, or what a test fixed.
std::int64_t AppDbNow();
using AppDbNowFn = std::int64_t (*)();
// Installs a clock (null restores the system's); returns the one before.
AppDbNowFn AppDbSetNow(AppDbNowFn pfnNow);

// The local midnight that starts the day of tTime, nDaysBack days earlier
// (the local time zone, its summer time included).
std::int64_t AppDbLocalDayStart(std::int64_t tTime, int nDaysBack = 0);
// The local midnight that ends the day of tTime (the next day's start).
std::int64_t AppDbLocalDayEnd(std::int64_t tTime);
// The local midnight that starts a calendar date; false for a date that does
// not exist (month 13, 30 February...).
bool AppDbLocalDateStart(int nYear, int nMonth, int nDay, std::int64_t* pStart);
// Start of a log time kind: 1 today, 2 the last 7 days, 3 the last 30 days
// (whole local days, today included); other kinds start now.
std::int64_t AppDbKindStart(int nTimeKind);
