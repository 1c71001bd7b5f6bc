// The delete and wipe dialogs' requests and the undo, redo and discard road,
// run against the real operation object on image disks: what is called in
// which order, what the pending list holds, and the three lists in step.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/ops/optimpl.h"
#include "keylang.h"
#include "testenv.h"
#include "uimodel/attrdlgmodel.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/undoredo.h"
#include "uimodel/wipeplan.h"

using namespace uim;

namespace {

// The real operation object, with a log of the add operations called and
// a way to make one of them refuse.
class CRecordingSyncOp : public COperation {
public:
    std::vector<std::string> calls;
    std::set<std::string> refuse;

    int Delete(int32_t d, int64_t s, int32_t e, uint64_t ga, int32_t k) override
    {
        return Log("Delete(" + Args({d, s, e, int64_t(ga), k}) + ")") ? COperation::Delete(d, s, e, ga, k) : 0;
    }
    int ClearDiskEx(int32_t m, int32_t d, int32_t e, int32_t p) override
    {
        return Log("ClearDiskEx(" + Args({m, d, e, p}) + ")") ? COperation::ClearDiskEx(m, d, e, p) : 0;
    }
    int WipeSpaceEx(int32_t m, int32_t d, int64_t s, int32_t p, int32_t w) override
    {
        return Log("WipeSpaceEx(" + Args({m, d, s, p, w}) + ")") ? COperation::WipeSpaceEx(m, d, s, p, w) : 0;
    }
    int WipeEx(int32_t m, int32_t d, int64_t s, int32_t p) override
    {
        return Log("WipeEx(" + Args({m, d, s, p}) + ")") ? COperation::WipeEx(m, d, s, p) : 0;
    }
    int Wipe(int32_t d, int64_t s, int32_t p) override
    {
        return Log("Wipe(" + Args({d, s, p}) + ")") ? COperation::Wipe(d, s, p) : 0;
    }
    int WipeSpace(int32_t d, int64_t s, int32_t p) override
    {
        return Log("WipeSpace(" + Args({d, s, p}) + ")") ? COperation::WipeSpace(d, s, p) : 0;
    }
    int SetLabel(int32_t d, int64_t s, const wchar_t* psz) override
    {
        return Log("SetLabel") ? COperation::SetLabel(d, s, psz) : 0;
    }

private:
    static std::string Args(std::initializer_list<int64_t> args)
    {
        std::string str;
        for (int64_t n : args)
            str += (str.empty() ? "" : ",") + std::to_string(n);
        return str;
    }
    bool Log(const std::string& strCall)
    {
        calls.push_back(strCall);
        return refuse.count(strCall.substr(0, strCall.find('('))) == 0;
    }
};

// The windows: a numbered panel, the views' last selection, posted commands.
class FakePendingViews : public IPendingViews {
public:
    std::vector<std::wstring> panel;
    std::deque<uint32_t> posted;
    std::vector<std::wstring> refusals;
    std::pair<int32_t, int64_t> shown{-2, -2};

    size_t PanelCount() override { return panel.size(); }
    void PanelAdd(const std::wstring& str) override { panel.push_back(str); }
    void PanelRemoveLast() override
    {
        if (!panel.empty())
            panel.pop_back();
    }
    void PanelClear() override { panel.clear(); }
    void RefreshViews(int32_t nDisk, int64_t nStart) override { shown = {nDisk, nStart}; }
    void InvalidateToolbar() override {}
    void PostCommand(uint32_t n) override { posted.push_back(n); }
    void ShowRefusal(const std::wstring& strKey) override { refusals.push_back(strKey); }
};

constexpr int64_t kSyncP1 = 2048;
constexpr int64_t kSyncP2 = 43008;
constexpr int64_t kSyncLen = 40960;
constexpr int64_t kSyncFree = kSyncP2 + kSyncLen;

class PendingFixture : public testing::Test {
protected:
    void SetUp() override
    {
        const auto path = m_dir.Path() / "d0.img";
        zxtest::MakeImage(path, 512, 131072);
        zxtest::WriteSector(path, 512, 0,
                            zxtest::MakeMbrSector(512, {{0x80, 0x07, uint32_t(kSyncP1), uint32_t(kSyncLen)},
                                                        {0, 0x0B, uint32_t(kSyncP2), uint32_t(kSyncLen)}},
                                                  true, 0x5151));
        zxtest::WriteNtfsBootSector(path, 512, kSyncP1, kSyncLen);
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(path));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        ASSERT_EQ(m_op.Init(m_pMgr.get()), 1);
    }
    IDisk* Disk0() { return m_pMgr->GetLast()->GetDisk(0); }
    IPart* PartNow(int64_t nStart) { return FindPart(m_pMgr->GetLast(), 0, nStart); }

    // Runs the dialog's request as its OK would after every question was answered Yes.
    int Queue(const WipeChoice& c)
    {
        const WipePlan plan = PlanWipe(c, ReadWipeFacts(Disk0(), c, false));
        EXPECT_TRUE(plan.strRefusal.empty());
        return RunWipePlan(m_op, m_list, plan);
    }
    // Queues a label as the label dialog does, and shows it as the runner does.
    void QueueLabel(int64_t nStart, const wchar_t* psz, CPendingSync& sync)
    {
        m_op.ClearStatus();
        if (m_op.SetLabel(0, nStart, psz)) {
            PendingOpRecord rec = MakePendingRecord(3, 0, nStart);
            PutLabel(rec, pendoff::kLabel, psz);
            m_list.Push(rec);
            sync.ShowQueued(0, nStart);
        } else {
            sync.Reconcile();
        }
    }
    // The operation object's records, the pending list's copies, the panel's lines.
    void ExpectCounts(int nOp, size_t nDone, size_t nPanel, size_t nRedo, const char* pszStep)
    {
        EXPECT_EQ(m_op.GetCount(), nOp) << pszStep;
        EXPECT_EQ(m_list.DoneCount(), nDone) << pszStep;
        EXPECT_EQ(m_views.panel.size(), nPanel) << pszStep;
        EXPECT_EQ(m_list.RedoCount(), nRedo) << pszStep;
    }
    // Handles what the frame posted to itself, as its message loop would.
    void Pump(CPendingSync& sync)
    {
        while (!m_views.posted.empty()) {
            const uint32_t n = m_views.posted.front();
            m_views.posted.pop_front();
            if (n == kCmdUndo)
                sync.Undo();
            else
                sync.Redo();
        }
    }
    // No partition starts there any more in the last layout.
    bool GoneNow(int64_t nStart)
    {
        IPart* p = PartNow(nStart);
        return !p || p->GetFileSystem() == FSys_UnAlloc;
    }
    std::wstring LabelNow(int64_t nStart) { return PartNow(nStart)->GetLabel(); }

    KeyLang m_lang;
    zxtest::LogCapture m_log;
    zxtest::TempDir m_dir;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    CRecordingSyncOp m_op;
    ManagerPtr m_pMgr;
    CPendingOpList m_list;
    FakePendingViews m_views;
};

std::vector<std::tuple<int32_t, int32_t, int64_t, int32_t>> PlanRecords(const std::vector<WipeStep>& steps)
{
    std::vector<std::tuple<int32_t, int32_t, int64_t, int32_t>> vec;
    for (const WipeStep& s : steps)
        vec.emplace_back(s.record.nType, s.record.nDisk, s.record.nStart, GetI32(s.record, pendoff::kValue));
    return vec;
}


TEST(WipePlanTable, DialogsKindsAndOptions)
{
    using R = std::tuple<int32_t, int32_t, int64_t, int32_t>;
    struct Case {
        const char* pszName;
        WipeChoice choice;
        WipeFacts facts;
        std::vector<std::wstring> questions;
        std::vector<OpCall> calls;
        std::vector<R> records;
        std::wstring strRefusal;
    };
    auto choice = [](WipeDialog d, bool bWhole, bool bWipe, int nRadio, int nPass, bool bFree = false) {
        WipeChoice c;
        c.dialog = d;
        c.nDisk = 1;
        c.nStart = bWhole ? 0 : 2048;
        c.bWholeDisk = bWhole;
        c.bWipe = bWipe;
        c.nMethodRadio = nRadio;
        c.nPassItem = nPass;
        c.bUnallocated = bFree;
        return c;
    };
    WipeFacts plain;
    WipeFacts linux;
    linux.bLinuxClear = false;
    WipeFacts boot;
    boot.bDiskHoldsBoot = true;
    WipeFacts running;
    running.bRunningWindows = true;
    running.bDiskHoldsBoot = true;
    WipeFacts runningPE = running;
    runningPE.bWinPE = true;
    const std::vector<Case> cases = {
        {"delete partition", choice(WipeDialog::Delete, false, false, 0, 0), plain, {L"3193"}, {OpCall::Delete},
         {R{2, 1, 2048, 0}}, L""},
        {"delete partition ahead of Linux", choice(WipeDialog::Delete, false, false, 0, 0), linux,
         {L"1066", L"3193"}, {OpCall::Delete}, {R{2, 1, 2048, 0}}, L""},
        {"delete all", choice(WipeDialog::Delete, true, false, 0, 0), boot, {L"3194"}, {OpCall::ClearDiskEx},
         {R{9, 1, 0, 0}}, L""},
        {"wipe then delete partition, DoD 7", choice(WipeDialog::Delete, false, true, 2, 6), plain, {L"3195"},
         {OpCall::WipeSpaceEx, OpCall::Delete}, {R{10, 1, 2048, 7}, R{2, 1, 2048, 0}}, L""},
        {"wipe then delete all, boot disk", choice(WipeDialog::Delete, true, true, 3, 2), boot, {L"0313", L"3195"},
         {OpCall::ClearDiskEx}, {R{9, 1, 0, 1}}, L""},
        {"wipe partition", choice(WipeDialog::Wipe, false, true, 1, 4), plain, {L"3195"},
         {OpCall::WipeSpaceEx, OpCall::Delete}, {R{10, 1, 2048, 1}, R{2, 1, 2048, 0}}, L""},
        {"wipe free space", choice(WipeDialog::Wipe, false, true, 0, 0, true), plain, {L"3195"},
         {OpCall::WipeSpaceEx}, {R{10, 1, 2048, 1}}, L""},
        {"wipe disk, Gutmann", choice(WipeDialog::Wipe, true, true, 3, 0), plain, {L"3195"}, {OpCall::WipeEx},
         {R{11, 1, 0, 35}}, L""},
        {"plain delete, filled", choice(WipeDialog::PlainDelete, false, true, 0, 0), linux, {L"1066", L"3193"},
         {OpCall::Delete}, {R{2, 1, 2048, 1}}, L""},
        {"old wipe disk", [&] { auto c = choice(WipeDialog::OldWipeDisk, true, true, 0, 0); c.nOldPasses = 3;
                                return c; }(),
         boot, {L"0313", L"3195"}, {OpCall::WipeEx}, {R{11, 1, 0, 3}}, L""},
        {"old wipe of a partition", [&] { auto c = choice(WipeDialog::OldWipeDisk, false, true, 0, 0);
                                          c.nOldPasses = 2; return c; }(),
         boot, {L"3195"}, {OpCall::WipeSpaceEx, OpCall::Delete}, {R{10, 1, 2048, 2}, R{2, 1, 2048, 0}}, L""},
        {"old wipe data", [&] { auto c = choice(WipeDialog::OldWipeData, false, true, 0, 0); c.nOldPasses = 100;
                                return c; }(),
         plain, {L"3195"}, {OpCall::WipeSpaceEx}, {R{10, 1, 2048, 100}}, L""},
        {"old wipe, 101 passes", [&] { auto c = choice(WipeDialog::OldWipeData, false, true, 0, 0);
                                       c.nOldPasses = 101; return c; }(),
         plain, {}, {}, {}, L"0309"},
        {"old wipe disk, no passes typed", [&] { auto c = choice(WipeDialog::OldWipeDisk, true, true, 0, 0);
                                                 c.nOldPasses = 0; return c; }(),
         boot, {}, {}, {}, L"0309"},
        {"delete all of the running Windows' disk", choice(WipeDialog::Delete, true, false, 0, 0), running, {}, {},
         {}, L"3196"},
        {"wipe of the running Windows' disk", choice(WipeDialog::Wipe, true, true, 0, 0), running, {}, {}, {},
         L"3196"},
        {"delete all of it inside WinPE", choice(WipeDialog::Delete, true, true, 0, 0), runningPE,
         {L"0313", L"3195"}, {OpCall::ClearDiskEx}, {R{9, 1, 0, 1}}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const WipePlan plan = PlanWipe(c.choice, c.facts);
        EXPECT_EQ(plan.strRefusal, c.strRefusal);
        EXPECT_EQ(plan.vecQuestions, c.questions);
        std::vector<OpCall> calls;
        for (const WipeStep& s : plan.steps)
            calls.push_back(s.call);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(PlanRecords(plan.steps), c.records);
        // Every wipe queued carries a method the executors run.
        for (const WipeStep& s : plan.steps) {
            if (s.call == OpCall::WipeEx || s.call == OpCall::WipeSpaceEx || (s.call == OpCall::ClearDiskEx && s.nFlag)) {
                EXPECT_GE(s.nMethod, WipeZeros);
                EXPECT_LE(s.nMethod, WipeGutmann);
            }
        }
        // Only a pass count out of range is the user's to mend in the open dialog.
        EXPECT_EQ(plan.bRetry, c.strRefusal == L"0309");
    }
    // Methods and passes by radio; the pass list counts only for DoD.
    EXPECT_EQ(WipeMethodOf(0), WipeZeros);
    EXPECT_EQ(WipeMethodOf(3), WipeGutmann);
    EXPECT_EQ(WipePassesOf(2, 0), 1);
    EXPECT_EQ(WipePassesOf(2, 6), 7);
    EXPECT_EQ(WipePassesOf(3, 6), 35);
    EXPECT_EQ(WipePassesOf(1, 6), 1);
}

TEST_F(PendingFixture, WipeRequestsReachTheOperationObjectInOrder)
{
    // An image disk holds no running Windows: nothing is refused.
    WipeChoice c;
    c.dialog = WipeDialog::Delete;
    c.bWholeDisk = true;
    EXPECT_FALSE(ReadWipeFacts(Disk0(), c, false).bRunningWindows);

    c = WipeChoice{};
    c.dialog = WipeDialog::Delete;
    c.nStart = kSyncP1;
    c.bWipe = true;
    c.nMethodRadio = 2;
    c.nPassItem = 2;
    ASSERT_EQ(Queue(c), 1);
    EXPECT_EQ(m_op.calls, (std::vector<std::string>{"WipeSpaceEx(3,0,2048,3,1)", "Delete(0,2048,0,0,1)"}));
    ASSERT_EQ(m_op.GetCount(), 2);
    EXPECT_EQ(m_op.GetRecord(0)->Type, 10);
    EXPECT_EQ(m_op.GetRecord(1)->Type, 2);
    ASSERT_EQ(m_list.DoneCount(), 2u);
    EXPECT_EQ(m_list.GetLast()->nType, 2);
    EXPECT_TRUE(GoneNow(kSyncP1));

    // The wipe dialog on the free space that follows: one record, the region stays.
    m_op.calls.clear();
    c = WipeChoice{};
    c.dialog = WipeDialog::Wipe;
    c.nStart = kSyncFree;
    c.bUnallocated = true;
    ASSERT_EQ(Queue(c), 1);
    EXPECT_EQ(m_op.calls, (std::vector<std::string>{"WipeSpaceEx(1,0,83968,1,1)"}));
    EXPECT_EQ(m_op.GetCount(), 3);
    EXPECT_EQ(m_list.DoneCount(), 3u);

    // Delete all: one clear-disk record.
    m_op.calls.clear();
    c = WipeChoice{};
    c.dialog = WipeDialog::Delete;
    c.bWholeDisk = true;
    ASSERT_EQ(Queue(c), 1);
    EXPECT_EQ(m_op.calls, (std::vector<std::string>{"ClearDiskEx(0,0,0,0)"}));
    EXPECT_EQ(m_list.GetLast()->nType, 9);
    EXPECT_TRUE(GoneNow(kSyncP2));
}

TEST_F(PendingFixture, TwoStepRequestQueuesBothOrNeither)
{
    m_op.refuse.insert("Delete");
    WipeChoice c;
    c.dialog = WipeDialog::Wipe;
    c.nStart = kSyncP2;
    const std::wstring strBefore = LabelNow(kSyncP2);
    const int32_t nFsBefore = PartNow(kSyncP2)->GetFileSystem();
    EXPECT_EQ(Queue(c), 0);
    EXPECT_EQ(m_op.calls, (std::vector<std::string>{"WipeSpaceEx(1,0,43008,1,1)", "Delete(0,43008,0,0,0)"}));
    EXPECT_EQ(m_op.GetCount(), 0);
    EXPECT_EQ(m_list.DoneCount(), 0u);
    EXPECT_EQ(m_pMgr->GetCount(), 1u);
    EXPECT_EQ(PartNow(kSyncP2)->GetFileSystem(), nFsBefore);
    // A refused first step queues nothing either.
    m_op.refuse = {"WipeSpaceEx"};
    EXPECT_EQ(Queue(c), 0);
    EXPECT_EQ(m_op.GetCount(), 0);
    EXPECT_EQ(m_list.DoneCount(), 0u);
    EXPECT_EQ(LabelNow(kSyncP2), strBefore);
}

TEST_F(PendingFixture, UndoAfterAFoldQueuesTheEarlierRequestAgain)
{
    CPendingSync sync(*m_pMgr, m_op, m_list, m_views);
    QueueLabel(kSyncP2, L"DATA", sync);
    ExpectCounts(1, 1, 1, 0, "first label");
    QueueLabel(kSyncP2, L"BACKUP", sync);  // folded into the first record
    ExpectCounts(1, 2, 1, 0, "second label");
    EXPECT_EQ(LabelNow(kSyncP2), L"BACKUP");

    sync.Undo();
    ExpectCounts(1, 1, 1, 1, "undo");
    EXPECT_EQ(LabelNow(kSyncP2), L"DATA");
    EXPECT_EQ(m_views.panel.back(), m_op.GetLastText());

    ASSERT_EQ(sync.Redo(), 1);
    ExpectCounts(1, 2, 1, 0, "redo");
    EXPECT_EQ(LabelNow(kSyncP2), L"BACKUP");

    sync.Undo();
    sync.Undo();
    ExpectCounts(0, 0, 0, 2, "undo both");
    EXPECT_EQ(m_views.shown, (std::pair<int32_t, int64_t>{0, kSyncP2}));
}

TEST_F(PendingFixture, UndoOfAFoldedFormatSendsTheFirstRequestAgain)
{
    CPendingSync sync(*m_pMgr, m_op, m_list, m_views);
    auto format = [&](int32_t nFs, const wchar_t* pszLabel) {
        FormatRequest req{};
        req.nDiskIndex = 0;
        req.nStartSector = kSyncP2;
        req.nFileSystem = nFs;
        std::wcsncpy(req.szLabel, pszLabel, 63);
        const FormatRequest sent = req;
        m_op.ClearStatus();
        ASSERT_EQ(m_op.Format(req), 1);
        PendingOpRecord rec = MakePendingRecord(Opt_Format, 0, kSyncP2);
        PutPayload(rec, sent);
        m_list.Push(rec);
        sync.ShowQueued(0, kSyncP2);
    };
    format(FSys_Ntfs, L"FIRST");
    format(FSys_Fat16, L"SECOND");
    ExpectCounts(1, 2, 1, 0, "two formats, one record");
    EXPECT_EQ(PartNow(kSyncP2)->GetFileSystem(), FSys_Fat16);
    sync.Undo();
    ExpectCounts(1, 1, 1, 1, "undo");
    EXPECT_EQ(PartNow(kSyncP2)->GetFileSystem(), FSys_Ntfs);
    EXPECT_EQ(LabelNow(kSyncP2), L"FIRST");
    ASSERT_EQ(sync.Redo(), 1);
    ExpectCounts(1, 2, 1, 0, "redo");
    EXPECT_EQ(PartNow(kSyncP2)->GetFileSystem(), FSys_Fat16);
}

TEST_F(PendingFixture, LabelThereAndBackLeavesNothingQueued)
{
    CPendingSync sync(*m_pMgr, m_op, m_list, m_views);
    const std::wstring strOld = LabelNow(kSyncP2);
    QueueLabel(kSyncP2, L"NEW", sync);
    ExpectCounts(1, 1, 1, 0, "new label");
    QueueLabel(kSyncP2, strOld.c_str(), sync);  // cancels the first: the operation object drops both
    ExpectCounts(0, 0, 0, 0, "label back");
}

TEST_F(PendingFixture, BitLockerPairIsUndoneAndRedoneTogether)
{
    CPendingSync sync(*m_pMgr, m_op, m_list, m_views);
    FindPart(m_pMgr->GetLast(), 0, kSyncP1)->SetBitLocker(1);
    ASSERT_EQ(m_op.TurnOffBitlocker(0, kSyncP1), 1);
    m_list.Push(MakePendingRecord(31, 0, kSyncP1));
    sync.ShowQueued(0, kSyncP1);
    QueueLabel(kSyncP1, L"SYS", sync);
    ExpectCounts(2, 2, 2, 0, "pair queued");

    sync.Undo();
    ExpectCounts(1, 1, 1, 1, "undo of the label");
    Pump(sync);
    ExpectCounts(0, 0, 0, 2, "the switch-off follows");
    EXPECT_TRUE(FindPart(m_pMgr->GetLast(), 0, kSyncP1)->IsBitLocker());

    ASSERT_EQ(sync.Redo(), 1);
    ExpectCounts(1, 1, 1, 1, "redo of the switch-off");
    Pump(sync);
    ExpectCounts(2, 2, 2, 0, "the label follows");
    EXPECT_EQ(LabelNow(kSyncP1), L"SYS");
    EXPECT_FALSE(FindPart(m_pMgr->GetLast(), 0, kSyncP1)->IsBitLocker());
}

TEST_F(PendingFixture, RedoAfterANewRequestAndARefusedRedo)
{
    CPendingSync sync(*m_pMgr, m_op, m_list, m_views);
    QueueLabel(kSyncP2, L"ONE", sync);
    sync.Undo();
    ExpectCounts(0, 0, 0, 1, "undo");
    QueueLabel(kSyncP1, L"TWO", sync);  // a new request ends the chain of redo
    ExpectCounts(1, 1, 1, 0, "new request");
    EXPECT_EQ(sync.Redo(), 0);
    ExpectCounts(1, 1, 1, 0, "redo does nothing");
    EXPECT_TRUE(m_views.refusals.empty());

    // A redo the operation object refuses stays on the redo list and is shown.
    sync.Undo();
    ExpectCounts(0, 0, 0, 1, "undo again");
    m_op.refuse.insert("SetLabel");
    EXPECT_EQ(sync.Redo(), 0);
    ExpectCounts(0, 0, 0, 1, "refused redo");
    EXPECT_EQ(m_views.refusals, (std::vector<std::wstring>{L"3197"}));
    m_op.refuse.clear();
    EXPECT_EQ(sync.Redo(), 1);
    ExpectCounts(1, 1, 1, 0, "redo once allowed");
    EXPECT_EQ(LabelNow(kSyncP1), L"TWO");
}

TEST_F(PendingFixture, DiscardEmptiesAllThree)
{
    CPendingSync sync(*m_pMgr, m_op, m_list, m_views);
    QueueLabel(kSyncP1, L"A", sync);
    WipeChoice c;
    c.dialog = WipeDialog::Wipe;
    c.nStart = kSyncP2;
    ASSERT_EQ(Queue(c), 1);
    sync.ShowQueued(0, kSyncP2);
    sync.ShowQueued(0, kSyncP2);
    ExpectCounts(3, 3, 3, 0, "queued");
    sync.Undo();
    ExpectCounts(2, 2, 2, 1, "undo");
    sync.DiscardAll();
    ExpectCounts(0, 0, 0, 0, "discarded");
    EXPECT_EQ(m_pMgr->GetCount(), 1u);
    EXPECT_EQ(m_views.shown, (std::pair<int32_t, int64_t>{0, -1}));
}

TEST(PendingRecordFields, RoundTrip)
{
    PendingOpRecord rec = MakeValueRecord(21, 3, 1LL << 40, 0);
    PutI64(rec, pendoff::kValue, int64_t(0xFEDCBA9876543210ULL));
    EXPECT_EQ(uint64_t(GetI64(rec, pendoff::kValue)), 0xFEDCBA9876543210ULL);
    PutLabel(rec, 100, std::wstring(70, L'\u00E9'));
    EXPECT_EQ(GetLabel(rec, 100), std::wstring(64, L'\u00E9'));
    EXPECT_EQ(rec.payload[100], 0xE9);
    EXPECT_EQ(rec.payload[101], 0x00);
    EXPECT_EQ(GetU16(rec, 100 + 2 * 64), 0);
}

TEST_F(PendingFixture, DiskQuestionsFollowTheLayout)
{
    // Two partitions: initialising asks; the clear-disk dialog may only delete or erase.
    EXPECT_EQ(InitDiskQuestions(Disk0()), (std::vector<std::wstring>{L"3192"}));
    EXPECT_TRUE(RebuildMbrQuestions(Disk0()).empty());
    ClearDiskOptions options = ClearDiskStartOptions(Disk0());
    EXPECT_TRUE(options.bPlainEnabled);
    EXPECT_FALSE(options.bEraseSelected);
    EXPECT_FALSE(DiskHoldsBootPartition(Disk0()));
    // Once the layout holds a swap partition the rebuild asks about Linux.
    ASSERT_EQ(m_op.ChangePartType(0, kSyncP2, 0x82), 1);
    EXPECT_EQ(RebuildMbrQuestions(Disk0()), (std::vector<std::wstring>{L"1065"}));
    // Emptied: nothing to ask, and only erasing is left to the clear-disk dialog.
    ASSERT_EQ(m_op.ClearDisk(0, 0), 1);
    EXPECT_TRUE(InitDiskQuestions(Disk0()).empty());
    options = ClearDiskStartOptions(Disk0());
    EXPECT_FALSE(options.bPlainEnabled);
    EXPECT_TRUE(options.bEraseSelected);
    // A GPT disk is warned about first.
    ASSERT_EQ(m_op.InitDisk(0, 0), 1);
    ASSERT_TRUE(Disk0()->IsGpt());
    EXPECT_EQ(RebuildMbrQuestions(Disk0()), (std::vector<std::wstring>{L"3191"}));
}

}  // namespace
