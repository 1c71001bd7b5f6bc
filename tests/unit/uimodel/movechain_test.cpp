// Chains that carry free space from one partition to another, planned on a
// disk's regions and queued against the operation object on image disks:
// every step queued keeps the pending list in step with the queue, and a
// refusal anywhere takes the whole chain back.
#include <gtest/gtest.h>

#include "../engine/opttest.h"
#include "uimodel/movechain.h"
#include "uimodel/pendingrecord.h"

using namespace opttest;
using namespace uim;

namespace {

constexpr const char* kBasic = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr int64_t kA = 2048, kB = 1312768, kC = 2361344, kSize = 1048576, kGap = 1050624;
constexpr int64_t kAmount = 262144;

// Regions of the fixture: A, a free gap, B, C, free space to the end.
std::vector<ChainRegion> Regions()
{
    return {{kA, kSize, true}, {kGap, kB - kGap, false}, {kB, kSize, true}, {kC, kSize, true}};
}

// An operation object that refuses the n-th move/resize asked of it.
class RefusingOp : public COperation {
public:
    int nRefuseAt = -1;
    int nCalls = 0;
    int MoveResize(int32_t nDisk, int64_t nStart, int64_t nNewStart, int64_t nNewTotal, IPart** ppPart,
                   int32_t bCoalesce, int32_t nSsd, int32_t nValue, int32_t nResizeType, uint64_t nGA) override
    {
        if (nCalls++ == nRefuseAt)
            return 0;
        return COperation::MoveResize(nDisk, nStart, nNewStart, nNewTotal, ppPart, bCoalesce, nSsd, nValue,
                                      nResizeType, nGA);
    }
};

class MoveChain : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(8388608);
        zxtest::WriteGpt(p0, 512, 8388608,
                         {{kBasic, kA, kA + kSize - 1, "a"}, {kBasic, kB, kB + kSize - 1, "b"},
                          {kBasic, kC, kC + kSize - 1, "c"}},
                         "11111111-2222-3333-4444-555555555555");
        Load();
        for (IDiskMgr* p : Snapshots())
            for (int64_t nStart : {kA, kB, kC}) {
                IPart* pPart = FindPart(p, 0, nStart);
                pPart->SetFileSystem(nStart == kB ? FSys_Fat32 : FSys_Ntfs);
                pPart->SetUsedSector(100000);
                pPart->SetClusterSectors(8);
            }
        m_op.Init(m_pMgr.get());
    }
    // (start, total) of the table entries in the last snapshot.
    std::vector<std::pair<int64_t, int64_t>> Entries(IOperation&)
    {
        std::vector<std::pair<int64_t, int64_t>> v;
        IPartMgr* pPm = FindPartMgr(Last(), 0);
        for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p; p = pPm->GetNextPart())
            if (p->GetSystemId() != 0)
                v.emplace_back(p->GetStartSector(), p->GetTotalSector());
        return v;
    }
    CPendingOpList m_list;
};

} // namespace

TEST(MoveChainPlan, StepsInOrder)
{
    struct Case {
        const char* name;
        size_t nGiver, nTaker;
        std::vector<MoveStep> want;
    };
    const Case cases[] = {
        {"taker after the giver: the partitions between slide back, the gap stays",
         0, 3,
         {{kA, kA, kSize - kAmount},
          {kB, kB - kAmount, kSize},
          {kC, kC - kAmount, kSize, true},
          {kC - kAmount, kC - kAmount, kSize + kAmount, false, true, kAmount}}},
        {"taker before the giver: the shrunk giver slides first, then the rest",
         3, 0,
         {{kC, kC, kSize - kAmount},
          {kC, kC + kAmount, kSize - kAmount},
          {kB, kB + kAmount, kSize},
          {kA, kA, kSize + kAmount, false, true, kAmount}}},
        {"neighbours", 2, 3,
         {{kB, kB, kSize - kAmount}, {kC, kC - kAmount, kSize, true},
          {kC - kAmount, kC - kAmount, kSize + kAmount, false, true, kAmount}}},
        {"one partition is no chain", 2, 2, {}},
        {"free space is no giver", 1, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanSpaceChain(Regions(), c.nGiver, c.nTaker, kAmount), c.want);
    }
    EXPECT_TRUE(PlanSpaceChain(Regions(), 0, 3, 0).empty());
    EXPECT_TRUE(PlanSpaceChain(Regions(), 0, 3, kSize).empty());
}

// Both directions queued for real: the giver ends smaller by the amount, the
// taker larger, every other partition keeps its size, and the pending list
// holds exactly the operation object's records.
TEST_F(MoveChain, QueuesEveryStep)
{
    struct Case {
        const char* name;
        size_t nGiver, nTaker;
        std::vector<std::pair<int64_t, int64_t>> want;
    };
    const Case cases[] = {
        {"forwards", 0, 3, {{kA, kSize - kAmount}, {kB - kAmount, kSize}, {kC - kAmount, kSize + kAmount}}},
        {"backwards", 3, 0, {{kA, kSize + kAmount}, {kB + kAmount, kSize}, {kC + kAmount, kSize - kAmount}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int nLines = 0;
        ChainHooks hooks{[&](const wchar_t*) { ++nLines; }, [&] { --nLines; }};
        const ChainResult r =
            QueueMoveChain(m_op, m_list, 0, PlanSpaceChain(Regions(), c.nGiver, c.nTaker, kAmount), 2, hooks);
        EXPECT_TRUE(r.bQueued);
        EXPECT_EQ(r.nRefusedStep, -1);
        EXPECT_EQ(Entries(m_op), c.want);
        EXPECT_EQ(static_cast<int>(m_list.DoneCount()), m_op.GetCount());
        EXPECT_EQ(nLines, m_op.GetCount());
        ASSERT_NE(m_list.GetLast(), nullptr);
        EXPECT_EQ(m_list.GetLast()->nStart, m_op.GetLastRecord()->StartSector);
        EXPECT_EQ(GetI32(*m_list.GetLast(), pendoff::kMoveSubKind), 2);
        ExpectInStep();
        while (m_op.GetCount())
            m_op.Undo();
        m_list.Clear();
    }
}

// A refusal at any step leaves the queue, the pending list and the side
// panel as they were before OK, and says which step it was.
TEST_F(MoveChain, RefusalTakesTheChainBack)
{
    const auto before = Entries(m_op);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        RefusingOp op;
        op.nRefuseAt = k;
        ASSERT_EQ(op.Init(m_pMgr.get()), 1);
        CPendingOpList list;
        int nLines = 0;
        ChainHooks hooks{[&](const wchar_t*) { ++nLines; }, [&] { --nLines; }};
        const ChainResult r = QueueMoveChain(op, list, 0, PlanSpaceChain(Regions(), 0, 3, kAmount), 2, hooks);
        EXPECT_FALSE(r.bQueued);
        EXPECT_EQ(r.nRefusedStep, k);
        EXPECT_EQ(r.nQueued, 0u);
        EXPECT_EQ(op.GetCount(), 0);
        EXPECT_EQ(list.DoneCount(), 0u);
        EXPECT_EQ(nLines, 0);
        EXPECT_EQ(Entries(op), before);
    }
    // The queue's own refusal (the giver would keep less than its data):
    // its reason comes back with the result, for the dialog to say.
    const std::vector<MoveStep> steps = PlanSpaceChain(Regions(), 0, 3, kSize - 50000);
    CPendingOpList list;
    const ChainResult r = QueueMoveChain(m_op, list, 0, steps, 2);
    EXPECT_EQ(r.nRefusedStep, 0);
    EXPECT_NE(r.nRefusal, 0);
    EXPECT_FALSE(r.strRefusal.empty());
    EXPECT_EQ(m_op.GetCount(), 0);
    EXPECT_EQ(list.DoneCount(), 0u);
    EXPECT_EQ(Entries(m_op), before);
}
