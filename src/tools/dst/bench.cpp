/*
 * Turns a command line into a BenchPlan, runs timed block transfers on an existing file and
 * converts the bytes moved into an exit value. ParseBenchArgs checks the limits that RunBench
 * relies on, such as a block size that is not zero and a source buffer of whole blocks. RunBench
 * opens one BenchFile and starts a thread for each request in flight. These workers wait at a
 * common gate, then share the file, the source buffer, a sequence counter and the atomic totals.
 * ThroughputCode takes the bytes and elapsed time from the result.
 */
#include "bench.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <malloc.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dst {

namespace {

// 64 MiB expressed in KiB. A block size within it still fits 32 bits once multiplied by 1024.
constexpr uint32_t kMaxBlockKiB = 64 * 1024;
// Limits -o alone and also the product of -o and -t.
constexpr uint32_t kMaxQueue = 1024;
constexpr uint32_t kMaxThreads = 64;
constexpr uint32_t kMaxSeconds = 3600;
// Uncached requests must be whole sectors of any disk we meet in memory
// that is aligned as strictly.
constexpr size_t kAlign = 4096;

// A decimal number of the option's text after its letter, with an optional
// suffix; false when anything else follows.
bool NumberOf(const std::wstring& s, size_t nFrom, const wchar_t* pszSuffix, uint32_t nMin, uint32_t nMax,
              uint32_t& nOut)
{
    // At least one digit must stand between the letter and the suffix: "-bK" has 3 characters
    // where 2 + 1 + 1 are needed, so it is refused.
    const size_t nSuffix = std::wcslen(pszSuffix);
    if (s.size() < nFrom + nSuffix + 1)
        return false;
    const size_t nEnd = s.size() - nSuffix;
    if (nSuffix && s.compare(nEnd, nSuffix, pszSuffix) != 0)
        return false;
    uint64_t n = 0;
    for (size_t i = nFrom; i < nEnd; ++i) {
        if (s[i] < L'0' || s[i] > L'9')
            return false;
        // The limit is tested after each digit. As nMax fits 32 bits, n is small enough before
        // every step that the multiplication cannot overflow 64 bits, however long the text is.
        n = n * 10 + static_cast<uint64_t>(s[i] - L'0');
        if (n > nMax)
            return false;
    }
    if (n < nMin)
        return false;
    // Written on success only, so a refused option leaves the caller's value alone.
    nOut = static_cast<uint32_t>(n);
    return true;
}

// Owns memory aligned to kAlign. The size is rounded up to a multiple of it, as std::aligned_alloc
// expects: 5000 bytes become 8192. If the allocation fails p is null, which users must test before
// use.
struct AlignedBuffer {
    explicit AlignedBuffer(size_t nBytes) : n((nBytes + kAlign - 1) / kAlign * kAlign)
    {
#ifdef _WIN32
        p = static_cast<uint8_t*>(_aligned_malloc(n, kAlign));
#else
        p = static_cast<uint8_t*>(std::aligned_alloc(kAlign, n));
#endif
    }
    ~AlignedBuffer()
    {
#ifdef _WIN32
        _aligned_free(p);
#else
        std::free(p);
#endif
    }
    // A copy would free the same memory a second time.
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    size_t n;
    uint8_t* p = nullptr;
};

// The test file, opened for positional requests from many threads.
class BenchFile {
public:
    ~BenchFile() { Close(); }
    bool Open(const std::filesystem::path& path, bool bWrite, bool bUncached);
    uint64_t Size() const { return m_nSize; }
    // One whole request at an offset; false when the system refused it or moved less.
    bool Transfer(uint8_t* p, uint32_t nBytes, uint64_t nOffset, bool bWrite);
    void Close();

private:
#ifdef _WIN32
    HANDLE m_h = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
    uint64_t m_nSize = 0;
};

#ifdef _WIN32
bool BenchFile::Open(const std::filesystem::path& path, bool bWrite, bool bUncached)
{
    const DWORD dwAccess = GENERIC_READ | (bWrite ? GENERIC_WRITE : 0);
    // Overlapped requests carry their own offset and are not serialized on the handle, so many
    // threads can have transfers in flight on it at once.
    const DWORD dwFlags = FILE_FLAG_OVERLAPPED | (bUncached ? FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH : 0);
    m_h = ::CreateFileW(path.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        dwFlags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (m_h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    // The handle was opened on a reparse point itself rather than on its target, so a link shows
    // up in the attributes here and is refused, as is a directory.
    if (!::GetFileInformationByHandle(m_h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !::GetFileSizeEx(m_h, &size)) {
        Close();
        return false;
    }
    m_nSize = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool BenchFile::Transfer(uint8_t* p, uint32_t nBytes, uint64_t nOffset, bool bWrite)
{
    OVERLAPPED ov = {};
    ov.Offset = static_cast<DWORD>(nOffset);
    // The offset is split into two 32-bit halves: 5 GiB gives 1 in OffsetHigh and 0x40000000 in
    // Offset.
    ov.OffsetHigh = static_cast<DWORD>(nOffset >> 32);
    // Each request has its own event, because the file handle is shared and could not tell one
    // thread's completion from another's.
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent)
        return false;
    DWORD dwDone = 0;
    BOOL bOk = bWrite ? ::WriteFile(m_h, p, nBytes, nullptr, &ov) : ::ReadFile(m_h, p, nBytes, nullptr, &ov);
    // ERROR_IO_PENDING means the request was started and is still running, which is the usual case
    // for an overlapped handle.
    if (!bOk && ::GetLastError() != ERROR_IO_PENDING) {
        ::CloseHandle(ov.hEvent);
        return false;
    }
    // Waits for completion. ov and the caller's buffer belong to the system until then, so the
    // function must not return earlier.
    bOk = ::GetOverlappedResult(m_h, &ov, &dwDone, TRUE);
    ::CloseHandle(ov.hEvent);
    return bOk && dwDone == nBytes;
}

void BenchFile::Close()
{
    if (m_h != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_h);
    m_h = INVALID_HANDLE_VALUE;
}
#else
bool BenchFile::Open(const std::filesystem::path& path, bool bWrite, bool bUncached)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int nFlags = (bWrite ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
    if (bUncached)
        m_fd = ::open(path.c_str(), nFlags | O_DIRECT);
    // A file system without direct requests (tmpfs) is measured through the cache.
    if (m_fd < 0)
        m_fd = ::open(path.c_str(), nFlags);
    struct stat st;
    // Only a regular file passes, so a directory or device is closed again.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    m_nSize = static_cast<uint64_t>(st.st_size);
    return true;
}

bool BenchFile::Transfer(uint8_t* p, uint32_t nBytes, uint64_t nOffset, bool bWrite)
{
    // pread and pwrite take the offset with the call and leave the descriptor's position alone, so
    // threads can share it without a lock.
    const ssize_t n = bWrite ? ::pwrite(m_fd, p, nBytes, static_cast<off_t>(nOffset))
                             : ::pread(m_fd, p, nBytes, static_cast<off_t>(nOffset));
    return n == static_cast<ssize_t>(nBytes);
}

void BenchFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Resetting the descriptor makes a second Close harmless, such as the destructor's after a
    // failed Open.
    m_fd = -1;
}
#endif

} // namespace

bool ParseBenchArgs(const std::vector<std::wstring>& args, BenchPlan& plan, std::wstring& strWhy)
{
    // Starts from the defaults, so nothing of an earlier plan survives. After a refusal the plan
    // may be partly filled.
    plan = BenchPlan{};
    bool bFile = false, bSource = false;
    uint32_t nSourceKiB = 0;
    for (const std::wstring& a : args) {
        if (a.empty() || a[0] != L'-') {
            if (bFile) {
                strWhy = L"more than one test file";
                return false;
            }
            plan.file = std::filesystem::path(a);
            bFile = true;
            continue;
        }
        uint32_t n = 0;
        bool bOk = true;
        // A lone "-" yields the null character and ends in the default branch as unknown.
        switch (a.size() > 1 ? a[1] : L'\0') {
        case L'b':
            bOk = NumberOf(a, 2, L"K", 1, kMaxBlockKiB, n);
            // A refused number leaves n at 0 and so a block size of 0, but the bOk test returns
            // before anything divides by it.
            plan.nBlockBytes = n * 1024;
            break;
        case L'o':
            bOk = NumberOf(a, 2, L"", 1, kMaxQueue, plan.nQueue);
            break;
        case L't':
            bOk = NumberOf(a, 2, L"", 1, kMaxThreads, plan.nThreads);
            break;
        case L'd':
            bOk = NumberOf(a, 2, L"", 1, kMaxSeconds, plan.nSeconds);
            break;
        case L'w':
            bOk = NumberOf(a, 2, L"", 0, 100, plan.nWritePercent);
            break;
        case L'Z':
            bOk = NumberOf(a, 2, L"K", 1, kMaxBlockKiB, nSourceKiB);
            bSource = true;
            break;
        case L'W':
            bOk = NumberOf(a, 2, L"", 0, kMaxSeconds, n);
            break;
        case L'A':
            bOk = NumberOf(a, 2, L"", 0, std::numeric_limits<uint32_t>::max(), n);
            break;
        case L'r':
            bOk = a.size() == 2;
            plan.bRandom = true;
            break;
        case L'S':
            bOk = a.size() == 2;
            plan.bUncached = true;
            break;
        case L'L':
            bOk = a.size() == 2;
            break;
        case L'a':
            bOk = a == L"-ag";
            break;
        default:
            bOk = false;
            break;
        }
        if (!bOk) {
            strWhy = L"unknown or out-of-range option " + a;
            return false;
        }
    }
    if (!bFile) {
        strWhy = L"no test file";
        return false;
    }
    // Blocks of 6 KiB are refused because 6144 is not a multiple of 4096, while 8 KiB passes.
    if (plan.bUncached && plan.nBlockBytes % kAlign != 0) {
        strWhy = L"uncached requests need blocks of whole 4 KB";
        return false;
    }
    // Limits the number of threads RunBench starts: 16 requests on 64 threads make 1024 and pass,
    // 32 on 64 make 2048 and are refused.
    if (static_cast<uint64_t>(plan.nQueue) * plan.nThreads > kMaxQueue) {
        strWhy = L"too many requests in flight";
        return false;
    }
    // The source buffer holds whole blocks, at least one.
    const uint64_t nSource = bSource ? uint64_t(nSourceKiB) * 1024 : plan.nBlockBytes;
    // Rounds down to whole blocks: 2500 KiB of source with 1024 KiB blocks becomes 2048 KiB. A
    // source smaller than a block becomes one block.
    plan.nSourceBytes = static_cast<uint32_t>(std::max<uint64_t>(nSource / plan.nBlockBytes, 1) * plan.nBlockBytes);
    return true;
}

BenchResult RunBench(const BenchPlan& plan)
{
    return RunBench(plan, std::chrono::seconds(plan.nSeconds));
}

BenchResult RunBench(const BenchPlan& plan, std::chrono::milliseconds duration)
{
    BenchResult r;
    BenchFile file;
    // Write access is requested only if the plan writes. Refusing a file smaller than a block also
    // keeps nBlocks, a divisor below, above zero.
    if (!file.Open(plan.file, plan.nWritePercent > 0, plan.bUncached) || file.Size() < plan.nBlockBytes)
        return r;
    r.bOpened = true;
    // A partial block at the end is left out: a file of 10.5 MiB with 1 MiB blocks counts as 10.
    const uint64_t nBlocks = file.Size() / plan.nBlockBytes;

    // What is written is not all zeros, so a compressing or deduplicating
    // store cannot make the writes look faster than the disk is.
    AlignedBuffer source(plan.nWritePercent > 0 ? plan.nSourceBytes : 0);
    if (plan.nWritePercent > 0) {
        if (!source.p)
            return r;
        std::mt19937_64 fill(std::random_device{}());
        for (size_t i = 0; i + 8 <= source.n; i += 8) {
            const uint64_t v = fill();
            std::memcpy(source.p + i, &v, 8);
        }
    }
    const uint64_t nSourceBlocks = std::max<uint64_t>(plan.nSourceBytes / plan.nBlockBytes, 1);

    std::atomic<uint64_t> nNext{0}, nBytes{0}, nRequests{0}, nFailed{0};
    // Transfer blocks until its request is done, so queue depth is made with threads: 2 threads
    // with a queue of 4 become 8 workers.
    const uint32_t nWorkers = plan.nThreads * plan.nQueue;
    std::random_device seed;
    // Drawn before the threads start, so that they need not share the random_device.
    std::vector<uint64_t> seeds(nWorkers);
    for (auto& s : seeds)
        s = (uint64_t(seed()) << 32) ^ seed();

    // The clock starts once every worker stands ready: starting threads is
    // no transfer, and on a loaded system it can take longer than a short
    // run, which then would have measured nothing of a disk that works.
    std::mutex gate;
    std::condition_variable gateMoved;
    uint32_t nArrived = 0;
    bool bOpen = false;
    std::chrono::steady_clock::time_point start, end;
    // One condition variable serves both directions, so the last worker must wake all waiters to
    // be sure of reaching the starting thread. The predicates make other wake-ups harmless.
    auto arrive = [&] {
        std::unique_lock<std::mutex> lock(gate);
        if (++nArrived == nWorkers)
            gateMoved.notify_all();
        gateMoved.wait(lock, [&] { return bOpen; });
    };

    auto work = [&](uint32_t nWorker) {
        AlignedBuffer buffer(plan.nBlockBytes);
        arrive();
        // Tested only after arrive: a worker that left before being counted would keep the
        // starting thread waiting forever.
        if (!buffer.p) {
            nFailed++;
            return;
        }
        std::mt19937_64 rng(seeds[nWorker]);
        // Every worker makes its first request whenever it is let run, so a
        // worker the system woke late still counts what it moved.
        do {
            // The counter is shared, so without -r the workers together walk the file in order and
            // wrap around: with 10 blocks, request 12 goes to block 2.
            const uint64_t nSeq = nNext.fetch_add(1);
            const uint64_t nBlock = plan.bRandom ? rng() % nBlocks : nSeq % nBlocks;
            // The draw is 0 to 99, so 30 percent writes when it is below 30. Plans of 0 or 100
            // percent need no draw.
            const bool bWrite = plan.nWritePercent >= 100 || (plan.nWritePercent > 0 && rng() % 100 < plan.nWritePercent);
            uint8_t* p = buffer.p;
            if (bWrite)
                p = source.p + (nSeq % nSourceBlocks) * plan.nBlockBytes;
            if (file.Transfer(p, plan.nBlockBytes, nBlock * plan.nBlockBytes, bWrite)) {
                nBytes += plan.nBlockBytes;
                nRequests++;
            } else {
                // A refused request would refuse again at once: the run ends.
                nFailed++;
                return;
            }
        } while (std::chrono::steady_clock::now() < end);
    };
    std::vector<std::thread> workers;
    for (uint32_t i = 0; i < nWorkers; ++i)
        workers.emplace_back(work, i);
    {
        std::unique_lock<std::mutex> lock(gate);
        gateMoved.wait(lock, [&] { return nArrived == nWorkers; });
        // Both times are set under the mutex before bOpen, so workers can read end after the gate
        // without it being atomic.
        start = std::chrono::steady_clock::now();
        end = start + duration;
        bOpen = true;
    }
    gateMoved.notify_all();
    // The workers use this function's locals by reference, so all must finish before it returns.
    for (auto& t : workers)
        t.join();
    // Measured after the joins, so requests that ran past end count with both their bytes and
    // their time.
    r.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    r.nBytes = nBytes;
    r.nRequests = nRequests;
    r.nFailed = nFailed;
    return r;
}

int32_t ThroughputCode(uint64_t nBytes, std::chrono::microseconds elapsed)
{
    // Avoids a division by zero; a run that moved nothing gives 0.
    if (elapsed.count() <= 0 || nBytes == 0)
        return 0;
    // 100 MiB moved in one second gives 100 * 10000 = 1,000,000.
    const double dUnits = static_cast<double>(nBytes) / (1024.0 * 1024.0) * 1e6 /
                          static_cast<double>(elapsed.count()) * 10000.0;
    const double dMax = static_cast<double>(std::numeric_limits<int32_t>::max());
    // The limit is compared as a double before the conversion, because an out-of-range value
    // cannot be converted reliably.
    int32_t n = dUnits >= dMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(std::llround(dUnits));
    if (n == kRefused)
        n = kRefused + 1;
    return n;
}

} // namespace dst
