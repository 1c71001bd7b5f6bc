// What the main window and the properties read of a queued split, from the
// record the operation object really keeps: its new partition is the split
// partition's disk's, never another disk's partition that starts at the same
// sector.
#include <gtest/gtest.h>

#include "../engine/opttest.h"
#include "uimodel/mainrules.h"
#include "uimodel/mainscene.h"
#include "uimodel/propmodel.h"

using namespace opttest;

namespace {

class QueuedSplit : public OptFixture {
protected:
    static constexpr int64_t kStart = 2048, kKeep = 512000, kNew = 512000;
    void SetUp() override
    {
        // Disk 0 holds a partition where disk 1's split will place its new
        // one; both are on the disks before anything is queued.
        const uint32_t nAt[] = {kStart + kKeep, kStart};
        for (int nDisk : {0, 1}) {
            auto p = NewImage(4194304);
            zxtest::WriteSector(p, 512, 0,
                                zxtest::MakeMbrSector(512, {{0, 0x0C, nAt[nDisk], kKeep + kNew}}, true,
                                                      static_cast<uint8_t>(0x10 + nDisk)));
        }
        Load();
        // No volume is on the images: the partitions are taken for FAT32
        // volumes with some data, as a split asks.
        for (IDiskMgr* p : Snapshots())
            for (int nDisk : {0, 1}) {
                IPart* pPart = FindPart(p, nDisk, nAt[nDisk]);
                ASSERT_NE(pPart, nullptr);
                pPart->SetFileSystem(FSys_Fat32);
                pPart->SetUsedSector(100000);
                pPart->SetClusterSectors(8);
            }
        m_op.Init(m_pMgr.get());
        SplitRequest r = SplitReq(1, kStart, kKeep, kNew);
        ASSERT_EQ(m_op.Split(r), 1);
        ASSERT_NE(LastPart(1, kStart + kKeep), nullptr);
        ASSERT_NE(LastPart(0, kStart + kKeep), nullptr);
    }
};

} // namespace

TEST_F(QueuedSplit, ItsNewPartitionIsInTheQueueOnItsOwnDiskOnly)
{
    const uim::MainScene s = uim::SceneOf(Last(), &m_op);
    const uim::RegionFacts* pNew = uim::FindRegionByStart(s, 1, kStart + kKeep);
    const uim::RegionFacts* pOther = uim::FindRegionByStart(s, 0, kStart + kKeep);
    ASSERT_NE(pNew, nullptr);
    ASSERT_NE(pOther, nullptr);
    EXPECT_TRUE(uim::IsPartitionInQueue(s, 1, *pNew));
    EXPECT_FALSE(uim::IsPartitionInQueue(s, 0, *pOther)) << "a split on disk 1 touches disk 0";
    EXPECT_TRUE(uim::IsPartInPendingOperation(&m_op, 1, kStart + kKeep));
    EXPECT_FALSE(uim::IsPartInPendingOperation(&m_op, 0, kStart + kKeep)) << "a split on disk 1 touches disk 0";
}
