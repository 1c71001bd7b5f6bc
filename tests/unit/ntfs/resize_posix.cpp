// Volumes shrunk and grown by the resizer, judged by ntfs-3g's tools: the
// volume checks out at its new size, its backup boot sector sits in its new
// last sector, and every file and named stream reads back unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "diskimage.h"
#include "movetest.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/ntfsstd.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsclusmgr.h"
#include "ntfstest.h"
#include "surgery.h"
#include "platform/image/imagedisks.h"
#include "engine/report/progress.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

using namespace movetest;

namespace {

enum class Size { Deep, Mild, Grow };

struct ResizeCase {
    const char* pszVolume;
    Size size;
};

class NtfsResizeJudged : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(NtfsResizeJudged, VolumeChecksOutAndKeepsEveryFile)
{
    const ResizeCase& c = GetParam();
    MoveVolume v;
    for (const MoveVolume& m : LoadMoveVolumes())
        if (m.strName == c.pszVolume)
            v = m;
    if (v.path.empty() || !HaveTools())
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    zxtest::TempDir tmp;
    const auto img = tmp / "vol.img";
    zxtest::RunTool("cp --sparse=always " + zxtest::ShellQuote(v.path.string()) + " " + zxtest::ShellQuote(img.string()));
    const uint16_t nSpc = static_cast<uint16_t>(v.nCluster / v.nSector);
    const int64_t nClusters = VolumeClusters(img);
    const int64_t nUsed = nClusters - FreeClusters(img);
    ASSERT_GT(nUsed, 0);
    int64_t nNew = 0;
    if (c.size == Size::Deep)
        nNew = (nUsed + std::max<int64_t>(nUsed / 4, 64)) * nSpc + 1;
    else if (c.size == Size::Mild)
        nNew = v.nSectors * 4 / 5;
    else
        nNew = v.nSectors * 3 / 2;
    const int64_t N = (nNew - 1) / nSpc;
    if (c.size == Size::Deep) {
        // The line must cut through the files, or nothing would move.
        std::string beyond = FilesInClusters(img, N, nClusters - 1);
        EXPECT_NE(beyond.find(".bin"), std::string::npos) << beyond;
    }
    if (c.size == Size::Grow)
        std::filesystem::resize_file(img, static_cast<uint64_t>(nNew) * v.nSector);

    ntfstest::UseImage(img, v.nSector);
    NtfsResizeParam p = InPlaceResizeParam(0, v.nSectors, nNew, nSpc);
    std::unique_ptr<IProgress> prg(CreateObjectPrg());
    const bool bOk = GetObjectNts()->NtfsResize(&p, prg.get(), 0, 0);
    ntfstest::UseNoDisks();
    ASSERT_TRUE(bOk) << "error " << prg->GetErrorCode();
    EXPECT_EQ(prg->GetErrorCode(), 0);
    if (c.size != Size::Grow)
        std::filesystem::resize_file(img, static_cast<uint64_t>(nNew) * v.nSector);

    EXPECT_EQ(CheckVolume(img, v.nSector), "");
    EXPECT_EQ(CheckHashes(img, v.hashes), "");
    EXPECT_EQ(VolumeClusters(img), N);
    EXPECT_EQ(Flags(img), "0x0000");
}

std::string CaseName(const ::testing::TestParamInfo<ResizeCase>& info)
{
    std::string s = info.param.pszVolume;
    for (char& ch : s)
        if (ch == '-')
            ch = '_';
    return s + (info.param.size == Size::Deep ? "_deep" : info.param.size == Size::Mild ? "_mild" : "_grow");
}

const ResizeCase kCases[] = {
    {"mv-512-512", Size::Deep}, {"mv-512-512", Size::Grow}, {"mv-512-4k", Size::Deep},
    {"mv-512-4k", Size::Mild},  {"mv-512-4k", Size::Grow},  {"mv-512-64k", Size::Deep},
    {"mv-512-64k", Size::Grow}, {"mv-4k-4k", Size::Deep},   {"mv-4k-4k", Size::Mild},
    {"mv-4k-4k", Size::Grow},   {"mv-4k-64k", Size::Deep},  {"mv-4k-64k", Size::Grow},
};

INSTANTIATE_TEST_SUITE_P(Volumes, NtfsResizeJudged, ::testing::ValuesIn(kCases), CaseName);

} // namespace

namespace {

// A copy of a fixture volume on disk 0, changed by a surgery and checked by
// ntfs-3g before the resize runs.
struct PreparedVolume {
    zxtest::TempDir tmp;
    MoveVolume v;
    std::filesystem::path img;
    uint16_t nSpc = 0;

    bool Load(const char* pszName)
    {
        for (const MoveVolume& m : LoadMoveVolumes())
            if (m.strName == pszName)
                v = m;
        if (v.path.empty() || !HaveTools())
            return false;
        img = tmp / "vol.img";
        zxtest::RunTool("cp --sparse=always " + zxtest::ShellQuote(v.path.string()) + " " +
                        zxtest::ShellQuote(img.string()));
        nSpc = static_cast<uint16_t>(v.nCluster / v.nSector);
        return true;
    }
    bool Resize(int64_t nNew, int* pError)
    {
        NtfsResizeParam p = InPlaceResizeParam(0, v.nSectors, nNew, nSpc);
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        ClearMftRunList();
        const bool bOk = GetObjectNts()->NtfsResize(&p, prg.get(), 0, 0);
        *pError = prg->GetErrorCode();
        return bOk;
    }
};

} // namespace

TEST(NtfsResizeSpecial, AnMftFarFromTheStartMovesWithTheBootSector)
{
    for (const char* pszName : {"mv-512-4k", "mv-4k-4k"}) {
        PreparedVolume pv;
        if (!pv.Load(pszName))
            ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
        int64_t nMft;
        {
            zxtest::ImageDiskList disks(zxtest::DiskEntry(pv.img, "sector=" + std::to_string(pv.v.nSector)));
            nMft = surgery::RelocateMftHigh();
        }
        ASSERT_GT(nMft, 0) << pszName;
        ASSERT_EQ(CheckVolume(pv.img, pv.v.nSector), "") << pszName << ": the prepared volume";
        ASSERT_EQ(CheckHashes(pv.img, pv.v.hashes), "") << pszName << ": the prepared volume";
        const int64_t nNew = pv.v.nSectors * 3 / 10;
        ASSERT_LT((nNew - 1) / pv.nSpc, nMft);
        int nError = 0;
        {
            zxtest::ImageDiskList disks(zxtest::DiskEntry(pv.img, "sector=" + std::to_string(pv.v.nSector)));
            ASSERT_TRUE(pv.Resize(nNew, &nError)) << pszName << ": error " << nError;
        }
        std::filesystem::resize_file(pv.img, static_cast<uint64_t>(nNew) * pv.v.nSector);
        EXPECT_EQ(CheckVolume(pv.img, pv.v.nSector), "") << pszName;
        EXPECT_EQ(CheckHashes(pv.img, pv.v.hashes), "") << pszName;
        EXPECT_NE(FilesInClusters(pv.img, 0, (nNew - 1) / pv.nSpc - 1).find("$MFT/$DATA"), std::string::npos)
            << pszName;
    }
}

TEST(NtfsResizeSpecial, BadClustersStayListedAndUsed)
{
    PreparedVolume pv;
    if (!pv.Load("mv-512-4k"))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    const int64_t nNew = pv.v.nSectors / 2;
    const int64_t N = (nNew - 1) / pv.nSpc;
    // Two free runs of clusters, one below the new end and one beyond it.
    std::vector<ClusterExtent> bad;
    {
        zxtest::ImageDiskList disks(zxtest::DiskEntry(pv.img, "sector=512"));
        NtfsClusMgr map;
        ClearMftRunList();
        ASSERT_TRUE(map.Init(0, 0, static_cast<int16_t>(pv.nSpc), pv.v.nSectors / pv.nSpc, INVALID_HANDLE_VALUE));
        for (int64_t want : {N / 2, N + (pv.v.nSectors / pv.nSpc - N) / 2}) {
            int64_t x = want;
            while (map.IsUsed(static_cast<uint32_t>(x), 3))
                ++x;
            bad.push_back({x, 3});
        }
        ASSERT_TRUE(surgery::MarkBadClusters(bad));
    }
    ASSERT_EQ(CheckHashes(pv.img, pv.v.hashes), "");
    ASSERT_NE(FilesInClusters(pv.img, bad[0].nStart, bad[0].nStart).find("$BadClus"), std::string::npos);
    int nError = 0;
    {
        zxtest::ImageDiskList disks(zxtest::DiskEntry(pv.img, "sector=512"));
        // Nothing may read a bad cluster.
        for (const ClusterExtent& e : bad)
            PlatInjectFault(0, e.nStart * pv.nSpc, static_cast<int64_t>(e.nCount) * pv.nSpc, PlatFaultReadError);
        ASSERT_TRUE(pv.Resize(nNew, &nError)) << "error " << nError;
    }
    std::filesystem::resize_file(pv.img, static_cast<uint64_t>(nNew) * pv.v.nSector);
    EXPECT_EQ(CheckHashes(pv.img, pv.v.hashes), "");
    EXPECT_EQ(MissingClusters(pv.img), "");
    zxtest::ToolResult fix = zxtest::RunTool("ntfsfix -n " + zxtest::ShellQuote(pv.img.string()));
    EXPECT_EQ(fix.nExit, 0) << fix.strOut;
    EXPECT_NE(FilesInClusters(pv.img, bad[0].nStart, bad[0].nStart + 2).find("$BadClus"), std::string::npos);
}

TEST(NtfsResizeSpecial, AHibernatedVolumeIsRefusedBeforeAnyWrite)
{
    PreparedVolume pv;
    if (!pv.Load("mv-512-4k"))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    std::string hiber(8192, '\0');
    hiber.replace(0, 4, "HIBR");
    std::ofstream(pv.tmp / "hiber", std::ios::binary) << hiber;
    zxtest::RunTool("ntfscp -q " + zxtest::ShellQuote(pv.img.string()) + " " +
                    zxtest::ShellQuote((pv.tmp / "hiber").string()) + " hiberfil.sys");
    const std::string before = FileHash(pv.img);
    int nError = 0;
    {
        zxtest::ImageDiskList disks(zxtest::DiskEntry(pv.img, "sector=512"));
        EXPECT_FALSE(pv.Resize(pv.v.nSectors / 2, &nError));
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
    }
    EXPECT_EQ(nError, 221);
    EXPECT_EQ(FileHash(pv.img), before);
}
