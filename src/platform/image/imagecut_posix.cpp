// The cut harness: counts the writes of the process and ends it at the one
// a sweep names (ZELTRIX_CUT_AT), tracing each (ZELTRIX_CUT_TRACE).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/image/imagestate.h"
#include "platform/textconv.h"

namespace {

struct CutHarness {
    bool bOn = false;
    uint64_t nCutAt = 0;  // 0: no cut, only the trace
    int nTrace = -1;
    uint64_t nWrites = 0;
    std::mutex mutex;

    CutHarness()
    {
        const char* pszAt = std::getenv("ZELTRIX_CUT_AT");
        const char* pszTrace = std::getenv("ZELTRIX_CUT_TRACE");
        if (pszAt && *pszAt)
            nCutAt = std::strtoull(pszAt, nullptr, 10);
        if (pszTrace && *pszTrace)
            nTrace = ::open(pszTrace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        bOn = nCutAt != 0 || nTrace >= 0;
    }
};

CutHarness& Harness()
{
    static CutHarness s_harness;
    return s_harness;
}

}  // namespace

bool ImageCutHarnessOn()
{
    return Harness().bOn;
}

namespace {

std::string TraceTarget(const std::wstring& strTarget)
{
    std::string strTarget8 = PlatWideToNarrow(strTarget);
    for (char& ch : strTarget8)
        if (ch == ' ' || ch == '\n')
            ch = '?';
    return strTarget8;
}

}  // namespace

void ImageCutFlushPoint(const char* pszKind, const std::wstring& strTarget)
{
    CutHarness& h = Harness();
    if (!h.bOn || h.nTrace < 0)
        return;
    std::lock_guard<std::mutex> lock(h.mutex);
    // Four fields, where a write has five: "<writes so far> flush <kind> <target>".
    const std::string strLine = std::to_string(h.nWrites) + " flush " + pszKind + " " + TraceTarget(strTarget) + "\n";
    [[maybe_unused]] const ssize_t nPut = ::write(h.nTrace, strLine.data(), strLine.size());
}

void ImageCutPoint(const char* pszKind, const std::wstring& strTarget, int64_t nOffset, uint64_t nBytes)
{
    CutHarness& h = Harness();
    if (!h.bOn)
        return;
    std::lock_guard<std::mutex> lock(h.mutex);
    const uint64_t n = ++h.nWrites;
    if (h.nCutAt != 0 && n >= h.nCutAt) {
        // As at power loss: nothing more runs, nothing is flushed.
        ::kill(::getpid(), SIGKILL);
        ::_exit(137);
    }
    if (h.nTrace >= 0) {
        const std::string strTarget8 = TraceTarget(strTarget);
        char szLine[96];
        std::snprintf(szLine, sizeof(szLine), " %lld %llu\n", static_cast<long long>(nOffset),
                      static_cast<unsigned long long>(nBytes));
        const std::string strLine = std::to_string(n) + " " + pszKind + " " + strTarget8 + szLine;
        [[maybe_unused]] const ssize_t nPut = ::write(h.nTrace, strLine.data(), strLine.size());
    }
}
