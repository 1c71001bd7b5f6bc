// Create and format executors on image disks, read back with our own
// readers (these also run under Wine, where the outside tools cannot).
#include <gtest/gtest.h>

#include <cstring>

#include "exectest.h"
#include "exfat/exfat.h"
#include "fat/fatstd.h"
#include "ntfs/ntfsstd.h"

using namespace exectest;

namespace {

std::wstring LabelOf(int32_t nFs, int32_t nDisk, int64_t nStart)
{
    wchar_t szLabel[128] = {};
    switch (nFs) {
    case FSys_Ntfs:
        if (!GetObjectNts()->NtfsGetLabel(static_cast<uint32_t>(nDisk), nStart, szLabel, sizeof(szLabel)))
            return L"<unreadable>";
        break;
    case FSys_Fat32:
    case FSys_Fat16:
    case FSys_Fat12:
        if (!GetObjectFat()->FatGetLabel(nDisk, static_cast<uint64_t>(nStart), szLabel, 128))
            return L"<unreadable>";
        break;
    case FSys_ExFat:
        if (!GetExFatObject()->ExFatGetLabel(static_cast<uint32_t>(nDisk), static_cast<uint64_t>(nStart), szLabel,
                                             128))
            return L"<unreadable>";
        break;
    default:
        return L"";
    }
    return szLabel;
}

// Upper case and trailing blanks dropped: FAT keeps labels in capitals.
std::wstring Plain(std::wstring str)
{
    while (!str.empty() && str.back() == L' ')
        str.pop_back();
    for (wchar_t& c : str)
        c = static_cast<wchar_t>(towupper(c));
    return str;
}

class ExecCreate : public ExecFixture {};

TEST_F(ExecCreate, EveryFileSystemIsLaidDownAndTheTableWritten)
{
    auto path = NewImage(2097152);
    // Old content where the unformatted partition will be: only its first
    // sector is to be cleared.
    Load();
    std::vector<Planned> plan = QueueEveryFileSystem(0);
    ASSERT_EQ(plan.size(), 9u);
    const Planned& raw = plan.back();
    std::vector<uint8_t> junk(1024, 0xA5);
    zxtest::WriteAt(path, static_cast<uint64_t>(raw.nStart) * 512, junk.data(), junk.size());

    ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
    // No wait for a volume that never comes, and no pause after the table
    // writes: image disks have no drivers that must take in a new layout.
    EXPECT_EQ(m_clock.GetSleptMilliseconds(), 0u);

    auto pDisks = Reread();
    auto layout = opttest::Layout(pDisks->GetLast(), 0);
    for (const Planned& p : plan) {
        SCOPED_TRACE(p.nFs);
        IPart* pPart = FindPart(pDisks->GetLast(), 0, p.nStart);
        ASSERT_NE(pPart, nullptr);
        EXPECT_EQ(pPart->GetSystemId(), p.nType);
        if (p.nFs == FSys_Ntfs || p.nFs == FSys_Fat32 || p.nFs == FSys_Fat16 || p.nFs == FSys_Fat12 ||
            p.nFs == FSys_ExFat) {
            EXPECT_EQ(Plain(LabelOf(p.nFs, 0, p.nStart)), Plain(p.strLabel));
        }
        if (p.nFs >= FSys_Ext2 && p.nFs <= FSys_Ext4) {
            auto magic = zxtest::ReadAt(path, static_cast<uint64_t>(p.nStart) * 512 + 1024 + 56, 2);
            EXPECT_EQ(magic[0], 0x53);
            EXPECT_EQ(magic[1], 0xEF);
            // Windows mounts no ext volume: the layout keeps no letter.
            EXPECT_EQ(FindPart(Last(), 0, p.nStart)->GetDirveLetter(), L'*');
        }
    }
    EXPECT_TRUE(GetObjectNts()->CheckMftRecord(0, plan[1].nStart, nullptr));
    EXPECT_NE(GetObjectFat()->CheckFatTable(0, static_cast<uint64_t>(plan[0].nStart), nullptr), 0);
    // Exactly one sector of the unformatted partition was cleared.
    auto first = zxtest::ReadAt(path, static_cast<uint64_t>(raw.nStart) * 512, 1024);
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 512), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 512, first.end()), std::vector<uint8_t>(512, 0xA5));
}

TEST_F(ExecCreate, GptDiskGetsItsEntry)
{
    auto path = NewImage(409600);
    zxtest::WriteGpt(path, 512, 409600, {}, "11223344-5566-7788-99AA-BBCCDDEEFF00");
    Load();
    int64_t nStart = QueueCreate(0, 2048, 131072, FSys_Ntfs, L"GPTNTFS");
    ASSERT_NE(nStart, 0);
    ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
    IPart* pPart = DiskPart(0, nStart);
    ASSERT_NE(pPart, nullptr);
    EXPECT_EQ(LabelOf(FSys_Ntfs, 0, nStart), L"GPTNTFS");
}

// A failing write stops the create with its code and leaves the table as it
// was before the operation.
TEST_F(ExecCreate, FailingWriteLeavesTheTable)
{
    struct Case {
        int32_t nFs;
        bool bFaultAtTable;  // else in the partition's first sectors
        int nCode;           // 0: any nonzero code
    } cases[] = {
        {FSys_Ntfs, false, 0},  {FSys_Fat32, false, 0},        {FSys_ExFat, false, 0},
        {FSys_Ext4, false, 0},  {FSys_Unformatted, false, 34}, {FSys_Fat16, true, 6},
        {FSys_Ntfs, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nFs);
        SCOPED_TRACE(c.bFaultAtTable);
        auto path = NewImage(524288);
        zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, {{0x80, 0x0C, 2048, 65536}}, true, 0x1234));
        Load();
        const int32_t nDisk = static_cast<int32_t>(m_vecPaths.size()) - 1;
        int64_t nStart = QueueCreate(nDisk, 131072, 131072, c.nFs, L"X");
        ASSERT_NE(nStart, 0);
        auto before = zxtest::ReadAt(path, 0, 512);
        if (c.bFaultAtTable)
            PlatInjectFault(static_cast<uint32_t>(nDisk), 0, 1, PlatFaultWriteError);
        else
            PlatInjectFault(static_cast<uint32_t>(nDisk), nStart, 64, PlatFaultWriteError);
        EXPECT_EQ(RunFrom(0), 0);
        PlatClearFaults();
        if (c.nCode) {
            EXPECT_EQ(ErrorCode(), c.nCode);
        } else {
            EXPECT_NE(ErrorCode(), 0);
        }
        EXPECT_EQ(zxtest::ReadAt(path, 0, 512), before);
        m_op.Undo();
    }
}

class ExecFormat : public ExecFixture {
protected:
    // A disk with one primary partition of the given type at 2048.
    int32_t DiskWith(uint8_t nType, std::filesystem::path* pPath)
    {
        auto path = NewImage(524288);
        zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, {{0, nType, 2048, 131072}}, true, 0x4321));
        Load();
        *pPath = path;
        return static_cast<int32_t>(m_vecPaths.size()) - 1;
    }
    int QueueFormat(int32_t nDisk, int32_t nFs, const wchar_t* pszLabel)
    {
        FormatRequest req{};
        req.nDiskIndex = nDisk;
        req.nStartSector = 2048;
        for (size_t i = 0; pszLabel[i] && i < 63; ++i)
            req.szLabel[i] = pszLabel[i];
        req.nFileSystem = nFs;
        return m_op.Format(req);
    }
};

TEST_F(ExecFormat, SystemIdFollowsTheNewFileSystem)
{
    struct Case {
        uint8_t nOldId;
        int32_t nFs;
        uint8_t nNewId;
    } cases[] = {
        {0x17, FSys_Ntfs, 0x07},  {0x1C, FSys_Fat32, 0x1C}, {0x07, FSys_Fat32, 0x0B}, {0x0C, FSys_ExFat, 0x07},
        {0x07, FSys_Ext4, 0x83},  {0x16, FSys_Fat16, 0x16}, {0x0C, FSys_Fat16, 0x06}, {0x83, FSys_Ext2, 0x83},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nOldId);
        SCOPED_TRACE(c.nFs);
        std::filesystem::path path;
        int32_t nDisk = DiskWith(c.nOldId, &path);
        ASSERT_EQ(QueueFormat(nDisk, c.nFs, L"NEWVOL"), 1);
        auto before = zxtest::ReadAt(path, 0, 512);
        const uint64_t nSleptBefore = m_clock.GetSleptMilliseconds();
        ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
        auto after = zxtest::ReadAt(path, 0, 512);
        EXPECT_EQ(after[446 + 4], c.nNewId);
        if (c.nOldId == c.nNewId) {
            // Nothing to change: the table is not touched and nobody waits.
            EXPECT_EQ(after, before);
            EXPECT_EQ(m_clock.GetSleptMilliseconds(), nSleptBefore);
        }
        if (c.nFs != FSys_Ext4 && c.nFs != FSys_Ext2) {
            EXPECT_EQ(Plain(LabelOf(c.nFs, nDisk, 2048)), L"NEWVOL");
        }
        EXPECT_EQ(m_op.GetRecord(0)->LockId, -1);
        m_op.Undo();
    }
}

TEST_F(ExecFormat, UnknownFileSystemFailsWithoutWriting)
{
    std::filesystem::path path;
    int32_t nDisk = DiskWith(0x07, &path);
    ASSERT_EQ(QueueFormat(nDisk, FSys_ReFS, L"X"), 1);
    auto before = zxtest::ReadAt(path, 0, 2048 * 512 + 4096);
    EXPECT_EQ(RunFrom(0), 0);
    EXPECT_EQ(ErrorCode(), 32);
    EXPECT_EQ(zxtest::ReadAt(path, 0, 2048 * 512 + 4096), before);
}

TEST_F(ExecFormat, FailingWriteLeavesTheTable)
{
    for (int32_t nFs : {FSys_Ntfs, FSys_Fat32, FSys_ExFat, FSys_Ext3}) {
        SCOPED_TRACE(nFs);
        std::filesystem::path path;
        int32_t nDisk = DiskWith(0x17, &path);
        ASSERT_EQ(QueueFormat(nDisk, nFs, L"X"), 1);
        auto before = zxtest::ReadAt(path, 0, 512);
        PlatInjectFault(static_cast<uint32_t>(nDisk), 2048, 64, PlatFaultWriteError);
        EXPECT_EQ(RunFrom(0), 0);
        PlatClearFaults();
        EXPECT_NE(ErrorCode(), 0);
        EXPECT_EQ(zxtest::ReadAt(path, 0, 512), before);
        m_op.Undo();
    }
}

}  // namespace

namespace {

// A later record's table write must not bring the old id back.
TEST_F(ExecFormat, NewIdSurvivesLaterTableWrites)
{
    std::filesystem::path path;
    int32_t nDisk = DiskWith(0x17, &path);
    ASSERT_EQ(QueueFormat(nDisk, FSys_Ntfs, L"KEEP"), 1);
    ASSERT_EQ(m_op.SetActive(nDisk, 2048), 1);
    ASSERT_EQ(RunFrom(0), 1) << "error " << ErrorCode();
    auto mbr = zxtest::ReadAt(path, 0, 512);
    EXPECT_EQ(mbr[446], 0x80);
    EXPECT_EQ(mbr[446 + 4], 0x07);
}

}  // namespace

namespace {

// Through the queue's own Execute: a failing write stops the queue with the
// executor's code, and the table stays as it was before that operation.
TEST_F(ExecCreate, ExecuteStopsAtTheFailingWriteAndKeepsTheTable)
{
    auto path = NewImage(1048576);
    Load();
    int64_t nFirst = QueueCreate(0, 2048, 131072, FSys_Fat32, L"FIRST");
    ASSERT_NE(nFirst, 0);
    int64_t nSecond = QueueCreate(0, nFirst + FindPart(Last(), 0, nFirst)->GetEntryTotalSector(), 131072,
                                  FSys_Ntfs, L"SECOND");
    ASSERT_NE(nSecond, 0);
    // The first create runs; the second's format cannot write.
    PlatInjectFault(0, nSecond, 16, PlatFaultWriteError);
    CProgress progress;
    EXPECT_EQ(m_op.Execute(&progress), 0);
    PlatClearFaults();
    EXPECT_NE(progress.GetErrorCode(), 0);
    auto pDisks = Reread();
    auto layout = opttest::Layout(pDisks->GetLast(), 0);
    EXPECT_NE(FindPart(pDisks->GetLast(), 0, nFirst), nullptr);
    IPart* pSecond = FindPart(pDisks->GetLast(), 0, nSecond);
    EXPECT_TRUE(pSecond == nullptr || pSecond->GetSystemId() == 0);
    wchar_t sz[64] = {};
    ASSERT_NE(GetObjectFat()->FatGetLabel(0, static_cast<uint64_t>(nFirst), sz, 64), 0);
    EXPECT_EQ(std::wstring(sz).substr(0, 5), L"FIRST");
}

}  // namespace
