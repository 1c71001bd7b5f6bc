#include "uimodel/restartmod.h"

namespace uim {

RestartModTick RestartModStep(int nState, uint32_t nDone, uint32_t nTotal, bool bCloseRequested, bool bError)
{
    RestartModTick t;
    if (nState == 1 || nState == 2) {
        t.bShow = true;
        const uint64_t nPercent = nTotal ? static_cast<uint64_t>(nDone) * 100 / nTotal : 0;
        t.nPercent = static_cast<int>(nPercent > 100 ? 100 : nPercent);
    } else if (nState == kRestartModFinished) {
        t.bEnd = true;
        t.nResult = bCloseRequested ? kRestartModClosed : (bError ? 0 : 1);
    }
    return t;
}

} // namespace uim
