// The sector mover judged by dosfstools and mtools: FAT12, FAT16 and FAT32
// volumes moved up and down over themselves and to another disk must pass
// fsck.fat at their new place and hold every file and folder unchanged, also
// when a journaled move was cut and then finished from its journal.
#include <set>
#include <tuple>

#include "engine/io/cpysector.h"
#include "fat/fatcpy.h"
#include "fatmovejudge.h"

using namespace fattest;
using namespace fatmovetest;

namespace {

struct MoveCase {
    const char* pszFixture;
    uint64_t nSrcStart;
    int32_t nDstDisk;       // 0: the source disk
    uint64_t nDstStart;
    int32_t bPrimary;
    bool bForward;          // the order the mover must take
};

// Moves towards the end run backwards and the rest forwards; only the two
// start sectors decide, also across disks.
const MoveCase kMoves[] = {
    {"mv-fat12", 2048, 0, 2048 + 100, 1, false},     // up over itself by less than a chunk
    {"mv-fat16", 40000, 0, 39000, 0, true},           // down over itself
    {"mv-fat32", 2048, 0, 2048 + 20000, 1, false},   // up over itself by more than a chunk
    {"mv-fat32", 300000, 0, 2048, 0, true},           // down, no overlap
    {"mv-fat32", 2048, 1, 70000, 1, false},           // another disk, higher start
    {"mv-fat16", 70000, 1, 63, 1, true},              // another disk, lower start
};

int RunMove(const MoveCase& c, uint64_t nUsed, IProgress* pProgress, CFatCpy& mover)
{
    FatMoveParam p{};
    p.hSource = -1;
    p.nSrcDiskIndex = 0;
    p.nSrcStartSector = c.nSrcStart;
    p.nUsedSectors = nUsed;
    p.nDstDiskIndex = c.nDstDisk;
    p.nDstStartSector = c.nDstStart;
    p.bPrimary = c.bPrimary;
    p.bCancelable = 1;
    return mover.Move(p, pProgress);
}

} // namespace

TEST(FatMoveTools, MovedVolumesPassFsckAndKeepEveryFile)
{
    zxtest::TempDir dir;
    for (const MoveCase& c : kMoves) {
        const MoveFixture fx = GetMoveFixture(c.pszFixture);
        SCOPED_TRACE(std::string(c.pszFixture) + " from " + std::to_string(c.nSrcStart) + " to disk " +
                     std::to_string(c.nDstDisk) + " at " + std::to_string(c.nDstStart));
        const uint64_t nDiskSectors = std::max(c.nSrcStart, c.nDstStart) + fx.nTotal + 4096;
        PlaceVolume(dir / "src.img", fx, c.nSrcStart, nDiskSectors);
        zxtest::MakeSparseFile(dir / "dst.img", nDiskSectors * 512);
        const std::vector<uint8_t> before = BootSector(dir / "src.img", c.nSrcStart);
        Disks disks({DiskEntry(dir / "src.img"), DiskEntry(dir / "dst.img")});
        CaptureLog log;
        MoveProgress progress;
        CFatCpy mover;
        ASSERT_EQ(RunMove(c, fx.nTotal / 2, &progress, mover), 1) << log.All();
        EXPECT_EQ(mover.IsForward(), c.bForward ? 1 : 0);
        EXPECT_FALSE(progress.bPercentWentBack);
        const fs::path out = c.nDstDisk == 0 ? dir / "src.img" : dir / "dst.img";
        ExpectSameVolume(out, c.nDstStart, fx.nTotal, fx, dir);
        std::vector<uint8_t> after = BootSector(out, c.nDstStart);
        const uint32_t nHidden = GetLe32(&after[fatdbr::kHidden]);
        EXPECT_EQ(nHidden, c.bPrimary ? static_cast<uint32_t>(c.nDstStart) : GetLe32(&before[fatdbr::kHidden]));
        if (fx.nFat == 32) {
            // The backup says what the boot sector says.
            EXPECT_EQ(BootSector(out, c.nDstStart, 6), after);
        }
        PutLe32(&after[fatdbr::kHidden], GetLe32(&before[fatdbr::kHidden]));
        EXPECT_EQ(after, before);
    }
}

TEST(FatMoveTools, AnUnreadableSectorFailsTheMoveAfterEverythingElseIsCopied)
{
    zxtest::TempDir dir;
    const MoveFixture fx = GetMoveFixture("mv-fat32");
    const MoveCase c{"mv-fat32", 2048, 1, 2048, 0, true};
    PlaceVolume(dir / "src.img", fx, c.nSrcStart, fx.nTotal + 4096);
    zxtest::MakeSparseFile(dir / "dst.img", (fx.nTotal + 4096) * 512);
    // One sector in the middle of the used clusters (the fixture's files lie
    // in the first megabytes of the data area).
    const std::vector<uint8_t> boot = BootSector(dir / "src.img", c.nSrcStart);
    FatDbrInfo info{};
    ASSERT_EQ(FatReadDbr(boot.data(), &info), 1);
    const uint64_t nDataStart = c.nSrcStart + info.nReservedSectors + 2ull * info.nSectorsPerFat;
    const uint64_t nBad = nDataStart + 1000;
    Disks disks({DiskEntry(dir / "src.img"), DiskEntry(dir / "dst.img")});
    PlatInjectFault(0, static_cast<int64_t>(nBad), 1, PlatFaultReadError);
    CaptureLog log;
    CFatCpy mover;
    FatMoveParam p{};
    p.hSource = -1;
    p.nSrcStartSector = c.nSrcStart;
    p.nUsedSectors = 1000;
    p.nDstDiskIndex = 1;
    p.nDstStartSector = c.nDstStart;
    MoveProgress progress;
    EXPECT_EQ(mover.Move(p, &progress), 0);
    EXPECT_EQ(progress.GetErrorCode(), FATCPY_ERR_READ);
    EXPECT_EQ(mover.GetUnreadableSectors(), 1u);
    EXPECT_TRUE(log.Has("1 sectors of the volume could not be read")) << log.All();
    // Every other sector of the chunk arrived: the target differs from the
    // source in that one sector only.
    const std::vector<uint8_t> src = zxtest::ReadAt(dir / "src.img", (nBad - 8) * 512, 17 * 512);
    std::vector<uint8_t> dst = zxtest::ReadAt(dir / "dst.img", (nBad - 8) * 512, 17 * 512);
    EXPECT_TRUE(std::all_of(dst.begin() + 8 * 512, dst.begin() + 9 * 512, [](uint8_t b) { return b == 0; }));
    std::copy(src.begin() + 8 * 512, src.begin() + 9 * 512, dst.begin() + 8 * 512);
    EXPECT_EQ(dst, src);
}

// An overlapping move with a journal, cut (power lost) after a number of
// writes, and carried to its end from the journal as the next start does:
// the volume at its new place passes fsck.fat and holds every file, and its
// hidden sectors name the new start.
TEST(FatMoveTools, AJournaledMoveCutAnywhereIsFinishedFromItsJournal)
{
    const MoveCase cases[] = {
        {"mv-fat32", 2048, 0, 2048 + 20000, 1, false},   // up over itself by more than a chunk
        {"mv-fat16", 40000, 0, 39000, 0, true},           // down over itself
        {"mv-fat12", 2048, 0, 2048 + 100, 1, false},     // up by less than a chunk
    };
    zxtest::TempDir dir;
    const fs::path disk = dir / "src.img";
    const fs::path journal = dir / "move.jnl";
    const std::wstring strJournal = journal.wstring();
    for (const MoveCase& c : cases) {
        const MoveFixture fx = GetMoveFixture(c.pszFixture);
        const uint64_t nDiskSectors = std::max(c.nSrcStart, c.nDstStart) + fx.nTotal + 4096;
        auto run = [&](uint64_t nCut, bool bCut) {
            PlaceVolume(disk, fx, c.nSrcStart, nDiskSectors);
            fs::remove(journal);
            Disks disks({DiskEntry(disk)});
            if (bCut)
                PlatInjectCut(nCut);
            FatMoveParam p{};
            p.hSource = -1;
            p.nSrcStartSector = c.nSrcStart;
            p.nUsedSectors = fx.nTotal / 2;
            p.nDstStartSector = c.nDstStart;
            p.bPrimary = c.bPrimary;
            p.bCancelable = 1;
            p.pszJournal = strJournal.c_str();
            MoveProgress progress;
            CFatCpy mover;
            const int nResult = mover.Move(p, &progress);
            const uint64_t nWrites = PlatGetWriteCount(0);
            PlatClearFaults();
            return std::make_tuple(nResult, progress.GetErrorCode(), nWrites);
        };
        auto judge = [&](const std::string& what) {
            SCOPED_TRACE(what);
            ExpectSameVolume(disk, c.nDstStart, fx.nTotal, fx, dir);
            const std::vector<uint8_t> boot = BootSector(disk, c.nDstStart);
            if (c.bPrimary) {
                EXPECT_EQ(GetLe32(&boot[fatdbr::kHidden]), static_cast<uint32_t>(c.nDstStart));
            }
        };
        const std::string strCase = std::string(c.pszFixture) + " to " + std::to_string(c.nDstStart);
        const auto [nDone, nDoneCode, W] = run(0, false);
        ASSERT_EQ(nDone, 1) << strCase << ": error " << nDoneCode;
        ASSERT_TRUE(fs::exists(journal)) << strCase;
        judge(strCase + ", whole");
        ASSERT_GT(W, 4u) << strCase;
        for (uint64_t k : std::set<uint64_t>{1, W / 3, W * 2 / 3, W - 1}) {
            const std::string what = strCase + ", cut after write " + std::to_string(k) + " of " + std::to_string(W);
            const auto [nCut, nCutCode, nWrites] = run(k, true);
            EXPECT_EQ(nCut, 0) << what;
            EXPECT_EQ(nCutCode, FATCPY_ERR_WRITE) << what;
            Disks disks({DiskEntry(disk)});
            MoveProgress progress;
            CFatCpy mover;
            ASSERT_EQ(mover.Resume(strJournal.c_str(), &progress), 1) << what << ": error " << progress.GetErrorCode();
            judge(what + ", resumed");
        }
    }
}

// A journal is carried on only on the disk it names and by the engine that
// wrote it: anything else is refused with 32 and writes nothing.
TEST(FatMoveTools, AJournalOfAnotherDiskOrEngineIsRefused)
{
    zxtest::TempDir dir;
    const MoveFixture fx = GetMoveFixture("mv-fat16");
    const fs::path disk = dir / "src.img";
    const std::wstring strJournal = (dir / "move.jnl").wstring();
    PlaceVolume(disk, fx, 40000, 40000 + fx.nTotal + 4096);
    {
        Disks disks({DiskEntry(disk)});
        PlatInjectCut(3);
        FatMoveParam p{};
        p.hSource = -1;
        p.nSrcStartSector = 40000;
        p.nDstStartSector = 39000;
        p.pszJournal = strJournal.c_str();
        MoveProgress progress;
        CFatCpy mover;
        ASSERT_EQ(mover.Move(p, &progress), 0);
        PlatClearFaults();
    }
    // Another disk under the same number: its first sector differs.
    const fs::path other = dir / "other.img";
    fs::copy_file(disk, other);
    const uint8_t b = 0x5A;
    zxtest::WriteAt(other, 0, &b, 1);
    {
        Disks disks({DiskEntry(other)});
        MoveProgress progress;
        CFatCpy mover;
        EXPECT_EQ(mover.Resume(strJournal.c_str(), &progress), 0);
        EXPECT_EQ(progress.GetErrorCode(), FATCPY_ERR_PARAM);
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
    }
    // The journal of the sector mover is not the FAT mover's.
    {
        Disks disks({DiskEntry(disk)});
        MoveProgress progress;
        EXPECT_FALSE(ResumeSectorMove(strJournal.c_str(), &progress));
        EXPECT_EQ(progress.GetErrorCode(), ErrCode_Param);
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
    }
}
