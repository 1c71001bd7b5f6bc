/*
 * Picks the environment object callers use: an installed replacement if there is one, otherwise
 * the real one from PlatRealOsEnv.
 */
#include "platform/osenv.h"

#include <atomic>

IPlatOsEnv* PlatRealOsEnv();

namespace {
std::atomic<IPlatOsEnv*> g_pReplacement{nullptr};
}

IPlatOsEnv* PlatGetOsEnv()
{
    IPlatOsEnv* p = g_pReplacement.load(std::memory_order_acquire);
    return p ? p : PlatRealOsEnv();
}

IPlatOsEnv* PlatSetOsEnv(IPlatOsEnv* pEnv)
{
    return g_pReplacement.exchange(pEnv, std::memory_order_acq_rel);
}
