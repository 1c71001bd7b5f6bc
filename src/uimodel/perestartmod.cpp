#include "uimodel/perestartmod.h"

#include "boot/perestart.h"

namespace uim {

PeRestartTick PeRestartTimerStep(int nState, int nPreparePercent, uint32_t nElapsedMs, uint32_t nLimitMs,
                                 bool bAsking)
{
    PeRestartTick t;
    switch (nState) {
    case PeRestart_Preparing:
        t.bMoveBar = true;
        t.nPercent = (nPreparePercent < 0 ? 0 : nPreparePercent > 100 ? 100 : nPreparePercent) * 8 / 10;
        break;
    case PeRestart_Adding:
        t.bMoveBar = true;
        t.nPercent = 85;
        break;
    case PeRestart_Done:
    case PeRestart_Stopped:
    case PeRestart_Failed:
        t.bMoveBar = true;
        t.nPercent = 100;
        break;
    default:
        break;
    }
    if (bAsking)
        return t;
    if (nState == PeRestart_Done)
        t.nEnd = kPeRestartRestart;
    else if (nState == PeRestart_Stopped)
        t.nEnd = kPeRestartCancelled;
    else if (nState == PeRestart_Failed)
        t.nEnd = kPeRestartFailed;
    else if (nElapsedMs > nLimitMs)
        t.nEnd = kPeRestartTimedOut;
    return t;
}

} // namespace uim
