// The FAT32 relocation engines where no outside tool is needed: the layouts
// the rules compute, and every refusal, which must leave the disk unwritten.
#include "fat/fatcpyex.h"
#include "fat/fatresize.h"
#include "fat/quickmovefat.h"
#include "fatmovetest.h"
#include "platform/clock.h"

using namespace fattest;
using namespace fatmovetest;

namespace {

struct LayoutRow {
    const char* pszName;
    uint64_t nNewSectors;
    uint32_t nNewSpc;
    uint32_t nFat;
    int64_t nDelta;
    uint32_t nReserved;
    uint32_t nShiftDown;
    uint32_t nShiftUp;
    uint32_t nZoneEnd;
    uint32_t nBound;      // 0: not pinned
    const char* pszCase;
    uint64_t nWrite;      // the boot sector's total when the FAT falls short of the size; 0: the size
};

// A volume of 67,108,864 sectors of 512 bytes, 64 sectors per cluster, 32
// reserved sectors and two FATs of 8,190 sectors.
const LayoutRow kLayouts[] = {
    // 12,285 FAT sectors hold 1,572,480 entries, one short of the 1,572,479
    // clusters the size gives: the volume ends a cluster early.
    {"grown", 100663296, 64, 12285, 8190, 34, 128, 0, 130, 1572481, "Extend FAT32 and Increase FAT Table.",
     100663196},
    {"shrunk", 33554432, 64, 4096, -8188, 92, 0, 127, 0, 524033, "Shrink FAT32 and Decrease FAT Table.", 0},
    {"grown by 64 sectors", 67108864 + 64, 64, 8191, 2, 94, 1, 0, 3, 0, "Extend FAT32 and Increase FAT Table.", 0},
    {"grown, 128 per cluster", 100663296, 128, 6145, -4090, 154, 0, 62, 0, 1572608,
     "Extend FAT32 and Decrease FAT Table.", 0},
    {"shrunk, 32 per cluster", 33554432, 32, 8188, -4, 36, 0, 0, 0, 0, "Shrink FAT32 and Decrease FAT Table.",
     33554396},
};

FatResizeGeometry WorkedGeometry(uint64_t nNew, uint32_t nNewSpc)
{
    FatResizeGeometry g;
    g.nOldSectors = 67108864;
    g.nNewSectors = nNew;
    g.nOldSpc = 64;
    g.nNewSpc = nNewSpc;
    g.nBytesPerSector = 512;
    g.nReserved = 32;
    g.nNumFats = 2;
    g.nOldFatSectors = 8190;
    return g;
}

// Every call of the tick count moves the clock by a second, so every
// once-a-second poll of the engines comes at once.
class TickingClock : public CManualClock {
public:
    uint64_t GetTickCount64() override
    {
        Advance(1000);
        return CManualClock::GetTickCount64();
    }
};

class ScopedClock {
public:
    explicit ScopedClock(IPlatClock* p) { m_pPrev = PlatSetClock(p); }
    ~ScopedClock() { PlatSetClock(m_pPrev); }

private:
    IPlatClock* m_pPrev;
};

bool LastStatusStarts(const MoveProgress& p, const std::wstring& s)
{
    return !p.vecStages.empty() && p.vecStages.back().rfind(s, 0) == 0;
}

} // namespace

TEST(FatResizeLayoutTable, WorkedLayouts)
{
    for (const LayoutRow& row : kLayouts) {
        SCOPED_TRACE(row.pszName);
        FatResizeLayout l;
        int nCode = 0;
        ASSERT_TRUE(ComputeResizeLayout(WorkedGeometry(row.nNewSectors, row.nNewSpc), &l, &nCode)) << nCode;
        EXPECT_EQ(l.nNewFatSectors, row.nFat);
        EXPECT_EQ(l.nDelta, row.nDelta);
        EXPECT_EQ(l.nNewReserved, row.nReserved);
        EXPECT_EQ(l.nShiftDown, row.nShiftDown);
        EXPECT_EQ(l.nShiftUp, row.nShiftUp);
        EXPECT_EQ(l.nZoneEnd, row.nZoneEnd);
        if (row.nZoneEnd) {
            EXPECT_EQ(l.nZoneStart, 2u);
        }
        if (row.nBound) {
            EXPECT_EQ(l.nClusterBound, row.nBound);
        }
        EXPECT_STREQ(l.pszCase, row.pszCase);
        EXPECT_EQ(l.nWriteSectors, row.nWrite ? row.nWrite : row.nNewSectors);
        // The FAT holds an entry for every cluster of the new volume, and no
        // destination lies past the last of them.
        const uint64_t nMeta = l.nNewReserved + 2ull * l.nNewFatSectors;
        EXPECT_EQ(l.nNewClusters, (l.nWriteSectors - nMeta) / row.nNewSpc);
        EXPECT_LE(l.nNewClusters + 2, static_cast<uint64_t>(l.nNewFatSectors) * 512 / 4);
        EXPECT_LE(l.nUsableBound, l.nClusterBound);
    }
    // The copy of the grown example from sector 2,048 of one disk to sector
    // 200,000,000 of another: old cluster 2 lies at 18,460 and 200,016,412,
    // and old cluster 130, the first one kept, at partition sector 24,604
    // on both sides, where the new data area begins.
    FatResizeLayout l;
    int nCode = 0;
    ASSERT_TRUE(ComputeResizeLayout(WorkedGeometry(100663296, 64), &l, &nCode));
    const uint64_t nOldData = 32 + 2 * 8190;
    EXPECT_EQ(2048 + nOldData, 18460u);
    EXPECT_EQ(200000000 + nOldData, 200016412u);
    EXPECT_EQ((130 - 2) * 64 + nOldData, 24604u);
    EXPECT_EQ(l.nNewReserved + 2ull * l.nNewFatSectors, 24604u);

    // Refused layouts: the cluster size the wrong way, a total past 32 bits,
    // a cluster count FAT32 cannot have.
    struct Refusal {
        uint64_t nNew;
        uint32_t nSpc;
        int nCode;
    };
    const Refusal kRefused[] = {
        {100663296, 32, FATRS_ERR_PARAM},
        {33554432, 128, FATRS_ERR_PARAM},
        {uint64_t(1) << 32, 128, FATRS_ERR_TOTAL_SECTORS},
        {2000000, 64, FATRS_ERR_CLUSTERS},
    };
    for (const Refusal& r : kRefused) {
        SCOPED_TRACE(std::to_string(r.nNew) + "/" + std::to_string(r.nSpc));
        EXPECT_FALSE(ComputeResizeLayout(WorkedGeometry(r.nNew, r.nSpc), &l, &nCode));
        EXPECT_EQ(nCode, r.nCode);
    }
}

TEST(FatRelocRefusals, RefusedRunsWriteNothing)
{
    struct Row {
        const char* pszName;
        const char* pszFixture;
        std::function<int(const MoveFixture&, MoveProgress&)> fnRun;
        int nResult;
        int nCode;
    };
    auto resize = [](uint64_t nNew, uint32_t nNewSpc, int32_t bCopy = 0, uint64_t nDst = 0) {
        return [=](const MoveFixture& fx, MoveProgress& progress) {
            FatResizeParam p{};
            p.nStartSector = 2048;
            p.nOldTotalSectors = fx.nTotal;
            p.nNewTotalSectors = nNew;
            p.nOldSecPerClus = static_cast<uint16_t>(fx.nSpc);
            p.nNewSecPerClus = static_cast<uint16_t>(nNewSpc);
            p.bCopy = bCopy;
            p.nDstStartSector = nDst;
            return GetObjectFat()->FatResize(&p, &progress, 0);
        };
    };
    auto quick = [](int64_t nShift, uint32_t nSpc) {
        return [=](const MoveFixture& fx, MoveProgress& progress) {
            FatQuickMoveParam p{};
            p.nOldStartSector = 2048;
            p.nNewStartSector = static_cast<uint64_t>(2048 + nShift);
            p.nTotalSectors = fx.nTotal;
            p.nSecPerClus = static_cast<uint16_t>(nSpc);
            return GetObjectFat()->FatQuickMove(&p, &progress, 0);
        };
    };
    const std::vector<Row> rows = {
        {"FAT16 resized", "mv-fat16", resize(80000, 4), 0, FATRS_ERR_NOT_FAT32},
        {"grown to smaller clusters", "rs-fat32-spc2", resize(400000, 1), 0, FATRS_ERR_PARAM},
        {"shrunk to larger clusters", "mv-fat32", resize(150000, 2), 0, FATRS_ERR_PARAM},
        {"past 32-bit totals", "mv-fat32", resize(uint64_t(1) << 32, 64), 0, FATRS_ERR_TOTAL_SECTORS},
        {"too few clusters for FAT32", "mv-fat32", resize(60000, 1), 0, FATRS_ERR_CLUSTERS},
        {"same size", "mv-fat32", resize(163840, 1), 1, 0},
        {"copy over its own source", "mv-fat32", resize(150000, 1, 1, 2048 + 1000), 0, FATRS_ERR_PARAM},
        {"quick move by half a cluster", "rs-fat32-spc2", quick(1, 2), 0, FATRS_ERR_PARAM},
        {"quick move to the same start", "mv-fat32", quick(0, 1), 1, 0},
    };
    zxtest::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        const MoveFixture fx = GetMoveFixture(row.pszFixture);
        PlaceVolume(dir / "d.img", fx, 2048, 2048 + fx.nTotal + 64);
        Disks disks({DiskEntry(dir / "d.img")});
        // Refusals come before any read: a read would fail here.
        const bool bNoRead = row.nCode == FATRS_ERR_PARAM && std::string(row.pszName).rfind("quick", 0) == 0;
        if (bNoRead)
            PlatInjectFault(0, 0, INT64_MAX / 1024, PlatFaultReadError);
        CaptureLog log;
        MoveProgress progress;
        EXPECT_EQ(row.fnRun(fx, progress), row.nResult) << log.All();
        EXPECT_EQ(progress.GetErrorCode(), row.nCode) << log.All();
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
    }
}

TEST(FatRelocRefusals, CancelDuringScanOrAnalysisWritesNothing)
{
    TickingClock clock;
    ScopedClock scoped(&clock);
    const MoveFixture fx = GetMoveFixture("mv-fat32");
    zxtest::TempDir dir;
    for (const wchar_t* pszStage : {L"Filesystem Scanning", L"Filesystem Analysing"}) {
        for (int nEngine = 0; nEngine < 3; ++nEngine) {
            SCOPED_TRACE(std::to_string(nEngine));
            PlaceVolume(dir / "d.img", fx, 2048, 2048 + 400000);
            zxtest::MakeSparseFile(dir / "e.img", 400000 * 512);
            Disks disks({DiskEntry(dir / "d.img"), DiskEntry(dir / "e.img")});
            MoveProgress progress;
            progress.fnCancel = [&](MoveProgress& p) { return LastStatusStarts(p, pszStage); };
            int nResult = 0;
            if (nEngine < 2) {
                FatResizeParam p{};
                p.nStartSector = 2048;
                p.nOldTotalSectors = fx.nTotal;
                p.nNewTotalSectors = 120000;
                p.nOldSecPerClus = p.nNewSecPerClus = 1;
                p.bCopy = nEngine;
                p.nDstDiskIndex = 1;
                p.nDstStartSector = 100;
                nResult = GetObjectFat()->FatResize(&p, &progress, 0);
            } else {
                FatQuickMoveParam p{};
                p.nOldStartSector = 2048;
                p.nNewStartSector = 2048 + 5000;
                p.nTotalSectors = fx.nTotal;
                p.nSecPerClus = 1;
                nResult = GetObjectFat()->FatQuickMove(&p, &progress, 0);
            }
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(progress.GetErrorCode(), FATRS_ERR_CANCELLED);
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
            EXPECT_EQ(PlatGetWriteCount(1), 0u);
        }
    }
}
