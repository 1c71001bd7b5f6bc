// The restart-mode progress window's tick: the worker reports its state and
// amounts, and each tick turns them into the bar's percentage or, once the
// work is finished, into the window's result.
#pragma once

#include <cstdint>

namespace uim {

constexpr int kRestartModIdle = 0;
constexpr int kRestartModFinished = 3;
// The result when the user had asked to close.
constexpr int kRestartModClosed = 1222;

struct RestartModTick {
    bool bShow = false;     // set the bar and the text to nPercent
    int nPercent = 0;
    bool bEnd = false;      // end the window with nResult
    int nResult = 0;
};

// nState: 0 not started, 1 or 2 running, 3 finished. The percentage is
// worked out in 64 bits and is 0 while the total is 0; it never passes 100.
RestartModTick RestartModStep(int nState, uint32_t nDone, uint32_t nTotal, bool bCloseRequested, bool bError);

} // namespace uim
