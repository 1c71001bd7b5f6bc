#include "services/diskhelp.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <thread>

#include "baselib/filectl.h"
#include "platform/osenv.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "platform/volfiles.h"

namespace {

constexpr size_t kLogNameChars = 511;
constexpr size_t kLogLineChars = 4096;  // the longest line and its terminator

struct LogSettings {
    std::mutex mutex;
    std::string strFile;
    bool bFile = false;
    bool bDebug = false;
};

LogSettings& Settings()
{
    static LogSettings settings;
    return settings;
}

}  // namespace

bool ListFolderTree(const std::wstring& strRoot, std::vector<std::wstring>* pFiles,
                    std::vector<std::wstring>* pRelative)
{
    pFiles->clear();
    pRelative->clear();
    if (strRoot.empty())
        return true;
    NQBASE_STATIC::FileControl files;
    if (!files.FindFiles(strRoot, pFiles, pRelative)) {
        pFiles->clear();
        pRelative->clear();
    }
    return true;
}

void ToUpperAscii(std::wstring* pText)
{
    for (wchar_t& ch : *pText)
        if (ch >= L'a' && ch <= L'z')
            ch = static_cast<wchar_t>(ch - L'a' + L'A');
}

void ToLowerAscii(std::wstring* pText)
{
    for (wchar_t& ch : *pText)
        if (ch >= L'A' && ch <= L'Z')
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
}

bool WideToAnsiString(const std::wstring& strText, std::string* pOut)
{
    if (strText.empty())
        return false;
    *pOut = PlatWideToNarrow(strText);
    return true;
}

bool FileExists(const std::wstring& strPath)
{
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dw = 0;
    if (strPath.empty() || !pFiles->GetAttributes(strPath, &dw) || (dw & PLAT_ATTR_DIRECTORY))
        return false;
    PlatVolFile hFile = pFiles->OpenRead(strPath);
    if (!hFile)
        return false;
    pFiles->Close(hFile);
    return true;
}

void SetLogFileName(const char* pszPath)
{
    if (!pszPath)
        return;
    std::string str(pszPath);
    if (str.size() > kLogNameChars)
        str.resize(kLogNameChars);
    std::lock_guard<std::mutex> lock(Settings().mutex);
    Settings().strFile = str;
}

void EnableFileLog()
{
    std::lock_guard<std::mutex> lock(Settings().mutex);
    Settings().bFile = true;
}

void EnableDebugOutput()
{
    std::lock_guard<std::mutex> lock(Settings().mutex);
    Settings().bDebug = true;
}

void ResetLogSettingsForTest()
{
    std::lock_guard<std::mutex> lock(Settings().mutex);
    Settings().strFile.clear();
    Settings().bFile = false;
    Settings().bDebug = false;
}

std::string BuildSystemInfoHeader()
{
    std::string str = "[SystemInfo]\r\n";
    PlatOsVersion version;
    if (!PlatGetOsEnv()->GetVersionEx(&version, true))
        version = PlatOsVersion();
    char szLine[128];
    std::snprintf(szLine, sizeof(szLine), "Version = %lu.%lu.%lu\r\n", static_cast<unsigned long>(version.dwMajor),
                  static_cast<unsigned long>(version.dwMinor), static_cast<unsigned long>(version.dwBuild));
    str += szLine;
    str += PlatGetOsEnv()->HasWow64Directory() ? "SystemType = 64Bit\r\n" : "SystemType = 32Bit\r\n";
    std::snprintf(szLine, sizeof(szLine), "NumberOfProcessors: = %u\r\n", std::thread::hardware_concurrency());
    str += szLine;
    str += "\r\n\r\n";
    return str;
}

bool WriteLog(const std::string& strLine)
{
    LogSettings& settings = Settings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    const std::wstring strFile = PlatNarrowToWide(settings.strFile.empty() ? std::string("LogInfo.log") : settings.strFile);
    FILE* pFile = PlatFileOpen(strFile, "r+b");
    if (!pFile)
        pFile = PlatFileOpen(strFile, "w+b");
    if (!pFile)
        return false;
    bool bOk = std::fseek(pFile, 0, SEEK_END) == 0;
    const long nSize = bOk ? std::ftell(pFile) : -1;
    if (nSize < 0) {
        std::fclose(pFile);
        return false;
    }
    std::string strText = nSize == 0 ? BuildSystemInfoHeader() : std::string();
    strText += strLine;
    strText += "\r\n";
    bOk = std::fwrite(strText.data(), 1, strText.size(), pFile) == strText.size();
    bOk = std::fclose(pFile) == 0 && bOk;
    return bOk;
}

bool WriteLogW(const std::wstring& strLine)
{
    return WriteLog(PlatWideToNarrow(strLine));
}

void LogPrintf(const char* pszFormat, ...)
{
    char szLine[kLogLineChars];
    va_list args;
    va_start(args, pszFormat);
    const int nLength = std::vsnprintf(szLine, sizeof(szLine), pszFormat, args);
    va_end(args);
    if (nLength < 0 || static_cast<size_t>(nLength) >= kLogLineChars)
        return;
    bool bDebug = false;
    bool bFile = false;
    {
        std::lock_guard<std::mutex> lock(Settings().mutex);
        bDebug = Settings().bDebug;
        bFile = Settings().bFile;
    }
    if (bDebug)
        PlatOutputDebugString(szLine);
    if (bFile)
        WriteLog(szLine);
}

void LogPrintfW(const wchar_t* pszFormat, ...)
{
    // One character more than a line may hold: formatters differ in what
    // they do with a text that does not fit (fail, or cut it), so the length
    // is measured on what they leave.
    wchar_t szLine[kLogLineChars + 1];
    szLine[0] = 0;
    va_list args;
    va_start(args, pszFormat);
    const int nResult = std::vswprintf(szLine, kLogLineChars + 1, pszFormat, args);
    va_end(args);
    szLine[kLogLineChars] = 0;
    if (nResult < 0 || std::wcslen(szLine) >= kLogLineChars)
        return;
    bool bDebug = false;
    bool bFile = false;
    {
        std::lock_guard<std::mutex> lock(Settings().mutex);
        bDebug = Settings().bDebug;
        bFile = Settings().bFile;
    }
    if (bDebug)
        PlatOutputDebugString(PlatWideToNarrow(szLine).c_str());
    if (bFile)
        WriteLogW(szLine);
}
