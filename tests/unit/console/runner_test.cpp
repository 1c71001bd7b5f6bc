// The runner's lock passes: a record whose volume stays in use after three
// dismounting steps is not run, and the user learns which it was; one that
// locks on the last collection runs.
#include <gtest/gtest.h>

#include <memory>

#include "console/cmdoperation.h"
#include "console/cmdtext.h"
#include "queuefixture.h"
#include "engine/ops/optimpl.h"
#include "diskimage.h"
#include "platform/clock.h"
#include "testenv.h"

namespace {

// Locks that fail a chosen number of times; a run that only counts.
class ScriptedOperation : public COperation {
public:
    int LockTask(int32_t) override
    {
        ++m_nLockCalls;
        if (m_nFailures > 0) {
            --m_nFailures;
            return 0;
        }
        return 1;
    }
    int UnlockAllTasks() override
    {
        ++m_nUnlocks;
        return 1;
    }
    int Execute(IProgress* pProgress) override
    {
        ++m_nExecuted;
        pProgress->SetStepCount(1);
        pProgress->SetStep(0);
        pProgress->Update();
        pProgress->SetErrorCode(m_nErrorCode);
        return m_nErrorCode == 0;
    }
    int GetTaskName(int32_t nIndex, wchar_t* pszBuf, uint32_t nChars) override
    {
        std::swprintf(pszBuf, nChars, L"task %d", static_cast<int>(nIndex));
        return 1;
    }

    int m_nFailures = 0;
    int m_nErrorCode = 0;
    int m_nLockCalls = 0;
    int m_nUnlocks = 0;
    int m_nExecuted = 0;
};

class RunnerFixture : public QueueFixture<ScriptedOperation> {
protected:
    void SetUp() override
    {
        m_disk = m_dir / "d0.img";
        zxtest::MakeImage(m_disk, 512, 262144);
        zxtest::WriteSector(m_disk, 512, 0, zxtest::MakeMbrSector(512, {{0x80, 0x07, 2048, 65536}}));
        ReadDisks(zxtest::DiskEntry(m_disk));
    }
    int Run(const std::wstring& strLine, CCmdOperation& cmd)
    {
        CMDLINE_PARAMS p;
        InitCmdLineParams(p, strLine);
        EXPECT_EQ(ParseCmdLine(p), 1);
        return cmd.Run(p);
    }

    std::filesystem::path m_disk;
};

TEST_F(RunnerFixture, LocksFailingUpToThreeTimesStillRun)
{
    for (int nFailures = 0; nFailures <= 3; ++nFailures) {
        SCOPED_TRACE(nFailures);
        m_op.Init(m_pMgr.get());
        while (m_pMgr->GetCount() > 1)
            m_pMgr->RemoveLast();
        m_op.m_nFailures = nFailures;
        m_op.m_nExecuted = 0;
        m_op.m_nUnlocks = 0;
        ConCapture out;
        CCmdOperation cmd(m_pMgr.get(), &m_op);
        EXPECT_EQ(Run(L"/hd:0 /del:0 /q", cmd), 1);
        EXPECT_EQ(m_op.m_nExecuted, 1);
        EXPECT_EQ(m_op.m_nUnlocks, nFailures);
        EXPECT_EQ(cmd.GetExitCode(), 0);
        EXPECT_NE(out.Text().find(L"<0265>: 100%, <0266>: 100%."), std::wstring::npos);
        EXPECT_NE(out.Text().find(L"\n\n<0826>\n"), std::wstring::npos);
    }
}

TEST_F(RunnerFixture, AVolumeThatStaysInUseStopsTheRunAndIsNamed)
{
    m_op.m_nFailures = 4;
    ConCapture out;
    CCmdOperation cmd(m_pMgr.get(), &m_op);
    EXPECT_EQ(Run(L"/hd:0 /del:0 /q", cmd), 0);
    EXPECT_EQ(m_op.m_nExecuted, 0);
    EXPECT_EQ(m_op.m_nLockCalls, 4);
    EXPECT_EQ(cmd.GetExitCode(), 1);
    EXPECT_NE(out.Text().find(kTextCannotLock), std::wstring::npos);
    EXPECT_NE(out.Text().find(L"  1. task 0\n"), std::wstring::npos);
}

TEST_F(RunnerFixture, AFailedRunPrintsItsErrorAndExitsWithOne)
{
    m_op.m_nErrorCode = 23;
    ConCapture out;
    CCmdOperation cmd(m_pMgr.get(), &m_op);
    EXPECT_EQ(Run(L"/hd:0 /setact:0", cmd), 1);
    EXPECT_EQ(cmd.GetExitCode(), 1);
    EXPECT_NE(out.Text().find(L"<0211>\n<1087>\n\n"), std::wstring::npos);
}

TEST_F(RunnerFixture, HelpListAndNoOperationNeverLockOrRun)
{
    struct Case {
        const wchar_t* pszLine;
        int nResult;
        int nExit;
    };
    for (const Case& c : {Case{L"/?", 0, 0}, Case{L"/list:0 /setact:0", 1, 0}, Case{L"/hd:0", 0, 1},
                          Case{L"/hd:0 /move:0 /right:300", 0, 1}}) {
        ConCapture out;
        CCmdOperation cmd(m_pMgr.get(), &m_op);
        EXPECT_EQ(Run(c.pszLine, cmd), c.nResult);
        EXPECT_EQ(cmd.GetExitCode(), c.nExit);
        EXPECT_EQ(m_op.m_nLockCalls, 0);
        EXPECT_EQ(m_op.m_nExecuted, 0);
        EXPECT_EQ(m_op.GetCount(), 0);
    }
}

} // namespace
