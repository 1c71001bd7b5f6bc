// The speed test's sequence, apart from its windows: measurements of N runs
// of the benchmark tool, the order of the advanced test's eight measurements,
// and a session that a stop and the worker's own end finish exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "uimodel/speedtest.h"

namespace uim {

// One test from its start to its finish. The worker checks Running() between
// steps; a stop from the window ends the running tool and finishes the test.
class CSpeedSession {
public:
    void Start();
    bool Running() const { return m_bRunning; }
    bool Stopped() const { return m_bStopped; }
    // The user's stop: the test is finished now, by the window.
    bool Stop();
    // The end of the test, by whichever comes first: true only for the call
    // that finished it, so the clean-up, the usage event and the post-test
    // check happen once.
    bool Finish();

private:
    std::mutex m_mutex;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopped{false};
};

// The cell a measurement shows.
struct SpeedCell {
    int nRuns = 0;
    int nDone = 0;
    double dSpeed = 0;
};

// Runs the tool once with a command line and gives its exit code.
using SpeedToolFn = std::function<int32_t(const std::wstring& strCommand)>;

struct SpeedMeasure {
    SpeedRowPlan row;
    bool bWrite = false;
    int nRuns = 5;
    int nSeconds = 5;
    std::wstring strTool;
    uint32_t nProcessId = 0;
    std::wstring strTestFile;
};

// N runs, the cell redrawn (onRun) after each with the mode read anew each
// time; false when the session stopped, after which nothing more is run.
bool RunSpeedMeasure(const SpeedMeasure& m, const std::function<SpeedResultMode()>& mode, const SpeedToolFn& tool,
                     CSpeedSession& session, SpeedCell& cell, const std::function<void()>& onRun);

// The advanced test of all rows: the four reads, then the four writes, as
// (row from 0, write).
std::vector<std::pair<int, bool>> SpeedAllRowsOrder();

} // namespace uim
