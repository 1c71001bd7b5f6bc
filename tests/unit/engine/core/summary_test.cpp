// The disk and partition summaries in the log, and the size texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "layouttest.h"
#include "engine/core/summary.h"

using namespace layouttest;
using namespace zxtest;
namespace fs = std::filesystem;

namespace {

TEST(SizeText, TwoDecimalsAndAUnit)
{
    // Values are rounded to two decimals and lose a leading zero: 512 bytes are half a KB and
    // print as .50KB, 1023 bytes round up to 1.00KB, and 0 prints without decimals. The two
    // functions part at 1024 GB, where the summary text stays in GB and SizeToText moves on to TB.
    struct Case {
        int64_t nBytes;
        const char* pszSummary;
        const wchar_t* pszText;
    } cases[] = {
        {1610612736, "1.50GB", L"1.50GB"},
        {1048576, "1.00MB", L"1.00MB"},
        {512, ".50KB", L".50KB"},
        {0, "0KB", L"0KB"},
        {1023, "1.00KB", L"1.00KB"},
        {1099511627776LL, "1024.00GB", L"1.00TB"},
        {5LL << 40, "5120.00GB", L"5.00TB"},
        {209715200, "200.00MB", L"200.00MB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SummarySizeText(c.nBytes), c.pszSummary) << c.nBytes;
        wchar_t szText[64] = {};
        SizeToText(szText, c.nBytes);
        EXPECT_EQ(std::wstring(szText), c.pszText) << c.nBytes;
    }
    // No result to compare: the call only has to return when there is no buffer.
    SizeToText(nullptr, 512);
}

// Read opens the images and Summary writes and returns the log lines. Read must have succeeded
// first, because Summary hands the disk set on without checking it.
class SummaryTest : public testing::Test {
protected:
    // Reads the images into a disk set; its summary lines are then written.
    IDiskMgr* Read(const std::wstring& strList)
    {
        // The image list has to exist before the set is initialised, as this is where the set
        // finds its disks.
        m_pDisks = std::make_unique<ImageDiskList>(strList);
        m_pSet.reset(CreateObjectDiskMgr());
        if (!m_pSet->InitDiskManager())
            return nullptr;
        // The body is empty on purpose: the walk is made only for what the two calls do as they
        // visit each disk.
        for (IDisk* p = m_pSet->GetFirstDisk(); p; p = m_pSet->GetNextDisk()) {
        }
        return m_pSet.get();
    }
    std::vector<std::string> Summary()
    {
        m_log.Clear();
        WriteLayoutSummaries(m_pSet.get());
        return m_log.Lines();
    }
    void TearDown() override
    {
        // The set goes before the image list its disks were found through.
        m_pSet.reset();
        m_pDisks.reset();
    }
    // Declared first and so destroyed last, after the members that work with the images in it.
    TempDir m_dir;
    LogCapture m_log;
    std::unique_ptr<ImageDiskList> m_pDisks;
    DiskMgrPtr m_pSet;
};

// Every field of both summaries, worked out by hand: GUID groups 8-11 and
// 12-15 read little-endian, CHS = (s / (H*S), (s / S) mod H, s mod S + 1),
// the status flags in their order, a label printed as it is.
TEST_F(SummaryTest, LinesInTheirExactForm)
{
    fs::path mbr = m_dir / "mbr.img", gpt = m_dir / "gpt.img";
    MakeImage(mbr, 512, 4194304);
    // The logical's record is at 821311 - 63 = 821248, exactly where the second primary ends. Free
    // space starts at 821311 + 100000 = 921311 and runs up to the 4096-sector reserve, so its last
    // sector is 4194304 - 4096 - 1 = 4190207.
    WriteMbrLayout(mbr, 512, {{0x80, 0x07, 2048, 409600}, {0, 0x1C, 411648, 409600}}, {{0x83, 821311, 100000, 63}},
                   0x5a17c0de);
    MakeImage(gpt, 512, 2097152);
    WriteGpt(gpt, 512, 2097152,
             {{"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", 2048, 206847, "EFI system partition"},
              {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", 206848, 411647, "root"}},
             "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    // The product name is URL-encoded, so %20 appears as a space in the log. Vendor and product
    // are joined with nothing between them, which gives ACMEBox.
    ASSERT_NE(Read(DiskEntry(mbr, "product=Fast%20Disk") + L";" + DiskEntry(gpt, "vendor=ACME&product=Box")), nullptr);
    IPart* pFirst = Typed(m_pSet->GetDisk(0)->GetPartMgr())[0];
    // Active already comes from the 0x80 boot byte in the table. With these two flags added, the
    // first row shows all three in the order Act, Hid, Sys.
    pFirst->SetSystem(1);
    pFirst->SetHidden(1);
    // Holds a printf directive on purpose. A label used as part of a format string would make %s
    // read an argument that was never passed.
    pFirst->SetLabel(L"100%s sure");

    std::vector<std::string> lines = Summary();
    // Regions print as partition 0, with Logical or GPT in the type column depending on the disk.
    // For a primary the MBR start column shows 0, but the CHS beside it is that of its own start:
    // 2048 is 32 tracks of 63 plus 32, hence (0,32,33). An empty line closes the block of each
    // disk.
    const std::vector<std::string> want = {
        "\r\n\r\nDisks Summary:",
        "================================================================",
        "Disk Index\tTotal Sector\t\tGeometry\t\t\tProduct Name\t\t\t\tDiskSign",
        "----------\t------------\t\t--------\t\t\t------------\t\t\t\t------------",
        "0\t\t4194304 (2.00GB)\t(261,255,63,512)\t\tFast Disk (Base Disk)\t\t5a17c0de",
        "1\t\t2097152 (1.00GB)\t(130,255,63,512)\t\tACMEBox (GPT Disk)\t\t0a1b2c3d4e5f6071b5a49382f9e8d7c6",
        "\r\n\r\nPartitions Summary:",
        "================================================================",
        "Disk\tPartition\tDrive Letter\tFile System\tTotal Sector\t\tUsed Sector\t\tFree Sector\t\t"
        "Partition Status\tPri/Log\t\tDBR Start Sector\tEnd Sector      \t\t\tMBR Start Sector\t\t\t"
        "Cluster Size\tVolume Label",
        "----\t---------\t------------\t-----------\t------------\t\t-----------\t\t-----------\t\t"
        "----------------\t-------\t\t----------------\t----------------\t\t\t----------------\t\t\t"
        "------------\t------------",
        "0\t1\t\t*:\t\tUnformatted \t409600     (200.00MB)\t0          (0KB)\t409600     (200.00MB)\t"
        "Act Hid Sys         \tPrimary\t\t2048           \t\t411647         (25,159,6)\t\t0           (0,32,33)"
        "\t\t\t0\t\t100%s sure",
        "0\t2\t\t*:\t\tUnformatted \t409600     (200.00MB)\t0          (0KB)\t409600     (200.00MB)\t"
        "Hid                 \tPrimary\t\t411648         \t\t821247         (51,30,43)\t\t0           (25,159,7)"
        "\t\t\t0\t\t",
        "0\t3\t\t*:\t\tOther       \t100000     (48.83MB)\t0          (0KB)\t100000     (48.83MB)\t"
        "None                \tLogical\t\t821311         \t\t921310         (57,88,62)\t\t821248      (51,30,44)"
        "\t\t\t0\t\t",
        "0\t0\t\t*:\t\tUnallocated \t3268897    (1.56GB)\t0          (0KB)\t3268897    (1.56GB)\t"
        "None                \tLogical\t\t921311         \t\t4190207        (260,211,15)\t\t921311      (57,88,63)"
        "\t\t\t0\t\t",
        "",
        "1\t1\t\t*:\t\tOther       \t204800     (100.00MB)\t0          (0KB)\t204800     (100.00MB)\t"
        "None                \tGPT,EFI\t\t2048           \t\t206847         (12,223,19)\t\t0           (0,32,33)"
        "\t\t\t0\t\t",
        "1\t2\t\t*:\t\tOther       \t204800     (100.00MB)\t0          (0KB)\t204800     (100.00MB)\t"
        "None                \tGPT\t\t206848         \t\t411647         (25,159,6)\t\t0           (12,223,20)"
        "\t\t\t0\t\t",
        "1\t0\t\t*:\t\tUnallocated \t1681408    (821.00MB)\t0          (0KB)\t1681408    (821.00MB)\t"
        "None                \tGPT\t\t411648         \t\t2093055        (130,73,7)\t\t411648      (25,159,7)"
        "\t\t\t0\t\t",
        "",
    };
    // Must stop the test on a mismatch, because the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(lines[i], want[i]) << i;
}

TEST_F(SummaryTest, DiskKinds)
{
    fs::path dyn = m_dir / "dyn.img", bad = m_dir / "bad.img";
    MakeImage(dyn, 512, 200000);
    WriteGpt(dyn, 512, 200000,
             {{"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", 34, 2047, "LDM metadata partition"},
              {"AF9B60A0-1431-4F62-BC68-3311714A69AD", 2048, 100000, "LDM data partition"}},
             "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    MakeImage(bad, 512, 200000);
    WriteGpt(bad, 512, 200000, {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 100000, "x"}},
             "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    // Byte 60 of the header in sector 1 falls inside the disk GUID, which the header CRC covers,
    // so changing it makes the stored CRC wrong.
    WriteAt(bad, 512 + 60, "!", 1);  // header CRC broken, no backup
    ASSERT_NE(Read(DiskEntry(dyn) + L";" + DiskEntry(bad)), nullptr);
    std::vector<std::string> lines = Summary();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_NE(lines[4].find("(Dynamic Disk)"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find("(No Supported Disk)"), std::string::npos) << lines[5];
    // Neither disk lists a partition: two empty blocks follow the partition header.
    EXPECT_EQ(lines.size(), 12u);
}

} // namespace
