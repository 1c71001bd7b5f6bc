#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "applytest.h"
#include "engine/apply/apply.h"
#include "opttest.h"
#include "engine/apply/optexec.h"
#include "platform/clock.h"
#include "engine/winsvc/sys.h"

using namespace opttest;
using namespace applytest;
using layouttest::WriteMbrLayout;

namespace {

// A clock whose one-second sleeps wait until the check tool has shown some
// life, so that the watchdog's limits are reached only where a test wants
// them; each sleep also gives the other thread a moment of real time.
class GatedClock : public IPlatClock {
public:
    void Sleep(DWORD dw) override
    {
        if (dw == 1000) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [&] { return m_bOpen; });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        m_nTick += dw;
        m_nSleeps++;
        if (dw == 300)
            m_nPauses++;
    }
    uint64_t GetTickCount64() override { return m_nTick; }
    void GetLocalTime(PlatLocalTime* p) override { *p = PlatLocalTime{2025, 1, 1, 0, 0, 0, 0}; }
    // Holds the watchdog again until the next tool shows life.
    void Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = false;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    std::atomic<uint64_t> m_nTick{1000000};
    std::atomic<int> m_nSleeps{0};
    std::atomic<int> m_nPauses{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = false;
};

enum ToolMode { Clean, Problems, NoActivity, NoStart };

// The check tool as the status records show it.
class CheckSys : public CSys {
public:
    explicit CheckSys(GatedClock* pClock) : m_pClock(pClock) { m_pPrevious = SetObjectSys(this); }
    ~CheckSys() { SetObjectSys(m_pPrevious); }
    int IsWinPE() override { return 0; }
    int StartCheckDisk(uint32_t nDisk, int64_t nStart, int32_t nFs, uint32_t nOption, CheckDiskCallback pfn,
                       void* pData) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_vecCalls.push_back({static_cast<int64_t>(nDisk), nStart, nFs, static_cast<int64_t>(nOption)});
            m_bStopped = false;
        }
        const bool bProblems = m_eMode == Problems && nOption == 0;
        switch (m_eMode) {
        case Clean:
        case Problems:
            // The watchdog's clock stands still while this tool works, so
            // a slow machine never makes it look idle.
            if (Send(pfn, pData, 1, 50, 1, 0))
                Send(pfn, pData, 2, 100, 2, bProblems ? 1 : 0);
            m_pClock->Open();
            return 1;
        case NoActivity:
            Send(pfn, pData, 1, 5, 7, 0);
            m_pClock->Open();
            WaitStopped();
            return 1;
        case NoStart:
            m_pClock->Open();
            WaitStopped();
            return 1;
        }
        return 0;
    }
    void StopCheckDisk() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopped = true;
        m_nStops++;
        m_cv.notify_all();
    }

    ToolMode m_eMode = Clean;
    std::vector<std::vector<int64_t>> m_vecCalls;
    int m_nStops = 0;

private:
    static int Send(CheckDiskCallback pfn, void* pData, uint32_t nState, uint32_t nPercent, uint32_t nActivity,
                    uint32_t nProblems)
    {
        uint8_t rec[1048] = {};
        std::memcpy(rec + 1024, &nPercent, 4);
        std::memcpy(rec + 1036, &nActivity, 4);
        std::memcpy(rec + 1040, &nState, 4);
        std::memcpy(rec + 1044, &nProblems, 4);
        return pfn(rec, pData);
    }
    void WaitStopped()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_bStopped; });
    }

    GatedClock* m_pClock;
    ISys* m_pPrevious = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStopped = false;
};

int g_nRan = 0;
std::vector<int64_t> g_vecLockAtRun;
int CountingExecutor(COperation&, OperationRecord&, IProgress&)
{
    ++g_nRan;
    return 1;
}

constexpr int64_t P1 = 2048;
constexpr int64_t P2 = 1026048;

class PreCheck : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        WriteMbrLayout(p0, 512, {{0, 0x07, P1, 1024000}, {0, 0x07, P2, 1024000}}, {});
        Load();
        GiveLetter(0, P1, L'E');
        GiveLetter(0, P2, L'F');
        for (IDiskMgr* p : Snapshots()) {
            FindPart(p, 0, P1)->SetFileSystem(FSys_Ntfs);
            FindPart(p, 0, P2)->SetFileSystem(FSys_Ntfs);
        }
        g_nRan = 0;
        for (int32_t t : {Opt_SetLabel, Opt_Split, Opt_Movsize})
            SetExecutorForTest(t, CountingExecutor);
        const int32_t pair[2] = {1, 0};
        m_op.SetExecuteOptions(pair);
    }
    void TearDown() override { ResetExecutors(); }
    // A record of the kind on P1, made from a label record.
    OperationRecord* Queue(int32_t nType, int64_t nStart = P1)
    {
        m_clock.Close();
        // Label and active alternate so that two records never fold into one.
        if (m_op.GetCount() % 2 == 0) {
            EXPECT_EQ(m_op.SetLabel(0, nStart, L"X"), 1);
        } else {
            EXPECT_EQ(m_op.SetActive(0, nStart), 1);
        }
        OperationRecord* pRec = m_op.GetLastRecord();
        pRec->Type = nType;
        return pRec;
    }

    GatedClock m_clock;
    CScopedClock m_scoped{&m_clock};
    CheckSys m_sys{&m_clock};
    LockVol m_vol;
    WatchedProgress m_progress;
};

} // namespace

TEST_F(PreCheck, NothingToCheck)
{
    // The flag off: a split is not checked.
    const int32_t off[2] = {0, 0};
    m_op.SetExecuteOptions(off);
    Queue(Opt_Split);
    EXPECT_EQ(m_op.Execute(m_progress.get()), 1);
    EXPECT_TRUE(m_sys.m_vecCalls.empty());
    EXPECT_EQ(g_nRan, 1);

    // The flag on, a queue without resizing, splitting or merging.
    Load();
    const int32_t on[2] = {1, 0};
    m_op.SetExecuteOptions(on);
    Queue(Opt_SetLabel);
    const int nSleeps = m_clock.m_nSleeps;
    EXPECT_EQ(m_op.Execute(m_progress.get()), 1);
    EXPECT_TRUE(m_sys.m_vecCalls.empty());
    EXPECT_EQ(m_clock.m_nSleeps - nSleeps, 0);  // no wait of the check; image disks skip the record's pause
}

TEST_F(PreCheck, CleanCheckThenTheQueueRunsWithItsLockTakenAgain)
{
    Queue(Opt_Split);
    Queue(Opt_Split);  // the same volume: checked once
    ASSERT_EQ(m_op.LockTask(0), 1);
    const int64_t nFirstLock = m_op.GetRecord(0)->LockId;
    ASSERT_NE(nFirstLock, -1);
    g_vecLockAtRun.clear();
    SetExecutorForTest(Opt_Split, [](COperation&, OperationRecord& rec, IProgress&) {
        ++g_nRan;
        g_vecLockAtRun.push_back(rec.LockId);
        return 1;
    });
    EXPECT_EQ(m_op.Execute(m_progress.get()), 1);
    ASSERT_EQ(m_sys.m_vecCalls.size(), 1u);
    EXPECT_EQ(m_sys.m_vecCalls[0], (std::vector<int64_t>{0, P1, FSys_Ntfs, 0}));
    EXPECT_EQ(g_nRan, 2);
    // The lock was given up for the check and taken again for the record;
    // the second record on the volume needs none of its own.
    EXPECT_EQ(m_vol.m_vecReleased.front(), nFirstLock);
    EXPECT_EQ(g_vecLockAtRun, (std::vector<int64_t>{nFirstLock + 1, -1}));
    // The check's step was shown with its own task kind and description.
    bool bSawCheck = false;
    for (const Seen& s : m_progress.m_vecSeen)
        bSawCheck = bSawCheck || (s.nTaskKind == 30 && s.strDescription.find(L"E:") != std::wstring::npos);
    EXPECT_TRUE(bSawCheck);
}

TEST_F(PreCheck, ProblemsFoundAndTheRepairQuestion)
{
    m_lang.Set(L"1064", L"Repairing");
    m_sys.m_eMode = Problems;
    Queue(Opt_Split);
    EXPECT_EQ(m_op.Execute(m_progress.get()), 1);
    ASSERT_EQ(m_sys.m_vecCalls.size(), 2u);
    EXPECT_EQ(m_sys.m_vecCalls[0][3], 0);
    EXPECT_EQ(m_sys.m_vecCalls[1][3], 1);
    EXPECT_EQ(m_progress.m_nQuestions, 1);
    bool bSawRepair = false;
    for (const Seen& s : m_progress.m_vecSeen)
        bSawRepair = bSawRepair || s.strStatus == L"Repairing";
    EXPECT_TRUE(bSawRepair);
    EXPECT_EQ(g_nRan, 1);

    // Cancel at the question: error 48 and nothing runs.
    Load();
    GiveLetter(0, P1, L'E');
    FindPart(First(), 0, P1)->SetFileSystem(FSys_Ntfs);
    m_sys.m_vecCalls.clear();
    g_nRan = 0;
    Queue(Opt_Split);
    WatchedProgress progress;
    progress.m_nAnswer = PRG_ANSWER_NO;
    EXPECT_EQ(m_op.Execute(progress.get()), 0);
    EXPECT_EQ(progress->GetErrorCode(), APPLY_ERROR_CHECK_DECLINED);
    EXPECT_EQ(m_sys.m_vecCalls.size(), 1u);
    EXPECT_EQ(g_nRan, 0);
}

TEST_F(PreCheck, WatchdogStopsAToolWithoutActivity)
{
    m_sys.m_eMode = NoActivity;
    Queue(Opt_Split);
    const uint64_t nStart = m_clock.m_nTick;
    EXPECT_EQ(m_op.Execute(m_progress.get()), 0);
    EXPECT_EQ(m_progress->GetErrorCode(), APPLY_ERROR_CHECK_TIMEOUT);
    EXPECT_GE(m_sys.m_nStops, 1);
    EXPECT_EQ(g_nRan, 0);
    EXPECT_EQ(m_log.Count("Timeout to check partitions"), 1u);
    // 600 s of the fake clock after the first look at the tool (and its own activity reset).
    EXPECT_GE(m_clock.m_nTick - nStart, 600000u);
    EXPECT_LT(m_clock.m_nTick - nStart, 1300000u);
}

TEST_F(PreCheck, CheckThatDoesNotStartIsPutToTheUser)
{
    for (int nAnswer : {PRG_ANSWER_YES, PRG_ANSWER_NO}) {
        SCOPED_TRACE(nAnswer);
        Load();
        GiveLetter(0, P1, L'E');
        FindPart(First(), 0, P1)->SetFileSystem(FSys_Ntfs);
        m_sys.m_eMode = NoStart;
        g_nRan = 0;
        m_log.Clear();
        Queue(Opt_Split);
        const uint64_t nStart = m_clock.m_nTick;
        WatchedProgress progress;
        progress.m_nAnswer = nAnswer;
        const int nResult = m_op.Execute(progress.get());
        EXPECT_GE(m_clock.m_nTick - nStart, 40000u);
        EXPECT_LT(m_clock.m_nTick - nStart, 50000u);
        EXPECT_EQ(progress.m_nQuestions, 1);
        EXPECT_EQ(m_log.Count("Timeout to check partitions"), 1u);
        EXPECT_EQ(nResult, nAnswer == PRG_ANSWER_YES ? 1 : 0);
        EXPECT_EQ(g_nRan, nAnswer == PRG_ANSWER_YES ? 1 : 0);
        EXPECT_EQ(progress->GetErrorCode(), nAnswer == PRG_ANSWER_YES ? 0 : APPLY_ERROR_CHECK_DECLINED);
    }
}

TEST_F(PreCheck, MovesOfNtfsAreCheckedUnlessTheyOnlyGrowInPlace)
{
    struct Case {
        const char* pszName;
        int64_t nDelta;
        int64_t nNewStart;
        size_t nChecks;
    };
    const Case cases[] = {
        {"grow in place", 1000, P1, 0},
        {"shrink in place", -1000, P1, 1},
        {"move", 0, P1 + 2048, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Load();
        GiveLetter(0, P1, L'E');
        for (IDiskMgr* p : Snapshots())
            FindPart(p, 0, P1)->SetFileSystem(FSys_Ntfs);
        m_sys.m_vecCalls.clear();
        OperationRecord* pRec = Queue(Opt_Movsize);
        IPart* pNew = FindPart(pRec->Snapshot, 0, P1);
        pNew->SetTotalSector(pNew->GetTotalSector() + c.nDelta);
        pNew->SetStartSector(c.nNewStart);
        pRec->NewStartSector = c.nNewStart;
        WatchedProgress progress;
        EXPECT_EQ(m_op.Execute(progress.get()), 1);
        EXPECT_EQ(m_sys.m_vecCalls.size(), c.nChecks);
    }
}
