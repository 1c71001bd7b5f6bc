// Small helpers of the deployment tools (the Windows To Go creator, the
// file shredder): a breadth-first listing of a folder tree, ASCII case
// changes, the ANSI form of a text, a file's existence, and the tools' own
// plain-text log.
#pragma once

#include <string>
#include <vector>

// The tree below strRoot, breadth first: the full paths of its files, and
// the path of every file and folder from the root's own backslash on ("\x",
// "\s\", "\s\y"; a folder's ends with a backslash). A link or junction is
// listed and never entered, so links that form a cycle end the walk like
// any other entry. A missing or unreadable root is an empty tree. Always
// true.
bool ListFolderTree(const std::wstring& strRoot, std::vector<std::wstring>* pFiles,
                    std::vector<std::wstring>* pRelative);

// "a" to "z" become capitals (ToUpperAscii) or "A" to "Z" small letters
// (ToLowerAscii); every other character stays, whatever the locale.
void ToUpperAscii(std::wstring* pText);
void ToLowerAscii(std::wstring* pText);
// The text in the system's narrow code page; false, and pOut untouched, for
// an empty text.
bool WideToAnsiString(const std::wstring& strText, std::string* pOut);
// An existing file (not a folder) that can be opened for reading.
bool FileExists(const std::wstring& strPath);

// The tools' plain-text log. Settings are process-wide and meant to be set
// once, before any worker logs: the file (at most 511 characters; empty:
// "LogInfo.log" in the current folder) and the two outputs, both off at the
// start and never switched off again.
void SetLogFileName(const char* pszPath);
void EnableFileLog();
void EnableDebugOutput();
// One line, printf style; the caller's text is the whole line. A text of
// more than 4095 characters is dropped.
void LogPrintf(const char* pszFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void LogPrintfW(const wchar_t* pszFormat, ...);
// Appends the line and "\r\n" to the log file in one write; a new or empty
// file first gets the system-information header. The file is opened and
// closed for every line, so each line is on disk when the call returns.
// Lines of several threads never interleave.
bool WriteLog(const std::string& strLine);
bool WriteLogW(const std::wstring& strLine);
// "[SystemInfo]", the version, the system type and the processor count, then
// two empty lines.
std::string BuildSystemInfoHeader();
// Tests: the settings as at program start.
void ResetLogSettingsForTest();
