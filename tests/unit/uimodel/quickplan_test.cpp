// The quick partition planner as tables: the first row's tier by disk size,
// the default plan's starts and sizes (512- and 4096-byte sectors, the MBR
// cap on a disk past 2 TiB, the EFI/reserved room in front), the preset in
// the plan and its fall-back, a typed size spread over the unlocked rows,
// the MBR primary boxes and the rows that can only be NTFS; and part.ini as
// the preset editor and the dialog read and write it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/fs/fstable.h"
#include "platform/profile.h"
#include "testenv.h"
#include "uimodel/quickplan.h"
#include "uimodel/quickpreset.h"

using namespace uim;

namespace {

constexpr uint64_t kQpGiB = uint64_t(1) << 30;
constexpr uint64_t kQpMiB = uint64_t(1) << 20;
constexpr uint64_t kQpTiB = uint64_t(1) << 40;

QuickDisk Disk(uint64_t nBytes, uint32_t nBps = 512)
{
    QuickDisk d;
    d.nBytesPerSector = nBps;
    d.nTotal = static_cast<int64_t>(nBytes / nBps);
    return d;
}

int64_t G(uint64_t n, uint32_t nBps = 512)
{
    return static_cast<int64_t>(n * kQpGiB / nBps);
}

// Rows in order, none over the next, each behind its predecessor by at least spt + 1.
void ExpectSound(const std::vector<QuickRow>& rows, const QuickDisk& d, const char* pszName)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_GT(rows[i].nSize, 0) << pszName << " row " << i;
        if (i > 0) {
            EXPECT_GE(rows[i].nStart, rows[i - 1].nStart + rows[i - 1].nSize + d.nSectorsPerTrack + 1)
                << pszName << " row " << i;
        }
    }
    ASSERT_FALSE(rows.empty()) << pszName;
    EXPECT_LE(rows.back().nStart + rows.back().nSize, d.nTotal) << pszName;
}

} // namespace

TEST(QuickPlan, FirstRowTiers)
{
    const std::pair<uint64_t, uint64_t> cases[] = {
        {60 * kQpGiB, 0},           {60 * kQpGiB + 512, 20 * kQpGiB}, {80 * kQpGiB, 20 * kQpGiB},
        {80 * kQpGiB + 512, 30 * kQpGiB}, {160 * kQpGiB, 30 * kQpGiB}, {320 * kQpGiB, 50 * kQpGiB},
        {500 * kQpGiB, 60 * kQpGiB},  {kQpTiB, 80 * kQpGiB},          {kQpTiB + 512, 100 * kQpGiB},
        {3 * kQpTiB, 100 * kQpGiB},
    };
    for (const auto& [nDisk, nFirst] : cases)
        EXPECT_EQ(QuickFirstRowBytes(nDisk), static_cast<int64_t>(nFirst)) << nDisk;
    EXPECT_EQ(QuickDefaultRowCount(250 * kQpGiB), 3);
    EXPECT_EQ(QuickDefaultRowCount(250 * kQpGiB + 512), 4);
    EXPECT_EQ(QuickDefaultRowCount(500 * kQpGiB), 4);
    EXPECT_EQ(QuickDefaultRowCount(500 * kQpGiB + 512), 5);
}

TEST(QuickPlan, DefaultPlans)
{
    struct Case {
        const char* pszName;
        uint64_t nDiskBytes;
        uint32_t nBps;
        int nRows;
        bool bGpt, bEsp;
        int64_t nFirstStart;   // sectors
        int64_t nFirstSize;    // sectors; -1: the share of the rows alike
        bool bStarts2048;      // later starts on multiples of 2048
    };
    const int64_t R512 = (227 * kQpMiB) / 512, R4k = (227 * kQpMiB) / 4096;
    const Case cases[] = {
        {"60 GiB, shared alike", 60 * kQpGiB, 512, 3, false, false, 2048, -1, true},
        {"just over 60 GiB", 60 * kQpGiB + 512, 512, 3, false, false, 2048, G(20), true},
        {"80 GiB", 80 * kQpGiB, 512, 4, false, false, 2048, G(20), true},
        {"2 TB", 2000000000000, 512, 5, true, false, 2048, G(100), true},
        {"one row takes it all", 100 * kQpGiB, 512, 1, false, false, 2048, 0, true},
        {"4096-byte sectors", 100 * kQpGiB, 4096, 4, false, false, 63, G(30, 4096), false},
        {"4096-byte sectors, shared", 40 * kQpGiB, 4096, 3, false, false, 63, -1, false},
        {"EFI and reserved room", 100 * kQpGiB, 512, 3, true, true, R512 + 2048, G(30), true},
        {"EFI and reserved room, shared", 50 * kQpGiB, 512, 3, true, true, R512 + 2048, -1, true},
        {"EFI and reserved room, 4096", 100 * kQpGiB, 4096, 3, true, true, R4k + 63, G(30, 4096), false},
        {"the box ignored on MBR", 100 * kQpGiB, 512, 3, false, true, 2048, G(30), true},
        {"ten rows", 500 * kQpGiB, 512, 10, false, false, 2048, G(60), true},
    };
    for (const Case& c : cases) {
        const QuickDisk d = Disk(c.nDiskBytes, c.nBps);
        QuickPlanInput in;
        in.nRows = c.nRows;
        in.bGpt = c.bGpt;
        in.bEspMsr = c.bEsp;
        QuickPlan plan = PlanQuickDefault(d, in);
        ASSERT_EQ(plan.rows.size(), static_cast<size_t>(c.nRows)) << c.pszName;
        EXPECT_EQ(plan.rows[0].nStart, c.nFirstStart) << c.pszName;
        const int64_t nGiB = G(1, c.nBps);
        if (c.nRows == 1) {
            EXPECT_EQ(plan.rows[0].nSize, d.nTotal - int64_t(2 * kQpMiB / c.nBps) - plan.rows[0].nStart) << c.pszName;
        } else if (c.nFirstSize >= 0) {
            EXPECT_EQ(plan.rows[0].nSize, c.nFirstSize) << c.pszName;
        }
        for (size_t i = 1; i < plan.rows.size(); ++i) {
            const QuickRow& p = plan.rows[i - 1];
            const int64_t nAfter = p.nStart + p.nSize + 64;
            // The first multiple of 2048 at or after the end plus 64 sectors; else right there.
            EXPECT_EQ(plan.rows[i].nStart, c.bStarts2048 ? (nAfter + 2047) / 2048 * 2048 : nAfter)
                << c.pszName << " row " << i;
        }
        for (size_t i = 0; i + 1 < plan.rows.size(); ++i)
            EXPECT_EQ(plan.rows[i].nSize % nGiB, 0) << c.pszName << " row " << i;
        // Rows shared alike: every row but the last the same size.
        if (c.nFirstSize < 0) {
            for (size_t i = 1; i + 1 < plan.rows.size(); ++i)
                EXPECT_EQ(plan.rows[i].nSize, plan.rows[0].nSize) << c.pszName;
        }
        EXPECT_EQ(plan.nReserve, c.bGpt && c.bEsp ? (c.nBps == 512 ? R512 : R4k) : 0) << c.pszName;
        TrimQuickPlanEnd(plan.rows, plan.nUsableEnd);
        ExpectSound(plan.rows, d, c.pszName);
        EXPECT_LE(plan.rows.back().nStart + plan.rows.back().nSize, plan.nUsableEnd) << c.pszName;
        EXPECT_EQ(plan.nUsableEnd, d.nTotal - int64_t(2 * kQpMiB / c.nBps) - 63 * (c.nRows + 1)) << c.pszName;
    }
}

TEST(QuickPlan, MbrCapOnA3TiBDisk)
{
    const QuickDisk d = Disk(3 * kQpTiB);
    const int64_t nCap = int64_t(2 * kQpTiB / 512) - int64_t(2 * kQpMiB / 512) - 63 * 6;
    for (bool bGpt : {false, true}) {
        QuickPlanInput in;
        in.nRows = 5;
        in.bGpt = bGpt;
        QuickPlan plan = PlanQuickDefault(d, in);
        TrimQuickPlanEnd(plan.rows, plan.nUsableEnd);
        ExpectSound(plan.rows, d, bGpt ? "GPT" : "MBR");
        const int64_t nEnd = plan.rows.back().nStart + plan.rows.back().nSize;
        if (bGpt) {
            EXPECT_GT(nEnd, int64_t(2 * kQpTiB / 512));
        } else {
            EXPECT_EQ(plan.nUsableEnd, nCap);
            EXPECT_EQ(nEnd, nCap);
        }
    }
}

TEST(QuickPlan, PresetInThePlan)
{
    struct Case {
        const char* pszName;
        uint64_t nDisk;
        int nRows;
        std::vector<int64_t> gib;  // Part1...
        bool bPreset;
        std::vector<int64_t> sizes; // whole GiB of every row but the last
        bool bDropped;
    };
    const Case cases[] = {
        {"Number 5, Part1 60", 2 * kQpTiB, 5, {60}, true, {60, 496, 496, 496}, false},
        {"not in force", 2 * kQpTiB, 5, {60}, false, {100, 486, 486, 486}, false},
        {"Part1 over the disk", 100 * kQpGiB, 3, {500}, true, {30, 34}, false},
        {"Part2 set", 100 * kQpGiB, 3, {0, 50}, true, {30, 50}, false},
        // 69 GiB of the 70 left leave the last two rows less than a GiB each.
        {"too little left", 100 * kQpGiB, 4, {0, 69}, true, {30, 23, 23}, true},
        {"the rows left share", 100 * kQpGiB, 4, {0, 60}, true, {30, 60, 4}, false},
    };
    for (const Case& c : cases) {
        QuickPlanInput in;
        in.nRows = c.nRows;
        in.bGpt = true;
        in.bPreset = c.bPreset;
        for (size_t i = 0; i < c.gib.size(); ++i)
            in.nPresetSectors[i] = G(c.gib[i]);
        const QuickDisk d = Disk(c.nDisk);
        const QuickPlan plan = PlanQuickDefault(d, in);
        ASSERT_EQ(plan.rows.size(), size_t(c.nRows)) << c.pszName;
        for (size_t i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(plan.rows[i].nSize / G(1), c.sizes[i]) << c.pszName << " row " << i;
        EXPECT_EQ(plan.bPresetDropped, c.bDropped) << c.pszName;
        ExpectSound(plan.rows, d, c.pszName);
    }
}

TEST(QuickPlan, SizeEditSpreadsOverUnlockedRows)
{
    const QuickDisk d = Disk(300 * kQpGiB);
    QuickPlanInput in;
    in.nRows = 4;
    const QuickPlan base = PlanQuickDefault(d, in);
    ASSERT_EQ(base.rows[1].nSize, G(83));
    struct Case {
        const char* pszName;
        size_t k;
        std::wstring strTyped;
        std::vector<int> locksBefore;
        std::wstring strShown;
        std::vector<int64_t> deltaGiB;  // per row but the last: the change
        std::vector<int> locksAfter;
        int64_t nLastGiB;  // the last row's whole GiB (it was 83.99)
    };
    const Case cases[] = {
        {"row 2 grows by 20", 1, L"103", {1, 0, 0, 0}, L"103", {0, 20, -10}, {1, 1, 0, 0}, 73},
        {"row 2 shrinks by 10", 1, L"73", {1, 0, 0, 0}, L"73", {0, -10, 5}, {1, 1, 0, 0}, 88},
        // The free room leaves a GiB to every unlocked row.
        {"beyond the free room", 1, L"400", {1, 0, 0, 0}, L"83", {0, 0, 0}, {1, 0, 0, 0}, 83},
        {"not a number", 1, L"abc", {1, 0, 0, 0}, L"83", {0, 0, 0}, {1, 0, 0, 0}, 83},
        {"zero", 1, L"0", {1, 0, 0, 0}, L"83", {0, 0, 0}, {1, 0, 0, 0}, 83},
        // No other row unlocked: nothing applied, and the box says so.
        {"nothing unlocked", 1, L"80", {1, 0, 1, 1}, L"83", {0, 0, 0}, {1, 0, 1, 1}, 83},
        // Every row after row 1 locked: the last row is unlocked for it.
        {"last row unlocked", 1, L"73", {1, 1, 1, 1}, L"73", {0, -10, 0}, {1, 1, 1, 0}, 93},
        // The last row edited with every other row locked: row 1 gives.
        {"row 1 unlocked", 3, L"40", {1, 1, 1, 1}, L"40", {43, 0, 0}, {0, 1, 1, 1}, 40},
    };
    for (const Case& c : cases) {
        std::vector<QuickRow> rows = base.rows;
        std::vector<int> locks = c.locksBefore;
        const QuickSizeEdit e = ApplyQuickSizeEdit(rows, locks, c.k, c.strTyped, d, base.nUsableEnd, 0, 2048, true);
        EXPECT_EQ(e.strShown, c.strShown) << c.pszName;
        EXPECT_FALSE(e.bRebuild) << c.pszName;
        for (size_t i = 0; i < c.deltaGiB.size(); ++i)
            EXPECT_EQ(rows[i].nSize - base.rows[i].nSize, G(1) * c.deltaGiB[i]) << c.pszName << " row " << i;
        const int64_t nLastEnd = rows.back().nStart + rows.back().nSize;
        const int64_t nBaseEnd = base.rows.back().nStart + base.rows.back().nSize;
        EXPECT_EQ(nLastEnd, nBaseEnd) << c.pszName;
        EXPECT_EQ(rows.back().nSize / G(1), c.nLastGiB) << c.pszName;
        EXPECT_EQ(locks, c.locksAfter) << c.pszName;
        ExpectSound(rows, d, c.pszName);
    }
}

TEST(QuickPlan, SizeEditThatCannotBeSpread)
{
    // Rows 2 and 4 hold 2 GiB each and cannot give 1.5 GiB without falling
    // under one: row 3 would run over row 2 and row 4 past the plan's end.
    const QuickDisk d = Disk(300 * kQpGiB);
    std::vector<QuickRow> rows;
    int64_t nStart = 2048;
    for (int64_t nGiB : {50, 2, 100, 2}) {
        rows.push_back({nStart, G(nGiB)});
        nStart = (nStart + G(nGiB) + 64 + 2047) / 2048 * 2048;
    }
    const std::vector<QuickRow> before = rows;
    std::vector<int> locks = {1, 0, 0, 0};
    const QuickSizeEdit e = ApplyQuickSizeEdit(rows, locks, 2, L"103", d, G(290), 0, 2048, true);
    EXPECT_TRUE(e.bRebuild);
    // A gap between rows asks for the default plan as well.
    rows = before;
    rows[3].nStart += G(1);
    locks = {1, 0, 0, 0};
    EXPECT_TRUE(ApplyQuickSizeEdit(rows, locks, 2, L"99", d, G(290), 0, 2048, true).bRebuild);
    // Without it the same edit is spread.
    rows = before;
    locks = {1, 0, 0, 0};
    EXPECT_FALSE(ApplyQuickSizeEdit(rows, locks, 2, L"99", d, G(290), 0, 2048, true).bRebuild);
    EXPECT_EQ(rows[2].nSize, G(99));
}

TEST(QuickPlan, RealignKeepsEnds)
{
    const QuickDisk d = Disk(100 * kQpGiB);
    QuickPlanInput in;
    in.nRows = 3;
    QuickPlan plan = PlanQuickDefault(d, in);
    const int64_t nEnd = plan.rows.back().nStart + plan.rows.back().nSize;
    // Without alignment the first row starts one track in and the later ones right behind.
    std::vector<QuickRow> rows = plan.rows;
    RealignQuickPlan(rows, d, 0, 0, true);
    EXPECT_EQ(rows[0].nStart, 63);
    EXPECT_EQ(rows[0].nSize % G(1), 0);
    EXPECT_EQ(rows[1].nStart, rows[0].nStart + rows[0].nSize + 64);
    EXPECT_EQ(rows[2].nStart + rows[2].nSize, nEnd);
    // A logical first row leaves a cylinder in front for its extended boot record.
    rows = plan.rows;
    RealignQuickPlan(rows, d, 0, 0, false);
    EXPECT_EQ(rows[0].nStart, 255 * 63 + 63);
    // Aligned to 4096: every start a multiple of it.
    rows = plan.rows;
    RealignQuickPlan(rows, d, 0, 4096, true);
    for (const QuickRow& r : rows)
        EXPECT_EQ(r.nStart % 4096, 0);
    EXPECT_EQ(rows[2].nStart + rows[2].nSize, nEnd);
    ExpectSound(rows, d, "aligned");
}

TEST(QuickPlan, PrimaryBoxes)
{
    using B = std::vector<bool>;
    EXPECT_EQ(QuickPrimaryBoxesReset(5), (B{true, false, false, false, false}));
    const std::pair<B, B> cases[] = {
        // checked -> enabled
        {{true, false, false, false, false}, {true, true, false, false, true}},
        {{true, true, false, false, true}, {false, true, false, false, true}},
        {{true, false, false, false, true}, {true, true, false, true, true}},
        {{false, false, false, false, false}, {true, false, false, false, true}},
        {{true, true, true, false, false}, {false, false, true, false, false}},
        {{false, false, false, true, true}, {true, false, true, true, false}},
        {{true, false, false, false, false, false, true}, {true, true, false, false, false, true, true}},
        // Fewer than five rows leave every box free.
        {{true, false, true, false}, {true, true, true, true}},
    };
    for (const auto& [checked, enabled] : cases)
        EXPECT_EQ(QuickPrimaryBoxesEnabled(checked), enabled);
}

TEST(QuickPlan, OnlyNtfsFrom2TiB)
{
    EXPECT_FALSE(QuickRowNeedsNtfs(int64_t(2 * kQpTiB / 512) - 1, 512));
    EXPECT_TRUE(QuickRowNeedsNtfs(int64_t(2 * kQpTiB / 512), 512));
    EXPECT_TRUE(QuickRowNeedsNtfs(int64_t(2 * kQpTiB / 4096), 4096));
    EXPECT_FALSE(QuickRowNeedsNtfs(int64_t(2 * kQpTiB / 512), 256));
    EXPECT_EQ(QuickSizeText(G(20) - 1, 512), L"19");
    EXPECT_EQ(QuickSizeText(G(20), 512), L"20");
    EXPECT_EQ(QuickSizeText(1000, 512), L"0");
}

TEST(QuickPreset, ReadFromPartIni)
{
    zxtest::TempDir dir;
    const std::wstring strFile = (dir / "part.ini").wstring();
    // No file: the defaults.
    QuickPreset p = LoadQuickPreset(strFile, 512);
    EXPECT_EQ(p.nNumber, 4);
    EXPECT_FALSE(p.bEnable);
    EXPECT_FALSE(p.bRemoveLabels);
    for (int64_t n : p.nPartSectors)
        EXPECT_EQ(n, 0);
    EXPECT_FALSE(QuickPresetEasyMode(strFile));
    EXPECT_FALSE(QuickPresetQuickOpen(strFile));

    ASSERT_TRUE(PlatProfileWriteString(strFile, L"CONFIG", L"Number", L"5"));
    ASSERT_TRUE(PlatProfileWriteString(strFile, L"CONFIG", L"Part1", L"60"));
    ASSERT_TRUE(PlatProfileWriteString(strFile, L"CONFIG", L"EnableConfig", L"1"));
    ASSERT_TRUE(PlatProfileWriteString(strFile, L"CONFIG", L"QuickOpen", L"1x"));
    p = LoadQuickPreset(strFile, 512);
    EXPECT_EQ(p.nNumber, 5);
    EXPECT_TRUE(p.bEnable);
    EXPECT_EQ(p.nPartSectors[0], G(60));
    EXPECT_EQ(p.nPartSectors[1], 0);
    EXPECT_TRUE(QuickPresetQuickOpen(strFile));
    EXPECT_EQ(LoadQuickPreset(strFile, 4096).nPartSectors[0], G(60, 4096));

    // Sizes past 32-bit sector counts, and Number held to the ten rows.
    const std::pair<const wchar_t*, int> numbers[] = {{L"0", 1}, {L"-3", 1}, {L"11", 10}, {L"42", 10},
                                                      {L"x", 1}, {L"10", 10}, {L"1", 1}};
    for (const auto& [pszValue, nNumber] : numbers) {
        ASSERT_TRUE(PlatProfileWriteString(strFile, L"CONFIG", L"Number", pszValue));
        EXPECT_EQ(LoadQuickPreset(strFile, 512).nNumber, nNumber) << std::wstring(pszValue).size();
    }
    ASSERT_TRUE(PlatProfileWriteString(strFile, L"CONFIG", L"Part2", L"4096"));
    ASSERT_TRUE(PlatProfileWriteString(strFile, L"CONFIG", L"Part3", L"-5"));
    p = LoadQuickPreset(strFile, 512);
    EXPECT_EQ(p.nPartSectors[1], int64_t(4096) * 2097152);
    EXPECT_EQ(p.nPartSectors[2], 0);

    // Number 5, Part1 60 in force: five rows, the first 60 GiB.
    ASSERT_TRUE(PlatProfileWriteString(strFile, L"CONFIG", L"Number", L"5"));
    ASSERT_TRUE(PlatProfileWriteString(strFile, L"CONFIG", L"Part2", L"0"));
    ASSERT_TRUE(PlatProfileWriteString(strFile, L"CONFIG", L"Part3", L"0"));
    p = LoadQuickPreset(strFile, 512);
    QuickPlanInput in;
    in.nRows = p.nNumber;
    in.bPreset = p.bEnable;
    std::copy(std::begin(p.nPartSectors), std::end(p.nPartSectors), in.nPresetSectors);
    const QuickPlan plan = PlanQuickDefault(Disk(500 * kQpGiB), in);
    ASSERT_EQ(plan.rows.size(), 5u);
    EXPECT_EQ(plan.rows[0].nSize, G(60));
}

TEST(QuickPreset, EditorLoadsAndSaves)
{
    zxtest::TempDir dir;
    const std::wstring a = (dir / "a.ini").wstring(), b = (dir / "b.ini").wstring();
    QuickPresetValues v = LoadQuickPresetValues(a);
    EXPECT_EQ(v.nNumber, 4);
    EXPECT_EQ(std::vector<bool>(std::begin(v.bListEnabled), std::end(v.bListEnabled)),
              (std::vector<bool>{true, true, true, false, false, false}));

    // "3" checked: two lists, all six keys written, text without a leading digit as 0.
    v.nNumber = 3;
    v.bEnable = true;
    v.bRemoveLabels = true;
    v.strSizes[0] = L"60";
    v.strSizes[1] = L"x12";
    v.strSizes[2] = L"";
    v.strSizes[3] = L"70";
    ASSERT_TRUE(SaveQuickPreset({a, b}, v));
    for (const std::wstring& f : {a, b}) {
        EXPECT_EQ(PlatProfileGetString(f, L"CONFIG", L"Number", L""), L"3");
        EXPECT_EQ(PlatProfileGetString(f, L"CONFIG", L"EnableConfig", L""), L"1");
        EXPECT_EQ(PlatProfileGetString(f, L"CONFIG", L"RemoveLabels", L""), L"1");
        const wchar_t* const want[] = {L"60", L"0", L"0", L"70", L"0", L"0"};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(PlatProfileGetString(f, L"CONFIG", (L"Part" + std::to_wstring(i + 1)).c_str(), L"-"), want[i]);
    }
    v = LoadQuickPresetValues(a);
    EXPECT_EQ(v.nNumber, 3);
    EXPECT_EQ(v.strSizes[0], L"60");
    EXPECT_EQ(v.strSizes[1], L"");
    EXPECT_EQ(std::vector<bool>(std::begin(v.bListEnabled), std::end(v.bListEnabled)),
              (std::vector<bool>{true, true, false, false, false, false}));
    // No radio checked: Number is left as it was.
    v.nNumber = 0;
    ASSERT_TRUE(SaveQuickPreset({a}, v));
    EXPECT_EQ(PlatProfileGetString(a, L"CONFIG", L"Number", L""), L"3");
    // A Number out of the editor's range leaves its radio at 4.
    ASSERT_TRUE(PlatProfileWriteString(a, L"CONFIG", L"Number", L"9"));
    EXPECT_EQ(LoadQuickPresetValues(a).nNumber, 4);
}

TEST(QuickPreset, FileInUse)
{
    const std::set<std::wstring> present = {L"E:\\part.ini"};
    const auto exists = [&](const std::wstring& s) { return present.count(s) != 0; };
    EXPECT_EQ(QuickPresetFile(false, L"C:\\Zeltrix", {L'E'}, exists), L"C:\\Zeltrix\\part.ini");
    EXPECT_EQ(QuickPresetFile(false, L"/opt/zx/", {}, exists), L"/opt/zx/part.ini");
    EXPECT_EQ(QuickPresetFile(true, L"X:\\", {L'D', L'E', L'F'}, exists), L"E:\\part.ini");
    EXPECT_EQ(QuickPresetFile(true, L"X:\\", {L'D', L'F'}, exists), L"F:\\part.ini");
    EXPECT_EQ(QuickPresetFile(true, L"X:\\", {}, exists), L"");
}

// Inside WinPE: one letter a removable disk, its first lettered volume that
// can carry the preset; fixed disks, letterless volumes and volumes of other
// kinds give none. The writes go to every preset drive (none without one),
// outside WinPE to the file beside the program alone.
TEST(QuickPreset, PresetDrivesAndWhereWritesGo)
{
    struct Row {
        const char* pszCase;
        std::vector<PresetDriveDisk> disks;
        std::vector<wchar_t> want;
    } rows[] = {
        {"no disks", {}, {}},
        {"a fixed disk only", {{false, {{L'C', true}}}}, {}},
        {"two removable disks", {{true, {{L'E', true}}}, {false, {{L'D', true}}}, {true, {{L'F', true}}}}, {L'E', L'F'}},
        {"first lettered volume of a kind that carries it",
         {{true, {{L'*', true}, {L'G', false}, {L'H', true}, {L'I', true}}}},
         {L'H'}},
        {"a lower-case letter", {{true, {{L'k', true}}}}, {L'K'}},
        {"a removable disk without such a volume", {{true, {{0, true}, {L'J', false}}}, {true, {{L'L', true}}}}, {L'L'}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszCase);
        EXPECT_EQ(CollectPresetDrives(r.disks), r.want);
    }
    EXPECT_EQ(QuickPresetTargets(true, L"X:\\", {L'E', L'F'}),
              (std::vector<std::wstring>{L"E:\\part.ini", L"F:\\part.ini"}));
    EXPECT_TRUE(QuickPresetTargets(true, L"X:\\", {}).empty());
    EXPECT_EQ(QuickPresetTargets(false, L"C:\\Zeltrix", {L'E'}), (std::vector<std::wstring>{L"C:\\Zeltrix\\part.ini"}));
    // The kinds whose volumes carry it.
    for (int32_t nFs : {FSys_Fat32, FSys_Ntfs, FSys_Fat16})
        EXPECT_TRUE(FsHoldsQuickPreset(nFs)) << nFs;
    for (int32_t nFs : {FSys_Fat12, FSys_ExFat, FSys_Ext4, FSys_UnAlloc, FSys_Unformatted})
        EXPECT_FALSE(FsHoldsQuickPreset(nFs)) << nFs;
}
