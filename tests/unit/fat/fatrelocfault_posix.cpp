// What a failing disk leaves behind a FAT32 resize: a read or write that
// fails while the data moves, or a cut (every write after the Nth fails, as
// at power loss), leaves the old volume whole; a failure from the entry
// update on leaves it marked dirty with its old reserved area; a volume too
// full for the plan is refused before anything is written.
#include "fat/fatresize.h"
#include "fatmovejudge.h"

using namespace fattest;
using namespace fatmovetest;

namespace {

constexpr uint64_t kStart = 2048;

struct Geometry {
    uint32_t nReserved;
    uint32_t nFat;
    uint32_t nSpc;
    int64_t DataStart() const { return static_cast<int64_t>(kStart + nReserved + 2ull * nFat); }
    int64_t ClusterSector(int64_t c) const { return DataStart() + (c - 2) * nSpc; }
};

Geometry GeometryOf(const fs::path& disk)
{
    FatDbrInfo info{};
    const std::vector<uint8_t> boot = BootSector(disk, kStart);
    EXPECT_EQ(FatReadDbr(boot.data(), &info), 1);
    return {info.nReservedSectors, info.nSectorsPerFat, info.nSecPerClus};
}

FatResizeParam Param(const MoveFixture& fx, uint64_t nNew, uint32_t nNewSpc)
{
    FatResizeParam p{};
    p.nStartSector = kStart;
    p.nOldTotalSectors = fx.nTotal;
    p.nNewTotalSectors = nNew;
    p.nOldSecPerClus = static_cast<uint16_t>(fx.nSpc);
    p.nNewSecPerClus = static_cast<uint16_t>(nNewSpc);
    return p;
}

// The plan of a resize without changing anything: every write fails, so the
// run stops at its first write, right after the analysis.
void DryRun(const fs::path& disk, FatResizeEngine& engine, const FatResizeParam& p)
{
    Disks disks({DiskEntry(disk)});
    PlatInjectFault(0, 0, INT64_MAX / 1024, PlatFaultWriteError);
    CaptureLog log;
    MoveProgress progress;
    EXPECT_FALSE(engine.Resize(p, &progress));
    EXPECT_EQ(progress.GetErrorCode(), FATRS_ERR_WRITE) << log.All();
}

std::vector<uint8_t> Head(const fs::path& disk, const Geometry& g)
{
    return zxtest::ReadAt(disk, kStart * 512, static_cast<size_t>(g.DataStart() - kStart) * 512);
}

} // namespace

TEST(FatResizeFaults, FailuresLeaveTheOldVolumeOrADirtyMark)
{
    // Nearly full: shrunk, the files past the new end move into the gaps.
    const MoveFixture fx = GetMoveFixture("rs-fat32-full");
    const uint64_t nNew = 115000;
    zxtest::TempDir dir;
    const fs::path disk = dir / "d.img";
    PlaceVolume(disk, fx, kStart, kStart + fx.nTotal + 64);
    const Geometry g = GeometryOf(disk);
    const std::vector<uint8_t> head = Head(disk, g);
    FatResizeEngine plan;
    DryRun(disk, plan, Param(fx, nNew, 1));
    ASSERT_FALSE(plan.GetScatterMoves().empty());
    const ScatterMove& first = plan.GetScatterMoves().front();
    FatResizeLayout l;
    {
        FatResizeGeometry geo{fx.nTotal, nNew, 1, 1, 512, g.nReserved, 2, g.nFat};
        int nCode = 0;
        ASSERT_TRUE(ComputeResizeLayout(geo, &l, &nCode));
    }
    const int64_t nRootSector = g.ClusterSector(2);

    struct Row {
        const char* pszName;
        std::function<void()> fnFault;
        int nCode;
        bool bOldWhole;   // the old volume passes fsck, clean, with every file
    };
    const std::vector<Row> rows = {
        {"read fails in a relocated cluster",
         [&] { PlatInjectFault(0, g.ClusterSector(first.sourceStart), 1, PlatFaultReadError); }, FATRS_ERR_READ, true},
        {"write fails in the data move",
         [&] { PlatInjectFault(0, g.ClusterSector(first.dests[0].nStart), 1, PlatFaultWriteError); },
         FATRS_ERR_WRITE, true},
        {"cut after the dirty mark and one data write", [&] { PlatInjectCut(3); }, FATRS_ERR_WRITE, true},
        {"write fails in the entry update", [&] { PlatInjectFault(0, nRootSector, 1, PlatFaultWriteError); },
         FATRS_ERR_WRITE, false},
        {"write fails in a FAT window",
         [&] { PlatInjectFault(0, static_cast<int64_t>(kStart + l.nNewReserved + 1), 1, PlatFaultWriteError); },
         FATRS_ERR_WRITE, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        PlaceVolume(disk, fx, kStart, kStart + fx.nTotal + 64);
        int nResult = 0;
        MoveProgress progress;
        CaptureLog log;
        {
            Disks disks({DiskEntry(disk)});
            row.fnFault();
            FatResizeParam p = Param(fx, nNew, 1);
            nResult = GetObjectFat()->FatResize(&p, &progress, 0);
        }
        EXPECT_EQ(nResult, 0);
        EXPECT_EQ(progress.GetErrorCode(), row.nCode) << log.All();
        std::vector<uint8_t> now = Head(disk, g);
        const bool bCut = std::string(row.pszName).rfind("cut", 0) == 0;
        if (row.bOldWhole && !bCut) {
            // Reserved area and FATs as they were, the dirty mark taken back.
            EXPECT_EQ(now, head);
            ExpectSameVolume(disk, kStart, fx.nTotal, fx, dir);
            continue;
        }
        // Marked dirty in both boot sectors; the reserved area not rewritten.
        EXPECT_EQ(now[fatdbr::kDirty32] & 1, 1);
        EXPECT_EQ(now[6 * 512 + fatdbr::kDirty32] & 1, 1);
        now[fatdbr::kDirty32] = head[fatdbr::kDirty32];
        now[6 * 512 + fatdbr::kDirty32] = head[6 * 512 + fatdbr::kDirty32];
        if (bCut) {
            // The cut came in the data move: everything else is as it was.
            EXPECT_EQ(now, head);
            EXPECT_EQ(TreeOf(disk, kStart), ReadTreeFile(fx));
        } else {
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + g.nReserved * 512, head.begin()));
        }
    }
}

TEST(FatResizeFaults, AFailureAfterAVacatedClusterWasReusedLeavesTheVolumeDirty)
{
    // Nearly full, its free space in pieces: grown to two sectors per
    // cluster, the groups that must line up run out of free pairs and take
    // clusters that earlier groups vacated.
    const MoveFixture fx = GetMoveFixture("rs-fat32-full");
    const uint64_t nNew = 137216;
    zxtest::TempDir dir;
    const fs::path disk = dir / "d.img";
    PlaceVolume(disk, fx, kStart, kStart + nNew + 64);
    const Geometry g = GeometryOf(disk);
    const std::vector<uint8_t> head = Head(disk, g);
    FatResizeEngine plan;
    DryRun(disk, plan, Param(fx, nNew, 2));
    const std::vector<GatherMove>& moves = plan.GetGatherMoves();
    const auto reuse = std::find_if(moves.begin(), moves.end(), [](const GatherMove& m) { return m.bReusesVacated; });
    ASSERT_NE(reuse, moves.end());
    ASSERT_LT(reuse - moves.begin() + 1, static_cast<std::ptrdiff_t>(moves.size()));

    Disks disks({DiskEntry(disk)});
    PlatInjectFault(0, g.ClusterSector(moves.back().destCluster), 1, PlatFaultWriteError);
    CaptureLog log;
    MoveProgress progress;
    FatResizeEngine engine;
    EXPECT_FALSE(engine.Resize(Param(fx, nNew, 2), &progress));
    EXPECT_EQ(progress.GetErrorCode(), FATRS_ERR_WRITE);
    EXPECT_TRUE(engine.HasReusedVacated());
    std::vector<uint8_t> now = Head(disk, g);
    EXPECT_EQ(now[fatdbr::kDirty32] & 1, 1);
    EXPECT_EQ(now[6 * 512 + fatdbr::kDirty32] & 1, 1);
    // The old reserved area and FATs are still there: only the data moved.
    now[fatdbr::kDirty32] = head[fatdbr::kDirty32];
    now[6 * 512 + fatdbr::kDirty32] = head[6 * 512 + fatdbr::kDirty32];
    EXPECT_EQ(now, head);
}

TEST(FatResizeFaults, TooFragmentedForTheNewSizeByOneClusterIsRefused)
{
    // Nearly full: shrunk, the files past the new end move into the gaps.
    const MoveFixture fx = GetMoveFixture("rs-fat32-full");
    const uint64_t nNew = 115000;
    zxtest::TempDir dir;
    const fs::path disk = dir / "d.img";
    PlaceVolume(disk, fx, kStart, kStart + fx.nTotal + 64);
    const Geometry g = GeometryOf(disk);
    FatResizeEngine plan;
    DryRun(disk, plan, Param(fx, nNew, 1));
    const uint32_t nBound = plan.GetClusterBound();
    const uint64_t nToMove = plan.GetClustersToMove();
    ASSERT_GT(nToMove, 0u);
    // The free clusters below the bound, highest first.
    const std::vector<uint8_t> fat = zxtest::ReadAt(disk, (kStart + g.nReserved) * 512, static_cast<size_t>(nBound) * 4);
    std::vector<uint32_t> vecFree;
    for (uint32_t c = nBound - 1; c >= 2; --c)
        if (GetLe32(&fat[c * 4]) == 0)
            vecFree.push_back(c);
    ASSERT_GT(vecFree.size(), nToMove);
    SynthVolume v;
    v.nReserved = g.nReserved;
    v.nSectorsPerFat = g.nFat;
    for (const uint64_t nSpare : {uint64_t(0), uint64_t(0) - 1}) {
        SCOPED_TRACE(nSpare == 0 ? "exact fit" : "one cluster short");
        PlaceVolume(disk, fx, kStart, kStart + fx.nTotal + 64);
        // Lost clusters take the free space the moves do not need.
        const uint64_t nTake = vecFree.size() - nToMove - nSpare;
        for (uint64_t i = 0; i < nTake; ++i)
            SetFatEntry(disk, v, vecFree[i], 0x0FFFFFFF, kStart, true);
        Disks disks({DiskEntry(disk)});
        CaptureLog log;
        MoveProgress progress;
        FatResizeParam p = Param(fx, nNew, 1);
        const int nResult = GetObjectFat()->FatResize(&p, &progress, 0);
        if (nSpare == 0) {
            EXPECT_EQ(nResult, 1) << log.All();
            FatResizeLayout l;
            FatResizeGeometry geo{fx.nTotal, nNew, 1, 1, 512, g.nReserved, 2, g.nFat};
            int nCode = 0;
            ASSERT_TRUE(ComputeResizeLayout(geo, &l, &nCode));
            ExpectSameVolume(disk, kStart, l.nWriteSectors, fx, dir);
        } else {
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(progress.GetErrorCode(), FATRS_ERR_FRAGMENTED);
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
            ASSERT_NE(progress.GetLogText(), nullptr);
            EXPECT_NE(std::wstring(progress.GetLogText()).find(L"too much file fragment"), std::wstring::npos);
        }
    }
}
