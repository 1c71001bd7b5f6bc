// What the restart-into-WinPE dialog does on each tick of its timer, from the
// worker's state (boot/perestart.h), the time it has been open and whether
// the user is being asked about cancelling.
#pragma once

#include <cstdint>

namespace uim {

inline constexpr int kPeRestartNoEnd = -2;      // the dialog stays
inline constexpr int kPeRestartRestart = 0;     // entry and marker in place: restart now
inline constexpr int kPeRestartCancelled = -1;  // the user cancelled
inline constexpr int kPeRestartFailed = 2;      // IDCANCEL: the worker failed
inline constexpr int kPeRestartTimedOut = 1;    // IDOK: the time limit passed
inline constexpr uint32_t kPeRestartLimitMs = 600000;

struct PeRestartTick {
    bool bMoveBar = false;
    int nPercent = 0;      // bar and text
    int nEnd = kPeRestartNoEnd;
};

// nPreparePercent counts while the image is being prepared (state 1) at
// four fifths. While the cancel question is open (bAsking) nothing ends the
// dialog, so a finish cannot slip in under the user's answer.
PeRestartTick PeRestartTimerStep(int nState, int nPreparePercent, uint32_t nElapsedMs, uint32_t nLimitMs,
                                 bool bAsking);

} // namespace uim
