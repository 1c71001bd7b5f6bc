#include "engine/winsvc/settle.h"

#include <atomic>

#include "engine/report/logfile.h"
#include "platform/clock.h"
#include "platform/device.h"

namespace {

std::atomic<int> g_nRealForTest{-1};

} // namespace

bool SettleWaitsApply()
{
    const int nReal = g_nRealForTest.load();
    return nReal >= 0 ? nReal != 0 : !PlatIsImageMode();
}

void SettleWait(DWORD nMilliseconds, const char* pszAfter)
{
    if (!SettleWaitsApply()) {
        GetObjectLog()->Write("%s: Settle wait after %s skipped: image disks (%lu ms on real disks).", ZX_LOC, pszAfter,
                              static_cast<unsigned long>(nMilliseconds));
        return;
    }
    GetObjectLog()->Write("%s: Settle wait after %s: %lu ms.", ZX_LOC, pszAfter, static_cast<unsigned long>(nMilliseconds));
    PlatSleep(nMilliseconds);
}

void SetSettleWaitsForTest(int nReal)
{
    g_nRealForTest.store(nReal);
}
