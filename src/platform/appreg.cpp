/*
 * Keeps one process-wide pointer to a replacement registry, swapped atomically; while it is null,
 * lookups get the host's registry.
 */
#include "platform/appreg.h"

#include <atomic>

namespace {
std::atomic<IPlatAppRegistry*> g_pAppRegistry{nullptr};
}

IPlatAppRegistry* PlatGetAppRegistry()
{
    IPlatAppRegistry* p = g_pAppRegistry.load(std::memory_order_acquire);
    return p ? p : PlatGetHostAppRegistry();
}

IPlatAppRegistry* PlatSetAppRegistry(IPlatAppRegistry* pRegistry)
{
    return g_pAppRegistry.exchange(pRegistry, std::memory_order_acq_rel);
}
