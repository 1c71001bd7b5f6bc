#include "services/smartprov.h"

#include <cstring>
#include <mutex>
#include <type_traits>

#include "ondisk/utf16le.h"

namespace {

ISmartProvider* g_pSmartProvider = nullptr;
std::mutex g_smartMutex;
std::vector<ATA_SMART_INFO> g_SmartRecords;

} // namespace

ATA_SMART_INFO::ATA_SMART_INFO()
{
    static_assert(std::is_trivially_copyable_v<ATA_SMART_INFO>);
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    TemperatureScale = 1.0;
}

std::wstring ATA_SMART_INFO::GetText(const SMART_TEXT& t) const
{
    const size_t nBytes = size_t(t.nChars) * 2;
    if (t.nOffset < kTextAreaAt || t.nOffset > kTextAreaAt + kTextAreaBytes ||
        nBytes > kTextAreaAt + kTextAreaBytes - t.nOffset)
        return {};
    return Utf16LeDecode(abProvider + t.nOffset, nBytes);
}

bool ATA_SMART_INFO::SetTexts(const std::wstring& strModel, const std::wstring& strInterface,
                              const std::wstring& strKey)
{
    std::memset(abProvider + kTextAreaAt, 0, kTextAreaBytes);
    ModelName = InterfaceName = SmartKeyName = SMART_TEXT{};
    size_t nAt = kTextAreaAt;
    const std::vector<uint8_t> texts[3] = {Utf16LeEncode(strModel), Utf16LeEncode(strInterface),
                                           Utf16LeEncode(strKey)};
    if (texts[0].size() + texts[1].size() + texts[2].size() > kTextAreaBytes)
        return false;
    SMART_TEXT* refs[3] = {&ModelName, &InterfaceName, &SmartKeyName};
    for (int i = 0; i < 3; ++i) {
        if (!texts[i].empty())
            std::memcpy(abProvider + nAt, texts[i].data(), texts[i].size());
        *refs[i] = SMART_TEXT{static_cast<uint16_t>(nAt), static_cast<uint16_t>(texts[i].size() / 2), 0};
        nAt += texts[i].size();
    }
    return true;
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

int FindSmartRecord(const std::vector<ATA_SMART_INFO>& records, int32_t nDisk)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].DiskNumber == nDisk)
            return static_cast<int>(i);
    return -1;
}
