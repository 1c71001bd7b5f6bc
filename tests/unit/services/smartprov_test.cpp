// The SMART data after a rescan: the provider's calls in their order, the
// records replaced whole, nothing inside WinPE or without a provider; and
// the provider's end at the program's exit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "services/smartprov.h"

namespace {

ATA_SMART_INFO SmartRecordOf(int32_t nDisk)
{
    ATA_SMART_INFO r;
    r.DiskNumber = nDisk;
    return r;
}

class RecordingSmartProvider final : public ISmartProvider {
public:
    void Release() override { m_vecCalls.push_back("release"); }
    void Init(int a, int b, int c, int d, int e, int f) override
    {
        m_vecCalls.push_back("init " + std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d) +
                             std::to_string(e) + std::to_string(f));
    }
    void CopyRecords(std::vector<ATA_SMART_INFO>* pRecords) override
    {
        m_vecCalls.push_back("copy");
        pRecords->clear();
        for (int32_t n : m_vecDisks)
            pRecords->push_back(SmartRecordOf(n));
    }
    void Reserved() override {}
    void RefreshData(int) override { m_vecCalls.push_back("refresh"); }
    void Clear() override { m_vecCalls.push_back("clear"); }
    int GetDiskStatus(int) override { return 0; }

    std::vector<int32_t> m_vecDisks;
    std::vector<std::string> m_vecCalls;
};

std::vector<int32_t> SmartDisksNow()
{
    std::vector<int32_t> vec;
    for (const ATA_SMART_INFO& r : CopySmartRecords())
        vec.push_back(r.DiskNumber);
    return vec;
}

TEST(SmartRefresh, AfterARescanTheProviderScansAgainAndTheRecordsAreReplaced)
{
    RecordingSmartProvider provider;
    ASSERT_EQ(SetSmartProvider(nullptr), nullptr);
    // Without a provider nothing is called and the array stays empty.
    RefreshSmartAfterRescan(false);
    EXPECT_EQ(SmartRecordCount(), 0u);

    struct Case {
        const char* pszName;
        bool bWinPE;
        std::vector<int32_t> vecDisks;
        std::vector<std::string> vecCalls;
        std::vector<int32_t> vecAfter;
    };
    const Case cases[] = {
        {"first scan: the array was empty, no Clear", false, {0, 2}, {"init 100010", "copy"}, {0, 2}},
        {"inside WinPE: nothing, the records stay", true, {5}, {}, {0, 2}},
        {"again: Clear first, then the new drives only", false, {1}, {"clear", "init 100010", "copy"}, {1}},
        {"the drive is gone", false, {}, {"clear", "init 100010", "copy"}, {}},
    };
    SetSmartProvider(&provider);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        provider.m_vecCalls.clear();
        provider.m_vecDisks = c.vecDisks;
        RefreshSmartAfterRescan(c.bWinPE);
        EXPECT_EQ(provider.m_vecCalls, c.vecCalls);
        EXPECT_EQ(SmartDisksNow(), c.vecAfter);
    }
    provider.m_vecCalls.clear();
    ReleaseSmartProvider();
    EXPECT_EQ(provider.m_vecCalls, (std::vector<std::string>{"clear", "release"}));
    EXPECT_EQ(GetSmartProvider(), nullptr);
    EXPECT_EQ(SmartRecordCount(), 0u);
    ReleaseSmartProvider();  // none installed: nothing
    EXPECT_EQ(provider.m_vecCalls.size(), 2u);
}

} // namespace
