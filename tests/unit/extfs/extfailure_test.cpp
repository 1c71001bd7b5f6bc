// How FormatExtFs fails: the code and text it leaves in the progress object,
// what it writes before it stops, and what happens to the volume lock and
// to a handle the caller lent it.
#include <memory>

#include "engine/Include/DiskIO.h"
#include "diskimage.h"
#include "exttest.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"

using namespace exttest;

namespace {

constexpr uint64_t kDiskBytes = 16 << 20;

// Disk 0: 16 MiB of 512-byte sectors, filled with numbered bytes so that
// any write shows.
class ExtFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zxtest::MakeSparseFile(m_img, kDiskBytes);
        std::vector<uint8_t> data(1 << 20);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 11 + 3);
        for (uint64_t off = 0; off < kDiskBytes; off += data.size())
            zxtest::WriteAt(m_img, off, data.data(), data.size());
        m_original = zxtest::ReadAt(m_img, 0, kDiskBytes);
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_img));
    }

    // The create executor's request: the whole disk as ext2/3/4 of 1 KiB blocks.
    ExtFormatParam Param(ExtKind kind, uint64_t nSectors = kDiskBytes / 512)
    {
        FormatRequest req;
        req.kind = kind;
        req.nSectorCount = nSectors;
        return CreateParam(req, 0, &m_strDevice);
    }

    bool DiskUnchanged() const { return zxtest::ReadAt(m_img, 0, kDiskBytes) == m_original; }

    zxtest::TempDir m_dir;
    fs::path m_img = m_dir / "disk.img";
    std::vector<uint8_t> m_original;
    std::string m_strDevice;
    std::unique_ptr<zxtest::ImageDiskList> m_pDisks;
    zxtest::LogCapture m_log;
};

} // namespace

TEST_F(ExtFailureTest, NoProgressObjectOrNoRequest)
{
    ExtFormatParam param = Param(ExtKind::Ext4);
    EXPECT_EQ(FormatExtFs(&param, nullptr), 0);
    RecordingProgress prg;
    EXPECT_EQ(FormatExtFs(nullptr, &prg), 0);
    EXPECT_EQ(prg.GetErrorCode(), EXT_ERR_SETUP);
    EXPECT_TRUE(DiskUnchanged());
}

// Fewer than 2048 blocks: no journal size exists, and that stops every kind
// before anything is written.
TEST_F(ExtFailureTest, TooSmallForAJournalWritesNothing)
{
    for (ExtKind kind : {ExtKind::Ext2, ExtKind::Ext3, ExtKind::Ext4}) {
        SCOPED_TRACE(KindName(kind));
        PlatClearFaults();
        ExtFormatParam param = Param(kind, 2047 * 2);
        RecordingProgress prg;
        EXPECT_EQ(FormatExtFs(&param, &prg), 0);
        EXPECT_EQ(prg.vecCodes, (std::vector<int> {EXT_ERR_NO_JOURNAL_SIZE, EXT_ERR_TOO_SMALL}));
        EXPECT_TRUE(prg.SawStatus(L"Filesystem too small for a journal"));
        EXPECT_TRUE(DiskUnchanged());
        // The lock it took is given back; nothing was dismounted.
        EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_LOCK_VOLUME), 1u);
        EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_UNLOCK_VOLUME), 1u);
        EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_DISMOUNT_VOLUME), 0u);
    }
}

// A volume that cannot be locked is not formatted under its file system.
TEST_F(ExtFailureTest, RefusedLockStopsBeforeAnyWrite)
{
    for (bool bLend : {false, true}) {
        SCOPED_TRACE(bLend ? "handle lent by the caller" : "device opened by the formatter");
        PlatClearFaults();
        PlatInjectIoctlFault(0, FSCTL_LOCK_VOLUME);
        ExtFormatParam param = Param(ExtKind::Ext4);
        HANDLE h = INVALID_HANDLE_VALUE;
        if (bLend) {
            h = OpenDisk(0);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            param.hDisk = h;
            param.bUseHandle = 1;
            param.bKeepOpen = 1;
        }
        RecordingProgress prg;
        EXPECT_EQ(FormatExtFs(&param, &prg), 0);
        EXPECT_EQ(prg.GetErrorCode(), EXT_ERR_LOCK);
        EXPECT_EQ(m_log.Count("Failed to lock the volume"), 1u);
        m_log.Clear();
        EXPECT_TRUE(DiskUnchanged());
        EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_UNLOCK_VOLUME), 0u);
        EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_DISMOUNT_VOLUME), 0u);
        if (bLend) {
            uint8_t sector[512];
            EXPECT_TRUE(ReadSector(h, sector, 0, 1)) << "the lent handle was closed";
            CloseDisk(h);
        }
    }
}

// Codes and texts of the steps that fail after writing began.
TEST_F(ExtFailureTest, FailedStepsReportTheirCodes)
{
    // Where group 0's inode table lies, from a volume of the same request.
    uint64_t nItable2 = 0, nItable4 = 0;
    for (ExtKind kind : {ExtKind::Ext2, ExtKind::Ext4}) {
        ExtFormatParam param = Param(kind);
        RecordingProgress prg;
        ASSERT_EQ(FormatExtFs(&param, &prg), 1);
        (kind == ExtKind::Ext2 ? nItable2 : nItable4) = ReadVolume(0, 0).nGroup0InodeTable;
    }
    ASSERT_NE(nItable2, 0u);
    ASSERT_NE(nItable4, 0u);

    struct Case {
        const char* pszName;
        ExtKind kind;
        int64_t nFaultSector;  // -1: none
        uint32_t nFaultCount;
        PlatFaultKind fault;
        const wchar_t* pszAbortAt;  // cancel once this text is shown
        int nCode;
        const wchar_t* pszText;
    };
    const Case cases[] = {
        // 1 KiB blocks: the superblock is sectors 2 and 3; group 1 runs from block 8193.
        {"superblock write", ExtKind::Ext2, 2, 2, PlatFaultWriteError, nullptr, EXT_ERR_SUPERBLOCKS,
         L"Write super block error !"},
        {"inode table of group 1", ExtKind::Ext2, 8193 * 2, (16320 - 8193) * 2, PlatFaultWriteError, nullptr,
         EXT_ERR_INODE_TABLES, nullptr},
        // The root inode's block is read back before the inode goes in.
        {"root inode (ext2)", ExtKind::Ext2, int64_t(nItable2 * 2), 2, PlatFaultReadError, nullptr, EXT_ERR_METADATA,
         L"while creating root dir"},
        {"root inode (ext4)", ExtKind::Ext4, int64_t(nItable4 * 2), 2, PlatFaultReadError, nullptr, EXT_ERR_METADATA,
         L"while creating root dir"},
        {"cancel while placing tables (ext2)", ExtKind::Ext2, -1, 0, PlatFaultWriteError, L"Allocate tables. ",
         EXT_ERR_TABLES, nullptr},
        // ext4 stops placing tables early and fails in the next step.
        {"cancel while placing tables (ext4)", ExtKind::Ext4, -1, 0, PlatFaultWriteError, L"Allocate tables. ",
         EXT_ERR_INODE_TABLES, nullptr},
        {"cancel in the ext3 journal", ExtKind::Ext3, -1, 0, PlatFaultWriteError, L"Create journal dev. ",
         EXT_ERR_JOURNAL, L"Create journal error !"},
        {"cancel while writing superblocks", ExtKind::Ext4, -1, 0, PlatFaultWriteError,
         L"Writing superblocks and filesystem accounting information .", EXT_ERR_SUPERBLOCKS,
         L"Write super block error !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        PlatClearFaults();
        if (c.nFaultSector >= 0)
            PlatInjectFault(0, c.nFaultSector, c.nFaultCount, c.fault);
        ExtFormatParam param = Param(c.kind);
        RecordingProgress prg;
        if (c.pszAbortAt)
            prg.strAbortAt = c.pszAbortAt;
        EXPECT_EQ(FormatExtFs(&param, &prg), 0);
        EXPECT_EQ(prg.GetErrorCode(), c.nCode);
        if (c.pszText) {
            EXPECT_TRUE(prg.SawStatus(c.pszText));
        }
        EXPECT_FALSE(prg.SawStatus(L"Writing superblocks and filesystem accounting information done!"));
        // The formatter's own lock is released after a failure, the volume not dismounted.
        EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_UNLOCK_VOLUME), 1u);
        EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_DISMOUNT_VOLUME), 0u);
    }
}

// The two callers: the create executor names the device, the format
// executor lends its disk handle (and may hold the lock itself).
TEST_F(ExtFailureTest, LentHandleAndLockAfterSuccessAndFailure)
{
    struct Case {
        const char* pszName;
        bool bLend;
        uint8_t bUseHandle;
        bool bFail;
        uint32_t nUnlocks;
        uint32_t nDismounts;
    };
    const Case cases[] = {
        {"device text, success", false, 0, false, 0, 1},
        {"device text, failure", false, 0, true, 1, 0},
        {"lent handle, success", true, 1, false, 0, 1},
        {"lent handle, failure", true, 1, true, 0, 0},
        {"handle kept open only, success", true, 0, false, 0, 1},
        {"handle kept open only, failure", true, 0, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        PlatClearFaults();
        ExtFormatParam param = Param(ExtKind::Ext3, c.bFail ? 2047 * 2 : kDiskBytes / 512);
        HANDLE h = INVALID_HANDLE_VALUE;
        if (c.bLend) {
            h = OpenDisk(0);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            param.hDisk = h;
            param.bUseHandle = c.bUseHandle;
            param.bKeepOpen = 1;
            param.pszDevice = nullptr;
        }
        RecordingProgress prg;
        EXPECT_EQ(FormatExtFs(&param, &prg), c.bFail ? 0 : 1);
        EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_LOCK_VOLUME), 1u);
        EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_UNLOCK_VOLUME), c.nUnlocks);
        EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_DISMOUNT_VOLUME), c.nDismounts);
        if (c.bLend) {
            uint8_t sector[512];
            EXPECT_TRUE(ReadSector(h, sector, 0, 1)) << "the lent handle was closed";
            CloseDisk(h);
        }
    }
}

TEST_F(ExtFailureTest, PlainFileTarget)
{
    const fs::path file = m_dir / "volume.bin";
    const fs::path tiny = m_dir / "tiny.bin";
    zxtest::MakeSparseFile(file, 8 << 20);
    zxtest::MakeSparseFile(tiny, (1 << 20) - 512);

    ExtFormatParam param = Param(ExtKind::Ext3, 0);
    std::string strPath = file.string();
    param.pszDevice = strPath.c_str();
    RecordingProgress prg;
    ASSERT_EQ(FormatExtFs(&param, &prg), 1) << "error code " << prg.GetErrorCode();
    EXPECT_EQ(PlatGetIoctlCount(0, FSCTL_LOCK_VOLUME), 0u);

    std::string strTiny = tiny.string();
    param.pszDevice = strTiny.c_str();
    RecordingProgress prgTiny;
    EXPECT_EQ(FormatExtFs(&param, &prgTiny), 0);
    EXPECT_EQ(prgTiny.GetErrorCode(), EXT_ERR_SETUP);

    m_pDisks.reset();
    zxtest::ImageDiskList disks(zxtest::DiskEntry(file));
    VolumeFacts f = ReadVolume(0, 0);
    ASSERT_TRUE(f.bOpened);
    for (const std::string& s : f.vecProblems)
        ADD_FAILURE() << s;
    EXPECT_EQ(f.nBlocks, 8192u);
    EXPECT_EQ(f.nJournalInum, 8u);
}

TEST_F(ExtFailureTest, LabelUuidAndMountCount)
{
    std::string strUuids[2];
    for (int i = 0; i < 2; ++i) {
        FormatRequest req;
        req.kind = ExtKind::Ext2;
        req.strLabel = "ABCDEFGHIJKLMNOPQRSTU";
        req.nSectorCount = kDiskBytes / 512;
        ExtFormatParam param = CreateParam(req, 0, &m_strDevice);
        RecordingProgress prg;
        ASSERT_EQ(FormatExtFs(&param, &prg), 1);
        VolumeFacts f = ReadVolume(0, 0);
        EXPECT_EQ(f.strLabel, "ABCDEFGHIJKLMNOP");
        EXPECT_EQ(f.uuid[6] >> 4, 4) << "a random (version 4) UUID";
        EXPECT_GE(f.nMaxMountCount, 20);
        EXPECT_LE(f.nMaxMountCount, 39);
        strUuids[i] = UuidText(f.uuid);
    }
    EXPECT_NE(strUuids[0], strUuids[1]);
}
