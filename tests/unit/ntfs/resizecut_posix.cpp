// What a stop leaves behind: the resizer run on a partition of a disk image
// while the disk fails a write, or stops taking writes after the Nth one (a
// power cut), at points spread over every stage. Each run fails with a code,
// the partition table is untouched, and the volume is the old one or the new
// one, as its boot sector says:
//   old: every file reads back unchanged; $Bitmap marks every cluster a file
//        uses; where $MFTMirr lags behind $MFT, ntfsfix (which copies $MFT's
//        first records over the mirror) puts it right. When the mirror has to
//        leave the part beyond the new end, its record and the boot sector
//        give its place in two writes: between them the boot sector's field
//        is the one that is out of date, and setting it from the record (as
//        a check does) gives back the old volume.
//   new: the same, and ntfs-3g's checks accept it at its new size.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "diskimage.h"
#include "engine/report/progress.h"
#include "movetest.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/ntfsstd.h"
#include "ntfstest.h"
#include "ondisk/lebytes.h"
#include "surgery.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

using namespace movetest;

namespace {

constexpr int64_t kStart = 2048;

struct CutCase {
    const char* pszName;
    bool bGrow;
    bool bMftHigh;   // $MFT placed far from the start: the boot sector moves it
};

class NtfsResizeCut : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override
    {
        for (const MoveVolume& m : LoadMoveVolumes())
            if (m.strName == "mv-512-4k")
                m_v = m;
        if (m_v.path.empty() || !HaveTools())
            ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
        m_nSpc = static_cast<uint16_t>(m_v.nCluster / m_v.nSector);
        m_nOld = m_v.nSectors;
        m_nNew = GetParam().bGrow ? m_nOld * 3 / 2 : m_nOld * 3 / 10;
        m_nDisk = kStart + std::max(m_nOld, m_nNew) + 2048;
        m_pristine = m_tmp / "pristine.img";
        if (GetParam().bMftHigh) {
            MoveVolume moved = m_v;
            moved.path = m_tmp / "moved.img";
            zxtest::RunTool("cp --sparse=always " + zxtest::ShellQuote(m_v.path.string()) + " " +
                            zxtest::ShellQuote(moved.path.string()));
            zxtest::ImageDiskList list(zxtest::DiskEntry(moved.path, "sector=" + std::to_string(m_v.nSector)));
            ASSERT_GT(surgery::RelocateMftHigh(), (m_nNew - 1) / m_nSpc);
            MakeDisk(m_pristine, moved, m_nDisk, kStart, m_nOld);
        } else {
            MakeDisk(m_pristine, m_v, m_nDisk, kStart, m_nOld);
        }
        m_nTableHash = RangeHash(m_pristine, 0, kStart * m_v.nSector);
    }

    // Runs the resize on a fresh copy of the disk; the copy's path.
    std::filesystem::path Run(int nCut, int* pError, bool* pOk, uint64_t* pWrites = nullptr,
                              int64_t nFaultSector = -1)
    {
        auto disk = m_tmp / ("disk" + std::to_string(m_nRuns++) + ".img");
        zxtest::RunTool("cp --sparse=always " + zxtest::ShellQuote(m_pristine.string()) + " " +
                        zxtest::ShellQuote(disk.string()));
        zxtest::ImageDiskList list(zxtest::DiskEntry(disk, "sector=" + std::to_string(m_v.nSector)));
        ClearMftRunList();
        if (nCut >= 0)
            PlatInjectCut(static_cast<uint64_t>(nCut));
        if (nFaultSector >= 0)
            PlatInjectFault(0, nFaultSector, 1, PlatFaultWriteError);
        NtfsResizeParam p = InPlaceResizeParam(kStart, m_nOld, m_nNew, m_nSpc);
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        *pOk = GetObjectNts()->NtfsResize(&p, prg.get(), 0, 0);
        *pError = prg->GetErrorCode();
        if (pWrites)
            *pWrites = PlatGetWriteCount(0);
        PlatClearFaults();
        return disk;
    }

    // The state a stopped run left, judged as the file header says.
    void Judge(const std::filesystem::path& disk, const std::string& what)
    {
        EXPECT_EQ(RangeHash(disk, 0, kStart * m_v.nSector), m_nTableHash) << what << ": the partition table changed";
        const std::vector<uint8_t> boot = zxtest::ReadAt(disk, kStart * m_v.nSector, 512);
        const int64_t nTotal = static_cast<int64_t>(GetLe64(boot.data() + 40));
        const bool bNew = nTotal == m_nNew - 1;
        ASSERT_TRUE(bNew || nTotal == m_nOld - 1) << what << ": boot sector gives " << nTotal << " sectors";
        const auto vol = m_tmp / "vol.img";
        Extract(disk, m_v.nSector, kStart, bNew ? m_nNew : m_nOld, vol);
        std::string fix = zxtest::RunTool("ntfsfix -n " + zxtest::ShellQuote(vol.string())).strOut;
        const std::string kPlace = "Bad $MFTMirr lcn 0x";
        auto at = fix.find(kPlace);
        if (at != std::string::npos) {
            const uint64_t nLcn = std::stoull(fix.substr(at + kPlace.size()), nullptr, 16);
            uint8_t field[8];
            PutLe64(field, nLcn);
            const uint64_t nBytes = std::filesystem::file_size(vol);
            zxtest::WriteAt(vol, 0x38, field, 8);
            zxtest::WriteAt(vol, nBytes - m_v.nSector + 0x38, field, 8);
            fix = zxtest::RunTool("ntfsfix -n " + zxtest::ShellQuote(vol.string())).strOut;
        }
        if (fix.find("FAILED") != std::string::npos || fix.find("BAD") != std::string::npos) {
            // Only the mirror may lag: once ntfsfix has copied it over, all is well.
            EXPECT_NE(fix.find("MFTMirr"), std::string::npos) << what << ": " << fix;
            Repair(vol);
        }
        EXPECT_EQ(MissingClusters(vol), "") << what;
        EXPECT_EQ(CheckHashes(vol, m_v.hashes), "") << what;
        if (bNew) {
            zxtest::ToolResult check = zxtest::RunTool("ntfsresize --check -f " + zxtest::ShellQuote(vol.string()) +
                                                       " && ntfsresize -i -f " + zxtest::ShellQuote(vol.string()));
            EXPECT_EQ(check.nExit, 0) << what << ": " << check.strOut;
            EXPECT_EQ(VolumeClusters(vol), (m_nNew - 1) / m_nSpc) << what;
        }
    }

    zxtest::TempDir m_tmp;
    MoveVolume m_v;
    uint16_t m_nSpc = 0;
    int64_t m_nOld = 0, m_nNew = 0, m_nDisk = 0;
    std::filesystem::path m_pristine;
    std::string m_nTableHash;
    int m_nRuns = 0;
};

TEST_P(NtfsResizeCut, EveryStopLeavesTheOldVolumeOrTheNewOne)
{
    int nError = 0;
    bool bOk = false;
    uint64_t nWrites = 0;
    auto done = Run(-1, &nError, &bOk, &nWrites);
    ASSERT_TRUE(bOk) << "error " << nError;
    Judge(done, "no stop");
    ASSERT_GT(nWrites, 8u);
    // The first writes, the last ones, and points in between.
    std::set<uint64_t> cuts = {0, 1, 2, 3, nWrites - 1, nWrites - 2, nWrites - 3};
    for (int i = 1; i < 4; ++i)
        cuts.insert(nWrites * static_cast<uint64_t>(i) / 4);
    for (uint64_t k : cuts) {
        if (k >= nWrites)
            continue;
        auto disk = Run(static_cast<int>(k), &nError, &bOk);
        const std::string what = "cut after write " + std::to_string(k) + " of " + std::to_string(nWrites);
        EXPECT_FALSE(bOk) << what;
        EXPECT_TRUE(nError == 33 || nError == 34 || nError == 210) << what << ": error " << nError;
        if (k == 0) {
            EXPECT_EQ(FileHash(disk), FileHash(m_pristine)) << what << ": the disk changed";
        }
        Judge(disk, what);
        std::filesystem::remove(disk);
    }
}

TEST_P(NtfsResizeCut, AFailedBootSectorWriteLeavesTheOldVolume)
{
    int nError = 0;
    bool bOk = true;
    auto disk = Run(-1, &nError, &bOk, nullptr, kStart);
    EXPECT_FALSE(bOk);
    EXPECT_EQ(nError, 34);
    const std::vector<uint8_t> boot = zxtest::ReadAt(disk, kStart * m_v.nSector, 512);
    EXPECT_EQ(static_cast<int64_t>(GetLe64(boot.data() + 40)), m_nOld - 1);
    Judge(disk, "boot sector write failed");
}

const CutCase kCutCases[] = {{"shrink", false, false}, {"shrink_mft_high", false, true}, {"grow", true, false}};

INSTANTIATE_TEST_SUITE_P(Resize, NtfsResizeCut, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.pszName); });

} // namespace
