// The outside judges of a moved or resized FAT volume (linux build only:
// include from *_posix.cpp files): fsck.fat on the volume at its place, and
// the folders and file hashes that mtools reads back; and the runs of an
// engine that keeps a journal, for the cut tables.
#pragma once

#include <set>

#include "fat/fatresize.h"
#include "fatmovetest.h"
#include "testenv.h"
#include "toolrun.h"

namespace fatmovetest {

// fsck.fat -n on the nSectors sectors at nStart of the disk image; the tool's
// exit code and its words.
inline zxtest::ToolResult FsckVolume(const fs::path& disk, uint64_t nStart, uint64_t nSectors,
                                     const zxtest::TempDir& dir)
{
    const fs::path vol = dir / "judged-volume.img";
    fs::remove(vol);
    zxtest::CopyBytes(disk.string(), nStart * 512, vol.string(), 0, nSectors * 512, zxtest::CopyTo::Fresh);
    zxtest::ToolResult r = zxtest::RunTool("fsck.fat -n " + zxtest::ShellQuote(vol.string()));
    fs::remove(vol);
    return r;
}

// path|sha256 of every file and "path|dir" of every folder, sorted.
inline std::string TreeOf(const fs::path& disk, uint64_t nStart)
{
    return zxtest::RunTool("bash " + zxtest::ShellQuote(zxtest::FixturePath("fat-tree.sh").string()) + " " +
                               zxtest::ShellQuote(disk.string()) + " " + std::to_string(nStart * 512),
                           false)
        .strOut;
}

// Both judges: the volume passes fsck.fat and holds the fixture's tree.
inline void ExpectSameVolume(const fs::path& disk, uint64_t nStart, uint64_t nSectors, const MoveFixture& fx,
                             const zxtest::TempDir& dir)
{
    const zxtest::ToolResult fsck = FsckVolume(disk, nStart, nSectors, dir);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
    EXPECT_EQ(TreeOf(disk, nStart), ReadTreeFile(fx));
}

// Runs of a FAT engine that keeps a journal, on disk 0 (one image): each run
// starts from the image as TakeSource found it and without a journal, with
// the fault the caller injects; Resume is the next start.
class JournaledRuns {
public:
    JournaledRuns(const fs::path& disk, const fs::path& journal)
        : m_disk(disk), m_journal(journal), m_strJournal(journal.wstring())
    {
    }
    // The image as it is now is where every run starts; no write is cut yet.
    void TakeSource()
    {
        m_source.Take(m_disk);
        m_cut.clear();
        m_seen.clear();
    }
    const std::wstring& Journal() const { return m_strJournal; }

    struct Outcome {
        int nResult;
        int nCode;
        uint64_t nWrites;
        std::string strLog;
    };
    Outcome Run(const std::function<void()>& fnFault, const std::function<int(MoveProgress&)>& fnEngine)
    {
        m_source.Restore(m_disk);
        fs::remove(m_journal);
        fattest::Disks disks({fattest::DiskEntry(m_disk)});
        PlatClearFaults();
        fnFault();
        fattest::CaptureLog log;
        MoveProgress progress;
        const int nResult = fnEngine(progress);
        // The journal's own writes, renames and deletions count: a cut reaches them too.
        const uint64_t nWrites = PlatGetWriteCount(0) + PlatGetFileWriteCount();
        PlatClearFaults();
        return {nResult, progress.GetErrorCode(), nWrites, log.All()};
    }
    // The journal, when there is one, carried on as the next start does (the
    // resizer's Resume, which the quick move's journal shares): 0 without a
    // journal, else Resume's answer, which must not be a failure.
    int Resume()
    {
        if (!fs::exists(m_journal))
            return 0;
        fattest::Disks disks({fattest::DiskEntry(m_disk)});
        fattest::CaptureLog log;
        MoveProgress progress;
        FatResizeEngine resumer;
        const int nResumed = resumer.Resume(m_strJournal.c_str(), &progress);
        EXPECT_NE(nResumed, 0) << "error " << progress.GetErrorCode() << "\n" << log.All();
        return nResumed;
    }

    // A cut after write k of the W a whole run makes (the disk's writes and
    // the journal file's, in their order): the run fails with a write error,
    // and fnNextStart (the resume and its judges) gives the outcome, kept in
    // Seen(). A write already cut is not cut again: -1.
    int CutAt(uint64_t k, uint64_t W, const std::function<Outcome(const std::function<void()>&)>& fnRun,
              const std::function<int(const std::string&)>& fnNextStart)
    {
        if (!m_cut.insert(k).second)
            return -1;
        const std::string what = "cut after write " + std::to_string(k) + " of " + std::to_string(W);
        const Outcome cut = fnRun([k] { PlatInjectCutWithFiles(k); });
        EXPECT_EQ(cut.nResult, 0) << what;
        EXPECT_TRUE(cut.nCode == FATRS_ERR_WRITE || cut.nCode == FATRS_ERR_WRITE_RESERVED)
            << what << ": " << cut.nCode << "\n" << cut.strLog;
        const int nOutcome = fnNextStart(what);
        m_seen.insert(nOutcome);
        return nOutcome;
    }
    const std::set<int>& Seen() const { return m_seen; }

private:
    std::set<uint64_t> m_cut;
    std::set<int> m_seen;
    fs::path m_disk;
    fs::path m_journal;
    std::wstring m_strJournal;
    zxtest::SparseSnapshot m_source;
};

} // namespace fatmovetest
