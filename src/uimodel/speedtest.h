// The disk speed test's figures: the benchmark tool's exit code as a speed,
// the shown result of a measurement (average or best of its runs), the tool's
// command lines, and the text report both speed-test windows export.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace uim {

// The tool's exit code that means it refused its arguments.
constexpr int32_t kSpeedToolArgRefused = 3;

// MB/s of one run: the exit code is the throughput in 1/10000 MB/s, cut to
// 1/1000; a refusal, a crash code or a negative code counts as 0.
double SpeedOfExitCode(int32_t nExitCode);

enum SpeedResultMode {
    SpeedMode_Average = 0,
    SpeedMode_Best = 1,
};

// The runs of one measurement, as its result cell shows them. The samples
// are kept in single precision as the cell shows them.
class CSpeedTally {
public:
    void Reset();
    void Add(double dSpeed);
    // The shown speed: the mean of the runs so far, or the best of them.
    double Shown(SpeedResultMode eMode) const;
    int Runs() const { return m_nRuns; }

private:
    int m_nRuns = 0;
    float m_fSum = 0;
    float m_fBest = 0;
};

// The option lists of the advanced window, by their selected indexes.
int SpeedBlockKiB(int nIndex);           // 4 KB << index
int SpeedQueueDepth(int nIndex);         // 1 << index
int SpeedThreads(int nIndex);            // 1 << index
int SpeedDurationSeconds(int nIndex);    // 5, then 10 x index
int SpeedRuns(int nIndex);               // index + 1
// The test size list's text ("128 MB", "1 GB") in MiB; 0 when unreadable.
uint64_t SpeedSizeMiB(const std::wstring& strText);

// One row of the test plan.
struct SpeedRowPlan {
    bool bRandom = false;
    int nBlockKiB = 1024;
    int nQueue = 8;
    int nThreads = 1;
};

// The benchmark tool's options for a read or a write measurement of a row.
std::wstring SpeedToolOptions(const SpeedRowPlan& row, bool bWrite);
// Its whole command line: the tool and the test file quoted.
std::wstring SpeedToolCommand(const std::wstring& strTool, const std::wstring& strOptions, int nSeconds,
                              uint32_t nProcessId, const std::wstring& strTestFile);

// Local time of a report.
struct SpeedReportTime {
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
};

// The language's text of a key; the report never formats with those texts,
// it only places them.
using SpeedTextOf = std::function<std::wstring(const wchar_t* pszKey)>;

// The simple window's report: 15 lines, each ended by CR LF.
struct SimpleSpeedReport {
    std::wstring strTitle;      // the program's name and version, one blank between
    SpeedReportTime time;
    int nSizeMiB = 0;
    double dRead = 0;
    double dWrite = 0;
};
std::wstring BuildSimpleSpeedReport(const SimpleSpeedReport& r, const SpeedTextOf& text);

// The advanced window's report: 36 lines, each ended by CR LF.
struct ProSpeedReport {
    std::wstring strTitle;
    SpeedReportTime time;
    SpeedResultMode eMode = SpeedMode_Average;
    uint64_t nSizeMiB = 0;
    int nRuns = 5;
    int nSeconds = 5;
    SpeedRowPlan rows[4];
    double dRead[4] = {};
    double dWrite[4] = {};
};
std::wstring BuildProSpeedReport(const ProSpeedReport& r, const SpeedTextOf& text);

// The save dialogs' default name, without extension: the prefix, a blank
// and the local year, month, day, hour and minute run together.
std::wstring SpeedReportFileName(const SpeedReportTime& t);

// The run bar under a result: one segment [left, right) per finished run.
// The simple window's last segment reaches the bar's right edge; the
// advanced window's are of equal width, each with a 1-pixel gap after it.
std::vector<std::pair<int, int>> SpeedSimpleBarSegments(int nLeft, int nRight, int nRuns, int nDone);
std::vector<std::pair<int, int>> SpeedProBarSegments(int nLeft, int nRight, int nRuns, int nDone);

// ---- the test file and the tools around it ----

// Free space a test leaves on the partition: the larger of 1 GiB and a tenth
// of the partition, so the test never fills a volume the system needs.
uint64_t SpeedReserveBytes(uint64_t nTotalBytes);
// The simple test's file: 128, 64, 32 or 16 MiB, the largest that leaves the
// reserve; 0 when even 16 MiB does not.
int SimpleSpeedFileMiB(uint64_t nFreeBytes, uint64_t nTotalBytes);
// Whether a test file of nSizeMiB leaves the reserve.
bool SpeedFileFits(uint64_t nSizeMiB, uint64_t nFreeBytes, uint64_t nTotalBytes);

// The test folder in the drive's root and the file in it, named by the tick
// count of their making.
std::wstring SpeedTestFolder(const std::wstring& strRoot, uint32_t nTick);
std::wstring SpeedTestFile(const std::wstring& strFolder, uint32_t nTick);
// The clean-up tool's command line: the tool, our process id, the test
// file's handle (-1: closed), the file and the folder, paths quoted.
std::wstring SpeedCleanupCommand(const std::wstring& strTool, uint32_t nProcessId, int32_t nHandle,
                                 const std::wstring& strFile, const std::wstring& strFolder);
// How long a run of the benchmark tool is waited for before it is ended:
// its duration and a margin for its start and its end.
uint32_t SpeedToolWaitMs(int nSeconds);

// ---- the advanced rows' lists ----

// The selected indexes of one row's lists.
struct SpeedRowIndexes {
    bool bRandom = false;
    int nBlock = 8;    // 4 KB << index
    int nQueue = 3;    // 1 << index
    int nThreads = 0;  // 1 << index
};
// How many entries each list offers when dropped down: large blocks, deep
// queues and many threads together are held back, and random access offers
// blocks up to 2 MB. The current selection always stays inside its list.
int SpeedBlockChoices(const SpeedRowIndexes& row);
int SpeedQueueChoices(const SpeedRowIndexes& row);
int SpeedThreadChoices(const SpeedRowIndexes& row);
// The block index after the access type changed: random caps it at 2 MB.
int SpeedBlockAfterType(int nBlock, bool bRandom);

} // namespace uim
