// The merge's file mover on two in-memory volumes: what moves, what stays,
// the budget, and that no file is lost when a write fails or the power goes.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "diskimage.h"
#include "engine/core/part.h"
#include "engine/exec/copyfile.h"
#include "fat/fatboot.h"
#include "fat/fatstd.h"
#include "engine/winsvc/vol.h"
#include "platform/clock.h"
#include "platform/volfiles_mem.h"
#include "sectortest.h"

using sectortest::TestProgress;

// A named namespace: the fixture is a base of the test classes, which gtest
// declares at namespace scope with external linkage.
namespace copyfile_test {

constexpr const wchar_t* kSrc = L"\\\\?\\Volume{5005}";
constexpr const wchar_t* kDst = L"\\\\?\\Volume{d057}";
// The merge folder, named as the merge executor names it.
constexpr const wchar_t* kMerged = L"copied-drive-7";

// Volume names by start sector: 100 is the source, 200 the target.
class MergeVol : public CVol {
public:
    MergeVol() { m_pPrevious = SetObjectVol(this); }
    ~MergeVol() { SetObjectVol(m_pPrevious); }
    int GetVolumeGuid(wchar_t* pszBuf, uint32_t nCapacity, uint32_t, int64_t nStart) override
    {
        const wchar_t* psz = nStart == 100 ? L"{5005}" : nStart == 200 ? L"{d057}" : nullptr;
        if (!psz || nCapacity < 8)
            return 0;
        std::wcscpy(pszBuf, psz);
        return 1;
    }
    int GetVolumeDevice(wchar_t*, uint32_t, uint32_t, int64_t) override { return 0; }
    IVol* m_pPrevious = nullptr;
};

std::string Bytes(size_t nSize, unsigned nSeed)
{
    std::mt19937 gen(nSeed);
    std::string str(nSize, '\0');
    for (char& ch : str)
        ch = static_cast<char>(gen());
    return str;
}

std::wstring S(const std::wstring& strRest)
{
    return std::wstring(kSrc) + strRest;
}

std::wstring D(const std::wstring& strRest)
{
    return std::wstring(kDst) + L"\\" + kMerged + strRest;
}

class MergeFiles : public testing::Test {
protected:
    MergeFiles()
    {
        m_files.AddRoot(kDst);
        m_files.AddFolder(std::wstring(kDst) + L"\\" + kMerged);
    }
    // The user files of the source, by path below its root.
    void Fill() { Fill(m_files); }
    void Fill(CMemVolFiles& files)
    {
        m_mapFiles = {
            {L"\\a.txt", Bytes(3000, 1)},
            {L"\\docs\\b.bin", Bytes(3u << 20, 2)},
            {L"\\docs\\c.txt", Bytes(10, 3)},
            {L"\\docs\\d.txt", Bytes(700, 4)},
            {L"\\docs\\deep\\e.dat", Bytes(5000, 5)},
            {L"\\docs\\System Volume Information\\f.txt", Bytes(20, 6)},
            {L"\\z.txt", Bytes(1, 7)},
        };
        files.AddFile(S(L"\\a.txt"), m_mapFiles[L"\\a.txt"], PLAT_ATTR_READONLY);
        files.AddFolder(S(L"\\$Recycle.Bin"), PLAT_ATTR_DIRECTORY | PLAT_ATTR_HIDDEN | PLAT_ATTR_SYSTEM);
        files.AddFile(S(L"\\$Recycle.Bin\\old.txt"), "recycled");
        files.AddFolder(S(L"\\System Volume Information"), PLAT_ATTR_DIRECTORY | PLAT_ATTR_HIDDEN | PLAT_ATTR_SYSTEM);
        files.AddFile(S(L"\\pagefile.sys"), "swap");
        files.AddFolder(S(L"\\docs"));
        for (const wchar_t* psz : {L"\\docs\\b.bin", L"\\docs\\c.txt", L"\\docs\\d.txt"})
            files.AddFile(S(psz), m_mapFiles[psz]);
        files.AddFolder(S(L"\\docs\\deep"));
        files.AddFile(S(L"\\docs\\deep\\e.dat"), m_mapFiles[L"\\docs\\deep\\e.dat"]);
        files.AddFolder(S(L"\\docs\\System Volume Information"));
        files.AddFile(S(L"\\docs\\System Volume Information\\f.txt"),
                        m_mapFiles[L"\\docs\\System Volume Information\\f.txt"]);
        files.AddFolder(S(L"\\junction"), PLAT_ATTR_DIRECTORY | PLAT_ATTR_REPARSE_POINT);
        files.AddFile(S(L"\\junction\\elsewhere.txt"), "not on this volume");
        files.AddFile(S(L"\\z.txt"), m_mapFiles[L"\\z.txt"]);
    }
    // Every user file is whole in the source or in the target (or both).
    void ExpectNothingLost() { ExpectNothingLost(m_files); }
    void ExpectNothingLost(CMemVolFiles& files)
    {
        for (const auto& [strPath, strData] : m_mapFiles) {
            const bool bSource = files.Exists(S(strPath)) && files.Content(S(strPath)) == strData;
            const bool bTarget = files.Exists(D(strPath)) && files.Content(D(strPath)) == strData;
            EXPECT_TRUE(bSource || bTarget) << std::string(strPath.begin(), strPath.end());
            if (!files.Exists(S(strPath))) {
                EXPECT_TRUE(bTarget) << std::string(strPath.begin(), strPath.end());
            }
        }
    }
    int Move(int64_t nBudgetSectors)
    {
        return m_mover.MoveVolumeToFolder(m_source, m_target, nBudgetSectors, 1 << 30, m_nDone, m_nSecond,
                                          m_nUndeleted, kMerged, &m_progress);
    }

    zxtest::LogCapture m_log;
    CManualClock m_clock;
    CScopedClock m_scopedClock{&m_clock};
    MergeVol m_vol;
    CMemVolFiles m_files{kSrc};
    CScopedVolFiles m_scoped{&m_files};
    TestProgress m_progress;
    CMergeFiles m_mover;
    MergeVolume m_source{0, 100, L'E', 512};
    MergeVolume m_target{0, 200, L'F', 512};
    std::map<std::wstring, std::string> m_mapFiles;
    int64_t m_nDone = 0, m_nSecond = 0, m_nUndeleted = 0;
};

// The files in a folder's tree (0 when it is not there).
inline size_t FilesBelow(CMemVolFiles& files, const std::wstring& strFolder)
{
    std::vector<PlatDirEntry> vec;
    if (!files.List(strFolder, &vec))
        return 0;
    size_t n = 0;
    for (const PlatDirEntry& e : vec)
        n += (e.dwAttributes & PLAT_ATTR_DIRECTORY) ? FilesBelow(files, PlatJoinPath(strFolder, e.strName)) : 1;
    return n;
}

} // namespace copyfile_test

using namespace copyfile_test;

TEST_F(MergeFiles, WholeVolumeMovesAndOnlyNonUserEntriesStay)
{
    Fill();
    EXPECT_FALSE(m_mover.IsVolumeEmptyOfUserFiles(m_source));
    int64_t nDone = 0, nLargest = 0;
    ASSERT_EQ(m_mover.ScanVolume(m_source, nDone, 1 << 30, nLargest, &m_progress), 1);
    EXPECT_EQ(nLargest, 3 << 20);
    int64_t nUser = 0;
    for (const auto& [strPath, strData] : m_mapFiles)
        nUser += static_cast<int64_t>(strData.size());
    // The recycle bin at the root is not the user's; pagefile.sys neither.
    EXPECT_EQ(nDone, nUser);

    ASSERT_EQ(Move(1 << 20), 1);
    EXPECT_EQ(m_progress.GetErrorCode(), 0);
    for (const auto& [strPath, strData] : m_mapFiles) {
        EXPECT_EQ(m_files.Content(D(strPath)), strData);
        EXPECT_FALSE(m_files.Exists(S(strPath)));
    }
    DWORD dw = 0;
    ASSERT_TRUE(m_files.GetAttributes(D(L"\\a.txt"), &dw));
    EXPECT_EQ(dw, PLAT_ATTR_READONLY);
    // Left behind: the root's system entries and the junction, which was not followed.
    EXPECT_TRUE(m_files.Exists(S(L"\\$Recycle.Bin\\old.txt")));
    EXPECT_TRUE(m_files.Exists(S(L"\\pagefile.sys")));
    EXPECT_TRUE(m_files.Exists(S(L"\\junction\\elsewhere.txt")));
    EXPECT_FALSE(m_files.Exists(D(L"\\junction")));
    EXPECT_FALSE(m_files.Exists(D(L"\\$Recycle.Bin")));
    EXPECT_FALSE(m_files.Exists(S(L"\\docs")));
    EXPECT_TRUE(m_mover.IsVolumeEmptyOfUserFiles(m_source));
    EXPECT_EQ(m_mover.GetExclusionList(), std::vector<std::wstring>{S(L"\\junction")});
    m_mover.ClearExclusionList();
    EXPECT_FALSE(m_mover.IsVolumeEmptyOfUserFiles(m_source));
}

TEST_F(MergeFiles, BudgetStopsInsideAFolderAndTheNextCallGoesOn)
{
    Fill();
    // a.txt (3000) and z.txt... the root order is a.txt, $Recycle.Bin, SVI,
    // pagefile.sys, docs, junction, z.txt; the budget runs out in docs at b.bin.
    ASSERT_EQ(Move(3000 / 512 + 2 + 2), 1);
    EXPECT_TRUE(m_files.Exists(D(L"\\a.txt")));
    EXPECT_TRUE(m_files.Exists(S(L"\\docs\\b.bin")));
    EXPECT_FALSE(m_files.Exists(D(L"\\docs\\b.bin")));
    EXPECT_TRUE(m_files.Exists(S(L"\\z.txt")));
    EXPECT_FALSE(m_mover.IsVolumeEmptyOfUserFiles(m_source));
    ExpectNothingLost();
    ASSERT_EQ(Move(1 << 20), 1);
    EXPECT_TRUE(m_mover.IsVolumeEmptyOfUserFiles(m_source));
    ExpectNothingLost();
    for (const auto& [strPath, strData] : m_mapFiles)
        EXPECT_FALSE(m_files.Exists(S(strPath)));
}

TEST_F(MergeFiles, ExistingTargetFailedWritesAndTheirSources)
{
    struct Case {
        const char* pszName;
        void (*arrange)(CMemVolFiles& files);
        int nResult;
        int nError;
    };
    const Case cases[] = {
        {"a target of the same name is no copy",
         [](CMemVolFiles& f) {
             f.AddFolder(D(L"\\docs"));
             f.AddFile(D(L"\\docs\\c.txt"), "someone else's");
         },
         0, kMergeErrCopy},
        {"a write that fails", [](CMemVolFiles& f) { f.FailWritesTo(L"d.txt"); }, 0, kMergeErrCopy},
        {"a full target", [](CMemVolFiles& f) { f.SetCapacity(f.UsedBytes() + 5000); }, 1, 0},
        {"a cut after a few writes", [](CMemVolFiles& f) { f.CutAfterWrites(8); }, 0, kMergeErrCopy},
        {"a source that cannot be deleted", [](CMemVolFiles& f) { f.FailDeletesOf(L"c.txt"); }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strCase = c.pszName;
        CMemVolFiles files(kSrc);
        CScopedVolFiles scoped(&files);
        files.AddRoot(kDst);
        files.AddFolder(std::wstring(kDst) + L"\\" + kMerged);
        Fill(files);
        c.arrange(files);
        const std::string strOther = files.Content(D(L"\\docs\\c.txt"));
        CMergeFiles mover;
        TestProgress progress;
        int64_t nDone = 0, nSecond = 0, nUndeleted = 0;
        EXPECT_EQ(mover.MoveVolumeToFolder(m_source, m_target, 1 << 20, 1 << 30, nDone, nSecond, nUndeleted, kMerged,
                                           &progress),
                  c.nResult);
        EXPECT_EQ(progress.GetErrorCode(), c.nError);
        files.CutAfterWrites(-1);
        ExpectNothingLost(files);
        if (strCase.find("same name") != std::string::npos) {
            EXPECT_EQ(files.Content(D(L"\\docs\\c.txt")), strOther);
            EXPECT_EQ(files.Content(S(L"\\docs\\c.txt")), m_mapFiles[L"\\docs\\c.txt"]);
        }
        if (strCase.find("deleted") != std::string::npos) {
            // Its verified copy is in the target, so it counts as handled.
            EXPECT_EQ(nUndeleted, 10);
            EXPECT_TRUE(mover.IsExcluded(S(L"\\docs\\c.txt")));
            EXPECT_TRUE(mover.IsVolumeEmptyOfUserFiles(m_source));
        }
        if (strCase.find("full") != std::string::npos) {
            EXPECT_FALSE(mover.IsVolumeEmptyOfUserFiles(m_source));
        }
    }
}

// A stop after any number of writes (every later write, folder change and
// deletion fails, as when the power goes): every file is whole at its own
// path in the source or the target, a file at its own path in the target is
// never a part of one, and what a stop cut short lies only in the folder
// beside the target's.
TEST_F(MergeFiles, AStopAnywhereLeavesNoPartOfAFileUnderItsName)
{
    const std::wstring strStaging = std::wstring(kDst) + L"\\" + kMerged + CMergeFiles::kStagingSuffix;
    bool bWhole = false;
    for (int64_t nWrites = 0; nWrites < 400 && !bWhole; ++nWrites) {
        SCOPED_TRACE("stop after " + std::to_string(nWrites) + " writes");
        CMemVolFiles files(kSrc);
        CScopedVolFiles scoped(&files);
        files.AddRoot(kDst);
        files.AddFolder(std::wstring(kDst) + L"\\" + kMerged);
        Fill(files);
        files.CutAfterWrites(nWrites);
        CMergeFiles mover;
        TestProgress progress;
        int64_t nDone = 0, nSecond = 0, nUndeleted = 0;
        bWhole = mover.MoveVolumeToFolder(m_source, m_target, 1 << 20, 1 << 30, nDone, nSecond, nUndeleted, kMerged,
                                          &progress) == 1;
        files.CutAfterWrites(-1);
        ExpectNothingLost(files);
        for (const auto& [strPath, strData] : m_mapFiles) {
            if (files.Exists(D(strPath))) {
                EXPECT_EQ(files.Content(D(strPath)), strData) << std::string(strPath.begin(), strPath.end());
            }
        }
        // At most the one copy the stop cut short; none after a whole move
        // (whose last step, the empty folder's removal, a stop may miss).
        EXPECT_LE(FilesBelow(files, strStaging), bWhole ? 0u : 1u);
        // The next merge settles what the stop left: the folder of copies
        // goes, and still no file is lost.
        CMergeFiles next;
        TestProgress nextProgress;
        EXPECT_EQ(next.SettleStaging(m_target, m_source, &nextProgress), 1);
        EXPECT_EQ(nextProgress.GetErrorCode(), 0);
        EXPECT_FALSE(files.Exists(strStaging));
        ExpectNothingLost(files);
    }
    EXPECT_TRUE(bWhole) << "the move never ended";
}

// What a stop left in the folder of copies, settled at the next merge: a
// copy goes when its source is still there, or when the merge folder holds
// its bytes; a copy that may be the last one left stays, and so does every
// folder that only looks like a folder of copies.
TEST_F(MergeFiles, TheNextMergeSettlesWhatAStopLeftAndKeepsALastCopy)
{
    const std::wstring strStaging = std::wstring(kDst) + L"\\" + kMerged + CMergeFiles::kStagingSuffix;
    const std::string strB = Bytes(3u << 20, 2);
    struct Row {
        const char* pszName;
        const wchar_t* pszStaged;   // below the root of the target
        std::string strStaged;
        bool bSource;               // the source file is still there
        const char* pszPlaced;      // what the merge folder holds under its name (null: nothing)
        bool bKept;
    };
    const Row rows[] = {
        {"a part of a file whose source is there", L"\\docs\\b.bin", strB.substr(0, 4096), true, nullptr, false},
        {"a whole copy whose source is there", L"\\docs\\b.bin", strB, true, nullptr, false},
        {"a copy whose source is there and placed", L"\\docs\\b.bin", strB, true, "placed", false},
        {"the source gone, the same bytes placed", L"\\docs\\b.bin", strB, false, "same", false},
        {"the source gone, nothing placed", L"\\docs\\b.bin", strB, false, nullptr, true},
        {"the source gone, other bytes placed", L"\\docs\\b.bin", strB.substr(0, 4096), false, "same", true},
        {"a folder that only looks like one of copies", nullptr, strB, false, nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        CMemVolFiles files(kSrc);
        CScopedVolFiles scoped(&files);
        files.AddRoot(kDst);
        files.AddFolder(std::wstring(kDst) + L"\\" + kMerged);
        files.AddFolder(S(L"\\docs"));
        if (row.bSource)
            files.AddFile(S(L"\\docs\\b.bin"), strB);
        files.AddFolder(D(L"\\docs"));
        if (row.pszPlaced)
            files.AddFile(D(L"\\docs\\b.bin"), std::string(row.pszPlaced) == "same" ? strB : "placed");
        // Folders a user may have named so; none of them is ours.
        for (const wchar_t* psz : {L"\\notes.partial", L"\\copied-drive-x.partial", L"\\e-drive-.partial"}) {
            files.AddFolder(std::wstring(kDst) + psz);
            files.AddFile(std::wstring(kDst) + psz + L"\\b.bin", "user's");
        }
        std::wstring strCopy;
        if (row.pszStaged) {
            files.AddFolder(strStaging);
            files.AddFolder(strStaging + L"\\docs");
            strCopy = strStaging + row.pszStaged;
            files.AddFile(strCopy, row.strStaged);
        }
        CMergeFiles mover;
        TestProgress progress;
        EXPECT_EQ(mover.SettleStaging(m_target, m_source, &progress), 1);
        EXPECT_EQ(progress.GetErrorCode(), 0);
        if (!strCopy.empty()) {
            EXPECT_EQ(files.Exists(strCopy), row.bKept);
            EXPECT_EQ(files.Exists(strStaging), row.bKept);
            if (row.bKept) {
                EXPECT_EQ(files.Content(strCopy), row.strStaged);
            }
        }
        if (row.bSource) {
            EXPECT_EQ(files.Content(S(L"\\docs\\b.bin")), strB);
        }
        if (row.pszPlaced) {
            EXPECT_EQ(files.Content(D(L"\\docs\\b.bin")), std::string(row.pszPlaced) == "same" ? strB : "placed");
        }
        for (const wchar_t* psz : {L"\\notes.partial", L"\\copied-drive-x.partial", L"\\e-drive-.partial"})
            EXPECT_EQ(files.Content(std::wstring(kDst) + psz + L"\\b.bin"), "user's");
    }
    // A copy that cannot be removed fails the merge with a code; the copy
    // and its source stay.
    CMemVolFiles files(kSrc);
    CScopedVolFiles scoped(&files);
    files.AddRoot(kDst);
    files.AddFile(S(L"\\a.txt"), "a");
    files.AddFolder(strStaging);
    files.AddFile(strStaging + L"\\a.txt", "a");
    files.FailDeletesOf(L"a.txt");
    CMergeFiles mover;
    TestProgress progress;
    EXPECT_EQ(mover.SettleStaging(m_target, m_source, &progress), 0);
    EXPECT_EQ(progress.GetErrorCode(), kMergeErrCopy);
    EXPECT_EQ(files.Content(strStaging + L"\\a.txt"), "a");
    EXPECT_EQ(files.Content(S(L"\\a.txt")), "a");
}

TEST_F(MergeFiles, RefusalsAndCancel)
{
    Fill();
    EXPECT_EQ(Move(0), 0);
    EXPECT_EQ(m_progress.GetErrorCode(), kMergeErrBudget);
    TestProgress progress;
    MergeVolume none{0, 300, L'*', 512};
    int64_t nDone = 0, nSecond = 0, nUndeleted = 0, nLargest = 0;
    EXPECT_EQ(m_mover.MoveVolumeToFolder(none, m_target, 100, 1, nDone, nSecond, nUndeleted, L"x", &progress), 0);
    EXPECT_EQ(progress.GetErrorCode(), kMergeErrGuid);
    EXPECT_FALSE(m_mover.IsVolumeEmptyOfUserFiles(none));
    TestProgress cancelled;
    cancelled.m_nAbortAfter = 0;
    EXPECT_EQ(m_mover.MoveVolumeToFolder(m_source, m_target, 1 << 20, 1 << 30, nDone, nSecond, nUndeleted, kMerged,
                                         &cancelled),
              0);
    EXPECT_EQ(cancelled.GetErrorCode(), ErrCode_Cancelled);
    ExpectNothingLost();
    TestProgress scan;
    scan.m_nAbortAfter = 0;
    EXPECT_EQ(m_mover.ScanVolume(m_source, nDone, 1, nLargest, &scan), 0);
    EXPECT_EQ(scan.GetErrorCode(), ErrCode_Cancelled);
}

TEST(MergeFitFat, VariantBySize)
{
    struct Case {
        int32_t nFs;
        int64_t nSectors;
        int32_t nExpected;
    };
    const Case kCases[] = {
        {FAT_FS_FAT12, 32130, FAT_FS_FAT12},     {FAT_FS_FAT12, 40000, FAT_FS_FAT16},
        // Just past the FAT12 limit but below the FAT16 floor: FAT12 stays.
        {FAT_FS_FAT12, 32500, FAT_FS_FAT12},     {FAT_FS_FAT12, 9000000, FAT_FS_FAT32},
        {FAT_FS_FAT16, 8385930, FAT_FS_FAT16},   {FAT_FS_FAT16, 8385931, FAT_FS_FAT32},
        {FAT_FS_FAT16, 33011, FAT_FS_FAT12},     {FAT_FS_FAT16, 33012, FAT_FS_FAT16},
        {FAT_FS_FAT32, 1000, FAT_FS_FAT32},      {1, 1000, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.nFs << " " << c.nSectors);
        CPart part;
        part.SetFileSystem(c.nFs);
        FitFatVariant(c.nSectors, &part);
        EXPECT_EQ(part.GetFileSystem(), c.nExpected);
    }
}

TEST(MergeFitFat, ClusterWithinTheEnginesLimits)
{
    const int64_t nSectors = 2097152;  // 1 GiB
    const uint32_t nMin = FatGetMinClusterSize(nSectors, FAT_FS_FAT32, 512);
    const uint32_t nMax = FatGetMaxClusterSize(nSectors, FAT_FS_FAT32, 512);
    ASSERT_LT(nMin, nMax);
    struct Case {
        int32_t nFs;
        bool bPreferMin;
        uint32_t nAsked;
        uint32_t nExpected;
    };
    const Case kCases[] = {
        {FAT_FS_FAT32, true, nMin, nMin},     {FAT_FS_FAT32, false, nMax, nMax},
        {FAT_FS_FAT32, true, nMax * 2, nMin}, {FAT_FS_FAT32, false, nMax * 2, nMax},
        {FAT_FS_FAT32, false, 0, nMax},       {1, true, 64, 7},  // NTFS: left as it was
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.nFs << " " << c.bPreferMin << " " << c.nAsked);
        CPart part;
        part.SetFileSystem(c.nFs);
        part.SetTotalSector(nSectors);
        part.SetClusterSectors(7);
        FitFatClusterSize(&part, c.bPreferMin, c.nAsked, FAT_FS_FAT32);
        EXPECT_EQ(part.GetClusterSectors(), c.nExpected);
    }
}
