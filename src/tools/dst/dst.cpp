// The speed test's benchmark tool: reads or writes an existing test file in
// whole blocks for a given time and exits with the throughput in units of
// 1/10000 MiB/s (3: the arguments were refused or the file could not be
// used). The window that starts it parses nothing but that value.
//   DST -b<KiB>K -o<queue> -t<threads> -W0 -S -w<write %> [-r] [-Z<KiB>K] -ag -d<s> -A<pid> -L "file"
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"

namespace {

int Run(const std::vector<std::wstring>& args)
{
    dst::BenchPlan plan;
    std::wstring strWhy;
    if (!dst::ParseBenchArgs(args, plan, strWhy)) {
        std::fprintf(stderr, "DST: %ls\n", strWhy.c_str());
        return dst::kRefused;
    }
    const dst::BenchResult r = dst::RunBench(plan);
    if (!r.bOpened) {
        std::fprintf(stderr, "DST: the test file cannot be used\n");
        return dst::kRefused;
    }
    const int32_t nCode = dst::ThroughputCode(r.nBytes, r.elapsed);
    std::printf("%d\n", nCode);
    return nCode;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    return Run(std::vector<std::wstring>(argv + 1, argv + argc));
}
#else
int main(int argc, char** argv)
{
    // The linux build runs it in tests only, with ASCII arguments; its exit
    // status carries just the low byte, so the value is printed as well.
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i], argv[i] + std::char_traits<char>::length(argv[i]));
    return Run(args);
}
#endif
