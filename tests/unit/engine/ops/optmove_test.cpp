#include <gtest/gtest.h>

#include <exception>

#include "bigimage.h"
#include "engine/ops/optmove.h"
#include "opttest.h"

using namespace opttest;
using layouttest::WriteMbrLayout;

namespace {

constexpr const char* kBasic = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

// Sets file system, used sectors and cluster size of a partition in every snapshot.
struct PartFacts {
    int32_t nDisk;
    int64_t nStart;
    int32_t nFs;
    int64_t nUsed;
    uint16_t nSpc;
};

// Disk 0: GPT, 4 Mi sectors: a partition at 2048 (1 Mi sectors) and one at
// 2 Mi (512 Ki sectors), free space between, behind and after them.
// Disk 1: MBR: one primary at 63 of 64 cylinders, free space behind.
class OptMove : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        zxtest::WriteGpt(p0, 512, 4194304, {{kBasic, 2048, 1050623, "a"}, {kBasic, 2097152, 2621439, "b"}},
                         "11111111-2222-3333-4444-555555555555");
        auto p1 = NewImage(200 * C);
        WriteMbrLayout(p1, 512, {{0, 0x07, 63, uint32_t(64 * C - 63)}}, {});
        Load();
    }
    void Facts(const PartFacts& f)
    {
        for (IDiskMgr* p : Snapshots()) {
            IPart* pPart = FindPart(p, f.nDisk, f.nStart);
            ASSERT_NE(pPart, nullptr);
            pPart->SetFileSystem(f.nFs);
            pPart->SetUsedSector(f.nUsed);
            pPart->SetClusterSectors(f.nSpc);
        }
    }
};

// The placement's edge cases: each row a partition, a request, and what the
// queue holds afterwards (0 for new start: refused).
TEST_F(OptMove, Placement)
{
    struct Row {
        const char* pszName;
        int32_t nFs;
        int64_t nUsed;
        uint16_t nSpc;
        int64_t nNewStart, nNewSize;
        int32_t nSsd;
        int64_t nWantStart, nWantGrowth;  // growth: the new size less the old
        int32_t nWantFs;
    };
    const Row rows[] = {
        // A move by a distance that is not whole clusters keeps the end the
        // request gave it (3 sectors more than the one asked for).
        {"ntfs-truncated", FSys_Ntfs, 1000, 8, 2048 + 100003, -1, 1, 2048 + 100000, 2, FSys_Ntfs},
        // FAT16 moved and grown at once is moved only.
        {"fat16-grow-move", FSys_Fat16, 1000, 32, 1040000, 5000, 1, 1040000, 0, FSys_Fat16},
        // Ext keeps its size when it moves.
        {"ext-move", FSys_Ext4, 1000, 8, 1040000, -100000, 1, 1040000, 0, FSys_Ext4},
        // A resize down to the used size is refused.
        {"to-used", FSys_Ntfs, 500000, 8, 2048, 500000, 1, 0, 0, 0},
        // Nothing changes: refused.
        {"no-op", FSys_Ntfs, 1000, 8, 2048, 0, 1, 0, 0, 0},
        // No engine shrinks ext in place.
        {"ext-shrink", FSys_Ext4, 1000, 8, 2048, -100000, 1, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        Facts({0, 2048, r.nFs, r.nUsed, r.nSpc});
        const int64_t nOld = LastPart(0, 2048)->GetTotalSector();
        // Sizes of the rows are changes of the old size, except "to-used".
        const int64_t nSize = r.nUsed == r.nNewSize ? r.nNewSize : nOld + r.nNewSize;
        const int nResult = m_op.MoveResize(0, 2048, r.nNewStart, nSize, nullptr, 0, r.nSsd, 0, 0, 1);
        if (r.nWantStart == 0) {
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(m_op.GetCount(), 0);
            continue;
        }
        ASSERT_EQ(nResult, 1);
        const OperationRecord* pRec = m_op.GetLastRecord();
        EXPECT_EQ(pRec->StartSector, 2048);
        EXPECT_EQ(pRec->NewStartSector, r.nWantStart);
        IPart* p = LastPart(0, r.nWantStart);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetTotalSector(), nOld + r.nWantGrowth);
        EXPECT_EQ(p->GetFileSystem(), r.nWantFs);
        EXPECT_EQ(p->GetOldStartSector(), 2048);
        EXPECT_EQ(LastPart(0, 2048), nullptr);
        ExpectInStep();
    }
}

// Each refusal names its reason: the code of the queue's table and its text.
TEST_F(OptMove, RefusalsNameTheirReason)
{
    struct Row {
        const char* pszName;
        int32_t nFs;
        int64_t nUsed;
        int64_t nNewStart, nNewSize;   // 0 size: the old one
        QueueRefusal eWhy;
    } rows[] = {
        {"nothing changes", FSys_Ntfs, 1000, 2048, 0, Refusal_NothingChanges},
        {"smaller than its data", FSys_Ntfs, 500000, 2048, 500000, Refusal_SmallerThanData},
        {"too small for NTFS", FSys_Ntfs, 1000, 2048, 9000, Refusal_TooSmallForFs},
        {"ext shrunk in place", FSys_Ext4, 1000, 2048, 900000, Refusal_NotResizable},
        {"onto the neighbour", FSys_Ext4, 1000, 2097152 - 1000, 0, Refusal_Overlap},
        {"past the disk's end", FSys_Ext4, 1000, 4194304 - 1000, 0, Refusal_OutsideDisk},
        // FAT32 and NTFS are cut back to the disk's end, but not below
        // their data or a cylinder.
        {"cut back below its data", FSys_Fat32, 100000, 4194304 - 50000, 0, Refusal_OutsideDisk},
        {"cut back below a cylinder", FSys_Ntfs, 1000, 4194304 - 10000, 0, Refusal_OutsideDisk},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        Facts({0, 2048, r.nFs, r.nUsed, 8});
        const int64_t nSize = r.nNewSize ? r.nNewSize : LastPart(0, 2048)->GetTotalSector();
        EXPECT_EQ(m_op.MoveResize(0, 2048, r.nNewStart, nSize, nullptr, 0, 1, 0, 0, 1), 0);
        EXPECT_EQ(m_op.GetLastRefusal(), r.eWhy);
        EXPECT_EQ(std::wstring(m_op.GetLastText()), QueueRefusalText(r.eWhy));
        EXPECT_EQ(m_op.GetCount(), 0);
    }
    // A request that is queued carries no reason.
    Facts({0, 2048, FSys_Ntfs, 1000, 8});
    ASSERT_EQ(m_op.MoveResize(0, 2048, 2048, LastPart(0, 2048)->GetTotalSector() + 8192, nullptr, 0, 1, 0, 0, 1), 1);
    EXPECT_EQ(m_op.GetLastRefusal(), Refusal_None);
}

// A disk of 4096-byte sectors whose FAT32 counts fewer sectors than the
// smallest new FAT32 (76800 of them, 300 MiB, one sector a cluster: as a
// 4Kn disk holds its system partition). It is never too small for the size
// it has: it moves and grows; a shrink below the minimum is refused.
class OptMoveSmallFat32 : public OptFixture {
protected:
    void SetUp() override
    {
        auto p = NewImage(131072, 4096);
        WriteMbrLayout(p, 4096, {{0, 0x0C, 256, 76800}}, {});
        Load();
        for (IDiskMgr* pSnap : Snapshots()) {
            IPart* pPart = FindPart(pSnap, 0, 256);
            ASSERT_NE(pPart, nullptr);
            pPart->SetFileSystem(FSys_Fat32);
            pPart->SetUsedSector(2000);
            pPart->SetClusterSectors(1);
        }
    }
};

TEST_F(OptMoveSmallFat32, MovesAndGrowsButDoesNotShrinkBelowTheMinimum)
{
    struct Row {
        const char* pszName;
        int64_t nNewStart, nNewSize;
        bool bQueued;
    } rows[] = {
        {"moved, its size kept", 256 + 4096, 76800, true},
        {"grown in place", 256, 76800 + 4096, true},
        {"shrunk below the smallest new FAT32", 256, 70000, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        const int nResult = m_op.MoveResize(0, 256, r.nNewStart, r.nNewSize, nullptr, 0, 1, 0, 0, 1);
        ASSERT_EQ(nResult, r.bQueued ? 1 : 0) << testing::PrintToString(std::wstring(m_op.GetLastText()));
        if (!r.bQueued) {
            EXPECT_EQ(m_op.GetLastRefusal(), Refusal_TooSmallForFs);
            continue;
        }
        IPart* p = LastPart(0, m_op.GetLastRecord()->NewStartSector);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->GetTotalSector(), 76800);
        EXPECT_EQ(p->GetFileSystem(), FSys_Fat32);
    }
}

TEST_F(OptMove, Fat12GrowsIntoFat16WithItsClusterSize)
{
    // A FAT12 volume of 20000 sectors grown past FAT12's range turns FAT16.
    for (IDiskMgr* s : Snapshots()) {
        IPart* q = FindPart(s, 0, 2048);
        q->SetTotalSector(20000);
        q->SetEntryTotalSector(20000);
    }
    Facts({0, 2048, FSys_Fat12, 2000, 1});
    ASSERT_EQ(m_op.MoveResize(0, 2048, 2048, 100000, nullptr, 0, 1, 0, 0, 1), 1);
    IPart* p = LastPart(0, 2048);
    EXPECT_EQ(p->GetFileSystem(), FSys_Fat16);
    EXPECT_GE(p->GetClusterSectors(), 2);  // 1-sector clusters cannot address 100000 sectors of FAT16
}

TEST_F(OptMove, RunningWindowsIsNotMoved)
{
    Facts({0, 2048, FSys_Ntfs, 1000, 8});
    for (IDiskMgr* s : Snapshots())
        FindPart(s, 0, 2048)->SetBoot(1);
    EXPECT_EQ(m_op.MoveResize(0, 2048, 1100000, 1048576, nullptr, 0, 1, 0, 0, 1), 0);
    EXPECT_EQ(m_log.Count("MoveResize operation to fail."), 1u);
    // Growing it in place is no move.
    EXPECT_EQ(m_op.MoveResize(0, 2048, 2048, 1048576 + 8192, nullptr, 0, 1, 0, 0, 1), 1);
}

// A resize on an MBR disk without SSD alignment that would leave between one
// and two cylinders free behind the partition takes that gap in (the
// partition grows by one cylinder more); a larger gap stays free.
TEST_F(OptMove, GapOfOneToTwoCylindersIsAbsorbed)
{
    struct Row {
        const char* pszName;
        int64_t nGapAsked;  // the free sectors the request leaves before the disk's end
        bool bAbsorbed;
    };
    const Row rows[] = {
        {"one and a half cylinders", C + C / 2, true},
        {"three and a half cylinders", 3 * C + C / 2, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        Facts({1, 63, FSys_Ntfs, 1000, 8});
        const int64_t nDiskEnd = 200 * C;
        const int64_t nAsked = nDiskEnd - r.nGapAsked - 63;
        ASSERT_EQ(m_op.MoveResize(1, 63, 63, nAsked, nullptr, 0, 0, 0, 0, 1), 1);
        IPart* p = LastPart(1, 63);
        ASSERT_NE(p, nullptr);
        const int64_t nGapLeft = nDiskEnd - (63 + p->GetEntryTotalSector());
        EXPECT_EQ(p->GetEntryTotalSector(), nAsked + (r.bAbsorbed ? C : 0));
        if (r.bAbsorbed) {
            EXPECT_LT(nGapLeft, C);
        } else {
            EXPECT_GE(nGapLeft, 2 * C);
        }
    }
}

TEST_F(OptMove, AnAlignedMoveFromSector63KeepsItsAlignedStartAndSize)
{
    // NTFS of 8-sector clusters at 63: no start a whole number of clusters
    // from 63 is a multiple of 2048, so an aligned move keeps the start it
    // was given; a move to an unaligned start still goes by whole clusters
    // (its end where the request put it).
    struct Row {
        const char* pszName;
        int64_t nNewStart;
        int64_t nWantStart;
        int64_t nWantGrowth;  // of the entry
    } rows[] = {
        {"aligned", 2048, 2048, 0},
        {"aligned further on", 8192, 8192, 0},
        {"unaligned", 63 + 1004, 63 + 1000, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        Facts({1, 63, FSys_Ntfs, 1000, 8});
        IPart* pOld = LastPart(1, 63);
        const int64_t nEntry = pOld->GetEntryTotalSector();
        const int64_t nVolume = pOld->GetTotalSector();
        ASSERT_EQ(m_op.MoveResize(1, 63, r.nNewStart, nVolume, nullptr, 0, 1, 0, 0, 1), 1);
        EXPECT_EQ(m_op.GetLastRecord()->NewStartSector, r.nWantStart);
        IPart* p = LastPart(1, r.nWantStart);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetEntryTotalSector(), nEntry + r.nWantGrowth);
    }
}

TEST_F(OptMove, AlignMoveToClusters)
{
    Facts({0, 2048, FSys_Ntfs, 1048000, 8});
    IDiskMgr* pSnap = Last();
    IPart* p = FindPart(pSnap, 0, 2048);
    IPartMgr* pm = FindPartMgr(pSnap, 0);
    // Planned 3 sectors past a cluster boundary of the old start, free
    // space behind: it moves up by 8 - 3.
    p->SetStartSector(2048 + 8003);
    pm->RefreshUnallocated(0);
    ASSERT_EQ(AlignMoveToClusters(2048, p, 8, 0), 1);
    EXPECT_EQ(p->GetStartSector(), 2048 + 8008);
    EXPECT_EQ(p->GetTotalSector(), 1048576);

    // Moving down, no spare inside and no room after it (the next partition
    // follows at once): it takes sectors in front, never inside a neighbour.
    p->SetStartSector(2097152 - 1048576 - 5);
    pm->RefreshUnallocated(0);
    ASSERT_EQ(AlignMoveToClusters(2048, p, 8, 0), 1);
    EXPECT_EQ((p->GetStartSector() - 2048) % 8, 0);
    int64_t lo = 0, hi = 0;
    GetMovableRange(p, 0, &lo, &hi);
    EXPECT_GE(p->GetStartSector(), lo);
    EXPECT_LE(p->GetStartSector() + p->GetEntryTotalSector() - 1, hi);

    // The first partition of a disk without free space in front starts no
    // lower than the first track.
    IPart* q = FindPart(Last(), 1, 63);
    GetMovableRange(q, 0, &lo, &hi);
    EXPECT_EQ(lo, 63);
}

// A disk past 2 TiB: an MBR request at or beyond 2^32 - 4096 sectors ends
// exactly there.
TEST(OptMoveLimit, MbrClamp)
{
    zxtest::TempDir dir;
    const auto path = dir.Path() / "big.img";
    const uint64_t nSectors = 4294967296ULL + 100000;
    ZX_MAKE_BIG_IMAGE(zxtest::MakeImage(path, 512, nSectors));
    WriteMbrLayout(path, 512, {{0, 0x07, 2048, 160000}}, {});
    zxtest::LogCapture log;
    TestLang lang(DefaultTexts());
    zxtest::ImageDiskList list(zxtest::DiskEntry(path));
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    COperation op;
    ASSERT_EQ(op.Init(pMgr.get()), 1);
    for (IDiskMgr* s = pMgr->GetFirst(); s; s = pMgr->GetNext()) {
        IPart* p = FindPart(s, 0, 2048);
        ASSERT_NE(p, nullptr);
        p->SetFileSystem(FSys_Ntfs);
        p->SetUsedSector(1000);
        p->SetClusterSectors(8);
    }
    constexpr int64_t L = 4294963200LL;
    ASSERT_EQ(op.MoveResize(0, 2048, L + 10, 160000, nullptr, 0, 1, 0, 0, 1), 1);
    IPart* p = FindPart(pMgr->GetLast(), 0, L - 160000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetStartSector() + p->GetTotalSector(), L);
    op.Undo();
    // A request running past the limit is shortened to end there.
    ASSERT_EQ(op.MoveResize(0, 2048, L - 100000, 160000, nullptr, 0, 1, 0, 0, 1), 1);
    p = FindPart(pMgr->GetLast(), 0, L - 100000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetStartSector() + p->GetTotalSector(), L);
    while (op.GetCount())
        op.Undo();
}

} // namespace

namespace {

SplitRequest SplitReq(int32_t nDisk, int64_t nStart, int64_t nKeep, int64_t nTotal, int32_t nSsd = 0)
{
    SplitRequest r{};
    r.nDiskIndex = nDisk;
    r.StartSector = nStart;
    r.TotalSector = nKeep;
    r.NewStartSector = nStart + nKeep;
    r.NewTotalSector = nTotal - nKeep;
    r.SSD = nSsd;
    return r;
}

// Disk 0: four MBR primaries, the last one large; disk 1: GPT.
class OptSplit : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(400 * C);
        WriteMbrLayout(p0, 512,
                       {{0, 0x07, 63, uint32_t(C - 63)}, {0, 0x07, uint32_t(C), uint32_t(C)},
                        {0, 0x07, uint32_t(2 * C), uint32_t(C)}, {0, 0x07, uint32_t(3 * C), uint32_t(300 * C)}},
                       {});
        auto p1 = NewImage(4194304);
        zxtest::WriteGpt(p1, 512, 4194304, {{kBasic, 2048, 2099199, "a"}}, "11111111-2222-3333-4444-555555555555");
        Load();
        for (IDiskMgr* s : Snapshots())
            for (IPart* p : {FindPart(s, 0, 3 * C), FindPart(s, 1, 2048)}) {
                p->SetFileSystem(FSys_Ntfs);
                p->SetUsedSector(10000);
                p->SetClusterSectors(8);
            }
    }
};

TEST_F(OptSplit, NtfsKeepsOneSectorForItsBackupBootSector)
{
    IPart* H = LastPart(1, 2048);
    const int64_t nTotal = H->GetEntryTotalSector();
    SplitRequest r = SplitReq(1, 2048, 1000000, nTotal + 5);
    ASSERT_EQ(m_op.Split(r), 1);
    EXPECT_EQ(r.NewTotalSector, nTotal - 1000000);  // corrected to fit the partition
    IPart* pKept = LastPart(1, 2048);
    EXPECT_EQ(pKept->GetEntryTotalSector(), 1000000);
    EXPECT_EQ(pKept->GetTotalSector(), 999999);
    IPart* pNew = LastPart(1, 2048 + 1000000);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetFileSystem(), FSys_Ntfs);
    EXPECT_EQ(pNew->GetTotalSector(), nTotal - 1000000 - 1);
    EXPECT_EQ(m_op.GetLastRecord()->Type, Opt_Split);
    m_op.Undo();
    // With SSD the new partition starts on a 2048-sector boundary.
    SplitRequest s = SplitReq(1, 2048, 1000001, nTotal, 1);
    ASSERT_EQ(m_op.Split(s), 1);
    EXPECT_NE(LastPart(1, 1003520), nullptr);
    m_op.Undo();
    // Not below the used space.
    SplitRequest u = SplitReq(1, 2048, 10000, nTotal);
    EXPECT_EQ(m_op.Split(u), 0);
    EXPECT_EQ(m_op.GetCount(), 0);
}

TEST_F(OptSplit, TheFourthPrimaryTurnsLogical)
{
    SplitRequest r = SplitReq(0, 3 * C, 100 * C, 300 * C);
    ASSERT_EQ(m_op.Split(r), 1);
    const OperationRecord* pRec = m_op.GetLastRecord();
    // The kept part makes room for its extended boot record: one track,
    // rounded up to whole clusters.
    EXPECT_EQ(pRec->NewStartSector, 3 * C + 64);
    IPart* pKept = LastPart(0, 3 * C + 64);
    ASSERT_NE(pKept, nullptr);
    EXPECT_FALSE(pKept->IsPrimary());
    IPart* pNew = LastPart(0, 103 * C + 63);
    ASSERT_NE(pNew, nullptr);
    EXPECT_FALSE(pNew->IsPrimary());
}

} // namespace
