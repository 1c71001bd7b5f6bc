// The formatter's tables and its superblock template, checked without
// writing a volume: the set-up only asks the device its size, so a small
// image with a large sector count stands for a large partition.
#include "diskimage.h"
#include "extfs/extfmt.h"
#include "exttest.h"
#include "testenv.h"

using namespace exttest;

// The rows sit on both sides of the size limits: 3 MiB still expects 8192 bytes per inode and 4
// MiB expects 4096, then 513 MiB goes back to 8192. 131073 blocks of 4 KiB are 4 KiB more than 512
// MiB, so that row fails if the size is rounded up to whole MiB or compared in bytes. "news" at 2
// MiB expects 4096 where "default" expects 8192, so a named type has to win over the size rows.
TEST(ExtTables, BytesPerInodeByVolumeSize)
{
    struct Case {
        const char* pszType;
        uint64_t nBlocks;
        uint32_t nBlockSize;
        uint32_t nRatio;
    };
    const Case cases[] = {
        {"default", 2048, 1024, 8192},          // 2 MiB
        {"default", 3072, 1024, 8192},          // 3 MiB
        {"default", 4096, 1024, 4096},          // 4 MiB
        {"default", 131072, 4096, 4096},        // 512 MiB
        {"default", 131073, 4096, 4096},        // still 512 MiB in whole MiB
        {"default", 131328, 4096, 8192},        // 513 MiB
        {"default", 1u << 20, 4096, 8192},      // 4 GiB
        {"largefile", 1u << 20, 4096, 1048576},
        {"news", 2048, 1024, 4096},
        {"no such type", 4096, 1024, 4096},     // the default rows still apply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszType) + " " + std::to_string(c.nBlocks));
        EXPECT_EQ(ApplyFsTypeDefaults(c.pszType, c.nBlocks, c.nBlockSize), c.nRatio);
    }
}

// Both sides of a limit are listed where a wrong comparison would show, such as 32767 and 32768.
// The result is a count of blocks picked from a count of blocks, so the block size plays no part:
// 4096 journal blocks are 4 MiB on a 1 KiB volume and 16 MiB on a 4 KiB one. Zero means the volume
// is too small for a journal.
TEST(ExtTables, JournalBlocksByVolumeBlocks)
{
    const std::pair<uint64_t, uint32_t> cases[] = {
        {0, 0},           {2047, 0},         {2048, 1024},       {32767, 1024},       {32768, 4096},
        {262143, 4096},   {262144, 8192},    {524288, 16384},    {4194303, 16384},    {4194304, 32768},
        {8388608, 65536}, {16777216, 131072}, {33554431, 131072}, {33554432, 262144}, {1ull << 40, 262144},
    };
    for (auto [nBlocks, nJournal] : cases)
        EXPECT_EQ(FigureJournalSize(nBlocks), nJournal) << nBlocks << " blocks";
}

// A mapped file has 12 direct blocks, then one, two and three levels of pointer blocks, which
// count in the total but hold no data. For the 4 KiB row a pointer block holds 1024 pointers:
// 16384 - 12 - 1024 leaves 15348 data blocks, which need 15 pointer blocks under one
// double-indirect block, besides the single indirect one. Totals that end on a pointer block give
// the same data count as the total before.
TEST(ExtTables, DataBlocksAmongMappedBlocks)
{
    // 1 KiB blocks: 256 pointers per block.
    struct Case {
        uint64_t nTotal;
        uint32_t nBlockSize;
        uint64_t nData;
    };
    const Case cases[] = {
        {0, 1024, 0},
        {12, 1024, 12},
        {13, 1024, 12},                              // the indirect block alone
        {14, 1024, 13},
        {12 + 1 + 256, 1024, 12 + 256},
        {12 + 1 + 256 + 1, 1024, 12 + 256},          // the double-indirect block
        {12 + 1 + 256 + 2, 1024, 12 + 256},          // its first pointer block
        {12 + 1 + 256 + 3, 1024, 12 + 256 + 1},
        {12 + 1 + 256 + 1 + 257 * 256, 1024, 12 + 256 + 65536},
        // The triple-indirect block and the first pointer block of each level below it.
        {12 + 1 + 256 + 1 + 257 * 256 + 3, 1024, 12 + 256 + 65536},
        {12 + 1 + 256 + 1 + 257 * 256 + 4, 1024, 12 + 256 + 65536 + 1},
        // 4 KiB blocks, the journal of a 4 GiB ext3 volume: 16384 data blocks.
        {16384 + 1 + 1 + 15, 4096, 16384},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TotalBlocksToDataBlocks(c.nTotal, c.nBlockSize), c.nData) << c.nTotal << " blocks of " << c.nBlockSize;
}

namespace {

// The set-up of a request on a 4 MiB image disk of 512-byte sectors.
class ExtSetUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zxtest::MakeSparseFile(m_img, 4 << 20);
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_img));
    }

    // The device name lives in a local string that param points into, so it has to stay in scope
    // until the set-up returns. The channel is closed on success and on failure alike, and the
    // caller then reads the template and the other results from the state.
    bool Run(const FormatRequest& req, ExtFormatState* pState)
    {
        std::string strDevice;
        ExtFormatParam param = CreateParam(req, 0, &strDevice);
        pState->pProgress = &m_prg;
        bool bOk = SetUpExtParameters(*pState, param);
        pState->channel.Close();
        return bOk;
    }

    // Declared before m_img, whose initialiser uses it: members are set up in order of
    // declaration. They are destroyed in reverse, so the disk list goes before the folder that
    // holds its image.
    zxtest::TempDir m_dir;
    fs::path m_img = m_dir / "disk.img";
    std::unique_ptr<zxtest::ImageDiskList> m_pDisks;
    RecordingProgress m_prg;
    zxtest::LogCapture m_log;
};

} // namespace

// Each row gives the expected superblock template for one request. Inodes are the volume's bytes
// over the ratio, so 2 MiB at 8192 gives 256; reserved blocks are 5 percent rounded down, so 2048
// blocks give 102. The sector counts may go far beyond the 4 MiB image, as nothing is written to
// the volume here.
TEST_F(ExtSetUpTest, TemplateByKindAndSize)
{
    struct Case {
        const char* pszName;
        ExtKind kind;
        uint32_t nBlockSizeLog;
        uint64_t nSectors;
        uint32_t nCompat, nIncompat, nRoCompat;
        // Zero for ext2 and ext3 means the template names no inode size; the volume tests expect
        // 128 on the finished volume.
        uint32_t nInodeSize;
        uint64_t nInodes;
        uint64_t nReserved;
        bool bPacked;
        uint32_t nLogFlex;
    };
    const uint64_t kGiB = 1ull << 30;
    const Case cases[] = {
        {"ext2 2 MiB", ExtKind::Ext2, 0, 4096, 0, 0x2, 0x1, 0, 2048 * 1024 / 8192, 2048 * 5 / 100, true, 0},
        {"ext2 100 MiB", ExtKind::Ext2, 0, 204800, 0, 0x2, 0x1, 0, 100 * 1024 * 1024 / 4096, 102400 * 5 / 100, true,
         0},
        {"ext3 4 GiB", ExtKind::Ext3, 2, 4 * kGiB / 512, 0x4, 0x2, 0x1, 0, 4 * kGiB / 8192, 1048576 * 5 / 100, false,
         0},
        {"ext4 1 GiB", ExtKind::Ext4, 2, kGiB / 512, 0x3C, 0x242, 0x7B, 256, kGiB / 16384, 262144 * 5 / 100, true, 4},
        // 1,000,003 blocks of 4 KiB: 50,000 reserved, no longer packed.
        {"ext4 1000003 blocks", ExtKind::Ext4, 2, 1000003ull * 8, 0x3C, 0x242, 0x7B, 256, 1000003ull * 4096 / 16384,
         50000, false, 4},
        // More than 2^32 blocks: 64-bit, no resize inode.
        {"ext4 2^32+ blocks", ExtKind::Ext4, 0, (0x100000000ull + 16) * 2, 0x2C, 0x2C2, 0x7B, 256,
         (0x100000000ull + 16) * 1024 / 16384, (0x100000000ull + 16) * 5 / 100, false, 4},
        // 64 TiB of 4 KiB blocks: 2^32 inodes are cut to the largest count.
        {"ext4 64 TiB", ExtKind::Ext4, 2, (1ull << 46) / 512, 0x2C, 0x2C2, 0x7B, 256, 0xFFFFFFFFull,
         (1ull << 34) * 5 / 100, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        FormatRequest req;
        req.kind = c.kind;
        req.nBlockSizeLog = c.nBlockSizeLog;
        req.nSectorCount = c.nSectors;
        req.strLabel = "label";
        ExtFormatState st;
        ASSERT_TRUE(Run(req, &st));
        EXPECT_EQ(st.tmpl.s_feature_compat, c.nCompat);
        EXPECT_EQ(st.tmpl.s_feature_incompat, c.nIncompat);
        EXPECT_EQ(st.tmpl.s_feature_ro_compat, c.nRoCompat);
        EXPECT_EQ(st.tmpl.s_rev_level, uint32_t(EXT2_DYNAMIC_REV));
        EXPECT_EQ(st.tmpl.s_inode_size, c.nInodeSize);
        EXPECT_EQ(st.tmpl.s_log_block_size, c.nBlockSizeLog);
        EXPECT_EQ(st.tmpl.s_log_cluster_size, c.nBlockSizeLog);
        // The block count comes from 512-byte sectors: 4096 sectors are 2 MiB, or 2048 blocks of 1
        // KiB.
        EXPECT_EQ(ext2fs_blocks_count(&st.tmpl), c.nSectors * 512 / (1024u << c.nBlockSizeLog));
        EXPECT_EQ(st.tmpl.s_inodes_count, c.nInodes);
        EXPECT_EQ(ext2fs_r_blocks_count(&st.tmpl), c.nReserved);
        EXPECT_EQ(st.bPacked, c.bPacked);
        // The goal follows bPacked: zero for a packed volume, all bits set otherwise. The table
        // has packed volumes up to 262144 blocks and unpacked ones from 1000003 blocks.
        EXPECT_EQ(st.nJournalGoal, c.bPacked ? 0ull : ~0ull);
        // Ext2 gets no journal, hence 0. The journaled kinds carry -1 instead of a block count.
        EXPECT_EQ(st.nJournalSize, c.kind == ExtKind::Ext2 ? 0 : -1);
        EXPECT_EQ(st.tmpl.s_log_groups_per_flex, c.nLogFlex);
        EXPECT_EQ(st.tmpl.s_default_mount_opts, c.kind == ExtKind::Ext4 ? 0x0Cu : 0u);
        EXPECT_EQ(st.strLabel, "label");
    }
}

TEST_F(ExtSetUpTest, RefusesWhatCannotBeFormatted)
{
    struct Case {
        const char* pszName;
        uint32_t nDisk;
        uint32_t nBlockSizeLog;
        uint64_t nSectors;
        bool bSizeText;  // "error while trying to determine filesystem size"
    };
    // The list holds a single disk, number 0, so disk 3 has nothing behind it. Seven sectors are
    // 3584 bytes, less than one 4 KiB block. The last row asks for 1024 << 3 bytes per block with
    // a sector count of 0, the whole device, so size is not what makes it fail.
    const Case cases[] = {
        {"no such disk", 3, 0, 0, false},
        {"less than one block", 0, 2, 7, true},
        {"block size of 8 KiB", 0, 3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The recorder is shared by the rows; without this the size message of the second row
        // would still be found in the third.
        m_prg.vecStatus.clear();
        FormatRequest req;
        req.kind = ExtKind::Ext4;
        req.nBlockSizeLog = c.nBlockSizeLog;
        req.nSectorCount = c.nSectors;
        std::string strDevice;
        ExtFormatParam param = CreateParam(req, c.nDisk, &strDevice);
        ExtFormatState st;
        st.pProgress = &m_prg;
        // Called directly and not through Run, which closes the channel itself and would hide a
        // handle left open after a refusal.
        EXPECT_FALSE(SetUpExtParameters(st, param));
        EXPECT_FALSE(st.channel.HasHandle());
        EXPECT_EQ(m_prg.SawStatus(L"error while trying to determine filesystem size"), c.bSizeText);
    }
}

// With the sector count left at its default, the size has to come from the device: 4 MiB in 1 KiB
// blocks is 4096. The empty label reaches the set-up as a null pointer, through CreateParam, and
// must end up as an empty string.
TEST_F(ExtSetUpTest, WholeDeviceWhenNoSectorCount)
{
    FormatRequest req;
    req.kind = ExtKind::Ext2;
    ExtFormatState st;
    ASSERT_TRUE(Run(req, &st));
    EXPECT_EQ(ext2fs_blocks_count(&st.tmpl), 4096u);
    EXPECT_TRUE(st.strLabel.empty());
}
