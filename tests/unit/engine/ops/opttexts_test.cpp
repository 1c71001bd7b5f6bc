#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ops/optclone.h"
#include "opttest.h"

using namespace opttest;

namespace {

// Every record kind's one-line name, block of detail lines and "User
// Operations" block, whole, in queues that hold each kind (and the variants
// its texts choose between): the blocks are laid out by the engine's tables,
// and any change of a line shows here.
class OptTexts : public OptFixture {
protected:
    void SetUp() override
    {
        for (uint8_t nSign : {0x10, 0x11, 0x12}) {
            auto path = NewImage(16777216);
            zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, {}, true, nSign));
        }
        Load();
        const wchar_t* keys[][2] = {
            {L"0043", L"Source: "}, {L"0044", L"Target: "}, {L"0046", L"Copy"}, {L"0051", L"Label"},
            {L"0052", L"Letter"}, {L"0053", L"Hide"}, {L"0054", L"Unhide"}, {L"0055", L"Active"},
            {L"0056", L"Align: "}, {L"0057", L"Align part"}, {L"0058", L"Start: "}, {L"0059", L"Resize"},
            {L"0060", L"Move"}, {L"0061", L"Move+resize"}, {L"0062", L"Type: "}, {L"0067", L"Clear"},
            {L"0068", L"Passes: "}, {L"0069", L"Wipe free"}, {L"0070", L"Wipe disk"}, {L"0071", L"Wipe part"},
            {L"0074", L"Copy: "}, {L"0075", L"Method: "}, {L"0076", L"Disk copy"}, {L"0077", L"P->L"},
            {L"0078", L"L->P"}, {L"0079", L"From: "}, {L"0080", L"Old size: "}, {L"0081", L"New size: "},
            {L"0082", L"Split+create"}, {L"0083", L"Split"}, {L"0084", L"Merge"}, {L"0085", L"Type id"},
            {L"0086", L"Old serial: "}, {L"0087", L"New serial: "}, {L"0088", L"Serial"}, {L"0089", L"Rebuild"},
            {L"0092", L"To GPT"}, {L"0093", L"To MBR"}, {L"1129", L"Quick"}, {L"1151", L"Count: "},
            {L"1152", L"Disk size: "}, {L"1153", L"Disk "}, {L"0398", L"#"}, {L"1117", L" parts"},
            {L"1710", L"Align all"}, {L"5500", L"BitLocker off"},
        };
        for (const auto& k : keys)
            m_lang.Set(k[0], k[1]);
    }

    struct Step {
        const char* pszWhat;
        int nResult;  // what the add-operation answers
        std::function<int()> fn;
    };
    struct Texts {
        int32_t nType;
        const wchar_t* pszName;    // "-": the record has none (the buffer stays)
        const wchar_t* pszDetail;  // likewise
        const char* pszBlock;      // its "User Operations" block; null: it has none
    };

    void Run(const std::vector<Step>& steps)
    {
        for (const Step& s : steps)
            ASSERT_EQ(s.fn(), s.nResult) << s.pszWhat << ": " << testing::PrintToString(m_log.Lines());
    }

    void ExpectTexts(const std::vector<Texts>& expected)
    {
        ASSERT_EQ(static_cast<size_t>(m_op.GetCount()), expected.size());
        m_log.Clear();
        m_op.DumpUserOperations();
        const std::vector<std::string> blocks = m_log.Lines();
        size_t nBlock = 1;
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const int32_t n = static_cast<int32_t>(i);
            wchar_t szName[1024] = L"-";
            wchar_t szDetail[2048] = L"-";
            ASSERT_EQ(m_op.GetTaskName(n, szName, 1024), 1);
            ASSERT_EQ(m_op.GetDetail(n, szDetail, 2048), 1);
            EXPECT_EQ(m_op.GetRecord(n)->Type, expected[i].nType);
            EXPECT_EQ(std::wstring(szName), expected[i].pszName);
            EXPECT_EQ(std::wstring(szDetail), expected[i].pszDetail);
            if (expected[i].pszBlock) {
                ASSERT_LT(nBlock + 1, blocks.size());
                EXPECT_EQ(blocks[nBlock++], expected[i].pszBlock);
            }
        }
        EXPECT_EQ(nBlock + 1, blocks.size()) << "a record wrote a block it should not";
    }

    int Create(int32_t nDisk, int64_t nStart, int64_t nSectors, int32_t nFs, wchar_t chLetter,
               const wchar_t* pszLabel = L"", int32_t bPrimary = 1)
    {
        CreatePartRequest r = CreateReq(nDisk, nStart, nSectors, nFs, 2048, chLetter, bPrimary);
        r.nClusterSectors = nFs == FSys_Fat32 ? 8 : 0;
        std::wcscpy(r.szLabel, pszLabel);
        return m_op.Create(r, nullptr);
    }
    int CopyPart(int64_t nSrc, int64_t nDest, int64_t nSectors, wchar_t chLetter)
    {
        DiskCopyPartItem it{};
        it.nSrcDiskIndex = 1;
        it.nDestDiskIndex = 2;
        it.nSrcStartSector = nSrc;
        it.nDestStartSector = nDest;
        it.nDestSectors = nSectors;
        it.bPrimary = 1;
        it.chLetter = chLetter;
        return m_op.CopyPartition(&it, nullptr);
    }
    int CopyDisk(int32_t nDest, int32_t bSectorBySector)
    {
        auto pReq = std::make_unique<DiskCopyRequest>();
        DiskMgrPtr pPlan(Last()->Clone());
        IPartMgr* pSrc = FindPartMgr(Last(), 1);
        IPartMgr* pDest = FindPartMgr(pPlan.get(), nDest);
        if (!pSrc || !pDest || !FitPartLayout(pDest, pSrc, CopyFit_Keep, 0) ||
            !DiskCopyRequestFromPlan(pSrc, pDest, nDest, pReq.get()))
            return -1;
        pReq->bSectorBySector = bSectorBySector;
        return m_op.CopyDisk(pReq.get());
    }
};

// The partition records and the disk-wide ones, on a layout that takes them all.
TEST_F(OptTexts, PartitionRecords)
{
    Run({
        {"disk 2 to GPT", 1, [&] { return m_op.ConvertMbrGpt(2, 0, 0); }},
        {"create K", 1, [&] { return Create(1, 2048, 1024000, FSys_Fat32, L'K', L"DATA"); }},
        {"create L", 1, [&] { return Create(1, 1026048, 2048000, FSys_Ntfs, L'L', L"SYS"); }},
        {"create M", 1, [&] { return Create(1, 3076096, 2048000, FSys_Fat32, L'M'); }},
        {"create N, logical", 1, [&] { return Create(1, 8192000, 1024000, FSys_Fat32, L'N', L"", 0); }},
        {"format L", 1, [&] {
             FormatRequest f{};
             f.nDiskIndex = 1;
             f.nStartSector = 1026048;
             f.nFileSystem = FSys_Fat32;
             f.nClusterSectors = 16;
             std::wcscpy(f.szLabel, L"NEW");
             return m_op.Format(f); }},
        {"label K", 1, [&] { return m_op.SetLabel(1, 2048, L"LBL"); }},
        {"letter M", 1, [&] { return m_op.ChangeLetter(1, 3076096, L'Q'); }},
        {"hide K", 1, [&] { return m_op.SetHide(1, 2048, 1); }},
        {"active M", 1, [&] { return m_op.SetActive(1, 3076096); }},
        {"type M", 1, [&] { return m_op.ChangePartType(1, 3076096, 0x0C); }},
        {"serial M", 1, [&] { return m_op.ChangeSerial(1, 3076096, 0x1234ABCDull); }},
        {"resize M", 1, [&] { return m_op.MoveResize(1, 3076096, 3076096, 1900000, nullptr, 0, 1, 0, 0, 1); }},
        {"move K", 1, [&] { return m_op.MoveResize(1, 2048, 4096, 1024000, nullptr, 0, 1, 0, 0, 1); }},
        {"move and resize L", 1, [&] { return m_op.MoveResize(1, 1026048, 1034240, 1900000, nullptr, 0, 1, 0, 0, 1); }},
        {"M to NTFS", 1, [&] { return m_op.Convert(1, 3076096, 1); }},
        {"split M", 1, [&] { SplitRequest r = SplitReq(1, 3076096, 900000, 900000); return m_op.Split(r); }},
        {"wipe free space", 1, [&] { return m_op.WipeSpace(1, 10242048 + 2048, 2); }},
        {"wipe a partition", 1, [&] { return m_op.Wipe(1, 2048, 3); }},
        {"wipe disk 0", 1, [&] { return m_op.Wipe(0, 0, 2); }},
        {"clear disk 0", 1, [&] { return m_op.ClearDisk(0, 1); }},
        {"initialise disk 0", 1, [&] { return m_op.InitDisk(0, 0); }},
        {"rebuild the MBR of disk 0", 1, [&] { return m_op.RebuildMBR(0, 2); }},
        {"disk 0 to MBR", 1, [&] { return m_op.ConvertMbrGpt(0, 1, 0); }},
        {"align disk 1", 1, [&] { return m_op.AlignDisk(1, 2048, 1); }},
        {"backup", 1, [&] {
             BackupRequest b{};
             b.nDiskIndex = 1;
             b.nStartSector = 2048;
             b.nOption = 1;
             b.nOption2 = 3;
             std::wcscpy(b.szImagePath, L"C:\\img.pbf");
             return m_op.BackupPartition(b); }},
    });
    ExpectTexts({
        {23, L"To GPT",
         L" \tDisk: 2\n \tSize: 8.00GB\n",
         "1.Convert to GPT\r\n\tHard Disk:\t\t2\r\n \tDisk Size:\t\t8.00GB\r\n"},
        {0, L"Create",
         L" \tDisk: 1\n \tLetter: K:\n \tFS: FAT32\n \tLabel: DATA\n \tSize: 500.00MB\n",
         "2.Creating Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\tDATA\r\n \tSize:\t\t\t500.00MB\r\n"
         " \tStart Sector:\t\t2048\r\n \tPtStart Sector:\t\t2048\r\n"
         " \tTotal Sector:\t\t1024000\r\n \tPtTotal Sector:\t\t1024000\r\n"
         " \tLogical/Primary:\tPrimary\r\n \tCluster Size:\t\t8\r\n"},
        {0, L"Create",
         L" \tDisk: 1\n \tLetter: L:\n \tFS: NTFS\n \tLabel: SYS\n \tSize: 1000.00MB\n",
         "3.Creating Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tL:\r\n"
         " \tFile System:\t\tNTFS\r\n \tPartition Label:\tSYS\r\n \tSize:\t\t\t1000.00MB\r\n"
         " \tStart Sector:\t\t1026048\r\n \tPtStart Sector:\t\t1026048\r\n"
         " \tTotal Sector:\t\t2048000\r\n \tPtTotal Sector:\t\t2048001\r\n"
         " \tLogical/Primary:\tPrimary\r\n \tCluster Size:\t\t2\r\n"},
        {0, L"Create",
         L" \tDisk: 1\n \tLetter: M:\n \tFS: FAT32\n \tLabel: \n \tSize: 1000.00MB\n",
         "4.Creating Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tM:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n \tSize:\t\t\t1000.00MB\r\n"
         " \tStart Sector:\t\t3076096\r\n \tPtStart Sector:\t\t3076096\r\n"
         " \tTotal Sector:\t\t2048000\r\n \tPtTotal Sector:\t\t2048000\r\n"
         " \tLogical/Primary:\tPrimary\r\n \tCluster Size:\t\t8\r\n"},
        {0, L"Create",
         L" \tDisk: 1\n \tLetter: N:\n \tFS: FAT32\n \tLabel: \n \tSize: 500.00MB\n",
         "5.Creating Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tN:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n \tSize:\t\t\t500.00MB\r\n"
         " \tStart Sector:\t\t8192000\r\n \tPtStart Sector:\t\t8191937\r\n"
         " \tTotal Sector:\t\t1024000\r\n \tPtTotal Sector:\t\t1024000\r\n"
         " \tLogical/Primary:\tLogical\r\n \tCluster Size:\t\t8\r\n"},
        {1, L"Format",
         L" \tLetter: L:\n \tFS: FAT32\n \tLabel: NEW\n \tCluster: 8KB\n \tSize: 1000.00MB\n",
         "6.Formatting Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tL:\r\n"
         " \tFile System:\t\tNTFS => FAT32\r\n \tPartition Label:\tSYS => NEW\r\n"
         " \tSize:\t\t\t1000.00MB\r\n \tStart Sector:\t\t1026048\r\n"
         " \tPtStart Sector:\t\t1026048\r\n \tTotal Sector:\t\t2048000\r\n"
         " \tPtTotal Sector:\t\t2048001\r\n \tCluster Size:\t\t2 => 16\r\n"},
        {3, L"Label",
         L" \tLetter: K:\n \tLabel: DATA\n \tNew label: LBL\n",
         "7.Setting Partition Label\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\tDATA => LBL\r\n"
         " \tSize:\t\t\t500.00MB\r\n \tStart Sector:\t\t2048\r\n"},
        {4, L"Letter",
         L" \tLetter: M: => Q:\n \tLabel: \n \tFS: FAT32\n",
         "8.Changing Drive Letter\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tM: => Q:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n \tSize:\t\t\t1000.00MB\r\n"},
        {5, L"Hide",
         L" \tLetter: K: => *:\n \tLabel: LBL\n \tFS: FAT32\n",
         "9.Hiding Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK: => *:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\tLBL\r\n \tSize:\t\t\t500.00MB\r\n"
         " \tPtStart Sector:\t\t2048\r\n"},
        {6, L"Active",
         L" \tDisk: 1\n \tLetter: Q:\n \tLabel: \n \tFS: FAT32\n",
         "10.Setting Active Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tQ:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n \tSize:\t\t\t1000.00MB\r\n"
         " \tPtStart Sector:\t\t3076096\r\n \tPtTotal Sector:\t\t2048000\r\n"},
        {20, L"Type id",
         L" \tLetter: Q:\n \tType: 0x0B => 0x0C\n",
         "11.Change Partition Type\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tQ:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n \tSize:\t\t\t1000.00MB\r\n"
         " \tPtStart Sector:\t\t3076096\r\n \tPartition Type:\t\t0x0B => 0x0C\r\n"},
        {21, L"Serial",
         L" \tLetter: Q:\n \tOld serial: 0x0\n \tNew serial: 0x1234ABCD\n",
         "12.Change Serial Number\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tQ:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n \tSize:\t\t\t1000.00MB\r\n"
         " \tPtStart Sector:\t\t3076096\r\n \tSerial Number:\t\t0x0 => 0x1234ABCD\r\n"},
        {7, L"Resize",
         L" \tDisk: 1\n \tLetter: Q:\n \tFS: FAT32\n \tLabel: \n \tSize: 1000.00MB => 927.73MB\n"
         L" \tCluster: 4KB\n",
         "13.Resizing Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tQ:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n"
         " \tSize:\t\t\t1000.00MB => 927.73MB\r\n \tStart Sector:\t\t3076096\r\n"
         " \tTotal Sector:\t\t2048000 => 1900000\r\n \tCluster Size:\t\t8 => 8\r\n"},
        {7, L"Move+resize",
         L" \tDisk: 1\n \tLetter: *:\n \tFS: FAT32\n \tLabel: LBL\n"
         L" \tSize: 500.00MB => 499.00MB\n \tStart: 2048 => 4096\n \tCluster: 4KB\n",
         "14.Moving and Resizing Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\t*:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\tLBL\r\n"
         " \tSize:\t\t\t500.00MB => 499.00MB\r\n \tStart Sector:\t\t2048 => 4096 (2048)\r\n"
         " \tTotal Sector:\t\t1024000 => 1021952\r\n \tCluster Size:\t\t8 => 8\r\n"},
        {7, L"Move+resize",
         L" \tDisk: 1\n \tLetter: L:\n \tFS: FAT32\n \tLabel: NEW\n"
         L" \tSize: 1000.00MB => 927.73MB\n \tStart: 1026048 => 1034240\n \tCluster: 8KB\n",
         "15.Moving and Resizing Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tL:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\tNEW\r\n"
         " \tSize:\t\t\t1000.00MB => 927.73MB\r\n"
         " \tStart Sector:\t\t1026048 => 1034240 (8192)\r\n"
         " \tTotal Sector:\t\t2048000 => 1900000\r\n \tCluster Size:\t\t16 => 16\r\n"},
        {8, L"To NTFS",
         L" \tDisk: 1\n \tLetter: Q:\n \tLabel: \n \tFS: FAT32 => NTFS\n \tSize: 927.73MB\n",
         "16.Converting Primary/Logical\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tQ:\r\n"
         " \tFile System:\t\tNTFS\r\n \tPartition Label:\t\r\n"
         " \tSize:\t\t\t927.73MB => 927.73MB\r\n \tStart Sector:\t\t3076096 => 3076096 (0)\r\n"
         " \tTotal Sector:\t\t1900000 => 1900000\r\n \tCluster Size:\t\t8 => 8\r\n"
         " \tLogical/Primary:\tLogical => Primary\r\n"},
        {14, L"Split",
         L" \tDisk: 1\n \tLetter: Q:\n \tFS: NTFS\n \tLabel: \n \tOld size: 439.45MB\n"
         L" \tNew size: 488.25MB\n",
         "17.Split Partition\r\n \tHard Disk:\t\t1\r\n \tDrive Letter:\t\tQ:\r\n"
         " \tFile System:\t\tNTFS\r\n \tOld partition size:\t439.45MB\r\n"
         " \tNew partition size:\t488.25MB\r\n"},
        {10, L"Wipe free",
         L" \tDisk: 1\n \tPasses: 2\n \tSize: 0KB\n",
         "18.Wiping Unallocated Space\r\n\tHard Disk:\t\t1\r\n \tSize:\t\t\t0KB\r\n"
         " \tStart Sector:\t\t0\r\n \tEnd Sector:\t\t-1\r\n \tTotal Sector:\t\t0\r\n"
         " \tWipe Passes:\t\t2\r\n"},
        {11, L"Wipe part",
         L" \tDisk: 1\n \tLetter: *:\n \tFS: \n \tLabel: \n \tSize: 0KB\n \tPasses: 3\n",
         "19.Deleting Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\t*:\r\n"
         " \tFile System:\t\t\r\n \tPartition Label:\t\r\n \tSize:\t\t\t0KB\r\n"
         " \tStart Sector:\t\t0\r\n \tPtStart Sector:\t\t0\r\n \tTotal Sector:\t\t0\r\n"
         " \tWipe Passes:\t\t3\r\n"},
        {11, L"Wipe disk",
         L" \tDisk: 0\n \tPasses: 2\n \tSize: 8.00GB\n",
         "20.Wiping Hard Drive\r\n\tHard Disk:\t\t0\r\n \tWipe Passes:\t\t2\r\n"
         " \tDisk Size:\t\t8.00GB\r\n"},
        {9, L"Clear",
         L" \tDisk: 0\n \tErase: Yes\n \tSize: 8.00GB\n",
         "21.Clearing Disk\r\n\tHard Disk:\t\t0\r\n \tWipe Data:\t\tYES\r\n"
         " \tDisk Size:\t\t8.00GB\r\n"},
        {24, L"Init disk",
         L" \tDisk: 0\n \tSize: 8.00GB\n \tStyle: GPT\n",
         "22.Init Disk\r\n\tHard Disk:\t\t0\r\n \tDisk Size:\t\t8.00GB\r\n"
         " \tDisk Style\t\tGPT\r\n"},
        {22, L"Rebuild",
         L" \tDisk: 0\n \tSize: 8.00GB\n",
         "23.Rebuild MBR\r\n\tHard Disk:\t\t0\r\n \tDisk Size:\t\t8.00GB\r\n"},
        {23, L"To MBR",
         L" \tDisk: 0\n \tSize: 8.00GB\n",
         "24.Convert to MBR\r\n\tHard Disk:\t\t0\r\n \tDisk Size:\t\t8.00GB\r\n"},
        {28, L"Align all",
         L" \tDisk: 1\n \tSize: 8.00GB\n \tAlign: 2048\n",
         "25.Align All Partitions\r\n\tHard Disk:\t\t1\r\n \tDisk Size:\t\t8.00GB\r\n"},
        {25, L"-",
         L"-",
         "26.Backup Partition\r\n\t\tDrive Letter:\t\t*:\r\n \tFile System:\t\t\r\n"
         " \tPartition Label:\t\r\n \tSize:\t\t\t0KB\r\n \tImage Path:\t\tC:\\img.pbf\r\n"
         " \tCompression\t\t:3\r\n"},
    });
}

// Primary/logical changes, a move alone, partition copies, an erasing delete and a quick partitioning.
TEST_F(OptTexts, ConversionsCopiesAndQuickPartitioning)
{
    Run({
        {"create K", 1, [&] { return Create(1, 2048, 1024000, FSys_Fat32, L'K', L"DATA"); }},
        {"unhide K", 1, [&] {
             LastPart(1, 2048)->SetHidden(1);
             return m_op.SetHide(1, 2048, 0); }},
        {"create L", 1, [&] { return Create(1, 1026048, 1024000, FSys_Fat32, L'L'); }},
        {"create N, logical", 1, [&] { return Create(1, 8192000, 1024000, FSys_Fat32, L'N', L"", 0); }},
        {"N to primary", 1, [&] { return m_op.Convert(1, 8192000, 0); }},
        {"L to logical", 1, [&] {
             int64_t nNewStart = 0;
             return m_op.ConvertPrilog(1, 1026048, 1, &nNewStart, 0); }},
        {"copy N", 1, [&] { return CopyPart(8192000, 2048, 1024000, L'R'); }},
        {"copy N larger", 1, [&] { return CopyPart(8192000, 4000000, 2048000, L'S'); }},
        {"move N alone", 1, [&] { return m_op.MoveResize(1, 8192000, 8192000 + 1048576, 1024000, nullptr, 0, 1, 0, 0, 1); }},
        {"delete N, erasing", 1, [&] { return m_op.Delete(1, 8192000 + 1048576, 1, 0, 1); }},
        {"quick partitioning of disk 0", 1, [&] {
             NewPartParam list[1] = {};
             list[0].nStartSector = 2048;
             list[0].nSectors = 1000000;
             list[0].nFileSystem = FSys_Ntfs;
             list[0].bPrimary = 1;
             list[0].chLetter = L'X';
             return m_op.QuickPartition(0, list, 1, 1, 1, 0, 0); }},
    });
    ExpectTexts({
        {0, L"Create",
         L" \tDisk: 1\n \tLetter: K:\n \tFS: FAT32\n \tLabel: DATA\n \tSize: 500.00MB\n",
         "1.Creating Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\tDATA\r\n \tSize:\t\t\t500.00MB\r\n"
         " \tStart Sector:\t\t2048\r\n \tPtStart Sector:\t\t2048\r\n"
         " \tTotal Sector:\t\t1024000\r\n \tPtTotal Sector:\t\t1024000\r\n"
         " \tLogical/Primary:\tPrimary\r\n \tCluster Size:\t\t8\r\n"},
        {5, L"Unhide",
         L" \tLetter: K: => D:\n \tLabel: DATA\n \tFS: FAT32\n",
         "2.Unhiding Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK: => D:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\tDATA\r\n \tSize:\t\t\t500.00MB\r\n"
         " \tPtStart Sector:\t\t2048\r\n"},
        {0, L"Create",
         L" \tDisk: 1\n \tLetter: L:\n \tFS: FAT32\n \tLabel: \n \tSize: 500.00MB\n",
         "3.Creating Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tL:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n \tSize:\t\t\t500.00MB\r\n"
         " \tStart Sector:\t\t1026048\r\n \tPtStart Sector:\t\t1026048\r\n"
         " \tTotal Sector:\t\t1024000\r\n \tPtTotal Sector:\t\t1024000\r\n"
         " \tLogical/Primary:\tPrimary\r\n \tCluster Size:\t\t8\r\n"},
        {0, L"Create",
         L" \tDisk: 1\n \tLetter: N:\n \tFS: FAT32\n \tLabel: \n \tSize: 500.00MB\n",
         "4.Creating Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tN:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n \tSize:\t\t\t500.00MB\r\n"
         " \tStart Sector:\t\t8192000\r\n \tPtStart Sector:\t\t8191937\r\n"
         " \tTotal Sector:\t\t1024000\r\n \tPtTotal Sector:\t\t1024000\r\n"
         " \tLogical/Primary:\tLogical\r\n \tCluster Size:\t\t8\r\n"},
        {8, L"To primary",
         L" \tDisk: 1\n \tLetter: N:\n \tLabel: \n \tType: Primary\n",
         "5.Converting Primary/Logical\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tN:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n"
         " \tSize:\t\t\t500.00MB => 500.00MB\r\n \tStart Sector:\t\t8192000 => 8192000 (0)\r\n"
         " \tTotal Sector:\t\t1024000 => 1024000\r\n \tCluster Size:\t\t8 => 8\r\n"
         " \tLogical/Primary:\tLogical => Primary\r\n"},
        {16, L"To logical",
         L" \tDisk: 1\n \tLetter: L\n \tFrom: P->L\n \tFS: FAT32\n \tLabel: \n \tSize: 499.97MB\n",
         "6.Convert PriLog\r\n \tHard Disk:\t\t1\r\n \tDrive Letter:\t\tL\r\n"
         " \tConvert from:\t\tPrimary -> Logical\r\n \tFile System:\t\tFAT32\r\n"
         " \tSize:\t\t\t499.97MB\r\n"},
        {12, L"Copy",
         L" \tSource: 1\n  \tTarget: 2\n \tLetter: N: => R:\n \tLabel: \n"
         L" \tSize: 500.00MB => 502.00MB\n",
         "7.Copying Partition\r\n\tSource Disk Number:\t1\r\n\tDestination Disk Number:2\r\n"
         "\tDrive Letter:\t\tN: => R:\r\n\tSize:\t\t\t500.00MB => 502.00MB\r\n"},
        {12, L"Copy",
         L" \tSource: 1\n  \tTarget: 2\n \tLetter: N: => S:\n \tLabel: \n"
         L" \tSize: 500.00MB => 1004.06MB\n",
         "8.Copying Partition\r\n\tSource Disk Number:\t1\r\n\tDestination Disk Number:2\r\n"
         "\tDrive Letter:\t\tN: => S:\r\n\tSize:\t\t\t500.00MB => 1004.06MB\r\n"},
        {7, L"Move",
         L" \tDisk: 1\n \tLetter: N:\n \tFS: FAT32\n \tLabel: \n \tSize: 500.00MB\n"
         L" \tStart: 8192000 => 9240576\n",
         "9.Moving Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tN:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n \tSize:\t\t\t500.00MB\r\n"
         " \tStart Sector:\t\t8192000 => 9240576 (1048576)\r\n \tTotal Sector:\t\t1024000\r\n"
         " \tCluster Size:\t\t8\r\n"},
        {2, L"Delete",
         L" \tDisk: 1\n \tLetter: N:\n \tFS: FAT32\n \tLabel: \n \tSize: 500.00MB\n",
         "10.Deleting Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tN:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\t\r\n \tSize:\t\t\t500.00MB\r\n"
         " \tStart Sector:\t\t9240576\r\n \tPtStart Sector:\t\t9240576\r\n"
         " \tTotal Sector:\t\t1024000\r\n \tWipe Data:\t\tYES\r\n"},
        {26, L"Quick",
         L" \tDisk #0\n \tDisk size: 8.00GB\n \tCount: 1 parts\n",
         nullptr},
    });
}

// Both splits, a merge that takes in free space, and both disk copies.
TEST_F(OptTexts, SplitsMergesAndDiskCopies)
{
    Run({
        {"create K", 1, [&] { return Create(1, 2048, 1024000, FSys_Fat32, L'K', L"DATA"); }},
        {"create M", 1, [&] { return Create(1, 4096000, 2048000, FSys_Ntfs, L'M', L"BIG"); }},
        {"split M, creating", 1, [&] {
             SplitRequest r = SplitReq(1, 4096000, 1024000, 1024000);
             r.ExtendedSize = 1024000;
             r.IsPrimary = 1;
             r.DriveLetter = L'T';
             r.FileSysType = FSys_Fat32;
             std::wcscpy(r.Label, L"NEWP");
             return m_op.Split(r); }},
        {"split K", 1, [&] { SplitRequest r = SplitReq(1, 2048, 512000, 512000); return m_op.Split(r); }},
        {"merge K", 1, [&] {
             MergeParam m{};
             m.nDiskIndex = 1;
             m.chLetter = L'K';
             m.nFirstStart = 2048;
             m.nSecondStart = 2048 + 512000;
             m.nFreeStart = 2048 + 1024000;
             m.bRight = 1;
             return m_op.Merge(m); }},
        {"copy disk 1 to 2", 1, [&] { return CopyDisk(2, 0); }},
        {"copy disk 1 to 0, sector by sector", 1, [&] { return CopyDisk(0, 1); }},
        {"BitLocker off on K", 1, [&] {
             LastPart(1, 2048)->SetBitLocker(1);
             return m_op.TurnOffBitlocker(1, 2048); }},
    });
    ExpectTexts({
        {0, L"Create",
         L" \tDisk: 1\n \tLetter: K:\n \tFS: FAT32\n \tLabel: DATA\n \tSize: 500.00MB\n",
         "1.Creating Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n"
         " \tFile System:\t\tFAT32\r\n \tPartition Label:\tDATA\r\n \tSize:\t\t\t500.00MB\r\n"
         " \tStart Sector:\t\t2048\r\n \tPtStart Sector:\t\t2048\r\n"
         " \tTotal Sector:\t\t1024000\r\n \tPtTotal Sector:\t\t1024000\r\n"
         " \tLogical/Primary:\tPrimary\r\n \tCluster Size:\t\t8\r\n"},
        {0, L"Create",
         L" \tDisk: 1\n \tLetter: M:\n \tFS: NTFS\n \tLabel: BIG\n \tSize: 1000.00MB\n",
         "2.Creating Partition\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tM:\r\n"
         " \tFile System:\t\tNTFS\r\n \tPartition Label:\tBIG\r\n \tSize:\t\t\t1000.00MB\r\n"
         " \tStart Sector:\t\t4096000\r\n \tPtStart Sector:\t\t4096000\r\n"
         " \tTotal Sector:\t\t2048000\r\n \tPtTotal Sector:\t\t2048001\r\n"
         " \tLogical/Primary:\tPrimary\r\n \tCluster Size:\t\t2\r\n"},
        {14, L"Split+create",
         L" \tDisk: 1\n \tLetter: T:\n \tFS: FAT32\n \tLabel: NEWP\n \tSize: 500.00MB\n",
         "3.Split and Create\r\n \tHard Disk:\t\t1\r\n \tDrive Letter:\t\tT:\r\n"
         " \tFile System:\t\tFAT32\r\n \tSize:\t\t\t500.00MB\r\n"},
        {14, L"Split",
         L" \tDisk: 1\n \tLetter: K:\n \tFS: FAT32\n \tLabel: DATA\n \tOld size: 250.00MB\n"
         L" \tNew size: 249.97MB\n",
         "4.Split Partition\r\n \tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n"
         " \tFile System:\t\tFAT32\r\n \tOld partition size:\t250.00MB\r\n"
         " \tNew partition size:\t249.97MB\r\n"},
        {15, L"Merge",
         L" \tDisk: 1\n \tLetter: K:\n \tFS: FAT32\n \tLabel: DATA\n \tSize: K, ,* => K(1.71GB)\n",
         "5.Merge Partitions\r\n \tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n"
         " \tFile System:\t\tFAT32\r\n \tSize:\t\t\tK, ,* => K(1.71GB)\r\n"},
        {13, L"Disk copy",
         L" \tSource: 1\n \tTarget: 2\n \tCopy: Disk1 => Disk2\n",
         "6.Copying Disk\r\n\tSource Disk Number:\t\t1\r\n\tDestination Disk Number:\t2\r\n"
         "\tCopy Disk:\t\t\tFrom Disk1 to Disk2\r\n"},
        {13, L"Disk copy",
         L" \tSource: 1\n \tTarget: 0\n \tCopy: Disk1 => Disk0\n \tMethod: Sector by Sector\n",
         "7.Copying Disk\r\n\tSource Disk Number:\t\t1\r\n\tDestination Disk Number:\t0\r\n"
         "\tCopy Disk:\t\tFrom Disk1 to Disk0\r\n\tCopy Method:\t\t\tSector by Sector\r\n"},
        {31, L"BitLocker off",
         L" \tLetter: K:\n \tLabel: DATA\n \tFS: Bitlocker => FAT32\n",
         "8.Turn off Bitlocker\r\n\tHard Disk:\t\t1\r\n \tDrive Letter:\t\tK:\r\n"
         " \tFile System:\t\tBitlcoker => FAT32\r\n \tPartition Label:\tDATA\r\n"
         " \tSize:\t\t\t1.71GB\r\n"},
    });
}

} // namespace
