// A merge judged by outside tools: sfdisk reads one partition over both
// extents, fsck.fat (FAT) or ntfsfix and ntfsresize (NTFS) find nothing to
// mend in it, and mtools or ntfs-3g's ntfsls and ntfscat list and read every
// file of both volumes (the source's below the merge folder) with its hash
// unchanged. NTFS merges also fail a write and are cut at points in each of
// their steps: every file stays whole in one of the partitions the table
// names (and no part of a file lies under its own name), and every NTFS
// volume left passes ntfs-3g's checks, after the check the next start runs
// where ntfs-3g's library was writing when it stopped.
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "mergetest.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/lebytes.h"
#include "toolrun.h"

using namespace mergetest;
namespace fs = std::filesystem;

namespace {

std::string Sha256(const std::string& strData, const zxtest::TempDir& dir)
{
    const fs::path f = dir.Path() / "hash-input.bin";
    {
        std::ofstream out(f, std::ios::binary);
        out.write(strData.data(), static_cast<std::streamsize>(strData.size()));
    }
    return zxtest::TrimLineEnds(zxtest::RunTool("sha256sum < " + zxtest::ShellQuote(f.string()), false).strOut);
}

class ExecMergeTools : public MergeFixture {
protected:
    // A run that fails: ntfs-3g's library keeps a few records it could not
    // write when a write fails on its way out; they are its own, not ours.
    int FailingRun()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler noLeakCheck;
#endif
        return RunFrom();
    }
    // An NTFS volume that ntfs-3g does not open as a failed write or a stop
    // left it (a journal it did not close, a mirror of $MFT behind): put
    // right by ntfsfix on a copy, as the check at the next start would, and
    // its files read by ntfsls and ntfscat.
    bool ReadAfterCheck(int64_t nStart, int64_t nSize, FileMap* pOut) override
    {
        const std::vector<uint8_t> boot = zxtest::ReadAt(m_vecPaths[0], static_cast<uint64_t>(nStart) * 512, 512);
        if (std::memcmp(boot.data() + 3, "NTFS    ", 8) != 0)
            return false;
        const fs::path vol = VolumeSlice(nStart, nSize, "checked-volume.img");
        const std::string q = zxtest::ShellQuote(vol.string());
        if (zxtest::RunTool("ntfsfix " + q).nExit != 0)
            return false;
        const std::vector<std::string> vecTree = zxtest::NtfsTreePaths(vol.string(), true);
        for (const std::string& strPath : vecTree) {
            const bool bFolder = std::any_of(vecTree.begin(), vecTree.end(), [&](const std::string& str) {
                return str.size() > strPath.size() && str.compare(0, strPath.size() + 1, strPath + "/") == 0;
            });
            if (bFolder || strPath.rfind("/$", 0) == 0)
                continue;
            // An empty folder is no file to ntfscat; a file it cannot read
            // is missing, which the caller finds.
            const zxtest::ToolResult cat = zxtest::RunTool("ntfscat -f " + q + " " + zxtest::ShellQuote(strPath), false);
            if (cat.nExit != 0)
                continue;
            std::wstring strOwn = PlatNarrowToWide(strPath);
            std::replace(strOwn.begin(), strOwn.end(), L'/', L'\\');
            (*pOut)[strOwn] = cat.strOut;
        }
        fs::remove(vol);
        return true;
    }

    // The one partition sfdisk reads from the image; false (with a failure)
    // when there is not exactly one.
    bool OnePartition(std::pair<int64_t, int64_t>* pPart)
    {
        const std::string strImg = m_vecPaths[0].string();
        const std::string strDump = zxtest::RunTool("sfdisk -d " + zxtest::ShellQuote(strImg), false).strOut;
        std::istringstream in(strDump);
        std::string strLine;
        std::vector<std::pair<int64_t, int64_t>> vecParts;
        while (std::getline(in, strLine)) {
            const size_t nStart = strLine.find("start=");
            const size_t nSize = strLine.find("size=");
            if (nStart != std::string::npos && nSize != std::string::npos)
                vecParts.emplace_back(std::stoll(strLine.substr(nStart + 6)), std::stoll(strLine.substr(nSize + 5)));
        }
        EXPECT_EQ(vecParts.size(), 1u) << strDump;
        EXPECT_EQ(zxtest::RunTool("sfdisk -V " + zxtest::ShellQuote(strImg)).nExit, 0);
        if (vecParts.size() != 1)
            return false;
        *pPart = vecParts[0];
        return true;
    }
    // sectors [nStart, nStart + nCount) of the disk, cut out for the tools.
    // The NTFS volume at nStart alone (its sectors and the one past them
    // that holds its boot sector's copy), which must lie whole in its
    // partition of nSize sectors: ntfs-3g's tools look for the copy at the
    // end of what they are given, and a partition may be larger than its
    // volume while a grow has not ended.
    fs::path VolumeSlice(int64_t nStart, int64_t nSize, const char* pszName)
    {
        const std::vector<uint8_t> boot = zxtest::ReadAt(m_vecPaths[0], static_cast<uint64_t>(nStart) * 512, 512);
        const int64_t nVolume = static_cast<int64_t>(GetLe64(boot.data() + 40)) + 1;
        EXPECT_LE(nVolume, nSize) << "the volume at " << nStart << " runs past its partition";
        return Slice(nStart, std::min(nVolume, nSize), pszName);
    }
    fs::path Slice(int64_t nStart, int64_t nCount, const char* pszName)
    {
        const fs::path vol = m_dir.Path() / pszName;
        fs::remove(vol);
        EXPECT_TRUE(zxtest::CopyBytes(m_vecPaths[0].string(), static_cast<uint64_t>(nStart) * 512, vol.string(), 0,
                                      static_cast<uint64_t>(nCount) * 512, zxtest::CopyTo::Fresh));
        return vol;
    }
    // The NTFS volumes of the table that wait for a check: marked for one
    // (ntfsinfo shows the dirty bit) or not opened by ntfs-3g at all (a
    // mirror of $MFT behind).
    std::vector<std::pair<int64_t, int64_t>> VolumesForACheck()
    {
        std::vector<std::pair<int64_t, int64_t>> vec;
        const auto parts = TableParts();
        Unload();
        for (const auto& part : parts) {
            const std::vector<uint8_t> boot =
                zxtest::ReadAt(m_vecPaths[0], static_cast<uint64_t>(part.first) * 512, 512);
            if (std::memcmp(boot.data() + 3, "NTFS    ", 8) != 0)
                continue;
            const fs::path vol = VolumeSlice(part.first, part.second, "marked-volume.img");
            const std::string strInfo =
                zxtest::RunTool("ntfsinfo -f -m " + zxtest::ShellQuote(vol.string()), false).strOut;
            if (strInfo.find("Volume Flags: 0x0000") == std::string::npos)
                vec.push_back(part);
            fs::remove(vol);
        }
        Load();
        return vec;
    }
    // The check the next start runs on such a volume, by ntfsfix -d here:
    // the mirror of $MFT put right, the journal reset, the mark cleared.
    void CheckVolume(int64_t nStart, int64_t nSize)
    {
        Unload();
        const fs::path vol = VolumeSlice(nStart, nSize, "checked-in-place.img");
        const zxtest::ToolResult fix = zxtest::RunTool("ntfsfix -d " + zxtest::ShellQuote(vol.string()));
        EXPECT_EQ(fix.nExit, 0) << fix.strOut;
        // Back over the sectors it was cut from: ntfsfix rewrites a few
        // blocks of metadata and leaves no block of zeros where there was
        // none, so the blocks of zeros need no writing.
        EXPECT_TRUE(zxtest::CopyBytes(vol.string(), 0, m_vecPaths[0].string(), static_cast<uint64_t>(nStart) * 512,
                                      fs::file_size(vol), zxtest::CopyTo::OverSparse));
        fs::remove(vol);
        Load();
    }

    // "" when ntfsfix -n and ntfsresize --check accept the NTFS volume in the
    // file and ntfsresize -i -f finds its clusters accounted for, else what
    // they said. bMarked: a volume marked for a check (as the resizer leaves
    // one it did not finish) is accepted too.
    static std::string NtfsVerdict(const fs::path& vol, bool bMarked = false)
    {
        const std::string q = zxtest::ShellQuote(vol.string());
        const zxtest::ToolResult fix = zxtest::RunTool("ntfsfix -n " + q);
        const zxtest::ToolResult check =
            zxtest::RunTool("ntfsresize --check --no-progress-bar " + std::string(bMarked ? "-f " : "") + q);
        const zxtest::ToolResult account = zxtest::RunTool("ntfsresize -i -f --no-progress-bar " + q);
        if ((bMarked || fix.nExit == 0) && fix.strOut.find("FAILED") == std::string::npos &&
            fix.strOut.find("BAD") == std::string::npos && check.nExit == 0 && account.nExit == 0)
            return std::string();
        return "ntfsfix -n: " + fix.strOut + "\nntfsresize --check: " + check.strOut + "\nntfsresize -i -f: " +
               account.strOut;
    }
};

TEST_F(ExecMergeTools, MergedVolumeJudgedBySfdiskFsckAndMtools)
{
    ASSERT_NO_FATAL_FAILURE(MakeTwo(1400000, 2400000));
    ASSERT_EQ(QueueMerge(false), 1);
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    Unload();
    std::pair<int64_t, int64_t> part;
    ASSERT_TRUE(OnePartition(&part));
    EXPECT_LT(part.first, m_nFirst + 64);
    EXPECT_EQ(part.first + part.second, m_nEnd);
    const fs::path vol = Slice(part.first, part.second, "merged-volume.img");
    const zxtest::ToolResult fsck = zxtest::RunTool("fsck.fat -n " + zxtest::ShellQuote(vol.string()));
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;

    const std::string strTarget = zxtest::ShellQuote(vol.string());
    const std::string strList =
        zxtest::RunTool("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mdir -/ -b -i " + strTarget + " ::", false).strOut;
    std::wstring strFolder;
    {
        std::istringstream lines(strList);
        std::string strLine;
        while (std::getline(lines, strLine))
            if (strLine.rfind("::/copied-drive-", 0) == 0 && strFolder.empty())
                strFolder = L"\\" + PlatNarrowToWide(strLine.substr(3, strLine.find('/', 3) - 3));
    }
    ASSERT_FALSE(strFolder.empty()) << strList;
    FileMap want = SecondFiles();
    for (const auto& [strPath, strData] : FirstFiles())
        want[strFolder + strPath] = strData;
    for (const auto& [strPath, strData] : want) {
        std::string strUnix = PlatWideToNarrow(strPath);
        std::replace(strUnix.begin(), strUnix.end(), '\\', '/');
        EXPECT_NE(strList.find("::" + strUnix), std::string::npos) << strUnix << "\n" << strList;
        const zxtest::ToolResult typed = zxtest::RunTool(
            "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mtype -i " + strTarget + " " + zxtest::ShellQuote("::" + strUnix),
            false);
        EXPECT_EQ(Sha256(typed.strOut, m_dir), Sha256(strData, m_dir)) << strUnix;
    }
}

// NTFS merges end to end: the kept NTFS volume grows (moved forward first
// when it is the second), a source is cut off and moved when the target has
// no room at once; ntfs-3g's tools judge the result and read every file.
TEST_F(ExecMergeTools, NtfsMergesJudgedByNtfs3g)
{
    struct Row {
        const char* pszName;
        int64_t nFirst, nSecond;
        int32_t nFirstFs, nSecondFs;
        bool bKeepFirst;
    };
    const Row rows[] = {
        {"NTFS into NTFS, the second kept and moved forward", 1400000, 2400000, FSys_Ntfs, FSys_Ntfs, false},
        {"FAT32 into NTFS, the first kept", 2400000, 1400000, FSys_Ntfs, FSys_Fat32, true},
        {"NTFS into NTFS, the source cut first", 2400000, 1000000, FSys_Ntfs, FSys_Ntfs, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        Unload();
        m_vecPaths.clear();
        m_mapOptions.clear();
        ASSERT_NO_FATAL_FAILURE(MakeTwo(row.nFirst, row.nSecond, row.nFirstFs, row.nSecondFs));
        ASSERT_EQ(QueueMerge(row.bKeepFirst), 1) << PlatWideToNarrow(m_op.GetLastText());
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        Unload();

        std::pair<int64_t, int64_t> part;
        ASSERT_TRUE(OnePartition(&part));
        EXPECT_GE(part.first, m_nFirst);
        EXPECT_LT(part.first, m_nFirst + 64);
        EXPECT_EQ(part.first + part.second, m_nEnd);
        const fs::path vol = Slice(part.first, part.second, "merged-ntfs.img");
        EXPECT_EQ(NtfsVerdict(vol), "");
        // The volume fills its partition (the last sector keeps the boot
        // sector's copy).
        const std::vector<uint8_t> boot = zxtest::ReadAt(vol, 0, 512);
        EXPECT_EQ(static_cast<int64_t>(GetLe64(boot.data() + 40)), part.second - 1);

        const std::string q = zxtest::ShellQuote(vol.string());
        const std::vector<std::string> vecTree = zxtest::NtfsTreePaths(vol.string());
        std::string strList;
        std::wstring strFolder;
        for (const std::string& strPath : vecTree) {
            strList += strPath + "\n";
            if (strPath.rfind("/copied-drive-", 0) == 0 && strFolder.empty())
                strFolder = L"\\" + PlatNarrowToWide(strPath.substr(1, strPath.find('/', 1) - 1));
        }
        ASSERT_FALSE(strFolder.empty()) << strList;
        FileMap want = row.bKeepFirst ? FirstFiles() : SecondFiles();
        for (const auto& [strPath, strData] : row.bKeepFirst ? SecondFiles() : FirstFiles())
            want[strFolder + strPath] = strData;
        for (const auto& [strPath, strData] : want) {
            std::string strUnix = PlatWideToNarrow(strPath);
            std::replace(strUnix.begin(), strUnix.end(), '\\', '/');
            EXPECT_NE(std::find(vecTree.begin(), vecTree.end(), strUnix), vecTree.end()) << strUnix << "\n" << strList;
            const zxtest::ToolResult cat = zxtest::RunTool("ntfscat " + q + " " + zxtest::ShellQuote(strUnix), false);
            EXPECT_EQ(Sha256(cat.strOut, m_dir), Sha256(strData, m_dir)) << strUnix;
        }
    }
}

// A partition merged with the free space after it grows over the space
// without moving a file: sfdisk finds one partition up to the space's end,
// the grown volume passes its checker (fsck.fat -n; ntfsfix -n and
// ntfsresize --check) and fills the partition, and mtype or ntfscat read
// every file with its hash unchanged.
TEST_F(ExecMergeTools, FreeSpaceTakenJudgedBySfdiskAndTheCheckers)
{
    for (const int32_t nFs : {FSys_Fat32, FSys_Ntfs}) {
        const bool bNtfs = nFs == FSys_Ntfs;
        SCOPED_TRACE(bNtfs ? "NTFS" : "FAT32");
        Unload();
        m_vecPaths.clear();
        m_mapOptions.clear();
        NewImage(1600000);
        Load();
        m_nFirst = QueueCreate(0, 2048, 700000, nFs, L"FIRST");
        ASSERT_NE(m_nFirst, 0);
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        ASSERT_NO_FATAL_FAILURE(WriteFiles(0, m_nFirst, FirstFiles()));
        Reload();
        const auto before = TableParts();
        ASSERT_EQ(before.size(), 1u);
        int64_t nEnd = 0;
        ASSERT_NO_FATAL_FAILURE(QueueMergeFree(before[0].first + before[0].second, &nEnd));
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        Unload();

        std::pair<int64_t, int64_t> part;
        ASSERT_TRUE(OnePartition(&part));
        EXPECT_EQ(part.first, m_nFirst);
        EXPECT_EQ(part.first + part.second, nEnd);
        const fs::path vol = bNtfs ? VolumeSlice(part.first, part.second, "grown.img")
                                   : Slice(part.first, part.second, "grown.img");
        const std::string q = zxtest::ShellQuote(vol.string());
        const std::vector<uint8_t> boot = zxtest::ReadAt(vol, 0, 512);
        if (bNtfs) {
            EXPECT_EQ(NtfsVerdict(vol), "");
            EXPECT_EQ(static_cast<int64_t>(GetLe64(boot.data() + 40)), part.second - 1);
        } else {
            const zxtest::ToolResult fsck = zxtest::RunTool("fsck.fat -n " + q);
            EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
            EXPECT_EQ(static_cast<int64_t>(GetLe32(boot.data() + 32)), part.second);
        }
        for (const auto& [strPath, strData] : FirstFiles()) {
            std::string strUnix = PlatWideToNarrow(strPath);
            std::replace(strUnix.begin(), strUnix.end(), '\\', '/');
            const std::string strRead =
                bNtfs ? zxtest::RunTool("ntfscat " + q + " " + zxtest::ShellQuote(strUnix), false).strOut
                      : zxtest::RunTool("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mtype -i " + q + " " +
                                            zxtest::ShellQuote("::" + strUnix),
                                        false)
                            .strOut;
            EXPECT_EQ(Sha256(strRead, m_dir), Sha256(strData, m_dir)) << strUnix;
        }
        fs::remove(vol);
    }
}

// An NTFS merge whose target has room at once (the second kept, moved
// forward over the source and grown) with a write that fails: in the files'
// move (the target's data area) or in the grow (the new end, where the
// boot sector's copy goes). The merge fails with a code; after the next
// start every file is whole in one of the partitions the table names, and
// the volumes pass ntfs-3g's checks where our engines stopped.
TEST_F(ExecMergeTools, NtfsMergeWithAFailingWriteKeepsEveryFile)
{
    struct Row {
        const char* pszName;
        int64_t nFrom, nCount;  // from the second partition's start; -1: its end's last sector
        size_t nPartsAfter;
    };
    const Row rows[] = {
        {"in the files' move", 7000, 2000000, 2},
        {"in the grow", -1, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        Unload();
        m_vecPaths.clear();
        m_mapOptions.clear();
        ASSERT_NO_FATAL_FAILURE(MakeTwo(1400000, 2400000, FSys_Ntfs, FSys_Ntfs));
        ASSERT_EQ(QueueMerge(false), 1);
        m_log.Clear();
        PlatClearFaults();
        if (row.nFrom < 0)
            PlatInjectFault(0, m_nEnd - 1, 1, PlatFaultWriteError);
        else
            PlatInjectFault(0, m_nSecond + row.nFrom, row.nCount, PlatFaultWriteError);
        EXPECT_EQ(FailingRun(), 0);
        EXPECT_NE(ErrorCode(), 0);
        const bool bInFiles = m_log.Count("the volume takes no more changes") != 0;
        EXPECT_EQ(bInFiles, row.nFrom >= 0);
        NextStart();
        const auto parts = TableParts();
        EXPECT_EQ(parts.size(), row.nPartsAfter);
        ExpectEveryFileSomewhere();
        if (bInFiles)
            continue;
        Unload();
        for (const auto& [nStart, nSize] : parts) {
            const fs::path vol = VolumeSlice(nStart, nSize, "failed-volume.img");
            EXPECT_EQ(NtfsVerdict(vol, true), "") << "partition at " << nStart;
        }
    }
}

// An NTFS merge whose source is cut and moved (the target has no room at
// once), stopped by cuts: a few points in each of its steps and each of its
// last writes. After the next
// start every file is whole in one of the partitions the table names (each
// of which ntfs-3g opens) and no journal is left. A volume the stop left
// marked for a check refuses the merge
// begun again (43, nothing written); once checked, the merge settles what
// the stop left and ends with every file whole. A stop inside ntfs-3g's
// writes is given back by the log its session kept (the volume as before
// the session, unmarked); such a volume is marked here, as a check another
// system asks for would, to be refused the same way. A stop inside a step of
// our engines (resize, move, table) leaves volumes that ntfs-3g's checks
// accept, marked for a check where the resizer did not end, after the
// mirror of $MFT is put right where only it lags, as a check does. A stop
// while ntfs-3g's library writes files is judged by the files alone: the
// library keeps no journal, so such a volume may hold clusters no file
// uses until a check frees them.
TEST_F(ExecMergeTools, NtfsMergeCutAnywhereKeepsEveryFile)
{
    ASSERT_NO_FATAL_FAILURE(MakeTwo(2400000, 1000000, FSys_Ntfs, FSys_Ntfs));
    TakePristine();
    // Every NTFS volume the table names passes the checks.
    auto judgeVolumes = [&](bool bMarked) {
        const auto parts = TableParts();
        Unload();
        for (const auto& [nStart, nSize] : parts) {
            const std::vector<uint8_t> boot = zxtest::ReadAt(m_vecPaths[0], static_cast<uint64_t>(nStart) * 512, 512);
            if (std::memcmp(boot.data() + 3, "NTFS    ", 8) != 0)
                continue;
            const fs::path vol = VolumeSlice(nStart, nSize, "cut-volume.img");
            std::string strVerdict = NtfsVerdict(vol, bMarked);
            if (!strVerdict.empty() && strVerdict.find("MFTMirr") != std::string::npos) {
                zxtest::RunTool("ntfsfix " + zxtest::ShellQuote(vol.string()));
                strVerdict = NtfsVerdict(vol, bMarked);
            }
            EXPECT_EQ(strVerdict, "") << "partition at " << nStart;
        }
        Load();
    };

    // The whole merge once, counting its writes.
    const uint64_t nWrites = WholeRunWrites();
    ASSERT_GT(nWrites, 20u);

    // A few points all through (the file moves, the source's cut and move,
    // the target's grow) and each of the last 4 writes (the grow over the
    // dropped source and the table).
    std::set<uint64_t> cuts = {2,           nWrites / 12,    nWrites / 6,     nWrites / 4,
                               nWrites / 3, nWrites / 2,     nWrites * 2 / 3, nWrites * 5 / 6};
    for (uint64_t k = nWrites > 4 ? nWrites - 4 : 0; k < nWrites; ++k)
        cuts.insert(k);
    int nInFiles = 0, nInEngines = 0, nSettled = 0, nRefused = 0, nMergedAgain = 0;
    for (uint64_t nCut : cuts) {
        SCOPED_TRACE("cut after write " + std::to_string(nCut) + " of " + std::to_string(nWrites));
        Restart();
        ASSERT_EQ(QueueMerge(false), 1);
        m_log.Clear();
        PlatInjectCut(nCut);
        EXPECT_EQ(FailingRun(), 0);
        EXPECT_NE(ErrorCode(), 0);
        const bool bInFiles = m_log.Count("the volume takes no more changes") != 0;
        ++(bInFiles ? nInFiles : nInEngines);
        NextStart();
        ExpectEveryFileSomewhere();
        if (!bInFiles)
            judgeVolumes(true);
        auto waiting = VolumesForACheck();
        if (bInFiles) {
            // A stop inside the library's writes is given back at the next
            // attach by the log its session kept: the volume as it was
            // before the session, its mark cleared.
            EXPECT_TRUE(waiting.empty()) << "a stop in the file moves left a volume marked for a check";
            // A check asked for by someone else still refuses the merge
            // begun again: the first volume is marked so here.
            if (waiting.empty() && TableParts().size() == 2) {
                const int64_t nFirst = TableParts()[0].first;
                EXPECT_TRUE(GetObjectNts()->SetDirtyFlag(0, nFirst, 1));
                waiting = VolumesForACheck();
                EXPECT_FALSE(waiting.empty()) << "the volume at " << nFirst << " could not be marked";
            }
        }
        if (!waiting.empty() && TableParts().size() == 2) {
            // The merge begun again before the check is refused: code 43,
            // the user told to check first, not one write.
            const auto parts = TableParts();
            m_nFirst = parts[0].first;
            m_nSecond = parts[1].first;
            ASSERT_NO_FATAL_FAILURE(Reload());
            ASSERT_EQ(QueueMerge(false), 1);
            PlatClearFaults();
            m_log.Clear();
            EXPECT_EQ(RunFrom(), 0);
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
            EXPECT_EQ(PlatGetFileWriteCount(), 0u);
            // Where the layout the stop left has no room for the largest
            // file (a free gap between the two counts for nothing), that
            // refusal (40) comes first: the scan before it only reads.
            EXPECT_TRUE(ErrorCode() == kMergeErrAccess || ErrorCode() == 40) << "error " << ErrorCode();
            if (ErrorCode() == kMergeErrAccess) {
                EXPECT_GE(m_log.Count("marked for a check"), 1u);
                const wchar_t* pszShown = m_pProgress->GetLogText();
                EXPECT_NE(std::wstring(pszShown ? pszShown : L"").find(L"Check the partition first"),
                          std::wstring::npos);
                ++nRefused;
            }
        }
        for (const auto& [nStart, nSize] : waiting)
            CheckVolume(nStart, nSize);
        if (waiting.empty() || TableParts().size() != 2)
            continue;
        if (bInFiles && nMergedAgain == 0) {
            // Once checked, the whole merge again: it settles what the
            // stop left and ends with one partition holding every file.
            ASSERT_NO_FATAL_FAILURE(MergeAgain());
            ++nMergedAgain;
            continue;
        }
        // Elsewhere its first step alone (the whole merge costs a minute):
        // the copy the stop left goes, every file stays.
        if (m_nStagedSeen > 0) {
            EXPECT_TRUE(SettleLeftCopies());
            ++nSettled;
            ExpectEveryFileSomewhere();
            EXPECT_EQ(m_nStagedSeen, 0) << "a copy is left beside the merge folder";
        }
    }
    EXPECT_GE(nMergedAgain, 1) << "no stop in the file moves was merged again after its check (" << nSettled
                               << " settled by its first step)";
    EXPECT_GE(nRefused, 2) << "too few merges begun again were refused before the check";
    EXPECT_GE(nInFiles, 2) << "too few cuts landed in the file moves";
    EXPECT_GE(nInEngines, 4) << "too few cuts landed in the engines' steps";
}

} // namespace
