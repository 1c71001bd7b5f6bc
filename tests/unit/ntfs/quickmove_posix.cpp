// The quick move on partitions of disk images, judged by ntfs-3g's tools at
// the new place: the volume checks out with its size and cluster size, its
// backup boot sector sits in the sector after it and equals the primary, and
// every file reads back unchanged, also those that lay in the vacated band.
// Then what a stop leaves: the table as it was and the old volume at the old
// place, accepted by ntfs-3g with every file unchanged (only its $LogFile may
// have been emptied, as for any cleanly closed volume).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "diskimage.h"
#include "engine/report/progress.h"
#include "movetest.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsclusmgr.h"
#include "ntfs/ntfsstd.h"
#include "ntfs/quickmoventfs.h"
#include "ondisk/lebytes.h"
#include "platform/image/imagedisks.h"
#include "surgery.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

using namespace movetest;

namespace {

constexpr int64_t kBase = 2048;

// nShift: clusters the start moves towards the start of the disk (negative:
// towards its end); a fraction of the volume's clusters when nPerMille is set.
struct QuickCase {
    const char* pszName;
    const char* pszVolume;
    int64_t nShift;
    int nPerMille;
    bool bBandHoldsFiles;   // the test checks that the band really holds data
};

std::string Q(const std::filesystem::path& p) { return zxtest::ShellQuote(p.string()); }

class NtfsQuickMoveTest : public ::testing::TestWithParam<QuickCase> {
protected:
    void SetUp() override
    {
        const QuickCase& c = GetParam();
        if (!FindMoveVolume(c.pszVolume, &m_v))
            ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
        m_nSpc = m_v.nCluster / m_v.nSector;
        m_nPart = m_v.nSectors;
        m_N = (m_nPart - 1) / m_nSpc;
        m_D = c.nPerMille ? m_N * c.nPerMille / 1000 : c.nShift;
        const int64_t nSectors = (m_D < 0 ? -m_D : m_D) * m_nSpc;
        m_nOld = kBase + (m_D > 0 ? nSectors : 0);
        m_nNew = kBase + (m_D < 0 ? nSectors : 0);
        m_pristine = m_tmp / "pristine.img";
        m_nTableHash = MakePristine(m_pristine, m_v, std::max(m_nOld, m_nNew) + m_nPart + 2048, m_nOld, m_nPart, kBase);
    }

    struct Outcome {
        bool bOk = false;
        int nError = 0;
        uint64_t nWrites = 0;
        std::filesystem::path disk;
    };

    Outcome Run(const std::function<void()>& arm = {}, const std::filesystem::path& from = {})
    {
        Outcome o;
        o.disk = FreshCopy(from.empty() ? m_pristine : from, m_tmp.Path(), m_nRuns);
        zxtest::ImageDiskList disks(zxtest::DiskEntry(o.disk, "sector=" + std::to_string(m_v.nSector)));
        ClearMftRunList();
        if (arm)
            arm();
        QuickMoveParam p{0, m_nOld, m_nNew, m_nPart - 1, m_nPart, static_cast<uint16_t>(m_nSpc), 1};
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        o.bOk = GetObjectNts()->NtfsQuickMove(&p, prg.get(), 0, 0);
        o.nError = prg->GetErrorCode();
        o.nWrites = PlatGetWriteCount(0);
        PlatClearFaults();
        return o;
    }

    void JudgeMoved(const Outcome& o, const std::filesystem::path& hashes, const std::string& what)
    {
        EXPECT_EQ(RangeHash(o.disk, 0, kBase * m_v.nSector), m_nTableHash) << what << ": the partition table changed";
        const auto vol = m_tmp / "moved.img";
        Extract(o.disk, m_v.nSector, m_nNew, m_nPart, vol);
        EXPECT_EQ(CheckVolume(vol, m_v.nSector), "") << what;
        EXPECT_EQ(CheckHashes(vol, hashes), "") << what;
        EXPECT_EQ(VolumeClusters(vol), m_N) << what;
        EXPECT_EQ(Flags(vol), "0x0000") << what;
        EXPECT_EQ(GetLe32(zxtest::ReadAt(vol, 0, 512).data() + 28), static_cast<uint32_t>(m_nNew)) << what;
    }

    // The old volume at the old place, as a stop must leave it.
    void JudgeOld(const Outcome& o, const std::string& what)
    {
        EXPECT_EQ(RangeHash(o.disk, 0, kBase * m_v.nSector), m_nTableHash) << what << ": the partition table changed";
        const auto vol = m_tmp / "old.img";
        Extract(o.disk, m_v.nSector, m_nOld, m_nPart, vol);
        EXPECT_EQ(CheckVolume(vol, m_v.nSector), "") << what;
        EXPECT_EQ(CheckHashes(vol, m_v.hashes), "") << what;
        EXPECT_EQ(MissingClusters(vol), "") << what;
    }

    zxtest::TempDir m_tmp;
    MoveVolume m_v;
    int64_t m_nSpc = 0, m_nPart = 0, m_N = 0, m_D = 0, m_nOld = 0, m_nNew = 0;
    std::filesystem::path m_pristine;
    std::string m_nTableHash;
    int m_nRuns = 0;
};

TEST_P(NtfsQuickMoveTest, TheVolumeChecksOutAtItsNewPlace)
{
    if (GetParam().bBandHoldsFiles) {
        // The band must hold data, or nothing would be relocated.
        const int64_t nFirst = m_D > 0 ? m_N - m_D : 0;
        const int64_t nLast = m_D > 0 ? m_N - 1 : 1 - m_D;
        const std::string inBand = FilesInClusters(m_v.path, nFirst, nLast);
        EXPECT_NE(inBand.find("/"), std::string::npos) << inBand;
    }
    Outcome o = Run();
    ASSERT_TRUE(o.bOk) << "error " << o.nError;
    EXPECT_EQ(o.nError, 0);
    JudgeMoved(o, m_v.hashes, "moved");
}

TEST_P(NtfsQuickMoveTest, EveryStopLeavesTheOldVolume)
{
    if (!GetParam().bBandHoldsFiles)
        GTEST_SKIP() << "stops are judged on the moves with a band that holds files";
    Outcome done = Run();
    ASSERT_TRUE(done.bOk) << "error " << done.nError;
    ASSERT_GT(done.nWrites, 8u);
    const uint64_t W = done.nWrites;
    std::set<uint64_t> cuts = {0, 1, 2, W / 4, W / 2, W * 3 / 4, W - 3, W - 2, W - 1};
    for (uint64_t k : cuts) {
        Outcome o = Run([k] { PlatInjectCut(k); });
        const std::string what = "cut after write " + std::to_string(k) + " of " + std::to_string(W);
        EXPECT_FALSE(o.bOk) << what;
        // A record that cannot be written says so (210); other writes 34.
        EXPECT_TRUE(o.nError == 34 || o.nError == 210) << what << ": error " << o.nError;
        JudgeOld(o, what);
        std::filesystem::remove(o.disk);
    }
    // A failed write of the new boot area (the last one or the first one of
    // the boot writes) also leaves the old volume.
    Outcome o = Run([this] { PlatInjectFault(0, m_nNew, 1, PlatFaultWriteError); });
    EXPECT_FALSE(o.bOk);
    EXPECT_EQ(o.nError, 34);
    JudgeOld(o, "the boot area write failed");
}

TEST_P(NtfsQuickMoveTest, BadClustersStayListedAtTheirNewNumbers)
{
    if (GetParam().nPerMille == 0)
        GTEST_SKIP() << "judged on the larger shifts";
    auto vol = m_tmp / "badvol.img";
    zxtest::RunTool("cp --sparse=always " + Q(m_v.path) + " " + Q(vol));
    std::vector<ClusterExtent> bad;
    {
        zxtest::ImageDiskList disks(zxtest::DiskEntry(vol, "sector=" + std::to_string(m_v.nSector)));
        NtfsClusMgr map;
        ClearMftRunList();
        ASSERT_TRUE(map.Init(0, 0, static_cast<int16_t>(m_nSpc), m_N, INVALID_HANDLE_VALUE));
        // Free clusters that stay inside the moved volume.
        int64_t x = m_D > 0 ? (m_N - m_D) / 2 : m_N / 2 - m_D / 2;
        while (map.IsUsed(static_cast<uint32_t>(x), 1) || map.IsUsed(static_cast<uint32_t>(x + 1), 1))
            ++x;
        bad.push_back({x, 2});
        ClearMftRunList();
        ASSERT_TRUE(surgery::MarkBadClusters(bad));
    }
    MoveVolume v = m_v;
    v.path = vol;
    auto disk = m_tmp / "baddisk.img";
    MakeDisk(disk, v, std::max(m_nOld, m_nNew) + m_nPart + 2048, m_nOld, m_nPart);
    Outcome o = Run(
        [&] { PlatInjectFault(0, m_nOld + bad[0].nStart * m_nSpc, 2 * m_nSpc, PlatFaultReadError); }, disk);
    ASSERT_TRUE(o.bOk) << "error " << o.nError;
    const auto moved = m_tmp / "moved.img";
    Extract(o.disk, m_v.nSector, m_nNew, m_nPart, moved);
    EXPECT_EQ(CheckHashes(moved, m_v.hashes), "");
    EXPECT_EQ(MissingClusters(moved), "");
    const int64_t nNewBad = bad[0].nStart + m_D;
    EXPECT_NE(FilesInClusters(moved, nNewBad, nNewBad + 1).find("$BadClus"), std::string::npos);
}

const QuickCase kQuickCases[] = {
    {"towards_start_by_the_boot_area", "mv-512-4k", 2, 0, false},
    {"towards_start_a_quarter", "mv-512-4k", 0, 250, true},
    {"towards_end_an_eighth", "mv-512-4k", 0, -125, true},
    {"sectors_4k_towards_end_by_the_boot_area", "mv-4k-4k", -2, 0, false},
    {"clusters_64k_towards_end", "mv-4k-64k", -3, 0, false},
    {"clusters_512_towards_start", "mv-512-512", 0, 200, false},
};

INSTANTIATE_TEST_SUITE_P(Shifts, NtfsQuickMoveTest, ::testing::ValuesIn(kQuickCases),
                         [](const ::testing::TestParamInfo<QuickCase>& i) { return std::string(i.param.pszName); });

} // namespace
