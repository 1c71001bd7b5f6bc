#include "services/winpebuild.h"

#include <atomic>

namespace {
std::atomic<IWinPEBuilderFactory*> g_pFactory{nullptr};
}

IWinPEBuilderFactory* WinPEBuilderFactory()
{
    return g_pFactory.load();
}

void SetWinPEBuilderFactory(IWinPEBuilderFactory* pFactory)
{
    g_pFactory.store(pFactory);
}
