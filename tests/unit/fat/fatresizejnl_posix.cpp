// The FAT32 resizer in place with its journal: a cut (every write after the
// Nth fails, as at power loss) at each of its writes, then the journal carried
// on as the next start does, leaves either the old volume or the resized one,
// clean, passing fsck.fat and holding every file with its hash; so does a
// write that fails while the data moves or while the new layout is written.
#include <set>

#include "engine/io/movejnl.h"
#include "fat/fatresize.h"
#include "fatmovejudge.h"

using namespace fattest;
using namespace fatmovetest;

namespace {

constexpr uint64_t kJnlStart = 2048;

struct JournaledResize {
    const char* pszFixture;
    uint64_t nNewSectors;
    uint32_t nNewSpc;
    const char* pszCase;
};

// Grown with the FAT growing over the first clusters, grown to larger
// clusters, and a nearly full volume shrunk with the files past the new end
// moved into its gaps.
const JournaledResize kJournaledResizes[] = {
    {"mv-fat32", 170000, 1, "Extend FAT32 and Increase FAT Table."},
    {"rs-fat32-spc2", 400000, 2, "Extend FAT32 and Increase FAT Table."},
    {"rs-fat32-full", 115000, 1, "Shrink FAT32 and Decrease FAT Table."},
};

FatResizeParam JournaledParam(const MoveFixture& fx, const JournaledResize& c, const std::wstring& strJournal)
{
    FatResizeParam p{};
    p.nStartSector = kJnlStart;
    p.nOldTotalSectors = fx.nTotal;
    p.nNewTotalSectors = c.nNewSectors;
    p.nOldSecPerClus = static_cast<uint16_t>(fx.nSpc);
    p.nNewSecPerClus = static_cast<uint16_t>(c.nNewSpc);
    p.nFsType = FAT_FS_FAT32;
    p.pszJournal = strJournal.c_str();
    return p;
}

} // namespace

TEST(FatResizeJournal, ACutAtEveryWriteLeavesTheOldOrTheResizedVolume)
{
    zxtest::TempDir dir;
    const fs::path disk = dir / "disk.img";
    const fs::path journal = dir / "resize.jnl";
    const std::wstring strJournal = journal.wstring();
    for (const JournaledResize& c : kJournaledResizes) {
        const MoveFixture fx = GetMoveFixture(c.pszFixture);
        const std::string strCase = std::string(c.pszFixture) + " to " + std::to_string(c.nNewSectors);
        SCOPED_TRACE(strCase);
        const uint64_t nDiskSectors = kJnlStart + std::max(fx.nTotal, c.nNewSectors) + 64;
        // One run with the fault the caller injects; its result, code and writes.
        auto run = [&](const std::function<void()>& fnFault) {
            PlaceVolume(disk, fx, kJnlStart, nDiskSectors);
            fs::remove(journal);
            Disks disks({DiskEntry(disk)});
            fnFault();
            CaptureLog log;
            MoveProgress progress;
            FatResizeParam p = JournaledParam(fx, c, strJournal);
            const int nResult = GetObjectFat()->FatResize(&p, &progress, 0);
            const uint64_t nWrites = PlatGetWriteCount(0);
            PlatClearFaults();
            return std::make_tuple(nResult, progress.GetErrorCode(), nWrites, log.All());
        };
        // The next start: the journal, when there is one, carried on; then
        // the volume judged at the size its boot sector says.
        auto resumeAndJudge = [&](const std::string& what) {
            SCOPED_TRACE(what);
            int nResumed = 0;
            if (fs::exists(journal)) {
                Disks disks({DiskEntry(disk)});
                CaptureLog log;
                MoveProgress progress;
                FatResizeEngine resizer;
                nResumed = resizer.Resume(strJournal.c_str(), &progress);
                EXPECT_NE(nResumed, 0) << "error " << progress.GetErrorCode() << "\n" << log.All();
            }
            const std::vector<uint8_t> boot = BootSector(disk, kJnlStart);
            const uint64_t nTotal = GetLe32(&boot[fatdbr::kTotal32]);
            const bool bNew = nTotal != fx.nTotal;
            EXPECT_EQ(bNew, nResumed == 1);
            EXPECT_EQ(boot[fatdbr::kDirty32] & 1, 0);
            ExpectSameVolume(disk, kJnlStart, nTotal, fx, dir);
            if (bNew)
                EXPECT_EQ(boot[fatdbr::kSecPerClus], c.nNewSpc);
            return nResumed;
        };

        const auto [nDone, nDoneCode, W, strLog] = run([] {});
        ASSERT_EQ(nDone, 1) << "error " << nDoneCode << "\n" << strLog;
        ASSERT_TRUE(strLog.find(c.pszCase) != std::string::npos) << strLog;
        ASSERT_TRUE(fs::exists(journal));
        EXPECT_EQ(resumeAndJudge("whole, journal written again"), 1);
        ASSERT_GT(W, 6u);

        std::set<int> seen;
        for (uint64_t k = 0; k < W; ++k) {
            const std::string what = "cut after write " + std::to_string(k) + " of " + std::to_string(W);
            const auto [nCut, nCutCode, nWrites, strCutLog] = run([k] { PlatInjectCut(k); });
            EXPECT_EQ(nCut, 0) << what;
            EXPECT_TRUE(nCutCode == FATRS_ERR_WRITE || nCutCode == FATRS_ERR_WRITE_RESERVED)
                << what << ": " << nCutCode << "\n" << strCutLog;
            seen.insert(resumeAndJudge(what));
        }
        // Cuts came before the first write, in the data move and in the new layout.
        EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));

        // A failing write: in the data move the old volume comes back at
        // once; in the new layout the journal finishes it at the next start.
        FatDbrInfo info{};
        PlaceVolume(disk, fx, kJnlStart, nDiskSectors);
        ASSERT_EQ(FatReadDbr(BootSector(disk, kJnlStart).data(), &info), 1);
        const int64_t nDataStart =
            static_cast<int64_t>(kJnlStart + info.nReservedSectors + info.nNumFats * info.nSectorsPerFat);
        const int64_t nNewFat = static_cast<int64_t>(kJnlStart + info.nReservedSectors + 8);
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
    PlaceVolume(disk, fx, kJnlStart, kJnlStart + 170000 + 64);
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

    PlaceVolume(other, fx, kJnlStart, kJnlStart + 170000 + 64);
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
