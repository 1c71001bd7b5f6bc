#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/detached.h"

namespace {

// What the bodies of one round report: how many ran, and whether a body ran
// twice or with another body's captures.
struct Tally {
    std::mutex mutex;
    std::condition_variable cv;
    int nRan = 0;
    int nWrong = 0;
};

} // namespace

// Every body runs once, with its own captures, also when it is started
// while short-lived threads started just before it end: the moment at which
// detached threads of the windows build's threading library could lose a
// body (its thread ended, exit code 128, before the body ran) or crash.
// A body that never runs also leaves its captures behind, which the leak
// checker of the linux build reports.
TEST(DetachedThread, EveryBodyRunsOnceBesideThreadsThatEnd)
{
    constexpr int kRounds = 400;
    constexpr int kShortPerRound = 3;
    auto pTally = std::make_shared<Tally>();
    int nStarted = 0;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        for (int k = 0; k <= kShortPerRound; ++k) {
            const int nTag = nRound * (kShortPerRound + 1) + k;
            ASSERT_TRUE(PlatStartDetachedThread([pTally, nTag, p = std::make_shared<int>(nTag)] {
                std::lock_guard<std::mutex> lock(pTally->mutex);
                if (*p != nTag)
                    ++pTally->nWrong;
                ++pTally->nRan;
                pTally->cv.notify_all();
            }));
            ++nStarted;
        }
    }
    std::unique_lock<std::mutex> lock(pTally->mutex);
    pTally->cv.wait_for(lock, std::chrono::seconds(60), [&] { return pTally->nRan >= nStarted; });
    EXPECT_EQ(pTally->nRan, nStarted);
    EXPECT_EQ(pTally->nWrong, 0);
}
