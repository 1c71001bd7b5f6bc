// Ordinary files beside the program (log, language and configuration files),
// opened by wide path on every platform.
#pragma once

#include <cstdio>
#include <string>

// fopen with a wide path; the mode is fopen's ("rb", "r+b", "w+b"...).
// Other processes may read and write the file meanwhile. Null on failure.
FILE* PlatFileOpen(const std::wstring& strPath, const char* pszMode);
// Nonzero when a file or folder of that name exists.
int PlatPathExists(const std::wstring& strPath);
// Creates one folder; nonzero when it exists afterwards.
int PlatCreateFolder(const std::wstring& strPath);
// Copies a file; with bFailIfExists an existing target is kept and the copy
// fails. Nonzero on success.
int PlatCopyFile(const std::wstring& strFrom, const std::wstring& strTo, bool bFailIfExists);
// Deletes a file; nonzero when it is gone afterwards.
int PlatDeleteFile(const std::wstring& strPath);
