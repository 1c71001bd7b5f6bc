/*
 * Turns test requests into formatter parameters, prepares disk images with known bytes around the
 * volume, and reads finished volumes back through libext2fs over the ExtDiskChannel. Volumes are
 * opened through OpenVolume, which ties the channel to the library's I/O manager for one volume at
 * a time. The readers do not assert: they return facts with a list of problems, or a text that is
 * empty on success, and leave the verdict to the test. For a table row the image is made first,
 * then formatted from the row's request, and only then read. The progress recorder notes what the
 * formatter reports and can ask it to stop at a chosen text or poll.
 */
#include "exttest.h"

#include <cstdio>
#include <cstring>

#include "extfs/ext2lib.h"
#include "extfs/extchan.h"
#include "extfs/extio.h"
#include "testenv.h"

namespace exttest {

// The text is recorded before it is compared, so the one that triggers the abort is in the list
// too. A null text is stored as an empty one, and an empty strAbortAt switches the trigger off, so
// the two do not match by accident.
void RecordingProgress::SetStatusText(const wchar_t* pszText)
{
    vecStatus.push_back(pszText ? pszText : L"");
    if (!strAbortAt.empty() && vecStatus.back() == strAbortAt)
        RequestAbort();
    CProgress::SetStatusText(pszText);
}

// Keeps the reports in order, so a test can check that the percentage does not fall and ends at
// 100.
void RecordingProgress::SetPercent(int nPercent)
{
    vecPercent.push_back(nPercent);
    CProgress::SetPercent(nPercent);
}

void RecordingProgress::SetErrorCode(int nCode)
{
    vecCodes.push_back(nCode);
    CProgress::SetErrorCode(nCode);
}

// Counts polls from 1. With nAbortAtPoll at 3 the first two polls pass through to the base class,
// and the third and later ones return 1. Zero turns this off.
int RecordingProgress::IsAborted()
{
    ++nPolls;
    if (nAbortAtPoll > 0 && nPolls >= nAbortAtPoll)
        return 1;
    return CProgress::IsAborted();
}

// Matches a whole status text, not a part of one.
bool RecordingProgress::SawStatus(const std::wstring& strText) const
{
    for (const std::wstring& s : vecStatus)
        if (s == strText)
            return true;
    return false;
}

const char* KindName(ExtKind kind)
{
    switch (kind) {
    case ExtKind::Ext2:
        return "ext2";
    case ExtKind::Ext3:
        return "ext3";
    default:
        return "ext4";
    }
}

// The result borrows its strings: pszDevice points into *pDevice and pszLabel into req.strLabel.
// Both must outlive the parameters and stay unchanged meanwhile, so do not pass a temporary
// request.
ExtFormatParam CreateParam(const FormatRequest& req, uint32_t nDisk, std::string* pDevice)
{
    *pDevice = "\\Device\\Harddisk" + std::to_string(nDisk) + "\\Partition0";
    ExtFormatParam p;
    // Clears the fields not set below, so they do not hold stack garbage.
    std::memset(&p, 0, sizeof(p));
    p.hDisk = INVALID_HANDLE_VALUE;
    // Two flags carry the kind: ext2 is neither, ext3 is the journal alone, ext4 is both.
    p.bJournal = req.kind != ExtKind::Ext2;
    p.bExt4 = req.kind == ExtKind::Ext4;
    p.nBlockSizeLog = req.nBlockSizeLog;
    p.pszDevice = pDevice->c_str();
    // An empty label is passed as null, not as a pointer to an empty string.
    p.pszLabel = req.strLabel.empty() ? nullptr : req.strLabel.c_str();
    p.nDiskIndex = nDisk;
    p.nStartSector = req.nStartSector;
    p.nSectorCount = req.nSectorCount;
    return p;
}

// Prints the 16 bytes in stored order, without swapping. The text is 32 digits and 4 hyphens, 37
// bytes with its terminator, which fits the buffer.
std::string UuidText(const uint8_t* u)
{
    char sz[40];
    std::snprintf(sz, sizeof(sz), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
                  u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    return sz;
}

namespace {

// The volume opened through our channel; closed (without writing) on destruction.
class OpenVolume {
public:
    // On failure Fs() is null and Error() says why, so callers test Fs() before use. The device is
    // queried before the offset is worked out, because that needs the sector size: sector 2048 is
    // byte 1048576 with 512-byte sectors, but byte 8388608 with 4096-byte ones.
    OpenVolume(uint32_t nDisk, uint64_t nStartSector, bool bWrite)
    {
        std::string strDevice = "\\Device\\Harddisk" + std::to_string(nDisk) + "\\Partition0";
        if (!ExtSucceeded(m_channel.Open(strDevice.c_str())) || !ExtSucceeded(m_channel.QueryDeviceInfo())) {
            m_strError = "the disk does not open";
            return;
        }
        ExtIoPrepare(&m_channel, nStartSector * m_channel.Geometry().BytesPerSector);
        // The open call takes a name and an I/O manager but no channel, which is why the channel
        // and offset are handed over just before. The two zeros let the library use the primary
        // superblock and find the block size itself. EXT2_FLAG_64BITS lets it use the 64-bit
        // bitmaps.
        errcode_t err = ext2fs_open2("zxtest", nullptr, EXT2_FLAG_64BITS | (bWrite ? EXT2_FLAG_RW : 0), 0, 0,
                                     ExtIoManager(), &m_fs);
        // Done whether or not the open worked, so the pointer to this object's channel is not left
        // behind for a later open.
        ExtIoPrepare(nullptr, 0);
        if (err) {
            m_fs = nullptr;
            m_strError = "ext2fs_open2 error " + std::to_string(err);
        }
    }
    ~OpenVolume()
    {
        // The library's handle goes first, since freeing it also closes the I/O channel that sits
        // on m_channel.
        if (m_fs)
            ext2fs_free(m_fs);
        m_channel.Close();
    }
    // Writes everything back and closes; empty text on success.
    std::string Close()
    {
        // Needs an open volume. On success the library frees the handle itself; on failure the
        // handle is still ours and is freed here. m_fs becomes null both ways, so the destructor
        // does not free it twice. The disk channel stays open until then.
        errcode_t err = ext2fs_close2(m_fs, 0);
        if (err) {
            ext2fs_free(m_fs);
            m_fs = nullptr;
            return "ext2fs_close2 error " + std::to_string(err);
        }
        m_fs = nullptr;
        return std::string();
    }
    ext2_filsys Fs() const { return m_fs; }
    const std::string& Error() const { return m_strError; }

private:
    ExtDiskChannel m_channel;
    ext2_filsys m_fs = nullptr;
    std::string m_strError;
};

// The second term shifts the pattern as it goes on, since i * 7 alone repeats after 256 bytes.
// Byte 0 is 0 but byte 1024 is 4, so 1 KiB blocks that changed places show up in the comparison.
uint8_t PatternByte(uint32_t i)
{
    return static_cast<uint8_t>(i * 7 + i / 251);
}

// Recounts free blocks and inodes from the bitmaps and compares them with the group descriptors,
// then compares the sums with the superblock. The bitmaps must have been read before. Mismatches
// are added to the list and the check goes on, so one run shows them together.
void CheckCounts(ext2_filsys fs, VolumeFacts* pFacts)
{
    ext2_super_block* sb = fs->super;
    uint64_t nFreeBlocks = 0;
    uint64_t nFreeInodes = 0;
    for (dgrp_t g = 0; g < fs->group_desc_count; ++g) {
        blk64_t first = ext2fs_group_first_block2(fs, g);
        blk64_t last = ext2fs_group_last_block2(fs, g);
        uint64_t nFree = 0;
        for (blk64_t b = first; b <= last; ++b)
            if (!ext2fs_test_block_bitmap2(fs->block_map, b))
                ++nFree;
        if (nFree != ext2fs_bg_free_blocks_count(fs, g))
            pFacts->vecProblems.push_back("group " + std::to_string(g) + ": " + std::to_string(nFree) +
                                          " free blocks in the bitmap, descriptor says " +
                                          std::to_string(ext2fs_bg_free_blocks_count(fs, g)));
        nFreeBlocks += nFree;
        uint64_t nFreeIno = 0;
        // Inode numbers start at 1, so group g holds g * s_inodes_per_group + 1 onwards: with 256
        // per group, group 1 starts at inode 257.
        for (ext2_ino_t i = 1; i <= sb->s_inodes_per_group; ++i)
            if (!ext2fs_test_inode_bitmap2(fs->inode_map, g * sb->s_inodes_per_group + i))
                ++nFreeIno;
        if (nFreeIno != ext2fs_bg_free_inodes_count(fs, g))
            pFacts->vecProblems.push_back("group " + std::to_string(g) + ": " + std::to_string(nFreeIno) +
                                          " free inodes in the bitmap, descriptor says " +
                                          std::to_string(ext2fs_bg_free_inodes_count(fs, g)));
        nFreeInodes += nFreeIno;
        // Tests the two bitmap blocks and the first block of the inode table. The range comes
        // first in the condition, so the bitmap is not asked about a block outside the volume.
        for (blk64_t b : {ext2fs_block_bitmap_loc(fs, g), ext2fs_inode_bitmap_loc(fs, g), ext2fs_inode_table_loc(fs, g)})
            if (b < sb->s_first_data_block || b >= ext2fs_blocks_count(sb) || !ext2fs_test_block_bitmap2(fs->block_map, b))
                pFacts->vecProblems.push_back("group " + std::to_string(g) + ": table block " + std::to_string(b) +
                                              " outside the volume or not in use");
        // Volumes without descriptor checksums, such as the ext2 and ext3 ones here, skip this
        // test.
        if (ext2fs_has_group_desc_csum(fs) && !ext2fs_group_desc_csum_verify(fs, g))
            pFacts->vecProblems.push_back("group " + std::to_string(g) + ": descriptor checksum wrong");
    }
    if (nFreeBlocks != ext2fs_free_blocks_count(sb))
        pFacts->vecProblems.push_back("superblock free blocks " + std::to_string(ext2fs_free_blocks_count(sb)) +
                                      ", bitmaps " + std::to_string(nFreeBlocks));
    if (nFreeInodes != sb->s_free_inodes_count)
        pFacts->vecProblems.push_back("superblock free inodes " + std::to_string(sb->s_free_inodes_count) +
                                      ", bitmaps " + std::to_string(nFreeInodes));
}

// Starts at group 1, as group 0 holds the primary superblock the volume was opened with. With
// sparse_super just some groups carry a copy, and the library says which.
void CheckBackups(ext2_filsys fs, VolumeFacts* pFacts)
{
    std::vector<uint8_t> buf(SUPERBLOCK_SIZE);
    for (dgrp_t g = 1; g < fs->group_desc_count; ++g) {
        if (!ext2fs_bg_has_super(fs, g))
            continue;
        blk64_t blk = ext2fs_group_first_block2(fs, g);
        // A negative count asks for that many bytes instead of blocks. A backup starts at the
        // first byte of its group's first block, whatever the block size.
        if (io_channel_read_blk64(fs->io, blk, -SUPERBLOCK_SIZE, buf.data())) {
            pFacts->vecProblems.push_back("backup superblock of group " + std::to_string(g) + " unreadable");
            continue;
        }
        ext2_super_block copy;
        std::memcpy(&copy, buf.data(), sizeof(copy));
        // The copy must describe the same volume, except that s_block_group_nr holds the number of
        // its own group and is compared with g. Free counts are left out of the comparison.
        if (copy.s_magic != EXT2_SUPER_MAGIC || copy.s_blocks_count != fs->super->s_blocks_count ||
            copy.s_feature_incompat != fs->super->s_feature_incompat ||
            std::memcmp(copy.s_uuid, fs->super->s_uuid, 16) != 0 || copy.s_block_group_nr != g)
            pFacts->vecProblems.push_back("backup superblock of group " + std::to_string(g) + " differs");
    }
}

} // namespace

// Opens the volume read-only and gathers facts in stages. If the open fails, bOpened stays unset
// and the reason is the one problem listed; if the bitmaps fail, the superblock facts are filled
// in but the later ones keep their defaults. A caller must therefore look at vecProblems as well
// as bOpened.
VolumeFacts ReadVolume(uint32_t nDisk, uint64_t nStartSector)
{
    VolumeFacts f;
    OpenVolume vol(nDisk, nStartSector, false);
    ext2_filsys fs = vol.Fs();
    if (!fs) {
        f.vecProblems.push_back(vol.Error());
        return f;
    }
    f.bOpened = true;
    ext2_super_block* sb = fs->super;
    f.nCompat = sb->s_feature_compat;
    f.nIncompat = sb->s_feature_incompat;
    f.nRoCompat = sb->s_feature_ro_compat;
    // The name field has 16 bytes and no terminator when it is full, as with the label
    // "ExactlySixteenBy", so the length is bounded by the field.
    f.strLabel.assign(reinterpret_cast<const char*>(sb->s_volume_name),
                      strnlen(reinterpret_cast<const char*>(sb->s_volume_name), sizeof(sb->s_volume_name)));
    std::memcpy(f.uuid, sb->s_uuid, 16);
    f.nBlockSize = fs->blocksize;
    f.nInodeSize = EXT2_INODE_SIZE(sb);
    f.nBlocks = ext2fs_blocks_count(sb);
    f.nReservedBlocks = ext2fs_r_blocks_count(sb);
    f.nInodes = sb->s_inodes_count;
    f.nMaxMountCount = sb->s_max_mnt_count;
    f.nDefHashVersion = sb->s_def_hash_version;
    // The flag is only ever cleared here; one word that is not zero is enough.
    for (uint32_t w : sb->s_hash_seed)
        if (w)
            f.bHashSeedZero = false;
    f.nLogGroupsPerFlex = sb->s_log_groups_per_flex;
    f.nCreatorOs = sb->s_creator_os;
    f.nGroup0InodeTable = ext2fs_inode_table_loc(fs, 0);

    // Opening a volume does not load its bitmaps, and CheckCounts reads them.
    errcode_t err = ext2fs_read_bitmaps(fs);
    if (err) {
        f.vecProblems.push_back("bitmaps unreadable, error " + std::to_string(err));
        return f;
    }
    CheckCounts(fs, &f);
    CheckBackups(fs, &f);

    struct ext2_inode inode;
    if (ext2fs_read_inode(fs, EXT2_ROOT_INO, &inode) == 0)
        f.nRootMode = inode.i_mode;
    ext2_ino_t lf = 0;
    if (ext2fs_lookup(fs, EXT2_ROOT_INO, "lost+found", 10, nullptr, &lf) == 0 &&
        ext2fs_read_inode(fs, lf, &inode) == 0) {
        f.nLostFoundMode = inode.i_mode;
        f.nLostFoundSize = EXT2_I_SIZE(&inode);
    } else {
        f.vecProblems.push_back("no lost+found");
    }
    f.nJournalInum = sb->s_journal_inum;
    // Inode number 0 means there is no journal inode, and the journal facts keep their defaults.
    if (f.nJournalInum != 0 && ext2fs_read_inode(fs, f.nJournalInum, &inode) == 0) {
        f.nJournalBytes = EXT2_I_SIZE(&inode);
        blk64_t phys = 0;
        std::vector<uint8_t> block(fs->blocksize);
        // Maps the journal's logical block 0 to its place on the volume; a physical block of 0
        // would mean a hole.
        if (ext2fs_bmap2(fs, f.nJournalInum, &inode, nullptr, 0, 0, nullptr, &phys) == 0 && phys != 0 &&
            io_channel_read_blk64(fs->io, phys, 1, block.data()) == 0) {
            // The journal superblock is big-endian, unlike the rest of the file system, so its
            // fields are put together byte by byte: the magic at offset 0 and the length in blocks
            // at offset 16.
            auto be32 = [&](size_t o) {
                return (uint32_t(block[o]) << 24) | (uint32_t(block[o + 1]) << 16) | (uint32_t(block[o + 2]) << 8) |
                       block[o + 3];
            };
            f.nJournalMagic = be32(0);
            f.nJournalMaxLen = be32(16);
        }
    }
    return f;
}

// Writes a file in one session and reads it in a second one, so the bytes compared come from the
// disk and not from the library's memory. The inner scope makes sure the first volume is gone
// before the second opens. Returns an empty text on success, otherwise the step that failed.
std::string WriteAndReadBackFile(uint32_t nDisk, uint64_t nStartSector, const std::string& strName, uint32_t nBytes)
{
    std::vector<uint8_t> data(nBytes);
    for (uint32_t i = 0; i < nBytes; ++i)
        data[i] = PatternByte(i);
    {
        OpenVolume vol(nDisk, nStartSector, true);
        ext2_filsys fs = vol.Fs();
        if (!fs)
            return vol.Error();
        // Finding free inodes and blocks needs the bitmaps in memory.
        if (errcode_t err = ext2fs_read_bitmaps(fs))
            return "read_bitmaps error " + std::to_string(err);
        ext2_ino_t ino = 0;
        // This only finds a free inode; it is marked as used further down by
        // ext2fs_inode_alloc_stats2.
        if (errcode_t err = ext2fs_new_inode(fs, EXT2_ROOT_INO, LINUX_S_IFREG | 0644, nullptr, &ino))
            return "new_inode error " + std::to_string(err);
        errcode_t err = ext2fs_link(fs, EXT2_ROOT_INO, strName.c_str(), ino, EXT2_FT_REG_FILE);
        // Linking does not enlarge a directory, so a full root gets one more block and one more
        // try.
        if (err == EXT2_ET_DIR_NO_SPACE && ext2fs_expand_dir(fs, EXT2_ROOT_INO) == 0)
            err = ext2fs_link(fs, EXT2_ROOT_INO, strName.c_str(), ino, EXT2_FT_REG_FILE);
        if (err)
            return "link error " + std::to_string(err);
        // Marks the inode as used in the bitmap and lowers the free counts. The last argument is 0
        // because the inode is not a directory. Without this step the count checks and e2fsck
        // would find a linked inode that is still free.
        ext2fs_inode_alloc_stats2(fs, ino, +1, 0);
        struct ext2_inode inode;
        std::memset(&inode, 0, sizeof(inode));
        inode.i_mode = LINUX_S_IFREG | 0644;
        inode.i_links_count = 1;
        inode.i_atime = inode.i_ctime = inode.i_mtime = static_cast<uint32_t>(time(nullptr));
        // Opening an extent handle on an inode with an empty block map writes an extent header
        // into it and sets its extents flag. It therefore comes after the memset and before the
        // inode is written. Without extents the zeroed map serves as an empty list of block
        // pointers.
        if (ext2fs_has_feature_extents(fs->super)) {
            ext2_extent_handle_t handle = nullptr;
            if ((err = ext2fs_extent_open2(fs, ino, &inode, &handle)))
                return "extent_open2 error " + std::to_string(err);
            ext2fs_extent_free(handle);
        }
        if ((err = ext2fs_write_new_inode(fs, ino, &inode)))
            return "write_new_inode error " + std::to_string(err);
        ext2_file_t file = nullptr;
        if ((err = ext2fs_file_open(fs, ino, EXT2_FILE_WRITE, &file)))
            return "file_open error " + std::to_string(err);
        uint32_t nDone = 0;
        // A call may take less than it was offered, so the rest is offered again from nDone.
        while (nDone < nBytes && err == 0) {
            unsigned int nWritten = 0;
            err = ext2fs_file_write(file, data.data() + nDone, nBytes - nDone, &nWritten);
            nDone += nWritten;
        }
        // Closing flushes the block still held in the file's buffer, so its error counts as a
        // write error; an earlier error is reported first.
        errcode_t errClose = ext2fs_file_close(file);
        if (err || errClose)
            return "file_write error " + std::to_string(err ? err : errClose);
        // Closed explicitly because the destructor discards unsaved metadata and could not report
        // a failure.
        std::string strClose = vol.Close();
        if (!strClose.empty())
            return strClose;
    }
    OpenVolume vol(nDisk, nStartSector, false);
    ext2_filsys fs = vol.Fs();
    if (!fs)
        return "reopen: " + vol.Error();
    ext2_ino_t ino = 0;
    if (errcode_t err = ext2fs_namei(fs, EXT2_ROOT_INO, EXT2_ROOT_INO, strName.c_str(), &ino))
        return "namei error " + std::to_string(err);
    ext2_file_t file = nullptr;
    if (errcode_t err = ext2fs_file_open(fs, ino, 0, &file))
        return "file_open (read) error " + std::to_string(err);
    // The 16 spare bytes reveal a file that came back too long: for 200000 bytes written, up to
    // 200016 can be read.
    std::vector<uint8_t> back(nBytes + 16);
    uint32_t nGot = 0;
    errcode_t err = 0;
    for (;;) {
        unsigned int n = 0;
        err = ext2fs_file_read(file, back.data() + nGot, static_cast<unsigned>(back.size() - nGot), &n);
        if (err || n == 0)
            break;
        nGot += n;
    }
    ext2fs_file_close(file);
    if (err)
        return "file_read error " + std::to_string(err);
    // Cut to what was read, so a wrong length fails the comparison as well as wrong bytes do.
    back.resize(nGot);
    if (back != data)
        return "the file read back differs (" + std::to_string(nGot) + " of " + std::to_string(nBytes) + " bytes)";
    return std::string();
}

// The list is built once and lives until the program ends, so the reference stays valid. Starts
// and sizes must be multiples of the row's sector size, as RowRequest divides by it. The 2 MiB
// rows have 2048 blocks of 1 KiB, the smallest count for which the journal table expects a
// journal.
const std::vector<TableRow>& FormatTable()
{
    constexpr uint64_t kMiB = 1024 * 1024;
    static const std::vector<TableRow> s_rows = {
        {"ext2-min-512", ExtKind::Ext2, 512, 0, 0, 2 * kMiB, "tiny"},
        {"ext3-min-512", ExtKind::Ext3, 512, 0, 0, 2 * kMiB, ""},
        {"ext4-min-512", ExtKind::Ext4, 512, 0, 0, 2 * kMiB, "tiny4"},
        {"ext2-min-4k", ExtKind::Ext2, 4096, 0, 64 * 1024, 2 * kMiB, ""},
        {"ext3-min-4k", ExtKind::Ext3, 4096, 0, 64 * 1024, 2 * kMiB, "j"},
        {"ext4-min-4k", ExtKind::Ext4, 4096, 0, 64 * 1024, 2 * kMiB, ""},
        {"ext2-2k-4k", ExtKind::Ext2, 4096, 1, kMiB, 64 * kMiB, "two-k"},
        {"ext3-2k-512", ExtKind::Ext3, 512, 1, kMiB, 64 * kMiB, "two-k"},
        {"ext4-2k-4k", ExtKind::Ext4, 4096, 1, kMiB, 64 * kMiB, "two-k"},
        {"ext2-100m-512", ExtKind::Ext2, 512, 0, kMiB, 100 * kMiB, "hundred"},
        {"ext3-100m-4k", ExtKind::Ext3, 4096, 0, kMiB, 100 * kMiB, "hundred"},
        {"ext4-100m-512", ExtKind::Ext4, 512, 0, kMiB, 100 * kMiB, "hundred"},
        {"ext2-1g-4k", ExtKind::Ext2, 4096, 2, kMiB, 1024 * kMiB, "gig"},
        {"ext3-1g-512", ExtKind::Ext3, 512, 2, kMiB, 1024 * kMiB, "gig"},
        {"ext4-1g-4k", ExtKind::Ext4, 4096, 2, kMiB, 1024 * kMiB, "gig"},
        {"ext3-3g-512", ExtKind::Ext3, 512, 2, 2 * kMiB, 3072 * kMiB, "three gig ext3"},
        {"ext4-4g-4k", ExtKind::Ext4, 4096, 2, kMiB, 4096 * kMiB, "ExactlySixteenBy"},
    };
    return s_rows;
}

// The seed shifts the whole pattern: seed 1 gives 1, 14, 27 and seed 2 gives 2, 15, 28. The two
// areas differ at each position, so one cannot pass for the other.
std::vector<uint8_t> GuardBytes(uint8_t nSeed)
{
    std::vector<uint8_t> v(kGuardBytes);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint8_t>(nSeed + i * 13);
    return v;
}

// The image is longer than the volume by one guard area, so a write past the volume's end lands in
// known bytes. Make it before formatting; the test compares the guards afterwards.
void MakeRowImage(const TableRow& row, const fs::path& img)
{
    zxtest::MakeSparseFile(img, row.nStartBytes + row.nVolumeBytes + kGuardBytes);
    const std::vector<uint8_t> before = GuardBytes(1), after = GuardBytes(2);
    // Rows that start at byte 0 have no room in front, and the unsigned subtraction would wrap
    // round.
    if (row.nStartBytes >= kGuardBytes)
        zxtest::WriteAt(img, row.nStartBytes - kGuardBytes, before.data(), before.size());
    zxtest::WriteAt(img, row.nStartBytes + row.nVolumeBytes, after.data(), after.size());
}

// Sectors are counted in the row's own sector size: 2 MiB is 4096 sectors of 512 bytes but 512
// sectors of 4096.
FormatRequest RowRequest(const TableRow& row)
{
    FormatRequest req;
    req.kind = row.kind;
    req.nBlockSizeLog = row.nBlockSizeLog;
    req.nStartSector = row.nStartBytes / row.nSectorSize;
    req.nSectorCount = row.nVolumeBytes / row.nSectorSize;
    req.strLabel = row.pszLabel;
    return req;
}

} // namespace exttest
