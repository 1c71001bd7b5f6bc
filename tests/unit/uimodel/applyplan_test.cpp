// The apply chain's decisions: the restart and check-first decisions of the
// summary, the time estimate, the roads of Proceed, the battery rule and the
// disk-identity conflict that stops a carried-over queue.
#include <gtest/gtest.h>

#include "applyqueue.h"
#include "uimodel/applyplan.h"

using namespace uim;
using applyq::ApplyQueueFixture;

namespace {

constexpr int64_t kPlanA = 2048;
constexpr int64_t kPlanB = 4196352;
constexpr int64_t kMinute512 = 3686400;  // 60 s of 512-byte sectors at 30 MiB/s

class ApplyPlan : public ApplyQueueFixture {
protected:
    // Disk 0 fixed with E: at kPlanA and F: at kPlanB; disk 1 removable with G:.
    void SetUp() override
    {
        AddMbrDisk(16777216, {{0x80, 0x07, kPlanA, kMinute512}, {0, 0x07, kPlanB, 2097152}}, 0x11111111);
        AddMbrDisk(1048576, {{0, 0x0C, kPlanA, 65536}}, 0x22222222, "removable=1");
        Load();
        EveryLayout(0, kPlanA, [](IPart* p) { p->SetDriveLetter(L'E'); });
        EveryLayout(0, kPlanB, [](IPart* p) { p->SetDriveLetter(L'F'); });
        EveryLayout(1, kPlanA, [](IPart* p) { p->SetDriveLetter(L'G'); });
    }
};

TEST_F(ApplyPlan, RestartComesOnlyFromFailedRecordsOnFixedDisks)
{
    Queue(Opt_SetLabel, 0, kPlanA);
    Queue(Opt_SetLabel, 0, kPlanB);
    Queue(Opt_SetLabel, 1, kPlanA);
    struct Case {
        const char* pszName;
        std::vector<int32_t> vecFailed;
        bool bUseVss, bWinPE;
        wchar_t chWindows;
        bool bRestart, bSystemTouched;
        std::vector<bool> vecMarks;
    };
    const Case cases[] = {
        {"all locked", {}, false, false, L'C', false, false, {false, false, false}},
        {"a fixed record failed", {1}, false, false, L'C', true, false, {false, true, false}},
        {"the removable record elsewhere does not clear it", {0}, false, false, L'C', true, false, {true, false, false}},
        {"only the removable record failed", {2}, false, false, L'C', false, false, {false, false, false}},
        {"snapshot copy", {1}, true, false, L'C', false, false, {false, false, false}},
        {"inside WinPE", {0, 1}, false, true, L'C', false, false, {false, false, false}},
        {"the failed record is the Windows drive", {0}, false, false, L'e', true, true, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const ApplySummaryPlan plan = PlanApplySummary(&m_op, m_pMgr.get(), {c.vecFailed, c.bUseVss, c.bWinPE, c.chWindows});
        EXPECT_EQ(plan.bRestart, c.bRestart);
        EXPECT_EQ(plan.bSystemTouched, c.bSystemTouched);
        EXPECT_TRUE(plan.bRemovable);
        EXPECT_EQ(plan.vecNeedsRestart, c.vecMarks);
        EXPECT_FALSE(plan.bHasBitlockerOff);
    }
}

TEST_F(ApplyPlan, WholeDiskRecordOnTheWindowsDiskTouchesTheSystem)
{
    EveryLayout(0, kPlanA, [](IPart* p) { p->SetBoot(1); });
    Queue(Opt_ClearDisk, 0, 0);
    Queue(Opt_TurnOffBitlocker, 0, kPlanB);
    const ApplySummaryPlan plan = PlanApplySummary(&m_op, m_pMgr.get(), {{0}, false, false, L'C'});
    EXPECT_TRUE(plan.bRestart);
    EXPECT_TRUE(plan.bSystemTouched);
    EXPECT_FALSE(plan.bRemovable);
    EXPECT_TRUE(plan.bHasBitlockerOff);
}

TEST_F(ApplyPlan, CheckFirstIsOfferedForInPlaceRewrites)
{
    struct Case {
        const char* pszName;
        int32_t nType;
        int32_t nFsBefore;
        int64_t nNewStart;   // the resize's new start
        int64_t nNewTotal;   // its new size
        bool bWinPE;
        bool bWanted;
    };
    const Case cases[] = {
        {"NTFS grows at its end", Opt_Movsize, FSys_Ntfs, kPlanA, kMinute512 + 2048, false, false},
        {"NTFS moves its start", Opt_Movsize, FSys_Ntfs, kPlanA + 2048, kMinute512, false, true},
        {"NTFS shrinks", Opt_Movsize, FSys_Ntfs, kPlanA, kMinute512 - 2048, false, true},
        {"FAT32 grows at its end", Opt_Movsize, FSys_Fat32, kPlanA, kMinute512 + 2048, false, true},
        {"NTFS moves inside WinPE", Opt_Movsize, FSys_Ntfs, kPlanA + 2048, kMinute512, true, false},
        {"split", Opt_Split, FSys_Ntfs, kPlanA, kMinute512, false, true},
        {"merge", Opt_Merge, FSys_Ntfs, kPlanA, kMinute512, false, true},
        {"label", Opt_SetLabel, FSys_Ntfs, kPlanA, kMinute512, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_op.m_vecRecs.clear();
        while (m_pMgr->GetCount() > 1)
            m_pMgr->RemoveLast();
        EveryLayout(0, kPlanA, [&](IPart* p) { p->SetFileSystem(c.nFsBefore); });
        OperationRecord& rec = Queue(c.nType, 0, kPlanA);
        IPart* p = PartIn(rec, kPlanA);
        p->SetFileSystem(FSys_Ntfs);
        p->SetStartSector(c.nNewStart);
        p->SetTotalSector(c.nNewTotal);
        rec.NewStartSector = c.nNewStart;
        EXPECT_EQ(PlanApplySummary(&m_op, m_pMgr.get(), {{}, false, c.bWinPE, L'C'}).bCheckWanted, c.bWanted);
    }
}

TEST_F(ApplyPlan, EstimateCountsSectorsByType)
{
    struct Case {
        const char* pszName;
        int32_t nType;
        int32_t nDisk;
        int64_t nStart;
        int32_t nValue;
        int64_t nSeconds;
    };
    const Case cases[] = {
        {"label", Opt_SetLabel, 0, kPlanA, 0, 0},
        {"delete", Opt_DeletePart, 0, kPlanA, 0, 0},
        {"delete with wipe", Opt_DeletePart, 0, kPlanA, 1, 60},
        {"clear disk", Opt_ClearDisk, 0, 0, 0, 0},
        {"clear disk with erase", Opt_ClearDisk, 0, 0, 1, 16777216LL * 512 / 31457280},
        {"wipe of one partition, two passes", Opt_WipeDisk, 0, kPlanA, 2, 120},
        {"copy sector by sector", Opt_PartCopy, 0, kPlanA, 1, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_op.m_vecRecs.clear();
        Queue(c.nType, c.nDisk, c.nStart, c.nValue);
        EXPECT_EQ(EstimateApplyTime(&m_op, m_pMgr.get(), false), c.nSeconds);
    }
}

TEST_F(ApplyPlan, EstimateAddsAThirdForTheCheckAndNeverShowsUnderHalfAMinute)
{
    Queue(Opt_DeletePart, 0, kPlanA, 1);
    EXPECT_EQ(FormatApplyEstimate(EstimateApplyTime(&m_op, m_pMgr.get(), false)), L"00:01:00");
    EXPECT_EQ(FormatApplyEstimate(EstimateApplyTime(&m_op, m_pMgr.get(), true)), L"00:01:20");
    m_op.m_vecRecs.clear();
    Queue(Opt_SetLabel, 0, kPlanA);
    EXPECT_EQ(FormatApplyEstimate(EstimateApplyTime(&m_op, m_pMgr.get(), true)), L"00:00:30");
}

TEST(ApplyEstimateText, Boundaries)
{
    const std::pair<int64_t, const wchar_t*> cases[] = {
        {0, L"00:00:30"},    {29, L"00:00:30"},   {30, L"00:00:30"},   {31, L"00:00:31"},
        {59, L"00:00:59"},   {60, L"00:01:00"},   {3599, L"00:59:59"}, {3600, L"01:00:00"},
        {90061, L"25:01:01"},
    };
    for (const auto& [n, psz] : cases)
        EXPECT_EQ(FormatApplyEstimate(n), psz) << n;
}

TEST(ApplyRoads, SelectedByTheSummaryMembers)
{
    struct Case {
        bool bUseVss, bRestart, bBitlocker;
        ApplyRoad road;
    };
    const Case cases[] = {
        {true, false, false, ApplyRoad::SnapshotCopy}, {true, true, true, ApplyRoad::SnapshotCopy},
        {false, false, false, ApplyRoad::RunNow},      {false, false, true, ApplyRoad::RunNow},
        {false, true, true, ApplyRoad::BitlockerFirst}, {false, true, false, ApplyRoad::Restart},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectApplyRoad(c.bUseVss, c.bRestart, c.bBitlocker), c.road);
}

TEST(ApplyBattery, RuleOfTheRunNowRoad)
{
    struct Case {
        int nAc, nPercent;
        BatteryVerdict verdict;
    };
    const Case cases[] = {
        {1, 10, BatteryVerdict::Proceed},  {255, 10, BatteryVerdict::Proceed}, {0, 255, BatteryVerdict::Ask},
        {0, 69, BatteryVerdict::Refuse},   {0, 70, BatteryVerdict::Ask},       {0, 100, BatteryVerdict::Ask},
        {0, 0, BatteryVerdict::Refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatteryRule(c.nAc, c.nPercent), c.verdict) << c.nAc << " " << c.nPercent;
}

class DiskIds : public ApplyQueueFixture {};

TEST_F(DiskIds, TwoFixedDisksWithOneSignatureConflict)
{
    AddMbrDisk(65536, {{0, 0x07, kPlanA, 8192}}, 0xABCDEF01);
    AddMbrDisk(65536, {{0, 0x07, kPlanA, 8192}}, 0x12345678);
    AddMbrDisk(65536, {{0, 0x07, kPlanA, 8192}}, 0xABCDEF01);
    Load();
    std::vector<DiskIdEntry> vec;
    ASSERT_TRUE(FindDiskIdConflict(m_pMgr->GetFirst(), &vec));
    ASSERT_EQ(vec.size(), 2u);
    EXPECT_EQ(vec[0].nDisk, 2);
    EXPECT_EQ(vec[0].strId, L"abcdef01");
    EXPECT_EQ(vec[1].nDisk, 0);
}

TEST_F(DiskIds, RemovableOrZeroIdentitiesAndNearGuidsDoNot)
{
    AddMbrDisk(65536, {{0, 0x07, kPlanA, 8192}}, 0xABCDEF01);
    AddMbrDisk(65536, {{0, 0x07, kPlanA, 8192}}, 0xABCDEF01, "removable=1");
    AddMbrDisk(65536, {{0, 0x07, kPlanA, 8192}}, 0);
    AddMbrDisk(65536, {{0, 0x07, kPlanA, 8192}}, 0);
    AddGptDisk(65536, "01020304-0506-0708-090A-0B0C0D0E0F10");
    AddGptDisk(65536, "01020304-0506-0708-FFFF-FFFFFFFFFFFF");
    Load();
    std::vector<DiskIdEntry> vec;
    EXPECT_FALSE(FindDiskIdConflict(m_pMgr->GetFirst(), &vec));
    EXPECT_TRUE(vec.empty());
    EXPECT_EQ(DiskIdentityText(m_pMgr->GetFirst(), 4), L"0403020106050807090a0b0c0d0e0f10");
    EXPECT_EQ(DiskIdentityText(m_pMgr->GetFirst(), 1), L"");
}

TEST_F(DiskIds, TwoGptDisksWithOneGuidConflict)
{
    AddGptDisk(65536, "01020304-0506-0708-090A-0B0C0D0E0F10");
    AddGptDisk(65536, "01020304-0506-0708-090A-0B0C0D0E0F10");
    Load();
    std::vector<DiskIdEntry> vec;
    ASSERT_TRUE(FindDiskIdConflict(m_pMgr->GetFirst(), &vec));
    EXPECT_EQ(vec[0].nDisk, 1);
    EXPECT_EQ(vec[1].nDisk, 0);
}

} // namespace
