#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "uimodel/speedcheck.h"
#include "uimodel/speedtest.h"

using namespace uim;

namespace {

std::wstring Shown(double d)
{
    wchar_t sz[32] = {};
    std::swprintf(sz, 32, L"%.2f", d);
    return sz;
}

std::vector<std::wstring> LinesOf(const std::wstring& s)
{
    std::vector<std::wstring> lines;
    size_t b = 0;
    for (size_t e; (e = s.find(L"\r\n", b)) != std::wstring::npos; b = e + 2)
        lines.push_back(s.substr(b, e - b));
    EXPECT_EQ(b, s.size()) << "every line, the last too, ends with CR LF";
    EXPECT_EQ(s.find(L'\n'), s.find(L"\r\n") + 1);
    return lines;
}

const SpeedTextOf kKeys = [](const wchar_t* pszKey) { return L"[" + std::wstring(pszKey) + L"]"; };

} // namespace

TEST(SpeedTest, ExitCodeAsSpeed)
{
    const std::pair<int32_t, const wchar_t*> cases[] = {
        {1234567, L"123.46"},                                // 123456 / 1000
        {9, L"0.00"},
        {kSpeedToolArgRefused, L"0.00"},
        {static_cast<int32_t>(0xC0000409u), L"0.00"},      // the tool crashed
        {-20000, L"0.00"},
        {0, L"0.00"},
        {10000000, L"1000.00"},
        {19, L"0.00"},
    };
    for (auto [code, text] : cases)
        EXPECT_EQ(Shown(SpeedOfExitCode(code)), text) << code;
    // The last digit of the code is dropped before the division.
    EXPECT_DOUBLE_EQ(SpeedOfExitCode(19999), 1.999);
    EXPECT_DOUBLE_EQ(SpeedOfExitCode(1234567), 123.456);
}

TEST(SpeedTest, BestAndAverage)
{
    CSpeedTally t;
    EXPECT_EQ(Shown(t.Shown(SpeedMode_Average)), L"0.00");
    const double runs[] = {100, 300, 200};
    const wchar_t* best[] = {L"100.00", L"300.00", L"300.00"};
    const wchar_t* mean[] = {L"100.00", L"200.00", L"200.00"};
    for (int i = 0; i < 3; ++i) {
        t.Add(runs[i]);
        EXPECT_EQ(t.Runs(), i + 1);
        EXPECT_EQ(Shown(t.Shown(SpeedMode_Best)), best[i]);
        EXPECT_EQ(Shown(t.Shown(SpeedMode_Average)), mean[i]);
    }
    t.Reset();
    t.Add(SpeedOfExitCode(1234567));
    EXPECT_EQ(Shown(t.Shown(SpeedMode_Average)), L"123.46");
}

TEST(SpeedTest, OptionListsAndCommandLines)
{
    EXPECT_EQ(SpeedBlockKiB(0), 4);
    EXPECT_EQ(SpeedBlockKiB(8), 1024);
    EXPECT_EQ(SpeedBlockKiB(11), 8192);
    EXPECT_EQ(SpeedQueueDepth(9), 512);
    EXPECT_EQ(SpeedThreads(6), 64);
    EXPECT_EQ(SpeedDurationSeconds(0), 5);
    EXPECT_EQ(SpeedDurationSeconds(1), 10);
    EXPECT_EQ(SpeedDurationSeconds(6), 60);
    EXPECT_EQ(SpeedRuns(4), 5);
    EXPECT_EQ(SpeedSizeMiB(L"16 MB"), 16u);
    EXPECT_EQ(SpeedSizeMiB(L"128 MB"), 128u);
    EXPECT_EQ(SpeedSizeMiB(L"1 GB"), 1024u);
    EXPECT_EQ(SpeedSizeMiB(L"64 GB"), 65536u);
    EXPECT_EQ(SpeedSizeMiB(L""), 0u);

    struct Case {
        SpeedRowPlan row;
        bool write;
        const wchar_t* options;
    };
    const Case cases[] = {
        {{false, 1024, 8, 1}, false, L"-b1024K -o8 -t1 -W0 -S -w0 -ag"},
        {{false, 1024, 8, 1}, true, L"-b1024K -o8 -t1 -W0 -S -w100 -Z1024K -ag"},
        {{true, 4, 32, 16}, false, L"-b4K -o32 -t16 -W0 -S -w0 -r -ag"},
        {{true, 4, 32, 16}, true, L"-b4K -o32 -t16 -W0 -S -w100 -r -Z4K -ag"},
        {{false, 128, 32, 1}, true, L"-b128K -o32 -t1 -W0 -S -w100 -Z128K -ag"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeedToolOptions(c.row, c.write), c.options);
    const std::wstring strFile =
        L"E:\\Kavro Zeltrix Disk Speed Test-0A1B2C3D\\Kavro Zeltrix Disk Speed Test-0A1B2C3D.tmp";
    EXPECT_EQ(SpeedToolCommand(L"C:\\Program Files\\Zeltrix\\DST.exe", SpeedToolOptions({}, false), 5, 4242, strFile),
              L"\"C:\\Program Files\\Zeltrix\\DST.exe\" -b1024K -o8 -t1 -W0 -S -w0 -ag -d5 -A4242 -L \"" + strFile +
                  L"\"");
}

TEST(SpeedTest, SimpleReport)
{
    SimpleSpeedReport r;
    r.strTitle = L"Zeltrix 1.2.3";
    r.time = {2024, 3, 5, 17, 42, 7};
    r.nSizeMiB = 64;
    r.dRead = SpeedOfExitCode(1234567);
    r.dWrite = 0;
    const std::vector<std::wstring> lines = LinesOf(BuildSimpleSpeedReport(r, kKeys));
    const std::wstring strRule(66, L'-');
    const std::vector<std::wstring> want = {
        strRule,           L"Zeltrix 1.2.3",   L"[5140]: 2024/03/05 17:42:07", L"[5105]: [5107]",
        L"[5108]: 64 MB",  L"[5109]: 5",       L"[5110]: 5 s",                  strRule,
        L"[5111]: [5113]", L"[5114]: 1 MB",    L"[5115]: 8",                    L"[5116]: 1",
        L"[5117]: 123.46MB/s", L"[5118]: 0.00MB/s", strRule,
    };
    EXPECT_EQ(lines, want);
    EXPECT_EQ(SpeedReportFileName(r.time), L"Kavro Zeltrix - Disk Speed Test 202403051742");
}

TEST(SpeedTest, AdvancedReport)
{
    ProSpeedReport r;
    r.strTitle = L"Zeltrix 1.2.3";
    r.time = {2024, 12, 31, 23, 59, 59};
    r.eMode = SpeedMode_Best;
    r.nSizeMiB = SpeedSizeMiB(L"1 GB");
    r.nRuns = SpeedRuns(2);
    r.nSeconds = SpeedDurationSeconds(1);
    r.rows[0] = {false, 1024, 8, 1};
    r.rows[1] = {false, 512, 1, 1};
    r.rows[2] = {true, 4, 32, 16};
    r.rows[3] = {true, 8192, 1, 1};
    r.dRead[0] = 1523.456;
    r.dWrite[3] = 0.5;
    const std::vector<std::wstring> lines = LinesOf(BuildProSpeedReport(r, kKeys));
    ASSERT_EQ(lines.size(), 36u);
    const std::wstring strRule(74, L'-');
    for (size_t i : {0, 7, 14, 21, 28, 35})
        EXPECT_EQ(lines[i], strRule) << i;
    EXPECT_EQ(lines[2], L"[5140]: 2024/12/31 23:59:59");
    EXPECT_EQ(lines[3], L"[5105]: [5106]");
    EXPECT_EQ(lines[4], L"[5108]: 1 GB");
    EXPECT_EQ(lines[5], L"[5109]: 3");
    EXPECT_EQ(lines[6], L"[5110]: 10 s");
    const std::vector<std::wstring> row1(lines.begin() + 8, lines.begin() + 14);
    EXPECT_EQ(row1, (std::vector<std::wstring>{L"[5111]: [5113]", L"[5114]: 1 MB", L"[5115]: 8", L"[5116]: 1",
                                               L"[5117]: 1523.46MB/s", L"[5118]: 0.00MB/s"}));
    EXPECT_EQ(lines[16], L"[5114]: 512 KB");
    EXPECT_EQ(lines[22], L"[5111]: [5112]");
    EXPECT_EQ(lines[25], L"[5116]: 16");
    EXPECT_EQ(lines[30], L"[5114]: 8 MB");
    EXPECT_EQ(lines[34], L"[5118]: 0.50MB/s");

    r.eMode = SpeedMode_Average;
    r.nSizeMiB = SpeedSizeMiB(L"512 MB");
    const std::vector<std::wstring> again = LinesOf(BuildProSpeedReport(r, kKeys));
    EXPECT_EQ(again[3], L"[5105]: [5107]");
    EXPECT_EQ(again[4], L"[5108]: 512 MB");
}

TEST(SpeedCheck, Alignment)
{
    struct Case {
        int64_t start;
        uint32_t bps;
        bool aligned;
    };
    const Case cases[] = {
        {2048, 512, true}, {63, 512, false},   {0, 512, true},      {4096, 512, true},
        {256, 4096, true}, {2048, 4096, true}, {8, 4096, false},    {2047, 512, false},
        {-1, 512, false},  {2048, 0, true},     // an unknown sector size counts as 512
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSpeedTargetAligned(c.start, c.bps), c.aligned) << c.start << " x " << c.bps;
}

TEST(SpeedCheck, ClustersNeeded)
{
    EXPECT_EQ(SectorsPerClusterOfByte(8), 8u);
    EXPECT_EQ(SectorsPerClusterOfByte(128), 128u);
    EXPECT_EQ(SectorsPerClusterOfByte(0xF4), 4096u);   // 2^12: 2 MiB clusters of 512-byte sectors
    EXPECT_EQ(SectorsPerClusterOfByte(0xFF), 2u);
    EXPECT_EQ(ClustersForMiB(64, 512, 8), 16384u);
    EXPECT_EQ(ClustersForMiB(64, 4096, 1), 16384u);
    EXPECT_EQ(ClustersForMiB(16, 512, SectorsPerClusterOfByte(0xF4)), 8u);
    EXPECT_EQ(ClustersForMiB(64, 512, 0), 0u);
}

namespace {

// A bitmap of nBits clusters, all used but the given free ranges, handed to
// the scan in pieces of nPieceBytes bytes as the volume hands it out.
FreeRunVerdict ScanBitmap(uint64_t nBits, std::vector<std::pair<uint64_t, uint64_t>> vecFree, uint64_t nNeeded,
                          size_t nPieceBytes, size_t nFailAtPiece = SIZE_MAX)
{
    std::vector<uint8_t> bitmap((nBits + 7) / 8, 0xFF);
    for (auto [first, count] : vecFree)
        for (uint64_t i = first; i < first + count; ++i)
            bitmap[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
    CFreeRunScan scan(nNeeded);
    size_t nPiece = 0;
    for (uint64_t nByte = 0; nByte * 8 < nBits && !scan.Found(); nByte += nPieceBytes, ++nPiece) {
        if (nPiece == nFailAtPiece) {
            scan.Fail();
            break;
        }
        const uint64_t nPieceBits = std::min<uint64_t>(nPieceBytes * 8, nBits - nByte * 8);
        scan.Feed(bitmap.data() + nByte, nPieceBits);
    }
    return scan.Finish();
}

} // namespace

TEST(SpeedCheck, FreeRuns)
{
    const uint64_t nNeed = ClustersForMiB(64, 512, 8);   // 16,384
    const uint64_t N = 100000;
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> free;
        size_t piece;
        size_t failAt;
        FreeRunVerdict verdict;
    };
    const Case cases[] = {
        {"16,383 free clusters ended by a used one", {{5000, 16383}}, 65536, SIZE_MAX, FreeRun_None},
        {"16,384 free clusters ended by a used one", {{5000, 16384}}, 65536, SIZE_MAX, FreeRun_Found},
        {"a run from the volume's start", {{0, 16384}}, 65536, SIZE_MAX, FreeRun_Found},
        {"a run across two pieces of the bitmap", {{7990, 16384}}, 1000, SIZE_MAX, FreeRun_Found},
        {"a run that reaches the bitmap's end counts", {{N - 16384, 16384}}, 1000, SIZE_MAX, FreeRun_Found},
        {"two short runs do not add up", {{1000, 10000}, {11001, 10000}}, 1000, SIZE_MAX, FreeRun_None},
        {"a bitmap that cannot be read is unknown", {}, 1000, 3, FreeRun_Unknown},
        {"a failed read after no run is unknown", {{100, 50}}, 1000, 5, FreeRun_Unknown},
        {"a run found before a failed read stands", {{100, 16384}}, 1000, 5, FreeRun_Found},
        {"a full volume", {}, 65536, SIZE_MAX, FreeRun_None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanBitmap(N, c.free, nNeed, c.piece, c.failAt), c.verdict);
    }
}

TEST(SpeedCheck, QuestionsAfterTheTest)
{
    auto ask = [](bool read, bool aligned, FreeRunVerdict v) {
        const PostTestQuestions q = DecidePostTest(read, aligned, v);
        return std::string(q.bAskGone ? "gone " : "") + (q.bAskAlign ? "align " : "") + (q.bAskDefrag ? "defrag" : "");
    };
    EXPECT_EQ(ask(false, false, FreeRun_None), "gone ");
    EXPECT_EQ(ask(true, true, FreeRun_Found), "");
    EXPECT_EQ(ask(true, false, FreeRun_Found), "align ");
    EXPECT_EQ(ask(true, false, FreeRun_None), "align defrag");
    EXPECT_EQ(ask(true, true, FreeRun_None), "defrag");
    // Not a volume the defragmenter takes, or a bitmap that could not be read.
    EXPECT_EQ(ask(true, true, FreeRun_Unknown), "");
    EXPECT_EQ(ask(true, false, FreeRun_Unknown), "align ");
}

TEST(SpeedTest, TestFileAndReserve)
{
    constexpr uint64_t M = 1ull << 20;
    constexpr uint64_t G = 1ull << 30;
    EXPECT_EQ(SpeedReserveBytes(4 * G), G);
    EXPECT_EQ(SpeedReserveBytes(100 * G), 10 * G);
    struct Case {
        uint64_t free, total;
        int simple;
    };
    const Case cases[] = {
        {G + 128 * M, 4 * G, 128},
        {G + 127 * M, 4 * G, 64},
        {G + 20 * M, 4 * G, 16},
        {G + 15 * M, 4 * G, 0},            // refused: the test would eat into the reserve
        {20 * M, 30 * M, 0},                // a small volume keeps its last gigabyte
        {10 * G + 200 * M, 100 * G, 128},
        {10 * G + 40 * M, 100 * G, 32},
        {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SimpleSpeedFileMiB(c.free, c.total), c.simple) << c.free << " of " << c.total;
    EXPECT_TRUE(SpeedFileFits(1024, 2 * G, 4 * G));        // exactly up to the reserve
    EXPECT_FALSE(SpeedFileFits(1025, 2 * G, 4 * G));
    EXPECT_FALSE(SpeedFileFits(16, G, 4 * G));

    const std::wstring strFolder = SpeedTestFolder(L"E:\\", 0x0A1B2C3D);
    EXPECT_EQ(strFolder, L"E:\\Kavro Zeltrix Disk Speed Test-0A1B2C3D");
    const std::wstring strFile = SpeedTestFile(strFolder, 0x0A1B2C3D);
    EXPECT_EQ(strFile, L"E:\\Kavro Zeltrix Disk Speed Test-0A1B2C3D\\Kavro Zeltrix Disk Speed Test-0A1B2C3D.tmp");
    EXPECT_EQ(SpeedCleanupCommand(L"C:\\Program Files\\Zeltrix\\DTF.exe", 4242, -1, strFile, strFolder),
              L"\"C:\\Program Files\\Zeltrix\\DTF.exe\" 4242 -1 \"" + strFile + L"\" \"" + strFolder + L"\"");
    EXPECT_GT(SpeedToolWaitMs(5), 5000u);
    EXPECT_GT(SpeedToolWaitMs(60), 60000u);
    EXPECT_LT(SpeedToolWaitMs(60), 300000u);
}

TEST(SpeedTest, RowListLimits)
{
    // A random row at 4 KB, 512 deep, 64 threads offers blocks up to 32 KB.
    EXPECT_EQ(SpeedBlockChoices({true, 0, 9, 6}), 4);
    // A sequential row at 1 MB and 512 deep offers 1 and 2 threads.
    EXPECT_EQ(SpeedThreadChoices({false, 8, 9, 0}), 2);
    // The defaults offer whole lists.
    EXPECT_EQ(SpeedBlockChoices({false, 8, 3, 0}), 12);
    EXPECT_EQ(SpeedBlockChoices({true, 0, 5, 4}), 10);
    EXPECT_EQ(SpeedQueueChoices({false, 8, 3, 0}), 10);
    EXPECT_EQ(SpeedThreadChoices({false, 0, 0, 0}), 7);
    EXPECT_EQ(SpeedBlockAfterType(10, true), 9);
    EXPECT_EQ(SpeedBlockAfterType(11, true), 9);
    EXPECT_EQ(SpeedBlockAfterType(9, true), 9);
    EXPECT_EQ(SpeedBlockAfterType(11, false), 11);
    // Whatever the user reaches through the lists, every list still holds
    // its own selection when it is refilled.
    int nReached = 0;
    for (int r = 0; r < 2; ++r)
        for (int b = 0; b < 12; ++b)
            for (int q = 0; q < 10; ++q)
                for (int t = 0; t < 7; ++t) {
                    const SpeedRowIndexes row{r == 1, b, q, t};
                    const bool bInside = b < SpeedBlockChoices(row) && q < SpeedQueueChoices(row) &&
                                         t < SpeedThreadChoices(row);
                    if (!bInside)
                        continue;
                    ++nReached;
                    // One step in any list from a reachable row stays reachable.
                    for (SpeedRowIndexes next : {SpeedRowIndexes{row.bRandom, SpeedBlockChoices(row) - 1, q, t},
                                                 SpeedRowIndexes{row.bRandom, b, SpeedQueueChoices(row) - 1, t},
                                                 SpeedRowIndexes{row.bRandom, b, q, SpeedThreadChoices(row) - 1}}) {
                        EXPECT_LT(next.nBlock, SpeedBlockChoices(next));
                        EXPECT_LT(next.nQueue, SpeedQueueChoices(next));
                        EXPECT_LT(next.nThreads, SpeedThreadChoices(next));
                    }
                }
    EXPECT_GT(nReached, 0);
}

TEST(SpeedTest, RunBars)
{
    using Segs = std::vector<std::pair<int, int>>;
    // The simple window's bar 23 to 279: five runs of 51 pixels.
    EXPECT_TRUE(SpeedSimpleBarSegments(23, 279, 5, 0).empty());
    EXPECT_EQ(SpeedSimpleBarSegments(23, 279, 5, 3), (Segs{{23, 73}, {74, 124}, {125, 175}}));
    const Segs all = SpeedSimpleBarSegments(23, 279, 5, 5);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back(), (std::pair<int, int>{227, 279}));   // the last reaches the right edge
    // The advanced window's 131-pixel bars: equal segments with a gap after each.
    EXPECT_EQ(SpeedProBarSegments(436, 567, 5, 2), (Segs{{436, 461}, {462, 487}}));
    EXPECT_EQ(SpeedProBarSegments(436, 567, 10, 10).back(), (std::pair<int, int>{553, 565}));
    EXPECT_TRUE(SpeedProBarSegments(436, 567, 0, 3).empty());
    EXPECT_EQ(SpeedProBarSegments(436, 567, 3, 7).size(), 3u);
}
