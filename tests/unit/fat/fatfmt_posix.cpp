// Volumes of the formatter judged by dosfstools and used by mtools: every
// size class and cluster size the rules allow, at 512 and 4096 bytes per
// sector. Each volume must pass fsck.fat, take a file written by mcopy and
// give it back unchanged.
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>

#include "fatfmttest.h"
#include "toolrun.h"

using namespace fattest;
using namespace fatfmttest;

using zxtest::RunTool;
using zxtest::ToolResult;

namespace {

std::string Quote(const fs::path& p)
{
    return zxtest::ShellQuote(p.string());
}

// fsck.fat on the volume alone: an image whose volume starts later is cut
// out first (sparse), as fsck.fat reads a whole file.
ToolResult Fsck(const fs::path& img, const FormatRequest& req, const fs::path& dir)
{
    fs::path vol = img;
    if (req.nStartSector != 0) {
        vol = dir / "volume.img";
        zxtest::CopyBytes(img.string(), static_cast<uint64_t>(req.nStartSector) * req.nBytesPerSector, vol.string(), 0,
                          0, zxtest::CopyTo::Fresh);
    }
    return RunTool("fsck.fat -n -v " + Quote(vol));
}

std::string MtoolsImage(const fs::path& img, const FormatRequest& req)
{
    return "MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(img) + "@@" +
           std::to_string(req.nStartSector * req.nBytesPerSector);
}

// Writes a file with mcopy, reads it back with mcopy and compares.
void RoundTripFile(const fs::path& img, const FormatRequest& req, const fs::path& dir, size_t nBytes)
{
    std::vector<char> data(nBytes);
    std::mt19937 rng(static_cast<uint32_t>(nBytes));
    for (char& c : data)
        c = static_cast<char>(rng());
    const fs::path in = dir / "in.bin";
    const fs::path out = dir / "out.bin";
    std::ofstream(in, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    fs::remove(out);
    const ToolResult put = RunTool(MtoolsImage(img, req) + " " + Quote(in) + " ::/DATA.BIN");
    ASSERT_EQ(put.nExit, 0) << put.strOut;
    const ToolResult get = RunTool(MtoolsImage(img, req) + " ::/DATA.BIN " + Quote(out));
    ASSERT_EQ(get.nExit, 0) << get.strOut;
    EXPECT_EQ(zxtest::ReadWholeFile(out), std::string(data.begin(), data.end()));
}

uint64_t Number(const std::string& strText, const std::string& strPattern)
{
    std::smatch m;
    if (!std::regex_search(strText, m, std::regex(strPattern)))
        return UINT64_MAX;
    return std::stoull(m[1].str());
}

struct SizeRow {
    int32_t nFsType;
    uint32_t nBytesPerSector;
    uint64_t nTotalSectors;
};

// Smallest and largest size of each type, and sizes where the rules change.
const SizeRow kSizes[] = {
    {FAT_FS_FAT12, 512, 1827},      {FAT_FS_FAT12, 512, 8192},       {FAT_FS_FAT12, 512, 32130},
    {FAT_FS_FAT12, 4096, 1827},     {FAT_FS_FAT12, 4096, 32130},
    {FAT_FS_FAT16, 512, 33012},     {FAT_FS_FAT16, 512, 65535},      {FAT_FS_FAT16, 512, 65536},
    {FAT_FS_FAT16, 512, 524120},    {FAT_FS_FAT16, 512, 2096482},    {FAT_FS_FAT16, 512, 8385930},
    {FAT_FS_FAT16, 4096, 33012},    {FAT_FS_FAT16, 4096, 131030},    {FAT_FS_FAT16, 4096, 4192965},
    {FAT_FS_FAT32, 512, 80262},     {FAT_FS_FAT32, 512, 532000},     {FAT_FS_FAT32, 512, 2097152},
    {FAT_FS_FAT32, 512, 8388608},   {FAT_FS_FAT32, 512, 12582912},
    {FAT_FS_FAT32, 4096, 80262},    {FAT_FS_FAT32, 4096, 524288},    {FAT_FS_FAT32, 4096, 1048576},
};

} // namespace

TEST(FatFormatTools, EverySizeAndClusterSizeIsAcceptedByFsckAndMtools)
{
    zxtest::TempDir dir;
    const fs::path img = dir / "fmt.img";
    for (const SizeRow& row : kSizes) {
        const uint32_t nMin = FatGetMinClusterSize(static_cast<int64_t>(row.nTotalSectors), row.nFsType,
                                                   static_cast<int32_t>(row.nBytesPerSector));
        const uint32_t nMax = FatGetMaxClusterSize(static_cast<int64_t>(row.nTotalSectors), row.nFsType,
                                                   static_cast<int32_t>(row.nBytesPerSector));
        const uint32_t nDefault = FatGetDefaultClusterSize(static_cast<int64_t>(row.nTotalSectors), row.nFsType,
                                                           static_cast<int32_t>(row.nBytesPerSector));
        int nFormatted = 0;
        for (uint32_t nSpc = 1; nSpc <= 128; nSpc *= 2) {
            if ((nSpc < nMin || nSpc > nMax) && nSpc != nDefault)
                continue;
            SCOPED_TRACE("type " + std::to_string(row.nFsType) + ", " + std::to_string(row.nBytesPerSector) +
                         " B/sector, " + std::to_string(row.nTotalSectors) + " sectors, " + std::to_string(nSpc) +
                         " sectors/cluster");
            FormatRequest req;
            req.nFsType = row.nFsType;
            req.nBytesPerSector = row.nBytesPerSector;
            req.nTotalSectors = row.nTotalSectors;
            req.nSecPerClus = nSpc;
            req.strLabel = L"ZX TEST";
            const FormatResult r = FormatImage(img, req);
            if (r.nResult != 1) {
                // The only refusal a size of its type may get: a cluster
                // count that belongs to another FAT type.
                EXPECT_EQ(r.nError, FATFMT_ERR_CLUSTERS);
                continue;
            }
            ++nFormatted;
            const FatDbrInfo info = ReadInfo(img, req);
            const ToolResult fsck = Fsck(img, req, dir.Path());
            ASSERT_EQ(fsck.nExit, 0) << fsck.strOut;
            EXPECT_EQ(fsck.strOut.find("arning"), std::string::npos) << fsck.strOut;
            EXPECT_EQ(Number(fsck.strOut, R"((\d+) data clusters)"), FatDataClusters(info)) << fsck.strOut;
            EXPECT_EQ(Number(fsck.strOut, R"((\d+)/\d+ clusters)"), row.nFsType == FAT_FS_FAT32 ? 1u : 0u)
                << fsck.strOut;
            RoundTripFile(img, req, dir.Path(), 3 * nSpc * row.nBytesPerSector + 1000);
            const ToolResult after = Fsck(img, req, dir.Path());
            EXPECT_EQ(after.nExit, 0) << after.strOut;
        }
        EXPECT_GT(nFormatted, 0) << "type " << row.nFsType << ", " << row.nTotalSectors << " sectors";
    }
}

// Volumes shaped by the probe (tables moved out, bad clusters marked), by
// alignment, or at the largest FAT32 size are as sound as the plain ones.
TEST(FatFormatTools, ProbedAlignedAndLargestVolumesPassFsck)
{
    struct Row {
        const char* pszName;
        uint64_t nTotal;
        uint32_t nSpc;
        uint64_t nStart;
        int32_t nAlign;
        int64_t nBadSector;  // relative to the volume; -1: none
    };
    const uint32_t e = FatFitTableSectors(FAT_FS_FAT32, 512, 300000, 1, 32,
                                          FatSectorCountForSectorSize(512, 300000, 1, 32, FAT_FS_FAT32));
    const Row rows[] = {
        {"first FAT moved", 300000, 1, 0, 0, 32 + 5 * 63},
        {"second FAT moved", 300000, 1, 0, 0, 32 + e + 70},
        {"cluster 2 bad", 300000, 1, 0, 0, 32 + 2 * e},
        {"aligned", 300000, 4, 2048, 2048, -1},
        {"aligned past a bad FAT sector", 300000, 4, 63, 8, 100},
        {"largest", 4294967295ull, 128, 0, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        zxtest::TempDir dir;
        const fs::path img = dir / "fmt.img";
        FormatRequest req;
        req.nTotalSectors = row.nTotal;
        req.nSecPerClus = row.nSpc;
        req.nStartSector = row.nStart;
        req.nAlign = row.nAlign;
        req.strLabel = L"SOUND";
        zxtest::MakeSparseFile(img, (req.nStartSector + req.nTotalSectors) * 512);
        {
            Disks disks({DiskEntry(img)});
            if (row.nBadSector >= 0)
                PlatInjectFault(0, static_cast<int64_t>(row.nStart) + row.nBadSector, 1, PlatFaultReadError);
            ASSERT_EQ(FormatDisk0(req).nResult, 1);
        }
        const ToolResult fsck = Fsck(img, req, dir.Path());
        ASSERT_EQ(fsck.nExit, 0) << fsck.strOut;
        EXPECT_EQ(fsck.strOut.find("arning"), std::string::npos) << fsck.strOut;
        RoundTripFile(img, req, dir.Path(), 200000);
        EXPECT_EQ(Fsck(img, req, dir.Path()).nExit, 0);
    }
}
