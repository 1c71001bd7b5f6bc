// Filling a language text that is a printf-style format ("Delete partition
// %c: on disk %d") with arguments, safely. Language files are data anyone can
// edit, so the text is never handed to printf: each conversion is checked
// against the type of the argument actually passed. A conversion whose
// argument is missing or of another kind, and the ones that are never allowed
// (%n, %p, '*' widths), are copied into the result as written instead of
// being filled, and the first such fault of a call is logged.
//
// Conversions: d i u o x X (integers), c C (a character given as an integer),
// s S (text: std::wstring, std::string, wchar_t or char pointers and views),
// f F e E g G a A (numbers), %% (a percent sign); the flags - + blank # 0,
// width and precision up to 512, and the length prefixes hh h l ll L I I32
// I64 w z j t. %s means text of either width as in Windows' wide printf.
// Integers print with their own value whatever the length prefix says.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/lang/translang.h"

struct LangArg {
    enum Kind { Signed, Unsigned, Floating, WideText, NarrowText, None };
    Kind eKind = None;
    int nSize = 0;                  // bytes of an integer argument
    long long llValue = 0;
    unsigned long long ullValue = 0;
    double dValue = 0;
    std::wstring_view wsv;
    std::string_view sv;
    bool bNull = false;             // a null text pointer
};

template <typename T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
LangArg MakeLangArg(const T& value)
{
    LangArg a;
    if constexpr (std::is_enum_v<T>) {
        return MakeLangArg(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_signed_v<T>) {
        a.eKind = LangArg::Signed;
        a.llValue = static_cast<long long>(value);
    } else {
        a.eKind = LangArg::Unsigned;
        a.ullValue = static_cast<unsigned long long>(value);
    }
    a.nSize = static_cast<int>(sizeof(T));
    return a;
}

template <typename T>
    requires std::is_floating_point_v<T>
LangArg MakeLangArg(const T& value)
{
    LangArg a;
    a.eKind = LangArg::Floating;
    a.dValue = static_cast<double>(value);
    return a;
}

LangArg MakeLangArg(const wchar_t* psz);
LangArg MakeLangArg(const std::wstring& str);
LangArg MakeLangArg(std::wstring_view sv);
LangArg MakeLangArg(const char* psz);
LangArg MakeLangArg(const std::string& str);
LangArg MakeLangArg(std::string_view sv);

// The non-template core: nArgs entries of pArgs.
std::wstring FormatLangTextArgs(std::wstring_view fmt, const LangArg* pArgs, size_t nArgs);

template <typename... Args>
std::wstring FormatLangText(std::wstring_view fmt, const Args&... args)
{
    const LangArg list[] = {MakeLangArg(args)..., LangArg{}};
    return FormatLangTextArgs(fmt, list, sizeof...(Args));
}

// The language text of a key filled with the arguments.
template <typename... Args>
std::wstring FormatLangKey(const wchar_t* pszKey, const Args&... args)
{
    return FormatLangText(GetObjectLang()->GetString(pszKey), args...);
}

// Whether a text's conversions are exactly pszKinds, in order: 'd' an
// integer (d i u o x X), 'c' a character, 's' a text, 'f' a number with a
// fraction (f F e E g G a A).
bool LangTextMatches(std::wstring_view text, const char* pszKinds);

// The language text of a key filled with the arguments. A language text
// whose conversions are not exactly pszKinds gives the built-in English text
// instead, so a language file never decides what is read.
template <typename... Args>
std::wstring FormatCheckedKey(const wchar_t* pszKey, const char* pszKinds, const wchar_t* pszEnglish,
                              const Args&... args)
{
    const std::wstring& strText = GetObjectLang()->GetString(pszKey);
    if (!strText.empty() && LangTextMatches(strText, pszKinds))
        return FormatLangText(strText, args...);
    return FormatLangText(pszEnglish, args...);
}
