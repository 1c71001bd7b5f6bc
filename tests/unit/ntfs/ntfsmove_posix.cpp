// The used-cluster mover on partitions of disk images, judged by ntfs-3g's
// tools at the new place: the volume checks out, its backup boot sector sits
// in the sector after it and equals the primary, and every file reads back
// unchanged. Then what a stop leaves (the table still points at the old
// place): a target that does not overlap the old volume leaves the old one
// byte for byte; an overlapping move leaves every used cluster whole at its
// old place or at its new place.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <set>

#include "diskimage.h"
#include "engine/report/progress.h"
#include "movetest.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsclusmgr.h"
#include "ntfs/ntfscpy.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/lebytes.h"
#include "platform/image/imagedisks.h"
#include "surgery.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

using namespace movetest;

namespace {

constexpr int64_t kBase = 2048;

// Where the volume lies before and after, in sectors: the old start is kBase
// plus nOldAt, the new one kBase plus nNewAt.
struct MoveCase {
    const char* pszName;
    const char* pszVolume;
    int64_t nOldAt;
    int64_t nNewAt;   // kFar: beyond the old volume with a gap
    bool bOtherDisk;
};

constexpr int64_t kFar = -1;

std::string Q(const std::filesystem::path& p) { return zxtest::ShellQuote(p.string()); }

std::vector<uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::vector<uint8_t> out(static_cast<size_t>(std::filesystem::file_size(p)));
    std::ifstream f(p, std::ios::binary);
    f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
}

// The clusters $Bitmap marks used, as ntfs-3g reads it.
std::vector<bool> UsedClusters(const std::filesystem::path& volume, int64_t nClusters)
{
    const std::string bits = zxtest::RunTool("ntfscat -f -i 6 " + Q(volume), false).strOut;
    std::vector<bool> used(static_cast<size_t>(nClusters));
    for (int64_t x = 0; x < nClusters && static_cast<size_t>(x / 8) < bits.size(); ++x)
        used[static_cast<size_t>(x)] = (static_cast<uint8_t>(bits[static_cast<size_t>(x / 8)]) >> (x % 8)) & 1;
    return used;
}

class NtfsMoveTest : public ::testing::TestWithParam<MoveCase> {
protected:
    void SetUp() override
    {
        const MoveCase& c = GetParam();
        if (!FindMoveVolume(c.pszVolume, &m_v))
            ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
        m_nSpc = m_v.nCluster / m_v.nSector;
        m_nVol = m_v.nSectors - 1;   // the image's last sector is the backup boot sector
        m_nOld = kBase + c.nOldAt;
        m_nNew = c.nNewAt == kFar ? m_nOld + m_v.nSectors + 4096 : kBase + c.nNewAt;
        const int64_t nEnd = std::max(m_nOld, m_nNew) + m_v.nSectors + 2048;
        m_pristine = m_tmp / "pristine.img";
        m_nTableHash = MakePristine(m_pristine, m_v, nEnd, m_nOld, m_v.nSectors, kBase);
        m_volume = ReadFile(m_v.path);
        m_used = UsedClusters(m_v.path, m_nVol / m_nSpc);
    }

    NtfsMoveParam Param() const
    {
        NtfsMoveParam p;
        std::memset(&p, 0, sizeof(p));
        p.nDiskIndex = 0;
        p.nOldStart = m_nOld;
        p.nSectorsToCopy = m_nVol;
        p.nTargetDiskIndex = GetParam().bOtherDisk ? 1 : 0;
        p.nNewStart = m_nNew;
        p.nTotalClusters = static_cast<uint64_t>(m_v.nSectors / m_nSpc);
        p.nSecPerClus = static_cast<int32_t>(m_nSpc);
        p.bSetHiddenSectors = 1;
        p.hSourceVolume = INVALID_HANDLE_VALUE;
        return p;
    }

    struct Outcome {
        bool bOk = false;
        int nError = 0;
        uint64_t nWrites = 0;
        uint64_t nUnreadable = 0;
        std::filesystem::path disk;     // the disk that received the volume
        std::filesystem::path source;   // the disk the volume was on
    };

    // Runs the move on fresh copies of the disks; faults are set by arm. With
    // bJournal the move keeps its journal in m_journal.
    Outcome Run(const std::function<void()>& arm = {}, bool bJournal = false)
    {
        Outcome o;
        o.source = FreshCopy(m_pristine, m_tmp.Path(), m_nRuns);
        o.disk = o.source;
        std::wstring list = zxtest::DiskEntry(o.source, "sector=" + std::to_string(m_v.nSector));
        if (GetParam().bOtherDisk) {
            o.disk = m_tmp / ("target" + std::to_string(m_nRuns) + ".img");
            zxtest::MakeImage(o.disk, m_v.nSector, static_cast<uint64_t>(m_nNew + m_v.nSectors + 2048));
            list += L";" + zxtest::DiskEntry(o.disk, "sector=" + std::to_string(m_v.nSector));
        }
        zxtest::ImageDiskList disks(list);
        ClearMftRunList();
        if (arm)
            arm();
        NtfsMoveParam p = Param();
        const std::wstring strJournal = m_journal.wstring();
        if (bJournal)
            p.pszJournal = strJournal.c_str();
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        CNtfsMove mover;
        o.bOk = MoveNtfsVolume(&mover, &p, prg.get()) != 0;
        o.nError = prg->GetErrorCode();
        o.nWrites = PlatGetWriteCount(p.nTargetDiskIndex);
        o.nUnreadable = mover.GetUnreadableSectors();
        PlatClearFaults();
        return o;
    }

    // The next start: the move carried on from the journal on the same disk.
    Outcome Resume(const Outcome& cut)
    {
        Outcome o = cut;
        zxtest::ImageDiskList disks(zxtest::DiskEntry(o.source, "sector=" + std::to_string(m_v.nSector)));
        ClearMftRunList();
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        CNtfsMove mover;
        o.bOk = ResumeNtfsMove(&mover, m_journal.wstring().c_str(), prg.get()) != 0;
        o.nError = prg->GetErrorCode();
        PlatClearFaults();
        return o;
    }

    bool Overlapping() const
    {
        return !GetParam().bOtherDisk && m_nNew < m_nOld + m_v.nSectors && m_nOld < m_nNew + m_v.nSectors;
    }

    // The moved volume at its new place, judged by ntfs-3g's tools.
    void JudgeMoved(const Outcome& o, const std::string& what)
    {
        EXPECT_EQ(RangeHash(o.source, 0, kBase * m_v.nSector), m_nTableHash) << what << ": the partition table changed";
        const auto vol = m_tmp / "moved.img";
        Extract(o.disk, m_v.nSector, m_nNew, m_v.nSectors, vol);
        EXPECT_EQ(CheckVolume(vol, m_v.nSector), "") << what;
        EXPECT_EQ(CheckHashes(vol, m_v.hashes), "") << what;
        const std::vector<uint8_t> boot = zxtest::ReadAt(vol, 0, 512);
        EXPECT_EQ(GetLe32(boot.data() + 28), static_cast<uint32_t>(m_nNew)) << what << ": hidden sectors";
    }

    // What a stopped move left: the table as it was, and every used cluster
    // whole at its old or its new place (the old volume whole when the two
    // places do not overlap).
    void JudgeStopped(const Outcome& o, const std::string& what)
    {
        EXPECT_EQ(RangeHash(o.source, 0, kBase * m_v.nSector), m_nTableHash) << what << ": the partition table changed";
        const bool bApart = GetParam().bOtherDisk || m_nNew >= m_nOld + m_v.nSectors ||
                            m_nNew + m_v.nSectors <= m_nOld;
        if (bApart) {
            EXPECT_EQ(RangeHash(o.source, static_cast<uint64_t>(m_nOld) * m_v.nSector,
                                static_cast<uint64_t>(m_v.nSectors) * m_v.nSector),
                      FileHash(m_v.path))
                << what << ": the old volume changed";
            return;
        }
        const std::vector<uint8_t> disk = ReadFile(o.disk);
        const size_t nBytes = static_cast<size_t>(m_v.nCluster);
        int64_t nLost = 0, nFirstLost = -1;
        for (size_t x = 0; x < m_used.size(); ++x) {
            if (!m_used[x])
                continue;
            const uint8_t* want = m_volume.data() + x * nBytes;
            const uint8_t* atOld = disk.data() + static_cast<size_t>(m_nOld) * m_v.nSector + x * nBytes;
            const uint8_t* atNew = disk.data() + static_cast<size_t>(m_nNew) * m_v.nSector + x * nBytes;
            if (std::memcmp(want, atOld, nBytes) != 0 && std::memcmp(want, atNew, nBytes) != 0) {
                if (nFirstLost < 0)
                    nFirstLost = static_cast<int64_t>(x);
                ++nLost;
            }
        }
        EXPECT_EQ(nLost, 0) << what << ": clusters whole at neither place, the first " << nFirstLost;
    }

    zxtest::TempDir m_tmp;
    MoveVolume m_v;
    int64_t m_nSpc = 0, m_nVol = 0, m_nOld = 0, m_nNew = 0;
    std::filesystem::path m_pristine;
    std::string m_nTableHash;
    std::vector<uint8_t> m_volume;
    std::vector<bool> m_used;
    int m_nRuns = 0;
    std::filesystem::path m_journal = m_tmp / "move.jnl";
};

TEST_P(NtfsMoveTest, TheVolumeChecksOutAtItsNewPlace)
{
    Outcome o = Run();
    ASSERT_TRUE(o.bOk) << "error " << o.nError;
    EXPECT_EQ(o.nError, 0);
    JudgeMoved(o, "moved");
}

TEST_P(NtfsMoveTest, EveryStopLeavesEachClusterWholeAtOnePlace)
{
    Outcome done = Run();
    ASSERT_TRUE(done.bOk) << "error " << done.nError;
    ASSERT_GT(done.nWrites, 4u);
    const uint64_t W = done.nWrites;
    std::set<uint64_t> cuts = {0, 1, W / 4, W / 2, W * 3 / 4, W - 2, W - 1};
    for (uint64_t k : cuts) {
        Outcome o = Run([k] { PlatInjectCut(k); });
        const std::string what = "cut after write " + std::to_string(k) + " of " + std::to_string(W);
        EXPECT_FALSE(o.bOk) << what;
        EXPECT_EQ(o.nError, 34) << what;
        JudgeStopped(o, what);
    }
}

// With a journal, a cut anywhere in an overlapping move is carried to the end
// on the next start: the volume checks out at the new place and every file
// reads back. A move whose places do not overlap keeps the old volume whole
// and needs no journal.
TEST_P(NtfsMoveTest, AJournaledMoveCutAnywhereIsFinishedOnTheNextStart)
{
    Outcome done = Run({}, true);
    ASSERT_TRUE(done.bOk) << "error " << done.nError;
    JudgeMoved(done, "journaled");
    if (!Overlapping()) {
        EXPECT_FALSE(std::filesystem::exists(m_journal));
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(m_journal));
    const uint64_t W = done.nWrites;
    ASSERT_GT(W, 4u);
    std::set<uint64_t> cuts = {0, 1, W / 3, W / 2, W * 2 / 3, W - 2, W - 1};
    for (uint64_t k : cuts) {
        const std::string what = "cut after write " + std::to_string(k) + " of " + std::to_string(W);
        Outcome o = Run([k] { PlatInjectCut(k); }, true);
        EXPECT_FALSE(o.bOk) << what;
        EXPECT_EQ(o.nError, 34) << what;
        Outcome r = Resume(o);
        ASSERT_TRUE(r.bOk) << what << ": resume error " << r.nError;
        JudgeMoved(r, what + ", resumed");
    }
}

// A cut while the journal's newest slot was being written: the slot before it
// holds, one piece earlier, whose source is still whole.
TEST_P(NtfsMoveTest, ATornJournalSlotFallsBackToTheOneBefore)
{
    if (!Overlapping())
        GTEST_SKIP() << "no journal for places that do not overlap";
    Outcome done = Run({}, true);
    ASSERT_TRUE(done.bOk) << "error " << done.nError;
    Outcome o = Run([W = done.nWrites] { PlatInjectCut(W / 2); }, true);
    ASSERT_EQ(o.nError, 34);
    std::vector<uint8_t> j = ReadFile(m_journal);
    size_t nNewest = 0;
    uint64_t nSeq = 0;
    for (size_t at = 0; at + 32 <= j.size(); at += 4096)
        if (std::memcmp(j.data() + at, "ZXMOVP01", 8) == 0 && GetLe64(j.data() + at + 8) >= nSeq) {
            nSeq = GetLe64(j.data() + at + 8);
            nNewest = at;
        }
    // At least one step after the journal's first slot (the first run needs
    // none: the new journal names it).
    ASSERT_GE(nSeq, 1u);
    j[nNewest + 17] ^= 0x5A;   // a torn write: the slot's checksum no longer holds
    std::ofstream(m_journal, std::ios::binary).write(reinterpret_cast<const char*>(j.data()),
                                                      static_cast<std::streamsize>(j.size()));
    Outcome r = Resume(o);
    ASSERT_TRUE(r.bOk) << "resume error " << r.nError;
    JudgeMoved(r, "resumed from the older slot");
}

const MoveCase kMoveCases[] = {
    {"towards_end_overlapping", "mv-512-4k", 0, 1003, false},
    {"towards_start_overlapping", "mv-4k-4k", 3000, 1, false},
    {"towards_end_distant", "mv-512-512", 0, kFar, false},
    {"towards_start_distant", "mv-512-4k", 140000, 0, false},
    {"other_disk", "mv-4k-64k", 0, 9, true},
};

INSTANTIATE_TEST_SUITE_P(Moves, NtfsMoveTest, ::testing::ValuesIn(kMoveCases),
                         [](const ::testing::TestParamInfo<MoveCase>& i) { return std::string(i.param.pszName); });

// One case of the table, for the tests below that need only one.
class NtfsMoveFaults : public NtfsMoveTest {};

TEST_P(NtfsMoveFaults, AFailedTargetWriteFailsTheMove)
{
    // A sector in the middle of the target's used clusters.
    int64_t x = static_cast<int64_t>(m_used.size()) / 2;
    while (x < static_cast<int64_t>(m_used.size()) && !m_used[static_cast<size_t>(x)])
        ++x;
    const int64_t nSector = m_nNew + x * m_nSpc;
    Outcome o = Run([&] { PlatInjectFault(GetParam().bOtherDisk ? 1 : 0, nSector, 1, PlatFaultWriteError); });
    EXPECT_FALSE(o.bOk);
    EXPECT_EQ(o.nError, 34);
    JudgeStopped(o, "a failed write");
}

TEST_P(NtfsMoveFaults, UnreadableSectorsAreZerosAndTheMoveFails)
{
    // Two sectors of big1.bin's data, as ntfs-3g lists where it lies.
    const std::string where = zxtest::RunTool("ntfsinfo -v -f -F big1.bin " + Q(m_v.path) +
                                                  " 2>/dev/null | grep -A1 Runlist: | tail -1",
                                              false)
                                  .strOut;
    std::istringstream s(where);
    std::string vcn, lcn;
    s >> vcn >> lcn;
    ASSERT_FALSE(lcn.empty()) << "no run of big1.bin found";
    const int64_t nLcn = std::stoll(lcn, nullptr, 16);
    const int64_t nRel = nLcn * m_nSpc + 3;
    Outcome o = Run([&] { PlatInjectFault(0, m_nOld + nRel, 2, PlatFaultReadError); });
    EXPECT_FALSE(o.bOk);
    EXPECT_EQ(o.nError, 33);
    EXPECT_EQ(o.nUnreadable, 2u);
    // Everything else arrived; the two sectors are zeros.
    const auto vol = m_tmp / "moved.img";
    Extract(o.disk, m_v.nSector, m_nNew, m_v.nSectors, vol);
    EXPECT_EQ(zxtest::ReadAt(vol, static_cast<uint64_t>(nRel) * m_v.nSector, 2 * m_v.nSector),
              std::vector<uint8_t>(2 * m_v.nSector, 0));
    EXPECT_EQ(CheckVolume(vol, m_v.nSector), "");
    const std::string bad = CheckHashes(vol, m_v.hashes);
    EXPECT_NE(bad.find("big1.bin"), std::string::npos) << bad;
    EXPECT_EQ(bad.find("big2.bin"), std::string::npos) << bad;
}

TEST_P(NtfsMoveFaults, ATargetDiskThatCannotBeOpenedFailsWithACode)
{
    NtfsMoveParam p = Param();
    p.nTargetDiskIndex = 7;
    zxtest::ImageDiskList disks(zxtest::DiskEntry(m_pristine, "sector=" + std::to_string(m_v.nSector)));
    std::unique_ptr<IProgress> prg(CreateObjectPrg());
    EXPECT_FALSE(GetObjectNts()->NtfsMove(&p, prg.get(), 0));
    EXPECT_EQ(prg->GetErrorCode(), 22);
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
}

TEST_P(NtfsMoveFaults, BadClustersAreNeitherReadNorWritten)
{
    // Two runs of free clusters listed as bad; reading them fails.
    std::vector<ClusterExtent> bad;
    auto vol = m_tmp / "badvol.img";
    zxtest::RunTool("cp --sparse=always " + Q(m_v.path) + " " + Q(vol));
    {
        zxtest::ImageDiskList disks(zxtest::DiskEntry(vol, "sector=" + std::to_string(m_v.nSector)));
        for (int64_t want : {static_cast<int64_t>(m_used.size()) / 3, static_cast<int64_t>(m_used.size()) * 2 / 3}) {
            int64_t x = want;
            while (m_used[static_cast<size_t>(x)] || m_used[static_cast<size_t>(x + 1)])
                ++x;
            bad.push_back({x, 2});
        }
        ClearMftRunList();
        ASSERT_TRUE(surgery::MarkBadClusters(bad));
    }
    MoveVolume v = m_v;
    v.path = vol;
    MakeDisk(m_pristine, v, std::max(m_nOld, m_nNew) + m_v.nSectors + 2048, m_nOld, m_v.nSectors);
    Outcome o = Run([&] {
        for (const ClusterExtent& e : bad) {
            PlatInjectFault(0, m_nOld + e.nStart * m_nSpc, e.nCount * m_nSpc, PlatFaultReadError);
            PlatInjectFault(0, m_nNew + e.nStart * m_nSpc, e.nCount * m_nSpc, PlatFaultWriteError);
        }
    });
    ASSERT_TRUE(o.bOk) << "error " << o.nError;
    const auto moved = m_tmp / "moved.img";
    Extract(o.disk, m_v.nSector, m_nNew, m_v.nSectors, moved);
    EXPECT_EQ(CheckHashes(moved, m_v.hashes), "");
    EXPECT_EQ(MissingClusters(moved), "");
    EXPECT_NE(FilesInClusters(moved, bad[0].nStart, bad[0].nStart + 1).find("$BadClus"), std::string::npos);
}

TEST_P(NtfsMoveFaults, ALogicalPartitionKeepsItsHiddenSectors)
{
    const std::vector<uint8_t> before = zxtest::ReadAt(m_v.path, 0, 512);
    Outcome o;
    {
        o.source = m_tmp / "logical.img";
        zxtest::RunTool("cp --sparse=always " + Q(m_pristine) + " " + Q(o.source));
        o.disk = o.source;
        zxtest::ImageDiskList disks(zxtest::DiskEntry(o.source, "sector=" + std::to_string(m_v.nSector)));
        ClearMftRunList();
        NtfsMoveParam p = Param();
        p.bSetHiddenSectors = 0;
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        ASSERT_TRUE(GetObjectNts()->NtfsMove(&p, prg.get(), 1)) << "error " << prg->GetErrorCode();
    }
    const auto vol = m_tmp / "moved.img";
    Extract(o.disk, m_v.nSector, m_nNew, m_v.nSectors, vol);
    EXPECT_EQ(zxtest::ReadAt(vol, 0, 512), before);
    EXPECT_EQ(CheckVolume(vol, m_v.nSector), "");
}

INSTANTIATE_TEST_SUITE_P(Move, NtfsMoveFaults,
                         ::testing::Values(MoveCase{"towards_end", "mv-512-4k", 0, 1003, false}),
                         [](const ::testing::TestParamInfo<MoveCase>& i) { return std::string(i.param.pszName); });

} // namespace
