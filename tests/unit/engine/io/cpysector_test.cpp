// The sector mover on image disks: data read back byte for byte after
// overlapping moves both ways, across disks, with both sector sizes; and the
// failures it must report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/io/cpysector.h"
#include "sectortest.h"

using namespace sectortest;

namespace {

class SectorMover : public ExecFixture {
protected:
    SectorCopyParam Param(uint32_t nSource, int64_t nSourceStart, uint32_t nTarget, int64_t nTargetStart,
                          int64_t nCount)
    {
        SectorCopyParam p{};
        p.hSourceVolume = INVALID_HANDLE_VALUE;
        p.nSourceDisk = nSource;
        p.nSourceStart = nSourceStart;
        p.nTargetDisk = nTarget;
        p.nTargetStart = nTargetStart;
        p.nSectorCount = nCount;
        return p;
    }
    bool Move(const SectorCopyParam& p)
    {
        m_progress.SetErrorCode(0);
        CSectorMover mover(p);
        return mover.Move(&m_progress);
    }
};

struct MoveCase {
    const char* pszName;
    uint32_t nBps;
    int64_t nSource;
    int64_t nTarget;
    int64_t nBlocks;  // full blocks
    int64_t nTail;    // plus sectors
    bool bOtherDisk;
};

TEST_F(SectorMover, MovesReadBackByteForByte)
{
    const MoveCase cases[] = {
        {"right with overlap", 512, 1000, 5000, 2, 123, false},
        {"left with overlap", 512, 5000, 1000, 2, 123, false},
        {"right by one sector", 512, 1000, 1001, 1, 7, false},
        {"smaller than a block", 512, 3000, 1000, 0, 4000, false},
        {"exact blocks", 512, 1000, 9000, 2, 0, false},
        {"4096 right with overlap", 4096, 100, 700, 3, 11, false},
        {"4096 left with overlap", 4096, 700, 100, 3, 11, false},
        {"to another disk", 512, 1000, 1000, 1, 99, true},
    };
    for (const MoveCase& mc : cases) {
        SCOPED_TRACE(mc.pszName);
        m_vecDisks.clear();
        const int64_t nBlock = CSectorMover::kBlockBytes / mc.nBps;
        const int64_t nCount = mc.nBlocks * nBlock + mc.nTail;
        const uint64_t nDiskSectors = static_cast<uint64_t>(std::max(mc.nSource, mc.nTarget) + nCount + 64);
        int32_t nSource = NewImage(mc.nBps, nDiskSectors);
        int32_t nTarget = mc.bOtherDisk ? NewImage(mc.nBps, nDiskSectors) : nSource;
        std::vector<uint8_t> data = Numbered(static_cast<size_t>(nCount * mc.nBps), 7);
        WriteSectors(nTarget, mc.nTarget + nCount, std::vector<uint8_t>(mc.nBps, 0xC3));
        WriteSectors(nSource, mc.nSource, data);
        // The sector after the target keeps what it held.
        std::vector<uint8_t> after = ReadSectors(nTarget, mc.nTarget + nCount, 1);
        Attach();
        ASSERT_TRUE(Move(Param(static_cast<uint32_t>(nSource), mc.nSource, static_cast<uint32_t>(nTarget), mc.nTarget,
                               nCount)));
        EXPECT_EQ(m_progress.GetErrorCode(), 0);
        EXPECT_TRUE(ReadSectors(nTarget, mc.nTarget, nCount) == data);
        EXPECT_EQ(ReadSectors(nTarget, mc.nTarget + nCount, 1), after);
        EXPECT_EQ(m_log.Count("Begin move Unknown Volume by sector."), 1u);
        EXPECT_EQ(m_log.Count("End move Unknown Volume by sector."), 1u);
        m_log.Clear();
    }
}

TEST_F(SectorMover, GivenSourceHandleCountsFromItsFirstSector)
{
    int32_t nSource = NewImage(512, 5000);
    int32_t nTarget = NewImage(512, 5000);
    std::vector<uint8_t> data = Numbered(300 * 512, 3);
    WriteSectors(nSource, 0, data);
    Attach();
    SectorCopyParam p = Param(99, 777, static_cast<uint32_t>(nTarget), 2048, 300);
    p.hSourceVolume = OpenDisk(static_cast<uint32_t>(nSource));
    ASSERT_NE(p.hSourceVolume, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Move(p));
    EXPECT_TRUE(ReadSectors(nTarget, 2048, 300) == data);
    // The caller's handle stays open.
    std::vector<uint8_t> sec(512);
    EXPECT_TRUE(ReadSector(p.hSourceVolume, sec.data(), 0, 1));
    CloseDisk(p.hSourceVolume);
}

TEST_F(SectorMover, NothingToCopyClearsTheStatusAndSucceeds)
{
    int32_t nDisk = NewImage(512, 100);
    Attach();
    m_progress.SetStatusText(L"busy");
    EXPECT_TRUE(Move(Param(static_cast<uint32_t>(nDisk), 10, static_cast<uint32_t>(nDisk), 50, 0)));
    EXPECT_EQ(m_progress.m_strLastStatus, L" ");
    EXPECT_EQ(m_progress.m_nChecks, 0);
}

TEST_F(SectorMover, UnreadableSectorIsZeroedTheRestCopiedAndTheMoveFails)
{
    int32_t nDisk = NewImage(512, 41000);
    std::vector<uint8_t> data = Numbered(20000 * 512, 5);
    WriteSectors(nDisk, 100, data);
    Attach();
    PlatInjectFault(static_cast<uint32_t>(nDisk), 100 + 17000, 1, PlatFaultReadError);
    EXPECT_FALSE(Move(Param(static_cast<uint32_t>(nDisk), 100, static_cast<uint32_t>(nDisk), 20100, 20000)));
    EXPECT_EQ(m_progress.GetErrorCode(), 33);
    EXPECT_EQ(m_log.Count("ReadSector Bad cluster, Start sector: 17100, count: 1"), 1u);
    std::vector<uint8_t> copy = ReadSectors(nDisk, 20100, 20000);
    std::vector<uint8_t> want = data;
    std::fill(want.begin() + 17000 * 512, want.begin() + 17001 * 512, 0);
    EXPECT_TRUE(copy == want);
}

TEST_F(SectorMover, FailedWriteStopsTheMove)
{
    int32_t nDisk = NewImage(512, 100000);
    std::vector<uint8_t> data = Numbered(3 * 16384 * 512, 9);
    WriteSectors(nDisk, 50000, data);
    Attach();
    // In the second block of a forward copy.
    PlatInjectFault(static_cast<uint32_t>(nDisk), 20000, 1, PlatFaultWriteError);
    EXPECT_FALSE(Move(Param(static_cast<uint32_t>(nDisk), 50000, static_cast<uint32_t>(nDisk), 0, 3 * 16384)));
    EXPECT_EQ(m_progress.GetErrorCode(), 34);
    EXPECT_EQ(m_log.Count("WriteSector Bad cluster"), 1u);
    // The third block was never written.
    EXPECT_EQ(m_progress.m_nChecks, 1);
}

// A move inside one disk that stops (a failed or torn write, a cancel) puts
// what it moved back: the old sectors read as before, and the move fails.
TEST_F(SectorMover, StoppedMoveLeavesTheOldSectorsWhole)
{
    struct StopCase {
        const char* pszName;
        int64_t nSource, nTarget;
        int64_t nFaultAt;  // target offset of the faulty sector; -1: cancel instead
        PlatFaultKind kind;
        int nCode;
    };
    const int64_t nBlock = CSectorMover::kBlockBytes / 512;
    const int64_t nCount = 3 * nBlock + 123;
    const StopCase cases[] = {
        {"right with overlap, failed write", 1000, 5000, nBlock + 10, PlatFaultWriteError, 34},
        {"right with overlap, torn write", 1000, 5000, nBlock + 10, PlatFaultWriteTorn, 34},
        {"left with overlap, short write", 9000, 1000, 2 * nBlock + 5, PlatFaultWriteShort, 34},
        {"right by one sector, failed write", 1000, 1001, 5, PlatFaultWriteError, 34},
        {"distant, failed write", 1000, 2 * nCount, nBlock, PlatFaultWriteError, 34},
        {"right with overlap, cancelled", 1000, 5000, -1, PlatFaultWriteError, 23},
    };
    for (const StopCase& sc : cases) {
        SCOPED_TRACE(sc.pszName);
        m_vecDisks.clear();
        PlatClearFaults();
        const int32_t nDisk = NewImage(512, static_cast<uint64_t>(std::max(sc.nSource, sc.nTarget) + nCount + 64));
        std::vector<uint8_t> data = Numbered(static_cast<size_t>(nCount * 512), 11);
        WriteSectors(nDisk, sc.nSource, data);
        Attach();
        m_progress.m_nAbortAfter = sc.nFaultAt < 0 ? 0 : -1;
        if (sc.nFaultAt >= 0)
            PlatInjectFault(static_cast<uint32_t>(nDisk), sc.nTarget + sc.nFaultAt, 1, sc.kind);
        EXPECT_FALSE(Move(Param(static_cast<uint32_t>(nDisk), sc.nSource, static_cast<uint32_t>(nDisk), sc.nTarget,
                                nCount)));
        EXPECT_EQ(m_progress.GetErrorCode(), sc.nCode);
        PlatClearFaults();
        EXPECT_TRUE(ReadSectors(nDisk, sc.nSource, nCount) == data);
        const bool bOverlap = std::abs(sc.nSource - sc.nTarget) < nCount;
        EXPECT_EQ(m_log.Count("The sectors moved so far were copied back; the old volume is whole."), bOverlap ? 1u : 0u);
        m_log.Clear();
    }
    m_progress.m_nAbortAfter = -1;
}

// With a journal, a cut (every write after the kth fails, as when the power
// goes) in an overlapping move leaves the journal, and the next start's
// resume carries the move to its end; a cut before any old sector was
// overwritten leaves them whole and no journal. A failed write while the process goes
// on still moves back what was moved: the old sectors whole, no journal.
TEST_F(SectorMover, AJournaledMoveCutAnywhereIsFinishedFromItsJournal)
{
    struct JournalCase {
        const char* pszName;
        uint32_t nBps;
        int64_t nSource, nTarget, nCount;
    };
    const int64_t nBlock = CSectorMover::kBlockBytes / 512;
    const JournalCase cases[] = {
        {"right with overlap", 512, 1000, 5000, 3 * nBlock + 123},
        {"left with overlap", 512, 9000, 1000, 2 * nBlock + 5},
        {"right by one sector", 512, 1000, 1001, 24},
        {"4096 left with overlap", 4096, 700, 100, 2 * (nBlock / 8) + 11},
        // Runs of three pieces under one journal step.
        {"right by three pieces", 512, 1000, 1000 + 3 * nBlock + 5, 10 * nBlock + 77},
        {"left by three pieces", 512, 1000 + 3 * nBlock + 5, 1000, 10 * nBlock + 77},
    };
    const std::filesystem::path journal = m_dir.Path() / "move.jnl";
    const std::wstring strJournal = journal.wstring();
    for (const JournalCase& jc : cases) {
        SCOPED_TRACE(jc.pszName);
        m_vecDisks.clear();
        PlatClearFaults();
        const int32_t nDisk = NewImage(jc.nBps, static_cast<uint64_t>(std::max(jc.nSource, jc.nTarget) + jc.nCount + 64));
        const std::vector<uint8_t> data = Numbered(static_cast<size_t>(jc.nCount * jc.nBps), 17);
        Attach();
        SectorCopyParam p =
            Param(static_cast<uint32_t>(nDisk), jc.nSource, static_cast<uint32_t>(nDisk), jc.nTarget, jc.nCount);
        p.pszJournal = strJournal.c_str();
        auto fresh = [&] {
            std::filesystem::remove(journal);
            std::vector<uint8_t> zeros(static_cast<size_t>(std::max(jc.nSource, jc.nTarget) + jc.nCount) * jc.nBps);
            WriteSectors(nDisk, 0, zeros);
            WriteSectors(nDisk, jc.nSource, data);
            PlatClearFaults();
        };
        fresh();
        ASSERT_TRUE(Move(p));
        EXPECT_TRUE(ReadSectors(nDisk, jc.nTarget, jc.nCount) == data);
        const uint64_t W = PlatGetWriteCount(static_cast<uint32_t>(nDisk));
        ASSERT_GT(W, 2u);
        int nResumed = 0;
        for (uint64_t k : {uint64_t{1}, W / 3, W / 2, W - 1}) {
            SCOPED_TRACE("cut after write " + std::to_string(k) + " of " + std::to_string(W));
            fresh();
            PlatInjectCut(k);
            EXPECT_FALSE(Move(p));
            EXPECT_EQ(m_progress.GetErrorCode(), 34);
            PlatClearFaults();
            if (!std::filesystem::exists(journal)) {
                // Nothing of the old sectors was overwritten yet: they are
                // whole, and no journal is needed.
                EXPECT_TRUE(ReadSectors(nDisk, jc.nSource, jc.nCount) == data);
                continue;
            }
            ++nResumed;
            m_progress.SetErrorCode(0);
            ASSERT_TRUE(ResumeSectorMove(strJournal.c_str(), &m_progress)) << "error " << m_progress.GetErrorCode();
            EXPECT_TRUE(ReadSectors(nDisk, jc.nTarget, jc.nCount) == data);
        }
        EXPECT_GE(nResumed, 2);
        fresh();
        PlatInjectFault(static_cast<uint32_t>(nDisk), jc.nTarget + jc.nCount / 2, 1, PlatFaultWriteError);
        EXPECT_FALSE(Move(p));
        EXPECT_EQ(m_progress.GetErrorCode(), 34);
        PlatClearFaults();
        EXPECT_TRUE(ReadSectors(nDisk, jc.nSource, jc.nCount) == data);
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
}

// The journal steps (a flush of the disk, then the journal) come once per
// run of pieces that together span no more than the distance, not once per
// piece: twelve pieces moved by three pieces' distance take five steps.
TEST_F(SectorMover, AJournaledMoveStepsItsJournalOncePerRunOfPieces)
{
    const int64_t nBlock = CSectorMover::kBlockBytes / 512;
    const std::filesystem::path journal = m_dir.Path() / "move.jnl";
    const std::wstring strJournal = journal.wstring();
    struct Case {
        const char* pszName;
        int64_t nDistance;
        uint64_t nMaxSteps;
    } cases[] = {
        {"distance of three pieces", 3 * nBlock, 5},
        {"distance of one piece", nBlock, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_vecDisks.clear();
        PlatClearFaults();
        const int64_t nCount = 12 * nBlock;
        const int32_t nDisk = NewImage(512, static_cast<uint64_t>(1000 + c.nDistance + nCount + 64));
        const std::vector<uint8_t> data = Numbered(static_cast<size_t>(nCount * 512), 5);
        WriteSectors(nDisk, 1000, data);
        Attach();
        SectorCopyParam p = Param(static_cast<uint32_t>(nDisk), 1000, static_cast<uint32_t>(nDisk),
                                  1000 + c.nDistance, nCount);
        p.pszJournal = strJournal.c_str();
        std::filesystem::remove(journal);
        const uint64_t nFileWrites = PlatGetFileWriteCount();
        ASSERT_TRUE(Move(p));
        EXPECT_TRUE(ReadSectors(nDisk, 1000 + c.nDistance, nCount) == data);
        // The journal's writes: its head (five: made beside, written, renamed) and one slot per step.
        const uint64_t nWrites = PlatGetFileWriteCount() - nFileWrites;
        EXPECT_LE(nWrites, c.nMaxSteps + 5) << nWrites;
        EXPECT_GE(nWrites, c.nMaxSteps) << nWrites;
    }
}

// A power cut stops every write: a distant move leaves the source as it was.
TEST_F(SectorMover, CutInADistantMoveLeavesTheSourceUntouched)
{
    const int64_t nBlock = CSectorMover::kBlockBytes / 512;
    const int64_t nCount = 2 * nBlock + 7;
    const int32_t nDisk = NewImage(512, static_cast<uint64_t>(3 * nCount + 64));
    std::vector<uint8_t> data = Numbered(static_cast<size_t>(nCount * 512), 13);
    WriteSectors(nDisk, 10, data);
    Attach();
    PlatInjectCut(1);
    EXPECT_FALSE(Move(Param(static_cast<uint32_t>(nDisk), 10, static_cast<uint32_t>(nDisk), 2 * nCount, nCount)));
    EXPECT_EQ(m_progress.GetErrorCode(), 34);
    PlatClearFaults();
    EXPECT_TRUE(ReadSectors(nDisk, 10, nCount) == data);
}

TEST_F(SectorMover, CancelEndsAfterTheBlockInProgress)
{
    int32_t nDisk = NewImage(512, 120000);
    Attach();
    m_progress.m_nAbortAfter = 0;
    EXPECT_FALSE(Move(Param(static_cast<uint32_t>(nDisk), 0, static_cast<uint32_t>(nDisk), 60000, 3 * 16384)));
    EXPECT_EQ(m_progress.GetErrorCode(), 23);
    EXPECT_EQ(m_progress.m_nChecks, 1);
    EXPECT_EQ(m_log.Count("User cancel operations."), 1u);
}

TEST_F(SectorMover, RefusesWhatItCannotCopyFaithfully)
{
    int32_t nSmall = NewImage(512, 1000);
    int32_t nLarge = NewImage(4096, 1000);
    Attach();
    // Different sector sizes, a range past the end, a negative count, no disk.
    EXPECT_FALSE(Move(Param(static_cast<uint32_t>(nLarge), 0, static_cast<uint32_t>(nSmall), 0, 10)));
    EXPECT_EQ(m_progress.GetErrorCode(), 32);
    EXPECT_FALSE(Move(Param(static_cast<uint32_t>(nSmall), 0, static_cast<uint32_t>(nSmall), 995, 10)));
    EXPECT_EQ(m_progress.GetErrorCode(), 32);
    EXPECT_FALSE(Move(Param(static_cast<uint32_t>(nSmall), 0, static_cast<uint32_t>(nSmall), 10, -1)));
    EXPECT_EQ(m_progress.GetErrorCode(), 32);
    EXPECT_FALSE(Move(Param(static_cast<uint32_t>(nSmall), 0, 7, 10, 5)));
    EXPECT_EQ(m_progress.GetErrorCode(), 22);
    EXPECT_EQ(m_log.Count("Failed to open disk."), 1u);
}

}  // namespace
