#include "platform/junction.h"

#include <atomic>

namespace {
std::atomic<IPlatJunctions*> g_pJunctionReplacement{nullptr};
} // namespace

IPlatJunctions* PlatGetJunctions()
{
    IPlatJunctions* p = g_pJunctionReplacement.load();
    return p ? p : PlatGetHostJunctions();
}

IPlatJunctions* PlatSetJunctions(IPlatJunctions* pJunctions)
{
    return g_pJunctionReplacement.exchange(pJunctions);
}
