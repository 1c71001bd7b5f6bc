#include "engine/lang/translang.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "engine/report/logfile.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"

namespace {

constexpr size_t kMaxLangLineUnits = 4096;   // a longer line goes on as the next line
constexpr size_t kMaxAnsiLineBytes = 8191;   // a line read into an 8192-byte buffer
constexpr size_t kMaxValueChars = 1023;      // the caller's 1024-character buffer
constexpr char16_t kBom = 0xFEFF;

const wchar_t* const kDefaultLangFile = L"lang\\en.txt";

std::atomic<ILang*> g_pReplacement{nullptr};

bool ReadWholeFile(const std::wstring& strPath, std::vector<uint8_t>* pBytes)
{
    FILE* pFile = PlatFileOpen(strPath, "rb");
    if (!pFile)
        return false;
    pBytes->clear();
    // The whole file in one request when its size is known (the language
    // file is read at every start); the loop takes what a growing file adds.
    long nSize = -1;
    if (std::fseek(pFile, 0, SEEK_END) == 0)
        nSize = std::ftell(pFile);
    std::rewind(pFile);
    if (nSize > 0) {
        pBytes->resize(static_cast<size_t>(nSize));
        pBytes->resize(std::fread(pBytes->data(), 1, pBytes->size(), pFile));
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), pFile)) > 0)
        pBytes->insert(pBytes->end(), buf, buf + n);
    std::fclose(pFile);
    return true;
}

// The UTF-16 lines of the file, still as code units; see SplitLangLines.
// The line of units[nPos, nUnits) that starts at nPos, as [*pBegin, *pStop):
// up to and with its line feed, at most kMaxLangLineUnits units (a longer
// line goes on as the next), a leading byte-order mark and the ending CR LF
// left out. Returns where the next line starts.
size_t NextUnitLine(const char16_t* pUnits, size_t nUnits, size_t nPos, size_t* pBegin, size_t* pStop)
{
    const size_t nLimit = std::min(nUnits - nPos, kMaxLangLineUnits);
    const char16_t* pLf = std::char_traits<char16_t>::find(pUnits + nPos, nLimit, u'\n');
    const size_t nEnd = pLf ? static_cast<size_t>(pLf - pUnits) + 1 : nPos + nLimit;
    size_t nBegin = nPos;
    size_t nStop = nEnd;
    if (nBegin < nStop && pUnits[nBegin] == kBom)
        ++nBegin;
    if (nStop - nBegin >= 2 && pUnits[nStop - 2] == u'\r' && pUnits[nStop - 1] == u'\n')
        nStop -= 2;
    *pBegin = nBegin;
    *pStop = nStop;
    return nEnd;
}

std::vector<std::u16string> SplitUnitLines(const std::vector<uint8_t>& bytes)
{
    const std::u16string units = Utf16LeBytesToUnits(bytes.data(), bytes.size());
    std::vector<std::u16string> lines;
    size_t nBegin = 0;
    size_t nStop = 0;
    for (size_t nPos = 0; nPos < units.size();) {
        nPos = NextUnitLine(units.data(), units.size(), nPos, &nBegin, &nStop);
        lines.push_back(units.substr(nBegin, nStop - nBegin));
    }
    return lines;
}

void ReplaceAll(std::wstring& str, const wchar_t* pszFrom, wchar_t chTo)
{
    size_t nPos = 0;
    while ((nPos = str.find(pszFrom, nPos)) != std::wstring::npos) {
        str.replace(nPos, 2, 1, chTo);
        ++nPos;
    }
}

std::wstring JoinBesideProgram(const std::wstring& strRelative)
{
    return PlatGetModuleFolderW() + PLAT_PATH_SEP_W + strRelative;
}

// Language files are named with backslashes ("lang\en.txt"); Linux wants slashes.
std::wstring ToPlatformSeparators(std::wstring str)
{
    for (wchar_t& ch : str) {
        if (ch == L'\\' || ch == L'/')
            ch = PLAT_PATH_SEP_W;
    }
    return str;
}

// cfg.ini is a data file anyone with access to the program folder can edit;
// its language choice may only name a plain file in the "lang" folder.
bool IsPlainLangFileName(const std::wstring& strValue)
{
    if (strValue.size() <= 5)
        return false;
    static const wchar_t s_lang[] = L"lang";
    for (size_t i = 0; i < 4; ++i) {
        wchar_t ch = strValue[i];
        if (ch >= L'A' && ch <= L'Z')
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
        if (ch != s_lang[i])
            return false;
    }
    if (strValue[4] != L'\\' && strValue[4] != L'/')
        return false;
    std::wstring strName = strValue.substr(5);
    if (strName.find(L"..") != std::wstring::npos)
        return false;
    for (wchar_t ch : strName) {
        if (ch == L'\\' || ch == L'/' || ch == L':' || ch < 0x20)
            return false;
    }
    return true;
}

// Keys are hashed and compared as the wide texts they stand for, so that a
// key matches exactly what a table of widened keys would match.
size_t LangHashStep(size_t nHash, wchar_t ch)
{
    return (nHash ^ static_cast<uint32_t>(ch)) * 0x100000001b3ull;
}

constexpr size_t kLangHashStart = 0xcbf29ce484222325ull;

size_t LangHashUnits(const char16_t* pUnits, size_t nUnits)
{
    size_t nHash = kLangHashStart;
    for (size_t i = 0; i < nUnits;)
        nHash = LangHashStep(nHash, Utf16UnitsNextWide(pUnits, nUnits, i));
    return nHash;
}

size_t LangHashWide(const wchar_t* psz)
{
    size_t nHash = kLangHashStart;
    for (; *psz; ++psz)
        nHash = LangHashStep(nHash, *psz);
    return nHash;
}

bool LangUnitsEqualWide(const char16_t* pUnits, size_t nUnits, const wchar_t* psz)
{
    size_t i = 0;
    for (; i < nUnits; ++psz) {
        if (!*psz || Utf16UnitsNextWide(pUnits, nUnits, i) != *psz)
            return false;
    }
    return *psz == 0;
}

bool LangUnitsEqualUnits(const char16_t* pA, size_t nA, const char16_t* pB, size_t nB)
{
    size_t i = 0;
    size_t k = 0;
    while (i < nA && k < nB) {
        if (Utf16UnitsNextWide(pA, nA, i) != Utf16UnitsNextWide(pB, nB, k))
            return false;
    }
    return i == nA && k == nB;
}

} // namespace

std::vector<std::wstring> SplitLangLines(const std::vector<uint8_t>& bytes)
{
    std::vector<std::wstring> out;
    for (const std::u16string& line : SplitUnitLines(bytes))
        out.push_back(Utf16UnitsToWide(line));
    return out;
}

CTranslang::CTranslang()
{
    std::strcpy(m_szCode, "en");
    Load();
}

CTranslang::CTranslang(const std::wstring& strFile) : m_strFixedFile(strFile)
{
    std::strcpy(m_szCode, "en");
    Load();
}

const std::wstring& CTranslang::GetString(const wchar_t* pszKey)
{
    static const std::wstring s_empty;
    if (!pszKey)
        return s_empty;
    const size_t nEntry = FindEntry(pszKey);
    if (nEntry == m_entries.size()) {
        NoteMiss(pszKey);
        return s_empty;
    }
    return ValueOf(nEntry);
}

size_t CTranslang::FindEntry(const wchar_t* pszKey) const
{
    if (m_slots.empty())
        return m_entries.size();
    const size_t nMask = m_slots.size() - 1;
    for (size_t nSlot = LangHashWide(pszKey) & nMask;; nSlot = (nSlot + 1) & nMask) {
        const size_t nHeld = m_slots[nSlot];
        if (nHeld == 0)
            return m_entries.size();
        const Entry& entry = m_entries[nHeld - 1];
        if (LangUnitsEqualWide(m_units.data() + entry.nKey, entry.nKeyLen, pszKey))
            return nHeld - 1;
    }
}

const std::wstring& CTranslang::ValueOf(size_t nEntry)
{
    // Lookups run on workers too: a value is made once, under the lock, and
    // never changes until the next Reload.
    if (m_made[nEntry].load(std::memory_order_acquire))
        return m_values[nEntry];
    std::lock_guard<std::mutex> lock(m_mtxMake);
    if (!m_made[nEntry].load(std::memory_order_relaxed)) {
        const Entry& entry = m_entries[nEntry];
        std::wstring strValue = Utf16UnitsToWide(m_units.data() + entry.nValue, entry.nValueLen);
        ReplaceAll(strValue, L"\\t", L'\t');
        ReplaceAll(strValue, L"\\r", L'\r');
        ReplaceAll(strValue, L"\\n", L'\n');
        m_values[nEntry] = std::move(strValue);
        m_made[nEntry].store(true, std::memory_order_release);
    }
    return m_values[nEntry];
}

void CTranslang::NoteMiss(const wchar_t* pszKey)
{
    // Only text keys count: other names (the optional font overrides) may be absent.
    if (std::wcslen(pszKey) != 4)
        return;
    for (const wchar_t* p = pszKey; *p; ++p)
        if (*p < L'0' || *p > L'9')
            return;
    std::lock_guard<std::mutex> lock(m_mtxMissed);
    if (!m_setMissed.insert(pszKey).second)
        return;
    m_vecMissed.emplace_back(pszKey);
    GetObjectLog()->Write("%s: text %ls is missing from the language file %ls.", ZX_LOC, pszKey,
                          m_strFilePath.c_str());
}

std::vector<std::wstring> CTranslang::GetMissedKeys() const
{
    std::lock_guard<std::mutex> lock(m_mtxMissed);
    return m_vecMissed;
}

int CTranslang::Reload()
{
    m_units.clear();
    m_entries.clear();
    m_slots.clear();
    m_values.reset();
    m_made.reset();
    return Load();
}

const char* CTranslang::GetLanguageCode()
{
    return m_szCode;
}

int CTranslang::Load()
{
    if (m_strFixedFile.empty()) {
        m_strFilePath = ChooseLanguageFile();
    } else {
        m_strFilePath = m_strFixedFile;
        SetCodeFromPath(m_strFilePath);
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(m_strFilePath, &bytes)) {
        GetObjectLog()->Write("%s: Failed to open the language file %ls.", ZX_LOC, m_strFilePath.c_str());
        return 0;
    }
    m_units = Utf16LeBytesToUnits(bytes.data(), bytes.size());
    Index();
    return 1;
}

void CTranslang::Index()
{
    // The lines as SplitLangLines cuts them, each kept as its place in the text.
    const char16_t* pUnits = m_units.data();
    const size_t nUnits = m_units.size();
    size_t nBegin = 0;
    size_t nStop = 0;
    for (size_t nPos = 0; nPos < nUnits;) {
        nPos = NextUnitLine(pUnits, nUnits, nPos, &nBegin, &nStop);
        // '=' is one code unit in UTF-16 and one character once widened.
        const char16_t* pEq = std::char_traits<char16_t>::find(pUnits + nBegin, nStop - nBegin, u'=');
        if (!pEq)
            continue;
        const size_t nEq = static_cast<size_t>(pEq - pUnits);
        m_entries.push_back(Entry{nBegin, nEq - nBegin, nEq + 1, nStop - nEq - 1});
    }

    // The first entry of each key is the one found.
    size_t nSlots = 16;
    while (nSlots < 2 * m_entries.size())
        nSlots *= 2;
    m_slots.assign(nSlots, 0);
    const size_t nMask = nSlots - 1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        const char16_t* pKey = pUnits + entry.nKey;
        for (size_t nSlot = LangHashUnits(pKey, entry.nKeyLen) & nMask;; nSlot = (nSlot + 1) & nMask) {
            const size_t nHeld = m_slots[nSlot];
            if (nHeld == 0) {
                m_slots[nSlot] = i + 1;
                break;
            }
            const Entry& held = m_entries[nHeld - 1];
            if (LangUnitsEqualUnits(pUnits + held.nKey, held.nKeyLen, pKey, entry.nKeyLen))
                break;
        }
    }
    m_values = std::make_unique<std::wstring[]>(m_entries.size());
    m_made = std::make_unique<std::atomic<bool>[]>(m_entries.size());
}

std::wstring CTranslang::ChooseLanguageFile()
{
    std::wstring strValue;
    if (!ReadKeyValue(JoinBesideProgram(L"cfg.ini"), L"LANGUAGE", strValue) || strValue.empty())
        strValue = kDefaultLangFile;
    size_t nSemicolon = strValue.find(L';');
    if (nSemicolon != std::wstring::npos)
        strValue.erase(nSemicolon);

    if (!IsPlainLangFileName(strValue)) {
        GetObjectLog()->Write("%s: cfg.ini names the language file \"%ls\", which is not a file in the lang "
                              "folder; using %ls.",
                              ZX_LOC, strValue.c_str(), kDefaultLangFile);
        strValue = kDefaultLangFile;
    }

    std::wstring strPath = JoinBesideProgram(ToPlatformSeparators(strValue));
    if (!PlatPathExists(strPath))
        strPath = JoinBesideProgram(ToPlatformSeparators(kDefaultLangFile));
    SetCodeFromPath(strPath);
    return strPath;
}

void CTranslang::SetCodeFromPath(const std::wstring& strPath)
{
    size_t nSep = strPath.find_last_of(L"\\/");
    std::wstring strLast = nSep == std::wstring::npos ? strPath : strPath.substr(nSep);
    if (strLast.size() < 6)
        return;
    std::wstring strCode;
    size_t nTxt = strLast.find(L".txt");
    if (nTxt != std::wstring::npos && nTxt >= 1)
        strCode = strLast.substr(1, nTxt - 1);
    else
        strCode = strLast.substr(1, 2);
    if (strCode.size() > 7)
        strCode.resize(7);
    if (strCode.compare(0, 2, L"ge") == 0)
        strCode.replace(0, 2, L"de");
    std::string strNarrow = PlatWideToNarrow(strCode);
    if (strNarrow.size() > 7)
        strNarrow.resize(7);
    std::memcpy(m_szCode, strNarrow.c_str(), strNarrow.size() + 1);
}

int ReadKeyValue(const std::wstring& strPath, const std::wstring& strKey, std::wstring& strOut)
{
    std::wstring strFull = strPath;
    bool bAbsolute = strPath.find(L':') != std::wstring::npos || (!strPath.empty() && strPath[0] == L'\\') ||
                     (strPath.size() > 1 && strPath[1] == L'\\') || (!strPath.empty() && strPath[0] == L'/');
    if (!bAbsolute)
        strFull = JoinBesideProgram(strPath);

    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(strFull, &bytes))
        return 0;
    const bool bUtf16 = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;

    if (bUtf16) {
        const std::u16string pattern = WideToUtf16Units(strKey + L"=");
        for (const std::u16string& line : SplitUnitLines(bytes)) {
            size_t nPos = line.find(pattern);
            if (nPos == std::u16string::npos)
                continue;
            strOut = Utf16UnitsToWide(line.substr(nPos + pattern.size()));
            break;
        }
    } else {
        const std::string pattern = PlatWideToNarrow(strKey);
        strOut.clear();
        size_t nPos = 0;
        while (nPos < bytes.size()) {
            size_t nEnd = nPos;
            while (nEnd < bytes.size() && nEnd - nPos < kMaxAnsiLineBytes) {
                if (bytes[nEnd++] == '\n')
                    break;
            }
            std::string line(reinterpret_cast<const char*>(bytes.data()) + nPos, nEnd - nPos);
            nPos = nEnd;
            size_t nFound = pattern.empty() ? std::string::npos : line.find(pattern);
            if (nFound == std::string::npos)
                continue;
            // The value starts after the key and the one separator that follows it.
            size_t nValue = nFound + pattern.size() + 1;
            if (nValue < line.size())
                strOut = PlatNarrowToWide(line.substr(nValue));
            break;
        }
    }
    if (strOut.size() > kMaxValueChars)
        strOut.resize(kMaxValueChars);
    if (strOut.size() >= 2 && strOut.compare(strOut.size() - 2, 2, L"\r\n") == 0)
        strOut.resize(strOut.size() - 2);
    return 1;
}

ILang* GetObjectLang()
{
    ILang* p = g_pReplacement.load(std::memory_order_acquire);
    if (p)
        return p;
    static CTranslang s_lang;
    return &s_lang;
}

ILang* SetObjectLang(ILang* pLang)
{
    return g_pReplacement.exchange(pLang, std::memory_order_acq_rel);
}
