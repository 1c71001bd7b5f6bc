// Which pieces of a journaled move may go on under one journal step: runs
// that span no more than the move's distance (and the cap), in either
// direction, with gaps between pieces counted in the span.
#include <gtest/gtest.h>

#include "engine/io/movejnl.h"

namespace {

struct RunCase {
    const char* pszWhat;
    int64_t nOldStart, nNewStart;
    std::vector<MovePiece> pieces;
    uint64_t nFrom;
    uint64_t nEnd;
};

std::vector<MovePiece> EightMiBPieces(int n)
{
    std::vector<MovePiece> vec;
    for (int i = 0; i < n; ++i)
        vec.push_back({static_cast<int64_t>(i) * 16384, 16384});
    return vec;
}

TEST(MoveJournalRuns, ARunSpansNoMoreThanTheDistanceAndTheCap)
{
    const RunCase cases[] = {
        {"towards the end, the third piece would pass the distance", 1000, 1100,
         {{200, 50}, {150, 50}, {100, 50}, {0, 50}}, 0, 2},
        {"towards the end, from the third piece", 1000, 1100, {{200, 50}, {150, 50}, {100, 50}, {0, 50}}, 2, 3},
        {"towards the start, all within the distance", 1100, 1000, {{0, 40}, {40, 40}, {80, 20}}, 0, 3},
        {"towards the start, the span with the second is one sector too long", 1100, 1000, {{0, 60}, {60, 41}}, 0, 1},
        {"a gap between pieces counts in the span", 0, 1000, {{500, 10}, {0, 10}}, 0, 2},
        {"a gap that passes the distance", 0, 1000, {{995, 10}, {0, 10}}, 0, 1},
        {"a far move stops at 256 MiB", 0, 1ll << 40, EightMiBPieces(40), 0, 32},
        {"the last piece", 0, 100, {{0, 50}, {50, 50}}, 1, 2},
        {"past the last piece", 0, 100, {{0, 50}}, 1, 1},
    };
    for (const RunCase& c : cases) {
        MoveJournalHead head = NewMoveJournalHead(kMoveJournalSectors, 0, 512, c.nOldStart, c.nNewStart);
        head.pieces = c.pieces;
        EXPECT_EQ(MovePieceRunEnd(head, c.nFrom), c.nEnd) << c.pszWhat;
    }
}

}  // namespace
