/*
 * Looks up and changes single values in INI files. A file is turned into a list of lines plus a
 * flag for its encoding, FindKey scans those lines for the section and key, and the result is
 * either cut out of the line found or used to edit the list. An edit rewrites the whole file from
 * the list. Nothing is kept between calls, so a lookup sees what the file holds at that moment,
 * and two changes to one file have to run one after the other.
 */
#include "platform/profile.h"

#include <cstdio>
#include <cwctype>
#include <vector>

#include "platform/plainfile.h"
#include "platform/textconv.h"

namespace {

struct IniText {
    std::vector<std::wstring> vecLines;  // without their line ends
    // Set by LoadIni when it meets the byte-order mark and read by SaveIni, so an edited file
    // keeps its encoding.
    bool bUtf16 = false;
};

// Appends to pBytes, so the caller passes an empty vector. An empty file succeeds with no bytes;
// false means that it could not be opened.
bool ReadBytes(const std::wstring& strFile, std::vector<uint8_t>* pBytes)
{
    FILE* f = PlatFileOpen(strFile, "rb");
    if (!f)
        return false;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        pBytes->insert(pBytes->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// UTF-8 bytes as UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::wstring Utf8Decode(const std::vector<uint8_t>& bytes)
{
    std::wstring str;
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = bytes[i];
        uint32_t cp = 0xFFFD;
        size_t nLen = 1;
        // The number of continuation bytes the lead byte asks for. 9 marks a byte that cannot
        // lead, such as a stray 0x80, and fails the test for at most 3 below.
        const size_t nNeed = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 9;
        if (nNeed == 0) {
            cp = b;
        } else if (nNeed <= 3 && i + nNeed < bytes.size()) {
            // The shift leaves the lead byte's payload bits: mask 0x1F for one continuation byte,
            // 0x0F for two, 0x07 for three.
            uint32_t v = b & (0x3F >> nNeed);
            bool bOk = true;
            for (size_t k = 1; bOk && k <= nNeed; ++k) {
                if ((bytes[i + k] & 0xC0) != 0x80)
                    bOk = false;
                else
                    v = v << 6 | (bytes[i + k] & 0x3F);
            }
            // The smallest code point that needs each length, which rejects overlong forms. C0 80
            // decodes to 0, below 0x80, so both bytes become U+FFFD. A rejected sequence advances
            // by one byte only, so that a valid character right after a bad lead byte is still
            // found.
            static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
            if (bOk && v >= kLeast[nNeed] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
                cp = v;
                nLen = nNeed + 1;
            }
        }
        // Written as a surrogate pair whatever the width of wchar_t: U+1F600 leaves 0xF600 after
        // the subtraction and gives D83D DE00.
        if (cp >= 0x10000) {
            str += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            str += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            str += static_cast<wchar_t>(cp);
        }
        i += nLen;
    }
    return str;
}

// Appends to pText, which has to start empty. The byte-order mark wins over bUtf8, and the flag
// chooses only between the two narrow decodings.
bool LoadIni(const std::wstring& strFile, IniText* pText, bool bUtf8 = false)
{
    std::vector<uint8_t> bytes;
    if (!ReadBytes(strFile, &bytes))
        return false;
    std::wstring strAll;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        pText->bUtf16 = true;
        strAll = Utf16LeDecode(bytes.data() + 2, bytes.size() - 2);
    } else if (bUtf8) {
        strAll = Utf8Decode(bytes);
    } else {
        strAll = PlatNarrowToWide(std::string(bytes.begin(), bytes.end()));
    }
    // Splits at line feeds and drops one carriage return before each. "a\r\nb" and "a\r\nb\r\n"
    // both give two lines, because the loop ends once nPos reaches the end of the text.
    size_t nPos = 0;
    while (nPos < strAll.size()) {
        size_t nEnd = strAll.find(L'\n', nPos);
        if (nEnd == std::wstring::npos)
            nEnd = strAll.size();
        std::wstring strLine = strAll.substr(nPos, nEnd - nPos);
        if (!strLine.empty() && strLine.back() == L'\r')
            strLine.pop_back();
        pText->vecLines.push_back(strLine);
        nPos = nEnd + 1;
    }
    return true;
}

// Writes CR LF after each line, also when the file was read with bare line feeds. The text is
// encoded completely before the file is opened, since opening with "wb" empties it.
bool SaveIni(const std::wstring& strFile, const IniText& text)
{
    std::wstring strAll;
    for (const std::wstring& strLine : text.vecLines)
        strAll += strLine + L"\r\n";
    std::vector<uint8_t> bytes;
    if (text.bUtf16) {
        bytes = {0xFF, 0xFE};
        const std::vector<uint8_t> body = Utf16LeEncode(strAll);
        bytes.insert(bytes.end(), body.begin(), body.end());
    } else {
        const std::string str = PlatWideToNarrow(strAll);
        bytes.assign(str.begin(), str.end());
    }
    FILE* f = PlatFileOpen(strFile, "wb");
    if (!f)
        return false;
    const bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the condition so that it also runs after a short write. Its result
    // counts because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && bOk;
}

std::wstring Trim(const std::wstring& str)
{
    size_t nBegin = 0;
    size_t nEnd = str.size();
    while (nBegin < nEnd && std::iswspace(str[nBegin]))
        ++nBegin;
    while (nEnd > nBegin && std::iswspace(str[nEnd - 1]))
        --nEnd;
    return str.substr(nBegin, nEnd - nBegin);
}

// Compares character by character in lower case; a null b counts as the empty name.
bool SameName(const std::wstring& a, const wchar_t* b)
{
    const std::wstring strB = b ? b : L"";
    if (a.size() != strB.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(strB[i]))
            return false;
    }
    return true;
}

// The section a line opens, or false when it opens none.
bool SectionOf(const std::wstring& strLine, std::wstring* pName)
{
    // Text after the closing bracket is ignored and blanks inside are trimmed: "[ Main ] x" opens
    // "Main", and "[]" opens a section with an empty name.
    const std::wstring str = Trim(strLine);
    if (str.size() < 2 || str[0] != L'[')
        return false;
    const size_t nClose = str.find(L']');
    if (nClose == std::wstring::npos)
        return false;
    *pName = Trim(str.substr(1, nClose - 1));
    return true;
}

// Where a key sits: the line of the section header (npos when the section is
// missing), the line of the key (npos when missing), and the line after the
// section's last non-empty line.
struct KeyPlace {
    size_t nSection = std::wstring::npos;
    size_t nKey = std::wstring::npos;
    size_t nInsert = 0;
};

// With the lines "[A]", "x=1", "" and "[B]", looking for y in A gives nSection 0, no nKey and
// nInsert 2, so a new key lands above the blank line. nInsert means something only when nSection
// was found, so callers test that first.
KeyPlace FindKey(const IniText& text, const wchar_t* pszSection, const wchar_t* pszKey)
{
    KeyPlace place;
    bool bInside = false;
    for (size_t i = 0; i < text.vecLines.size(); ++i) {
        std::wstring strName;
        if (SectionOf(text.vecLines[i], &strName)) {
            if (bInside)
                break;  // the first section of that name is the one Windows reads
            bInside = SameName(strName, pszSection);
            if (bInside)
                place.nSection = place.nInsert = i;
            // A header is not searched for a key, even when it contains an equals sign.
            continue;
        }
        if (!bInside)
            continue;
        const std::wstring& strLine = text.vecLines[i];
        if (!Trim(strLine).empty())
            place.nInsert = i;
        const size_t nEq = strLine.find(L'=');
        // The first match is kept when a key is repeated. Only the text before the first equals
        // sign is the name, so ";x=1" does not match x.
        if (nEq != std::wstring::npos && place.nKey == std::wstring::npos && SameName(Trim(strLine.substr(0, nEq)), pszKey))
            place.nKey = i;
    }
    place.nInsert += 1;
    return place;
}

} // namespace

namespace {

std::wstring GetValue(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey,
                      const wchar_t* pszDefault, bool bUtf8)
{
    const std::wstring strDefault = pszDefault ? pszDefault : L"";
    IniText text;
    if (!pszSection || !pszKey || !LoadIni(strFile, &text, bUtf8))
        return strDefault;
    const KeyPlace place = FindKey(text, pszSection, pszKey);
    if (place.nKey == std::wstring::npos)
        return strDefault;
    const std::wstring& strLine = text.vecLines[place.nKey];
    // Cuts at the first equals sign, so the value itself may contain more of them.
    std::wstring strValue = Trim(strLine.substr(strLine.find(L'=') + 1));
    // Trimming came before this, so blanks inside the quotes survive. The size test keeps a lone
    // quote character from being taken for a pair.
    if (strValue.size() >= 2 && ((strValue.front() == L'"' && strValue.back() == L'"') ||
                                 (strValue.front() == L'\'' && strValue.back() == L'\'')))
        strValue = strValue.substr(1, strValue.size() - 2);
    return strValue;
}

} // namespace

std::wstring PlatProfileGetString(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey,
                                  const wchar_t* pszDefault)
{
    return GetValue(strFile, pszSection, pszKey, pszDefault, false);
}

std::wstring PlatProfileGetUtf8String(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey,
                                      const wchar_t* pszDefault)
{
    return GetValue(strFile, pszSection, pszKey, pszDefault, true);
}

int PlatProfileGetInt(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey, int nDefault)
{
    // Passed as the default to tell a missing key from an empty value: the first gives nDefault,
    // the second 0.
    static const wchar_t kMissing[] = L"\x01missing";
    const std::wstring strValue = PlatProfileGetString(strFile, pszSection, pszKey, kMissing);
    if (strValue == kMissing)
        return nDefault;
    size_t i = 0;
    bool bNegative = false;
    if (i < strValue.size() && (strValue[i] == L'-' || strValue[i] == L'+'))
        bNegative = strValue[i++] == L'-';
    // Stops at the first character that is no digit: "-12abc" gives -12 and "0x10" gives 0.
    // Because n is capped after each digit, the next multiplication by ten stays well within long
    // long.
    long long n = 0;
    for (; i < strValue.size() && strValue[i] >= L'0' && strValue[i] <= L'9'; ++i) {
        n = n * 10 + (strValue[i] - L'0');
        if (n > 0x7FFFFFFFLL)
            n = 0x7FFFFFFFLL;  // saturates instead of wrapping
    }
    return static_cast<int>(bNegative ? -n : n);
}

bool PlatProfileWriteString(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey,
                            const std::wstring& strValue)
{
    if (!pszSection || !pszKey || !*pszKey)
        return false;
    IniText text;
    // A missing file starts as an empty list and is created by SaveIni. One that exists but cannot
    // be read ends the call here, before it could be overwritten with a single entry.
    if (PlatPathExists(strFile) && !LoadIni(strFile, &text))
        return false;
    const std::wstring strEntry = std::wstring(pszKey) + L"=" + strValue;
    const KeyPlace place = FindKey(text, pszSection, pszKey);
    if (place.nSection == std::wstring::npos) {
        text.vecLines.push_back(L"[" + std::wstring(pszSection) + L"]");
        text.vecLines.push_back(strEntry);
    } else if (place.nKey == std::wstring::npos) {
        text.vecLines.insert(text.vecLines.begin() + static_cast<std::ptrdiff_t>(place.nInsert), strEntry);
    } else {
        // Replaces the whole line, so the key takes the caller's spelling and the old spacing is
        // lost.
        text.vecLines[place.nKey] = strEntry;
    }
    // A file that ended with a line break read back one empty last line.
    while (!text.vecLines.empty() && text.vecLines.back().empty())
        text.vecLines.pop_back();
    return SaveIni(strFile, text);
}

bool PlatProfileDeleteKey(const std::wstring& strFile, const wchar_t* pszSection, const wchar_t* pszKey)
{
    IniText text;
    // A file that does not exist holds no key, which counts as success; one that exists but cannot
    // be opened does not.
    if (!LoadIni(strFile, &text))
        return !PlatPathExists(strFile);
    const KeyPlace place = FindKey(text, pszSection, pszKey);
    // Nothing to remove, so the file is not rewritten.
    if (place.nKey == std::wstring::npos)
        return true;
    text.vecLines.erase(text.vecLines.begin() + static_cast<std::ptrdiff_t>(place.nKey));
    while (!text.vecLines.empty() && text.vecLines.back().empty())
        text.vecLines.pop_back();
    return SaveIni(strFile, text);
}
