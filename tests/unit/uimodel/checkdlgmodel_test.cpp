#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/winsvc/winchk.h"
#include "uimodel/checkdlgmodel.h"

#include <cstring>
#include <vector>

using namespace uim;

TEST(CheckDialog, OptionsOffered)
{
    struct Case {
        int32_t fs;
        bool hidden;
        bool checks;   // both file-system checks enabled, report-only on, surface off
    };
    const Case cases[] = {
        {FSys_Ntfs, false, true},   {FSys_Fat32, false, true},  {FSys_ExFat, false, true},
        {FSys_Fat16, false, true},  {FSys_Fat12, false, true},  {FSys_Ntfs, true, false},
        {FSys_Fat16, true, false},  {FSys_Ext4, false, false},  {FSys_Unformatted, false, false},
        {FSys_ReFS, false, false},  {FSys_Unknown, false, false}, {99, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fs " << c.fs << (c.hidden ? " hidden" : ""));
        const CheckOptions o = DecideCheckOptions(c.fs, c.hidden);
        EXPECT_TRUE(o.surface.bEnabled);
        EXPECT_EQ(o.checkOnly.bEnabled, c.checks);
        EXPECT_EQ(o.checkOnly.bOn, c.checks);
        EXPECT_EQ(o.checkAndFix.bEnabled, c.checks);
        EXPECT_FALSE(o.checkAndFix.bOn);
        EXPECT_EQ(o.surface.bOn, !c.checks);
    }
}

TEST(CheckDialog, RunNowOrAtTheNextStart)
{
    struct Case {
        bool repair, system, lockable;
        CheckRoad road;
    };
    const Case cases[] = {
        {false, true, false, CheckRoad_RunNow},   // reporting never locks or schedules
        {false, false, false, CheckRoad_RunNow},
        {true, true, true, CheckRoad_ScheduleSystem},
        {true, true, false, CheckRoad_ScheduleSystem},
        {true, false, false, CheckRoad_ScheduleInUse},   // never a forced dismount
        {true, false, true, CheckRoad_RunNow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideCheckRoad(c.repair, c.system, c.lockable), c.road)
            << c.repair << c.system << c.lockable;
}

TEST(CheckDialog, RecordsAsShown)
{
    struct Case {
        uint32_t state, total, stage, problems;
        CheckRecordKind kind;
        int shownTotal, shownStage;
    };
    const Case cases[] = {
        {0, 0, 0, 0, CheckRec_Line, 0, 0},
        {1, 150, 40, 0, CheckRec_Progress, 99, 40},   // past the end but not done
        {1, 100, 100, 0, CheckRec_Progress, 100, 100},
        {2, 100, 100, 1, CheckRec_Done, 100, 100},
        {2, 60, 60, 0, CheckRec_Done, 60, 60},         // done early: the bars stay short of the end
        {7, 0, 0, 0, CheckRec_Other, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.total);
        std::vector<uint8_t> rec(winchkrec::kSize, 0);
        std::memcpy(rec.data(), "line one", 8);
        auto put = [&](size_t o, uint32_t v) { std::memcpy(rec.data() + o, &v, 4); };
        put(winchkrec::kState, c.state);
        put(winchkrec::kTotal, c.total);
        put(winchkrec::kPercent, c.stage);
        put(winchkrec::kProblems, c.problems);
        const CheckRecordView v = ReadCheckRecord(rec.data(), rec.size());
        EXPECT_EQ(v.eKind, c.kind);
        EXPECT_EQ(v.nTotal, c.shownTotal);
        EXPECT_EQ(v.nStage, c.shownStage);
        EXPECT_EQ(v.bProblems, c.problems != 0);
        EXPECT_EQ(v.strText, "line one");
    }
    // A text filling all 1024 bytes without a terminator stops there; a
    // short buffer is no record.
    std::vector<uint8_t> full(winchkrec::kSize, 'a');
    EXPECT_EQ(ReadCheckRecord(full.data(), full.size()).strText.size(), winchkrec::kTextBytes);
    EXPECT_EQ(ReadCheckRecord(full.data(), 100).eKind, CheckRec_Other);
}
