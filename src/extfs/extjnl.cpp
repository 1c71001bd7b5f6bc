// The ext3 journal: an inode-8 file mapped by block pointers, whose first
// block holds the journal superblock and whose other blocks stay as they are
// (an empty journal is never replayed).
#include <algorithm>
#include <cstring>
#include <vector>

#include "extfs/extfmt.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "ondisk/lebytes.h"

namespace {

// Journal superblock (JBD2), big-endian fields:
//   0 magic, 4 block type, 8 header sequence, 12 block size, 16 blocks in the
//   journal, 20 first log block, 24 first expected sequence, 28 start of the
//   log (0: clean), 32 errno, 36/40/44 feature sets, 48 UUID (16 bytes),
//   64 number of file systems sharing the journal.
constexpr size_t kJsbMagic = 0;
constexpr size_t kJsbBlockType = 4;
constexpr size_t kJsbBlockSize = 12;
constexpr size_t kJsbMaxLen = 16;
constexpr size_t kJsbFirst = 20;
constexpr size_t kJsbSequence = 24;
constexpr size_t kJsbUuid = 48;
constexpr size_t kJsbUsers = 64;
constexpr uint32_t kJbd2Magic = 0xC03B3998u;
constexpr uint32_t kJbd2SuperblockV2 = 4;

void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

class JournalBuilder {
public:
    JournalBuilder(ExtFormatState& st, ExtJournalLayout* pLayout)
        : m_st(st), m_fs(st.fs), m_nPerBlock(st.nBlockSize / 4), m_pLayout(pLayout),
          m_goal(st.fs->super->s_first_data_block), m_ind(st.nBlockSize), m_dind(st.nBlockSize), m_ptr(st.nBlockSize)
    {
    }

    bool Build(uint32_t nCount)
    {
        const uint64_t p = m_nPerBlock;
        for (uint64_t k = 0; k < nCount; ++k) {
            uint32_t nData = 0;
            if (k < EXT2_NDIR_BLOCKS) {
                if (!Take(&nData))
                    return false;
                m_pLayout->aBlock[k] = nData;
            } else if (k < EXT2_NDIR_BLOCKS + p) {
                if (k == EXT2_NDIR_BLOCKS && !Take(&m_pLayout->aBlock[EXT2_IND_BLOCK]))
                    return false;
                if (!Take(&nData))
                    return false;
                PutLe32(&m_ind[(k - EXT2_NDIR_BLOCKS) * 4], nData);
            } else {
                const uint64_t j = k - EXT2_NDIR_BLOCKS - p;
                if (j == 0 && !Take(&m_pLayout->aBlock[EXT2_DIND_BLOCK]))
                    return false;
                if (j % p == 0) {
                    if (!Take(&m_nPtrBlock))
                        return false;
                    PutLe32(&m_dind[(j / p) * 4], m_nPtrBlock);
                }
                if (!Take(&nData))
                    return false;
                PutLe32(&m_ptr[(j % p) * 4], nData);
                if ((j % p == p - 1 || k + 1 == nCount) && !WritePointerBlock(m_nPtrBlock, m_ptr))
                    return false;
                m_st.pProgress->SetPercent(static_cast<int>(80 + 10 * k / nCount));
                if (m_st.pProgress->IsAborted()) {
                    GetObjectLog()->Write("%s: Cancelled while creating the journal.", ZX_LOC);
                    return false;
                }
            }
            if (k == 0 && !WriteJournalSuperblock(nData, nCount))
                return false;
        }
        if (m_pLayout->aBlock[EXT2_IND_BLOCK] && !WritePointerBlock(m_pLayout->aBlock[EXT2_IND_BLOCK], m_ind))
            return false;
        if (m_pLayout->aBlock[EXT2_DIND_BLOCK] && !WritePointerBlock(m_pLayout->aBlock[EXT2_DIND_BLOCK], m_dind))
            return false;
        m_pLayout->nDataBlocks = nCount;
        return true;
    }

private:
    // The next free block after the last one taken, counted out of its group.
    bool Take(uint32_t* pBlock)
    {
        blk64_t blk = 0;
        errcode_t err = ext2fs_new_block2(m_fs, m_goal, nullptr, &blk);
        if (err || blk > 0xFFFFFFFFull) {
            GetObjectLog()->Write("%s: No free block for the journal, error %ld.", ZX_LOC, static_cast<long>(err));
            return false;
        }
        ext2fs_block_alloc_stats2(m_fs, blk, +1);
        m_goal = blk;
        *pBlock = static_cast<uint32_t>(blk);
        ++m_pLayout->nTotalBlocks;
        return true;
    }

    bool WritePointerBlock(uint32_t nBlock, std::vector<uint8_t>& buf)
    {
        errcode_t err = io_channel_write_blk64(m_fs->io, nBlock, 1, buf.data());
        if (err) {
            GetObjectLog()->Write("%s: Failed to write journal pointer block %u, error %ld.", ZX_LOC, nBlock,
                                  static_cast<long>(err));
            return false;
        }
        std::fill(buf.begin(), buf.end(), 0);
        return true;
    }

    bool WriteJournalSuperblock(uint32_t nBlock, uint32_t nCount)
    {
        std::vector<uint8_t> jsb(m_st.nBlockSize, 0);
        PutBe32(&jsb[kJsbMagic], kJbd2Magic);
        PutBe32(&jsb[kJsbBlockType], kJbd2SuperblockV2);
        PutBe32(&jsb[kJsbBlockSize], m_st.nBlockSize);
        PutBe32(&jsb[kJsbMaxLen], nCount);
        PutBe32(&jsb[kJsbFirst], 1);
        PutBe32(&jsb[kJsbSequence], 1);
        std::memcpy(&jsb[kJsbUuid], m_fs->super->s_uuid, 16);
        PutBe32(&jsb[kJsbUsers], 1);
        errcode_t err = io_channel_write_blk64(m_fs->io, nBlock, 1, jsb.data());
        if (err) {
            GetObjectLog()->Write("%s: Failed to write the journal superblock, error %ld.", ZX_LOC,
                                  static_cast<long>(err));
            return false;
        }
        return true;
    }

    ExtFormatState& m_st;
    ext2_filsys m_fs;
    uint32_t m_nPerBlock;
    ExtJournalLayout* m_pLayout;
    blk64_t m_goal;
    uint32_t m_nPtrBlock = 0;
    std::vector<uint8_t> m_ind;
    std::vector<uint8_t> m_dind;
    std::vector<uint8_t> m_ptr;
};

} // namespace

bool CreateExt3Journal(ExtFormatState& st, uint32_t nCount, ExtJournalLayout* pLayout)
{
    *pLayout = ExtJournalLayout();
    const uint64_t p = st.nBlockSize / 4;
    // Direct, indirect and double-indirect blocks map the journal; a journal
    // that would need a triple-indirect block is refused.
    if (nCount == 0 || nCount > EXT2_NDIR_BLOCKS + p + p * p) {
        GetObjectLog()->Write("%s: A journal of %u blocks of %u bytes does not fit a double-indirect map.", ZX_LOC,
                              nCount, st.nBlockSize);
        return false;
    }
    JournalBuilder builder(st, pLayout);
    if (!builder.Build(nCount))
        return false;
    if (TotalBlocksToDataBlocks(pLayout->nTotalBlocks, st.nBlockSize) != nCount) {
        GetObjectLog()->Write("%s: The journal map holds %u blocks for %u data blocks.", ZX_LOC, pLayout->nTotalBlocks,
                              nCount);
        return false;
    }
    return true;
}

bool WriteExt3JournalInode(ExtFormatState& st, const ExtJournalLayout& layout)
{
    ext2_filsys fs = st.fs;
    ext2_super_block* sb = fs->super;
    const uint64_t nBytes = static_cast<uint64_t>(layout.nDataBlocks) * st.nBlockSize;
    sb->s_jnl_backup_type = EXT3_JNL_BACKUP_BLOCKS;
    std::memset(sb->s_jnl_blocks, 0, sizeof(sb->s_jnl_blocks));
    std::memcpy(sb->s_jnl_blocks, layout.aBlock, sizeof(layout.aBlock));
    sb->s_jnl_blocks[15] = static_cast<uint32_t>(nBytes >> 32);
    sb->s_jnl_blocks[16] = static_cast<uint32_t>(nBytes);
    sb->s_feature_compat |= EXT3_FEATURE_COMPAT_HAS_JOURNAL;
    sb->s_journal_inum = EXT2_JOURNAL_INO;
    ext2fs_mark_super_dirty(fs);

    struct ext2_inode inode;
    std::memset(&inode, 0, sizeof(inode));
    inode.i_mode = LINUX_S_IFREG | 0600;
    inode.i_links_count = 1;
    inode.i_size = static_cast<uint32_t>(nBytes);
    inode.i_size_high = static_cast<uint32_t>(nBytes >> 32);
    inode.i_blocks = static_cast<uint32_t>(static_cast<uint64_t>(layout.nTotalBlocks) * (st.nBlockSize / 512));
    std::memcpy(inode.i_block, layout.aBlock, sizeof(layout.aBlock));
    errcode_t err = ext2fs_write_inode(fs, EXT2_JOURNAL_INO, &inode);
    if (err) {
        GetObjectLog()->Write("%s: Failed to write the journal inode, error %ld.", ZX_LOC, static_cast<long>(err));
        return false;
    }
    return true;
}
