#include <gtest/gtest.h>

#include <cstring>

#include "services/wtg/wtgprepare.h"

namespace {

TEST(WtgPrepareRules, SourceKindByTheLastFourCharacters)
{
    const struct {
        const wchar_t* pszPath;
        WtgSource kind;
    } cases[] = {
        {L"D:\\w10.iso", WtgSource_Iso},      {L"D:\\sources\\install.esd", WtgSource_Esd},
        {L"D:\\install.EsD", WtgSource_Esd},  {L"D:\\sources\\install.wim", WtgSource_Wim},
        {L"E:\\INSTALL.WIM", WtgSource_Wim},  {L"E:\\image", WtgSource_Iso},
        {L".wim", WtgSource_Wim},             {L"wim", WtgSource_Bad},
        {L"", WtgSource_Bad},                 {L"D:\\", WtgSource_Bad},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WtgSourceKind(c.pszPath), c.kind) << std::wstring(c.pszPath).size();
}

TEST(WtgPrepareRules, EveryEndButAStopHasItsMessage)
{
    EXPECT_STREQ(WtgOutcomeTextKey(WtgOutcome_Ready), L"0814");
    EXPECT_STREQ(WtgOutcomeTextKey(WtgOutcome_Stopped), L"");
    // A failure never shows the text of a prepared image.
    for (WtgOutcome o : {WtgOutcome_ExtractFailed, WtgOutcome_NoImage, WtgOutcome_ExportFailed, WtgOutcome_NoFolder,
                         WtgOutcome_WimRefused, WtgOutcome_BadPath}) {
        EXPECT_STRNE(WtgOutcomeTextKey(o), L"0814") << o;
        EXPECT_EQ(std::wcslen(WtgOutcomeTextKey(o)), 4u) << o;
    }
}

// Each case: the reads as they come, and the percent after the last one (-1: none).
TEST(WtgPrepareRules, ExportPercentFromTheToolsOutput)
{
    const struct {
        std::vector<std::string> reads;
        int nPercent;
    } cases[] = {
        {{"Archiving file data: 10 MiB of 27 MiB (37%) done\r"}, 37},
        {{"\rArchiving file data: 0 KiB of 19 KiB (0%) done\rArchiving file data: 19 KiB of 19 KiB (100%) done\n"}, 100},
        {{"Using LZX compression with 2 threads\n"}, -1},
        {{"Archiving file data: 1 MiB of 9 MiB (1", "2%) done\r"}, 12},
        {{"(30%) done\r(", "3"}, 30},
        {{"(see the manual%)"}, -1},
        {{"(250%)"}, -1},
        {{"(%)"}, -1},
        {{"(7% (8", "x%)"}, 7},
    };
    for (const auto& c : cases) {
        CWtgPercentParser parser;
        int nPercent = -1;
        for (const std::string& str : c.reads) {
            int n = -1;
            if (parser.Feed(str.data(), str.size(), &n))
                nPercent = n;
        }
        EXPECT_EQ(nPercent, c.nPercent) << c.reads[0];
    }
}

TEST(WtgPrepareRules, SizePollMeasuresAgainstTwoGibAndStopsAt92)
{
    constexpr uint64_t kGiB = 1ull << 30;
    const struct {
        uint64_t nBytes;
        int nPercent;
    } cases[] = {
        {0, 0},           {kGiB / 100, 0},        {kGiB, 50},  {kGiB * 18 / 10, 89},
        {kGiB * 19 / 10, 92}, {2 * kGiB, 92},     {5 * kGiB, 92}, {~0ull, 92},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WtgSizePollPercent(c.nBytes), c.nPercent) << c.nBytes;
}

TEST(WtgPrepareRules, ElapsedTimeAndBar)
{
    EXPECT_EQ(WtgElapsedText(L"Elapsed", (3600 + 2 * 60 + 5) * 1000 + 999), L"Elapsed: 01:02:05");
    EXPECT_EQ(WtgElapsedText(L"T", 0), L"T: 00:00:00");
    EXPECT_EQ(WtgElapsedText(L"T", 25u * 3600 * 1000), L"T: 25:00:00");
    EXPECT_EQ(WtgElapsedBar(0), 1);
    EXPECT_EQ(WtgElapsedBar(1), 1);
    EXPECT_EQ(WtgElapsedBar(55), 55);
}

} // namespace
