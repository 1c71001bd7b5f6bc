/*
 * Runs CWinchk::StartCheck against a fake tool channel that hands out prepared records, with a
 * manual clock in place of real waiting. StartCheck starts the tool, tries for its mapping, then
 * passes each record to the callback, which copies it into ToolSeen, and acknowledges those the
 * callback accepts. The tests compare what the callback saw with the channel's counts of tries,
 * acknowledgements and terminations. The channel has to be installed before StartCheck runs, which
 * the fixture does by owning it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "applytest.h"
#include "diskimage.h"
#include "platform/clock.h"
#include "engine/winsvc/winchk.h"

using namespace applytest;

namespace {

// The tool as the runner sees it through the channel: a list of records
// to hand out, then the tool's end.
class FakeChannel : public ICheckToolChannel {
public:
    // Installing keeps the channel that was there and the destructor puts it back, so nested
    // channels must go in reverse order of their creation.
    FakeChannel() { m_pPrevious = SetCheckToolChannel(this); }
    ~FakeChannel() { SetCheckToolChannel(m_pPrevious); }
    int StartTool(const std::vector<std::wstring>& vecArgs) override
    {
        // The arguments are kept even when the start is set to fail, so an empty list means
        // StartTool was never called.
        m_vecArgs = vecArgs;
        return m_bStarts;
    }
    int OpenMapping() override
    {
        ++m_nMappingTries;
        return m_bMapping;
    }
    int OpenEvents() override { return 1; }
    int MapView() override { return 1; }
    // Returning 0 stands for the tool's end. Otherwise the record moves to m_current, which
    // ReadRecord copies from, so a successful wait must come before each read.
    int WaitRecord() override
    {
        if (m_deqRecords.empty())
            return 0;
        m_current = m_deqRecords.front();
        m_deqRecords.pop_front();
        return 1;
    }
    void ReadRecord(uint8_t* pBuf) override { std::memcpy(pBuf, m_current.data(), winchkrec::kSize); }
    void Acknowledge() override { ++m_nAcks; }
    void TerminateTool() override { ++m_nTerminated; }
    void CloseAll() override { ++m_nClosed; }

    void Add(uint32_t nState, uint32_t nStop = 0)
    {
        // All other fields stay zero, and the record has the full size that ReadRecord copies.
        std::vector<uint8_t> rec(winchkrec::kSize, 0);
        std::memcpy(rec.data() + winchkrec::kState, &nState, 4);
        std::memcpy(rec.data() + winchkrec::kStop, &nStop, 4);
        m_deqRecords.push_back(rec);
    }

    int m_bStarts = 1;
    int m_bMapping = 1;
    int m_nMappingTries = 0;
    int m_nAcks = 0;
    int m_nTerminated = 0;
    int m_nClosed = 0;
    std::vector<std::wstring> m_vecArgs;
    std::deque<std::vector<uint8_t>> m_deqRecords;
    std::vector<uint8_t> m_current;
    ICheckToolChannel* m_pPrevious = nullptr;
};

struct ToolSeen {
    std::vector<std::vector<uint8_t>> vecRecords;
    int nRefuseAt = -1;
};

int Keep(void* pRecord, void* pData)
{
    auto* pSeen = static_cast<ToolSeen*>(pData);
    const auto* p = static_cast<const uint8_t*>(pRecord);
    pSeen->vecRecords.emplace_back(p, p + winchkrec::kSize);
    // The record is stored before the decision, so a refused one is still seen. nRefuseAt is an
    // index from 0, and -1 matches none.
    return static_cast<int>(pSeen->vecRecords.size()) - 1 == pSeen->nRefuseAt ? 0 : 1;
}

class Winchk : public testing::Test {
protected:
    zxtest::LogCapture m_log;
    CManualClock m_clock;
    CScopedClock m_scoped{&m_clock};
    LockVol m_vol;
    FakeChannel m_channel;
};

} // namespace

TEST_F(Winchk, PartitionWithoutVolume)
{
    m_vol.m_bGuids = false;
    ToolSeen seen;
    EXPECT_EQ(CWinchk(0, 2048, 1, 0).StartCheck(Keep, &seen), 0);
    ASSERT_EQ(seen.vecRecords.size(), 1u);
    std::vector<uint8_t> want(winchkrec::kSize, 0);
    // The callback still gets one closing record: all zero but for the stop flag, whose low byte
    // comes first. The tool is not started at all.
    want[winchkrec::kStop] = 1;
    EXPECT_EQ(seen.vecRecords[0], want);
    EXPECT_TRUE(m_channel.m_vecArgs.empty());
    EXPECT_EQ(m_log.Count("Failed to get volume GUID in CWinchk::StartCheck."), 1u);
}

TEST_F(Winchk, ToolThatNeverOpensTheExchange)
{
    m_channel.m_bMapping = 0;
    ToolSeen seen;
    EXPECT_EQ(CWinchk(1, 4096, 0, 1).StartCheck(Keep, &seen), 0);
    EXPECT_EQ(m_channel.m_vecArgs, (std::vector<std::wstring>{L"1", L"4096", L"0", L"1"}));
    // Thirteen tries have twelve pauses between them, so the time slept is 1000 + 12 * 500 = 7000
    // ms. The tool did start and must therefore be terminated.
    EXPECT_EQ(m_channel.m_nMappingTries, 13);
    // The pause after the start, then one between tries.
    EXPECT_EQ(m_clock.GetSleptMilliseconds(), 1000u + 12u * 500u);
    EXPECT_EQ(m_channel.m_nTerminated, 1);
    EXPECT_EQ(m_log.Count("Failed to OpenFileMapping."), 1u);
    EXPECT_TRUE(seen.vecRecords.empty());

    m_channel.m_bStarts = 0;
    EXPECT_EQ(CWinchk(1, 4096, 0, 1).StartCheck(Keep, &seen), 0);
    EXPECT_EQ(m_log.Count("CreateProcess failed"), 1u);
}

TEST_F(Winchk, ExchangeEnds)
{
    struct Case {
        const char* pszName;
        std::vector<std::pair<uint32_t, uint32_t>> vecRecords;  // state, stop
        int nRefuseAt;
        size_t nSeen;
        int nAcks;
        int nTerminated;  // a tool left waiting for its record to be taken is ended
    };
    const Case cases[] = {
        {"state 2 ends after its acknowledgement", {{0, 0}, {1, 0}, {2, 0}, {0, 0}}, -1, 3, 3, 0},
        {"the stop flag ends it", {{0, 0}, {1, 1}, {0, 0}}, -1, 2, 2, 0},
        {"the callback refuses the first record", {{0, 0}, {1, 0}}, 0, 1, 0, 1},
        {"the tool ends without a last record", {{0, 0}}, -1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A case that ends early leaves records in the queue, which would be handed to the next
        // case.
        m_channel.m_deqRecords.clear();
        m_channel.m_nAcks = 0;
        m_channel.m_nTerminated = 0;
        for (const auto& r : c.vecRecords)
            m_channel.Add(r.first, r.second);
        ToolSeen seen;
        seen.nRefuseAt = c.nRefuseAt;
        // The result is 1 however the exchange ends, even by refusal or without a last record; 0
        // is kept for a check that never got going.
        EXPECT_EQ(CWinchk(0, 2048, 1, 0).StartCheck(Keep, &seen), 1);
        EXPECT_EQ(seen.vecRecords.size(), c.nSeen);
        EXPECT_EQ(m_channel.m_nAcks, c.nAcks);
        EXPECT_EQ(m_channel.m_nTerminated, c.nTerminated);
    }
}
