#include "console/cmdline.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "console/cmdtext.h"
#include "console/conout.h"
#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"

namespace {

std::wstring Lower(std::wstring str)
{
    for (wchar_t& ch : str)
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    return str;
}

// The C runtime's decimal reading: leading blanks and a sign, digits up to
// the first other character, 0 without digits; out-of-range values saturate.
int64_t ToInt64(const std::wstring& str)
{
    errno = 0;
    const long long v = std::wcstoll(str.c_str(), nullptr, 10);
    return static_cast<int64_t>(v);
}

int32_t ToInt32(const std::wstring& str)
{
    const int64_t v = ToInt64(str);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

void CopyCut(wchar_t* pszDest, size_t nMax, const std::wstring& str)
{
    const size_t n = str.size() < nMax ? str.size() : nMax;
    std::wmemcpy(pszDest, str.data(), n);
    pszDest[n] = 0;
}

bool IsAsciiLetter(wchar_t ch)
{
    return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z');
}

void LetterOrNumber(CMDLINE_PARAMS& p, const std::wstring& strValue)
{
    if (!strValue.empty() && IsAsciiLetter(strValue[0]))
        p.chLetter = strValue[0];
    else
        p.nPartition = ToInt32(strValue);
}

void PrintSwitchError(const std::wstring& strKey, const wchar_t* pszTextKey)
{
    ConPrint(L"\n[" + strKey + L"]" + CmdText(pszTextKey));
}

// The first switch that gives a positive size wins; later ones only add
// their "gb". A size that is not above 0 is refused: a negative one would
// turn a growth into a shrink that no check guards.
bool TakeSize(CMDLINE_PARAMS& p, const std::wstring& strKey, const std::wstring& strValue)
{
    if (p.llSize <= 0)
        p.llSize = ToInt64(strValue);
    if (p.llSize <= 0) {
        PrintSwitchError(strKey, L"1164");
        return false;
    }
    if (Lower(strValue).find(L"gb") != std::wstring::npos)
        p.bSizeInGB = 1;
    return true;
}

// One switch; false after printing its error.
bool ParseSwitch(CMDLINE_PARAMS& p, const std::wstring& strKey, const std::wstring& strValue)
{
    const std::wstring strLower = Lower(strValue);
    const bool bHasValue = !strValue.empty();

    if (strKey == L"/hd" && bHasValue) {
        p.nDisk = ToInt32(strValue);
    } else if (strKey == L"/end") {
        p.bEnd = 1;
    } else if (strKey == L"/label") {
        CopyCut(p.szLabel, kLabelMaxChars, strValue);
    } else if (strKey == L"/src") {
        CopyCut(p.szSource, kPathMaxChars, strValue);
    } else if (strKey == L"/dest") {
        CopyCut(p.szDest, kPathMaxChars, strValue);
    } else if (strKey == L"/out") {
        CopyCut(p.szOutput, kPathMaxChars, strValue);
    } else if (strKey == L"/size") {
        if (strLower == L"auto")
            p.bAuto = 1;
        else if (!TakeSize(p, strKey, strValue))
            return false;
    } else if (strKey == L"/del" && bHasValue) {
        if (strLower == L"all") {
            p.nOperation = Opt_ClearDisk;
        } else {
            p.nOperation = Opt_DeletePart;
            LetterOrNumber(p, strLower);
        }
    } else if (strKey == L"/resize") {
        p.nOperation = Opt_Movsize;
        LetterOrNumber(p, strValue);
    } else if (strKey == L"/extend") {
        if (strLower == L"auto")
            p.bAuto = 1;
        else if (strLower == L"left")
            p.bLeftSide = 1;
        else if (strLower == L"right")
            p.bRightSide = 1;
        else if (!TakeSize(p, strKey, strValue))
            return false;
    } else if (strKey == L"/reduce-right" || strKey == L"/reduce-left") {
        p.bReduce = 1;
        if (strKey == L"/reduce-right")
            p.bRightSide = 1;
        else
            p.bLeftSide = 1;
        if (!TakeSize(p, strKey, strValue))
            return false;
    } else if (strKey == L"/move") {
        p.nOperation = Opt_Movsize;
        p.bMove = 1;
        LetterOrNumber(p, strValue);
    } else if (strKey == L"/left" || strKey == L"/right") {
        if (strKey == L"/left")
            p.bMoveLeft = 1;
        else
            p.bMoveRight = 1;
        if (strLower == L"auto")
            p.bAuto = 1;
        else if (!TakeSize(p, strKey, strValue))
            return false;
    } else if (strKey == L"/hide") {
        p.bHide = 1;
        if (bHasValue) {
            p.nOperation = Opt_SetHide;
            LetterOrNumber(p, strValue);
        }
    } else if (strKey == L"/unhide" && bHasValue) {
        p.nOperation = Opt_SetHide;
        p.nPartition = ToInt32(strValue);
    } else if (strKey == L"/setact" && bHasValue) {
        p.nOperation = Opt_SetActive;
        LetterOrNumber(p, strValue);
    } else if (strKey == L"/letter") {
        if (strLower == L"auto") {
            p.chLetter = L'1';
        } else if (!strLower.empty() && ((strLower[0] >= L'a' && strLower[0] <= L'z') || strLower[0] == L'*')) {
            p.chLetter = strLower[0];
        } else {
            ConPrint(CmdFormat(L"1163", ""));
            return false;
        }
    } else if (strKey == L"/cre") {
        p.nOperation = Opt_CreatePart;
    } else if (strKey == L"/pri") {
        p.bPrimary = 1;
    } else if (strKey == L"/fs") {
        if (const int32_t nFs = FsBySwitch(strLower); nFs >= 0) {
            p.nFileSystem = nFs;
        } else {
            PrintSwitchError(strKey, L"1161");
            return false;
        }
    } else if (strKey == L"/act") {
        p.bActive = 1;
    } else if (strKey == L"/gpt") {
        p.bGpt = 1;
    } else if (strKey == L"/align") {
        p.bAlign = 1;
    } else if (strKey == L"/fmt" && bHasValue) {
        p.nOperation = Opt_Format;
        LetterOrNumber(p, strValue);
    } else if (strKey == L"/q") {
        p.bQuiet = 1;
    } else if (strKey == L"/whide" && bHasValue) {
        p.bWHide = 1;
        p.nPartition = ToInt32(strValue);
    } else if (strKey == L"/offset") {
        if (!bHasValue) {
            p.llOffset = -1;
        } else {
            p.llOffset = ToInt32(strValue);
            if (p.llOffset == 0) {
                PrintSwitchError(strKey, L"1164");
                return false;
            }
            if (strLower.find(L"gb") != std::wstring::npos)
                p.bOffsetInGB = 1;
        }
    } else if (strKey == L"/list") {
        p.bList = 1;
        p.nDisk = bHasValue ? ToInt32(strValue) : -1;
    } else if (strKey == L"/init") {
        p.nOperation = Opt_InitDisk;
        p.nDisk = bHasValue ? ToInt32(strValue) : -1;
    } else if (strKey == L"/setletter") {
        p.nOperation = Opt_ChangeLetter;
        p.nPartition = bHasValue ? ToInt32(strValue) : -1;
    } else if (strKey == L"/rebuildmbr") {
        p.nOperation = Opt_RebuildMBR;
        p.nDisk = bHasValue ? ToInt32(strValue) : -1;
    } else if (strKey == L"/mbrtype") {
        p.nPartition = bHasValue ? ToInt32(strValue) : -1;
    } else if (strKey == L"/usb") {
        p.bMove = 1;
    } else if (strKey == L"/?") {
        p.bHelp = 1;
    } else {
        PrintSwitchError(strKey, L"1162");
        return false;
    }
    return true;
}

bool IsTrimmedSpace(wchar_t ch)
{
    return ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n' || ch == L'\v' || ch == L'\f';
}

} // namespace

void InitCmdLineParams(CMDLINE_PARAMS& params, const std::wstring& strText)
{
    std::wstring strKeep = strText.substr(0, kCmdLineMaxChars);
    params = CMDLINE_PARAMS{};
    params.nOperation = kNoOperation;
    params.nDisk = -1;
    params.nPartition = -1;
    params.nFileSystem = FSys_Ntfs;
    params.szCmdLine = std::move(strKeep);
    NormalizeCmdLine(params);
    params.szCmdLine += L" /";
}

void NormalizeCmdLine(CMDLINE_PARAMS& params)
{
    std::wstring& s = params.szCmdLine;
    size_t nFirst = 0;
    while (nFirst < s.size() && IsTrimmedSpace(s[nFirst]))
        ++nFirst;
    size_t nEnd = s.size();
    while (nEnd > nFirst && IsTrimmedSpace(s[nEnd - 1]))
        --nEnd;
    std::wstring strOut;
    strOut.reserve(nEnd - nFirst);
    for (size_t i = nFirst; i < nEnd; ++i) {
        if (s[i] == L' ' && !strOut.empty() && strOut.back() == L' ')
            continue;
        strOut += s[i];
    }
    s = std::move(strOut);
}

int ParseCmdLine(CMDLINE_PARAMS& params)
{
    const std::wstring& s = params.szCmdLine;
    size_t nPos = 0;
    for (;;) {
        // A switch starts after a blank with a slash, or with a quote and a
        // slash when the whole switch is quoted ("/src:C:\a b", as a shell
        // passes a value with blanks).
        const size_t nSep = std::min(s.find(L" /", nPos), s.find(L" \"/", nPos));
        if (nSep == std::wstring::npos)
            return 1;
        std::wstring strSegment = s.substr(nPos, nSep - nPos);
        nPos = nSep + 1;
        if (strSegment.size() >= 2 && strSegment.front() == L'"' && strSegment.back() == L'"')
            strSegment = strSegment.substr(1, strSegment.size() - 2);
        const size_t nColon = strSegment.find(L':');
        const std::wstring strKey = Lower(strSegment.substr(0, nColon));
        const std::wstring strValue = nColon == std::wstring::npos ? std::wstring() : strSegment.substr(nColon + 1);
        if (!ParseSwitch(params, strKey, strValue))
            return 0;
    }
}
