// The surface test's reading, over a reader that knows its bad sectors and
// over image disks with injected read faults.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "diskimage.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"
#include "uimodel/surfacescan.h"

using namespace uim;

namespace {

struct FakeSurface {
    std::set<int64_t> bad;
    std::set<int64_t> flakyBlocks;   // first sectors of block reads that fail once all is well
    std::vector<std::pair<int64_t, int32_t>> reads;
    int64_t nStopAtSector = -1;      // a single-sector read of it asks for a stop
    CSurfaceScanShared* pShared = nullptr;
    std::vector<int64_t> positions;

    SurfaceReadFn Reader()
    {
        return [this](int64_t nSector, int32_t nCount, uint8_t*) {
            reads.emplace_back(nSector, nCount);
            if (pShared)
                positions.push_back(pShared->Position());
            if (nCount == 1 && nSector == nStopAtSector)
                pShared->RequestStop();
            if (nCount > 1 && flakyBlocks.count(nSector))
                return false;
            for (int64_t s = nSector; s < nSector + nCount; ++s)
                if (bad.count(s))
                    return false;
            return true;
        };
    }
};

} // namespace

TEST(SurfaceScan, ReadsAndBadSectors)
{
    struct Case {
        const char* name;
        int64_t start, sectors;
        uint32_t bps;
        bool quick;
        std::set<int64_t> bad;
        std::set<int64_t> flaky;
        std::vector<int64_t> found;
    };
    const Case cases[] = {
        {"two bad sectors in one block", 2048, 1000, 512, false, {2100, 2101}, {}, {2100, 2101}},
        {"a bad sector in the tail", 2048, 1000, 512, false, {3047}, {}, {3047}},
        {"a block that fails while its sectors read: nothing bad", 2048, 1000, 512, false, {}, {2048 + 128}, {}},
        {"smaller than a block", 63, 100, 512, false, {63, 162}, {}, {63, 162}},
        {"4096-byte sectors: 16 to a block", 256, 100, 4096, false, {256 + 17}, {}, {256 + 17}},
        // 1 GiB quick: blocks of 128 sectors with gaps of 128 between them.
        {"quick: a bad sector in a gap is never read", 0, 2097152, 512, true, {200}, {}, {}},
        {"quick: one in a read block is found", 0, 2097152, 512, true, {300}, {}, {300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSurface disk;
        disk.bad = c.bad;
        disk.flakyBlocks = c.flaky;
        CSurfaceScanShared shared;
        disk.pShared = &shared;
        const SurfacePlan plan = PlanSurfaceScan(c.sectors, c.bps, c.quick);
        EXPECT_EQ(RunSurfaceScan(plan, c.start, disk.Reader(), shared), SurfaceScan_Completed);
        EXPECT_EQ(shared.TakeBad(), c.found);
        EXPECT_TRUE(shared.TakeBad().empty());
        EXPECT_EQ(shared.BadCount(), static_cast<int64_t>(c.found.size()));
        EXPECT_EQ(shared.Position(), c.sectors);
        int64_t nPrev = 0;
        for (int64_t p : disk.positions) {
            EXPECT_GE(p, nPrev);
            nPrev = p;
        }
        for (auto [s, n] : disk.reads) {
            EXPECT_GE(s, c.start);
            EXPECT_LE(s + n, c.start + c.sectors);
            EXPECT_LE(static_cast<int64_t>(n) * c.bps, 65536);
        }
    }
}

TEST(SurfaceScan, StopDuringReread)
{
    FakeSurface disk;
    disk.bad = {2100};
    disk.nStopAtSector = 2110;
    CSurfaceScanShared shared;
    disk.pShared = &shared;
    const SurfacePlan plan = PlanSurfaceScan(100000, 512, false);
    EXPECT_EQ(RunSurfaceScan(plan, 2048, disk.Reader(), shared), SurfaceScan_Stopped);
    // The re-read ended after the sector during which the stop came.
    EXPECT_EQ(disk.reads.back(), (std::pair<int64_t, int32_t>{2110, 1}));
    EXPECT_EQ(shared.Position(), 2110 - 2048 + 1);
    EXPECT_EQ(shared.TakeBad(), std::vector<int64_t>{2100});
    // A new start clears the last scan's results.
    shared.Reset();
    EXPECT_EQ(shared.BadCount(), 0);
    EXPECT_EQ(shared.Position(), 0);
    EXPECT_TRUE(shared.TakeBad().empty());
}

TEST(SurfaceScan, ImageDiskWithFaults)
{
    zxtest::TempDir dir;
    const auto img512 = dir / "a.img";
    const auto img4k = dir / "b.img";
    zxtest::MakeImage(img512, 512, 8192);
    zxtest::MakeImage(img4k, 4096, 2048);
    const zxtest::ImageDiskList disks(zxtest::DiskEntry(img512) + L";" + zxtest::DiskEntry(img4k, "sector=4096"));
    PlatInjectFault(0, 3000, 2, PlatFaultReadError);
    PlatInjectFault(0, 5000, 1, PlatFaultReadShort);   // a read cut short hides nothing
    PlatInjectFault(0, 8191, 1, PlatFaultReadTorn);
    PlatInjectFault(1, 100, 1, PlatFaultReadError);
    PlatInjectFault(1, 2000, 1, PlatFaultReadError);   // outside the target
    CSurfaceScanShared shared;
    SurfacePlan plan;
    EXPECT_EQ(RunSurfaceScanOnDisk(0, 0, 8192, false, shared, &plan), SurfaceScan_Completed);
    EXPECT_EQ(plan.nBlockSectors, 128);
    EXPECT_EQ(shared.TakeBad(), (std::vector<int64_t>{3000, 3001, 5000, 8191}));
    shared.Reset();
    EXPECT_EQ(RunSurfaceScanOnDisk(1, 64, 1000, false, shared, &plan), SurfaceScan_Completed);
    EXPECT_EQ(plan.nBlockSectors, 16);
    EXPECT_EQ(shared.TakeBad(), std::vector<int64_t>{100});
    shared.Reset();
    EXPECT_EQ(RunSurfaceScanOnDisk(5, 0, 100, false, shared, &plan), SurfaceScan_NoDisk);
}

TEST(SurfaceScan, StopWhileTheDiskStalls)
{
    zxtest::TempDir dir;
    const auto img = dir / "a.img";
    zxtest::MakeImage(img, 512, 8192);
    const zxtest::ImageDiskList disks(zxtest::DiskEntry(img));
    PlatInjectFault(0, 4000, 1, PlatFaultReadHeld);
    CSurfaceScanShared shared;
    SurfaceScanEnd eEnd = SurfaceScan_Completed;
    std::thread worker([&] { eEnd = RunSurfaceScanOnDisk(0, 0, 8192, false, shared, nullptr); });
    // The window asks for a stop while the worker is inside the stalled read;
    // nothing it does waits for the worker.
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (PlatGetHeldReadCount() == 0 && std::chrono::steady_clock::now() < tEnd)
        std::this_thread::yield();
    ASSERT_EQ(PlatGetHeldReadCount(), 1u);
    shared.RequestStop();
    EXPECT_LT(shared.Position(), 4000);
    PlatClearFaults();
    worker.join();
    EXPECT_EQ(eEnd, SurfaceScan_Stopped);
    EXPECT_EQ(shared.Position(), 4096);   // the block the stop came in was finished
    EXPECT_EQ(shared.BadCount(), 0);
}
