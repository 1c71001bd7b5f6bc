// The FAT32 quick move judged by dosfstools and mtools: a volume shifted
// towards the end or the start of its disk by whole clusters must pass
// fsck.fat at its new start and hold every file and folder unchanged.
#include <set>
#include <tuple>

#include "fat/quickmovefat.h"
#include "fatmovejudge.h"

using namespace fattest;
using namespace fatmovetest;

TEST(FatQuickMoveTools, ShiftedVolumesPassFsckAndKeepEveryFile)
{
    struct Case {
        const char* pszFixture;
        uint64_t nOld;
        int64_t nShiftClusters;
        int32_t bPrimary;
    };
    const Case kCases[] = {
        {"mv-fat32", 100000, 5000, 1},       // towards the end past every file: all of them move
        {"mv-fat32", 100000, -3000, 0},      // towards the start
        {"rs-fat32-full", 30000, -9000, 1},  // nearly full, towards the start: runs land over the old FATs
        {"rs-fat32-spc2", 10000, 700, 0},    // two sectors per cluster, towards the end
    };
    zxtest::TempDir dir;
    for (const Case& c : kCases) {
        const MoveFixture fx = GetMoveFixture(c.pszFixture);
        const uint64_t nNew = static_cast<uint64_t>(static_cast<int64_t>(c.nOld) + c.nShiftClusters * fx.nSpc);
        SCOPED_TRACE(std::string(c.pszFixture) + " from " + std::to_string(c.nOld) + " to " + std::to_string(nNew));
        const fs::path disk = dir / "d.img";
        PlaceVolume(disk, fx, c.nOld, std::max(c.nOld, nNew) + fx.nTotal + 64);
        const std::vector<uint8_t> before = BootSector(disk, c.nOld);
        {
            Disks disks({DiskEntry(disk)});
            CaptureLog log;
            MoveProgress progress;
            FatQuickMoveParam p{};
            p.nOldStartSector = c.nOld;
            p.nNewStartSector = nNew;
            p.nTotalSectors = fx.nTotal;
            p.nSecPerClus = static_cast<uint16_t>(fx.nSpc);
            p.bPrimary = c.bPrimary;
            ASSERT_EQ(GetObjectFat()->FatQuickMove(&p, &progress, 0), 1) << log.All();
            EXPECT_FALSE(progress.bPercentWentBack);
        }
        ExpectSameVolume(disk, nNew, fx.nTotal, fx, dir);
        const std::vector<uint8_t> boot = BootSector(disk, nNew);
        EXPECT_EQ(GetLe32(&boot[fatdbr::kHidden]), c.bPrimary ? static_cast<uint32_t>(nNew)
                                                              : GetLe32(&before[fatdbr::kHidden]));
        EXPECT_EQ(BootSector(disk, nNew, 6), boot);
    }
}

// The quick move with its journal: a cut (every write after the Nth fails, as
// at power loss) at a write of the move, then the journal carried on as the
// next start does, leaves the old volume or the moved one, clean, passing
// fsck.fat and holding every file with its hash; so does a write that fails
// in the data move (the old volume at once) or in the new FAT (the moved one
// at the next start). A short move towards the start is cut at every write;
// a long one towards the end at a stride through its data move and at every
// write from the last stride point before its new layout on.
TEST(FatQuickMoveJournal, ACutAtAnyWriteLeavesTheOldOrTheMovedVolume)
{
    struct Case {
        const char* pszFixture;
        uint64_t nOld;
        int64_t nShiftClusters;
        bool bEveryWrite;
    };
    const Case kCases[] = {
        // Nearly full: the clusters past the new end move into the new
        // clusters over the old FATs, which the move holds until the journal
        // names them.
        {"rs-fat32-full", 30000, -300, true},
        // Every file moves out of the clusters the new FATs take.
        {"mv-fat32", 100000, 5000, false},
    };
    zxtest::TempDir dir;
    const fs::path disk = dir / "d.img";
    JournaledRuns runs(disk, dir / "quick.jnl");
    for (const Case& c : kCases) {
        const MoveFixture fx = GetMoveFixture(c.pszFixture);
        const uint64_t nNew = static_cast<uint64_t>(static_cast<int64_t>(c.nOld) + c.nShiftClusters * fx.nSpc);
        SCOPED_TRACE(std::string(c.pszFixture) + " from " + std::to_string(c.nOld) + " to " + std::to_string(nNew));
        const uint64_t nDiskSectors = std::max(c.nOld, nNew) + fx.nTotal + 64;
        PlaceVolume(disk, fx, c.nOld, nDiskSectors);
        runs.TakeSource();
        // The moved volume once judged: a run that leaves these bytes needs
        // no second judgement.
        zxtest::SparseSnapshot judgedNew;
        auto run = [&](const std::function<void()>& fnFault) {
            return runs.Run(fnFault, [&](MoveProgress& progress) {
                FatQuickMoveParam p{};
                p.nOldStartSector = c.nOld;
                p.nNewStartSector = nNew;
                p.nTotalSectors = fx.nTotal;
                p.nSecPerClus = static_cast<uint16_t>(fx.nSpc);
                p.bPrimary = 1;
                p.pszJournal = runs.Journal().c_str();
                return GetObjectFat()->FatQuickMove(&p, &progress, 0);
            });
        };
        // The next start: 0 no journal, 1 the moved volume, 2 the old one.
        // The volume is judged where the outcome puts it.
        auto resumeAndJudge = [&](const std::string& what) {
            SCOPED_TRACE(what);
            const int nResumed = runs.Resume();
            const bool bNew = nResumed == 1;
            if (bNew && !judgedNew.Empty() && judgedNew.SameAs(disk))
                return nResumed;
            const uint64_t nAt = bNew ? nNew : c.nOld;
            const std::vector<uint8_t> boot = BootSector(disk, nAt);
            EXPECT_EQ(boot[fatdbr::kDirty32] & 1, 0);
            if (bNew) {
                EXPECT_EQ(GetLe32(&boot[fatdbr::kHidden]), static_cast<uint32_t>(nNew));
            }
            ExpectSameVolume(disk, nAt, fx.nTotal, fx, dir);
            if (bNew && judgedNew.Empty() && !::testing::Test::HasFailure())
                judgedNew.Take(disk);
            return nResumed;
        };

        const auto [nDone, nDoneCode, W, strLog] = run([] {});
        ASSERT_EQ(nDone, 1) << "error " << nDoneCode << "\n" << strLog;
        EXPECT_EQ(resumeAndJudge("whole, journal written again"), 1);
        ASSERT_GT(W, 4u);

        auto cutAt = [&](uint64_t k) { return runs.CutAt(k, W, run, resumeAndJudge); };
        const uint64_t nStride = c.bEveryWrite ? 1 : std::max<uint64_t>(1, W / 10);
        bool bLayout = false;
        for (uint64_t k = 0, nPrev = 0; k < W; nPrev = k, k += bLayout ? 1 : nStride) {
            if (cutAt(k) == 1 && !bLayout) {
                bLayout = true;
                for (uint64_t j = nPrev + 1; j < k; ++j)
                    cutAt(j);
            }
        }
        // Cuts came before the first write, in the data move and in the new layout.
        EXPECT_EQ(runs.Seen(), (std::set<int>{0, 1, 2}));
        if (c.bEveryWrite)
            continue;

        FatDbrInfo info{};
        ASSERT_EQ(FatReadDbr(BootSector(disk, c.nOld).data(), &info), 1);
        const uint64_t nNewFat = nNew + info.nReservedSectors;
        const uint64_t nMovedTo = nNewFat + static_cast<uint64_t>(info.nNumFats) * info.nSectorsPerFat;
        const auto [nMove, nMoveCode, nMoveWrites, strMoveLog] = run([&] {
            PlatInjectFault(0, static_cast<int64_t>(nMovedTo), static_cast<int64_t>(nDiskSectors - nMovedTo),
                            PlatFaultWriteError);
        });
        EXPECT_EQ(nMove, 0);
        EXPECT_EQ(nMoveCode, FATRS_ERR_WRITE) << strMoveLog;
        EXPECT_EQ(resumeAndJudge("write fails in the data move"), 0);
        const auto [nFat, nFatCode, nFatWrites, strFatLog] =
            run([&] { PlatInjectFault(0, static_cast<int64_t>(nNewFat), 1, PlatFaultWriteError); });
        EXPECT_EQ(nFat, 0);
        EXPECT_EQ(nFatCode, FATRS_ERR_WRITE) << strFatLog;
        EXPECT_EQ(resumeAndJudge("write fails in the new FAT"), 1);
    }
}
