#include "services/appcfg.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <vector>

#include "engine/lang/translang.h"
#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "platform/osenv.h"
#include "platform/plainfile.h"
#include "platform/profile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "services/siblings.h"

namespace {

constexpr size_t kWideLineUnits = 4096;
constexpr size_t kAnsiLineBytes = 8192;

// Process-wide answers, each written once on first use.
std::mutex g_mutex;
int g_nChinese = -1;
std::wstring g_strXid;
bool g_bJqmFound = false;
std::wstring g_strJqmPath;

bool IsGivenAsIs(const std::wstring& strFile)
{
    return strFile.find(L':') != std::wstring::npos || (!strFile.empty() && strFile[0] == L'\\') ||
           (strFile.size() > 1 && strFile[1] == L'\\') || (!strFile.empty() && strFile[0] == PLAT_PATH_SEP_W);
}

std::wstring TrimLeft(const std::wstring& str)
{
    size_t n = 0;
    while (n < str.size() && (str[n] == L' ' || str[n] == L'\t'))
        ++n;
    return str.substr(n);
}

// The lines of a file as ReadIniLineValue reads them: UTF-16LE after a
// byte-order mark, else narrow bytes; each line cut at its own limit.
bool ReadLines(const std::wstring& strPath, std::vector<std::wstring>* pLines, bool* pUtf16)
{
    FILE* f = PlatFileOpen(strPath, "rb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    *pUtf16 = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    if (*pUtf16) {
        *pLines = SplitLangLines(bytes);
        return true;
    }
    size_t nPos = 0;
    while (nPos < bytes.size()) {
        size_t nEnd = nPos;
        while (nEnd < bytes.size() && nEnd - nPos < kAnsiLineBytes) {
            if (bytes[nEnd++] == '\n')
                break;
        }
        std::string strLine(reinterpret_cast<const char*>(bytes.data()) + nPos, nEnd - nPos);
        nPos = nEnd;
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
            strLine.pop_back();
        pLines->push_back(PlatNarrowToWide(strLine));
    }
    return true;
}

bool OpensSection(const std::wstring& strLine, std::wstring* pName)
{
    const std::wstring str = TrimLeft(strLine);
    if (str.empty() || str[0] != L'[')
        return false;
    const size_t nClose = str.find(L']');
    *pName = str.substr(1, nClose == std::wstring::npos ? std::wstring::npos : nClose - 1);
    return true;
}

bool SameText(const std::wstring& a, const wchar_t* b)
{
    if (a.size() != std::wcslen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    }
    return true;
}

// cfg.ini's LANGUAGE value; false when cfg.ini cannot be opened.
bool LanguageValue(std::wstring* pValue)
{
    return ReadIniLineValue(L"cfg.ini", L"LANGUAGE", pValue, L"Language") != FALSE;
}

std::string ProgramFileA(const char* pszFile)
{
    return PlatWideToNarrow(BesideProgram(PlatNarrowToWide(pszFile ? pszFile : "")));
}

std::wstring CommonXidFile()
{
    const std::wstring strCommon = PlatGetOsEnv()->GetCommonAppDataFolder();
    if (strCommon.empty())
        return std::wstring();
    return strCommon + PLAT_PATH_SEP_W + L"RIRUVUR" + PLAT_PATH_SEP_W + L"xid.ini";
}

BOOL SiblingExists(const wchar_t* pszName, wchar_t* pszPath)
{
    const std::wstring strPath = BesideProgram(pszName);
    if (!PlatPathExists(strPath))
        return FALSE;
    if (pszPath && strPath.size() < MAX_PATH)
        std::wmemcpy(pszPath, strPath.c_str(), strPath.size() + 1);
    return TRUE;
}

} // namespace

BOOL GetModuleDir(void*, wchar_t* pszBuffer, size_t nCapacity)
{
    if (!pszBuffer) {
        ZX_CHECK_FAILED("pDir!=NULL", 0);
        return FALSE;
    }
    const std::wstring strDir = PlatGetModuleFolderW();
    if (strDir.empty()) {
        ZX_CHECK_FAILED("dwLen!=0", 0);
        return FALSE;
    }
    if (strDir.size() >= MAX_PATH || strDir.size() >= nCapacity) {
        ZX_CHECK_FAILED("Length>dwLen", 0);
        return FALSE;
    }
    std::wmemcpy(pszBuffer, strDir.c_str(), strDir.size() + 1);
    return TRUE;
}

std::wstring BesideProgram(const std::wstring& strName)
{
    std::wstring str = strName;
    for (wchar_t& ch : str) {
        if (ch == L'\\')
            ch = PLAT_PATH_SEP_W;
    }
    return PlatGetModuleFolderW() + PLAT_PATH_SEP_W + str;
}

const char* GetCfgIniPathA()
{
    thread_local char s_szPath[512];
    const std::string str = ProgramFileA("cfg.ini");
    if (str.size() >= sizeof(s_szPath))
        return nullptr;
    std::memcpy(s_szPath, str.c_str(), str.size() + 1);
    return s_szPath;
}

BOOL ReadIniLineValue(const wchar_t* pszFile, const wchar_t* pszKey, std::wstring* pOut, const wchar_t* pszSection)
{
    if (!pszFile || !pszKey || !pOut)
        return FALSE;
    const std::wstring strFile = pszFile;
    const std::wstring strPath = IsGivenAsIs(strFile) ? strFile : BesideProgram(strFile);
    std::vector<std::wstring> vecLines;
    bool bUtf16 = false;
    if (!ReadLines(strPath, &vecLines, &bUtf16))
        return FALSE;
    // The key counts only at the start of a line, so "XLANGUAGE=" is not "LANGUAGE=".
    const std::wstring strPattern = std::wstring(pszKey) + L"=";
    bool bInSection = pszSection == nullptr;
    for (const std::wstring& strLine : vecLines) {
        std::wstring strName;
        if (pszSection && OpensSection(strLine, &strName)) {
            bInSection = SameText(strName, pszSection);
            continue;
        }
        if (!bInSection)
            continue;
        const std::wstring str = TrimLeft(bUtf16 ? strLine : strLine.substr(0, kAnsiLineBytes));
        if (str.compare(0, strPattern.size(), strPattern) != 0)
            continue;
        *pOut = str.substr(strPattern.size(), bUtf16 ? kWideLineUnits : kAnsiLineBytes);
        while (!pOut->empty() && (pOut->back() == L'\n' || pOut->back() == L'\r'))
            pOut->pop_back();
        return TRUE;
    }
    pOut->clear();
    return TRUE;
}

BOOL GetLanguageName(std::wstring* pOut)
{
    std::wstring strValue;
    if (!LanguageValue(&strValue))
        return TRUE;
    const size_t nSlash = strValue.rfind(L'\\');
    const size_t nDot = strValue.rfind(L'.');
    if (nSlash == std::wstring::npos || nDot == std::wstring::npos || nDot < nSlash)
        return FALSE;
    if (pOut)
        *pOut = strValue.substr(nSlash + 1, nDot - nSlash - 1);
    return TRUE;
}

BOOL IsLanguage(const wchar_t* pszCode)
{
    std::wstring strValue;
    if (!LanguageValue(&strValue))
        return TRUE;
    return pszCode && strValue.find(std::wstring(L"\\") + pszCode) != std::wstring::npos ? TRUE : FALSE;
}

BOOL IsChineseLanguage()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_nChinese < 0) {
        std::wstring strValue;
        g_nChinese = !LanguageValue(&strValue) || strValue.find(L"\\cn") != std::wstring::npos ? 1 : 0;
    }
    return g_nChinese ? TRUE : FALSE;
}

void ResetLanguageCacheForTest()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_nChinese = -1;
}

BOOL IsAqtSet()
{
    return PlatProfileGetInt(BesideProgram(L"cfg.ini"), L"Other", L"aqt", 0) == 1 ? TRUE : FALSE;
}

// The Windows 11 offer's two flags live in win11.ini beside the program;
// a missing file or key means the offer is still due (1).
void SetWin11Auto(int nValue)
{
    PlatProfileWriteString(BesideProgram(L"win11.ini"), L"Win11", L"Auto", std::to_wstring(nValue));
}

void SetWin11Manual(int nValue)
{
    PlatProfileWriteString(BesideProgram(L"win11.ini"), L"Win11", L"Manual", std::to_wstring(nValue));
}

int GetWin11Auto()
{
    return PlatProfileGetInt(BesideProgram(L"win11.ini"), L"Win11", L"Auto", 1);
}

int GetWin11Manual()
{
    return PlatProfileGetInt(BesideProgram(L"win11.ini"), L"Win11", L"Manual", 1);
}

void CopyConfigToX64Dir()
{
    for (const wchar_t* pszName : {L"cfg.ini", L"Upgrade.dat"}) {
        const std::wstring strTarget = BesideProgram(std::wstring(L"x64\\") + pszName);
        PlatDeleteFile(strTarget);
        PlatCopyFile(BesideProgram(pszName), strTarget, false);
    }
}

BOOL AppendInfoCode(int32_t nCode)
{
    FILE* f = PlatFileOpen(BesideProgram(L"info.ini"), "ab");
    if (!f)
        return FALSE;
    char sz[16];
    const int n = std::snprintf(sz, sizeof(sz), "%d,", static_cast<int>(nCode));
    const bool bOk = std::fwrite(sz, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
    return std::fclose(f) == 0 && bOk ? TRUE : FALSE;
}

void MoveXidIni()
{
    const std::wstring strLocal = BesideProgram(L"xid.ini");
    const std::wstring strCommon = CommonXidFile();
    if (strCommon.empty())
        return;
    PlatCreateFolder(strCommon.substr(0, strCommon.rfind(PLAT_PATH_SEP_W)));
    const std::wstring strXid = PlatProfileGetString(strCommon, L"Xid", L"xid", L"");
    if (!strXid.empty()) {
        if (!PlatPathExists(strCommon))
            PlatCopyFile(strLocal, strCommon, true);
        PlatDeleteFile(strLocal);
    } else if (PlatCopyFile(strLocal, strCommon, false)) {
        PlatDeleteFile(strLocal);
    }
}

std::wstring GetInstallXid()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_strXid.empty())
        return g_strXid;
    std::wstring strFile = CommonXidFile();
    if (strFile.empty() || !PlatPathExists(strFile))
        strFile = BesideProgram(L"xid.ini");
    g_strXid = PlatProfileGetString(strFile, L"Xid", L"xid", L"");
    if (g_strXid.size() > 259)
        g_strXid.resize(259);
    return g_strXid;
}

void ResetInstallXidForTest()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_strXid.clear();
}

int GetZxIniInt(const char* pszFile, const char* pszKey)
{
    const std::wstring strPath = PlatNarrowToWide(ProgramFileA(pszFile));
    if (!pszKey || !PlatPathExists(strPath))
        return 0;
    return PlatProfileGetInt(strPath, L"ZX", PlatNarrowToWide(pszKey).c_str(), 0);
}

BOOL WriteZxIniString(const char* pszFile, const char* pszKey, const char* pszValue, const char* pszSection)
{
    const std::wstring strPath = PlatNarrowToWide(ProgramFileA(pszFile));
    if (!pszKey || !PlatPathExists(strPath))
        return FALSE;
    const std::wstring strSection = PlatNarrowToWide(pszSection ? pszSection : "ZX");
    return PlatProfileWriteString(strPath, strSection.c_str(), PlatNarrowToWide(pszKey).c_str(),
                                  PlatNarrowToWide(pszValue ? pszValue : ""))
               ? TRUE
               : FALSE;
}

int GetZxIniString(const char* pszFile, const char* pszKey, char* pszOut, size_t nSize, const char* pszSection)
{
    const std::wstring strPath = PlatNarrowToWide(ProgramFileA(pszFile));
    if (!PlatPathExists(strPath))
        return -1;
    if (!pszKey || !pszOut || nSize == 0)
        return 0;
    const std::wstring strSection = PlatNarrowToWide(pszSection ? pszSection : "ZX");
    std::string str = PlatWideToNarrow(PlatProfileGetString(strPath, strSection.c_str(), PlatNarrowToWide(pszKey).c_str(), L""));
    if (str.size() >= nSize)
        str.resize(nSize - 1);
    std::memcpy(pszOut, str.c_str(), str.size() + 1);
    return static_cast<int>(str.size());
}

BOOL HasExtendWizardTool()
{
    return SiblingExists(kExtendWizardFile, nullptr);
}

BOOL HasJQMTool()
{
    return SiblingExists(kJqmRelativePath, nullptr);
}

BOOL HasDynDiskConverterTool(wchar_t* pszPath)
{
    return SiblingExists(kDynDiskConverterFile, pszPath);
}

BOOL HasWinToGoTool(wchar_t* pszPath)
{
    return SiblingExists(kWinToGoCreatorFile, pszPath);
}

BOOL HasNtfsToFat32Tool(wchar_t* pszPath)
{
    return SiblingExists(kNtfsToFat32File, pszPath);
}

void FindJQMProgram()
{
    static const wchar_t* const s_keys[] = {
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quilbrook JQM Free",
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quilbrook JQM Pro",
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quilbrook JQM Server",
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quilbrook JQM Technician",
    };
    bool bFound = false;
    std::wstring strPath;
    for (const wchar_t* pszKey : s_keys) {
        std::wstring strLocation;
        if (PlatGetOsEnv()->ReadMachineString(pszKey, L"InstallLocation", &strLocation) == 1 && !strLocation.empty()) {
            bFound = true;
            strPath = strLocation + kJqmFile;
        }
    }
    if (!bFound) {
        const std::wstring strLocal = BesideProgram(kJqmRelativePath);
        if (PlatPathExists(strLocal)) {
            bFound = true;
            strPath = strLocal;
        }
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_bJqmFound = bFound;
    g_strJqmPath = strPath;
}

BOOL IsJQMFound()
{
    return g_bJqmFound ? TRUE : FALSE;
}

const std::wstring& GetJQMPath()
{
    return g_strJqmPath;
}

std::wstring CommandLineProgram(const std::wstring& strCommandLine)
{
    size_t n = 0;
    while (n < strCommandLine.size() && (strCommandLine[n] == L' ' || strCommandLine[n] == L'\t'))
        ++n;
    if (n < strCommandLine.size() && strCommandLine[n] == L'"') {
        const size_t nClose = strCommandLine.find(L'"', n + 1);
        return strCommandLine.substr(n + 1, nClose == std::wstring::npos ? std::wstring::npos : nClose - n - 1);
    }
    size_t nEnd = n;
    while (nEnd < strCommandLine.size() && strCommandLine[nEnd] != L' ' && strCommandLine[nEnd] != L'\t')
        ++nEnd;
    return strCommandLine.substr(n, nEnd - n);
}

BOOL GetStovianExePath(wchar_t* pszPath)
{
    if (!pszPath) {
        ZX_CHECK_FAILED("pDir!=NULL", 0);
        return FALSE;
    }
    std::wstring strUninstall;
    const int nRead = PlatGetOsEnv()->ReadMachineString(
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KAVRO Stovian", L"UninstallString", &strUninstall);
    if (nRead < 0) {
        ZX_CHECK_FAILED("RegOpenKeyEx(HKEY_LOCAL_MACHINE, KAVRO Stovian)", 0);
        return FALSE;
    }
    if (nRead == 0) {
        ZX_CHECK_FAILED("RegQueryValueEx(UninstallString)", 0);
        return FALSE;
    }
    // The uninstall string is a command line: its program may be quoted and
    // followed by arguments, whose backslashes must not choose the folder.
    const std::wstring strProgram = CommandLineProgram(strUninstall);
    const size_t nSlash = strProgram.rfind(L'\\');
    if (nSlash == std::wstring::npos) {
        ZX_CHECK_FAILED("i>=0", 0);
        return FALSE;
    }
    const std::wstring strExe = strProgram.substr(0, nSlash) + L"\\" + kStovianFile;
    if (!PlatPathExists(strExe)) {
        ZX_CHECK_FAILED("GetFileAttributes(pwszABPath)!=INVALID_FILE_ATTRIBUTES", 0);
        return FALSE;
    }
    if (strExe.size() >= MAX_PATH)
        return FALSE;
    std::wmemcpy(pszPath, strExe.c_str(), strExe.size() + 1);
    return TRUE;
}
