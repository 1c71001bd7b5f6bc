// Growing a mounted partition in place: the decisions against a fake of the
// layout read and the two control codes (a partition that may not end inside
// the last cylinder, a file system that will not extend), and the real device
// on an image disk, which answers no growth and so must change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/exec/onlinegrow.h"
#include "exectest.h"

using namespace exectest;
using layouttest::WriteMbrLayout;

namespace {

constexpr int64_t kGrowCylinder = 16065;
constexpr int64_t kGrowStart = 2048;

// One partition of the disk, number 1, at kGrowStart.
class FakeGrowDevice : public IOnlineGrowDevice {
public:
    int64_t nLength = 100000;        // sectors of the entry
    int64_t nMaxLength = INT64_MAX;  // a grow past this is refused
    int64_t nMaxExtend = INT64_MAX;  // an extension past this is refused
    bool bLayout = true, bOpen = true;
    std::vector<int64_t> grows;      // bytes asked, in order
    std::vector<int64_t> extends;    // sectors asked, in order

    bool ReadLayout(int64_t nOffset, DWORD* pNumber, int64_t* pLength) override
    {
        if (!bLayout)
            return false;
        *pNumber = nOffset == kGrowStart * 512 ? 1 : 0;
        *pLength = nOffset == kGrowStart * 512 ? nLength * 512 : -1;
        return true;
    }
    bool GrowPartition(DWORD nNumber, int64_t nBytes) override
    {
        grows.push_back(nBytes);
        if (nNumber != 1 || nLength + nBytes / 512 > nMaxLength)
            return false;
        nLength += nBytes / 512;
        return true;
    }
    bool OpenVolume() override { return bOpen; }
    bool ExtendVolume(int64_t nSectors) override
    {
        extends.push_back(nSectors);
        return nSectors <= nMaxExtend && nSectors < nLength;
    }
    void CloseVolume() override {}
    DWORD LastError() override { return 5; }
};

class OnlineGrow : public ExecFixture {};

TEST_F(OnlineGrow, DecisionsAgainstTheControlCodes)
{
    struct Row {
        const char* pszName;
        int64_t nWanted, nCurrent;
        void (*arm)(FakeGrowDevice&);
        int nResult;
        int64_t nReached;                 // *pResult
        int64_t nLengthAfter;             // the entry at the end
        std::vector<int64_t> grows;       // in sectors
        std::vector<int64_t> extends;
        const char* pszLog;               // a line the log must hold, or null
    };
    const Row rows[] = {
        {"grows by the full amount", 150000, 99999, [](FakeGrowDevice&) {}, 1, 150000, 150000, {50000}, {149999}, nullptr},
        {"a wanted size below the current one grows to the current one", 90000, 120000, [](FakeGrowDevice&) {}, 1, 120000,
         120000, {20000}, {119999}, nullptr},
        {"the last cylinder refused: one cylinder less, the file system to what the layout says", 200000, 99999,
         [](FakeGrowDevice& d) { d.nMaxLength = 190000; }, 1, 200000 - kGrowCylinder, 200000 - kGrowCylinder,
         {100000, 100000 - kGrowCylinder}, {200000 - kGrowCylinder - 1}, nullptr},
        {"the layout cannot be read", 150000, 99999, [](FakeGrowDevice& d) { d.bLayout = false; }, 0, 150000, 100000, {},
         {}, "Failed to get drive layout."},
        {"no grow at all", 150000, 99999, [](FakeGrowDevice& d) { d.nMaxLength = 100000; }, 0, 150000, 100000,
         {50000, 50000 - kGrowCylinder}, {}, "Failed to grow partition, Last Error: 5."},
        {"the volume cannot be opened", 150000, 99999, [](FakeGrowDevice& d) { d.bOpen = false; }, 0, 150000, 150000,
         {50000}, {}, "Get volume handle failed, Last Error: 5."},
        {"the file system extends one cylinder short", 150000, 99999,
         [](FakeGrowDevice& d) { d.nMaxExtend = 150000 - kGrowCylinder; }, 1, 150000, 150000, {50000},
         {149999, 149999 - kGrowCylinder}, nullptr},
        {"the file system will not extend: the partition shrinks back", 150000, 99999,
         [](FakeGrowDevice& d) { d.nMaxExtend = 0; }, 0, 100000, 100000, {50000, -50000},
         {149999, 149999 - kGrowCylinder}, "Failed to extend file system, Last Error: 5."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        FakeGrowDevice dev;
        r.arm(dev);
        CProgress progress;
        int64_t nReached = 0;
        m_log.Clear();
        EXPECT_EQ(ExtendVolumeOnlineOn(dev, 512, kGrowCylinder, r.nWanted, r.nCurrent, 12345, kGrowStart, &progress, &nReached),
                  r.nResult);
        EXPECT_EQ(progress.GetErrorCode(), r.nResult ? 0 : 36);
        EXPECT_EQ(nReached, r.nReached);
        EXPECT_EQ(dev.nLength, r.nLengthAfter);
        std::vector<int64_t> grows;
        for (int64_t b : dev.grows)
            grows.push_back(b / 512);
        EXPECT_EQ(grows, r.grows);
        EXPECT_EQ(dev.extends, r.extends);
        if (r.pszLog) {
            EXPECT_EQ(m_log.Count(r.pszLog), 1u);
        }
    }
}

// An image disk answers the layout but grows nothing: the call fails with 36
// and not one sector of the disk is written.
TEST_F(OnlineGrow, AnImageDiskGrowsNothingAndIsLeftAsItWas)
{
    const auto path = NewImage(400000);
    WriteMbrLayout(path, 512, {{0, 0x07, uint32_t(kGrowStart), 100000}}, {});
    Load();
    IPartMgr* pPm = FindPartMgr(m_pMgr->GetLast(), 0);
    ASSERT_NE(pPm, nullptr);
    PlatClearFaults();
    CProgress progress;
    int64_t nReached = 0;
    EXPECT_EQ(ExtendVolumeOnline(&m_op, pPm->GetDisk(), 200000, 99999, 100000, kGrowStart, &progress, &nReached), 0);
    EXPECT_EQ(progress.GetErrorCode(), 36);
    EXPECT_EQ(m_log.Count("Failed to grow partition, Last Error:"), 1u);
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
}

}  // namespace
