#include <gtest/gtest.h>

#include "opttest.h"
#include "engine/winsvc/vol.h"

using namespace opttest;
using layouttest::WriteMbrLayout;

namespace {

// Volume services that only count released locks.
class CountingVol : public CVol {
public:
    CountingVol() { m_pPrevious = SetObjectVol(this); }
    ~CountingVol() { SetObjectVol(m_pPrevious); }
    int ReleaseLock(HANDLE) override
    {
        ++m_nReleased;
        return m_bSucceed;
    }
    int m_nReleased = 0;
    int m_bSucceed = 1;
    IVol* m_pPrevious = nullptr;
};

class OptLookup : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        WriteMbrLayout(p0, 512, {{0, 0x07, 2048, 1024000}, {0, 0x07, 1026048, 1024000}}, {});
        Load();
        GiveLetter(0, 2048, L'E');
    }
};

TEST_F(OptLookup, FindsPartitionsAndFreeRegions)
{
    EXPECT_EQ(FindPart(First(), 9, 2048), nullptr);
    EXPECT_EQ(FindPart(nullptr, 0, 2048), nullptr);
    IPart* pFree = FindPart(First(), 0, 2050048);
    ASSERT_NE(pFree, nullptr);
    EXPECT_EQ(pFree->GetSystemId(), 0);
    EXPECT_EQ(GetNthVolumePart(FindPartMgr(First(), 0), 1)->GetStartSector(), 1026048);
    EXPECT_EQ(GetNthVolumePart(FindPartMgr(First(), 0), 2), nullptr);

    // Two partitions flagged boot: the walk keeps the later, the search the earlier.
    FindPart(First(), 0, 2048)->SetBoot(1);
    FindPart(First(), 0, 1026048)->SetBoot(1);
    IPart* pBoot = nullptr;
    IPart* pSystem = reinterpret_cast<IPart*>(&pBoot);  // kept: no system partition
    IPart* pKeep = pSystem;
    GetSysBootParts(First(), &pBoot, &pSystem);
    EXPECT_EQ(pBoot->GetStartSector(), 1026048);
    EXPECT_EQ(pSystem, pKeep);
    EXPECT_EQ(FindBootPart(First())->GetStartSector(), 2048);
    EXPECT_EQ(FindSystemPart(First()), nullptr);
}

TEST_F(OptLookup, FreeRegionReachingTheEndReserve)
{
    IPartMgr* pPm = FindPartMgr(First(), 0);
    const int64_t nFreeStart = 2050048;
    const int64_t nFreeSize = 4194304 - 4096 - nFreeStart;
    int64_t r = 0, n = 0;
    // Reaching into the last 2 MiB is accepted; the region's own size is reported.
    ASSERT_EQ(FindFreeRegionFor(pPm, nFreeStart + 100, 4194304 - nFreeStart - 100, &r, &n), 1);
    EXPECT_EQ(r, nFreeStart);
    EXPECT_EQ(n, nFreeSize);
    // Past the disk's end, or starting in a partition, is not.
    EXPECT_EQ(FindFreeRegionFor(pPm, nFreeStart, 4194304 - nFreeStart + 1, &r, &n), 0);
    EXPECT_EQ(r, nFreeStart);
    EXPECT_EQ(n, 4194304 - nFreeStart + 1);
    EXPECT_EQ(FindFreeRegionFor(pPm, 4096, 10, &r, &n), 0);
}

TEST(OptLookupPlain, RequiredSectorsAndEventLabels)
{
    EXPECT_EQ(RequiredSectors(63, 1000, 1, 0, 63), 1063);   // primary at the first track: gap counted
    EXPECT_EQ(RequiredSectors(2048, 1000, 1, 1, 63), 1001); // primary further in: no gap, NTFS sector
    EXPECT_EQ(RequiredSectors(2048, 1000, 0, 0, 63), 1063); // logical: its EBR track
    char sz[8];
    GetFsEventLabel(FSys_Ntfs, sz);
    EXPECT_STREQ(sz, "ntfs");
    GetFsEventLabel(FSys_Ext2, sz);
    EXPECT_STREQ(sz, "ext2");
    GetFsEventLabel(42, sz);
    EXPECT_STREQ(sz, "unknown");
}

TEST_F(OptLookup, LocksOfRecords)
{
    CountingVol vol;
    ASSERT_EQ(m_op.SetLabel(0, 2048, L"A"), 1);
    ASSERT_EQ(m_op.SetLabel(0, 1026048, L"B"), 1);
    m_op.GetRecord(0)->LockId = 5;
    m_op.GetRecord(1)->LockId = 6;

    vol.m_bSucceed = 0;
    EXPECT_EQ(m_op.UnlockTask(0), 0);
    EXPECT_EQ(m_op.GetRecord(0)->LockId, 5);
    EXPECT_EQ(m_op.UnlockVolume(*m_op.GetRecord(0), nullptr), 0);
    EXPECT_EQ(m_log.Count("Failed to UnlockTask."), 1u);
    vol.m_bSucceed = 1;
    vol.m_nReleased = 0;
    EXPECT_EQ(m_op.UnlockTask(0), 1);
    EXPECT_EQ(m_op.GetRecord(0)->LockId, -1);
    EXPECT_TRUE(m_op.GetUsedLetterMask() & (1u << ('E' - 'A')));
    EXPECT_EQ(m_op.UnlockAllTasks(), 1);
    EXPECT_EQ(m_op.UnlockAllTasks(), 1);
    EXPECT_EQ(vol.m_nReleased, 2);
    EXPECT_EQ(m_op.GetRecord(1)->LockId, -1);
}

TEST_F(OptLookup, PropagatePartSizeOnlyForSmallDifferences)
{
    ASSERT_EQ(m_op.SetLabel(0, 2048, L"A"), 1);
    ASSERT_EQ(m_op.SetLabel(0, 1026048, L"B"), 1);
    ASSERT_EQ(m_op.SetLabel(0, 2048, L"C"), 1);
    // The first record's partition came out 1000 sectors larger.
    IPart* pReal = FindPart(m_op.GetRecord(0)->Snapshot, 0, 2048);
    pReal->SetEntryTotalSector(pReal->GetEntryTotalSector() + 1000);
    pReal->SetTotalSector(pReal->GetTotalSector() + 1000);
    EXPECT_EQ(m_op.PropagatePartSize(*m_op.GetRecord(0), pReal), 1);
    EXPECT_EQ(LastPart(0, 2048)->GetEntryTotalSector(), pReal->GetEntryTotalSector());
    EXPECT_EQ(FindPart(m_op.GetRecord(1)->Snapshot, 0, 2048)->GetTotalSector(), pReal->GetTotalSector());

    // 32 MiB or more apart: the planned layouts stay.
    const int64_t nPlanned = LastPart(0, 2048)->GetEntryTotalSector();
    pReal->SetEntryTotalSector(nPlanned + 65536);
    EXPECT_EQ(m_op.PropagatePartSize(*m_op.GetRecord(0), pReal), 1);
    EXPECT_EQ(LastPart(0, 2048)->GetEntryTotalSector(), nPlanned);
}

TEST_F(OptLookup, VolumeListedByLetter)
{
    ASSERT_EQ(m_op.SetLabel(0, 2048, L"A"), 1);
    std::vector<OperationRecord> list = {*m_op.GetRecord(0)};
    EXPECT_EQ(m_op.IsVolumeListed(list, FindPart(First(), 0, 2048)), 1);
    // The other partition has no letter ('*'), unlike E:.
    EXPECT_EQ(m_op.IsVolumeListed(list, FindPart(First(), 0, 1026048)), 0);
}

} // namespace
