// The restart-into-WinPE dialog's tick: the bar by the worker's state, each
// ending, the time limit, and no ending while the cancel question is open.
#include "uimodel/perestartmod.h"

#include <gtest/gtest.h>

#include "boot/perestart.h"

namespace {

TEST(PeRestartTimerStep, BarAndEndingByState)
{
    struct Case {
        int nState;
        int nPrepare;
        uint32_t nElapsed;
        bool bAsking;
        bool bMove;
        int nPercent;
        int nEnd;
    };
    constexpr uint32_t L = uim::kPeRestartLimitMs;
    const Case cases[] = {
        {PeRestart_Idle, 0, 0, false, false, 0, uim::kPeRestartNoEnd},
        {PeRestart_Idle, 0, L, false, false, 0, uim::kPeRestartNoEnd},
        {PeRestart_Idle, 0, L + 1, false, false, 0, uim::kPeRestartTimedOut},
        {PeRestart_Preparing, 99, 10, false, true, 79, uim::kPeRestartNoEnd},
        {PeRestart_Preparing, 100, 10, false, true, 80, uim::kPeRestartNoEnd},
        {PeRestart_Preparing, 250, 10, false, true, 80, uim::kPeRestartNoEnd},
        {PeRestart_Adding, 0, 10, false, true, 85, uim::kPeRestartNoEnd},
        {PeRestart_Adding, 0, L + 1, false, true, 85, uim::kPeRestartTimedOut},
        {PeRestart_Done, 0, 10, false, true, 100, uim::kPeRestartRestart},
        // The end of the work wins over the limit passed at the same tick.
        {PeRestart_Done, 0, L + 1, false, true, 100, uim::kPeRestartRestart},
        {PeRestart_Stopped, 0, 10, false, true, 100, uim::kPeRestartCancelled},
        {PeRestart_Failed, 0, 10, false, true, 100, uim::kPeRestartFailed},
        // While the user is asked, nothing ends the dialog.
        {PeRestart_Done, 0, 10, true, true, 100, uim::kPeRestartNoEnd},
        {PeRestart_Failed, 0, L + 1, true, true, 100, uim::kPeRestartNoEnd},
        {7, 0, 10, false, false, 0, uim::kPeRestartNoEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.nState << " elapsed " << c.nElapsed << " asking " << c.bAsking);
        const uim::PeRestartTick t = uim::PeRestartTimerStep(c.nState, c.nPrepare, c.nElapsed, L, c.bAsking);
        EXPECT_EQ(c.bMove, t.bMoveBar);
        EXPECT_EQ(c.nPercent, t.nPercent);
        EXPECT_EQ(c.nEnd, t.nEnd);
    }
}

} // namespace
