// The write fence of the executors: a step that is made (through the test
// hook) to see its partition somewhere else fails with the write error and
// changes no byte outside its partition.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "applytest.h"
#include "engine/Include/DiskIO.h"
#include "engine/apply/apply.h"
#include "layouttest.h"
#include "opttest.h"
#include "platform/clock.h"
#include "platform/image/imagedisks.h"

using namespace opttest;
using namespace applytest;
using layouttest::WriteMbrLayout;

namespace {

constexpr int64_t kDisk = 262144;         // 128 MiB
constexpr int64_t kFirst = 2048;          // the neighbour: [2048, 102048)
constexpr int64_t kSecond = 104448;       // the target:    [104448, 204448)
constexpr int64_t kSectors = 100000;

std::vector<char> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> data(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

class WriteFenceTest : public OptFixture {
protected:
    void TearDown() override
    {
        SetFenceTestShift(0);
        PlatClearFaults();
    }

    CManualClock m_clock;
    CScopedClock m_scoped{&m_clock};
    LockVol m_vol;
    RecordingTracker m_tracker;
};

TEST_F(WriteFenceTest, FormatMovedOutOfItsPartitionWritesNothingThere)
{
    struct Case {
        const char* pszName;
        int32_t nFs;
        int64_t nShift;
        bool bWholeOutside;  // no sector of the moved partition is its own
    } cases[] = {
        {"FAT32 onto the MBR", FSys_Fat32, -kSecond, false},
        {"NTFS past the disk's end", FSys_Ntfs, kDisk, true},
        {"exFAT half onto the neighbour", FSys_ExFat, -kSectors / 2, false},
        {"FAT16 one sector early", FSys_Fat16, -1, false},
        {"FAT32 into the free tail", FSys_Fat32, kSectors + 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_vecPaths.clear();
        auto path = NewImage(kDisk);
        WriteMbrLayout(path, 512, {{0, 0x07, kFirst, kSectors}, {0, 0x07, kSecond, kSectors}}, {});
        // Marks in both partitions and behind them, to see that nothing moves.
        {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            for (int64_t nSector : {kFirst, kFirst + 4096, kSecond + kSectors + 10, kDisk - 1}) {
                f.seekp(nSector * 512);
                f.write("ZELTRIX FENCE MARK", 18);
            }
        }
        Load();
        FormatRequest req{};
        req.nDiskIndex = 0;
        req.nStartSector = kSecond;
        req.nFileSystem = c.nFs;
        // FAT32 on 49 MiB needs small clusters to reach its minimum count.
        req.nClusterSectors = c.nFs == FSys_Fat32 ? 1 : 0;
        ASSERT_EQ(m_op.Format(req), 1);
        const std::vector<char> before = ReadAll(path);
        PlatClearFaults();
        SetFenceTestShift(c.nShift);
        WatchedProgress progress;
        EXPECT_EQ(m_op.Execute(progress.get()), 0);
        SetFenceTestShift(0);
        EXPECT_EQ(progress->GetErrorCode(), ErrCode_Write);
        EXPECT_GE(m_log.Count("lies outside the step's extent"), 1u);
        if (c.bWholeOutside) {
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
        }
        m_pMgr.reset();
        m_pList.reset();
        const std::vector<char> after = ReadAll(path);
        ASSERT_EQ(after.size(), before.size());
        // Outside the target partition not one byte differs.
        const size_t nLo = static_cast<size_t>(kSecond * 512), nHi = static_cast<size_t>((kSecond + kSectors) * 512);
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + nLo, after.begin()));
        EXPECT_TRUE(std::equal(before.begin() + nHi, before.end(), after.begin() + nHi));
    }
}

TEST(WriteFence, AllowsTheExtentAndWholeTableRunsOnly)
{
    WriteFence fence;
    fence.nDisk = 1;
    fence.nFirst = 100;
    fence.nEnd = 200;
    fence.vecTables = {{0, 1}, {150, 151}};
    RaiseWriteFence(fence);
    struct Case {
        uint32_t nDisk;
        int64_t nSector, nCount;
        bool bAllowed;
    } cases[] = {
        {1, 100, 50, true},  {1, 151, 49, true},  {1, 0, 1, true},    {1, 150, 1, true},   {0, 0, 1000, true},
        {1, 99, 2, false},   {1, 199, 2, false},  {1, 140, 20, false}, {1, 0, 2, false},    {1, 300, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteFenceAllows(c.nDisk, c.nSector, c.nCount), c.bAllowed) << c.nDisk << " " << c.nSector;
    EXPECT_TRUE(LowerWriteFence());
    EXPECT_TRUE(WriteFenceAllows(1, 0, 1000));
    EXPECT_FALSE(LowerWriteFence());
}

} // namespace
