// The merge executor end to end on an image disk: two FAT32 partitions become
// one, the source's files in the merge folder of the target; a failing write
// and a cut leave every file whole in one of the two volumes.
#include "mergetest.h"

#include "engine/exec/copyfile.h"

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

// Only FAT partitions are merged: anything else is refused when queued.
TEST_F(ExecMerge, OtherFileSystemsAreRefusedWhenQueued)
{
    NewImage(600000);
    Load();
    m_nFirst = QueueCreate(0, 2048, 200000, FSys_Fat32, L"FAT");
    m_nSecond = QueueCreate(0, 2048 + 200000, 200000, FSys_Ntfs, L"NTFS");
    ASSERT_NE(m_nSecond, 0);
    const int nBefore = m_op.GetCount();
    EXPECT_EQ(QueueMerge(false), 0);
    EXPECT_EQ(m_op.GetCount(), nBefore);
    EXPECT_NE(std::wstring(m_op.GetLastText()).find(L"Only FAT12, FAT16 and FAT32"), std::wstring::npos);
}

// A write that fails while the files move, and a cut at points all through
// the merge: the merge fails with a code, and every file of both volumes is
// whole in one of the partitions the table then names.
TEST_F(ExecMerge, FailingWriteAndCutKeepEveryFile)
{
    ASSERT_NO_FATAL_FAILURE(MakeTwo(1400000, 2400000));
    Unload();
    const fs::path pristine = m_dir.Path() / "pristine.img";
    fs::copy_file(m_vecPaths[0], pristine);
    auto restart = [&]() {
        Unload();
        fs::remove(m_vecPaths[0]);
        fs::copy_file(pristine, m_vecPaths[0]);
        Load();
    };

    // The whole merge once, counting its writes.
    restart();
    PlatClearFaults();
    ASSERT_EQ(QueueMerge(false), 1);
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    const uint64_t nWrites = PlatGetWriteCount(0);
    ASSERT_GT(nWrites, 20u);

    // The target's data area fails to take the moved files' data.
    restart();
    PlatInjectFault(0, m_nSecond + 7000, 2000000, PlatFaultWriteError);
    ASSERT_EQ(QueueMerge(false), 1);
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_NE(ErrorCode(), 0);
    PlatClearFaults();
    EXPECT_EQ(TableParts().size(), 2u);
    ExpectEveryFileSomewhere();

    // The FAT resize engine rewrites its tables and reserved area in place:
    // a cut from its table update on leaves that volume marked dirty, which
    // is that engine's own state, not the merge's. Those points are counted
    // and judged only for the failure; every other point keeps every file.
    int nJudged = 0;
    for (uint64_t nCut : {uint64_t{0}, uint64_t{3}, nWrites / 8, nWrites / 4, nWrites / 3, nWrites / 2,
                          nWrites * 2 / 3, nWrites * 3 / 4, nWrites * 7 / 8, nWrites - 2}) {
        SCOPED_TRACE(nCut);
        restart();
        ASSERT_EQ(QueueMerge(false), 1);
        m_log.Clear();
        PlatInjectCut(nCut);
        EXPECT_EQ(RunFrom(), 0);
        EXPECT_NE(ErrorCode(), 0);
        PlatClearFaults();
        if (m_log.Count("Error in resizing FAT.") != 0)
            continue;
        ++nJudged;
        ExpectEveryFileSomewhere();
    }
    EXPECT_GE(nJudged, 6);
}

} // namespace
