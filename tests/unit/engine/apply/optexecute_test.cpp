#include <gtest/gtest.h>

#include <map>

#include "applytest.h"
#include "engine/apply/apply.h"
#include "opttest.h"
#include "engine/apply/optexec.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "engine/winsvc/settle.h"

using namespace opttest;
using namespace applytest;
using layouttest::WriteMbrLayout;

namespace {

enum Behaviour { Succeed, FailWithCode, FailWithoutCode, CodeButSuccess, IgnoreCancel, ActOnCancel };

std::map<int32_t, Behaviour> g_mapBehaviour;
std::vector<int32_t> g_vecOrder;

int FakeExecutor(COperation&, OperationRecord& rec, IProgress& progress)
{
    g_vecOrder.push_back(rec.Type);
    switch (g_mapBehaviour[rec.Type]) {
    case Succeed:
        return 1;
    case FailWithCode:
        progress.SetErrorCode(6);
        return 0;
    case FailWithoutCode:
        return 0;
    case CodeButSuccess:
        progress.SetErrorCode(8);
        return 1;
    case IgnoreCancel:
        progress.RequestAbort();
        return 1;
    case ActOnCancel:
        progress.RequestAbort();
        progress.SetErrorCode(PRG_ERROR_CANCELLED);
        return 0;
    }
    return 0;
}

// Three records on one disk: label (3), active (6), letter (4), each run by
// the fake executor.
class Execute : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        WriteMbrLayout(p0, 512, {{0, 0x07, 2048, 1024000}, {0, 0x07, 1026048, 1024000}}, {});
        Load();
        GiveLetter(0, 2048, L'E');
        g_mapBehaviour.clear();
        g_vecOrder.clear();
        for (int32_t t : {Opt_SetLabel, Opt_SetActive, Opt_ChangeLetter, Opt_DeletePart})
            SetExecutorForTest(t, FakeExecutor);
        // The pauses of real disks, unless a test says otherwise.
        SetSettleWaitsForTest(1);
    }
    void TearDown() override
    {
        SetSettleWaitsForTest(-1);
        ResetExecutors();
    }
    void QueueThree()
    {
        ASSERT_EQ(m_op.SetLabel(0, 2048, L"A"), 1);
        ASSERT_EQ(m_op.SetActive(0, 1026048), 1);
        ASSERT_EQ(m_op.ChangeLetter(0, 2048, L'G'), 1);
        ASSERT_EQ(m_op.GetCount(), 3);
    }

    CManualClock m_clock;
    CScopedClock m_scoped{&m_clock};
    LockVol m_vol;
    RecordingTracker m_tracker;
    WatchedProgress m_progress;
};

} // namespace

TEST_F(Execute, RecordsRunInOrderUntilTheFirstFailure)
{
    struct Case {
        const char* pszName;
        Behaviour eSecond;
        std::vector<int32_t> vecRan;
        int nError;
        bool bAbortLine;
    };
    const Case cases[] = {
        {"all succeed", Succeed, {3, 6, 4}, 0, false},
        {"failure with a code", FailWithCode, {3, 6}, 6, false},
        {"failure without a code", FailWithoutCode, {3, 6}, APPLY_ERROR_UNSPECIFIED, false},
        {"a code with a success", CodeButSuccess, {3, 6}, 8, false},
        {"cancel not acted on", IgnoreCancel, {3, 6}, PRG_ERROR_CANCELLED, true},
        {"cancel acted on", ActOnCancel, {3, 6}, PRG_ERROR_CANCELLED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Load();
        GiveLetter(0, 2048, L'E');
        g_vecOrder.clear();
        g_mapBehaviour[Opt_SetActive] = c.eSecond;
        QueueThree();
        const size_t nSnapshots = Snapshots().size();
        IDiskMgr* pLast = Last();
        const uint64_t nSleeps = m_clock.GetSleepCount();
        const uint64_t nSlept = m_clock.GetSleptMilliseconds();
        WatchedProgress progress;

        const int nResult = m_op.Execute(progress.get());

        EXPECT_EQ(g_vecOrder, c.vecRan);
        EXPECT_EQ(progress->GetErrorCode(), c.nError);
        EXPECT_EQ(nResult, c.nError == 0 ? 1 : 0);
        // The pause follows every record that ran, the last included.
        EXPECT_EQ(m_clock.GetSleepCount() - nSleeps, c.vecRan.size());
        EXPECT_EQ(m_clock.GetSleptMilliseconds() - nSlept, 300u * c.vecRan.size());
        EXPECT_EQ(m_log.Count("User abort the operation."), c.bAbortLine ? 1u : 0u);
        EXPECT_EQ(m_log.Count("failed without an error code"), c.eSecond == FailWithoutCode ? 1u : 0u);
        EXPECT_EQ(m_op.GetCount(), 0);
        EXPECT_TRUE(progress->IsFinished());
        EXPECT_TRUE(progress->IsCancelable());
        if (c.nError == 0) {
            // The planned layout is now the only one, a clone of the last.
            ASSERT_EQ(Snapshots().size(), 1u);
            EXPECT_NE(First(), pLast);
            EXPECT_EQ(FindPart(First(), 0, 2048)->GetDirveLetter(), L'G');
            EXPECT_EQ(m_op.GetUsedLetterMask(), First()->GetUsedLetters());
        } else {
            EXPECT_EQ(Snapshots().size(), nSnapshots);
            EXPECT_EQ(Last(), pLast);
        }
    }
}

TEST_F(Execute, PauseAfterEachRecordOnlyOnRealDisksAndTheLogSaysWhich)
{
    struct Case {
        const char* pszName;
        int bReal;
        uint64_t nSlept;
        const char* pszLine;
    } cases[] = {
        {"real disks", 1, 900, "Settle wait after the record: 300 ms."},
        {"image disks", 0, 0, "Settle wait after the record skipped: image disks (300 ms on real disks)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SetSettleWaitsForTest(c.bReal);
        Load();
        GiveLetter(0, 2048, L'E');
        QueueThree();
        const uint64_t nSlept = m_clock.GetSleptMilliseconds();
        const size_t nLines = m_log.Count(c.pszLine);
        WatchedProgress progress;
        EXPECT_EQ(m_op.Execute(progress.get()), 1);
        EXPECT_EQ(m_clock.GetSleptMilliseconds() - nSlept, c.nSlept);
        EXPECT_EQ(m_log.Count(c.pszLine) - nLines, 3u);
    }
}

TEST_F(Execute, EmptyQueueAndMissingPieces)
{
    // No progress object: nothing happens.
    ASSERT_EQ(m_op.SetLabel(0, 2048, L"A"), 1);
    EXPECT_EQ(m_op.Execute(nullptr), 0);
    EXPECT_EQ(m_log.Count("param == NULL in COperation::Execute."), 1u);
    EXPECT_EQ(m_op.GetCount(), 1);
    EXPECT_TRUE(g_vecOrder.empty());

    // A type without an executor fails the run with a reason.
    m_op.GetRecord(0)->Type = 19;
    {
        WatchedProgress progress;
        EXPECT_EQ(m_op.Execute(progress.get()), 0);
        EXPECT_EQ(progress->GetErrorCode(), APPLY_ERROR_UNSPECIFIED);
        EXPECT_EQ(m_log.Count("is not available in this build."), 1u);
        EXPECT_EQ(Snapshots().size(), 2u);
    }

    // An empty queue: the dump is written and the only snapshot is replaced by its clone.
    Load();
    IDiskMgr* pOld = First();
    const uint64_t nSleeps = m_clock.GetSleepCount();
    WatchedProgress progress;
    EXPECT_EQ(m_op.Execute(progress.get()), 1);
    ASSERT_EQ(Snapshots().size(), 1u);
    EXPECT_NE(First(), pOld);
    EXPECT_EQ(m_log.Count("User Operations"), 1u);
    EXPECT_EQ(m_clock.GetSleepCount(), nSleeps);
}

TEST_F(Execute, TurnOffBitlockerCountsAsSuccess)
{
    ASSERT_EQ(m_op.SetLabel(0, 2048, L"A"), 1);
    OperationRecord* pRec = m_op.GetRecord(0);
    pRec->Type = Opt_TurnOffBitlocker;
    pRec->GA = 1;
    WatchedProgress progress;
    EXPECT_EQ(m_op.Execute(progress.get()), 1);
    EXPECT_TRUE(g_vecOrder.empty());
    ASSERT_EQ(m_tracker.m_vecSent.size(), 1u);
    EXPECT_EQ(m_tracker.m_vecSent[0].strLabel, "cancel0");
    EXPECT_EQ(m_tracker.m_vecSent[0].strValue, "1");
}

TEST_F(Execute, EndOfRunReleasesLocksAndDismountsRemovableDisks)
{
    QueueThree();
    m_op.GetRecord(0)->LockId = 7;
    m_op.GetRecord(1)->LockId = 8;
    g_mapBehaviour[Opt_SetActive] = FailWithCode;
    WatchedProgress progress;
    EXPECT_EQ(m_op.Execute(progress.get()), 0);
    // Every record's own lock goes, whether or not it ran; the disk is fixed.
    EXPECT_EQ(m_vol.m_vecReleased, (std::vector<intptr_t>{7, 8}));
    EXPECT_TRUE(m_vol.m_vecDismounts.empty());
    EXPECT_TRUE(m_op.GetUsedLetterMask() & (1u << ('E' - 'A')));
}

TEST(ExecuteRemovable, DismountsEveryPartitionOfARemovableDiskOncePerRecord)
{
    zxtest::LogCapture log;
    TestLang lang(DefaultTexts());
    zxtest::TempDir dir;
    const auto path = dir.Path() / "stick.img";
    zxtest::MakeImage(path, 512, 4194304);
    WriteMbrLayout(path, 512, {{0, 0x0C, 2048, 1024000}, {0, 0x07, 1026048, 1024000}}, {});
    zxtest::ImageDiskList disks(zxtest::DiskEntry(path, "removable=1"));
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    COperation op;
    ASSERT_EQ(op.Init(pMgr.get()), 1);
    ASSERT_EQ(op.SetLabel(0, 2048, L"A"), 1);
    ASSERT_EQ(op.SetActive(0, 2048), 1);
    CManualClock clock;
    CScopedClock scoped(&clock);
    LockVol vol;
    g_mapBehaviour.clear();
    g_mapBehaviour[Opt_SetLabel] = FailWithCode;
    SetExecutorForTest(Opt_SetLabel, FakeExecutor);
    WatchedProgress progress;
    EXPECT_EQ(op.Execute(progress.get()), 0);
    ResetExecutors();
    // The second record did not run, yet its disk is dismounted again.
    const std::vector<std::pair<int32_t, int64_t>> want = {{0, 2048}, {0, 1026048}, {0, 2048}, {0, 1026048}};
    EXPECT_EQ(vol.m_vecDismounts, want);
}

TEST_F(Execute, ProgressMessagesOfARun)
{
    ASSERT_EQ(m_op.SetLabel(0, 2048, L"A"), 1);
    ASSERT_EQ(m_op.SetActive(0, 1026048), 1);
    wchar_t szDetail[1024];
    ASSERT_EQ(m_op.GetDetail(1, szDetail, 1024), 1);
    const int nKind1 = GetOperationDisplayKind(&m_op, m_op.GetRecord(1));
    ASSERT_EQ(m_op.Execute(m_progress.get()), 1);

    // Per record: the reset state with percent 0 (SetPercent), then the explicit update; then the finish.
    const auto& seen = m_progress.m_vecSeen;
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].nKind, 0);
        EXPECT_EQ(seen[i].nStep, static_cast<int>(i / 2));
        EXPECT_EQ(seen[i].nStepCount, 2);
        EXPECT_EQ(seen[i].nPercent, 0);
        EXPECT_EQ(seen[i].nError, 0);
        EXPECT_EQ(seen[i].bFinished, 0);
    }
    EXPECT_EQ(seen[3].nTaskKind, nKind1);
    EXPECT_EQ(seen[3].strDescription, szDetail);
    EXPECT_EQ(seen[3].bCancelable, 1);
    EXPECT_EQ(seen[4].bFinished, 1);
    EXPECT_EQ(seen[4].nError, 0);
}

TEST_F(Execute, UsageEvents)
{
    // Delete with its report word set sends its event; a delete without it sends none.
    ASSERT_EQ(m_op.Delete(0, 2048, 0, 1, 0), 1);
    ASSERT_EQ(m_op.Delete(0, 1026048, 0, 0, 0), 1);
    ASSERT_EQ(m_op.Execute(m_progress.get()), 1);
    ASSERT_EQ(m_tracker.m_vecSent.size(), 1u);
    const UsageEvent& ev = m_tracker.m_vecSent[0];
    EXPECT_EQ(ev.nFamily, USAGE_FAMILY_EXECUTE);
    EXPECT_EQ(ev.strGroup, "part");
    EXPECT_EQ(ev.strFeature, "del-part");
    EXPECT_EQ(ev.strLabel, "quickdel/cancel0");
    EXPECT_EQ(ev.strValue, "1");

    // A failing or cancelled reported record says so in its label.
    struct Case {
        Behaviour e;
        const char* pszLabel;
    };
    for (const Case& c : {Case{FailWithCode, "quickdel/cancel0/6"}, Case{IgnoreCancel, "quickdel/cancel1/23"},
                          Case{FailWithoutCode, "quickdel/cancel0/99"}}) {
        Load();
        m_tracker.m_vecSent.clear();
        g_mapBehaviour[Opt_DeletePart] = c.e;
        ASSERT_EQ(m_op.Delete(0, 2048, 0, 1, 0), 1);
        WatchedProgress progress;
        EXPECT_EQ(m_op.Execute(progress.get()), 0);
        ASSERT_EQ(m_tracker.m_vecSent.size(), 1u);
        EXPECT_EQ(m_tracker.m_vecSent[0].strLabel, c.pszLabel);
        EXPECT_EQ(m_tracker.m_vecSent[0].strValue, "0");
    }
}

TEST_F(Execute, EventFieldsByKind)
{
    ASSERT_EQ(m_op.SetLabel(0, 2048, L"A"), 1);
    OperationRecord rec = *m_op.GetRecord(0);
    struct Case {
        int32_t nType;
        int32_t nValue;
        uint64_t nParam;
        int32_t nSubKind;
        const char* pszGroup;
        const char* pszFeature;
        std::vector<std::string> vecLabels;
    };
    const Case cases[] = {
        {Opt_SetLabel, 0, 0, 0, "part", "chg-label", {}},
        {Opt_SetHide, 0, 0, 0, "part", "hide", {}},
        {Opt_ClearDisk, 1, 3, 0, "disk", "delall", {"del-wipe", "dod"}},
        {Opt_ClearDisk, 0, 3, 0, "disk", "delall", {"quickdel"}},
        {Opt_WipeSpace, 0, 4, 1, "part", "wipe-part", {"del-wipe", "gut"}},
        {Opt_WipeSpace, 0, 9, 0, "part", "del-part", {"del-wipe"}},
        {Opt_WipeDisk, 0, 2, 0, "disk", "wipe", {"rad"}},
        {Opt_RebuildMBR, 2, 0, 0, "disk", "rebd", {"win7"}},
        {Opt_ConvertMbrGpt, 1, 0, 0, "disk", "2gpt", {}},
        {Opt_ConvertMbrGpt, 0, 0, 0, "disk", "2mbr", {}},
        {Opt_InitDisk, 0, 0, 0, "disk", "ini", {"mbr"}},
        {Opt_ConvertPrilog, 0, 0, 0, "part", "cvt2logic", {}},
        {Opt_Movsize, 0, 0, 2, nullptr, "allo-space", {}},
        {Opt_Movsize, 0, 0, 5, nullptr, "resize-allo-space", {"optssd0", "move-", "assign1"}},
        {Opt_Movsize, 0, 0, 0, nullptr, "resize-part", {"optssd0", "move-", "assign0"}},
        {Opt_BackupPart, 0, 0, 0, nullptr, nullptr, {}},
        {Opt_AlignDisk, 0, 0, 0, "disk", "align-all-part", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.nType << " subkind " << c.nSubKind);
        rec.Type = c.nType;
        rec.Value = c.nValue;
        rec.Param = c.nParam;
        rec.SubKind = c.nSubKind;
        const ExecuteEvent ev = BuildExecuteEvent(&m_op, rec);
        EXPECT_STREQ(ev.pszGroup ? ev.pszGroup : "", c.pszGroup ? c.pszGroup : "");
        EXPECT_STREQ(ev.pszFeature ? ev.pszFeature : "", c.pszFeature ? c.pszFeature : "");
        EXPECT_EQ(ev.vecLabels, c.vecLabels);
        EXPECT_FALSE(ev.bSend);
    }
    m_op.GetRecord(0)->Param = 0;
}

TEST(UsageTracker, LabelAndValueRules)
{
    RecordingTracker t;
    t.SetLabel("");
    t.AppendLabel("a");
    t.AppendLabel("b");
    EXPECT_EQ(t.GetEvent().strLabel, "a/b");
    EXPECT_EQ(t.GetEvent().strValue, "0");
    t.SetLabel(std::string(200, 'x').c_str());
    EXPECT_EQ(t.GetEvent().strLabel.size(), 127u);
    t.SetValue(std::string(40, '1').c_str());
    EXPECT_EQ(t.GetEvent().strValue.size(), 31u);
    // Group and feature stay for the next event unless overwritten.
    t.SetGroup("disk");
    t.SetFeature("wipe");
    t.Send();
    t.SetLabel("");
    t.Send();
    ASSERT_EQ(t.m_vecSent.size(), 2u);
    EXPECT_EQ(t.m_vecSent[1].strGroup, "disk");
    EXPECT_EQ(t.m_vecSent[1].strFeature, "wipe");
}

namespace {

// The progress dialog as the run sees it: every update arrives as message
// 0x8785 with the notification block; a confirmed Cancel becomes an abort
// at the next update while cancelling is allowed.
struct DialogSide {
    ProgressNotify* pBlock = nullptr;
    std::vector<UINT> vecMessages;
    std::vector<int> vecSteps;
    bool bUserCancelled = false;
    bool bFinishedSeen = false;
    int nFinalError = -1;
};

LRESULT DialogHandler(HWND, UINT uMsg, WPARAM wParam, LPARAM, void* pContext)
{
    auto* pSide = static_cast<DialogSide*>(pContext);
    pSide->vecMessages.push_back(uMsg);
    auto* pBlock = reinterpret_cast<ProgressNotify*>(wParam);
    if (pBlock != pSide->pBlock)
        return 0;
    IProgress* p = pBlock->Progress;
    pSide->vecSteps.push_back(p->GetStep());
    if (pSide->bUserCancelled && p->IsCancelable()) {
        p->RequestAbort();
        p->SetCancelable(0);
        pSide->bUserCancelled = false;
    }
    if (p->IsFinished()) {
        pSide->bFinishedSeen = true;
        pSide->nFinalError = p->GetErrorCode();
    }
    return 0;
}

} // namespace

TEST_F(Execute, DialogCancelThroughItsMessages)
{
    QueueThree();
    HWND hDialog = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150));
    DialogSide side;
    PlatRegisterWindowHandler(hDialog, DialogHandler, &side);
    CProgress progress;
    ProgressNotify block{reinterpret_cast<uintptr_t>(hDialog), &progress, &m_op, 0};
    side.pBlock = &block;
    progress.SetNotifyTarget(&block);
    side.bUserCancelled = true;

    EXPECT_EQ(m_op.Execute(&progress), 0);
    PlatUnregisterWindowHandler(hDialog);

    // The first record ran to its end, then the abort stopped the queue.
    EXPECT_EQ(g_vecOrder, (std::vector<int32_t>{Opt_SetLabel}));
    EXPECT_EQ(progress.GetErrorCode(), PRG_ERROR_CANCELLED);
    ASSERT_FALSE(side.vecMessages.empty());
    for (UINT u : side.vecMessages)
        EXPECT_EQ(u, WM_PROGRESS_UPDATE);
    EXPECT_EQ(side.vecSteps.front(), 0);
    EXPECT_TRUE(side.bFinishedSeen);
    EXPECT_EQ(side.nFinalError, PRG_ERROR_CANCELLED);
    EXPECT_EQ(m_log.Count("User abort the operation."), 1u);
}
