// Volumes shrunk and grown by the resizer, judged by ntfs-3g's tools: the
// volume checks out at its new size, its backup boot sector sits in its new
// last sector, and every file and named stream reads back unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "diskimage.h"
#include "movetest.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/ntfsstd.h"
#include "ntfstest.h"
#include "platform/image/imagedisks.h"
#include "engine/report/progress.h"
#include "testenv.h"
#include "toolrun.h"

using namespace movetest;

namespace {

enum class Size { Deep, Mild, Grow };

struct ResizeCase {
    const char* pszVolume;
    Size size;
};

NtfsResizeParam Param(int64_t nStart, int64_t nOld, int64_t nNew, uint16_t nSpc)
{
    NtfsResizeParam p;
    std::memset(&p, 0, sizeof(p));
    p.nDiskIndex = 0;
    p.nStartSector = nStart;
    p.nOldSectors = nOld;
    p.nFsSectors = nOld;
    p.nNewSectors = nNew;
    p.bPrimary = 1;
    p.nSecPerClus = nSpc;
    std::wcscpy(p.szVolumeName, L"(*: Test)");
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    return p;
}

class NtfsResizeJudged : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(NtfsResizeJudged, VolumeChecksOutAndKeepsEveryFile)
{
    const ResizeCase& c = GetParam();
    MoveVolume v;
    for (const MoveVolume& m : LoadMoveVolumes())
        if (m.strName == c.pszVolume)
            v = m;
    if (v.path.empty() || !HaveTools())
        GTEST_SKIP() << "no fixture or no ntfs-3g tools";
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
    NtfsResizeParam p = Param(0, v.nSectors, nNew, nSpc);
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
