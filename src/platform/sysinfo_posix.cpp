#include "platform/sysinfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/sysinfo_internal.h"
#include "platform/textconv.h"

namespace {

thread_local DWORD t_dwLastError = 0;

// PRETTY_NAME="Debian GNU/Linux 12 (bookworm)" -> Debian GNU/Linux 12 (bookworm)
std::string ReadOsReleaseName()
{
    for (const char* pszPath : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream f(pszPath);
        std::string line;
        while (std::getline(f, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0)
                continue;
            std::string v = line.substr(12);
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return "Linux";
}

// A "Name:   12345 kB" line of /proc/meminfo, in bytes.
bool ReadMemInfoValue(const std::string& strText, const char* pszName, ULONGLONG* pBytes)
{
    std::string key = std::string("\n") + pszName + ":";
    std::string text = "\n" + strText;
    size_t nPos = text.find(key);
    if (nPos == std::string::npos)
        return false;
    unsigned long long nKb = 0;
    if (std::sscanf(text.c_str() + nPos + key.size(), "%llu", &nKb) != 1)
        return false;
    *pBytes = static_cast<ULONGLONG>(nKb) * 1024u;
    return true;
}

} // namespace

std::wstring PlatGetModulePathReal()
{
    // Read once: the path the program was started from, as Windows gives the
    // path a module was loaded from (every file beside the program asks).
    static const std::wstring s_strPath = [] {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        if (n <= 0)
            return std::wstring();
        return PlatNarrowToWide(std::string(buf, static_cast<size_t>(n)));
    }();
    return s_strPath;
}

void PlatOutputDebugStringSystem(const char* pszText)
{
    // Tests and the console must stay quiet; a developer asks for the stream
    // when starting the program (read once, not at every line of the log).
    static const bool s_bWanted = [] {
        const char* pszWanted = std::getenv("ZELTRIX_DEBUG_OUTPUT");
        return pszWanted && *pszWanted && std::strcmp(pszWanted, "0") != 0;
    }();
    if (s_bWanted)
        std::fputs(pszText, stderr);
}

DWORD PlatGetLastError()
{
    return t_dwLastError;
}

void PlatSetLastError(DWORD dwError)
{
    t_dwLastError = dwError;
}

int PlatGetMemoryStatus(PlatMemoryStatus* pStatus)
{
    *pStatus = {0, 0};
    std::ifstream f("/proc/meminfo");
    if (!f)
        return 0;
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!ReadMemInfoValue(text, "MemTotal", &pStatus->ullTotalPhys))
        return 0;
    if (!ReadMemInfoValue(text, "MemAvailable", &pStatus->ullAvailPhys))
        ReadMemInfoValue(text, "MemFree", &pStatus->ullAvailPhys);
    return 1;
}

int PlatGetOsInfo(PlatOsInfo* pInfo)
{
    *pInfo = PlatOsInfo{};
    utsname un{};
    if (uname(&un) != 0)
        return 0;
    pInfo->strProductName = ReadOsReleaseName();
    pInfo->strVersion = un.release;
    pInfo->strSystemRoot = "/";
    pInfo->strProcessorArch = un.machine;
    long nCpus = sysconf(_SC_NPROCESSORS_ONLN);
    pInfo->strProcessorCount = std::to_string(nCpus > 0 ? nCpus : 1);
    return 1;
}
