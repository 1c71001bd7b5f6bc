/*
 * Builds the list of installed applications whose folders may be moved, from the uninstall entries
 * of the registry. EnumApplications walks four keys, EnumRegApplication the entries of one key,
 * and ReadRegApplication turns an entry into a record: it filters by name and flags, works out the
 * install folder, and measures it. Listable refuses protected folders and folders already listed,
 * so the sources' order decides which duplicate stays. The list owns its records once
 * AddApplication has accepted them; after FreeApplicationList there is no list and
 * EnumApplications returns an error.
 */
#include "services/appmove/appmgr.h"

#include <cstdio>
#include <cwctype>

#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "platform/hive.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "platform/volfiles.h"
#include "services/appcfg.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const wchar_t* const kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t* const kUninstallKeyWow64 = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::wstring AppLower(const std::wstring& s)
{
    std::wstring r(s);
    for (wchar_t& c : r)
        c = static_cast<wchar_t>(std::towlower(c));
    return r;
}

bool ContainsNoCase(const std::wstring& strText, const std::wstring& strPart)
{
    return AppLower(strText).find(AppLower(strPart)) != std::wstring::npos;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && AppLower(a) == AppLower(b);
}

// Separators as '\', no closing one except on a drive root ("C:\").
std::wstring CanonicalPath(const std::wstring& strPath)
{
    // This form is for comparing only, since it is lowered at the end: "D:/Apps/" becomes
    // "d:\apps", and a bare "C:" becomes "c:\" so that both spellings of a root match.
    std::wstring s(strPath);
    for (wchar_t& c : s)
        if (c == L'/')
            c = L'\\';
    while (s.size() > 1 && s.back() == L'\\' && !(s.size() == 3 && s[1] == L':'))
        s.pop_back();
    if (s.size() == 2 && s[1] == L':')
        s += L'\\';
    return AppLower(s);
}

bool IsDriveRoot(const std::wstring& strCanonical)
{
    return strCanonical.size() == 3 && strCanonical[1] == L':' && strCanonical[2] == L'\\';
}

void ConsoleLine(const std::wstring& strText)
{
    std::fputs(PlatWideToUtf8(strText).c_str(), stdout);
}

// A missing value and one that ReadAppText refuses both give empty text; pbPresent tells them from
// a value that is present but empty. The size limit is the longest text plus its terminator, two
// bytes a unit.
std::wstring ReadText(IPlatAppRegistry* pReg, PlatAppKey hKey, const wchar_t* pszName, bool* pbPresent = nullptr)
{
    DWORD dwType = 0;
    std::vector<uint8_t> data;
    std::wstring strText;
    const bool bRead = pReg->QueryValue(hKey, pszName, (kAppValueUnits + 1) * 2, &dwType, &data) == 0 &&
                       ReadAppText(dwType, data, &strText);
    if (pbPresent)
        *pbPresent = bRead;
    return bRead ? strText : std::wstring();
}

// A value of exactly four bytes, whatever type it was stored as.
bool ReadFourBytes(IPlatAppRegistry* pReg, PlatAppKey hKey, const wchar_t* pszName, DWORD* pValue)
{
    DWORD dwType = 0;
    std::vector<uint8_t> data;
    if (pReg->QueryValue(hKey, pszName, 16, &dwType, &data) != 0 || data.size() != 4)
        return false;
    *pValue = GetLe32(data.data());
    return true;
}

// Adds to the caller's totals and calls itself for each subfolder. A folder that cannot be listed
// adds nothing, so the sum can be lower than what the disk holds.
void CountInto(IPlatVolFiles* pFiles, const std::wstring& strFolder, uint64_t* pBytes, bool* pbSystem)
{
    std::vector<PlatDirEntry> entries;
    if (!pFiles->List(strFolder, &entries)) {
        // Fetched before the log calls, which could change the thread's last error. A folder that
        // has vanished meanwhile is passed over without a log line.
        const DWORD dwError = PlatGetLastError();
        if (dwError != PLAT_ERR_PATH_NOT_FOUND && dwError != PLAT_ERR_FILE_NOT_FOUND) {
            GetObjectLog()->Write("%s: CountSize-FindFirstFile error %d!", ZX_LOC, static_cast<int>(dwError));
            GetObjectLog()->Write("%s", PlatWideToUtf8(strFolder).c_str());
        }
        return;
    }
    for (const PlatDirEntry& entry : entries) {
        if (entry.dwAttributes & PLAT_ATTR_REPARSE_POINT) {
            // A link to a folder is its target's business; a file with a
            // reparse point (a placeholder, a deduplicated file) is still a file.
            if (!(entry.dwAttributes & PLAT_ATTR_DIRECTORY))
                *pBytes += entry.nSize;
            continue;
        }
        if (entry.dwAttributes & PLAT_ATTR_DIRECTORY) {
            // Only folders below the starting one are tested here; the attribute of the starting
            // folder itself is tested by IsProtectedFolder.
            if (entry.dwAttributes & PLAT_ATTR_SYSTEM)
                *pbSystem = true;
            CountInto(pFiles, PlatJoinPath(strFolder, entry.strName), pBytes, pbSystem);
        }
        else
            *pBytes += entry.nSize;
    }
}

}  // namespace

// The record owns its icon handle, so copying a record would have two destructors destroy the same
// icon.
AppRecord::~AppRecord()
{
#ifdef _WIN32
    if (hIcon)
        DestroyIcon(static_cast<HICON>(hIcon));
#endif
}

// ---- the list ----

void CApplicationList::Add(AppRecord* pRecord)
{
    // Ids come from a counter, not from the position: removing a record leaves the other ids as
    // they are, and only Clear starts again from 0.
    pRecord->dwId = m_dwNextId++;
    m_vecRecords.push_back(pRecord);
}

AppRecord* CApplicationList::GetFirst()
{
    if (m_vecRecords.empty()) {
        m_nCursor = 0;
        return nullptr;
    }
    // The cursor holds the index of the record GetNext will return, hence 1 once record 0 has been
    // handed out.
    m_nCursor = 1;
    return m_vecRecords[0];
}

AppRecord* CApplicationList::GetNext()
{
    if (m_nCursor >= m_vecRecords.size())
        return nullptr;
    return m_vecRecords[m_nCursor++];
}

AppRecord* CApplicationList::FindByName(const std::wstring& strName)
{
    for (AppRecord* p : m_vecRecords)
        if (EqualNoCase(p->strName, strName))
            return p;
    return nullptr;
}

AppRecord* CApplicationList::GetAt(size_t nIndex)
{
    return nIndex < m_vecRecords.size() ? m_vecRecords[nIndex] : nullptr;
}

// Only the first record of that name goes; a second one with the same name stays.
void CApplicationList::RemoveByName(const std::wstring& strName)
{
    for (size_t i = 0; i < m_vecRecords.size(); ++i)
        if (EqualNoCase(m_vecRecords[i]->strName, strName)) {
            RemoveAt(i);
            return;
        }
}

void CApplicationList::RemoveAt(size_t nIndex)
{
    if (nIndex >= m_vecRecords.size())
        return;
    delete m_vecRecords[nIndex];
    m_vecRecords.erase(m_vecRecords.begin() + static_cast<std::ptrdiff_t>(nIndex));
    // Puts the cursor at the end, so a GetFirst/GetNext walk in progress stops at its next step.
    // Left as it was, it would skip the record that moved into the gap.
    m_nCursor = m_vecRecords.size();
}

void CApplicationList::Clear()
{
    for (AppRecord* p : m_vecRecords)
        delete p;
    m_vecRecords.clear();
    m_dwNextId = 0;
    m_nCursor = 0;
}

// ---- parsing ----

bool ReadAppText(DWORD dwType, const std::vector<uint8_t>& data, std::wstring* pText)
{
    // Registry text is stored as two-byte units, so an odd byte count cannot be whole text. *pText
    // is left alone on every refusal.
    if ((dwType != PLAT_REG_SZ && dwType != PLAT_REG_EXPAND_SZ) || data.size() % 2 != 0 ||
        data.size() > (kAppValueUnits + 1) * 2)
        return false;
    const std::u16string units = Utf16LeBytesToUnits(data.data(), data.size());
    // The text ends at the first zero unit, whatever follows it; data without a zero unit is
    // refused, not read to its end.
    const size_t nEnd = units.find(u'\0');
    if (nEnd == std::u16string::npos || nEnd > kAppValueUnits)
        return false;
    *pText = Utf16UnitsToWide(units.data(), nEnd);
    return true;
}

// Splits an icon reference at its last comma: "C:\App\a.exe",-101 (path in quotes) gives
// C:\App\a.exe and index -101. Without a comma *pIndex keeps the caller's value.
std::wstring ParseDisplayIcon(const std::wstring& strValue, int32_t* pIndex)
{
    std::wstring strPath = strValue;
    const size_t nComma = strPath.rfind(L',');
    if (nComma != std::wstring::npos) {
        size_t n = nComma + 1;
        while (n < strPath.size() && (strPath[n] == L' ' || strPath[n] == L'\t'))
            ++n;
        bool bNegative = false;
        if (n < strPath.size() && (strPath[n] == L'-' || strPath[n] == L'+'))
            bNegative = strPath[n++] == L'-';
        int64_t nIndex = 0;
        // The bound ends the loop before the 64-bit value can overflow: 99999999999 stops after
        // ten digits and is then clamped to 0x7FFFFFFF, whose negative fits 32 bits as well.
        while (n < strPath.size() && strPath[n] >= L'0' && strPath[n] <= L'9' && nIndex < 0x80000000LL)
            nIndex = nIndex * 10 + (strPath[n++] - L'0');
        if (nIndex > 0x7FFFFFFF)
            nIndex = 0x7FFFFFFF;
        *pIndex = static_cast<int32_t>(bNegative ? -nIndex : nIndex);
        strPath.resize(nComma);
    }
    // Runs after the index has been cut off, so the last quote still in the text is the closing
    // one of the path.
    if (!strPath.empty() && strPath[0] == L'"') {
        strPath.erase(0, 1);
        const size_t nQuote = strPath.rfind(L'"');
        if (nQuote != std::wstring::npos)
            strPath.resize(nQuote);
    }
    return strPath;
}

// Gives the program first and its arguments after it; an empty or blank line gives an empty
// vector, not one empty string.
std::vector<std::wstring> SplitCommandLine(const std::wstring& strCommandLine)
{
    std::vector<std::wstring> vec;
    size_t n = 0;
    while (n < strCommandLine.size() && (strCommandLine[n] == L' ' || strCommandLine[n] == L'\t'))
        ++n;
    if (n >= strCommandLine.size())
        return vec;
    // The program is read by its own rule: up to the closing quote, no escapes.
    vec.push_back(CommandLineProgram(strCommandLine));
    // Moves past the program just stored. Anything stuck to its closing quote is skipped up to the
    // next blank, so it does not turn up as an argument.
    if (strCommandLine[n] == L'"') {
        const size_t nClose = strCommandLine.find(L'"', n + 1);
        n = nClose == std::wstring::npos ? strCommandLine.size() : nClose + 1;
    }
    while (n < strCommandLine.size() && strCommandLine[n] != L' ' && strCommandLine[n] != L'\t')
        ++n;
    // The arguments: 2n backslashes before a quote give n and toggle quoting,
    // 2n+1 give n and a literal quote; "" inside quotes is a quote.
    for (;;) {
        while (n < strCommandLine.size() && (strCommandLine[n] == L' ' || strCommandLine[n] == L'\t'))
            ++n;
        if (n >= strCommandLine.size())
            break;
        std::wstring strArg;
        bool bQuoted = false;
        while (n < strCommandLine.size()) {
            const wchar_t c = strCommandLine[n];
            if (!bQuoted && (c == L' ' || c == L'\t'))
                break;
            if (c == L'\\') {
                size_t nSlashes = 0;
                while (n < strCommandLine.size() && strCommandLine[n] == L'\\') {
                    ++nSlashes;
                    ++n;
                }
                if (n < strCommandLine.size() && strCommandLine[n] == L'"') {
                    // Three backslashes and a quote give one backslash and a literal quote. After
                    // an even count the quote is not consumed here; the next round meets it and
                    // toggles quoting.
                    strArg.append(nSlashes / 2, L'\\');
                    if (nSlashes % 2) {
                        strArg += L'"';
                        ++n;
                    }
                } else {
                    // Backslashes that no quote follows are ordinary characters, which keeps a
                    // path such as C:\App\x intact.
                    strArg.append(nSlashes, L'\\');
                }
                continue;
            }
            if (c == L'"') {
                if (bQuoted && n + 1 < strCommandLine.size() && strCommandLine[n + 1] == L'"') {
                    strArg += L'"';
                    n += 2;
                    continue;
                }
                bQuoted = !bQuoted;
                ++n;
                continue;
            }
            strArg += c;
            ++n;
        }
        // Stored even when empty, so a pair of quotes standing alone counts as an argument.
        vec.push_back(strArg);
    }
    return vec;
}

std::wstring InstallFolderFromUninstall(const std::wstring& strUninstall)
{
    // Such a command runs the Windows Installer and does not point at the application's folder, so
    // the caller has to fall back on the icon path.
    if (ContainsNoCase(strUninstall, L"MSIEXEC.EXE"))
        return std::wstring();
    std::wstring strCandidate;
    if (!strUninstall.empty() && strUninstall[0] == L'"') {
        // Each argument with a colon followed by a slash replaces the candidate, so the last full
        // path wins: a quoted C:\Tools\run.exe followed by D:\App\x.dll leads to D:\App\. Switches
        // such as /S are ignored.
        for (const std::wstring& strArg : SplitCommandLine(strUninstall)) {
            if (ContainsNoCase(strArg, L"MSIEXEC"))
                continue;
            const size_t nColon = strArg.find(L':');
            if (nColon != std::wstring::npos && nColon + 1 < strArg.size() &&
                (strArg[nColon + 1] == L'\\' || strArg[nColon + 1] == L'/')) {
                strCandidate = strArg;
            } else if (!strCandidate.empty() && !strArg.empty() && strArg[0] != L'\\' && strArg[0] != L'/') {
                strCandidate += L"\\" + strArg;
            }
        }
        if (strCandidate.empty())
            return std::wstring();
    } else {
        strCandidate = strUninstall;
    }
    const size_t nSlash = strCandidate.rfind(L'\\');
    if (nSlash == std::wstring::npos)
        return std::wstring();
    return strCandidate.substr(0, nSlash + 1);
}

std::wstring NormalizeInstallFolder(const std::wstring& strPath)
{
    std::wstring s = strPath;
    if (!s.empty() && s[0] == L'"') {
        s.erase(0, 1);
        const size_t nQuote = s.rfind(L'"');
        if (nQuote != std::wstring::npos)
            s.resize(nQuote);
    }
    // Remembers the closing backslash before removing it, because the file test below needs to
    // know that it was there. A drive root keeps its backslash.
    const bool bClosed = s.size() > 1 && s.back() == L'\\' && !(s.size() == 3 && s[1] == L':');
    if (bClosed)
        s.pop_back();
    DWORD dwAttributes = 0;
    if (s.empty() || !PlatGetVolFiles()->GetAttributes(s, &dwAttributes))
        return std::wstring();
    if (!(dwAttributes & PLAT_ATTR_DIRECTORY)) {
        // "C:\App\app.exe\" names no file.
        const size_t nSlash = s.rfind(L'\\');
        if (bClosed || nSlash == std::wstring::npos)
            return std::wstring();
        // A file directly in a root leaves only "C:", which Listable then refuses because it lacks
        // ":\".
        if (nSlash + 1 < s.size())
            s.resize(nSlash);
    }
    return s;
}

uint64_t CountSize(const std::wstring& strFolder, bool* pbHoldsSystem)
{
    uint64_t nBytes = 0;
    bool bSystem = false;
    CountInto(PlatGetVolFiles(), strFolder, &nBytes, &bSystem);
    if (pbHoldsSystem)
        *pbHoldsSystem = bSystem;
    return nBytes;
}

// Rounds down to whole KiB but never gives 0: an empty folder and one of 1500 bytes both count as
// 1, and 2048 bytes as 2.
uint64_t CountedKiB(uint64_t nBytes)
{
    return nBytes > 1023 ? nBytes >> 10 : 1;
}

// True for the folder itself and for what lies below it, in any case and with either separator. An
// empty folder contains nothing.
bool PathWithin(const std::wstring& strPath, const std::wstring& strFolder)
{
    const std::wstring p = CanonicalPath(strPath);
    const std::wstring f = CanonicalPath(strFolder);
    if (f.empty() || p.size() < f.size() || p.compare(0, f.size(), f) != 0)
        return false;
    // A shared prefix must end at a separator: c:\apps is not within c:\app. A root already ends
    // in one, so there the prefix is enough.
    return p.size() == f.size() || f.back() == L'\\' || p[f.size()] == L'\\';
}

bool IsProtectedFolder(const std::wstring& strFolder, const std::vector<std::wstring>& vecKnown)
{
    const std::wstring f = CanonicalPath(strFolder);
    // Relative paths, network paths and drive roots count as protected, and the substr calls below
    // can rely on a drive letter and colon.
    if (f.size() < 3 || f[1] != L':' || f[2] != L'\\' || IsDriveRoot(f))
        return true;
    for (const std::wstring& strKnown : vecKnown) {
        const std::wstring k = CanonicalPath(strKnown);
        if (k.size() < 3 || k[1] != L':')
            continue;
        // The same folder on the install folder's letter: a second Windows on
        // D: is as much the system's as the running one.
        const std::wstring strOnDrive = f.substr(0, 2) + k.substr(2);
        // Protects a folder that is a known folder or contains one, since moving it would take the
        // known folder along. With C:\Program Files known, D:\Program Files is protected, but
        // D:\Program Files\App is not by this test.
        if (PathWithin(strOnDrive, f))
            return true;
        // Only for a known folder named "windows" does the protection also reach down to what lies
        // inside it, such as d:\windows\system32.
        const size_t nSlash = k.rfind(L'\\');
        if (nSlash != std::wstring::npos && k.substr(nSlash + 1) == L"windows" && PathWithin(f, strOnDrive))
            return true;
    }
    DWORD dwAttributes = 0;
    // When the attributes cannot be read, the folder counts as not protected.
    return PlatGetVolFiles()->GetAttributes(strFolder, &dwAttributes) && (dwAttributes & PLAT_ATTR_SYSTEM);
}

// ---- the manager ----

void CAppLicationsManager::FreeApplicationList()
{
    // Clear comes before Release because it is what deletes the records. The null pointer makes a
    // second call harmless to the list and a later EnumApplications return early.
    if (m_pList) {
        m_pList->Clear();
        m_pList->Release();
        m_pList = nullptr;
    }
}

DWORD CAppLicationsManager::EnumApplications()
{
    struct Source {
        PlatRegRoot root;
        const wchar_t* pszKey;
        bool b64;
        const char* pszCheck;
    };
    // Order matters: Listable keeps the first record for a folder, so a machine entry wins over a
    // user's, and within each root the 64-bit view over the 32-bit one.
    static const Source s_sources[] = {
        {PlatRegRoot::LocalMachine, kUninstallKey, true,
         "EnumRegApplication(HKEY_LOCAL_MACHINE, REG_APPLICATION_PATH, KEY_READ | KEY_QUERY_VALUE | KEY_WOW64_64KEY)"},
        {PlatRegRoot::LocalMachine, kUninstallKeyWow64, false,
         "EnumRegApplication(HKEY_LOCAL_MACHINE, REG_APPLICATION_PATH_WOW64, KEY_READ | KEY_QUERY_VALUE | "
         "KEY_WOW64_32KEY)"},
        {PlatRegRoot::CurrentUser, kUninstallKey, true,
         "EnumRegApplication(HKEY_CURRENT_USER, REG_APPLICATION_PATH, KEY_READ | KEY_QUERY_VALUE | KEY_WOW64_64KEY)"},
        {PlatRegRoot::CurrentUser, kUninstallKeyWow64, false,
         "EnumRegApplication(HKEY_CURRENT_USER, REG_APPLICATION_PATH_WOW64, KEY_READ | KEY_QUERY_VALUE | "
         "KEY_WOW64_32KEY)"},
    };
    if (!m_pList)
        return 6;  // ERROR_INVALID_HANDLE: the list was freed
    // Withdraws an earlier stop request, so a stop set before this line has no effect on the run.
    m_bStop.store(false);
    // Must be filled before the loop, as Listable checks each folder against it.
    m_vecKnown = PlatGetAppRegistry()->KnownFolders();
    for (const Source& source : s_sources) {
        if (m_bStop.load())
            break;
        ConsoleLine((source.root == PlatRegRoot::LocalMachine ? L"HKEY_LOCAL_MACHINE\\" : L"HKEY_CURRENT_USER\\") +
                    std::wstring(source.pszKey) + L"\n");
        const DWORD dwError = EnumRegApplication(source.root, source.pszKey, source.b64);
        // Many systems have no per-user or 32-bit uninstall key at all.
        if (dwError == ERROR_FILE_NOT_FOUND)
            continue;
        // Any other error ends the run, but records added so far stay in the list.
        if (dwError != 0) {
            ZX_CHECK_FAILED(source.pszCheck, dwError);
            return dwError;
        }
    }
    return 0;
}

DWORD CAppLicationsManager::EnumRegApplication(PlatRegRoot root, const std::wstring& strKey, bool b64BitView)
{
    if (strKey.empty()) {
        ZX_CHECK_FAILED("lpszKeyName && lpszKeyName[0] != 0", 32);
        return 32;
    }
    IPlatAppRegistry* pReg = PlatGetAppRegistry();
    PlatAppKey hKey = nullptr;
    const LONG nOpen = pReg->Open(root, strKey, b64BitView, &hKey);
    if (nOpen != 0) {
        if (nOpen != static_cast<LONG>(ERROR_FILE_NOT_FOUND))
            ZX_CHECK_FAILED("amKey.Open(hKeyParent, lpszKeyName, samDesired)", nOpen);
        return static_cast<DWORD>(nOpen);
    }
    // Any error from EnumSubKey ends the loop, the end of the keys included. The stop flag is
    // looked at between entries only, so a folder being measured is finished first; a stopped run
    // still returns 0.
    for (DWORD i = 0; !m_bStop.load(); ++i) {
        std::wstring strName;
        if (pReg->EnumSubKey(hKey, i, kAppValueUnits, &strName) != 0)
            break;
        // The result is not used: false only means that this entry is not listed, and the next one
        // is read all the same.
        ReadRegApplication(root, strKey + L"\\" + strName, b64BitView);
    }
    pReg->Close(hKey);
    return 0;
}

bool CAppLicationsManager::ReadRegApplication(PlatRegRoot root, const std::wstring& strEntry, bool b64BitView)
{
    IPlatAppRegistry* pReg = PlatGetAppRegistry();
    PlatAppKey hKey = nullptr;
    const LONG nOpen = pReg->Open(root, strEntry, b64BitView, &hKey);
    if (nOpen != 0) {
        ZX_CHECK_FAILED("amKey.Open(hKeyParent, lpszKeyName, samDesired)", nOpen);
        return false;
    }
    // Closes the key on each of the many returns below.
    struct Closer {
        IPlatAppRegistry* p;
        PlatAppKey h;
        ~Closer() { p->Close(h); }
    } closer{pReg, hKey};

    bool bPresent = false;
    const std::wstring strName = ReadText(pReg, hKey, L"DisplayName", &bPresent);
    // An entry without a DisplayName is not listed; one whose name is present but empty passes
    // this test.
    if (!bPresent || ContainsNoCase(strName, L"Kavro Zeltrix"))
        return false;
    DWORD dwSystem = 0;
    if (ReadFourBytes(pReg, hKey, L"SystemComponent", &dwSystem) && dwSystem == 1)
        return false;
    bool bParentKey = false;
    bool bParentName = false;
    ReadText(pReg, hKey, L"ParentKeyName", &bParentKey);
    ReadText(pReg, hKey, L"ParentDisplayName", &bParentName);
    // Marks an entry that belongs to another, such as an update. Both values must be present,
    // whatever they contain; one alone does not exclude the entry.
    if ((bParentKey && bParentName) || ContainsNoCase(strName, L"Microsoft .NET Version Manager"))
        return false;

    // Owned by this function until AddApplication takes it, so each return in between has to
    // delete it.
    auto* pRecord = new AppRecord;
    pRecord->strName = strName;
    pRecord->strVersion = ReadText(pReg, hKey, L"DisplayVersion");
    pRecord->strInstallFolder = ReadText(pReg, hKey, L"InstallLocation");
    pRecord->strIconPath = ParseDisplayIcon(ReadText(pReg, hKey, L"DisplayIcon"), &pRecord->nIconIndex);
    pRecord->strUninstall = ReadText(pReg, hKey, L"UninstallString");
    // The folder is looked for in falling order of directness: InstallLocation, the uninstall
    // command, the icon file. The next source is tried only when the one before gave no text, not
    // when its path turns out not to exist.
    if (pRecord->strInstallFolder.empty())
        pRecord->strInstallFolder = InstallFolderFromUninstall(pRecord->strUninstall);
    if (pRecord->strInstallFolder.empty())
        pRecord->strInstallFolder = pRecord->strIconPath;
    if (!pRecord->strInstallFolder.empty())
        pRecord->strInstallFolder = NormalizeInstallFolder(pRecord->strInstallFolder);
    if (pRecord->strInstallFolder.empty()) {
        delete pRecord;
        return false;
    }
    if (EqualNoCase(strName, L"Microsoft OneDrive")) {
        // Cuts after the 8 letters of the name, so that C:\Apps\OneDrive\24.1 becomes
        // C:\Apps\OneDrive and the whole product counts, not one version's folder. Lowering works
        // character by character, so the position holds for the original text.
        const size_t nAt = AppLower(pRecord->strInstallFolder).find(L"onedrive");
        if (nAt != std::wstring::npos)
            pRecord->strInstallFolder.resize(nAt + 8);
    }
    pRecord->strPublisher = ReadText(pReg, hKey, L"Publisher");
    // Asked before CountSize so that no protected or already listed folder is walked, which could
    // take long.
    if (!Listable(pRecord->strInstallFolder)) {
        delete pRecord;
        return false;
    }
    // The folder is walked whether or not the entry gives its size: a
    // folder the system marked as its own below it makes the whole folder
    // one not to move.
    bool bHoldsSystem = false;
    const uint64_t nBytes = CountSize(pRecord->strInstallFolder, &bHoldsSystem);
    DWORD dwEstimated = 0;
    // EstimatedSize is kept in KiB, the unit CountedKiB gives, so ullSize has one unit either way.
    if (ReadFourBytes(pReg, hKey, L"EstimatedSize", &dwEstimated))
        pRecord->ullSize = dwEstimated;
    else
        pRecord->ullSize = CountedKiB(nBytes);
    if (bHoldsSystem) {
        delete pRecord;
        return false;
    }
    // Takes the record over whether it succeeds or not; it must not be deleted or used here
    // afterwards.
    return AddApplication(pRecord);
}

bool CAppLicationsManager::Listable(const std::wstring& strFolder)
{
    // The path must contain ":\", which keeps out network paths and a bare "C:".
    if (strFolder.find(L":\\") == std::wstring::npos || IsProtectedFolder(strFolder, m_vecKnown))
        return false;
    // An application registered in both views (or twice by its installer)
    // is one folder: listing it twice would move it twice.
    for (size_t i = 0; m_pList->GetAt(i); ++i)
        if (CanonicalPath(m_pList->GetAt(i)->strInstallFolder) == CanonicalPath(strFolder))
            return false;
    return true;
}

bool CAppLicationsManager::AddApplication(AppRecord* pRecord)
{
    // Checks again, so a record that comes by another way than ReadRegApplication obeys the same
    // rules. A refused record is deleted, and the caller's pointer is then dead. The list must
    // exist.
    if (!Listable(pRecord->strInstallFolder)) {
        delete pRecord;
        return false;
    }
    m_pList->Add(pRecord);
    return true;
}

void CAppLicationsManager::PrintApplications()
{
    if (!m_pList)
        return;
    char szLine[64];
    // Walks by index and stops at the null GetAt gives past the end, so a GetFirst/GetNext walk
    // elsewhere keeps its place.
    for (size_t i = 0; AppRecord* p = m_pList->GetAt(i); ++i) {
        std::snprintf(szLine, sizeof(szLine), "%u: ", static_cast<unsigned>(p->dwId));
        ConsoleLine(PlatNarrowToWide(szLine) + p->strName + L"\n");
        for (const std::wstring* s :
             {&p->strVersion, &p->strIconPath, &p->strInstallFolder, &p->strUninstall, &p->strPublisher})
            ConsoleLine(L"     " + *s + L"\n");
        // KiB to whole MiB, rounded down: 1536 prints as 1MB and anything under 1024 as 0MB.
        std::snprintf(szLine, sizeof(szLine), "     %lluMB\n", static_cast<unsigned long long>(p->ullSize / 1024));
        ConsoleLine(PlatNarrowToWide(szLine));
    }
    ConsoleLine(L"-----------------------\n\n");
}
