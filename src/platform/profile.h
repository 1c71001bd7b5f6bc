// INI files (the program's cfg.ini, Other.ini, comn.ini, the downloaded update
// information): one reader and writer for both builds, answering as Windows'
// profile functions do. Section and key names are matched without regard to
// case, blanks around keys and values are dropped, one pair of quotes around
// a value is removed. A file that starts with the UTF-16LE byte-order mark is
// read and written as UTF-16LE, any other as the system's narrow text.
#pragma once

#include <string>

// The value, or the default when the file, the section or the key is missing.
std::wstring PlatProfileGetString(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey,
                                  const wchar_t* pszDefault);
// The same from a file whose narrow text is UTF-8 (the downloaded update
// information); a UTF-16LE file is read as such.
std::wstring PlatProfileGetUtf8String(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey,
                                      const wchar_t* pszDefault);
// The leading decimal number of the value (a sign allowed), 0 when it holds
// none; the default when the key is missing.
int PlatProfileGetInt(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey, int nDefault);
// Sets the key, adding the section and the key when missing and the file
// when it does not exist; every other line stays as it was. False when the
// file cannot be read or written.
bool PlatProfileWriteString(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey,
                            const std::wstring& strValue);
// Removes the key from its section; true when it is gone afterwards.
bool PlatProfileDeleteKey(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey);
