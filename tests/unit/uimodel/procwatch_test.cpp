// The watch of a system program: what the looks see, step by step, and the
// asks to read the disks again that follow, with the busy flag at each look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uimodel/procwatch.h"

namespace {

using namespace uim;

struct WatchCase {
    const char* pszName;
    std::string strSeen;   // one letter per look: 'r' running, '-' not running
    std::string strBusy;   // one letter per look: 'b' busy at that look
    std::vector<size_t> posts;  // after which look each ask came (0-based)
};

TEST(ProcessWatch, OneAskAfterEachRunEndsUnlessBusy)
{
    const WatchCase cases[] = {
        {"never runs", "-----", "", {}},
        {"runs, then ends", "-rrr--", "", {4}},
        {"ends at the next look", "r---", "", {1}},
        {"two runs, two asks", "r-r-", "", {1, 3}},
        {"still running when the watch ends", "--rrrr", "", {}},
        {"busy when it ends: no ask", "-rr--", "...b.", {}},
        {"busy only while it ran", "-rr--", "bb...", {3}},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        size_t nLook = 0;
        std::vector<size_t> posts;
        std::vector<unsigned> waits;
        ProcessWatchSeams seams;
        seams.pfnRunning = [&] { return c.strSeen[nLook] == 'r'; };
        seams.pfnBusy = [&] { return nLook < c.strBusy.size() && c.strBusy[nLook] == 'b'; };
        seams.pfnPost = [&] { posts.push_back(nLook); };
        seams.pfnWait = [&](unsigned ms) {
            waits.push_back(ms);
            return ++nLook < c.strSeen.size();
        };
        RunProcessWatch(seams);
        EXPECT_EQ(posts, c.posts);
        // One pause between two looks, each of 200 ms.
        EXPECT_EQ(waits, std::vector<unsigned>(c.strSeen.size(), kProcessWatchPauseMs));
    }
}

} // namespace
