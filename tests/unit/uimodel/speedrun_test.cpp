#include <gtest/gtest.h>

#include <cwchar>
#include <thread>

#include "uimodel/speedrun.h"

using namespace uim;

namespace {

std::wstring RunShown(double d)
{
    wchar_t sz[32] = {};
    std::swprintf(sz, 32, L"%.2f", d);
    return sz;
}

SpeedMeasure SampleMeasure(int nRuns)
{
    SpeedMeasure m;
    m.row = {true, 4, 32, 1};
    m.bWrite = true;
    m.nRuns = nRuns;
    m.nSeconds = 10;
    m.strTool = L"C:\\Zeltrix\\DST.exe";
    m.nProcessId = 77;
    m.strTestFile = L"E:\\T\\t.tmp";
    return m;
}

} // namespace

TEST(SpeedRun, MeasureShowsEachRun)
{
    CSpeedSession session;
    session.Start();
    const int32_t codes[] = {1000000, 3000000, 2000000};
    std::vector<std::wstring> commands;
    int nCall = 0;
    auto tool = [&](const std::wstring& s) {
        commands.push_back(s);
        return codes[nCall++];
    };
    SpeedResultMode eMode = SpeedMode_Best;
    std::vector<std::wstring> shown;
    SpeedCell cell;
    ASSERT_TRUE(RunSpeedMeasure(SampleMeasure(3), [&] { return eMode; }, tool, session, cell,
                                [&] { shown.push_back(RunShown(cell.dSpeed) + L"/" + std::to_wstring(cell.nDone)); }));
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"100.00/1", L"300.00/2", L"300.00/3"}));
    EXPECT_EQ(cell.nRuns, 3);
    EXPECT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], L"\"C:\\Zeltrix\\DST.exe\" -b4K -o32 -t1 -W0 -S -w100 -r -Z4K -ag -d10 -A77 -L \"E:\\T\\t.tmp\"");
    // The mode is read at every run.
    nCall = 0;
    shown.clear();
    int nRun = 0;
    ASSERT_TRUE(RunSpeedMeasure(SampleMeasure(3), [&] { return ++nRun == 3 ? SpeedMode_Average : SpeedMode_Best; },
                                tool, session, cell, [&] { shown.push_back(RunShown(cell.dSpeed)); }));
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"100.00", L"300.00", L"200.00"}));
    EXPECT_TRUE(session.Finish());
}

TEST(SpeedRun, StopEndsTheSequenceAndFinishesOnce)
{
    CSpeedSession session;
    session.Start();
    int nRuns = 0;
    // The user stops during the second run: the window finishes the test.
    auto tool = [&](const std::wstring&) {
        if (++nRuns == 2) {
            EXPECT_TRUE(session.Stop());
        }
        return 1234567;
    };
    SpeedCell cell;
    EXPECT_FALSE(RunSpeedMeasure(SampleMeasure(5), [] { return SpeedMode_Average; }, tool, session, cell, nullptr));
    EXPECT_EQ(nRuns, 2);
    EXPECT_EQ(cell.nDone, 1);                  // the cut run is not shown
    EXPECT_EQ(RunShown(cell.dSpeed), L"123.46");
    EXPECT_TRUE(session.Stopped());
    EXPECT_FALSE(session.Finish());            // the worker's own end finishes nothing more
    EXPECT_FALSE(RunSpeedMeasure(SampleMeasure(5), [] { return SpeedMode_Average; }, tool, session, cell, nullptr));
    EXPECT_EQ(nRuns, 2);
    // A new start clears the stop.
    session.Start();
    EXPECT_FALSE(session.Stopped());
    EXPECT_TRUE(session.Finish());
}

TEST(SpeedRun, StopAndEndCrossing)
{
    // The worker's end and the user's stop at the same moment: one of them finishes.
    for (int i = 0; i < 200; ++i) {
        CSpeedSession session;
        session.Start();
        std::atomic<int> nFinished{0};
        std::thread worker([&] { nFinished += session.Finish() ? 1 : 0; });
        nFinished += session.Stop() ? 1 : 0;
        worker.join();
        ASSERT_EQ(nFinished.load(), 1);
    }
}

TEST(SpeedRun, AllRowsOrder)
{
    EXPECT_EQ(SpeedAllRowsOrder(), (std::vector<std::pair<int, bool>>{
                                       {0, false}, {1, false}, {2, false}, {3, false}, {0, true}, {1, true}, {2, true},
                                       {3, true}}));
}
