// The align-all and quick-partition executors on image disks made by the
// reference tools, judged by them: the tables by sfdisk and sgdisk, every
// volume by its checker at the place the table gives, every file by its hash.
// A failed write leaves each partition whole at the place the table holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "engine/exec/moveresume.h"
#include "fat/fatreloc.h"
#include "fat/fatstd.h"
#include "exectest.h"
#include "platform/textconv.h"
#include "toolrun.h"

using namespace exectest;
namespace fs = std::filesystem;

namespace {

std::string Q(const fs::path& path)
{
    return zxtest::ShellQuote(path.string());
}

std::string Sh(const std::string& strCommand, int* pExit = nullptr)
{
    zxtest::ToolResult r = zxtest::RunTool(strCommand);
    if (pExit)
        *pExit = r.nExit;
    return r.strOut;
}

struct Entry {
    int64_t nStart, nSize;
};

// The table's entries in disk order. The tools take an image file for a disk
// of 512-byte sectors; fdisk reads one of 4096-byte sectors when told so.
std::vector<Entry> Table(const fs::path& img, uint32_t nBps = 512)
{
    std::vector<Entry> vec;
    const bool bSmall = nBps == 512;
    std::istringstream in(bSmall ? Sh("sfdisk -d " + Q(img)) : Sh("fdisk -b " + std::to_string(nBps) + " -l " + Q(img)));
    std::string strLine;
    const std::regex re(bSmall ? "start=\\s*([0-9]+), size=\\s*([0-9]+)"
                               : "^" + std::regex_replace(img.string(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                                     "[0-9]+\\s+([0-9]+)\\s+[0-9]+\\s+([0-9]+)");
    while (std::getline(in, strLine)) {
        std::smatch m;
        if (std::regex_search(strLine, m, re))
            vec.push_back({std::stoll(m[1]), std::stoll(m[2])});
    }
    return vec;
}

enum class Vol { Ntfs, Fat };

class ExecDisk : public ExecFixture {
protected:
    // A volume of the kind made by the reference tool straight into the
    // image at nStart, holding the test's files.
    void MakeVolume(const fs::path& img, Vol v, int64_t nStart, int64_t nSectors, uint32_t nBps = 512)
    {
        const fs::path vol = m_dir.Path() / "vol.bin";
        fs::remove(vol);
        Sh("truncate -s " + std::to_string(nSectors * nBps) + " " + Q(vol));
        int nExit = 0;
        if (v == Vol::Ntfs)
            Sh("mkntfs -q -F -Q -s " + std::to_string(nBps) + " -p " + std::to_string(nStart) +
                   " -H 255 -S 63 " + Q(vol),
               &nExit);
        else
            Sh("mkfs.fat -F 32 -s 1 -S " + std::to_string(nBps) + " -h " + std::to_string(nStart) + " " + Q(vol),
               &nExit);
        ASSERT_EQ(nExit, 0);
        for (const auto& [strName, strBody] : Files()) {
            const fs::path f = m_dir.Path() / strName;
            std::ofstream(f, std::ios::binary) << strBody;
            Sh(v == Vol::Ntfs ? "ntfscp -q " + Q(vol) + " " + Q(f) + " " + strName
                              : "mcopy -i " + Q(vol) + " " + Q(f) + " ::" + strName,
               &nExit);
            ASSERT_EQ(nExit, 0) << strName;
        }
        ASSERT_TRUE(zxtest::CopyBytes(vol.string(), 0, img.string(), static_cast<uint64_t>(nStart) * nBps, 0,
                                      zxtest::CopyTo::Over));
    }
    // A disk of 409600 sectors with the table sfdisk lays from strScript.
    void LayDisk(const std::string& strScript)
    {
        m_img = NewImage(409600);
        int nExit = 0;
        Sh("printf '" + strScript + "' | sfdisk -q " + Q(m_img), &nExit);
        ASSERT_EQ(nExit, 0);
    }
    fs::path m_img;
    // The disk as pristine holds it, the queue's record, a cut after k writes
    // and the run, which fails; true when a move's journal is left for the
    // next start.
    bool RunCut(const fs::path& pristine, uint64_t k, const std::function<void()>& queue, const std::string& what)
    {
        if (!zxtest::CopySparse(pristine, m_img)) {
            ADD_FAILURE() << what << ": the pristine disk cannot be laid back";
            return false;
        }
        Load();
        queue();
        PlatInjectCut(k);
        EXPECT_EQ(RunFrom(), 0) << what;
        PlatClearFaults();
        // A step's journal, or the plan of a record between its two steps.
        return fs::exists(m_img.string() + ".movejnl") || fs::exists(m_img.string() + ".movejnl.plan");
    }
    static std::vector<std::pair<std::string, std::string>> Files()
    {
        std::string strBig;
        for (int i = 0; i < 300000; ++i)
            strBig += static_cast<char>('a' + (i * 7919LL) % 26);
        return {{"small.txt", "a file that must survive"}, {"big.bin", strBig}};
    }
    // The volume at [nStart, nStart + nSectors) checked clean and holding
    // every file byte for byte; empty when so, else what is wrong.
    std::string Judge(const fs::path& img, Vol v, int64_t nStart, int64_t nSectors, uint32_t nBps = 512)
    {
        const fs::path part = m_dir.Path() / "part.bin";
        fs::remove(part);
        zxtest::CopyBytes(img.string(), static_cast<uint64_t>(nStart) * nBps, part.string(), 0,
                          static_cast<uint64_t>(nSectors) * nBps, zxtest::CopyTo::Fresh);
        int nExit = 0;
        std::string strOut;
        if (v == Vol::Ntfs) {
            // The executor marks a moved volume for Windows' check; the copy
            // drops the mark so that the checkers look at the rest.
            Sh("ntfsfix -d " + Q(part));
            strOut = Sh("ntfsresize --check --no-progress-bar " + Q(part) + " && ntfsresize -i -f --no-progress-bar " + Q(part) +
                             " && ntfsfix -n " + Q(part), &nExit);
        } else {
            strOut = Sh("fsck.fat -n " + Q(part), &nExit);
        }
        if (nExit != 0)
            return "checker: " + strOut;
        for (const auto& [strName, strBody] : Files()) {
            const std::string strGot = v == Vol::Ntfs ? Sh("ntfscat -f " + Q(part) + " " + strName)
                                                      : Sh("mtype -i " + Q(part) + " ::" + strName);
            if (strGot != strBody)
                return "file " + strName + " differs";
        }
        return std::string();
    }
};

// Disk 0: an NTFS and a FAT32 volume off the 2048-sector grid, a FAT16
// partition behind them the alignment leaves alone.
class ExecAlign : public ExecDisk {
protected:
    static constexpr int64_t kNtfs = 63, kNtfsSize = 60000;
    static constexpr int64_t kFat = 60063, kFatSize = 140000;
    static constexpr int64_t kNewFat = 61440;  // the next multiple of 2048
    void SetUp() override
    {
        LayDisk("start=63, size=60000, type=7\\nstart=60063, size=140000, type=c\\n"
                "start=200063, size=100000, type=6\\n");
        MakeVolume(m_img, Vol::Ntfs, kNtfs, kNtfsSize);
        MakeVolume(m_img, Vol::Fat, kFat, kFatSize);
        Load();
    }
    // The next start after a cut that left a journal or a plan: the move is
    // finished (the NTFS volume at 2048, the FAT32 one at nFat), or, when the
    // cut came in the shrink that goes before the watched volume's move
    // (nWatched: 0 the NTFS one, 1 the FAT32 one), that shrink is given back:
    // the volume where it was, as it was (*pGivenBack). The table is one
    // sfdisk accepts, each volume is judged where it names it, and the
    // journal and its plan are gone.
    void ResumeAndJudge(const std::string& what, int64_t nFat, int64_t nFatSize, int nWatched = -1,
                        bool* pGivenBack = nullptr)
    {
        const fs::path journal = m_img.string() + ".movejnl";
        std::unique_ptr<IProgress> pProgress(CreateObjectPrg());
        ASSERT_EQ(ResumeInterruptedMoves(pProgress.get()), 1) << what << ": error " << pProgress->GetErrorCode();
        const std::vector<Entry> t = Table(m_img);
        ASSERT_EQ(t.size(), 3u) << what;
        const bool bBack = (nWatched == 0 && t[0].nStart == kNtfs && t[0].nSize == kNtfsSize) ||
                           (nWatched == 1 && t[1].nStart == kFat && t[1].nSize == kFatSize);
        if (pGivenBack)
            *pGivenBack = bBack;
        if (!(bBack && nWatched == 0)) {
            EXPECT_EQ(t[0].nStart, 2048) << what;
            EXPECT_EQ(t[0].nSize, kNtfsSize - 1985) << what;
        }
        if (!bBack) {
            EXPECT_EQ(t[1].nStart, nFat) << what;
            EXPECT_EQ(t[1].nSize, nFatSize) << what;
        }
        int nExit = 0;
        Sh("sfdisk -V " + Q(m_img), &nExit);
        EXPECT_EQ(nExit, 0) << what;
        EXPECT_EQ(Judge(m_img, Vol::Ntfs, t[0].nStart, t[0].nSize), "") << what;
        EXPECT_EQ(Judge(m_img, Vol::Fat, t[1].nStart, t[1].nSize), "") << what;
        EXPECT_FALSE(fs::exists(journal)) << what;
        EXPECT_FALSE(fs::exists(journal.string() + ".plan")) << what;
    }
};

// Both forms of the request, the chosen partitions and every partition,
// each on a disk of its own: every FAT32 and NTFS volume moves to the grid,
// the partition the engines cannot move stays where it was.
TEST_F(ExecAlign, MovesEachVolumeAndTheTableFollows)
{
    for (const int32_t bAll : {0, 1}) {
        SCOPED_TRACE(bAll ? "every partition" : "the chosen partitions");
        if (bAll) {
            m_pReread.reset();
            m_pMgr.reset();
            m_pList.reset();
            m_vecPaths.clear();
            m_mapOptions.clear();
            fs::remove(m_img);
            ASSERT_NO_FATAL_FAILURE(SetUp());
        }
        ASSERT_EQ(m_op.AlignDisk(0, 2048, bAll), 1) << PlatWideToNarrow(m_op.GetLastText());
        ASSERT_EQ(m_op.GetLastRecord()->SubKind, 2);
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        const std::vector<Entry> t = Table(m_img);
        ASSERT_EQ(t.size(), 3u);
        EXPECT_EQ(t[0].nStart, 2048);
        EXPECT_EQ(t[0].nSize, kNtfsSize - 1985);
        EXPECT_EQ(t[1].nStart, kNewFat);
        EXPECT_EQ(t[1].nSize, kFatSize - (kNewFat - kFat));
        EXPECT_EQ(t[2].nStart, 200063);
        EXPECT_EQ(t[2].nSize, 100000);
        int nExit = 0;
        Sh("sfdisk -V " + Q(m_img), &nExit);
        EXPECT_EQ(nExit, 0);
        EXPECT_EQ(Judge(m_img, Vol::Ntfs, t[0].nStart, t[0].nSize), "");
        EXPECT_EQ(Judge(m_img, Vol::Fat, t[1].nStart, t[1].nSize), "");
    }
}

// A write that fails while the second volume moves: the queue stops with a
// code, the first volume is at its new place in the table, the second whole
// at its old place.
TEST_F(ExecAlign, FailedWriteLeavesEveryVolumeWhereTheTableSaysIt)
{
    ASSERT_EQ(m_op.AlignDisk(0, 2048, 0), 1);
    PlatInjectFault(0, kFat, kFatSize + 4096, PlatFaultWriteError);
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_NE(ErrorCode(), 0);
    PlatClearFaults();
    const std::vector<Entry> t = Table(m_img);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].nStart, 2048);
    EXPECT_EQ(t[1].nStart, kFat);
    EXPECT_EQ(t[1].nSize, kFatSize);
    EXPECT_EQ(Judge(m_img, Vol::Ntfs, t[0].nStart, t[0].nSize), "");
    EXPECT_EQ(Judge(m_img, Vol::Fat, t[1].nStart, t[1].nSize), "");
}

// The first volume moved and its table write fails: that is error 6, and
// nothing else moves.
TEST_F(ExecAlign, FailedTableWriteStopsWithError6)
{
    ASSERT_EQ(m_op.AlignDisk(0, 2048, 0), 1);
    PlatInjectIoctlFault(0, IOCTL_DISK_SET_DRIVE_LAYOUT);
    PlatInjectIoctlFault(0, IOCTL_DISK_SET_DRIVE_LAYOUT_EX);
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_EQ(ErrorCode(), 6);
    // The table is written first for the volume's middle entry, between its
    // shrink and its move.
    EXPECT_EQ(m_log.Count("Failed to UpdatePartTable in _AlignDisk.") +
                  m_log.Count("Failed to UpdatePartTable for the move's middle entry."),
              1u);
    PlatClearFaults();
    EXPECT_EQ(Judge(m_img, Vol::Fat, kFat, kFatSize), "");
}

// A cut (power lost) in the middle of the NTFS volume's overlapping move: the
// run fails and the table still holds the old place; the next start finishes
// the move from its journal and writes the table. The tools judge the volume
// at its new place, every file reads back, and the journal is gone. Cuts that
// land outside that move (in the shrink before it, or in the FAT volume's
// move) leave no journal and are not this test's.
TEST_F(ExecAlign, ACutInAnOverlappingMoveIsFinishedOnTheNextStart)
{
    const fs::path pristine = m_dir.Path() / "pristine.img";
    ASSERT_TRUE(zxtest::CopySparse(m_img, pristine));
    const fs::path journal = m_img.string() + ".movejnl";
    PlatClearFaults();
    ASSERT_EQ(m_op.AlignDisk(0, 2048, 0), 1);
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(journal.string() + ".plan"));
    const uint64_t W = PlatGetWriteCount(0);
    int nResumed = 0;
    // Most of these land in the NTFS volume's move, which comes after its shrink.
    for (uint64_t k = W / 4; k < W * 2 / 3; k += 2) {
        const std::string what = "cut after write " + std::to_string(k) + " of " + std::to_string(W);
        if (!RunCut(pristine, k, [&] { ASSERT_EQ(m_op.AlignDisk(0, 2048, 0), 1) << what; }, what))
            continue;
        // The NTFS volume's entry names its old start until its move ended
        // (its middle entry too, the volume shrunk where it was).
        const Entry first = Table(m_img)[0];
        EXPECT_TRUE(first.nStart == kNtfs || (first.nStart == 2048 && first.nSize == kNtfsSize - 1985))
            << what << ": the table changed before the move ended";
        bool bGivenBack = false;
        ResumeAndJudge(what, kFat, kFatSize, 0, &bGivenBack);
        nResumed += bGivenBack ? 0 : 1;
    }
    EXPECT_GE(nResumed, 2) << "too few cuts landed in the overlapping move";
}

// The FAT32 volume's move is aligned to its clusters and shorter than its
// data, but its FATs outweigh its files: the journaled copy takes it, in
// pieces. Cuts from the last write backwards through that move: each one that
// leaves a journal fails the run with the old place in the table, and the
// next start finishes it. fsck.fat judges the volume at its new place, every
// file reads back, the NTFS volume moved before it stays whole.
TEST_F(ExecAlign, ACutInTheFat32MoveIsFinishedOnTheNextStart)
{
    const fs::path pristine = m_dir.Path() / "pristine.img";
    ASSERT_TRUE(zxtest::CopySparse(m_img, pristine));
    PlatClearFaults();
    ASSERT_EQ(m_op.AlignDisk(0, 2048, 0), 1);
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    const uint64_t W = PlatGetWriteCount(0);
    int nResumed = 0;
    for (uint64_t k = W - 1; k > W / 2; --k) {
        const std::string what = "cut after write " + std::to_string(k) + " of " + std::to_string(W);
        if (!RunCut(pristine, k, [&] { ASSERT_EQ(m_op.AlignDisk(0, 2048, 0), 1) << what; }, what)) {
            // Past the table write, or before the move began: no journal.
            if ((nResumed > 0 && Table(m_img)[1].nStart == kFat) || (nResumed == 0 && W - k > 200))
                break;
            continue;
        }
        EXPECT_EQ(Table(m_img)[1].nStart, kFat) << what << ": the table changed before the move ended";
        bool bGivenBack = false;
        ResumeAndJudge(what, kNewFat, kFatSize - (kNewFat - kFat), 1, &bGivenBack);
        nResumed += bGivenBack ? 0 : 1;
    }
    EXPECT_GE(nResumed, 3) << "too few cuts landed in the FAT32 move";
}

// A FAT32 volume whose files fill it far beyond its FATs, moved a few
// clusters towards the end: the quick mover renumbers it in place, with its
// journal, and the table follows.
class ExecQuickFatMove : public ExecDisk {
protected:
    static constexpr int64_t kStart = 2048, kSize = 140000, kNewStart = kStart + 512;
    void SetUp() override
    {
        LayDisk("start=2048, size=140000, type=c\\n");
        MakeVolume(m_img, Vol::Fat, kStart, kSize);
        const fs::path fill = m_dir.Path() / "fill.bin";
        std::ofstream(fill, std::ios::binary) << Filler();
        int nExit = 0;
        Sh("mcopy -i " + Q(m_img.string() + "@@" + std::to_string(kStart * 512)) + " " + Q(fill) + " ::fill.bin",
           &nExit);
        ASSERT_EQ(nExit, 0);
        Load();
    }
    static std::string Filler()
    {
        std::string str;
        for (int i = 0; i < 3000000; ++i)
            str += static_cast<char>('A' + (i * 104729LL) % 23);
        return str;
    }
    void Queue(const std::string& what)
    {
        ASSERT_EQ(m_op.MoveResize(0, kStart, kNewStart, kSize, nullptr, 0, 1, 0, 0, 1), 1) << what;
    }
    // The table's one entry, which sfdisk accepts, and the volume there:
    // clean, with every file; empty when so, else what is wrong. *pAt: the
    // entry's start.
    std::string JudgeTable(int64_t* pAt)
    {
        const std::vector<Entry> t = Table(m_img);
        int nExit = 0;
        Sh("sfdisk -V " + Q(m_img), &nExit);
        if (t.size() != 1 || t[0].nSize != kSize || nExit != 0)
            return "table";
        *pAt = t[0].nStart;
        const std::string strJudged = Judge(m_img, Vol::Fat, t[0].nStart, kSize);
        if (!strJudged.empty())
            return strJudged;
        const fs::path part = m_dir.Path() / "part.bin";
        zxtest::CopyBytes(m_img.string(), static_cast<uint64_t>(t[0].nStart) * 512, part.string(), 0,
                          static_cast<uint64_t>(kSize) * 512, zxtest::CopyTo::Fresh);
        const std::string strFill = Sh("mtype -i " + Q(part) + " ::fill.bin");
        fs::remove(part);
        return strFill == Filler() ? std::string() : "file fill.bin differs";
    }
};

// A cut at every write after the first (the move's and the table's) fails
// the run with the old place in the table; the next start finishes the move
// (the table then names the new place) or gives the old volume back,
// whichever the cut left, and the tools judge the volume where the table
// puts it.
TEST_F(ExecQuickFatMove, ACutIsFinishedOrUndoneOnTheNextStart)
{
    const fs::path pristine = m_dir.Path() / "pristine.img";
    ASSERT_TRUE(zxtest::CopySparse(m_img, pristine));
    const fs::path journal = m_img.string() + ".movejnl";
    PlatClearFaults();
    Queue("whole");
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    EXPECT_EQ(m_log.Count("Quickly Move FAT32 Partition"), 1u);
    int64_t nAt = 0;
    EXPECT_EQ(JudgeTable(&nAt), "");
    EXPECT_EQ(nAt, kNewStart);
    EXPECT_FALSE(fs::exists(journal));
    const uint64_t W = PlatGetWriteCount(0);
    ASSERT_GT(W, 4u);
    std::set<int64_t> places;
    for (uint64_t k = 1; k < W; ++k) {
        const std::string what = "cut after write " + std::to_string(k) + " of " + std::to_string(W);
        const bool bJournal = RunCut(pristine, k, [&] { Queue(what); }, what);
        EXPECT_EQ(Table(m_img)[0].nStart, kStart) << what << ": the table changed before the move ended";
        EXPECT_TRUE(bJournal) << what;
        std::unique_ptr<IProgress> pProgress(CreateObjectPrg());
        ASSERT_EQ(ResumeInterruptedMoves(pProgress.get()), 1) << what << ": error " << pProgress->GetErrorCode();
        EXPECT_EQ(JudgeTable(&nAt), "") << what;
        places.insert(nAt);
        EXPECT_FALSE(fs::exists(journal)) << what;
        EXPECT_FALSE(fs::exists(journal.string() + ".plan")) << what;
    }
    EXPECT_EQ(places, (std::set<int64_t>{kStart, kNewStart}));
}

// The FAT engine as the executor sees it, whose quick move finds its new
// layout too large for the journal (nothing written).
class CUnjournaledQuickMove : public CFatStd {
public:
    int nQuickMoves = 0;
    int FatQuickMove(FatQuickMoveParam* pParam, IProgress* pProgress, int32_t) override
    {
        ++nQuickMoves;
        EXPECT_NE(pParam->pszJournal, nullptr);
        pProgress->SetErrorCode(FATRS_ERR_JOURNAL_SIZE);
        return 0;
    }
};

// A quick move that cannot be journaled is made by the journaled copy.
TEST_F(ExecQuickFatMove, AMoveTheQuickMoverCannotJournalIsCopiedInstead)
{
    CUnjournaledQuickMove fat;
    IFatStd* pBefore = SetObjectFat(&fat);
    Queue("copied");
    const int nResult = RunFrom();
    SetObjectFat(pBefore);
    ASSERT_EQ(nResult, 1) << "error " << ErrorCode();
    EXPECT_EQ(fat.nQuickMoves, 1);
    EXPECT_EQ(m_log.Count("the volume is copied instead"), 1u);
    int64_t nAt = 0;
    EXPECT_EQ(JudgeTable(&nAt), "");
    EXPECT_EQ(nAt, kNewStart);
}

// A journal left by a move that did not end blocks the next move on the disk
// until it is finished: nothing is written.
TEST_F(ExecAlign, APendingJournalBlocksTheNextMove)
{
    const fs::path journal = m_img.string() + ".movejnl";
    std::ofstream(journal, std::ios::binary) << "a journal";
    ASSERT_EQ(m_op.AlignDisk(0, 2048, 0), 1);
    PlatClearFaults();
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_EQ(ErrorCode(), 32);
    EXPECT_EQ(Table(m_img)[0].nStart, kNtfs);
    EXPECT_EQ(Judge(m_img, Vol::Ntfs, kNtfs, kNtfsSize), "");
}

// A split whose kept part turns logical (the disk has four primaries) and so
// moves over itself, cut (power lost) at many writes: the next start
// finishes the move, lays the new partition again and writes the table the
// whole split writes. The tools judge the table, the kept volume with every
// file, and the new volume.
class ExecSplitCut : public ExecDisk {
protected:
    void SetUp() override
    {
        LayDisk("start=63, size=100000, type=7\\nstart=120000, size=10000, type=6\\n"
                "start=140000, size=10000, type=6\\nstart=160000, size=10000, type=6\\n");
        MakeVolume(m_img, Vol::Ntfs, 63, 100000);
        Load();
    }
    void QueueSplit()
    {
        SplitRequest r{};
        r.nDiskIndex = 0;
        r.StartSector = 63;
        r.TotalSector = 60000;
        r.NewStartSector = 63 + 60000;
        r.NewTotalSector = 40000;
        ASSERT_EQ(m_op.Split(r), 1);
    }
};

TEST_F(ExecSplitCut, ACutSplitIsFinishedWithItsNewPartitionOnTheNextStart)
{
    const fs::path pristine = m_dir.Path() / "pristine.img";
    ASSERT_TRUE(zxtest::CopySparse(m_img, pristine));
    const fs::path journal = m_img.string() + ".movejnl";
    PlatClearFaults();
    QueueSplit();
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    const uint64_t W = PlatGetWriteCount(0);
    const std::vector<Entry> done = Table(m_img);
    auto find = [](const std::vector<Entry>& t, int64_t nStart) {
        for (const Entry& e : t)
            if (e.nStart == nStart)
                return e;
        return Entry{-1, -1};
    };
    // The kept part moved to a logical place, the new one behind it.
    IPart* pKept = nullptr;
    IPart* pNew = nullptr;
    for (IPart* p = FindPartMgr(m_pMgr->GetLast(), 0)->GetFirstPart(); p;
         p = FindPartMgr(m_pMgr->GetLast(), 0)->GetNextPart())
        if (p->GetSystemId() == 7)
            (pKept ? pNew : pKept) = p;
    ASSERT_NE(pKept, nullptr);
    ASSERT_NE(pNew, nullptr);
    const Entry kept = find(done, pKept->GetStartSector());
    const Entry made = find(done, pNew->GetStartSector());
    ASSERT_GT(kept.nStart, 63);
    ASSERT_GT(made.nStart, kept.nStart);
    EXPECT_EQ(Judge(m_img, Vol::Ntfs, kept.nStart, kept.nSize), "");
    int nResumed = 0;
    const uint64_t nStep = std::max<uint64_t>(1, W / 12);
    for (uint64_t k = W / 4; k < W * 3 / 4; k += nStep) {
        const std::string what = "cut after write " + std::to_string(k) + " of " + std::to_string(W);
        if (!RunCut(pristine, k, [&] { QueueSplit(); }, what))
            continue;
        ++nResumed;
        std::unique_ptr<IProgress> pProgress(CreateObjectPrg());
        ASSERT_EQ(ResumeInterruptedMoves(pProgress.get()), 1) << what << ": error " << pProgress->GetErrorCode();
        const std::vector<Entry> t = Table(m_img);
        ASSERT_EQ(t.size(), done.size()) << what;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].nStart, done[i].nStart) << what << ": entry " << i;
            EXPECT_EQ(t[i].nSize, done[i].nSize) << what << ": entry " << i;
        }
        int nExit = 0;
        Sh("sfdisk -V " + Q(m_img), &nExit);
        EXPECT_EQ(nExit, 0) << what;
        EXPECT_EQ(Judge(m_img, Vol::Ntfs, kept.nStart, kept.nSize), "") << what;
        const fs::path part = m_dir.Path() / "new.bin";
        fs::remove(part);
        zxtest::CopyBytes(m_img.string(), static_cast<uint64_t>(made.nStart) * 512, part.string(), 0,
                          static_cast<uint64_t>(made.nSize) * 512, zxtest::CopyTo::Fresh);
        const zxtest::ToolResult judged = zxtest::JudgeNtfs(part.string());
        EXPECT_EQ(judged.nExit, 0) << what << ": the new volume: " << judged.strOut;
        EXPECT_FALSE(fs::exists(journal)) << what;
        EXPECT_FALSE(fs::exists(journal.string() + ".plan")) << what;
    }
    EXPECT_GE(nResumed, 2) << "too few cuts landed in the overlapping move";
}

NewPartParam PlannedPart(int64_t nStart, int64_t nSectors, int32_t nFs)
{
    NewPartParam n{};
    n.nStartSector = nStart;
    n.nSectors = nSectors;
    n.nFileSystem = nFs;
    n.bPrimary = 1;
    n.chLetter = L'*';
    return n;
}

// A disk that held an MBR volume quick partitioned to GPT: the EFI system
// partition and the reserved partition in front, an NTFS and a FAT32 volume
// behind, every one what its checker expects.
class ExecQuick : public ExecDisk {};

TEST_F(ExecQuick, GptLayoutIsWhatTheToolsExpect)
{
    struct Row {
        uint32_t nBps;
        int64_t nSectors, nEspStart, nEsp, nFirst;
    };
    const Row rows[] = {
        {512, 2097152, 2048, 202752, 466944},
        {4096, 524288, 8, 65792, 114688},  // a track of 4096-byte sectors: 8
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nBps);
        // A fresh disk 0 in place of the last row's.
        m_pMgr.reset();
        m_pList.reset();
        m_vecPaths.clear();
        const fs::path img = NewImage(static_cast<uint64_t>(r.nSectors), r.nBps);
        int nExit = 0;
        Sh("printf 'start=" + std::to_string(r.nFirst) + ", size=100000, type=7\\n' | sfdisk -q " + Q(img), &nExit);
        ASSERT_EQ(nExit, 0);
        Load();

        const int64_t nPart = r.nSectors / 4;
        const NewPartParam list[] = {PlannedPart(r.nFirst, nPart, FSys_Ntfs),
                                     PlannedPart(r.nFirst + nPart + 2048, nPart, FSys_Fat32)};
        ASSERT_EQ(m_op.QuickPartition(0, list, 2, 1, 0, 1, 0), 1);
        ASSERT_EQ(RunFrom(m_op.GetCount() - 1), 1) << "error " << ErrorCode();

        const std::string strBps = std::to_string(r.nBps);
        const std::vector<Entry> t = Table(img, r.nBps);
        if (r.nBps == 512) {
            const std::string strDump = Sh("sfdisk -d " + Q(img));
            EXPECT_NE(strDump.find("label: gpt"), std::string::npos) << strDump;
            EXPECT_NE(strDump.find("type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos) << strDump;
            EXPECT_NE(strDump.find("type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE"), std::string::npos) << strDump;
            Sh("sfdisk -V " + Q(img), &nExit);
            EXPECT_EQ(nExit, 0);
            const std::string strVerify = Sh("sgdisk -v " + Q(img));
            EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
        } else {
            const std::string strList = Sh("fdisk -b 4096 -l " + Q(img), &nExit);
            EXPECT_EQ(nExit, 0) << strList;
            EXPECT_NE(strList.find("Disklabel type: gpt"), std::string::npos) << strList;
            EXPECT_NE(strList.find("EFI System"), std::string::npos) << strList;
            EXPECT_NE(strList.find("Microsoft reserved"), std::string::npos) << strList;
            EXPECT_EQ(strList.find("corrupt"), std::string::npos) << strList;
        }
        ASSERT_EQ(t.size(), 4u);
        EXPECT_EQ(t[0].nStart, r.nEspStart);
        EXPECT_EQ(t[0].nSize, r.nEsp);
        const fs::path part = m_dir.Path() / "part.bin";
        auto extract = [&](const Entry& e) {
            fs::remove(part);
            zxtest::CopyBytes(img.string(), static_cast<uint64_t>(e.nStart) * r.nBps, part.string(), 0,
                              static_cast<uint64_t>(e.nSize) * r.nBps, zxtest::CopyTo::Fresh);
        };
        extract(t[0]);
        const std::string strEsp = Sh("fsck.fat -n " + Q(part), &nExit);
        EXPECT_EQ(nExit, 0) << strEsp;
        extract(t[2]);
        Sh("ntfsresize --check --no-progress-bar " + Q(part) + " && ntfsresize -i -f --no-progress-bar " + Q(part) +
                             " && ntfsfix -n " + Q(part), &nExit);
        EXPECT_EQ(nExit, 0);
        extract(t[3]);
        Sh("fsck.fat -n " + Q(part), &nExit);
        EXPECT_EQ(nExit, 0);
        while (m_op.GetCount())
            m_op.Undo();
    }
}

// A cut (every write after the Nth fails, as at power loss) anywhere before
// the new table is written: the run fails with a code, and the disk holds
// its old table or none, never the planned one.
TEST_F(ExecQuick, CutLeavesTheOldTableOrNone)
{
    const fs::path img = NewImage(1048576);
    const NewPartParam list[] = {PlannedPart(2048, 400000, FSys_Ntfs), PlannedPart(404480, 400000, FSys_Fat32)};
    auto queue = [&] {
        while (m_op.GetCount())
            m_op.Undo();
        int nExit = 0;
        Sh("printf 'start=2048, size=100000, type=7\\n' | sfdisk -q " + Q(img), &nExit);
        ASSERT_EQ(nExit, 0);
        Load();
        ASSERT_EQ(m_op.QuickPartition(0, list, 2, 1, 1, 0, 0), 1);
    };
    // The writes of a whole run, to cut it at its start, inside and just
    // before its last write.
    queue();
    const uint64_t nBefore = PlatGetWriteCount(0);
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    const uint64_t nWrites = PlatGetWriteCount(0) - nBefore;
    ASSERT_GT(nWrites, 4u);
    for (uint64_t nCut : {uint64_t(0), uint64_t(1), nWrites / 2, nWrites - 1}) {
        SCOPED_TRACE(nCut);
        queue();
        PlatInjectCut(nCut);
        EXPECT_EQ(RunFrom(), 0);
        EXPECT_NE(ErrorCode(), 0);
        PlatClearFaults();
        const std::vector<Entry> t = Table(img);
        const bool bOld = t.size() == 1 && t[0].nStart == 2048 && t[0].nSize == 100000;
        EXPECT_TRUE(t.empty() || bOld) << Sh("sfdisk -d " + Q(img));
    }
}

// A write that fails while a new volume is laid: the disk has been cleared,
// so it is left without the planned table (as a quick partition defines),
// and the run fails with a code.
TEST_F(ExecQuick, FailedFormatIsAFailureAndWritesNoPlannedTable)
{
    const fs::path img = NewImage(1048576);
    int nExit = 0;
    Sh("printf 'start=2048, size=100000, type=7\\n' | sfdisk -q " + Q(img), &nExit);
    ASSERT_EQ(nExit, 0);
    Load();
    const NewPartParam list[] = {PlannedPart(2048, 400000, FSys_Ntfs), PlannedPart(404480, 400000, FSys_Fat32)};
    ASSERT_EQ(m_op.QuickPartition(0, list, 2, 1, 1, 0, 0), 1);
    PlatInjectFault(0, 404480, 400000, PlatFaultWriteError);
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_NE(ErrorCode(), 0);
    PlatClearFaults();
    EXPECT_TRUE(Table(img).empty()) << Sh("sfdisk -d " + Q(img));
}

} // namespace
