#include "engine/report/logfile.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"

namespace {

constexpr size_t kFormatBufferSize = 2048;
constexpr size_t kMaxMessageChars = 1023;
constexpr size_t kMaxModulePathChars = 511;
// Logs kept in the folder, the new one included: the oldest go first. A
// support case needs the last runs; a folder that only grows makes every
// start slower.
constexpr size_t kKeptLogs = 100;
constexpr int kMaxNumberTries = 1000;
// Longest number read from a name: more digits are no file of ours.
constexpr size_t kMaxNumberDigits = 15;

std::wstring LogPath(const std::wstring& strFolder, const std::wstring& strBase, int64_t n)
{
    return strFolder + PLAT_PATH_SEP_W + strBase + std::to_wstring(n) + L".log";
}

// The numbers of the folder's names of the form base + number + ".log", the
// number in decimal without leading zeros (as the logger writes them). Read
// as the listing hands them over: a folder may hold thousands of names.
// A listing with a stop flag ends at the next name once it is set.
struct OldLogScan {
    const std::wstring* pBase;
    const std::atomic<bool>* pStop;
    std::vector<int64_t> vec;

    static bool Name(const wchar_t* pszName, size_t nLen, void* pContext)
    {
        // No static with a destructor here: this runs on the tidying thread,
        // which would register its destruction at exit while the program's
        // exit, holding that list, waits for the thread.
        constexpr std::wstring_view kExt = L".log";
        auto* p = static_cast<OldLogScan*>(pContext);
        if (p->pStop && p->pStop->load(std::memory_order_relaxed))
            return false;
        const std::wstring& strBase = *p->pBase;
        if (nLen <= strBase.size() + kExt.size() || strBase.compare(0, strBase.size(), pszName, strBase.size()) != 0 ||
            kExt.compare(0, kExt.size(), pszName + nLen - kExt.size(), kExt.size()) != 0)
            return true;
        const size_t nFirst = strBase.size();
        const size_t nDigits = nLen - strBase.size() - kExt.size();
        if (nDigits > kMaxNumberDigits || (nDigits > 1 && pszName[nFirst] == L'0'))
            return true;
        int64_t n = 0;
        for (size_t i = nFirst; i < nFirst + nDigits; ++i) {
            const wchar_t ch = pszName[i];
            if (ch < L'0' || ch > L'9')
                return true;
            n = n * 10 + (ch - L'0');
        }
        p->vec.push_back(n);
        return true;
    }
};

// False when pStop was set before the listing was through.
bool OldLogNumbers(const std::wstring& strFolder, const std::wstring& strBase, const std::atomic<bool>* pStop,
                   std::vector<int64_t>* pNumbers)
{
    OldLogScan scan {&strBase, pStop, {}};
    scan.vec.reserve(kKeptLogs);
    PlatListLogFolder(strFolder, &OldLogScan::Name, &scan);
    if (pStop && pStop->load(std::memory_order_relaxed))
        return false;
    *pNumbers = std::move(scan.vec);
    return true;
}

// The numbers of the old logs beyond what is kept beside the new one, oldest
// first. The new log's own number is never among them, even where it sits
// below older ones (a folder with gaps that the counter did not show).
std::vector<int64_t> ExcessNumbers(std::vector<int64_t> vecNumbers, int64_t nCurrent)
{
    vecNumbers.erase(std::remove(vecNumbers.begin(), vecNumbers.end(), nCurrent), vecNumbers.end());
    if (vecNumbers.size() < kKeptLogs)
        return {};
    const size_t nExcess = vecNumbers.size() - (kKeptLogs - 1);
    std::nth_element(vecNumbers.begin(), vecNumbers.begin() + static_cast<ptrdiff_t>(nExcess), vecNumbers.end());
    vecNumbers.resize(nExcess);
    std::sort(vecNumbers.begin(), vecNumbers.end());
    return vecNumbers;
}

// The counter beside the logs: the number the next run's log takes, in
// decimal without leading zeros, ended by a line feed. It spares a start the
// listing of a folder that may hold thousands of old logs.
std::wstring CounterPath(const std::wstring& strFolder, const std::wstring& strBase)
{
    return strFolder + PLAT_PATH_SEP_W + strBase + L".next";
}

// The counter's number; -1 when the file is missing or holds anything else
// (a cut while it was written, a hand edit).
int64_t ReadCounter(const std::wstring& strPath)
{
    FILE* pFile = PlatLogFileOpen(strPath, "rb");
    if (!pFile)
        return -1;
    char buf[kMaxNumberDigits + 2];
    const size_t nGot = std::fread(buf, 1, sizeof(buf), pFile);
    std::fclose(pFile);
    if (nGot < 2 || nGot > kMaxNumberDigits + 1 || buf[nGot - 1] != '\n' || (nGot > 2 && buf[0] == '0'))
        return -1;
    int64_t n = 0;
    for (size_t i = 0; i + 1 < nGot; ++i) {
        if (buf[i] < '0' || buf[i] > '9')
            return -1;
        n = n * 10 + (buf[i] - '0');
    }
    return n;
}

// Writes the counter as one step: the text goes to a file of this run's own
// name (no other run writes it) and is renamed over the counter, so a reader
// finds the old counter or the new one, and a cut leaves at worst a stray
// file that the next listing ignores, or a counter that fails the check.
void WriteCounter(const std::wstring& strPath, int64_t nNext, int64_t nOwn)
{
    const std::wstring strNew = strPath + L"." + std::to_wstring(nOwn);
    FILE* pFile = PlatLogFileOpen(strNew, "wb");
    if (!pFile)
        return;
    const std::string strText = std::to_string(nNext) + "\n";
    const bool bWritten = std::fwrite(strText.data(), 1, strText.size(), pFile) == strText.size();
    if (std::fclose(pFile) == 0 && bWritten && PlatRenameLogFile(strNew, strPath))
        return;
    PlatDeleteLogFile(strNew);
}

bool LogExists(const std::wstring& strFolder, const std::wstring& strBase, int64_t n)
{
    FILE* pFile = PlatLogFileOpen(LogPath(strFolder, strBase, n), "rb");
    if (!pFile)
        return false;
    std::fclose(pFile);
    return true;
}

// The counter's number when the folder agrees with it: the log before it is
// there (the last run's, which the tidying never takes) and its own is not.
// -1 sends the start to the listing.
int64_t CheckedCounter(const std::wstring& strFolder, const std::wstring& strBase)
{
    const int64_t n = ReadCounter(CounterPath(strFolder, strBase));
    if (n < 0 || (n > 0 && !LogExists(strFolder, strBase, n - 1)) || LogExists(strFolder, strBase, n))
        return -1;
    return n;
}

// A line carries the caller's last error only when it names a place in an
// implementation file ("disk.cpp(120)"); a location in a header, or no
// location at all, gets the time prefix alone.
bool IsLocated(const char* pszMessage)
{
    static const char* const s_extensions[] = {".cpp(", ".c(", ".cc(", ".cxx("};
    for (const char* pszExt : s_extensions) {
        if (std::strstr(pszMessage, pszExt))
            return true;
    }
    return false;
}

ZX_PRINTF_FORMAT(1, 2) std::string Format(const char* pszFormat, ...)
{
    char buf[kFormatBufferSize];
    va_list args;
    va_start(args, pszFormat);
    int n = std::vsnprintf(buf, sizeof(buf), pszFormat, args);
    va_end(args);
    if (n < 0)
        return {};
    return buf;
}

std::atomic<ILogFile*> g_pReplacement{nullptr};

CLogFile& RealLog()
{
    // Never destroyed: objects torn down at exit may still log. Its tidying
    // of old logs stops at exit, between two removals.
    static CLogFile* s_pLog = [] {
        auto* pLog = new CLogFile;
        std::atexit([] { RealLog().StopCleanup(); });
        return pLog;
    }();
    return *s_pLog;
}

} // namespace

CLogFile::~CLogFile()
{
    StopCleanup();
}

void CLogFile::ReleaseObject()
{
}

void CLogFile::StartCleanup(const std::wstring& strFolder, const std::wstring& strBase, int64_t nCurrent,
                            std::vector<int64_t> vecNumbers, bool bListed)
{
    // Listed: the folder holds vecNumbers beside the new log. Otherwise the
    // counter gave the number and the thread lists the folder, off the
    // start's path, for what is beyond the bound and for a gap that hid
    // higher numbers from the counter's check.
    if (bListed && vecNumbers.size() < kKeptLogs)
        return;
    std::lock_guard<std::mutex> lock(m_cleanupMutex);
    if (m_cleanup.joinable())
        m_cleanup.join();
    // Off the start's path: the start does not wait for the listing, many
    // thousands of removals, nor for choosing and ordering them. Oldest
    // first, one file at a time, so a stop or a cut anywhere leaves the
    // newest logs and loses only old ones.
    try {
        m_cleanup = std::thread([this, strFolder, strBase, nCurrent, bListed,
                                 vecNumbers = std::move(vecNumbers)]() mutable {
            PlatSetThreadBackground();
            if (!bListed) {
                // Stoppable at every name: at exit a thread of the lowest
                // priority may not have had the processor yet, and the
                // program must not wait for it to list thousands of names.
                if (!OldLogNumbers(strFolder, strBase, &m_bStopCleanup, &vecNumbers))
                    return;
                // A folder with gaps can hold logs above the counter's number:
                // the next start goes on after the highest.
                const auto it = std::max_element(vecNumbers.begin(), vecNumbers.end());
                if (it != vecNumbers.end() && *it > nCurrent)
                    WriteCounter(CounterPath(strFolder, strBase), *it + 1, nCurrent);
            }
            for (int64_t n : ExcessNumbers(std::move(vecNumbers), nCurrent)) {
                if (m_bStopCleanup.load(std::memory_order_relaxed))
                    break;
                PlatDeleteLogFile(LogPath(strFolder, strBase, n));
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the old logs wait for a later start.
    }
}

void CLogFile::StopCleanup()
{
    std::lock_guard<std::mutex> lock(m_cleanupMutex);
    m_bStopCleanup = true;
    if (m_cleanup.joinable())
        m_cleanup.join();
}

void CLogFile::WaitForCleanupForTest()
{
    std::lock_guard<std::mutex> lock(m_cleanupMutex);
    if (m_cleanup.joinable())
        m_cleanup.join();
}

int CLogFile::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hFile)
        return 0;
    FILE* pFile = static_cast<FILE*>(m_hFile);
    std::fflush(pFile);
    std::fclose(pFile);
    m_hFile = nullptr;  // m_bOpenTried stays set: a closed log is never reopened
    return 1;
}

int CLogFile::Write(const char* pszFormat, ...)
{
    // Taken before anything else can change it; restored at the end so that
    // logging never disturbs the caller's error handling.
    const DWORD dwLastError = PlatGetLastError();

    char szMessage[kFormatBufferSize];
    szMessage[0] = '\0';
    if (pszFormat) {
        va_list args;
        va_start(args, pszFormat);
        int n = std::vsnprintf(szMessage, sizeof(szMessage), pszFormat, args);
        va_end(args);
        if (n < 0)
            szMessage[0] = '\0';
    }
    szMessage[kMaxMessageChars] = '\0';

    PlatLocalTime t{};
    PlatGetLocalTime(&t);
    std::string strLine;
    strLine.reserve(64 + kMaxMessageChars);
    if (IsLocated(szMessage))
        strLine = Format("[%-8d]", static_cast<int>(dwLastError));
    strLine += Format("[%04d-%02d-%02d %02d:%02d:%02d] ", t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute,
                      t.nSecond);
    strLine += szMessage;
    strLine += "\r\n";

    int nResult;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PlatOutputDebugString(strLine.c_str());
        if (!m_bOpenTried) {
            m_bOpenTried = true;
            OpenLogFile();
        }
        nResult = WriteRaw(strLine);
    }
    PlatSetLastError(dwLastError);
    return nResult;
}

std::string CLogFile::GetFilePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strPath;
}

void CLogFile::Reset()
{
    StopCleanup();
    m_bStopCleanup = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hFile)
        std::fclose(static_cast<FILE*>(m_hFile));
    m_hFile = nullptr;
    m_bOpenTried = false;
    m_strBaseName.clear();
    m_strPath.clear();
}

int CLogFile::OpenLogFile()
{
    const std::wstring strModule = PlatGetModulePathW();
    size_t nSep = strModule.find_last_of(L"\\/");
    std::wstring strFolder = nSep == std::wstring::npos ? L"." : strModule.substr(0, nSep);
    std::wstring strName = nSep == std::wstring::npos ? strModule : strModule.substr(nSep + 1);
    size_t nDot = strName.rfind(L'.');
    if (nDot != std::wstring::npos)
        strName.erase(nDot);
    if (strName.find(L"Zeltrix") != std::wstring::npos)
        strName = L"kvzx";
    m_strBaseName = PlatWideToNarrow(strName);

    const std::wstring strLogFolder = strFolder + PLAT_PATH_SEP_W + L"log";
    PlatCreateFolder(strLogFolder);

    // The counter beside the logs gives the number; without it, or when the
    // folder disagrees with it, one listing of the folder gives the numbers
    // in use. The new file takes the number after the highest, so numbers
    // follow the runs and the lowest is the oldest; old logs are never
    // appended to or replaced.
    std::vector<int64_t> vecNumbers;
    int64_t nNext = CheckedCounter(strLogFolder, strName);
    const bool bListed = nNext < 0;
    if (bListed) {
        OldLogNumbers(strLogFolder, strName, nullptr, &vecNumbers);
        nNext = vecNumbers.empty() ? 0 : *std::max_element(vecNumbers.begin(), vecNumbers.end()) + 1;
    }
    std::wstring strPath;
    for (int nTries = 0;; ++nTries, ++nNext) {
        // A run started at the same moment may have taken the number since.
        if (nTries >= kMaxNumberTries)
            return 0;
        strPath = LogPath(strLogFolder, strName, nNext);
        FILE* pExisting = PlatLogFileOpen(strPath, "r+b");
        if (!pExisting)
            break;
        std::fclose(pExisting);
    }

    FILE* pFile = PlatLogFileOpen(strPath, "w+b");
    if (!pFile)
        return 0;
    m_hFile = pFile;
    m_strPath = PlatWideToNarrow(strPath);
    WriteRaw("Zeltrix log is as follows:\r\n\r\n");
    WriteSystemInfo();
    WriteCounter(CounterPath(strLogFolder, strName), nNext + 1, nNext);
    // Only once the new log is there: a start that cannot log keeps the old ones.
    StartCleanup(strLogFolder, strName, nNext, std::move(vecNumbers), bListed);
    return 1;
}

void CLogFile::WriteSystemInfo()
{
    std::string strModule = PlatGetModulePathA();
    if (strModule.size() > kMaxModulePathChars)
        strModule.resize(kMaxModulePathChars);

    PlatOsInfo os;
    if (!PlatGetOsInfo(&os))
        return;
    PlatLocalTime t{};
    PlatGetLocalTime(&t);
    PlatMemoryStatus mem{};
    PlatGetMemoryStatus(&mem);

    std::string strBlock;
    strBlock += "====================== System Information ======================\r\n";
    strBlock += Format("Module Path: %s\r\n", strModule.c_str());
    strBlock += Format("Product Name: %s\r\n", os.strProductName.c_str());
    strBlock += Format("Service Package: %s\r\n", os.strServicePack.c_str());
    strBlock += Format("OS Version: %s\r\n", os.strVersion.c_str());
    strBlock += Format("Total Memory: %d MB\r\n", static_cast<int>(mem.ullTotalPhys >> 20));
    strBlock += Format("Available Memory: %d MB\r\n", static_cast<int>(mem.ullAvailPhys >> 20));
    strBlock += Format("System Root: %s\r\n", os.strSystemRoot.c_str());
    strBlock += Format("Processor Architecture: %s\r\n", os.strProcessorArch.c_str());
    strBlock += Format("Processor Number: %s\r\n", os.strProcessorCount.c_str());
    strBlock += Format("Current Time: %d-%d-%d %d:%d:%d\r\n", t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute,
                       t.nSecond);
    strBlock += "================================================================\r\n\r\n";
    WriteRaw(strBlock);
}

int CLogFile::WriteRaw(const std::string& strText)
{
    if (!m_hFile)
        return 0;
    // Only this log writes its file, and every write ends flushed at the end
    // of it: no seek first (on a stream open for update a seek to the end
    // asks the file's size and reads its last block back, three calls for
    // each line of a start that logs some hundred).
    FILE* pFile = static_cast<FILE*>(m_hFile);
    if (std::fwrite(strText.data(), 1, strText.size(), pFile) != strText.size())
        return 0;
    // Nothing waits in memory: the file holds every line written before a crash.
    return std::fflush(pFile) == 0 ? 1 : 0;
}

ILogFile* GetObjectLog()
{
    ILogFile* p = g_pReplacement.load(std::memory_order_acquire);
    return p ? p : &RealLog();
}

ILogFile* SetObjectLog(ILogFile* pLog)
{
    return g_pReplacement.exchange(pLog, std::memory_order_acq_rel);
}

void ResetObjectLogForTest()
{
    RealLog().Reset();
}

const char* LogLocation(const char* pszPath, int nLine)
{
    // A few buffers per thread, used in turn: a text stays valid while the
    // same thread builds the rest of its line, and no other thread touches it.
    constexpr int kBuffers = 8;
    // Evaluated before Write takes the caller's last error: a thread's first
    // use of its buffers (thread-local storage set up on demand under
    // mingw-w64) must not clear it.
    const DWORD dwLastError = PlatGetLastError();
    thread_local char t_szBuffers[kBuffers][128];
    thread_local unsigned t_nNext = 0;
    char* pszBuffer = t_szBuffers[t_nNext++ % kBuffers];

    const char* pszName = pszPath ? pszPath : "";
    for (const char* p = pszName; *p; ++p) {
        if (*p == '\\' || *p == '/')
            pszName = p + 1;
    }
    std::snprintf(pszBuffer, 128, "%s(%d)", pszName, nLine);
    PlatSetLastError(dwLastError);
    return pszBuffer;
}
