// Which pieces of a journaled move may go on under one journal step: runs
// that span no more than the move's distance, in either
// direction, with gaps between pieces counted in the span. And the journal
// file under a cut: replacing or handing it over leaves the journal that was
// there or the new one, whole, never a damaged one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "engine/io/movejnl.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"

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

// The same pieces in the order of a move towards the end.
std::vector<MovePiece> EightMiBPiecesDown(int n)
{
    std::vector<MovePiece> vec = EightMiBPieces(n);
    std::reverse(vec.begin(), vec.end());
    return vec;
}

TEST(MoveJournalRuns, ARunSpansNoMoreThanTheDistance)
{
    const RunCase cases[] = {
        {"towards the end, the third piece would pass the distance", 1000, 1100,
         {{200, 50}, {150, 50}, {100, 50}, {0, 50}}, 0, 2},
        {"towards the end, from the third piece", 1000, 1100, {{200, 50}, {150, 50}, {100, 50}, {0, 50}}, 2, 3},
        {"towards the start, all within the distance", 1100, 1000, {{0, 40}, {40, 40}, {80, 20}}, 0, 3},
        {"towards the start, the span with the second is one sector too long", 1100, 1000, {{0, 60}, {60, 41}}, 0, 1},
        {"a gap between pieces counts in the span", 0, 1000, {{500, 10}, {0, 10}}, 0, 2},
        {"a gap that passes the distance", 0, 1000, {{995, 10}, {0, 10}}, 0, 1},
        {"a far move is one run, however long", 0, 1ll << 40, EightMiBPieces(40), 0, 40},
        // 320 MiB moved by 312 MiB towards the end, from the last piece
        // down: all but the first piece land beyond the old volume.
        {"almost the volume's size: the pieces that land beyond it", 0, 39 * 16384,
         EightMiBPiecesDown(40), 0, 39},
        {"almost the volume's size: then the one that lands in it", 0, 39 * 16384,
         EightMiBPiecesDown(40), 39, 40},
        {"the last piece", 0, 100, {{0, 50}, {50, 50}}, 1, 2},
        {"past the last piece", 0, 100, {{0, 50}}, 1, 1},
    };
    for (const RunCase& c : cases) {
        MoveJournalHead head = NewMoveJournalHead(kMoveJournalSectors, 0, 512, c.nOldStart, c.nNewStart);
        head.pieces = c.pieces;
        EXPECT_EQ(MovePieceRunEnd(head, c.nFrom), c.nEnd) << c.pszWhat;
    }
}

MoveJournalHead JournalHead(uint8_t nFill, size_t nTail, size_t nPieces)
{
    MoveJournalHead head = NewMoveJournalHead(kMoveJournalFatResize, 0, 512, 2048, 4096);
    head.tail.assign(nTail, nFill);
    for (size_t i = 0; i < nPieces; ++i)
        head.pieces.push_back({static_cast<int64_t>(i) * 8, 8});
    return head;
}

// Which journal a reader finds: 1 the old one (at piece 1, as it was left),
// 2 the new one (at piece 0), 0 none or a damaged one.
int WhichJournal(const std::wstring& strPath, const MoveJournalHead& oldHead, const MoveJournalHead& newHead)
{
    CMoveJournal journal;
    if (!journal.Open(strPath))
        return 0;
    if (journal.Head().tail == oldHead.tail && journal.Head().pieces.size() == oldHead.pieces.size() &&
        journal.Next() == 1)
        return 1;
    if (journal.Head().tail == newHead.tail && journal.Head().pieces.size() == newHead.pieces.size() &&
        journal.Next() == 0)
        return 2;
    return 0;
}

TEST(MoveJournalFile, ACutAtAnyWriteOfAReplacementLeavesTheOldJournalOrTheNewOne)
{
    zxtest::TempDir dir;
    const std::wstring strPath = zxtest::NativePath(dir / "move.jnl");
    // The old journal has gone on to piece 1; the new one is larger, so
    // its head runs past the old one's slots.
    const MoveJournalHead oldHead = JournalHead(0x11, 300, 4);
    const MoveJournalHead newHead = JournalHead(0x5A, 9000, 0);
    struct Road {
        const char* pszWhat;
        bool (*pfnReplace)(CMoveJournal&, const std::wstring&, const MoveJournalHead&);
    };
    const Road roads[] = {
        {"handed over in the same file",
         [](CMoveJournal& j, const std::wstring& p, const MoveJournalHead& h) { return j.Supersede(p, h); }},
        {"created again under another name and renamed",
         [](CMoveJournal& j, const std::wstring& p, const MoveJournalHead& h) { return j.Create(p, h); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.pszWhat);
        bool bDone = false;
        bool bOldSeen = false;
        for (uint64_t k = 0; !bDone && k < 64; ++k) {
            SCOPED_TRACE("cut after write " + std::to_string(k));
            PlatClearFaults();
            {
                CMoveJournal journal;
                ASSERT_TRUE(journal.Create(strPath, oldHead));
                ASSERT_TRUE(journal.Advance(INVALID_HANDLE_VALUE, 1));
            }
            PlatInjectCutWithFiles(k);
            CMoveJournal journal;
            bDone = road.pfnReplace(journal, strPath, newHead);
            journal.Close();
            PlatClearFaults();
            const int nFound = WhichJournal(strPath, oldHead, newHead);
            EXPECT_EQ(nFound, bDone ? 2 : 1);
            bOldSeen = bOldSeen || nFound == 1;
            if (bDone) {
                // The new journal goes on from there like any other.
                CMoveJournal again;
                ASSERT_TRUE(again.Open(strPath));
                EXPECT_TRUE(again.Advance(INVALID_HANDLE_VALUE, 0));
                again.Close();
                EXPECT_EQ(WhichJournal(strPath, oldHead, newHead), 2);
            }
        }
        EXPECT_TRUE(bDone);
        EXPECT_TRUE(bOldSeen);
    }

    // The handing-over slot torn by the cut (half of it written): the old
    // journal holds.
    PlatClearFaults();
    {
        CMoveJournal journal;
        ASSERT_TRUE(journal.Create(strPath, oldHead));
        ASSERT_TRUE(journal.Advance(INVALID_HANDLE_VALUE, 1));
        ASSERT_TRUE(journal.Supersede(strPath, newHead));
    }
    const std::filesystem::path file = dir / "move.jnl";
    std::vector<uint8_t> bytes = zxtest::ReadAt(file, 0, static_cast<size_t>(std::filesystem::file_size(file)));
    const char kSwitch[] = "ZXMOVS01";
    const auto at = std::search(bytes.begin(), bytes.end(), kSwitch, kSwitch + 8);
    ASSERT_NE(at, bytes.end());
    std::fill(at + 16, at + 32, uint8_t{0});
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at - bytes.begin());
        f.write(reinterpret_cast<const char*>(&*at), 32);
    }
    EXPECT_EQ(WhichJournal(strPath, oldHead, newHead), 1);
}

}  // namespace
