#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, ManualClockMakesWaitsInstant)
{
    CManualClock clock(5000);
    clock.SetLocalTime({2025, 3, 5, 7, 4, 9, 0});
    {
        CScopedClock scoped(&clock);
        const uint64_t nStart = PlatGetTickCount64();
        EXPECT_EQ(5000u, nStart);
        PlatSleep(2500);
        PlatSleep(300);
        EXPECT_EQ(nStart + 2800, PlatGetTickCount64());
        EXPECT_EQ(static_cast<DWORD>(nStart + 2800), PlatGetTickCount());
        EXPECT_EQ(2u, clock.GetSleepCount());
        EXPECT_EQ(2800u, clock.GetSleptMilliseconds());
        PlatLocalTime t{};
        PlatGetLocalTime(&t);
        EXPECT_EQ(2025, t.nYear);
        EXPECT_EQ(9, t.nSecond);
    }
    // The real clock is back: it moves on by itself. Under Wine the tick count
    // advances in steps of several milliseconds, so wait for a whole step.
    const uint64_t nReal = PlatGetTickCount64();
    uint64_t nNow = nReal;
    for (int i = 0; i < 100 && nNow < nReal + 15; ++i) {
        PlatSleep(20);
        nNow = PlatGetTickCount64();
    }
    EXPECT_GE(nNow, nReal + 15);
    EXPECT_LT(nNow, nReal + 60000);
    EXPECT_EQ(2u, clock.GetSleepCount());
    PlatLocalTime t{};
    PlatGetLocalTime(&t);
    EXPECT_GE(t.nYear, 2024);
    EXPECT_TRUE(t.nMonth >= 1 && t.nMonth <= 12);
}

TEST(Clock, TickCountWrapsLikeWindows)
{
    CManualClock clock(0xFFFFFFF0ull);
    CScopedClock scoped(&clock);
    PlatSleep(0x20);
    EXPECT_EQ(0x10u, PlatGetTickCount());
    EXPECT_EQ(0x100000010ull, PlatGetTickCount64());
}

} // namespace
