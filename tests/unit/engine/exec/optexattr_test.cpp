// Partition attribute executors on image disks: label, letter, hide, active,
// type id and serial number, read back with our own readers.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/winsvc/settle.h"
#include "exectest.h"
#include "exfat/exfat.h"
#include "fat/fatstd.h"
#include "ntfs/ntfsstd.h"

using namespace exectest;

namespace {

class ExecAttr : public ExecFixture {
protected:
    // A 512 MiB MBR disk with an NTFS, a FAT32, a FAT16 and an exFAT primary
    // partition made by our own executors; the manager is then read afresh.
    void SetUp() override
    {
        m_path = NewImage(1048576);
        Load();
        m_nNtfs = QueueCreate(0, 2048, 131072, FSys_Ntfs, L"OLDNTFS");
        m_nFat32 = QueueCreate(0, After(m_nNtfs), 140000, FSys_Fat32, L"OLDFAT32");
        m_nFat16 = QueueCreate(0, After(m_nFat32), 65536, FSys_Fat16, L"OLDFAT16");
        m_nExFat = QueueCreate(0, After(m_nFat16), 131072, FSys_ExFat, L"OLDEXFAT");
        ASSERT_NE(m_nExFat, 0);
        ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
        while (m_op.GetCount() > 0)
            m_op.Undo();
        Load();
        // The reader of this layer does not tell file systems apart yet; the
        // layout learns them as the program's reader would tell them.
        for (IDiskMgr* pSnap : Snapshots()) {
            FindPart(pSnap, 0, m_nNtfs)->SetFileSystem(FSys_Ntfs);
            FindPart(pSnap, 0, m_nFat32)->SetFileSystem(FSys_Fat32);
            FindPart(pSnap, 0, m_nFat16)->SetFileSystem(FSys_Fat16);
            FindPart(pSnap, 0, m_nExFat)->SetFileSystem(FSys_ExFat);
        }
    }
    int64_t After(int64_t nStart)
    {
        IPart* pPart = nStart ? FindPart(Last(), 0, nStart) : nullptr;
        return pPart ? nStart + pPart->GetEntryTotalSector() : 0;
    }
    std::vector<uint8_t> Sector(int64_t n) { return zxtest::ReadAt(m_path, static_cast<uint64_t>(n) * 512, 512); }
    // The MBR entry (16 bytes) of the primary partition at nStart.
    std::vector<uint8_t> Entry(int64_t nStart)
    {
        auto mbr = Sector(0);
        for (int i = 0; i < 4; ++i) {
            const uint8_t* p = &mbr[446 + 16 * i];
            uint32_t nLba = p[8] | (p[9] << 8) | (p[10] << 16) | (static_cast<uint32_t>(p[11]) << 24);
            if (p[4] != 0 && nLba == nStart)
                return std::vector<uint8_t>(p, p + 16);
        }
        return {};
    }

    std::filesystem::path m_path;
    int64_t m_nNtfs = 0, m_nFat32 = 0, m_nFat16 = 0, m_nExFat = 0;
};

TEST_F(ExecAttr, LabelIsWrittenByTheEngineOfEachFileSystem)
{
    ASSERT_EQ(m_op.SetLabel(0, m_nNtfs, L"New NTFS"), 1);
    ASSERT_EQ(m_op.SetLabel(0, m_nFat32, L"NEWFAT32"), 1);
    ASSERT_EQ(m_op.SetLabel(0, m_nExFat, L"New exFAT"), 1);
    ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
    wchar_t sz[128] = {};
    ASSERT_TRUE(GetObjectNts()->NtfsGetLabel(0, m_nNtfs, sz, sizeof(sz)));
    EXPECT_STREQ(sz, L"New NTFS");
    ASSERT_NE(GetObjectFat()->FatGetLabel(0, static_cast<uint64_t>(m_nFat32), sz, 128), 0);
    EXPECT_EQ(std::wstring(sz).substr(0, 8), L"NEWFAT32");
    ASSERT_NE(GetExFatObject()->ExFatGetLabel(0, static_cast<uint64_t>(m_nExFat), sz, 128), 0);
    EXPECT_STREQ(sz, L"New exFAT");
}

TEST_F(ExecAttr, LabelThatCannotBeWrittenIsError14)
{
    ASSERT_EQ(m_op.SetLabel(0, m_nFat16, L"NOPE"), 1);
    // The whole volume refuses writes.
    PlatInjectFault(0, m_nFat16, 65536, PlatFaultWriteError);
    EXPECT_EQ(RunFrom(0), 0);
    EXPECT_EQ(ErrorCode(), 14);
    EXPECT_EQ(m_log.Count("Set label failed."), 1u);
}

TEST_F(ExecAttr, ActiveTypeAndHiddenReachTheTable)
{
    ASSERT_EQ(m_op.SetActive(0, m_nFat32), 1);
    ASSERT_EQ(m_op.ChangePartType(0, m_nFat16, 0x0E), 1);
    ASSERT_EQ(m_op.SetHide(0, m_nNtfs, 1), 1);
    const uint64_t nSlept = m_clock.GetSleptMilliseconds();
    // As on real disks: image disks skip every settle wait.
    SetSettleWaitsForTest(1);
    const int nRan = RunFrom(0);
    SetSettleWaitsForTest(-1);
    ASSERT_EQ(nRan, 1) << "error " << ErrorCode();
    EXPECT_EQ(Entry(m_nFat32)[0], 0x80);
    EXPECT_EQ(Entry(m_nNtfs)[0], 0x00);
    EXPECT_EQ(Entry(m_nFat16)[4], 0x0E);
    EXPECT_EQ(Entry(m_nNtfs)[4], 0x17);
    // Only the hide waits after its table write (2500 ms).
    EXPECT_EQ(m_clock.GetSleptMilliseconds() - nSlept, 2500u);

    // Unhiding gives the partition a letter again; image volumes are never
    // mounted, so only the layout carries it.
    while (m_op.GetCount() > 0)
        m_op.Undo();
    Load();
    ASSERT_EQ(m_op.SetHide(0, m_nNtfs, 0), 1);
    ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
    EXPECT_EQ(Entry(m_nNtfs)[4], 0x07);
}

TEST_F(ExecAttr, FailingTableWriteIsError6AndKeepsTheTable)
{
    for (int nKind : {0, 1, 2}) {
        SCOPED_TRACE(nKind);
        if (nKind == 0) {
            ASSERT_EQ(m_op.SetActive(0, m_nFat32), 1);
        } else if (nKind == 1) {
            ASSERT_EQ(m_op.ChangePartType(0, m_nFat16, 0x0E), 1);
        } else {
            ASSERT_EQ(m_op.SetHide(0, m_nNtfs, 1), 1);
        }
        auto before = Sector(0);
        PlatInjectFault(0, 0, 1, PlatFaultWriteError);
        EXPECT_EQ(RunFrom(m_op.GetCount() - 1), 0);
        PlatClearFaults();
        EXPECT_EQ(ErrorCode(), 6);
        EXPECT_EQ(Sector(0), before);
        m_op.Undo();
    }
}

TEST_F(ExecAttr, LetterChangeOnAnImageDiskTouchesNoDisk)
{
    auto before = Sector(0);
    ASSERT_EQ(m_op.ChangeLetter(0, m_nNtfs, L'Q'), 1);
    ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
    EXPECT_EQ(Sector(0), before);
    EXPECT_EQ(m_log.Count("letter Q: kept in the layout only"), 1u);
}

TEST_F(ExecAttr, SerialChangesOnlyItsBytesAndTheBackup)
{
    struct Case {
        int64_t* pStart;
        size_t nOffset;
        size_t nWidth;
        int64_t nBackup;  // relative sector of the backup boot sector, -1 for none
    } cases[] = {
        {&m_nNtfs, 72, 8, -2},
        {&m_nFat32, 67, 4, 6},
        {&m_nFat16, 39, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nOffset);
        const int64_t nStart = *c.pStart;
        IPart* pPart = FindPart(Last(), 0, nStart);
        const int64_t nBackup = c.nBackup == -2 ? pPart->GetEntryTotalSector() - 1 : c.nBackup;
        auto before = Sector(nStart);
        auto backupBefore = nBackup >= 0 ? Sector(nStart + nBackup) : std::vector<uint8_t>();
        ASSERT_EQ(m_op.ChangeSerial(0, nStart, 0x1122334455667788ull), 1);
        ASSERT_EQ(RunFrom(m_op.GetCount() - 1), 1) << "error " << ErrorCode();
        auto after = Sector(nStart);
        for (size_t i = 0; i < 512; ++i) {
            if (i >= c.nOffset && i < c.nOffset + c.nWidth) {
                EXPECT_EQ(after[i], static_cast<uint8_t>(0x1122334455667788ull >> (8 * (i - c.nOffset)))) << i;
            } else {
                EXPECT_EQ(after[i], before[i]) << i;
            }
        }
        if (nBackup >= 0) {
            ASSERT_EQ(backupBefore, before);
            EXPECT_EQ(Sector(nStart + nBackup), after);
        }
    }
    uint32_t nSerial = 0;
    ASSERT_EQ(m_op.ChangeSerial(0, m_nExFat, 0xCAFEF00Dull), 1);
    ASSERT_EQ(RunFrom(m_op.GetCount() - 1), 1) << "error " << ErrorCode();
    ASSERT_NE(GetExFatObject()->ExFatGetSerial(0, static_cast<uint64_t>(m_nExFat), &nSerial), 0);
    EXPECT_EQ(nSerial, 0xCAFEF00Du);
}

TEST_F(ExecAttr, SerialOfAnUnreadableBootSectorWritesNothing)
{
    struct Case {
        PlatFaultKind kind;
        int nCode;
    } cases[] = {{PlatFaultReadError, 33}, {PlatFaultWriteError, 34}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCode);
        auto before = Sector(m_nFat16);
        ASSERT_EQ(m_op.ChangeSerial(0, m_nFat16, 0xDEADBEEF), 1);
        PlatInjectFault(0, m_nFat16, 1, c.kind);
        EXPECT_EQ(RunFrom(m_op.GetCount() - 1), 0);
        PlatClearFaults();
        EXPECT_EQ(ErrorCode(), c.nCode);
        EXPECT_EQ(Sector(m_nFat16), before);
        m_op.Undo();
    }
    // Garbage where the boot sector should be is not "patched".
    std::vector<uint8_t> junk(512, 0x5A);
    zxtest::WriteAt(m_path, static_cast<uint64_t>(m_nFat16) * 512, junk.data(), junk.size());
    ASSERT_EQ(m_op.ChangeSerial(0, m_nFat16, 0xDEADBEEF), 1);
    EXPECT_EQ(RunFrom(m_op.GetCount() - 1), 0);
    EXPECT_EQ(Sector(m_nFat16), junk);
}

}  // namespace

#include "volfake.h"

namespace {

// Letters on a Windows with live volumes (the in-memory one of volfake.h).
class ExecLetterLive : public testing::Test {
protected:
    void SetUp() override
    {
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        ASSERT_EQ(m_op.Init(m_pMgr.get()), 1);
    }
    int Run()
    {
        OperationRecord* pRec = m_op.GetRecord(m_op.GetCount() - 1);
        return GetExecutor(pRec->Type)(m_op, *pRec, m_progress);
    }
    wchar_t LetterOf(int64_t nStart)
    {
        wchar_t ch = L'*';
        GetObjectVol()->GetDriveLetter(&ch, 0, nStart);
        return ch;
    }

    zxtest::FakeWindows m_win;
    zxtest::LogCapture m_log;
    CProgress m_progress;
    COperation m_op;
    ManagerPtr m_pMgr;
};

TEST_F(ExecLetterLive, SameLetterTouchesNothing)
{
    ASSERT_EQ(m_op.ChangeLetter(0, 2048, L'C'), 1);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(m_win.m_nt.m_nSetMountPointCalls, 0);
    EXPECT_EQ(m_win.m_nt.m_nDeleteMountPointCalls, 0);
}

TEST_F(ExecLetterLive, NewLetterIsMountedAndNoneRemovesTheOld)
{
    ASSERT_EQ(m_op.ChangeLetter(0, 30000, L'G'), 1);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(m_progress.GetErrorCode(), 0);
    EXPECT_EQ(LetterOf(30000), L'G');

    EXPECT_EQ(m_win.m_nt.m_nSetMountPointCalls, 1);
}

TEST_F(ExecLetterLive, NoLetterRemovesTheOldAndMountsNothing)
{
    m_win.m_nt.SetLetter(L'K', zxtest::kVol3);
    SetUp();
    ASSERT_EQ(LetterOf(10240), L'K');
    ASSERT_EQ(m_op.ChangeLetter(0, 10240, L'*'), 1);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(LetterOf(10240), L'*');
    EXPECT_EQ(m_win.m_nt.m_nSetMountPointCalls, 0);
}

TEST_F(ExecLetterLive, LetterOfAnotherVolumeIsError2)
{
    // E: belongs to a live volume of disk 1; it is never taken from it.
    ASSERT_EQ(m_op.ChangeLetter(0, 30000, L'E'), 1);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(m_progress.GetErrorCode(), 2);
    wchar_t ch = L'*';
    GetObjectVol()->GetDriveLetter(&ch, 1, 256);
    EXPECT_EQ(ch, L'E');
}

}  // namespace
