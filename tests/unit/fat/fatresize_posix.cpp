// The FAT32 resizer judged by dosfstools and mtools: filled volumes grown
// and shrunk in place, with and without a change of cluster size, whether
// the FAT grows, shrinks or stays, must pass fsck.fat, hold every file and
// folder unchanged and carry the layout the rules compute.
#include <regex>
#include <set>

#include "engine/io/movejnl.h"

#include "fat/fatresize.h"
#include "fatmovejudge.h"

using namespace fattest;
using namespace fatmovetest;

namespace {

constexpr uint64_t kStart = 2048;

struct ResizeCase {
    const char* pszFixture;
    uint64_t nNewSectors;
    uint32_t nNewSpc;
    const char* pszCase;
};

const ResizeCase kResizes[] = {
    {"mv-fat32", 120000, 1, "Shrink FAT32 and Decrease FAT Table."},
    {"mv-fat32", 170000, 1, "Extend FAT32 and Increase FAT Table."},
    {"mv-fat32", 300000, 2, "Extend FAT32 and Decrease FAT Table."},
    {"rs-fat32-spc2", 200000, 1, "Shrink FAT32 and Increase FAT Table."},
    {"rs-fat32-spc2", 250000, 2, "Shrink FAT32 and Decrease FAT Table."},
    {"rs-fat32-spc2", 400000, 2, "Extend FAT32 and Increase FAT Table."},
    {"rs-fat32-spc2", 600000, 4, "Extend FAT32 and Decrease FAT Table."},
    {"rs-fat32-full", 137216, 2, "Extend FAT32 and Decrease FAT Table."},
    {"rs-fat32-full", 115000, 1, "Shrink FAT32 and Decrease FAT Table."},
};

FatResizeParam Param(const MoveFixture& fx, uint64_t nNew, uint32_t nNewSpc)
{
    FatResizeParam p{};
    p.nDiskIndex = 0;
    p.nStartSector = kStart;
    p.nOldTotalSectors = fx.nTotal;
    p.nNewTotalSectors = nNew;
    p.nOldSecPerClus = static_cast<uint16_t>(fx.nSpc);
    p.nNewSecPerClus = static_cast<uint16_t>(nNewSpc);
    p.nFsType = FAT_FS_FAT32;
    return p;
}

FatResizeLayout Layout(const std::vector<uint8_t>& boot, uint64_t nNew, uint32_t nNewSpc)
{
    FatDbrInfo info{};
    EXPECT_EQ(FatReadDbr(boot.data(), &info), 1);
    FatResizeGeometry g;
    g.nOldSectors = info.nTotalSectors;
    g.nNewSectors = nNew;
    g.nOldSpc = info.nSecPerClus;
    g.nNewSpc = nNewSpc;
    g.nBytesPerSector = info.nBytesPerSector;
    g.nReserved = info.nReservedSectors;
    g.nNumFats = info.nNumFats;
    g.nOldFatSectors = info.nSectorsPerFat;
    FatResizeLayout l;
    int nCode = 0;
    EXPECT_TRUE(ComputeResizeLayout(g, &l, &nCode)) << nCode;
    return l;
}


// Resized in place with a journal: grown with the FAT growing over the first
// clusters, grown to larger clusters, and a nearly full volume shrunk with
// the files past the new end moved into its gaps.
const ResizeCase kJournaledResizes[] = {
    {"mv-fat32", 170000, 1, "Extend FAT32 and Increase FAT Table."},
    {"rs-fat32-spc2", 400000, 2, "Extend FAT32 and Increase FAT Table."},
    {"rs-fat32-full", 115000, 1, "Shrink FAT32 and Decrease FAT Table."},
};

FatResizeParam JournaledParam(const MoveFixture& fx, const ResizeCase& c, const std::wstring& strJournal)
{
    FatResizeParam p = Param(fx, c.nNewSectors, c.nNewSpc);
    p.pszJournal = strJournal.c_str();
    return p;
}

} // namespace

TEST(FatResizeTools, ResizedVolumesPassFsckKeepEveryFileAndCarryTheComputedLayout)
{
    zxtest::TempDir dir;
    for (const ResizeCase& c : kResizes) {
        const MoveFixture fx = GetMoveFixture(c.pszFixture);
        SCOPED_TRACE(std::string(c.pszFixture) + " to " + std::to_string(c.nNewSectors) + " sectors, " +
                     std::to_string(c.nNewSpc) + " sectors per cluster");
        const fs::path disk = dir / "disk.img";
        PlaceVolume(disk, fx, kStart, kStart + std::max(fx.nTotal, c.nNewSectors) + 64);
        const FatResizeLayout l = Layout(BootSector(disk, kStart), c.nNewSectors, c.nNewSpc);
        Disks disks({DiskEntry(disk)});
        CaptureLog log;
        MoveProgress progress;
        FatResizeParam p = Param(fx, c.nNewSectors, c.nNewSpc);
        ASSERT_EQ(GetObjectFat()->FatResize(&p, &progress, 0), 1) << log.All();
        EXPECT_TRUE(log.Has(c.pszCase)) << log.All();
        EXPECT_FALSE(progress.bPercentWentBack);
        EXPECT_EQ(progress.GetPercent(), 100);
        ExpectSameVolume(disk, kStart, l.nWriteSectors, fx, dir);

        const std::vector<uint8_t> boot = BootSector(disk, kStart);
        EXPECT_EQ(boot[fatdbr::kSecPerClus], c.nNewSpc);
        EXPECT_EQ(GetLe16(&boot[fatdbr::kReserved]), l.nNewReserved);
        EXPECT_EQ(GetLe32(&boot[fatdbr::kTotal32]), l.nWriteSectors);
        EXPECT_EQ(GetLe32(&boot[fatdbr::kFatSize32]), l.nNewFatSectors);
        EXPECT_EQ(boot[fatdbr::kDirty32], 0);
        EXPECT_EQ(BootSector(disk, kStart, 6), boot);
        // Both FSInfo copies hold the free count fsck.fat counts.
        const std::vector<uint8_t> info1 = BootSector(disk, kStart, 1);
        const std::vector<uint8_t> info7 = BootSector(disk, kStart, 7);
        EXPECT_EQ(GetLe32(&info1[488]), GetLe32(&info7[488]));
        EXPECT_EQ(GetLe32(&info1[492]), GetLe32(&info7[492]));
    }
}

// The resizer in place with its journal: a cut (every write after the Nth
// fails, as at power loss) at each of its writes, then the journal carried on
// as the next start does, leaves either the old volume or the resized one,
// clean, passing fsck.fat and holding every file with its hash; so does a
// write that fails while the data moves or while the new layout is written.
TEST(FatResizeJournal, ACutAtEveryWriteLeavesTheOldOrTheResizedVolume)
{
    zxtest::TempDir dir;
    const fs::path disk = dir / "disk.img";
    const fs::path journal = dir / "resize.jnl";
    JournaledRuns runs(disk, journal);
    for (const ResizeCase& c : kJournaledResizes) {
        const MoveFixture fx = GetMoveFixture(c.pszFixture);
        const std::string strCase = std::string(c.pszFixture) + " to " + std::to_string(c.nNewSectors);
        SCOPED_TRACE(strCase);
        const uint64_t nDiskSectors = kStart + std::max(fx.nTotal, c.nNewSectors) + 64;
        // The source volume is placed once; every run starts from a copy.
        PlaceVolume(disk, fx, kStart, nDiskSectors);
        runs.TakeSource();
        // The resized volume once the judges passed it: a run that leaves
        // these very bytes needs no second judgement.
        zxtest::SparseSnapshot judgedNew;
        // One run with the fault the caller injects; its result, code and writes.
        auto run = [&](const std::function<void()>& fnFault) {
            return runs.Run(fnFault, [&](MoveProgress& progress) {
                FatResizeParam p = JournaledParam(fx, c, runs.Journal());
                return GetObjectFat()->FatResize(&p, &progress, 0);
            });
        };
        // The next start: the journal, when there is one, carried on; then
        // the volume judged at the size its boot sector says.
        auto resumeAndJudge = [&](const std::string& what) {
            SCOPED_TRACE(what);
            const int nResumed = runs.Resume();
            const std::vector<uint8_t> boot = BootSector(disk, kStart);
            const uint64_t nTotal = GetLe32(&boot[fatdbr::kTotal32]);
            const bool bNew = nTotal != fx.nTotal;
            EXPECT_EQ(bNew, nResumed == 1);
            if (bNew && !judgedNew.Empty() && judgedNew.SameAs(disk))
                return nResumed;
            EXPECT_EQ(boot[fatdbr::kDirty32] & 1, 0);
            ExpectSameVolume(disk, kStart, nTotal, fx, dir);
            if (bNew) {
                EXPECT_EQ(boot[fatdbr::kSecPerClus], c.nNewSpc);
            }
            if (bNew && judgedNew.Empty() && !::testing::Test::HasFailure())
                judgedNew.Take(disk);
            return nResumed;
        };

        const auto [nDone, nDoneCode, W, strLog] = run([] {});
        ASSERT_EQ(nDone, 1) << "error " << nDoneCode << "\n" << strLog;
        ASSERT_TRUE(strLog.find(c.pszCase) != std::string::npos) << strLog;
        ASSERT_TRUE(fs::exists(journal));
        EXPECT_EQ(resumeAndJudge("whole, journal written again"), 1);
        ASSERT_GT(W, 6u);

        // The cut points: the first kEdge writes (the dirty mark and the
        // data move's start), then a stride through the data move. Where the
        // outcome of the next start changes between two points (a phase
        // boundary), every write between them and kEdge on either side is
        // cut too; from the first cut the next start finishes (the new
        // layout has begun), every write to the end is cut. A short run is
        // cut at every write.
        constexpr uint64_t kEdge = 3;
        const uint64_t nStride = std::max<uint64_t>(1, W / 12);
        auto cutAt = [&](uint64_t k) { return runs.CutAt(k, W, run, resumeAndJudge); };
        bool bLayout = false;
        uint64_t nPrev = 0, nEdgeUntil = kEdge;
        int nPrevOutcome = -1;
        for (uint64_t k = 0; k < W;) {
            const int nOutcome = cutAt(k);
            if (nPrevOutcome >= 0 && nOutcome != nPrevOutcome) {
                for (uint64_t j = nPrev > kEdge ? nPrev - kEdge : 0; j < k; ++j)
                    cutAt(j);
                nEdgeUntil = k + kEdge;
            }
            bLayout = bLayout || nOutcome == 1;
            nPrev = k;
            nPrevOutcome = nOutcome;
            k += (bLayout || k < nEdgeUntil) ? 1 : nStride;
        }
        // Cuts came before the first write, in the data move and in the new layout.
        EXPECT_EQ(runs.Seen(), (std::set<int>{0, 1, 2}));

        // A failing write: in the data move the old volume comes back at
        // once; in the new layout the journal finishes it at the next start.
        FatDbrInfo info{};
        PlaceVolume(disk, fx, kStart, nDiskSectors);
        ASSERT_EQ(FatReadDbr(BootSector(disk, kStart).data(), &info), 1);
        const int64_t nDataStart =
            static_cast<int64_t>(kStart + info.nReservedSectors + info.nNumFats * info.nSectorsPerFat);
        const int64_t nNewFat = static_cast<int64_t>(kStart + info.nReservedSectors + 8);
        const auto [nMove, nMoveCode, nMoveWrites, strMoveLog] = run(
            [&] { PlatInjectFault(0, nDataStart, static_cast<int64_t>(nDiskSectors) - nDataStart, PlatFaultWriteError); });
        EXPECT_EQ(nMove, 0);
        EXPECT_EQ(nMoveCode, FATRS_ERR_WRITE) << strMoveLog;
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(resumeAndJudge("write fails in the data move"), 0);
        const auto [nFat, nFatCode, nFatWrites, strFatLog] =
            run([&] { PlatInjectFault(0, nNewFat, 1, PlatFaultWriteError); });
        EXPECT_EQ(nFat, 0);
        EXPECT_EQ(nFatCode, FATRS_ERR_WRITE) << strFatLog;
        EXPECT_EQ(resumeAndJudge("write fails in the new FAT"), 1);
    }
}

// The journal is carried on only on the disk it names, and a layout that
// does not fit its volume is refused before anything is written.
TEST(FatResizeJournal, AJournalOfAnotherDiskOrADamagedLayoutIsRefused)
{
    zxtest::TempDir dir;
    const MoveFixture fx = GetMoveFixture("mv-fat32");
    const fs::path disk = dir / "disk.img";
    const fs::path other = dir / "other.img";
    const std::wstring strJournal = (dir / "resize.jnl").wstring();
    PlaceVolume(disk, fx, kStart, kStart + 170000 + 64);
    {
        Disks disks({DiskEntry(disk)});
        MoveProgress progress;
        FatResizeParam p = JournaledParam(fx, kJournaledResizes[0], strJournal);
        ASSERT_EQ(GetObjectFat()->FatResize(&p, &progress, 0), 1);
    }
    CMoveJournal journal;
    ASSERT_TRUE(journal.Open(strJournal));
    MoveJournalHead head = journal.Head();
    journal.Close();
    ASSERT_GT(head.tail.size(), 64u);

    PlaceVolume(other, fx, kStart, kStart + 170000 + 64);
    const uint8_t id[4] = {1, 2, 3, 4};
    zxtest::WriteAt(other, 440, id, sizeof(id));
    struct Row {
        const char* pszName;
        std::function<void(MoveJournalHead&)> fnDamage;
        bool bOtherDisk;
    };
    const std::vector<Row> rows = {
        {"another disk", [](MoveJournalHead&) {}, true},
        {"a volume start other than the journal's", [](MoveJournalHead& h) { PutLe64(h.tail.data() + 4, 0); }, false},
        {"a chain past the last cluster",
         [](MoveJournalHead& h) { PutLe32(h.tail.data() + h.tail.size() - 4, 0x7FFFFFFF); }, false},
        {"a short tail", [](MoveJournalHead& h) { h.tail.resize(h.tail.size() - 3); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        MoveJournalHead h = head;
        row.fnDamage(h);
        CMoveJournal damaged;
        ASSERT_TRUE(damaged.Create(strJournal, h));
        damaged.Close();
        const fs::path& target = row.bOtherDisk ? other : disk;
        Disks disks({DiskEntry(target)});
        MoveProgress progress;
        FatResizeEngine resizer;
        EXPECT_EQ(resizer.Resume(strJournal.c_str(), &progress), 0);
        EXPECT_EQ(progress.GetErrorCode(), FATRS_ERR_PARAM);
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
    }
}
