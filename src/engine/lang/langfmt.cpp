#include "engine/lang/langfmt.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "engine/report/logfile.h"
#include "platform/textconv.h"

namespace {

constexpr int kMaxWidth = 512;

struct Spec {
    std::string strFlags;
    int nWidth = -1;
    int nPrecision = -1;
    wchar_t chConv = 0;
};

bool IsIntegerKind(LangArg::Kind e)
{
    return e == LangArg::Signed || e == LangArg::Unsigned;
}

bool IsTextKind(LangArg::Kind e)
{
    return e == LangArg::WideText || e == LangArg::NarrowText;
}

// The argument's value seen as signed (or unsigned) at its own width, as the
// C library would read the bits of an argument of that size.
long long AsSigned(const LangArg& a)
{
    if (a.eKind == LangArg::Signed)
        return a.llValue;
    switch (a.nSize) {
    case 1: return static_cast<signed char>(a.ullValue);
    case 2: return static_cast<short>(a.ullValue);
    case 4: return static_cast<int>(a.ullValue);
    default: return static_cast<long long>(a.ullValue);
    }
}

unsigned long long AsUnsigned(const LangArg& a)
{
    if (a.eKind == LangArg::Unsigned)
        return a.ullValue;
    switch (a.nSize) {
    case 1: return static_cast<unsigned char>(a.llValue);
    case 2: return static_cast<unsigned short>(a.llValue);
    case 4: return static_cast<unsigned int>(a.llValue);
    default: return static_cast<unsigned long long>(a.llValue);
    }
}

// Builds the narrow format of one number conversion from checked parts only.
std::string NumberFormat(const Spec& spec, const char* pszLength)
{
    std::string f = "%" + spec.strFlags;
    if (spec.nWidth >= 0)
        f += std::to_string(spec.nWidth);
    if (spec.nPrecision >= 0)
        f += "." + std::to_string(spec.nPrecision);
    f += pszLength;
    f += static_cast<char>(spec.chConv);
    return f;
}

template <typename T>
std::wstring FormatNumber(const std::string& strFormat, T value)
{
    char buf[kMaxWidth * 2 + 64];
    int n = std::snprintf(buf, sizeof(buf), strFormat.c_str(), value);
    if (n < 0)
        return {};
    return PlatNarrowToWide(buf);
}

std::wstring Pad(std::wstring str, const Spec& spec)
{
    if (spec.nWidth > 0 && str.size() < static_cast<size_t>(spec.nWidth)) {
        size_t nFill = static_cast<size_t>(spec.nWidth) - str.size();
        if (spec.strFlags.find('-') != std::string::npos)
            str.append(nFill, L' ');
        else
            str.insert(0, nFill, L' ');
    }
    return str;
}

bool IsValidCharacter(unsigned long long c)
{
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    return sizeof(wchar_t) > 2 || c <= 0xFFFF;
}

// Fills one conversion; false when the argument does not fit it.
bool FillOne(const Spec& spec, const LangArg& a, std::wstring* pOut)
{
    switch (spec.chConv) {
    case L'd':
    case L'i':
        if (!IsIntegerKind(a.eKind))
            return false;
        *pOut = FormatNumber(NumberFormat(spec, "ll"), AsSigned(a));
        return true;
    case L'u':
    case L'o':
    case L'x':
    case L'X':
        if (!IsIntegerKind(a.eKind))
            return false;
        *pOut = FormatNumber(NumberFormat(spec, "ll"), AsUnsigned(a));
        return true;
    case L'f':
    case L'F':
    case L'e':
    case L'E':
    case L'g':
    case L'G':
    case L'a':
    case L'A': {
        double d;
        if (a.eKind == LangArg::Floating)
            d = a.dValue;
        else if (a.eKind == LangArg::Signed)
            d = static_cast<double>(a.llValue);
        else if (a.eKind == LangArg::Unsigned)
            d = static_cast<double>(a.ullValue);
        else
            return false;
        *pOut = FormatNumber(NumberFormat(spec, ""), d);
        return true;
    }
    case L'c':
    case L'C': {
        if (!IsIntegerKind(a.eKind))
            return false;
        unsigned long long c = AsUnsigned(a);
        std::wstring str;
        if (c != 0)
            str.push_back(IsValidCharacter(c) ? static_cast<wchar_t>(c) : static_cast<wchar_t>(0xFFFD));
        *pOut = Pad(std::move(str), spec);
        return true;
    }
    case L's':
    case L'S': {
        if (!IsTextKind(a.eKind))
            return false;
        std::wstring str;
        if (a.bNull)
            str = L"(null)";
        else if (a.eKind == LangArg::WideText)
            str.assign(a.wsv.data(), a.wsv.size());
        else
            str = PlatNarrowToWide(std::string(a.sv));
        if (spec.nPrecision >= 0 && str.size() > static_cast<size_t>(spec.nPrecision))
            str.resize(static_cast<size_t>(spec.nPrecision));
        *pOut = Pad(std::move(str), spec);
        return true;
    }
    default:
        return false;
    }
}

// Reads a decimal field; false when it is too large to be meant.
bool ReadNumber(std::wstring_view fmt, size_t* pPos, int* pValue)
{
    long long n = 0;
    while (*pPos < fmt.size() && fmt[*pPos] >= L'0' && fmt[*pPos] <= L'9') {
        n = n * 10 + (fmt[*pPos] - L'0');
        if (n > kMaxWidth)
            return false;
        ++*pPos;
    }
    *pValue = static_cast<int>(n);
    return true;
}

bool StartsWith(std::wstring_view fmt, size_t nPos, std::wstring_view prefix)
{
    return fmt.substr(nPos, prefix.size()) == prefix;
}

} // namespace

LangArg MakeLangArg(const wchar_t* psz)
{
    LangArg a;
    a.eKind = LangArg::WideText;
    if (psz)
        a.wsv = psz;
    else
        a.bNull = true;
    return a;
}

LangArg MakeLangArg(const std::wstring& str)
{
    return MakeLangArg(std::wstring_view(str));
}

LangArg MakeLangArg(std::wstring_view sv)
{
    LangArg a;
    a.eKind = LangArg::WideText;
    a.wsv = sv;
    return a;
}

LangArg MakeLangArg(const char* psz)
{
    LangArg a;
    a.eKind = LangArg::NarrowText;
    if (psz)
        a.sv = psz;
    else
        a.bNull = true;
    return a;
}

LangArg MakeLangArg(const std::string& str)
{
    return MakeLangArg(std::string_view(str));
}

LangArg MakeLangArg(std::string_view sv)
{
    LangArg a;
    a.eKind = LangArg::NarrowText;
    a.sv = sv;
    return a;
}

std::wstring FormatLangTextArgs(std::wstring_view fmt, const LangArg* pArgs, size_t nArgs)
{
    std::wstring out;
    out.reserve(fmt.size() + 32);
    size_t nNextArg = 0;
    int nFault = 0;   // number (from 1) of the first conversion that was not filled

    int nConversion = 0;
    size_t i = 0;
    while (i < fmt.size()) {
        wchar_t ch = fmt[i];
        if (ch != L'%') {
            out.push_back(ch);
            ++i;
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == L'%') {
            out.push_back(L'%');
            i += 2;
            continue;
        }

        const size_t nStart = i++;
        ++nConversion;
        Spec spec;
        bool bValid = true;
        while (i < fmt.size() && std::wstring_view(L"-+ #0").find(fmt[i]) != std::wstring_view::npos)
            spec.strFlags.push_back(static_cast<char>(fmt[i++]));
        if (i < fmt.size() && fmt[i] == L'*')
            bValid = false;
        else if (i < fmt.size() && fmt[i] >= L'1' && fmt[i] <= L'9')
            bValid = ReadNumber(fmt, &i, &spec.nWidth);
        if (bValid && i < fmt.size() && fmt[i] == L'.') {
            ++i;
            if (i < fmt.size() && fmt[i] == L'*')
                bValid = false;
            else
                bValid = ReadNumber(fmt, &i, &spec.nPrecision);
        }
        if (bValid) {
            static const wchar_t* const s_lengths[] = {L"I64", L"I32", L"hh", L"ll", L"h", L"l", L"L",
                                                       L"I",   L"w",   L"z",  L"j",  L"t"};
            for (const wchar_t* pszLength : s_lengths) {
                if (StartsWith(fmt, i, pszLength)) {
                    i += std::char_traits<wchar_t>::length(pszLength);
                    break;
                }
            }
        }
        if (!bValid || i >= fmt.size()) {
            // Not a conversion we fill: keep what was written, take no argument.
            out.append(fmt.substr(nStart, (i < fmt.size() ? i + 1 : i) - nStart));
            i = i < fmt.size() ? i + 1 : i;
            if (!nFault)
                nFault = nConversion;
            continue;
        }
        spec.chConv = fmt[i++];
        const std::wstring_view written = fmt.substr(nStart, i - nStart);
        if (std::wstring_view(L"diuoxXcCsSfFeEgGaA").find(spec.chConv) == std::wstring_view::npos) {
            // %n, %p and unknown letters are never filled.
            out.append(written);
            if (!nFault)
                nFault = nConversion;
            continue;
        }
        std::wstring filled;
        if (nNextArg < nArgs && FillOne(spec, pArgs[nNextArg], &filled)) {
            out += filled;
        } else {
            out.append(written);
            if (!nFault)
                nFault = nConversion;
        }
        ++nNextArg;
    }

    if (nFault) {
        std::wstring strShown(fmt.substr(0, 200));
        GetObjectLog()->Write("%s: Conversion %d of the language text \"%ls\" does not match its %d "
                              "argument(s); it was left unfilled.",
                              ZX_LOC, nFault, strShown.c_str(), static_cast<int>(nArgs));
    }
    return out;
}

namespace {

bool IsOneOf(wchar_t ch, const wchar_t* pszSet)
{
    return ch != 0 && std::wcschr(pszSet, ch) != nullptr;
}

} // namespace

bool LangTextMatches(std::wstring_view text, const char* pszKinds)
{
    size_t nKind = 0;
    const size_t nKinds = pszKinds ? std::strlen(pszKinds) : 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%')
            continue;
        ++i;
        if (i < text.size() && text[i] == L'%')
            continue;
        while (i < text.size() && IsOneOf(text[i], L"-+ #0"))
            ++i;
        while (i < text.size() && text[i] >= L'0' && text[i] <= L'9')
            ++i;
        if (i < text.size() && text[i] == L'.') {
            ++i;
            while (i < text.size() && text[i] >= L'0' && text[i] <= L'9')
                ++i;
        }
        while (i < text.size() && IsOneOf(text[i], L"hlLIwzjt")) {
            // I64 / I32 carry digits of their own.
            if (text[i] == L'I') {
                if (text.compare(i, 3, L"I64") == 0 || text.compare(i, 3, L"I32") == 0)
                    i += 2;
            }
            ++i;
        }
        if (i >= text.size())
            return false;
        char chClass;
        if (IsOneOf(text[i], L"diuoxX"))
            chClass = 'd';
        else if (text[i] == L'c' || text[i] == L'C')
            chClass = 'c';
        else if (text[i] == L's' || text[i] == L'S')
            chClass = 's';
        else if (IsOneOf(text[i], L"fFeEgGaA"))
            chClass = 'f';
        else
            return false;
        if (nKind >= nKinds || pszKinds[nKind] != chClass)
            return false;
        ++nKind;
    }
    return nKind == nKinds;
}
