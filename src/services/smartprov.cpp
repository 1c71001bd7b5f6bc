#include "services/smartprov.h"

#include <cstring>
#include <mutex>

namespace {

ISmartProvider* g_pSmartProvider = nullptr;
std::mutex g_smartMutex;
std::vector<ATA_SMART_INFO> g_SmartRecords;

} // namespace

int32_t ATA_SMART_INFO::DiskNumber() const
{
    int32_t n = 0;
    std::memcpy(&n, abRecord + kDiskNumberOffset, sizeof(n));
    return n;
}

ISmartProvider* GetSmartProvider()
{
    return g_pSmartProvider;
}

ISmartProvider* SetSmartProvider(ISmartProvider* pProvider)
{
    ISmartProvider* pPrevious = g_pSmartProvider;
    g_pSmartProvider = pProvider;
    return pPrevious;
}

std::vector<ATA_SMART_INFO> CopySmartRecords()
{
    std::lock_guard<std::mutex> lock(g_smartMutex);
    return g_SmartRecords;
}

size_t SmartRecordCount()
{
    std::lock_guard<std::mutex> lock(g_smartMutex);
    return g_SmartRecords.size();
}

void RefreshSmartAfterRescan(bool bWinPE)
{
    ISmartProvider* pProvider = g_pSmartProvider;
    if (bWinPE || !pProvider)
        return;
    if (SmartRecordCount() > 0)
        pProvider->Clear();
    pProvider->Init(1, 0, 0, 0, 1, 0);
    // The provider fills a fresh array; the shared one is swapped whole.
    std::vector<ATA_SMART_INFO> vecFresh;
    pProvider->CopyRecords(&vecFresh);
    std::lock_guard<std::mutex> lock(g_smartMutex);
    g_SmartRecords.swap(vecFresh);
}

void ReleaseSmartProvider()
{
    ISmartProvider* pProvider = g_pSmartProvider;
    if (!pProvider)
        return;
    g_pSmartProvider = nullptr;
    pProvider->Clear();
    pProvider->Release();
    std::lock_guard<std::mutex> lock(g_smartMutex);
    g_SmartRecords.clear();
}
