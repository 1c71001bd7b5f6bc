// The move/resize executor on image disks: a partition without a file-system
// engine moved by the sector copy, with a failed write, a power cut and a
// failed table write. A move either ends with the table at the new place and
// the data there, or fails with its code, the table at the old place and the
// old sectors whole.
#include <gtest/gtest.h>

#include "engine/exec/movedrv.h"
#include "ntfs/ntfsstd.h"
#include "exectest.h"

using namespace exectest;
using layouttest::WriteMbrLayout;

namespace {

constexpr int64_t kStart = 2048;
constexpr int64_t kCount = 40000;

class ExecMove : public ExecFixture {
protected:
    void SetUp() override
    {
        m_path = NewImage(200000);
        WriteMbrLayout(m_path, 512, {{0, 0xDA, uint32_t(kStart), uint32_t(kCount)}}, {});
        m_data.resize(static_cast<size_t>(kCount) * 512);
        uint32_t x = 77;
        for (uint8_t& b : m_data) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        zxtest::WriteAt(m_path, kStart * 512, m_data.data(), m_data.size());
        Load();
    }
    std::vector<uint8_t> Read(int64_t nStart)
    {
        return zxtest::ReadAt(m_path, static_cast<uint64_t>(nStart) * 512, m_data.size());
    }
    std::filesystem::path m_path;
    std::vector<uint8_t> m_data;
};

TEST_F(ExecMove, SectorCopyMovesDataAndTable)
{
    ASSERT_EQ(m_op.MoveResize(0, kStart, kStart + 30000, kCount, nullptr, 0, 1, 0, 0, 1), 1);
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    EXPECT_EQ(ErrorCode(), 0);
    EXPECT_TRUE(Read(kStart + 30000) == m_data);
    IPart* p = DiskPart(0, kStart + 30000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetEntryTotalSector(), kCount);
    EXPECT_EQ(DiskPart(0, kStart), nullptr);
}

// Stopped moves: the code, the table at the old place, the old sectors whole.
TEST_F(ExecMove, StoppedMoveKeepsTheOldPartitionWhole)
{
    struct Stop {
        const char* pszName;
        int64_t nNewStart;
        int64_t nFaultAt;  // absolute sector of a failing write; -1: a cut after nCut writes
        uint64_t nCut;
        int nCode;
    };
    const Stop stops[] = {
        {"overlapping, failed write", kStart + 10000, kStart + 10000 + 30000, 0, 34},
        {"overlapping left, failed write", 1000, 1000 + 5, 0, 34},
        {"distant, failed write", kStart + 60000, kStart + 60000 + 100, 0, 34},
        {"distant, cut", kStart + 60000, -1, 1, 34},
    };
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        PlatClearFaults();
        zxtest::WriteAt(m_path, kStart * 512, m_data.data(), m_data.size());
        ASSERT_EQ(m_op.MoveResize(0, kStart, s.nNewStart, kCount, nullptr, 0, 1, 0, 0, 1), 1);
        if (s.nFaultAt >= 0)
            PlatInjectFault(0, s.nFaultAt, 1, PlatFaultWriteError);
        else
            PlatInjectCut(s.nCut);
        EXPECT_EQ(RunFrom(), 0);
        EXPECT_EQ(ErrorCode(), s.nCode);
        PlatClearFaults();
        EXPECT_TRUE(Read(kStart) == m_data);
        IPart* p = DiskPart(0, kStart);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetEntryTotalSector(), kCount);
    }
}

// No place for the journal (its plan's name is taken by a folder): a move
// that overlaps its old place is refused with 34 before its first write, the
// table and the old sectors as they were; a distant one goes on without a
// journal, as the old volume stays whole until the table names the new one.
TEST_F(ExecMove, AnOverlappingMoveWithNoPlaceForItsJournalIsRefusedBeforeItsFirstWrite)
{
    const std::filesystem::path blocker = m_path.string() + ".movejnl.plan";
    std::filesystem::create_directory(blocker);
    struct Row {
        const char* pszName;
        int64_t nNewStart;
        bool bMoved;
    };
    const Row rows[] = {
        {"overlapping towards the end", kStart + 10000, false},
        {"overlapping towards the start", 1000, false},
        {"distant", kStart + 60000, true},   // last: it changes the table
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        zxtest::WriteAt(m_path, kStart * 512, m_data.data(), m_data.size());
        ASSERT_EQ(m_op.MoveResize(0, kStart, r.nNewStart, kCount, nullptr, 0, 1, 0, 0, 1), 1);
        PlatClearFaults();
        const int nResult = RunFrom();
        const uint64_t nWrites = PlatGetWriteCount(0);
        EXPECT_EQ(nResult, r.bMoved ? 1 : 0);
        if (r.bMoved) {
            EXPECT_EQ(ErrorCode(), 0);
            EXPECT_TRUE(Read(r.nNewStart) == m_data);
            EXPECT_NE(DiskPart(0, r.nNewStart), nullptr);
            continue;
        }
        EXPECT_EQ(ErrorCode(), 34);
        EXPECT_EQ(nWrites, 0u);
        EXPECT_GE(m_log.Count("its journal cannot be written; nothing is moved."), 1u);
        EXPECT_TRUE(Read(kStart) == m_data);
        IPart* p = DiskPart(0, kStart);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetEntryTotalSector(), kCount);
    }
    std::filesystem::remove(blocker);
}

// The data already moved when the table write fails: that is error 6, and
// the queue stops there.
TEST_F(ExecMove, FailedTableWriteAfterTheDataMovedIsError6)
{
    ASSERT_EQ(m_op.MoveResize(0, kStart, kStart + 60000, kCount, nullptr, 0, 1, 0, 0, 1), 1);
    PlatInjectIoctlFault(0, IOCTL_DISK_SET_DRIVE_LAYOUT);
    PlatInjectIoctlFault(0, IOCTL_DISK_SET_DRIVE_LAYOUT_EX);
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_EQ(ErrorCode(), 6);
    EXPECT_EQ(m_log.Count("Failed to UpdatePartTable in _Movsize."), 1u);
}

// Roads that can do no work fail with their code and write nothing: a
// record whose partition has become free space has no data step (32), and
// the exFAT mover refuses every size change, and a record that neither
// moves nor resizes, with 401.
TEST_F(ExecMove, RoadsThatDoNoWorkFailWithACodeAndWriteNothing)
{
    ASSERT_EQ(m_op.MoveResize(0, kStart, kStart + 60000, kCount, nullptr, 0, 1, 0, 0, 1), 1);
    FindPart(m_op.GetRecord(0)->Snapshot, 0, m_op.GetRecord(0)->NewStartSector)->SetFileSystem(FSys_UnAlloc);
    PlatClearFaults();
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_EQ(ErrorCode(), 32);
    EXPECT_EQ(m_log.Count("No data step for file system 11 in _Movsize."), 1u);
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
    ASSERT_NE(DiskPart(0, kStart), nullptr);

    struct Row {
        const char* pszName;
        int64_t nNewSize, nNewStart;
    };
    const Row rows[] = {
        {"grown in place", kCount + 2048, kStart},
        {"shrunk and moved", kCount - 2048, kStart + 60000},
        {"neither moved nor resized", kCount, kStart},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        OperationRecord rec;
        rec.Type = Opt_Movsize;
        rec.DiskIndex = 0;
        rec.StartSector = kStart;
        rec.NewStartSector = r.nNewStart;
        CProgress progress;
        int32_t bMoved = 0, nResult = 0;
        PlatClearFaults();
        m_log.Clear();
        EXPECT_EQ(MoveExFat(m_op, rec, progress, 0, r.nNewSize, kCount, kStart, r.nNewStart, nullptr, nullptr, L'*',
                            bMoved, nResult),
                  0);
        EXPECT_EQ(progress.GetErrorCode(), 401);
        EXPECT_EQ(bMoved, 0);
        EXPECT_EQ(m_log.Count("Total Sectors is changed, EXFAT is not support for resize"), 1u);
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
    }
    EXPECT_TRUE(Read(kStart) == m_data);
}

// An NTFS partition split in two: the kept part shrunk by the resizer, the
// new one formatted, both in the table.
class ExecSplit : public ExecFixture {};

TEST_F(ExecSplit, NtfsSplitShrinksAndFormats)
{
    NewImage(2097152);
    Load();
    const int64_t nStart = QueueCreate(0, 2048, 1200000, FSys_Ntfs, L"BIG");
    ASSERT_NE(nStart, 0);
    ASSERT_EQ(RunFrom(), 1);
    ManagerPtr pNow = Reread();
    ASSERT_EQ(m_op.Init(pNow.get()), 1);
    m_pMgr = std::move(pNow);
    IPart* H = FindPart(m_pMgr->GetLast(), 0, nStart);
    ASSERT_NE(H, nullptr);
    SplitRequest r{};
    r.nDiskIndex = 0;
    r.StartSector = nStart;
    r.TotalSector = 700000;
    r.NewStartSector = nStart + 700000;
    r.NewTotalSector = H->GetEntryTotalSector() - 700000;
    ASSERT_EQ(m_op.Split(r), 1);
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    IPart* pKept = DiskPart(0, nStart);
    ASSERT_NE(pKept, nullptr);
    EXPECT_EQ(pKept->GetEntryTotalSector(), 700000);
    wchar_t szLabel[64] = {};
    EXPECT_TRUE(GetObjectNts()->NtfsGetLabel(0, nStart, szLabel, sizeof(szLabel)));
    EXPECT_EQ(std::wstring(szLabel), L"BIG");
    IPart* pNew = DiskPart(0, nStart + 700000);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetFileSystem(), FSys_Ntfs);
}

// A split whose kept part holds a file system no engine shrinks does no work:
// it fails with 32 and writes nothing.
TEST_F(ExecSplit, AnotherFileSystemIsNoWorkAndFailsWithACode)
{
    NewImage(600000);
    Load();
    const int64_t nStart = QueueCreate(0, 2048, 300000, FSys_Ntfs, L"SPLIT");
    ASSERT_NE(nStart, 0);
    ASSERT_EQ(RunFrom(), 1);
    ManagerPtr pNow = Reread();
    ASSERT_EQ(m_op.Init(pNow.get()), 1);
    m_pMgr = std::move(pNow);
    IPart* H = FindPart(m_pMgr->GetLast(), 0, nStart);
    ASSERT_NE(H, nullptr);
    SplitRequest r{};
    r.nDiskIndex = 0;
    r.StartSector = nStart;
    r.TotalSector = 150000;
    r.NewStartSector = nStart + 150000;
    r.NewTotalSector = H->GetEntryTotalSector() - 150000;
    ASSERT_EQ(m_op.Split(r), 1);
    OperationRecord* pRec = m_op.GetRecord(0);
    FindPart(pRec->Snapshot, 0, pRec->NewStartSector)->SetFileSystem(FSys_Fat16);
    PlatClearFaults();
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_EQ(ErrorCode(), 32);
    EXPECT_EQ(m_log.Count("No engine splits file system 3."), 1u);
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
    IPart* pNow2 = DiskPart(0, nStart);
    ASSERT_NE(pNow2, nullptr);
    EXPECT_EQ(pNow2->GetEntryTotalSector(), H->GetEntryTotalSector());
}

// Each case's engine steps and stage weights.
TEST(MoveDrivers, CaseTable)
{
    EXPECT_EQ(MoveCaseOf(10, 10, 5, 5), Move_None);
    EXPECT_EQ(MoveCaseOf(12, 10, 5, 5), Move_GrowInPlace);
    EXPECT_EQ(MoveCaseOf(12, 10, 5, 6), Move_GrowAndMove);
    EXPECT_EQ(MoveCaseOf(8, 10, 5, 6), Move_ShrinkAndMove);
    EXPECT_EQ(MoveCaseOf(8, 10, 5, 5), Move_ShrinkInPlace);
    EXPECT_EQ(MoveCaseOf(10, 10, 5, 6), Move_MoveOnly);
    struct Want {
        MoveCase eCase;
        MoveStep eFirst;
        int nFirst;
        MoveStep eSecond;
        int nSecond;
    };
    const Want ntfs[] = {
        {Move_GrowInPlace, Step_GrowOnline, 50, Step_ResizeOld, 46},
        {Move_GrowAndMove, Step_Move, 80, Step_ResizeNew, 16},
        {Move_ShrinkAndMove, Step_ResizeOld, 30, Step_Move, 66},
        {Move_ShrinkInPlace, Step_ResizeOld, 96, Step_None, 0},
        {Move_MoveOnly, Step_Move, 96, Step_None, 0},
    };
    const Want fat[] = {
        {Move_GrowInPlace, Step_ResizeOld, 96, Step_None, 0},
        {Move_GrowAndMove, Step_Move, 56, Step_ResizeNew, 40},
        {Move_ShrinkAndMove, Step_ResizeOld, 40, Step_Move, 56},
        {Move_MoveOnly, Step_Move, 96, Step_None, 0},
    };
    auto expect = [](const MoveStepRow* r, const Want& w) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->eFirst, w.eFirst);
        EXPECT_EQ(r->nFirstWeight, w.nFirst);
        EXPECT_EQ(r->eSecond, w.eSecond);
        EXPECT_EQ(r->nSecondWeight, w.nSecond);
    };
    for (const Want& w : ntfs)
        expect(NtfsMoveSteps(w.eCase), w);
    for (const Want& w : fat)
        expect(FatMoveSteps(w.eCase), w);
    EXPECT_EQ(NtfsMoveSteps(Move_None), nullptr);
}

// When the quick mover takes a cluster-aligned FAT32 move: short moves of a
// volume whose used sectors far outnumber its FATs and the distance.
TEST(MoveDrivers, QuickFatMoveTakesShortMovesOfFullVolumes)
{
    struct Row {
        const char* pszName;
        int64_t nDist, nUsed, nVolume, nSpc;
        uint32_t nBps;
        bool bQuick;
    };
    const int64_t kGiB = 2097152;  // sectors of 512 bytes
    const Row rows[] = {
        {"1 MiB of a half-full 1 GiB volume", 2048, 1000000, kGiB, 8, 512, true},
        {"not on a cluster boundary", 2049, 1000000, kGiB, 8, 512, false},
        {"64 MiB, the longest", 131072, 1000000, kGiB, 8, 512, true},
        {"a cluster past 64 MiB", 131080, 1000000, kGiB, 8, 512, false},
        {"a nearly empty volume: its FATs outweigh its files", 2048, 5000, kGiB, 8, 512, false},
        {"as far as the used sectors", 1000000, 1000000, kGiB, 8, 512, false},
        {"4096-byte sectors, one cluster", 8, 100000, 262144, 1, 4096, true},
        {"4096-byte sectors, a sector past 64 MiB", 16385, 100000, 262144, 1, 4096, false},
        {"the align test's volume: 1377 sectors, little data", 1377, 2820, 140000, 1, 512, false},
        {"no distance", 0, 1000000, kGiB, 8, 512, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(QuickFatMoveIsFaster(r.nDist, r.nUsed, r.nVolume, r.nSpc, r.nBps), r.bQuick) << r.pszName;
}

} // namespace
