/*
 * Hands callers the installed replacement, or the real power object when none is set, through one
 * atomic pointer.
 */
#include "platform/power.h"

#include <atomic>

IPlatPower* PlatRealPower();

namespace {
std::atomic<IPlatPower*> g_pReplacement{nullptr};
}

IPlatPower* PlatGetPower()
{
    IPlatPower* p = g_pReplacement.load(std::memory_order_acquire);
    return p ? p : PlatRealPower();
}

IPlatPower* PlatSetPower(IPlatPower* pPower)
{
    return g_pReplacement.exchange(pPower, std::memory_order_acq_rel);
}
