#include "platform/ntspace.h"

#include <atomic>

#include "platform/image/imagestate.h"

namespace {

std::atomic<IPlatNtSpace*> g_pReplacement {nullptr};

} // namespace

IPlatNtSpace* PlatGetNtSpace()
{
    if (IPlatNtSpace* p = g_pReplacement.load(std::memory_order_acquire))
        return p;
#ifdef _WIN32
    if (!ImageModeActive())
        return PlatGetWin32NtSpace();
#endif
    return PlatGetImageNtSpace();
}

IPlatNtSpace* PlatSetNtSpace(IPlatNtSpace* pSpace)
{
    return g_pReplacement.exchange(pSpace, std::memory_order_acq_rel);
}
