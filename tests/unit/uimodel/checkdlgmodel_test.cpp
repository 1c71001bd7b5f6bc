#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "uimodel/checkdlgmodel.h"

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
