#include "baselib/debugctl.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <thread>

#include "ondisk/utf16le.h"
#include "platform/clock.h"
#include "platform/osenv.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"

namespace NQBASE_STATIC {

namespace {

constexpr size_t MAX_TEXT_CHARS = 4095;
constexpr size_t MAX_FORMATTED_CHARS = 1u << 20;
constexpr uint8_t SCRAMBLE_BYTE = 0x5A;

std::wstring TimeStamp()
{
    PlatLocalTime t {};
    PlatGetLocalTime(&t);
    wchar_t sz[64];
    std::swprintf(sz, 64, L"[%04d-%02d-%02d %02d:%02d:%02d]", t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute,
                  t.nSecond);
    return sz;
}

std::wstring LogFolderPath()
{
    std::wstring strFolder;
    DebugControl::GetModuleDir(&strFolder);
    const std::wstring strLog = strFolder + L"Log";
    PlatCreateFolder(strLog);
    return strLog + static_cast<wchar_t>(PLAT_PATH_SEP_W);
}

}  // namespace

void ScrambleBytes(uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0)
            p[i] ^= SCRAMBLE_BYTE;
    }
}

std::wstring DebugLogHeader()
{
    PlatOsVersion v;
    PlatGetOsEnv()->GetVersionEx(&v, false);
    WORD nArch = 0xFFFF;
    PlatGetOsEnv()->GetNativeArchitecture(&nArch);
    wchar_t sz[256];
    std::swprintf(sz, 256, L"[SystemInfo]\r\nVersion = %u.%u.%u\r\nSystemType = %ls\r\nNumberOfProcessors = %u\r\n",
                  static_cast<unsigned>(v.dwMajor), static_cast<unsigned>(v.dwMinor), static_cast<unsigned>(v.dwBuild),
                  DebugControl::GetWow64Dir() ? L"64Bit" : L"32Bit", std::thread::hardware_concurrency());
    std::wstring str = sz;
    if (nArch == 0)
        str += L"ProcessorArchitecture = x86\r\n";
    else if (nArch == 6)
        str += L"ProcessorArchitecture = ia64\r\n";
    else if (nArch == 9)
        str += L"ProcessorArchitecture = amd64\r\n";
    return str + L"\r\n\r\n";
}

DebugControl::DebugControl()
{
    m_strPath = LogFolderPath() + L"Dbg.log";
}

bool DebugControl::GetModuleDir(std::wstring* pFolder)
{
    const std::wstring strPath = PlatGetModulePathW();
    const size_t nSep = strPath.find_last_of(L"\\/");
    if (nSep == std::wstring::npos)
        return false;
    *pFolder = strPath.substr(0, nSep + 1);
    return true;
}

bool DebugControl::GetWow64Dir()
{
    return PlatGetOsEnv()->HasWow64Directory();
}

void DebugControl::SetLogPath(const std::wstring& strPath)
{
    m_strPath = strPath.substr(0, 511);
}

void DebugControl::SetLogFile(const std::wstring& strName)
{
    SetLogPath(LogFolderPath() + strName);
}

void DebugControl::Write(const wchar_t* pszFormat, ...)
{
    std::vector<wchar_t> buf(MAX_TEXT_CHARS + 1);
    int n = -1;
    // The whole text is formatted first, so that the cut below is a clean 4095 characters.
    for (;;) {
        va_list args;
        va_start(args, pszFormat);
        n = std::vswprintf(buf.data(), buf.size(), pszFormat, args);
        va_end(args);
        if (n >= 0 || buf.size() >= MAX_FORMATTED_CHARS)
            break;
        buf.resize(buf.size() * 2);
    }
    if (n < 0)
        n = static_cast<int>(std::wcslen(buf.data()));
    std::wstring strText(buf.data(), static_cast<size_t>(n));
    if (strText.size() > MAX_TEXT_CHARS)
        strText.resize(MAX_TEXT_CHARS);
    Send(TimeStamp() + strText);
}

void DebugControl::WriteError(const std::wstring& strText, int nLine)
{
    const DWORD nError = PlatGetLastError();
    std::wstring strLine = TimeStamp() + L"(" + strText + L")Line:" + std::to_wstring(nLine) +
                           L" ErrorCode:" + std::to_wstring(static_cast<int>(nError)) + L"\r\n";
    Send(strLine.substr(0, MAX_TEXT_CHARS));
}

void DebugControl::Send(const std::wstring& strLine)
{
    if (m_bDebugger)
        PlatOutputDebugString(PlatWideToUtf8(strLine).c_str());
    if (m_bFile)
        AppendToFile(strLine);
    if (m_bConsole) {
        const std::string strOut = PlatWideToUtf8(strLine);
        std::fwrite(strOut.data(), 1, strOut.size(), stdout);
        std::fflush(stdout);
    }
}

bool DebugControl::AppendToFile(const std::wstring& strLine)
{
    FILE* f = PlatLogFileOpen(m_strPath, "r+b");
    if (!f)
        f = PlatLogFileOpen(m_strPath, "w+b");
    if (!f)
        return false;
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return false;
    }
    const long nSize = std::ftell(f);
    if (nSize < 0) {
        std::fclose(f);
        return false;
    }
    std::vector<uint8_t> bytes = Utf16LeEncode(nSize == 0 ? DebugLogHeader() + strLine : strLine);
    if (m_bScramble)
        ScrambleBytes(bytes.data(), bytes.size());
    const bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && bOk;
}

}  // namespace NQBASE_STATIC
