// The program's folder, its configuration files (cfg.ini, win11.ini,
// Other.ini, info.ini, xid.ini and any INI file beside the program), the
// language tests and the package's sibling programs. Nothing here stops the
// program: a missing file gives the default.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win.h"

// The program's folder without a trailing separator into a buffer of at
// least 260 characters; the module argument is not consulted.
BOOL GetModuleDir(void* hModule, wchar_t* pszBuffer, size_t nCapacity);
// A file name beside the program (backslashes in it become the platform's separator).
std::wstring BesideProgram(const std::wstring& strName);
// The narrow path of cfg.ini beside the program.
const char* GetCfgIniPathA();

// The value of "key=" in the file: the first line that starts with the key
// (after blanks) and, when a section is given, stands in that section.
// UTF-16LE files (byte-order mark) and narrow files alike; a trailing CR LF
// is dropped. A relative name is taken beside the program. FALSE only when
// the file cannot be opened; when no line matches, *pOut becomes empty.
BOOL ReadIniLineValue(const wchar_t* pszFile, const wchar_t* pszKey, std::wstring* pOut,
                      const wchar_t* pszSection = nullptr);

// The language code: the base name of the language file that cfg.ini's
// LANGUAGE value names ("nl-be" for "lang\nl-be.txt;55"). TRUE without a
// change when cfg.ini cannot be opened; FALSE when the value names no file.
BOOL GetLanguageName(std::wstring* pOut);
// The LANGUAGE value names a file whose name starts with the code (TRUE when
// cfg.ini cannot be opened).
BOOL IsLanguage(const wchar_t* pszCode);
// IsLanguage("cn"), decided once per process.
BOOL IsChineseLanguage();
void ResetLanguageCacheForTest();
// cfg.ini [Other] aqt is 1.
BOOL IsAqtSet();

void SetWin11Auto(int nValue);
void SetWin11Manual(int nValue);
int GetWin11Auto();
int GetWin11Manual();
// Refreshes the copies of cfg.ini and Upgrade.dat in the folder "x64".
void CopyConfigToX64Dir();

// Appends the code and a comma to info.ini.
BOOL AppendInfoCode(int32_t nCode);
// Moves the installer's xid.ini to the common application-data folder.
void MoveXidIni();
// The install id every web link carries; empty when there is none (read
// again on the next call).
std::wstring GetInstallXid();
void ResetInstallXidForTest();

// Narrow access to an INI file beside the program, section "ZX" unless given.
int GetZxIniInt(const char* pszFile, const char* pszKey);
BOOL WriteZxIniString(const char* pszFile, const char* pszKey, const char* pszValue, const char* pszSection);
int GetZxIniString(const char* pszFile, const char* pszKey, char* pszOut, size_t nSize, const char* pszSection);

// The package's sibling programs; with a buffer (260 characters) the full
// path is copied into it.
BOOL HasExtendWizardTool();
BOOL HasJQMTool();
BOOL HasDynDiskConverterTool(wchar_t* pszPath);
BOOL HasWinToGoTool(wchar_t* pszPath);
BOOL HasNtfsToFat32Tool(wchar_t* pszPath);
// Looks for the installed dynamic-disk product; the answers below.
void FindJQMProgram();
BOOL IsJQMFound();
const std::wstring& GetJQMPath();
// The installed backup product's program, from its uninstall entry.
BOOL GetStovianExePath(wchar_t* pszPath);

// The program and its arguments of a command line as Windows' parser splits
// it (a quoted program path may hold blanks).
std::wstring CommandLineProgram(const std::wstring& strCommandLine);
