#include "engine/report/logfile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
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
struct OldLogScan {
    const std::wstring* pBase;
    std::vector<int64_t> vec;

    static bool Name(const wchar_t* pszName, size_t nLen, void* pContext)
    {
        constexpr std::wstring_view kExt = L".log";
        auto* p = static_cast<OldLogScan*>(pContext);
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

void OldLogNumbers(const std::wstring& strFolder, const std::wstring& strBase, std::vector<int64_t>* pNumbers)
{
    OldLogScan scan {&strBase, {}};
    scan.vec.reserve(kKeptLogs);
    PlatListLogFolder(strFolder, &OldLogScan::Name, &scan);
    *pNumbers = std::move(scan.vec);
}

// The counter beside the logs: the number the next run's log takes and,
// after a space, the lowest number an old log may still have, each in decimal
// without leading zeros, ended by a line feed. It spares a start the search
// for the numbers in use, and the tidying too: what is beyond the bound goes
// by name from the low mark up. A counter of the next number alone (an
// older program wrote it) is read with no mark, which the tidying finds.
std::wstring CounterPath(const std::wstring& strFolder, const std::wstring& strBase)
{
    return strFolder + PLAT_PATH_SEP_W + strBase + L".next";
}

struct LogCounter {
    int64_t nNext = -1;  // -1: no counter to trust
    int64_t nLow = -1;   // -1: no mark; the tidying finds the lowest
};

// One decimal number without leading zeros, all of [p, pEnd); -1 otherwise.
int64_t CounterNumber(const char* p, const char* pEnd)
{
    const size_t nDigits = static_cast<size_t>(pEnd - p);
    if (nDigits == 0 || nDigits > kMaxNumberDigits || (nDigits > 1 && *p == '0'))
        return -1;
    int64_t n = 0;
    for (; p < pEnd; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

// The counter as written; nNext -1 when the file is missing or holds
// anything else (a cut while it was written, a hand edit, a mark above the
// next number).
LogCounter ReadCounter(const std::wstring& strPath)
{
    LogCounter counter;
    FILE* pFile = PlatLogFileOpen(strPath, "rb");
    if (!pFile)
        return counter;
    char buf[2 * kMaxNumberDigits + 3];
    const size_t nGot = std::fread(buf, 1, sizeof(buf), pFile);
    std::fclose(pFile);
    if (nGot < 2 || nGot >= sizeof(buf) || buf[nGot - 1] != '\n')
        return counter;
    const char* pEnd = buf + nGot - 1;
    const char* pSpace = static_cast<const char*>(std::memchr(buf, ' ', nGot - 1));
    const int64_t nNext = CounterNumber(buf, pSpace ? pSpace : pEnd);
    const int64_t nLow = pSpace ? CounterNumber(pSpace + 1, pEnd) : -1;
    if (nNext < 0 || (pSpace && (nLow < 0 || nLow > nNext)))
        return counter;
    counter.nNext = nNext;
    counter.nLow = nLow;
    return counter;
}

// Writes the counter in place, no file made or renamed: whatever a cut or a
// run writing beside this one leaves, a reader takes only a counter of the
// right form that the folder bears out (the log before its number there, its
// own not), and the new log's creation never replaces a file. So a counter
// that went back, or a mix of two, costs a search, never an old log.
// nLow -1 writes no mark.
void WriteCounter(const std::wstring& strPath, int64_t nNext, int64_t nLow)
{
    std::string strText = std::to_string(nNext);
    if (nLow >= 0) {
        strText += ' ';
        strText += std::to_string(std::min(nLow, nNext));
    }
    strText += '\n';
    PlatRewriteLogCompanion(strPath, strText);
}

// The tidying's new mark: the next number goes on from what the counter
// holds now, which a run started since may have moved on.
void WriteLowMark(const std::wstring& strPath, int64_t nCurrent, int64_t nLow)
{
    const LogCounter now = ReadCounter(strPath);
    WriteCounter(strPath, std::max(now.nNext, nCurrent + 1), nLow);
}

bool LogExists(const std::wstring& strFolder, const std::wstring& strBase, int64_t n)
{
    return PlatLogFileExists(LogPath(strFolder, strBase, n)) != 0;
}

// Whether the folder bears the counter's number out: the log before it is
// there (the last run's, which the tidying never takes) and its own is not.
bool CounterAgrees(const std::wstring& strFolder, const std::wstring& strBase, int64_t n)
{
    return n >= 0 && (n == 0 || LogExists(strFolder, strBase, n - 1)) && !LogExists(strFolder, strBase, n);
}

// Halving between a number that holds a log and one that does not, either
// above the other, until they are neighbours: the edge of the run of logs
// between them, as {the log's number, the free one's}.
std::pair<int64_t, int64_t> HalveToEdge(const std::wstring& strFolder, const std::wstring& strBase, int64_t nLog,
                                        int64_t nFree)
{
    while (std::max(nLog, nFree) - std::min(nLog, nFree) > 1) {
        const int64_t nLow = std::min(nLog, nFree);
        const int64_t nMid = nLow + (std::max(nLog, nFree) - nLow) / 2;
        if (LogExists(strFolder, strBase, nMid))
            nLog = nMid;
        else
            nFree = nMid;
    }
    return {nLog, nFree};
}

// Highest number a log may take: one more digit and its name is no log of
// ours (kMaxNumberDigits).
constexpr int64_t kMaxLogNumber = 999999999999999;

// The number after the run of logs that holds a log at nHint, nHint - 1 or
// 0 (the first of them there), asked of the folder name by name: steps that
// double until a number is free, then halving between the last log met and
// that number. Some thirty questions for 10,000 logs, where a listing reads
// every name. It takes the logs for one run of numbers, as this logger
// leaves them (numbers one after another, the oldest removed first): a
// number freed by hand inside the run may be met as its end, and the new log
// then takes that number, never an old log's. -1 when none of the three is
// there (an empty folder, or one only a listing can tell).
int64_t ProbeNext(const std::wstring& strFolder, const std::wstring& strBase, int64_t nHint)
{
    int64_t nLast = -1;  // a log known to be there
    for (const int64_t n : {nHint, nHint - 1, int64_t {0}}) {
        if (n >= 0 && n <= kMaxLogNumber && LogExists(strFolder, strBase, n)) {
            nLast = n;
            break;
        }
    }
    if (nLast < 0)
        return -1;
    const int64_t nFrom = nLast;
    int64_t nFree = -1;  // a number known to be free, above nLast
    for (int64_t nStep = 1; nFree < 0; nStep *= 2) {
        const int64_t n = nFrom + nStep;
        if (n > kMaxLogNumber || !LogExists(strFolder, strBase, n))
            nFree = std::min(n, kMaxLogNumber + 1);
        else
            nLast = n;
    }
    return HalveToEdge(strFolder, strBase, nLast, nFree).second;
}

// The lowest number of the run of logs that ends at nLog (a log that is
// there), asked by halving between 0 and nLog, on the same terms as
// ProbeNext: a gap in the run may be met as its start, and the few logs
// below it are then left where they are. The tidying removes only below the
// bound, so no answer from here costs a log it must keep.
int64_t ProbeLow(const std::wstring& strFolder, const std::wstring& strBase, int64_t nLog)
{
    return HalveToEdge(strFolder, strBase, nLog, -1).first;
}

// The lowest number the tidying keeps: the bound counts the new log.
int64_t FirstKept(int64_t nCurrent)
{
    return std::max<int64_t>(0, nCurrent - static_cast<int64_t>(kKeptLogs - 1));
}

// Removals between two writes of the low mark: a stop in between costs the
// next start as many removals of names already gone.
constexpr size_t kMarkEvery = 256;
// Old logs removed at the start of the tidying; the rest waits for
// kRestAfter. A backlog shrinks by this many in every run, however short.
constexpr size_t kEagerRemovals = 8;
constexpr std::chrono::milliseconds kRestAfter {500};
// A mark further below the bound than this, with no log at it, is no
// backlog of ours (a hand edit, logs removed by hand): the run's start is
// asked of the folder rather than removing that many names that are gone.
constexpr int64_t kMaxByName = 100000;
// Old logs over the bound that a start removes itself rather than by the
// tidying thread.
constexpr int64_t kRemovedAtOnce = 2;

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

// printf's "%0<width>d" (bZeros) or "%-<width>d" of one number, without
// printf: every log line carries two such fields.
void AppendNumber(std::string& str, int nValue, int nWidth, bool bZeros)
{
    char szDigits[16];
    int nDigits = 0;
    long long n = nValue;
    const bool bNegative = n < 0;
    if (bNegative)
        n = -n;
    do {
        szDigits[nDigits++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    const int nLength = nDigits + (bNegative ? 1 : 0);
    if (bNegative)
        str += '-';
    if (bZeros)
        str.append(nLength < nWidth ? static_cast<size_t>(nWidth - nLength) : 0, '0');
    while (nDigits > 0)
        str += szDigits[--nDigits];
    if (!bZeros)
        str.append(nLength < nWidth ? static_cast<size_t>(nWidth - nLength) : 0, ' ');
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
                            std::vector<int64_t> vecNumbers, bool bListed, int64_t nLow)
{
    // Listed: the folder holds vecNumbers beside the new log. Otherwise the
    // number came from the counter or the folder's answers by name, and
    // nLow is the lowest old log's number (the counter's mark), or -1 when
    // not known yet: the thread asks the folder for it, off the start's path.
    const int64_t nFirstKept = FirstKept(nCurrent);
    if (bListed && vecNumbers.size() < kKeptLogs)
        return;
    if (!bListed && nLow >= nFirstKept)
        return;
    // Once the folder is full every start finds one log over the bound (two
    // after a start that could not remove its own): those go here, as the
    // tidying would remove them, oldest first and the mark after them. A
    // thread costs a start more than the removal it would spare it.
    if (!bListed && nLow >= 0 && nFirstKept - nLow <= kRemovedAtOnce &&
        (nLow == 0 || !LogExists(strFolder, strBase, nLow - 1))) {
        for (int64_t n = nLow; n < nFirstKept; ++n)
            PlatDeleteLogFile(LogPath(strFolder, strBase, n));
        WriteLowMark(CounterPath(strFolder, strBase), nCurrent, nFirstKept);
        return;
    }
    std::lock_guard<std::mutex> lock(m_cleanupMutex);
    if (m_cleanup.joinable())
        m_cleanup.join();
    // Off the start's path: the start does not wait for many thousands of
    // removals, nor for choosing and ordering them. Oldest first, one file
    // at a time, so a stop or a cut anywhere leaves the newest logs and loses
    // only old ones. The low mark follows the removals, never ahead of them.
    try {
        m_cleanup = std::thread([this, strFolder, strBase, nCurrent, nFirstKept, bListed, nLow,
                                 vecNumbers = std::move(vecNumbers)]() mutable {
            PlatSetThreadBackground();
            const std::wstring strCounter = CounterPath(strFolder, strBase);
            // Before the removal of the i-th old log, nNumber: every log
            // below it is gone. A few go at once, so that even runs that end
            // at once shrink a backlog; the rest waits until the run has
            // lasted a while, so that a short run is not slowed by it.
            auto removes = [&](size_t i, int64_t nNumber) {
                if (m_bStopCleanup.load(std::memory_order_relaxed))
                    return false;
                if (i == kEagerRemovals) {
                    WriteLowMark(strCounter, nCurrent, nNumber);
                    if (!WaitForTheRest())
                        return false;
                } else if (i > kEagerRemovals && (i - kEagerRemovals) % kMarkEvery == 0) {
                    WriteLowMark(strCounter, nCurrent, nNumber);
                }
                PlatDeleteLogFile(LogPath(strFolder, strBase, nNumber));
                return true;
            };
            if (!bListed) {
                // A mark the folder gives the lie to (a log just below it), or
                // far below the bound with no log at it, is not followed: the
                // run's start is asked of the folder instead.
                int64_t nFrom = nLow;
                const bool bTrusted = nFrom >= 0 && (nFrom == 0 || !LogExists(strFolder, strBase, nFrom - 1)) &&
                                      (nFirstKept - nFrom <= kMaxByName || LogExists(strFolder, strBase, nFrom));
                if (!bTrusted) {
                    if (m_bStopCleanup.load(std::memory_order_relaxed))
                        return;
                    nFrom = std::min(ProbeLow(strFolder, strBase, nCurrent), nCurrent);
                }
                if (nFrom >= nFirstKept) {
                    if (nFrom != nLow)
                        WriteLowMark(strCounter, nCurrent, nFrom);
                    return;
                }
                for (int64_t n = nFrom; n < nFirstKept; ++n) {
                    if (!removes(static_cast<size_t>(n - nFrom), n))
                        return;
                }
                WriteLowMark(strCounter, nCurrent, nFirstKept);
                return;
            }
            // The new log's own number is never among those removed, even
            // where it sits below older ones (a folder with gaps).
            vecNumbers.erase(std::remove(vecNumbers.begin(), vecNumbers.end(), nCurrent), vecNumbers.end());
            std::sort(vecNumbers.begin(), vecNumbers.end());
            const size_t nExcess = vecNumbers.size() < kKeptLogs ? 0 : vecNumbers.size() - (kKeptLogs - 1);
            for (size_t i = 0; i < nExcess; ++i) {
                if (!removes(i, vecNumbers[i]))
                    return;
            }
            WriteLowMark(strCounter, nCurrent,
                         nExcess < vecNumbers.size() ? std::min(vecNumbers[nExcess], nCurrent) : nCurrent);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the old logs wait for a later start.
    }
}

bool CLogFile::WaitForTheRest()
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    m_stopWake.wait_for(lock, kRestAfter, [this] { return m_bStopCleanup.load() || m_bHurryForTest; });
    return !m_bStopCleanup.load();
}

void CLogFile::StopCleanup()
{
    {
        std::lock_guard<std::mutex> stop(m_stopMutex);
        m_bStopCleanup = true;
    }
    m_stopWake.notify_all();
    std::lock_guard<std::mutex> lock(m_cleanupMutex);
    if (m_cleanup.joinable())
        m_cleanup.join();
}

void CLogFile::WaitForCleanupForTest()
{
    {
        std::lock_guard<std::mutex> hurry(m_stopMutex);
        m_bHurryForTest = true;
    }
    m_stopWake.notify_all();
    std::lock_guard<std::mutex> lock(m_cleanupMutex);
    if (m_cleanup.joinable())
        m_cleanup.join();
    std::lock_guard<std::mutex> hurry(m_stopMutex);
    m_bHurryForTest = false;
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
        // Most lines of a scan come as one text made beforehand ("%s"): it
        // is cut as the format would cut it, without the format's work.
        const char* pszText = nullptr;
        if (pszFormat[0] == '%' && pszFormat[1] == 's' && pszFormat[2] == '\0') {
            va_list copy;
            va_copy(copy, args);
            pszText = va_arg(copy, const char*);
            va_end(copy);
        }
        if (pszText) {
            const size_t nText = strnlen(pszText, sizeof(szMessage) - 1);
            std::memcpy(szMessage, pszText, nText);
            szMessage[nText] = '\0';
        } else if (std::vsnprintf(szMessage, sizeof(szMessage), pszFormat, args) < 0) {
            szMessage[0] = '\0';
        }
        va_end(args);
    }
    szMessage[kMaxMessageChars] = '\0';

    PlatLocalTime t{};
    PlatGetLocalTime(&t);
    std::string strLine;
    strLine.reserve(64 + kMaxMessageChars);
    // "[%-8d]" and "[%04d-%02d-%02d %02d:%02d:%02d] ".
    if (IsLocated(szMessage)) {
        strLine += '[';
        AppendNumber(strLine, static_cast<int>(dwLastError), 8, false);
        strLine += ']';
    }
    strLine += '[';
    AppendNumber(strLine, t.nYear, 4, true);
    strLine += '-';
    AppendNumber(strLine, t.nMonth, 2, true);
    strLine += '-';
    AppendNumber(strLine, t.nDay, 2, true);
    strLine += ' ';
    AppendNumber(strLine, t.nHour, 2, true);
    strLine += ':';
    AppendNumber(strLine, t.nMinute, 2, true);
    strLine += ':';
    AppendNumber(strLine, t.nSecond, 2, true);
    strLine += "] ";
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

    // The counter beside the logs gives the number when the folder bears it
    // out; otherwise the folder is asked name by name for the end of the run
    // of logs, and only a folder without a log where the counter or 0 points
    // is listed (an empty one, at the first start). The new file takes the
    // number after the highest, so numbers follow the runs and the lowest is
    // the oldest; old logs are never appended to or replaced.
    std::vector<int64_t> vecNumbers;
    const LogCounter counter = ReadCounter(CounterPath(strLogFolder, strName));
    int64_t nNext = counter.nNext;
    int64_t nLow = counter.nLow;
    bool bListed = false;
    if (!CounterAgrees(strLogFolder, strName, nNext)) {
        nNext = ProbeNext(strLogFolder, strName, counter.nNext);
        // The run begins at 0 when a log 0 is there; otherwise the tidying
        // finds its start.
        nLow = nNext >= 0 && LogExists(strLogFolder, strName, 0) ? 0 : -1;
        if (nNext < 0) {
            bListed = true;
            OldLogNumbers(strLogFolder, strName, &vecNumbers);
            nNext = vecNumbers.empty() ? 0 : *std::max_element(vecNumbers.begin(), vecNumbers.end()) + 1;
            nLow = vecNumbers.empty() ? nNext : *std::min_element(vecNumbers.begin(), vecNumbers.end());
        }
    }
    // A run started at the same moment may take the number first: the
    // creation itself tells, never a look beforehand, so two runs never
    // share a file.
    std::wstring strPath;
    FILE* pFile = nullptr;
    for (int nTries = 0;; ++nTries, ++nNext) {
        if (nTries >= kMaxNumberTries || nNext > kMaxLogNumber)
            return 0;
        strPath = LogPath(strLogFolder, strName, nNext);
        bool bTaken = false;
        pFile = PlatLogFileCreateNew(strPath, &bTaken);
        if (pFile)
            break;
        if (!bTaken)
            return 0;
    }
    m_hFile = pFile;
    m_strPath = PlatWideToNarrow(strPath);
    WriteRaw("Zeltrix log is as follows:\r\n\r\n");
    WriteSystemInfo();
    WriteCounter(CounterPath(strLogFolder, strName), nNext + 1, nLow);
    // Only once the new log is there: a start that cannot log keeps the old ones.
    StartCleanup(strLogFolder, strName, nNext, std::move(vecNumbers), bListed, nLow);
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
