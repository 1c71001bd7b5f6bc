#include <gtest/gtest.h>

#include <vector>

#include "engine/winsvc/winchk.h"
#include "ondisk/lebytes.h"
#include "uimodel/surfaceplan.h"

using namespace uim;

TEST(SurfacePlan, QuickAndFullLayouts)
{
    struct Case {
        const char* name;
        int64_t N;
        uint32_t b;
        bool quick;
        bool planQuick;
        int64_t k, m, n, r, g;
    };
    const Case cases[] = {
        {"1 TB disk, quick", 1953525168, 512, true, true, 1863, 1048591, 8192, 0, 238339},
        {"1 TB disk, full", 1953525168, 512, false, false, 1863, 0, 15261915, 48, 0},
        {"1 TB of 4096-byte sectors, quick", 244190646, 4096, true, true, 1863, 131073, 8192, 0, 29792},
        {"1 GiB exactly: quick reads half", 2097152, 512, true, true, 2, 1048576, 8192, 0, 128},
        {"just under 1.5 GiB: quick reads just under 768 MiB", 3145727, 512, true, true, 2, 1572863, 12287, 0, 128},
        {"one sector under 1 GiB: quick equals full", 2097151, 512, true, false, 1, 0, 16383, 127, 0},
        {"smaller than one block: one tail read", 100, 512, true, false, 0, 0, 0, 100, 0},
        {"not a multiple of the block", 1000, 512, false, false, 0, 0, 7, 104, 0},
        {"4096-byte sectors: 16 per block", 1000, 4096, false, false, 0, 0, 62, 8, 0},
        {"unknown sector size counts as 512", 1000, 0, false, false, 0, 0, 7, 104, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfacePlan p = PlanSurfaceScan(c.N, c.b, c.quick);
        EXPECT_EQ(p.bQuick, c.planQuick);
        EXPECT_EQ(p.nQuickUnits, c.k);
        if (c.planQuick) {
            EXPECT_EQ(p.nQuickSectors, c.m);
        }
        EXPECT_EQ(p.nBlocks, c.n);
        EXPECT_EQ(p.nTail, c.r);
        EXPECT_EQ(p.nGap, c.g);
        // Every read stays inside the target and the reads never overlap.
        const int64_t d = p.nBlockSectors;
        if (p.nBlocks > 0) {
            EXPECT_LE(SurfaceBlockFirst(p, p.nBlocks - 1) + d, c.N);
            EXPECT_EQ(SurfaceBlockPos(p, p.nBlocks - 1), SurfaceBlockFirst(p, p.nBlocks - 1) + d);
        }
        if (!p.bQuick) {
            EXPECT_EQ(p.nBlocks * d + p.nTail, c.N);
        } else {
            EXPECT_GE(p.nBlocks * d, c.N / p.nQuickUnits - d);
        }
    }
}

TEST(SurfacePlan, PositionsAndPercent)
{
    const SurfacePlan p = PlanSurfaceScan(1953525168, 512, true);
    EXPECT_EQ(SurfaceBlockFirst(p, 0), 0);
    EXPECT_EQ(SurfaceBlockPos(p, 0), 128);
    EXPECT_EQ(SurfaceBlockFirst(p, 1), 128 + 238339);
    EXPECT_EQ(SurfaceBlockPos(p, 1), 2 * 128 + 238339);
    EXPECT_EQ(SurfacePercent(SurfaceBlockPos(p, 4095), 1953525168), 49);
    EXPECT_EQ(SurfacePercent(1953525168, 1953525168), 100);
    EXPECT_EQ(SurfacePercent(1953525167, 1953525168), 99);
    EXPECT_EQ(SurfacePercent(5, 0), 0);
}

TEST(SurfacePlan, MapCellsAndTexts)
{
    // 64 columns of 7 pixels and 57 rows of 5 in the dialog's map: the label
    // must name the sectors of one of these cells, not of some other count.
    EXPECT_EQ(SurfaceMapCells(kSurfaceMapWidth, kSurfaceMapHeight), 64 * 57);
    EXPECT_EQ(SurfaceMapCells(8, 6), 1);
    EXPECT_EQ(SurfaceMapCells(0, 0), 1);
    const int nCells = SurfaceMapCells(kSurfaceMapWidth, kSurfaceMapHeight);
    EXPECT_EQ(SurfaceCellBytes(1953525168, 512, nCells), uint64_t{1953525168 / 3648} * 512);
    EXPECT_EQ(SurfaceCellBytes(3647, 512, nCells), 0u);
    EXPECT_EQ(SurfaceCellBytes(3648 * 2, 4096, nCells), 8192u);

    EXPECT_EQ(SurfaceRemainingSeconds(100, 1000, 0), -1);
    EXPECT_EQ(SurfaceRemainingSeconds(100, 1000, 10), 90);
    EXPECT_EQ(SurfaceRemainingSeconds(5, 1000, 10), 995);   // a rate under 1 counts as 1
    const std::pair<int64_t, int> intervals[] = {{0, 1},    {59, 1},    {60, 5},    {599, 5}, {600, 10},
                                                 {1199, 10}, {1200, 15}, {1799, 15}, {1800, 30}};
    for (auto [r, s] : intervals)
        EXPECT_EQ(SurfaceEtaInterval(r), s) << r;
}

TEST(SurfacePlan, LegendPlaceByDpi)
{
    struct Case {
        int nDpi, x, y;
    };
    const Case cases[] = {{96, 516, 43}, {120, 591, 53}, {144, 774, 65}, {192, 1032, 86}, {0, 516, 43}};
    for (const Case& c : cases) {
        const SurfacePoint pt = SurfaceLegendOrigin(c.nDpi);
        EXPECT_EQ(pt.x, c.x) << c.nDpi;
        EXPECT_EQ(pt.y, c.y) << c.nDpi;
    }
}

TEST(CheckRecord, WhatTheDialogShows)
{
    auto record = [](uint32_t kind, uint32_t overall, uint32_t stage, uint32_t errors) {
        std::vector<uint8_t> rec(winchkrec::kSize, 0);
        PutLe32(rec.data() + winchkrec::kState, kind);
        PutLe32(rec.data() + winchkrec::kTotal, overall);
        PutLe32(rec.data() + winchkrec::kPercent, stage);
        PutLe32(rec.data() + winchkrec::kProblems, errors);
        return ReadCheckRecord(rec.data());
    };
    struct Case {
        const char* name;
        CheckRecordFields rec;
        bool repair;
        CheckRecordAct act;
        int overall, stage;
        bool full;
        const wchar_t* result;
        const wchar_t* title;
        bool ask;
    };
    const Case cases[] = {
        {"a message line", record(0, 0, 0, 0), false, CheckAct_Line, 0, 0, false, nullptr, nullptr, false},
        {"progress", record(1, 42, 7, 0), false, CheckAct_Progress, 42, 7, false, nullptr, nullptr, false},
        {"150 % shows 99", record(1, 150, 150, 0), false, CheckAct_Progress, 99, 99, false, nullptr, nullptr, false},
        {"exactly 100 while running", record(1, 100, 100, 0), false, CheckAct_Progress, 100, 100, false, nullptr,
         nullptr, false},
        {"a negative percent shows 0", record(1, 0xFFFFFFFF, 3, 0), false, CheckAct_Progress, 0, 3, false, nullptr,
         nullptr, false},
        {"finished clean", record(2, 100, 100, 0), false, CheckAct_Finished, 100, 100, true, L"0796", nullptr, false},
        {"finished clean after a repair", record(2, 100, 100, 0), true, CheckAct_Finished, 100, 100, true, L"0796",
         L"1054", false},
        {"finished with errors", record(2, 100, 100, 1), false, CheckAct_Finished, 100, 100, true, L"0797", nullptr,
         true},
        {"finished below 100 leaves the bars", record(2, 80, 10, 0), false, CheckAct_Finished, 0, 0, false, L"0796",
         nullptr, false},
        {"unknown kind", record(7, 50, 50, 0), false, CheckAct_None, 0, 0, false, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckRecordStep s = StepOfCheckRecord(c.rec, c.repair);
        EXPECT_EQ(s.eAct, c.act);
        EXPECT_EQ(s.nOverall, c.overall);
        EXPECT_EQ(s.nStage, c.stage);
        EXPECT_EQ(s.bFull, c.full);
        EXPECT_EQ(s.pszResultKey ? std::wstring(s.pszResultKey) : L"", c.result ? std::wstring(c.result) : L"");
        EXPECT_EQ(s.pszTitleKey ? std::wstring(s.pszTitleKey) : L"", c.title ? std::wstring(c.title) : L"");
        EXPECT_EQ(s.bAskRepair, c.ask);
    }
}

TEST(SurfacePlan, ClockAndSpeed)
{
    EXPECT_EQ(SurfaceClockText(0), L"00:00:00");
    EXPECT_EQ(SurfaceClockText(59), L"00:00:59");
    EXPECT_EQ(SurfaceClockText(3661), L"01:01:01");
    EXPECT_EQ(SurfaceClockText(100 * 3600 + 5), L"100:00:05");
    EXPECT_EQ(SurfaceClockText(-3), L"00:00:00");
    EXPECT_EQ(SurfaceSpeedBytes(1000, 0, 512), -1);   // the first second shows "---"
    EXPECT_EQ(SurfaceSpeedBytes(1001, 2, 512), 500 * 512);
    EXPECT_EQ(SurfaceSpeedBytes(16, 1, 4096), 65536);
}
