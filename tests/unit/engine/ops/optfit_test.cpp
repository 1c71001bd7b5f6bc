#include <gtest/gtest.h>

#include "opttest.h"

using namespace opttest;

namespace {

constexpr int64_t UNSET = -777;

// Disk 0: an empty MBR disk whose one free region is made to start at
// sector 63, as on a disk partitioned by classic tools.
class OptFit : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        zxtest::WriteSector(p0, 512, 0, zxtest::MakeMbrSector(512, {}, true, 0x55));
        // Disk 1 ends 5000 sectors past a cylinder boundary.
        auto p1 = NewImage(20 * C + 5000);
        zxtest::WriteSector(p1, 512, 0, zxtest::MakeMbrSector(512, {}, true, 0x56));
        Load();
        m_pPm = FindPartMgr(Last(), 0);
        ASSERT_NE(m_pPm, nullptr);
        IPart* pFree = m_pPm->GetFirstPart();
        ASSERT_NE(pFree, nullptr);
        ASSERT_EQ(pFree->GetSystemId(), 0);
        pFree->SetTotalSector(pFree->GetTotalSector() - 63);
        pFree->SetStartSector(63);
    }
    IPartMgr* m_pPm = nullptr;
};

struct FitCase {
    const char* pszName;
    int32_t nDisk;  // 0: free space from 63; 1: free space from 0
    int64_t nStart, nCount;
    int32_t bPrimary, nFs;
    int nResult;
    int64_t nWantStart, nWantCount;  // UNSET: outputs not written
};

TEST_F(OptFit, WorkedValues)
{
    const std::vector<FitCase> cases = {
        {"first primary already on boundaries", 1, 63, 16002, 1, FSys_Fat32, 1, UNSET, UNSET},
        {"start moves up past the region start", 0, 2048, 1000000, 1, FSys_Fat32, 1, 16065, 1012095},
        {"logical one track after a boundary", 0, 16128, 100000, 0, FSys_Fat32, 1, 16128, 112392},
        {"NTFS keeps its backup boot sector before the boundary", 0, 16065, 100000, 1, FSys_Ntfs, 1, 16065, 112454},
        {"logical whose span starts at 0", 1, 100, 5 * C - 100, 0, FSys_Fat32, 1, C + 63, 4 * C - 63},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        int64_t nStart = UNSET, nCount = UNSET;
        IPartMgr* pPm = c.nDisk == 0 ? m_pPm : FindPartMgr(Last(), 1);
        EXPECT_EQ(FitToCylinders(255, 63, c.nDisk, c.nStart, c.nCount, c.bPrimary, c.nFs, &nStart, &nCount, 1, pPm, 0),
                  c.nResult);
        EXPECT_EQ(nStart, c.nWantStart);
        EXPECT_EQ(nCount, c.nWantCount);
        if (c.nWantStart != UNSET && c.nFs == FSys_Ntfs) {
            EXPECT_EQ((nStart + nCount + 1) % C, 0);
        } else if (c.nWantStart != UNSET && c.bPrimary) {
            EXPECT_EQ((nStart + nCount) % C, 0);
        }
    }
}

TEST_F(OptFit, KeepStartMovesOnlyTheEnd)
{
    int64_t nStart = UNSET, nCount = UNSET;
    ASSERT_EQ(FitToCylinders(255, 63, 0, 2048, 1000000, 1, FSys_Fat32, &nStart, &nCount, 1, m_pPm, 1), 1);
    EXPECT_EQ(nStart, 2048);
    EXPECT_EQ((nStart + nCount) % C, 0);
}

TEST_F(OptFit, NoFreeRegionFails)
{
    int64_t nStart = UNSET, nCount = UNSET;
    // Before the region (which starts at 63) nothing can be found.
    EXPECT_EQ(FitToCylindersWithLimit(255, 63, 0, 10, 1000, 1, FSys_Fat16, &nStart, &nCount, 1, m_pPm, 4194304), 0);
    EXPECT_EQ(FitToCylinders(255, 63, 0, 10, 99000000, 1, FSys_Ntfs, &nStart, &nCount, 1, m_pPm, 0), 0);
    EXPECT_EQ(nStart, UNSET);
}

TEST_F(OptFit, LimitIsNeverPassed)
{
    IPartMgr* pPm = FindPartMgr(Last(), 1);
    ASSERT_NE(pPm, nullptr);
    const int64_t nTotal = 20 * C + 5000;
    for (int64_t nCount : {900LL, 3000LL, 4000LL}) {
        int64_t nStart = UNSET, nOut = UNSET;
        ASSERT_EQ(FitToCylindersWithLimit(255, 63, 1, 19 * C + 10, nCount, 1, FSys_Fat16, &nStart, &nOut, 1, pPm,
                                          nTotal),
                  1);
        const int64_t s = nStart == UNSET ? 19 * C + 10 : nStart;
        const int64_t n = nOut == UNSET ? nCount : nOut;
        EXPECT_LE(s + n, nTotal) << nCount;
    }
}

TEST_F(OptFit, NeighbourModeStaysBetweenTheNeighbours)
{
    // An existing partition between two others: its end may grow only to the
    // next one's start.
    CreatePartRequest a = CreateReq(1, 63, 2 * C - 63, FSys_Fat12, 0);
    ASSERT_EQ(m_op.Create(a, nullptr), 1);
    CreatePartRequest b = CreateReq(1, 2 * C, 3 * C - 100, FSys_Fat16, 2048);
    IPart* pB = nullptr;
    ASSERT_EQ(m_op.Create(b, &pB), 1);
    CreatePartRequest c = CreateReq(1, 5 * C, 2 * C, FSys_Fat12, 0);
    ASSERT_EQ(m_op.Create(c, nullptr), 1);
    IPartMgr* pPm = FindPartMgr(Last(), 1);
    pB = FindPartInMgr(pPm, pB->GetStartSector());
    ASSERT_NE(pB, nullptr);
    int64_t nStart = UNSET, nCount = UNSET;
    ASSERT_EQ(FitToCylinders(255, 63, 1, pB->GetStartSector(), pB->GetTotalSector(), 1, FSys_Fat16, &nStart, &nCount, 0,
                             pPm, 0),
              1);
    const int64_t s = nStart == UNSET ? pB->GetStartSector() : nStart;
    const int64_t n = nCount == UNSET ? pB->GetTotalSector() : nCount;
    EXPECT_GE(s, 2 * C);
    EXPECT_LE(s + n, 5 * C);
}

} // namespace
