// The hand-off file's block of the record the boot-time runner has begun:
// written beside the pointer, read back, gone with the pointer's next move,
// damage refused; and the disk check that takes the disks as that record
// left them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/ops/handoff.h"
#include "handofftest.h"
#include "opttest.h"

using namespace opttest;
using layouttest::WriteMbrLayout;

namespace {

const char* const kRunGptGuid = "00112233-4455-6677-8899-AABBCCDDEEFF";

// Disk 0: MBR, signature 1A2B3C4D, two primaries; disk 1: an empty GPT disk.
// The queue: a partition made on disk 1, the first of disk 0 formatted, its
// second deleted.
class HandoffRun : public OptFixture {
protected:
    void SetUp() override
    {
        m_pWindows = std::make_unique<handofftest::WindowsFolder>(m_dir.Path() / "Windows");
        m_pathMbr = NewImage(4194304);
        WriteMbrLayout(m_pathMbr, 512,
                       {{0x80, 0x0C, 63, uint32_t(64 * C - 63)}, {0, 0x0B, uint32_t(64 * C), uint32_t(64 * C)}}, {},
                       0x1A2B3C4D);
        m_pathGpt = NewImage(4194304);
        Carry();
    }
    // The disks as before the queue, the queue carried over.
    void Carry()
    {
        zxtest::WriteGpt(m_pathGpt, 512, 4194304, {}, kRunGptGuid);
        Load();
        CreatePartRequest req = CreateReq(1, 2048, 1000000, FSys_Fat32, 2048);
        ASSERT_EQ(m_op.Create(req, nullptr), 1);
        FormatRequest fmt{};
        fmt.nDiskIndex = 0;
        fmt.nStartSector = 63;
        std::wcscpy(fmt.szLabel, L"DATA");
        fmt.nFileSystem = FSys_Fat32;
        ASSERT_EQ(m_op.Format(fmt), 1);
        ASSERT_EQ(m_op.Delete(0, 64 * C, 0, 1, 1), 1);
        ASSERT_EQ(m_op.WriteBootTimeConfig(0), 0);
    }
    // Disk 1 as the first record leaves it.
    void MakeFirstRecordsPartition()
    {
        zxtest::WriteGpt(m_pathGpt, 512, 4194304, {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 1002046, "x"}},
                         kRunGptGuid);
        Load();
    }
    std::string FileText() { return handofftest::AsciiOfUtf16(zxtest::ReadWholeFile(m_pWindows->File())); }
    // The file with its block (the lines after the header, before the disk lines) replaced.
    void PutBlock(const std::string& strBlock)
    {
        std::string strText = FileText();
        const size_t nHead = strText.find("\r\n") + 2;
        const size_t nDisks = strText.find("DiskIndex=");
        handofftest::WriteAscii(m_pWindows->File(), strText.substr(0, nHead) + strBlock + strText.substr(nDisks));
    }

    std::unique_ptr<handofftest::WindowsFolder> m_pWindows;
    handofftest::MemBootExecute m_store;
    std::filesystem::path m_pathMbr;
    std::filesystem::path m_pathGpt;
};

TEST_F(HandoffRun, TheBegunRecordIsNotedBesideThePointerAndGoesWithIt)
{
    const std::string strBefore = FileText();
    CConfigMgr reader(m_pMgr.get());
    ASSERT_EQ(reader.GetParseResult(), 1);
    EXPECT_EQ(reader.GetRunning(), 0);
    const OperationRecord* pCreate = m_op.GetRecord(0);
    const std::vector<HandoffRunChange> changes = HandoffLayoutChanges(First(), pCreate->Snapshot, reader);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].nDisk, 1);
    EXPECT_TRUE(changes[0].bAfter);
    EXPECT_EQ(changes[0].nStart, 2048);
    EXPECT_EQ(changes[0].nSectors, 999999) << "the entry as the GPT fit gives it";
    ASSERT_EQ(reader.WriteRunState(1, changes, pCreate->Snapshot), 1);

    // Between the header and the disk lines; the rest of the file as it was.
    const std::string strBlock = "Running=1;\r\nChange=1;After=2048+999999;\r\n"
                                 "NextDiskIndex=0;PartitionCount=2;DiskSign=1a2b3c4d;\r\n"
                                 "NextDiskIndex=1;PartitionCount=1;DiskSign=001122334455667700000088000000cc;"
                                 "DiskGuid=33221100554477668899aabbccddeeff;\r\n";
    const size_t nHead = strBefore.find("\r\n") + 2;
    EXPECT_EQ(FileText(), strBefore.substr(0, nHead) + strBlock + strBefore.substr(nHead));

    CConfigMgr later(m_pMgr.get());
    ASSERT_EQ(later.GetParseResult(), 1) << "the operation lines still parse";
    EXPECT_EQ(later.GetParsedCount(), 3);
    EXPECT_EQ(later.GetRunning(), 1);
    std::vector<HandoffRunChange> back;
    ASSERT_TRUE(later.ReadRunChanges(&back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].nDisk, 1);
    EXPECT_TRUE(back[0].bAfter);
    EXPECT_EQ(back[0].nStart, 2048);
    EXPECT_EQ(back[0].nSectors, 999999);
    std::vector<ConfigDiskItem> next;
    ASSERT_TRUE(later.ReadNextDiskItems(&next));
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].nPartCount, 2);
    EXPECT_EQ(next[1].nPartCount, 1);
    std::vector<ConfigDiskItem> disks;
    ASSERT_TRUE(later.ReadDiskItems(&disks));
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[1].nPartCount, 0) << "the file's own disk lines are those before the record";

    // The pointer's move takes the block with it.
    ASSERT_EQ(later.RewriteHeader(First(), 2), 1);
    CConfigMgr moved(m_pMgr.get());
    EXPECT_EQ(moved.ReadPointer(), 2);
    EXPECT_EQ(moved.GetRunning(), 0);
    back.clear();
    ASSERT_TRUE(moved.ReadRunChanges(&back));
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(FileText().find("Running="), std::string::npos);
}

TEST_F(HandoffRun, DamagedBlockLinesAreNotTakenAndTheQueueStillReads)
{
    const struct {
        const char* pszName;
        const char* pszBlock;
        int32_t nRunning;
        bool bChanges;  // ReadRunChanges succeeds
        size_t nChanges;
    } kCases[] = {
        {"a whole block", "Running=2;\r\nChange=0;Before=63+100;\r\nChange=1;After=2048+5;\r\n", 2, true, 2},
        {"a record that is no number", "Running=x;\r\n", 0, true, 0},
        {"an extent without its size", "Running=1;\r\nChange=1;After=2048;\r\n", 1, false, 0},
        {"a disk that is no number", "Running=1;\r\nChange=a;After=1+2;\r\n", 1, false, 0},
        {"both sides in one line", "Running=1;\r\nChange=1;Before=1+2;After=3+4;\r\n", 1, false, 0},
        {"neither side", "Running=1;\r\nChange=1;\r\n", 1, false, 0},
        {"a start that is missing", "Running=1;\r\nChange=1;Before=+5;\r\n", 1, false, 0},
        {"a number too long", "Running=1;\r\nChange=1;Before=12345678901234567890+5;\r\n", 1, false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Carry();
        PutBlock(c.pszBlock);
        CConfigMgr reader(m_pMgr.get());
        EXPECT_EQ(reader.GetParseResult(), 1) << "readers skip the block";
        EXPECT_EQ(reader.GetParsedCount(), 3);
        EXPECT_EQ(reader.GetRunning(), c.nRunning);
        std::vector<HandoffRunChange> changes;
        EXPECT_EQ(reader.ReadRunChanges(&changes), c.bChanges);
        EXPECT_EQ(changes.size(), c.bChanges ? c.nChanges : changes.size());
    }
}

TEST_F(HandoffRun, TheDiskCheckTakesTheDisksTheBegunRecordLeft)
{
    // Noted before the record: the next disk lines of the layout it leaves
    // (its snapshot) or of another one (the layout before it).
    enum class Note { None, Record, Before };
    const struct {
        const char* pszName;
        bool bRecordRan;  // disk 1 holds the record's partition
        Note note;
        int32_t nRunning;
        int nMatch;
    } kCases[] = {
        {"the disks the file names", false, Note::None, 0, 1},
        {"a changed disk and nothing begun", true, Note::None, 0, 0},
        {"a changed disk as the begun record leaves it", true, Note::Record, 1, 1},
        {"the record's lines while it did not run", false, Note::Record, 1, 1},
        {"a begun record that is not the pointer's", true, Note::Record, 2, 0},
        {"next lines of another layout", true, Note::Before, 1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        Carry();
        if (c.note != Note::None) {
            CConfigMgr reader(m_pMgr.get());
            IDiskMgr* pLeaves = c.note == Note::Record ? m_op.GetRecord(0)->Snapshot : First();
            ASSERT_EQ(reader.WriteRunState(c.nRunning, {{1, true, 2048, 999999}}, pLeaves), 1);
        }
        if (c.bRecordRan)
            MakeFirstRecordsPartition();
        else
            Load();
        CConfigMgr reader(m_pMgr.get());
        ASSERT_EQ(reader.GetParseResult(), 1);
        EXPECT_EQ(CheckConfig(&reader, m_pMgr.get(), 1), c.nMatch);
    }
}

TEST_F(HandoffRun, ARecordTookEffectOnlyWhenAllItsChangesAreThere)
{
    MakeFirstRecordsPartition();
    CConfigMgr reader(m_pMgr.get());
    const HandoffRunChange made{1, true, 2048, 999999};
    const struct {
        const char* pszName;
        std::vector<HandoffRunChange> changes;
        bool bHolds;
    } kCases[] = {
        {"the entry it makes is there", {made}, true},
        {"and one it removes is gone", {made, {0, false, 5000, 100}}, true},
        {"one it removes is still there", {made, {0, false, 63, 64 * C - 63}}, false},
        {"the entry is there with another size", {{1, true, 2048, 999998}}, false},
        {"on the other disk", {{0, true, 2048, 999999}}, false},
        {"a record that changes no entry", {}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(HandoffChangesHold(c.changes, First(), reader), c.bHolds);
    }
}

}  // namespace
