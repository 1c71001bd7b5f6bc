// Volumes of the exFAT formatter judged by exfatprogs and read by
// sleuthkit: sizes from the smallest exFAT volume to several GiB, every
// cluster size from one sector to 32 MiB, at 512 and 4096 bytes per sector.
// Each volume passes fsck.exfat; exfatlabel and tune.exfat read its label and
// serial number; sleuthkit finds the bitmap and up-case table where the
// root says and reads a file placed on the volume back unchanged.
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>

#include "exfat/exfat.h"
#include "exfat/exfatboot.h"
#include "exfat/exfatfmt.h"
#include "exfat/upcase.h"
#include "exfatfile.h"
#include "exfattest.h"
#include "toolrun.h"
#include "engine/report/progress.h"

using namespace exfattest;

using zxtest::RunTool;
using zxtest::ToolResult;

namespace {

std::string Quote(const fs::path& p)
{
    return zxtest::ShellQuote(p.string());
}

// The inode sleuthkit gives a root entry (fls prints "r/r 261:\tNAME").
std::string InodeOf(const std::string& strListing, const std::string& strName)
{
    std::istringstream in(strListing);
    std::string strLine;
    while (std::getline(in, strLine)) {
        std::smatch m;
        if (std::regex_search(strLine, m, std::regex(R"(^\S+ (\d+):\t(.*)$)")) && m[2].str() == strName)
            return m[1].str();
    }
    return "";
}

uint64_t CountBits(const std::string& s)
{
    uint64_t n = 0;
    for (unsigned char c : s)
        n += static_cast<uint64_t>(__builtin_popcount(c));
    return n;
}

struct SizeRow {
    uint32_t nBps;
    uint64_t nTotal;
    std::vector<uint32_t> vecSpc;  // empty: every cluster size
};

} // namespace

TEST(ExFatFormatTools, EverySizeAndClusterSizePassesTheTools)
{
    // Every cluster size on one volume of each sector size; the smallest,
    // the default and the largest that fit on the others.
    const SizeRow rows[] = {
        {512, 2048, {1, 8, 256}},               // 1 MiB: the smallest volume
        {512, 131072, {}},                      // 64 MiB
        {512, 2097152, {1, 64, 32768, 65536}},  // 1 GiB
        {512, 12582912, {1, 256, 65536}},       // 6 GiB
        {4096, 256, {1, 32}},
        {4096, 262144, {}},                     // 1 GiB
        {4096, 1572864, {1, 8, 8192}},          // 6 GiB
    };
    zxtest::TempDir dir;
    const fs::path img = dir / "ex.img";
    IExFat* pEx = GetExFatObject();
    for (const SizeRow& row : rows) {
        std::vector<uint32_t> vecSpc = row.vecSpc;
        if (vecSpc.empty())
            for (uint32_t n = 1; n <= pEx->ExFatGetMaxClusterSize(row.nBps); n *= 2)
                vecSpc.push_back(n);
        int nFormatted = 0;
        for (uint32_t nSpc : vecSpc) {
            ExFatLayout layout{};
            if (!ExFatPlanLayout(row.nTotal, nSpc, row.nBps, &layout))
                continue;  // more metadata clusters than the volume has
            SCOPED_TRACE(std::to_string(row.nTotal) + " sectors of " + std::to_string(row.nBps) + ", " +
                         std::to_string(nSpc) + " per cluster");
            zxtest::MakeSparseFile(img, row.nTotal * row.nBps);
            ExFatFormatBlock block{};
            block.nSectorCount = static_cast<int64_t>(row.nTotal);
            block.nSecPerClus = nSpc;
            const std::u16string strLabel = u"Vol " + std::u16string(1, static_cast<char16_t>(u'A' + nSpc % 26));
            for (size_t i = 0; i < strLabel.size(); ++i)
                block.szLabel[i] = strLabel[i];
            {
                SectorDisk disk(img, row.nBps);
                ASSERT_EQ(pEx->ExFatFormat(&block, nullptr), 0);
            }
            ++nFormatted;
            const std::string q = Quote(img);
            const ToolResult fsck = RunTool("fsck.exfat -n " + q);
            ASSERT_EQ(fsck.nExit, 0) << fsck.strOut;
            EXPECT_NE(fsck.strOut.find("clean"), std::string::npos) << fsck.strOut;
            if (nFormatted == 1) {
                EXPECT_EQ(RunTool("exfatlabel " + q + " | sed -n 's/^label: //p'").strOut,
                          std::string(strLabel.begin(), strLabel.end()) + "\n");
                const std::vector<uint8_t> boot = zxtest::ReadAt(img, 0, 512);
                char szSerial[16];
                std::snprintf(szSerial, sizeof(szSerial), "0x%x\n", GetLe32(&boot[100]));
                EXPECT_EQ(RunTool("tune.exfat -i " + q + " | sed -n 's/.*volume serial : //p'").strOut, szSerial);
            }

            // sleuthkit: the bitmap marks exactly the metadata clusters and
            // the up-case table is ours.
            const ToolResult fls = RunTool("fls " + q);
            ASSERT_EQ(fls.nExit, 0) << fls.strOut;
            const std::string strBitmap = InodeOf(fls.strOut, "$ALLOC_BITMAP");
            const std::string strUpcase = InodeOf(fls.strOut, "$UPCASE_TABLE");
            ASSERT_FALSE(strBitmap.empty()) << fls.strOut;
            ASSERT_FALSE(strUpcase.empty()) << fls.strOut;
            const ToolResult bitmap = RunTool("icat " + q + " " + strBitmap);
            EXPECT_EQ(bitmap.strOut.size(), (uint64_t(layout.nClusterCount) + 7) / 8);
            EXPECT_EQ(CountBits(bitmap.strOut), uint64_t(layout.nRootCluster) - 1);
            const ToolResult upcase = RunTool("icat " + q + " " + strUpcase);
            EXPECT_EQ(upcase.strOut, std::string(ExFatUpcaseTable().begin(), ExFatUpcaseTable().end()));

            // A file placed on the volume reads back unchanged.
            const uint64_t nClusterBytes = uint64_t(nSpc) * row.nBps;
            std::string strData(std::min<uint64_t>(2 * nClusterBytes + 777, 3u << 20), '\0');
            std::mt19937 rng(nSpc);
            for (char& c : strData)
                c = static_cast<char>(rng());
            PlaceFile(ImageVolume{img, 0, row.nBps}, u"Hello file.bin", strData);
            const ToolResult fsck2 = RunTool("fsck.exfat -n " + q);
            EXPECT_EQ(fsck2.nExit, 0) << fsck2.strOut;
            EXPECT_NE(fsck2.strOut.find("files 1"), std::string::npos) << fsck2.strOut;
            const std::string strFile = InodeOf(RunTool("fls " + q).strOut, "Hello file.bin");
            ASSERT_FALSE(strFile.empty());
            const ToolResult data = RunTool("icat " + q + " " + strFile);
            EXPECT_TRUE(data.strOut == strData) << "read back " << data.strOut.size() << " bytes";
        }
        EXPECT_GT(nFormatted, 0) << row.nTotal << " sectors of " << row.nBps;
    }
}

// The volume at a partition's place on a disk, as the executors format it.
TEST(ExFatFormatTools, VolumeInsideAPartition)
{
    zxtest::TempDir dir;
    const fs::path img = dir / "disk.img";
    const uint64_t nStart = 2048;
    const uint64_t nTotal = 409600;
    zxtest::MakeSparseFile(img, (nStart + nTotal + 2048) * 512);
    ASSERT_EQ(RunTool("printf 'start=2048, size=409600, type=7\\n' | sfdisk -q " + Quote(img)).nExit, 0);
    ExFatFormatBlock block{};
    block.nStartSector = static_cast<int64_t>(nStart);
    block.nSectorCount = static_cast<int64_t>(nTotal);
    block.nHiddenSectors = static_cast<int64_t>(nStart);
    block.szLabel[0] = u'P';
    {
        Disks disks({img});
        ASSERT_EQ(GetExFatObject()->ExFatFormat(&block, nullptr), 0);
    }
    PlaceFile(ImageVolume{img, nStart, 512}, u"IN.TXT", "inside a partition\n");
    // The tools read the partition through sleuthkit's offset and a cut-out copy.
    const fs::path vol = dir / "vol.img";
    zxtest::CopyBytes(img.string(), 2048ull * 512, vol.string(), 0, 409600ull * 512, zxtest::CopyTo::Fresh);
    const ToolResult fsck = RunTool("fsck.exfat -n " + Quote(vol));
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
    const std::string strFile = InodeOf(RunTool("fls -o 2048 " + Quote(img)).strOut, "IN.TXT");
    ASSERT_FALSE(strFile.empty());
    EXPECT_EQ(RunTool("icat -o 2048 " + Quote(img) + " " + strFile).strOut, "inside a partition\n");
    const ToolResult stat = RunTool("fsstat -o 2048 " + Quote(img));
    EXPECT_NE(stat.strOut.find("Partition Offset: 2048"), std::string::npos) << stat.strOut;
}
