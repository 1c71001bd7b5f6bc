// Texts of console mode. Language texts are looked up by key; each key the
// console prints has a built-in English text that stands in when the
// language file lacks the key or, for a text used as a format, when its
// conversions are not exactly the ones the caller fills.
#pragma once

#include <string>

#include "engine/lang/langfmt.h"

// The English text of a console key; empty for a key that is not one.
const wchar_t* CmdEnglishText(const wchar_t* pszKey);

// A language text printed as it is (never as a format).
std::wstring CmdText(const wchar_t* pszKey);

// A language text used as a format, filled with the arguments. pszKinds
// lists the conversions the caller fills ("" none, 'd' integer, 'c'
// character, 's' text).
template <typename... Args>
std::wstring CmdFormat(const wchar_t* pszKey, const char* pszKinds, const Args&... args)
{
    return FormatCheckedKey(pszKey, pszKinds, CmdEnglishText(pszKey), args...);
}

// Texts of the program itself.
extern const wchar_t* const kTextNoOperation;
extern const wchar_t* const kTextRunningSystem;
extern const wchar_t* const kTextCannotLock;
extern const wchar_t* const kTextCannotLockItem;       // %d %s: position, task name
extern const wchar_t* const kTextEngineRefused;
extern const wchar_t* const kTextAnotherInstance;
extern const wchar_t* const kTextBadOutputFile;        // %s: the path
