/*
 * Serves the replacement held in one atomic pointer, or the host's while it is null; ownership
 * stays with the installer.
 */
#include "platform/holders.h"

#include <atomic>

namespace {
std::atomic<IPlatFolderHolders*> g_pHolders{nullptr};
}

IPlatFolderHolders* PlatGetFolderHolders()
{
    IPlatFolderHolders* p = g_pHolders.load(std::memory_order_acquire);
    return p ? p : PlatGetHostFolderHolders();
}

IPlatFolderHolders* PlatSetFolderHolders(IPlatFolderHolders* pHolders)
{
    return g_pHolders.exchange(pHolders, std::memory_order_acq_rel);
}
