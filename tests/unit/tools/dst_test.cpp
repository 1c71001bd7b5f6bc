// The benchmark tool: it takes exactly the command lines the speed-test
// windows build, refuses others, really reads and writes the test file in
// place, and its exit value reads back in the window as the speed measured.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bench.h"
#include "testenv.h"
#include "uimodel/speedtest.h"

namespace {

std::vector<std::wstring> Words(const std::wstring& s)
{
    std::vector<std::wstring> out;
    std::wistringstream in(s);
    for (std::wstring w; in >> w;)
        out.push_back(w);
    return out;
}

// The window's options, duration and caller id, then the file (unquoted: the
// system's command-line split takes the quotes away).
std::vector<std::wstring> WindowArgs(const uim::SpeedRowPlan& row, bool bWrite, const std::wstring& strFile)
{
    std::vector<std::wstring> args = Words(uim::SpeedToolOptions(row, bWrite) + L" -d5 -A4242 -L");
    args.push_back(strFile);
    return args;
}

void MakeFile(const std::filesystem::path& p, size_t nBytes)
{
    std::ofstream out(p, std::ios::binary);
    const std::string zeros(nBytes, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

} // namespace

TEST(SpeedBenchTool, TakesEveryCommandLineOfTheWindows)
{
    struct Case {
        uim::SpeedRowPlan row;
        bool bWrite;
    } cases[] = {
        {{false, 1024, 8, 1}, false},  // the simple test's reads
        {{false, 1024, 8, 1}, true},   // its writes, from a 1 MiB source
        {{true, 4, 32, 16}, false},    // the advanced random rows
        {{true, 4, 1, 1}, true},
        {{false, 65536, 1, 1}, true},  // the largest block of the lists
    };
    for (const Case& c : cases) {
        dst::BenchPlan plan;
        std::wstring strWhy;
        ASSERT_TRUE(dst::ParseBenchArgs(WindowArgs(c.row, c.bWrite, L"E:\\t\\f.tmp"), plan, strWhy))
            << std::string(strWhy.begin(), strWhy.end());
        EXPECT_EQ(plan.nBlockBytes, uint32_t(c.row.nBlockKiB) * 1024);
        EXPECT_EQ(plan.nQueue, uint32_t(c.row.nQueue));
        EXPECT_EQ(plan.nThreads, uint32_t(c.row.nThreads));
        EXPECT_EQ(plan.nSeconds, 5u);
        EXPECT_EQ(plan.nWritePercent, c.bWrite ? 100u : 0u);
        EXPECT_EQ(plan.bRandom, c.row.bRandom);
        EXPECT_TRUE(plan.bUncached);
        EXPECT_EQ(plan.nSourceBytes, plan.nBlockBytes);
        EXPECT_EQ(plan.file, std::filesystem::path(L"E:\\t\\f.tmp"));
    }
}

TEST(SpeedBenchTool, RefusesWhatItCannotMeasure)
{
    const std::vector<std::vector<std::wstring>> refused = {
        {},                                        // nothing
        {L"-b1024K", L"-d5"},                      // no file
        {L"-b1024K", L"a", L"b"},                  // two files
        {L"-b0K", L"f"}, {L"-b1024", L"f"}, {L"-b65537K", L"f"}, {L"-bxK", L"f"},
        {L"-o0", L"f"}, {L"-t65", L"f"}, {L"-t32", L"-o64", L"f"},  // 2048 requests in flight
        {L"-w101", L"f"}, {L"-d0", L"f"}, {L"-d", L"f"}, {L"-ag1", L"f"}, {L"-x", L"f"}, {L"-rr", L"f"},
        {L"-S", L"-b6K", L"f"},                    // an uncached block of part of a page
        {L"-", L"f"},
    };
    for (const auto& args : refused) {
        dst::BenchPlan plan;
        std::wstring strWhy;
        std::wstring strAll;
        for (const auto& a : args)
            strAll += a + L" ";
        EXPECT_FALSE(dst::ParseBenchArgs(args, plan, strWhy)) << std::string(strAll.begin(), strAll.end());
        EXPECT_FALSE(strWhy.empty());
    }
}

TEST(SpeedBenchTool, WritesAndReadsTheFileInPlace)
{
    zxtest::TempDir dir;
    const auto file = dir / "test.tmp";
    constexpr size_t kSize = 4 * 1024 * 1024;
    MakeFile(file, kSize);

    struct Case {
        bool bRandom;
        int nBlockKiB, nQueue, nThreads;
    } cases[] = {{false, 64, 2, 2}, {true, 4, 4, 1}};
    for (const Case& c : cases) {
        const uim::SpeedRowPlan row{c.bRandom, c.nBlockKiB, c.nQueue, c.nThreads};
        dst::BenchPlan plan;
        std::wstring strWhy;
        ASSERT_TRUE(dst::ParseBenchArgs(WindowArgs(row, true, file.wstring()), plan, strWhy));
        const dst::BenchResult w = dst::RunBench(plan, std::chrono::milliseconds(150));
        ASSERT_TRUE(w.bOpened);
        EXPECT_EQ(w.nFailed, 0u);
        EXPECT_GT(w.nRequests, 0u);
        EXPECT_EQ(w.nBytes, w.nRequests * plan.nBlockBytes);
        EXPECT_GT(dst::ThroughputCode(w.nBytes, w.elapsed), 0);
        // Written in place: the length stays and the first block written holds data.
        EXPECT_EQ(std::filesystem::file_size(file), kSize);

        ASSERT_TRUE(dst::ParseBenchArgs(WindowArgs(row, false, file.wstring()), plan, strWhy));
        const dst::BenchResult r = dst::RunBench(plan, std::chrono::milliseconds(150));
        ASSERT_TRUE(r.bOpened);
        EXPECT_EQ(r.nFailed, 0u);
        EXPECT_GT(r.nRequests, 0u);
        EXPECT_EQ(r.nBytes, r.nRequests * plan.nBlockBytes);
        EXPECT_EQ(std::filesystem::file_size(file), kSize);
    }
    // The sequential write run began at the file's start with its random source.
    const auto head = zxtest::ReadAt(file, 0, 64 * 1024);
    EXPECT_NE(std::count(head.begin(), head.end(), uint8_t(0)), static_cast<long>(head.size()));

    // Neither a missing file nor one shorter than a block is made or measured.
    dst::BenchPlan plan;
    std::wstring strWhy;
    ASSERT_TRUE(dst::ParseBenchArgs(WindowArgs({false, 1024, 1, 1}, true, (dir / "none.tmp").wstring()), plan, strWhy));
    EXPECT_FALSE(dst::RunBench(plan, std::chrono::milliseconds(50)).bOpened);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.tmp"));
    MakeFile(dir / "short.tmp", 4096);
    ASSERT_TRUE(dst::ParseBenchArgs(WindowArgs({false, 1024, 1, 1}, true, (dir / "short.tmp").wstring()), plan, strWhy));
    EXPECT_FALSE(dst::RunBench(plan, std::chrono::milliseconds(50)).bOpened);
    EXPECT_EQ(std::filesystem::file_size(dir / "short.tmp"), 4096u);
}

// Starting the workers is not part of the run: a run shorter than their
// start (a loaded system, many workers) still measures every worker's first
// request instead of nothing, and its time starts when they are all ready.
TEST(SpeedBenchTool, RunShorterThanItsWorkersStartStillMeasures)
{
    zxtest::TempDir dir;
    const auto file = dir / "test.tmp";
    MakeFile(file, 4 * 1024 * 1024);
    struct Case {
        uim::SpeedRowPlan row;
        bool bWrite;
    } cases[] = {
        {{false, 1024, 1, 1}, true},   // the advanced second row's write: one worker
        {{false, 1024, 1, 1}, false},
        {{true, 4, 8, 16}, false},     // 128 workers
        {{true, 4, 4, 4}, true},
    };
    for (const Case& c : cases) {
        dst::BenchPlan plan;
        std::wstring strWhy;
        ASSERT_TRUE(dst::ParseBenchArgs(WindowArgs(c.row, c.bWrite, file.wstring()), plan, strWhy));
        const uint64_t nWorkers = uint64_t(plan.nThreads) * plan.nQueue;
        const dst::BenchResult r = dst::RunBench(plan, std::chrono::milliseconds(0));
        ASSERT_TRUE(r.bOpened);
        EXPECT_EQ(r.nFailed, 0u) << nWorkers;
        EXPECT_EQ(r.nRequests, nWorkers);
        EXPECT_EQ(r.nBytes, nWorkers * plan.nBlockBytes);
        EXPECT_GT(r.elapsed.count(), 0);
        EXPECT_GT(dst::ThroughputCode(r.nBytes, r.elapsed), 0) << nWorkers;
    }
}

TEST(SpeedBenchTool, ExitValueIsTenThousandthsOfMiBPerSecond)
{
    using us = std::chrono::microseconds;
    constexpr uint64_t kMiB = 1024 * 1024;
    struct Case {
        uint64_t nBytes;
        us elapsed;
        int32_t nCode;
        double dShown;  // what the window makes of it
    } cases[] = {
        {kMiB, us(1000000), 10000, 1.0},
        {1234567 * kMiB / 10000, us(1000000), 1234567, 123.456},  // shown as 123.46
        {500 * kMiB, us(2000000), 2500000, 250.0},
        {0, us(1000000), 0, 0.0},
        {kMiB, us(0), 0, 0.0},
        {3 * kMiB, us(10000000000), 4, 0.0},                       // never reads as a refusal
        {uint64_t(1) << 50, us(1), INT32_MAX, 214748.364},
    };
    for (const Case& c : cases) {
        const int32_t n = dst::ThroughputCode(c.nBytes, c.elapsed);
        EXPECT_EQ(n, c.nCode) << c.nBytes;
        EXPECT_DOUBLE_EQ(uim::SpeedOfExitCode(n), c.dShown) << c.nBytes;
    }
}
