#include <gtest/gtest.h>

#include "opttest.h"

using namespace opttest;

namespace {

class OptDump : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        zxtest::WriteSector(p0, 512, 0, zxtest::MakeMbrSector(512, {}, true, 0x10));
        auto p1 = NewImage(16777216);
        zxtest::WriteSector(p1, 512, 0, zxtest::MakeMbrSector(512, {}, true, 0x11));
        Load();
    }
};

TEST_F(OptDump, GoldenBlocks)
{
    CreatePartRequest req = CreateReq(1, 2048, 1024000, FSys_Fat32, 2048, L'K');
    req.nClusterSectors = 8;
    std::wcscpy(req.szLabel, L"DATA");
    ASSERT_EQ(m_op.Create(req, nullptr), 1);
    FormatRequest f{};
    f.nDiskIndex = 1;
    f.nStartSector = 2048;
    f.nFileSystem = FSys_Ntfs;
    f.nClusterSectors = 16;
    std::wcscpy(f.szLabel, L"NEW");
    ASSERT_EQ(m_op.Format(f), 1);
    ASSERT_EQ(m_op.Wipe(1, 2048, 3), 1);
    ASSERT_EQ(m_op.Wipe(0, 0, 2), 1);
    ASSERT_EQ(m_op.ClearDisk(1, 1), 1);

    m_log.Clear();
    m_op.DumpUserOperations();
    const std::vector<std::string> expected = {
        "\r\n==========================User Operations==============================",
        "1.Creating Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n \tFile System:\t\tFAT32\r\n"
        " \tPartition Label:\tDATA\r\n \tSize:\t\t\t500.00MB\r\n \tStart Sector:\t\t2048\r\n"
        " \tPtStart Sector:\t\t2048\r\n \tTotal Sector:\t\t1024000\r\n \tPtTotal Sector:\t\t1024000\r\n"
        " \tLogical/Primary:\tPrimary\r\n \tCluster Size:\t\t8\r\n",
        "2.Formatting Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n"
        " \tFile System:\t\tFAT32 => NTFS\r\n \tPartition Label:\tDATA => NEW\r\n \tSize:\t\t\t500.00MB\r\n"
        " \tStart Sector:\t\t2048\r\n \tPtStart Sector:\t\t2048\r\n \tTotal Sector:\t\t1024000\r\n"
        " \tPtTotal Sector:\t\t1024000\r\n \tCluster Size:\t\t8 => 16\r\n",
        "3.Deleting Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n \tFile System:\t\tNTFS\r\n"
        " \tPartition Label:\tNEW\r\n \tSize:\t\t\t500.00MB\r\n \tStart Sector:\t\t2048\r\n"
        " \tPtStart Sector:\t\t2048\r\n \tTotal Sector:\t\t1024000\r\n \tWipe Passes:\t\t3\r\n",
        "4.Wiping Hard Drive\r\n\tHard Disk:\t\t0\r\n \tWipe Passes:\t\t2\r\n \tDisk Size:\t\t2.00GB\r\n",
        "5.Clearing Disk\r\n\tHard Disk:\t\t1\r\n \tWipe Data:\t\tYES\r\n \tDisk Size:\t\t8.00GB\r\n",
        "=======================================================================\r\n",
    };
    EXPECT_EQ(m_log.Lines(), expected);
}

TEST_F(OptDump, BackupWithoutItsOptionIsAnEmptyEntry)
{
    BackupRequest b{};
    b.nDiskIndex = 1;
    ASSERT_EQ(m_op.BackupPartition(b), 1);
    ASSERT_EQ(m_op.RebuildMBR(1, 2), 1);
    m_log.Clear();
    m_op.DumpUserOperations();
    const std::vector<std::string> lines = m_log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "2.Rebuild MBR\r\n\tHard Disk:\t\t1\r\n \tDisk Size:\t\t8.00GB\r\n");
}

TEST_F(OptDump, SplitAndMergeBlocks)
{
    CreatePartRequest req = CreateReq(1, 2048, 1024000, FSys_Fat32, 2048, L'K');
    ASSERT_EQ(m_op.Create(req, nullptr), 1);
    SplitRequest r = SplitReq(1, 2048, 512000, 512000);
    ASSERT_EQ(m_op.Split(r), 1);
    const char chNew = static_cast<char>(FindPart(Last(), 1, 2048 + 512000)->GetDirveLetter());
    MergeParam m{};
    m.nDiskIndex = 1;
    m.chLetter = L'K';
    m.nFirstStart = 2048;
    m.nSecondStart = 2048 + 512000;
    m.nFreeStart = -1;
    m.bRight = 1;
    ASSERT_EQ(m_op.Merge(m), 1);
    m_log.Clear();
    m_op.DumpUserOperations();
    const std::vector<std::string> lines = m_log.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "2.Split Partition\r\n \tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n"
                        " \tFile System:\t\tFAT32\r\n \tOld partition size:\t250.00MB\r\n"
                        " \tNew partition size:\t250.00MB\r\n");
    EXPECT_EQ(lines[3], std::string("3.Merge Partitions\r\n \tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n"
                                    " \tFile System:\t\tFAT32\r\n \tSize:\t\t\tK,") +
                            chNew + " => K(500.00MB)\r\n");
}

} // namespace
