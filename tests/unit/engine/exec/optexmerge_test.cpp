// The merge executor end to end on an image disk: two FAT32 partitions become
// one, the source's files in the merge folder of the target; a failing write
// and a cut leave every file whole in one of the two volumes.
#include <algorithm>
#include <fstream>
#include <set>

#include "engine/apply/optexec.h"
#include "engine/exec/moveresume.h"
#include "mergetest.h"

#include "engine/exec/copyfile.h"
#include "fat/fatreloc.h"
#include "fat/fatstd.h"
#include "ntfs/ntfsfiles.h"

using namespace mergetest;
namespace fs = std::filesystem;

namespace {

class ExecMerge : public MergeFixture {};

// Which partition is kept, and whether it has room for the source's files at
// once or grows over cut-off space of the source first.
struct MergeCase {
    const char* pszName;
    int64_t nFirst, nSecond;
    bool bKeepFirst;
};

const MergeCase kMergeCases[] = {
    {"second kept, room at once", 1400000, 2400000, false},
    {"first kept, room at once", 2400000, 1400000, true},
    {"second kept, source cut first", 2400000, 1000000, false},
};

TEST_F(ExecMerge, TwoFatVolumesBecomeOne)
{
    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(c.pszName);
        Unload();
        m_vecPaths.clear();
        m_mapOptions.clear();
        ASSERT_NO_FATAL_FAILURE(MakeTwo(c.nFirst, c.nSecond));
        ASSERT_EQ(QueueMerge(c.bKeepFirst), 1) << PlatWideToNarrow(m_op.GetLastText());
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();

        const auto parts = TableParts();
        ASSERT_EQ(parts.size(), 1u);
        // The merged partition starts where the first did (within one of
        // the kept volume's clusters) and reaches the second's end.
        EXPECT_GE(parts[0].first, m_nFirst);
        EXPECT_LT(parts[0].first, m_nFirst + 64);
        EXPECT_EQ(parts[0].first + parts[0].second, m_nEnd);
        FileMap files;
        ASSERT_TRUE(ReadFiles(0, parts[0].first, &files));
        const FileMap kept = c.bKeepFirst ? FirstFiles() : SecondFiles();
        const FileMap moved = c.bKeepFirst ? SecondFiles() : FirstFiles();
        const std::wstring strFolder = MergeFolderOf(files);
        ASSERT_FALSE(strFolder.empty());
        FileMap want = kept;
        for (const auto& [strPath, strData] : moved)
            want[strFolder + strPath] = strData;
        EXPECT_EQ(files, want);
        // The queue's later layouts know the merged partition's real place.
        IPart* pLast = FindPart(Last(), 0, parts[0].first);
        ASSERT_NE(pLast, nullptr);
        EXPECT_EQ(pLast->GetEntryTotalSector(), parts[0].second);
    }
}

// The two merges that move no file: a partition and the free space after it
// (the partition grows over the space), and a source without files (it goes,
// and the target grows over it). Every file of the kept volume stays where it
// was, and the merged partition reaches the end of what it took.
TEST_F(ExecMerge, FreeSpaceOrAnEmptySourceIsTakenWithoutMovingAFile)
{
    struct Row {
        const char* pszName;
        bool bSecond;  // a second partition (without files) after the first
    };
    const Row rows[] = {{"the free space after a partition", false}, {"a source without files", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        Unload();
        m_vecPaths.clear();
        m_mapOptions.clear();
        NewImage(kDiskSectors);
        Load();
        m_nFirst = QueueCreate(0, 2048, 1400000, FSys_Fat32, L"FIRST");
        ASSERT_NE(m_nFirst, 0);
        const int64_t nAfter = m_nFirst + LastPart(0, m_nFirst)->GetEntryTotalSector();
        if (row.bSecond) {
            m_nSecond = QueueCreate(0, nAfter, 1400000, FSys_Fat32, L"SECOND");
            ASSERT_NE(m_nSecond, 0);
        }
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        ASSERT_NO_FATAL_FAILURE(WriteFiles(0, m_nFirst, FirstFiles()));
        Reload();
        auto before = TableParts();
        ASSERT_EQ(before.size(), row.bSecond ? 2u : 1u);
        int64_t nEnd = 0;
        if (row.bSecond) {
            nEnd = before[1].first + before[1].second;
            ASSERT_EQ(QueueMerge(true), 1) << PlatWideToNarrow(m_op.GetLastText());
        } else {
            ASSERT_NO_FATAL_FAILURE(QueueMergeFree(before[0].first + before[0].second, &nEnd));
        }
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        const auto parts = TableParts();
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].first, m_nFirst);
        EXPECT_EQ(parts[0].first + parts[0].second, nEnd);
        FileMap files;
        ASSERT_TRUE(ReadFiles(0, parts[0].first, &files));
        EXPECT_EQ(files, FirstFiles());
        IPart* pLast = FindPart(Last(), 0, parts[0].first);
        ASSERT_NE(pLast, nullptr);
        EXPECT_EQ(pLast->GetEntryTotalSector(), parts[0].second);
    }
}

// The FAT engine as the merge sees it, with shrinks that fail as a volume
// too fragmented for its new size does (215), the first nFailures of them.
class CFragmentedShrinks : public CFatStd {
public:
    int nFailures = 0;
    std::vector<uint64_t> vecShrinks;   // the sizes asked for, in order

    int FatResize(FatResizeParam* pParam, IProgress* pProgress, int32_t bShared) override
    {
        if (pParam->nNewTotalSectors < pParam->nOldTotalSectors) {
            vecShrinks.push_back(pParam->nNewTotalSectors);
            if (static_cast<int>(vecShrinks.size()) <= nFailures) {
                pProgress->SetErrorCode(FATRS_ERR_FRAGMENTED);
                return 0;
            }
        }
        return CFatStd::FatResize(pParam, pProgress, bShared);
    }
};

// A source too fragmented to be cut: each attempt doubles the space the
// source keeps (so it cuts less) and tries again; a merge whose cut fails at
// every step ends with 215 and keeps every file.
TEST_F(ExecMerge, AFragmentedSourceIsCutAgainWithMoreSpaceKept)
{
    struct Row {
        const char* pszName;
        int nFailures;
        bool bMerged;
    };
    const Row rows[] = {
        {"the second cut fits", 1, true},
        {"no cut fits", 1000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        Unload();
        m_vecPaths.clear();
        m_mapOptions.clear();
        ASSERT_NO_FATAL_FAILURE(MakeTwo(2400000, 1000000));
        CFragmentedShrinks fat;
        fat.nFailures = row.nFailures;
        IFatStd* pBefore = SetObjectFat(&fat);
        ASSERT_EQ(QueueMerge(false), 1);
        const int nResult = RunFrom();
        SetObjectFat(pBefore);
        ASSERT_GE(fat.vecShrinks.size(), 2u);
        // Every later attempt keeps more of the source than the one before.
        for (size_t i = 1; i < fat.vecShrinks.size(); ++i)
            EXPECT_GT(fat.vecShrinks[i], fat.vecShrinks[i - 1]);
        if (row.bMerged) {
            EXPECT_EQ(nResult, 1) << "error " << ErrorCode();
            EXPECT_EQ(fat.vecShrinks.size(), 2u);
            EXPECT_EQ(TableParts().size(), 1u);
        } else {
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(ErrorCode(), FATRS_ERR_FRAGMENTED);
            EXPECT_EQ(TableParts().size(), 2u);
        }
        ExpectEveryFileSomewhere();
    }
}

// The bound of cycles in one attempt (10000 in the product; one cycle here,
// where a merge needs more): the merge fails with its own code 46, not as a
// success, every file whole where it lies; the merge begun again with the
// real bound ends with one partition holding every file.
TEST_F(ExecMerge, TheCycleBoundIsAFailureWithItsOwnCode)
{
    ASSERT_NO_FATAL_FAILURE(MakeTwo(1400000, 2400000));
    ASSERT_EQ(QueueMerge(false), 1);
    SetMergeCycleBoundForTest(1);
    m_log.Clear();
    const int nResult = RunFrom();
    SetMergeCycleBoundForTest(0);
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(ErrorCode(), 46);
    EXPECT_EQ(m_log.Count("ran 1 cycles without an end"), 1u);
    EXPECT_EQ(TableParts().size(), 2u);
    ExpectEveryFileSomewhere();
    ASSERT_NO_FATAL_FAILURE(MergeAgain());
}

// The source's largest file must fit into the space both volumes leave free
// beyond their margins: two small volumes whose source holds a 3 MiB file are
// refused with 40 before anything is written.
TEST_F(ExecMerge, ALargestFileWithoutRoomIsRefusedBeforeAnythingChanges)
{
    ASSERT_NO_FATAL_FAILURE(MakeTwo(600000, 600000));
    ASSERT_EQ(QueueMerge(false), 1);
    PlatClearFaults();
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_EQ(ErrorCode(), 40);
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
    EXPECT_EQ(TableParts().size(), 2u);
    ExpectEveryFileSomewhere();
}

// FAT and NTFS partitions are merged; anything else is refused when queued,
// and so is NTFS on image disks in a build without ntfs-3g's library.
TEST_F(ExecMerge, OnlyFileSystemsWhoseFilesAreReachedAreQueued)
{
    struct Row {
        const char* pszName;
        int32_t nSecondFs;
        bool bQueued;
    };
    const Row rows[] = {
        {"FAT32 and exFAT", FSys_ExFat, false},
        {"FAT32 and NTFS", FSys_Ntfs, CNtfsVolFiles::IsBuilt()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        Unload();
        m_vecPaths.clear();
        m_mapOptions.clear();
        NewImage(600000);
        Load();
        m_nFirst = QueueCreate(0, 2048, 200000, FSys_Fat32, L"FAT");
        m_nSecond = QueueCreate(0, 2048 + 200000, 200000, row.nSecondFs, L"OTHER");
        ASSERT_NE(m_nSecond, 0);
        const int nBefore = m_op.GetCount();
        EXPECT_EQ(QueueMerge(false), row.bQueued ? 1 : 0);
        EXPECT_EQ(m_op.GetCount(), nBefore + (row.bQueued ? 1 : 0));
        if (!row.bQueued) {
            EXPECT_NE(std::wstring(m_op.GetLastText()).find(L"Only FAT12, FAT16, FAT32 and NTFS"), std::wstring::npos);
        }
    }
}

// A write that fails while the files move, and a cut at points all through
// the merge and at each of its last writes (the target's grow over the
// source and the table): the merge fails with a code; the next start carries
// on or undoes a journaled resize or move; then every file of both volumes
// is whole in one of the partitions the table names, each of which reads,
// and no journal is left.
TEST_F(ExecMerge, FailingWriteAndCutKeepEveryFile)
{
    ASSERT_NO_FATAL_FAILURE(MakeTwo(1400000, 2400000));
    TakePristine();

    // The whole merge once, counting its writes.
    const uint64_t nWrites = WholeRunWrites();
    ASSERT_GT(nWrites, 20u);

    // The target's data area fails to take the moved files' data.
    Restart();
    PlatInjectFault(0, m_nSecond + 7000, 2000000, PlatFaultWriteError);
    ASSERT_EQ(QueueMerge(false), 1);
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_NE(ErrorCode(), 0);
    NextStart();
    EXPECT_EQ(TableParts().size(), 2u);
    ExpectEveryFileSomewhere();

    // The first writes, points all through the files' move, and each of the
    // last 16 writes (the target's grow over the source and the table).
    std::set<uint64_t> cuts = {0, 3, nWrites / 8, nWrites / 4, nWrites / 3, nWrites / 2, nWrites * 2 / 3,
                               nWrites * 3 / 4, nWrites * 7 / 8};
    // A run of writes inside the files' move: a file's copy, its rename into
    // the merge folder, its source's delete (a cut in a copy gives the copy
    // back, one in the rename leaves it whole beside the merge folder).
    for (uint64_t k = nWrites / 3; k < nWrites / 3 + 12; ++k)
        cuts.insert(k);
    for (uint64_t k = nWrites > 16 ? nWrites - 16 : 0; k < nWrites; ++k)
        cuts.insert(k);
    int nInResize = 0, nAgain = 0;
    for (uint64_t nCut : cuts) {
        SCOPED_TRACE("cut after write " + std::to_string(nCut) + " of " + std::to_string(nWrites));
        Restart();
        ASSERT_EQ(QueueMerge(false), 1);
        m_log.Clear();
        PlatInjectCut(nCut);
        EXPECT_EQ(RunFrom(), 0);
        EXPECT_NE(ErrorCode(), 0);
        if (m_log.Count("Error in resizing FAT.") != 0)
            ++nInResize;
        NextStart();
        ExpectEveryFileSomewhere();
        // The merge begun again settles the copy the stop left.
        if (m_nStagedSeen > 0 && nAgain < 1) {
            ++nAgain;
            ASSERT_NO_FATAL_FAILURE(MergeAgain());
        }
    }
    EXPECT_GE(nInResize, 4) << "too few cuts landed in a resize";
    EXPECT_GE(nAgain, 1) << "no cut left a copy beside the merge folder";
}

} // namespace
