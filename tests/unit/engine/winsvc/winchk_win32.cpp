// The runner against our check tool, winchk.exe beside the test program,
// through real named kernel objects and a child process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "applytest.h"
#include "diskimage.h"
#include "platform/clock.h"
#include "engine/winsvc/winchk.h"

using namespace applytest;

namespace {

struct ToolSeen {
    std::vector<std::string> vecText;
    std::vector<uint32_t> vecState;
    uint32_t nLastProblems = 0;
    uint32_t nLastPercent = 0;
    bool bStopInCallback = false;
    // Atomic because a second thread polls it while the callback is filling the other members.
    std::atomic<int> nCount{0};
};

uint32_t U32(const uint8_t* p, size_t n)
{
    uint32_t v;
    // Copying the bytes avoids reading a 32-bit value through a pointer that may not be aligned
    // for it.
    std::memcpy(&v, p + n, 4);
    return v;
}

int Keep(void* pRecord, void* pData)
{
    auto* pSeen = static_cast<ToolSeen*>(pData);
    const auto* p = static_cast<const uint8_t*>(pRecord);
    // The text lies at the start of the record and is read up to its terminating zero.
    pSeen->vecText.emplace_back(reinterpret_cast<const char*>(p));
    pSeen->vecState.push_back(U32(p, winchkrec::kState));
    pSeen->nLastProblems = U32(p, winchkrec::kProblems);
    pSeen->nLastPercent = U32(p, winchkrec::kPercent);
    pSeen->nCount++;
    if (pSeen->bStopInCallback) {
        // The check is ended twice over here: by the stop request and by the refusal returned to
        // the runner.
        CWinchk::StopCheck();
        return 0;
    }
    return 1;
}

class WinchkTool : public testing::Test {
protected:
    // The check tool speaks through a mapping of one fixed name, so two test
    // programs (the shards run side by side) must not run its checks at once.
    void SetUp() override
    {
        m_hTurn = ::CreateMutexW(nullptr, FALSE, L"zxtest-winchk-tool-turn");
        ASSERT_NE(m_hTurn, nullptr);
        const DWORD dwWait = ::WaitForSingleObject(m_hTurn, 120000);
        // An abandoned mutex means its last owner ended without releasing it. The wait still
        // grants ownership, so the turn is taken as usual.
        ASSERT_TRUE(dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) << dwWait;
        // Set only once the mutex is owned. TearDown runs even after a failed SetUp and must not
        // release a mutex that another process holds.
        m_bTurn = true;
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"ZX_WINCHK_MODE", nullptr);
        if (m_bTurn)
            ::ReleaseMutex(m_hTurn);
        if (m_hTurn)
            ::CloseHandle(m_hTurn);
    }
    HANDLE m_hTurn = nullptr;
    bool m_bTurn = false;
    // The variable selects how the tool behaves. TearDown deletes it by setting null, so a mode
    // does not leak into the next test.
    void Mode(const wchar_t* psz) { ::SetEnvironmentVariableW(L"ZX_WINCHK_MODE", psz); }
    zxtest::LogCapture m_log;
    LockVol m_vol;
};

} // namespace

TEST_F(WinchkTool, CleanAndProblemChecks)
{
    struct Case {
        const wchar_t* pszMode;
        int bRepair;
        uint32_t nProblems;
    };
    // The same mode is run without and with repair: the last record reports one problem in the
    // first run and none in the second.
    for (const Case& c : {Case{L"clean", 0, 0}, Case{L"problems", 0, 1}, Case{L"problems", 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.bRepair);
        Mode(c.pszMode);
        ToolSeen seen;
        ASSERT_EQ(CWinchk(0, 2048, 1, c.bRepair).StartCheck(Keep, &seen), 1);
        ASSERT_EQ(seen.vecText.size(), 3u);
        // The tool repeats its arguments in the first record, which shows that they crossed the
        // process boundary in the right order.
        EXPECT_EQ(seen.vecText[0], std::string("winchk 0 2048 1 ") + (c.bRepair ? "1" : "0"));
        EXPECT_EQ(seen.vecState, (std::vector<uint32_t>{0, 1, 2}));
        EXPECT_EQ(seen.nLastPercent, 100u);
        EXPECT_EQ(seen.nLastProblems, c.nProblems);
    }
}

TEST_F(WinchkTool, ToolThatEndsAtOnce)
{
    Mode(L"exit");
    // Takes the place of the real clock, so the pauses between the tries for the mapping do not
    // hold up the test.
    CManualClock clock;
    CScopedClock scoped(&clock);
    ToolSeen seen;
    EXPECT_EQ(CWinchk(0, 2048, 1, 0).StartCheck(Keep, &seen), 0);
    EXPECT_EQ(m_log.Count("Failed to OpenFileMapping."), 1u);
    EXPECT_TRUE(seen.vecText.empty());
}

TEST_F(WinchkTool, StoppedFromTheCallbackAndFromAnotherThread)
{
    Mode(L"hang");
    ToolSeen seen;
    seen.bStopInCallback = true;
    EXPECT_EQ(CWinchk(0, 2048, 1, 0).StartCheck(Keep, &seen), 1);
    EXPECT_EQ(seen.vecText.size(), 1u);

    ToolSeen seen2;
    std::thread stopper([&] {
        // Waiting for the first record makes sure the stop arrives while the check is running.
        // StartCheck blocks this thread, so the stop has to come from another one.
        while (seen2.nCount.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CWinchk::StopCheck();
    });
    EXPECT_EQ(CWinchk(0, 2048, 1, 0).StartCheck(Keep, &seen2), 1);
    stopper.join();
    EXPECT_EQ(seen2.vecText.size(), 1u);
}
