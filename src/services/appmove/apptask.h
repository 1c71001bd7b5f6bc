// The two records every part of the app mover passes around: one moved item
// (`TaskRecord`, a row of the task table) and one attempt (`LogRecord`, a row of
// the log table). `TaskRecord` is a fixed-size plain record copied whole between
// the wizard's pages, the mover and the task manager; its strings are
// zero-terminated and bounded by their arrays.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kTaskNameUnits = 260;
inline constexpr int kTaskPathUnits = 520;

struct TaskRecord {
  std::uint32_t dwReserved = 0;  // never stored or read
  std::int32_t nIconIndex = 0;   // ICONINDEX
  std::int64_t llExecTime = 0;   // EXECTIME: seconds since 1970 UTC, set when a move completes
  std::int64_t llFileSize = 0;   // FILESIZE: KiB
  std::uint32_t nState = 0;      // STATE: 1 once moved
  wchar_t brwcsAppName[kTaskNameUnits] = {};       // APPNAME
  wchar_t brwcsOrignPath[kTaskPathUnits] = {};     // ORIGPATH: where the junction is
  wchar_t brwcsCurrentPath[kTaskPathUnits] = {};   // CURPATH: where the files are
  wchar_t brwcsIconPath[kTaskPathUnits] = {};      // ICONPATH
  wchar_t wcsReserved[262] = {};                   // never stored
};

struct LogRecord {
  std::int32_t nResult = 0;       // RESULT: 1 succeeded, 0 failed
  std::int64_t llLogTime = 0;     // LOGTIME: seconds since 1970 UTC
  std::int32_t nOperateType = 0;  // OPERATETYPE: 0 move, 1 restore
  std::wstring wstrAppName;       // APPNAME
  std::wstring wstrOrigPath;      // ORIGPATH: where the files were taken from
  std::wstring wstrDestPath;      // DESTPATH: where they were taken to
  std::wstring wstrResultInfo;    // RESULTINFO: the text shown to the user
};

// Copies `text` into a record's field, cut to the field's width and always
// zero-terminated.
template <int N>
inline void SetTaskText(wchar_t (&field)[N], const std::wstring& text) {
  const std::size_t n = text.size() < static_cast<std::size_t>(N - 1) ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = L'\0';
}
