// GPT entry services on images made by sgdisk, judged by sgdisk.
#include "baselib/diskctl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "diskimage.h"
#include "testenv.h"
#include "toolrun.h"

using namespace NQBASE_STATIC;
using zxtest::RunTool;
using zxtest::ShellQuote;

namespace {

std::string Field(const std::string& strInfo, const std::string& strName)
{
    std::smatch m;
    if (std::regex_search(strInfo, m, std::regex(strName + ": ([^\\n ]+)")))
        return m[1];
    return {};
}

// Five partitions in slots 1, 2, 4, 5 and 6 (slot 3 empty); the one in slot 6
// is the fifth used entry, past the first sector of entries, with attribute bits 0 and 63.
struct GptDisk {
    zxtest::TempDir dir;
    std::filesystem::path img;
    std::string strQ;

    GptDisk()
    {
        img = dir / "disk.img";
        strQ = ShellQuote(img.string());
        zxtest::MakeSparseFile(img, 4ull << 20);
        const auto r = RunTool("sgdisk -n 1:2048:+256K -n 2:0:+256K -n 4:0:+256K -n 5:0:+256K -n 6:0:+256K -A 6:set:0 -A 6:set:63 " + strQ);
        EXPECT_EQ(0, r.nExit) << r.strOut;
    }
    std::string Info(int n) { return RunTool("sgdisk -i " + std::to_string(n) + " " + strQ).strOut; }
    void ExpectClean()
    {
        const auto r = RunTool("sgdisk -v " + strQ);
        EXPECT_NE(std::string::npos, r.strOut.find("No problems found")) << r.strOut;
    }
};

std::vector<uint8_t> GuidOf(const std::string& strText)
{
    return zxtest::GuidBytes(strText);
}

TEST(DiskControl, GptEntriesFoundAndChangedKeepingTheTableSound)
{
    GptDisk disk;
    const std::string strInfo = disk.Info(6);
    const uint64_t nFirst = std::stoull(Field(strInfo, "First sector"));
    const std::vector<uint8_t> guid = GuidOf(Field(strInfo, "Partition unique GUID"));
    zxtest::ImageDiskList list(zxtest::DiskEntry(disk.img));
    DiskControl dc;
    ASSERT_TRUE(dc.Open(0));

    uint64_t nFound = 0;
    ASSERT_TRUE(dc.FindGptPartition(guid.data(), &nFound));
    EXPECT_EQ(nFirst, nFound);
    uint8_t out[16];
    ASSERT_TRUE(dc.GetGptPartitionGuid(nFirst, out));
    EXPECT_EQ(0, std::memcmp(out, guid.data(), 16));
    ASSERT_TRUE(dc.GetGptDiskGuid(out));
    EXPECT_EQ(GuidOf(Field(RunTool("sgdisk -p " + disk.strQ).strOut, "Disk identifier \\(GUID\\)")),
              std::vector<uint8_t>(out, out + 16));

    const struct {
        bool bHidden;
        const char* pszFlags;
    } hidden[] = {{true, "C000000000000001"}, {false, "8000000000000001"}, {true, "C000000000000001"}};
    for (const auto& h : hidden) {
        ASSERT_TRUE(dc.SetGptHidden(nFirst, h.bHidden));
        EXPECT_EQ(h.pszFlags, Field(disk.Info(6), "Attribute flags"));
        disk.ExpectClean();
    }
    const std::string strLinux = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
    ASSERT_TRUE(dc.SetGptPartitionType(nFirst, GuidOf(strLinux).data()));
    EXPECT_EQ(strLinux, Field(disk.Info(6), "Partition GUID code"));
    ASSERT_TRUE(dc.GetGptPartitionType(nFirst, out));
    EXPECT_EQ(GuidOf(strLinux), std::vector<uint8_t>(out, out + 16));
    disk.ExpectClean();
    // The other entries are as they were.
    EXPECT_EQ("0000000000000000", Field(disk.Info(5), "Attribute flags"));
}

TEST(DiskControl, MissingEntriesAndDamagedTablesChangeNothing)
{
    GptDisk disk;
    zxtest::ImageDiskList list(zxtest::DiskEntry(disk.img));
    DiskControl dc;
    ASSERT_TRUE(dc.Open(0));
    const std::string strBefore = zxtest::ReadWholeFile(disk.img);
    uint8_t guid[16] = {1};
    uint64_t nFound = 0;
    EXPECT_FALSE(dc.FindGptPartition(guid, &nFound));
    EXPECT_FALSE(dc.SetGptHidden(12345, true));
    EXPECT_EQ(strBefore, zxtest::ReadWholeFile(disk.img));

    // A damaged primary header: nothing is read from or written to the table.
    zxtest::InvertByte(disk.img, 512 + 40);
    const std::string strDamaged = zxtest::ReadWholeFile(disk.img);
    EXPECT_FALSE(dc.SetGptHidden(2048, true));
    EXPECT_EQ(strDamaged, zxtest::ReadWholeFile(disk.img));

    // Reads and writes are whole sectors.
    std::vector<uint8_t> buf(1024);
    EXPECT_TRUE(dc.ReadSectors(buf.data(), 1024, 0));
    EXPECT_FALSE(dc.ReadSectors(buf.data(), 700, 0));
    uint32_t nSignature = 0;
    EXPECT_TRUE(dc.GetMbrSignature(&nSignature));
}

TEST(DiskControl, StyleProductAndBusQueries)
{
    GptDisk gpt;
    const auto raw = gpt.dir / "raw.img";
    const auto mbr = gpt.dir / "mbr.img";
    zxtest::MakeSparseFile(raw, 4ull << 20);
    zxtest::MakeSparseFile(mbr, 4ull << 20);
    const auto r = RunTool("echo 'start=2048, size=2048, type=7' | sfdisk " + ShellQuote(mbr.string()));
    ASSERT_EQ(0, r.nExit) << r.strOut;
    zxtest::ImageDiskList list(zxtest::DiskEntry(gpt.img, "vendor=ACME&product=Stick%20%20") + L";" +
                               zxtest::DiskEntry(raw, "removable=1&product=%20%20") + L";" +
                               zxtest::DiskEntry(mbr, "bus=usb&product=Portable"));
    struct Row {
        int32_t nStyle;
        const char* pszProduct;
        bool bUsb;
    };
    // The vendor leads when there is one; trailing spaces go, the first character never.
    const Row rows[] = {{1, "ACMEStick", false}, {2, " ", true}, {0, "Portable", true}};
    for (uint32_t nDisk = 0; nDisk < 3; ++nDisk) {
        SCOPED_TRACE(nDisk);
        DiskControl dc;
        ASSERT_TRUE(dc.Open(nDisk));
        int32_t nStyle = -1;
        ASSERT_TRUE(dc.GetPartitionStyle(&nStyle));
        EXPECT_EQ(rows[nDisk].nStyle, nStyle);
        std::string strProduct;
        ASSERT_TRUE(dc.GetProductId(&strProduct));
        EXPECT_EQ(rows[nDisk].pszProduct, strProduct);
        bool bUsb = !rows[nDisk].bUsb;
        ASSERT_TRUE(dc.IsUsbDisk(&bUsb));
        EXPECT_EQ(rows[nDisk].bUsb, bUsb);
        EXPECT_TRUE(dc.UpdateProperties());
    }
    DiskControl closed;
    int32_t nStyle = 0;
    EXPECT_FALSE(closed.GetPartitionStyle(&nStyle));
    EXPECT_FALSE(closed.UpdateProperties());
}

}  // namespace
