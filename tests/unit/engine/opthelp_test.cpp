#include <gtest/gtest.h>

#include <fstream>

#include "applytest.h"
#include "diskimage.h"
#include "logfile.h"
#include "opthelp.h"
#include "opttest.h"
#include "platform/ntspace_mem.h"
#include "testenv.h"

using namespace applytest;

TEST(OptHelp, CheckLineBeginsWithTheExpression)
{
    zxtest::LogCapture log;
    ZX_CHECK_FAILED("pVol!=NULL", 0);
    LogCheckFailure("GetSysVerFromPEFile(Maj, Min, tcsPath)", 0x1F, "opthelp.cpp(7)");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // Only the start is compared, because the line number the macro adds moves with edits here;
    // the second line is given its location and is compared whole.
    EXPECT_EQ(lines[0].rfind("pVol!=NULL return code: 0x00000000, opthelp_test.cpp(", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "GetSysVerFromPEFile(Maj, Min, tcsPath) return code: 0x0000001F, opthelp.cpp(7).");
}

TEST(OptHelp, Fat32ClusterSectorsByTotal)
{
    // The totals sit on both sides of each step: 16777215 still gives 2, 16777216 gives 16.
    const std::pair<uint64_t, uint16_t> cases[] = {
        {0, 2},           {16777215, 2},    {16777216, 16},   {33554431, 16}, {33554432, 32},
        {67108863, 32},   {67108864, 64},   {4294967294ull, 64}, {4294967295ull, 128}, {1ull << 40, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fat32ClusterSectors(c.first), c.second) << c.first;
}

TEST(OptHelp, SizeTextOfALongJob)
{
    opttest::TestLang lang({{L"0032", L"%s / %s"}, {L"0033", L"pass %d: %s / %s"}});
    WatchedProgress progress;
    // The total comes before the done count: 4194304 sectors of 512 bytes are 2 GB, 2097152 are 1
    // GB. A last argument of 0 selects the text without a pass number.
    SetProgressSizeText(512, 4194304, 2097152, progress.get(), 0);
    EXPECT_STREQ(progress->GetStatusText(), L"1.00GB / 2.00GB");
    SetProgressSizeText(512, 4194304, 2097152, progress.get(), 3);
    EXPECT_STREQ(progress->GetStatusText(), L"pass 3: 1.00GB / 2.00GB");
    // A language text that would read other arguments is not used.
    lang.Set(L"0032", L"%d %s");
    SetProgressSizeText(512, 4194304, 2097152, progress.get(), 0);
    EXPECT_STREQ(progress->GetStatusText(), L"1.00GB of 2.00GB");
}

TEST(OptHelp, MarkerFilesInTheWindowsFolder)
{
    zxtest::TempDir dir;
    CMemNtSpace nt;
    nt.m_strWindowsFolder = dir.Path().wstring();
    CScopedNtSpace scoped(&nt);
    EXPECT_EQ(WindowsFolderHasFile(L"zxextend.txt"), 0);
    std::ofstream(dir.Path() / "zxextend.txt") << "x";
    EXPECT_EQ(WindowsFolderHasFile(L"zxextend.txt"), 1);
    // The file still exists, so the 0 below comes from this flag alone.
    nt.m_bWindowsFolder = false;
    EXPECT_EQ(WindowsFolderHasFile(L"zxextend.txt"), 0);
}
