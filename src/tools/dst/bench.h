// The benchmark tool's work apart from its process: its command line, the
// timed read or write runs over an existing test file, and the exit value
// that carries the throughput back to the window that started it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dst {

// The exit value of refused arguments (a file that cannot be opened counts
// as refused too: nothing was measured).
constexpr int kRefused = 3;

struct BenchPlan {
    uint32_t nBlockBytes = 1024 * 1024;   // -b<n>K
    uint32_t nQueue = 1;                  // -o<n>: requests in flight per thread
    uint32_t nThreads = 1;                // -t<n>
    uint32_t nSeconds = 5;                // -d<n>
    uint32_t nWritePercent = 0;           // -w<n>
    uint32_t nSourceBytes = 0;            // -Z<n>K: write source buffer; 0: one block
    bool bRandom = false;                 // -r
    bool bUncached = false;               // -S
    std::filesystem::path file;           // the last argument
};

// Reads the arguments after the program's name. False with the reason in
// strWhy when one is unknown, out of range or missing; the warm-up (-W),
// the affinity (-ag), the caller's id (-A) and the latency flag (-L) are
// taken and change nothing.
bool ParseBenchArgs(const std::vector<std::wstring>& args, BenchPlan& plan, std::wstring& strWhy);

struct BenchResult {
    bool bOpened = false;
    uint64_t nBytes = 0;       // moved by completed requests
    uint64_t nRequests = 0;
    uint64_t nFailed = 0;      // requests the system refused
    std::chrono::microseconds elapsed{0};
};

// Runs the plan for its duration (or the given one, for tests) against the
// file, which must exist and hold at least one block; it is never created,
// extended or cut. Requests are whole blocks inside the file. The time runs
// from when every worker is ready, and each worker makes at least one
// request, however late the system lets it run.
BenchResult RunBench(const BenchPlan& plan);
BenchResult RunBench(const BenchPlan& plan, std::chrono::milliseconds duration);

// The exit value of a run: MiB/s in units of 1/10000, rounded, held below
// the 32-bit limit; a measurement that would read as the refusal gives one
// unit more.
int32_t ThroughputCode(uint64_t nBytes, std::chrono::microseconds elapsed);

} // namespace dst
