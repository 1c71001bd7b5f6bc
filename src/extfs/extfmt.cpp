// FormatExtFs: the classic make-file-system procedure over libext2fs, with
// our own parameters, status texts and error codes, and every transfer going
// through our device channel.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "extfs/extfmt.h"
#include "extfs/extio.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"

namespace {

constexpr uint32_t kZeroChunkBlocks = 8;

// 16 random bytes as a version-4 UUID.
void NewRandomUuid(uint8_t* pUuid)
{
    std::random_device rd;
    for (int i = 0; i < 16; i += 4) {
        uint32_t v = rd();
        std::memcpy(pUuid + i, &v, 4);
    }
    pUuid[6] = static_cast<uint8_t>((pUuid[6] & 0x0F) | 0x40);
    pUuid[8] = static_cast<uint8_t>((pUuid[8] & 0x3F) | 0x80);
}

// The library's own warnings go to our log, not to a console.
void LogLibraryMessage(const char* pszWho, long nCode, const char* pszFormat, va_list args)
{
    char szText[512] = {};
    if (pszFormat)
        std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    GetObjectLog()->Write("%s: libext2fs: %s: %s %s", ZX_LOC, pszWho ? pszWho : "", nCode ? error_message(nCode) : "",
                          szText);
}

int Percent(int nBase, int nSpan, uint64_t nDone, uint64_t nTotal)
{
    return nTotal ? static_cast<int>(nBase + nSpan * nDone / nTotal) : nBase + nSpan;
}

bool IsExt4Layout(const ext2_super_block* sb)
{
    const uint32_t kRoExt4 = EXT4_FEATURE_RO_COMPAT_HUGE_FILE | EXT4_FEATURE_RO_COMPAT_GDT_CSUM |
                             EXT4_FEATURE_RO_COMPAT_DIR_NLINK | EXT4_FEATURE_RO_COMPAT_EXTRA_ISIZE |
                             EXT4_FEATURE_RO_COMPAT_METADATA_CSUM;
    return (sb->s_feature_incompat & EXT4_FEATURE_INCOMPAT_FLEX_BG) || (sb->s_feature_ro_compat & kRoExt4);
}

// Zeroes nCount partition sectors from nFirst; the formatter ignores failures.
void ZapSectors(ExtFormatState& st, uint64_t nFirst, uint32_t nCount)
{
    const size_t nBytes = static_cast<size_t>(nCount) * st.nBytesPerSector;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[nBytes]());
    if (!buf) {
        st.pProgress->SetStatusText(L"Out of memory. ");
        return;
    }
    ExtStatus status = st.channel.WriteBytes(st.ByteBase() + nFirst * st.nBytesPerSector,
                                             static_cast<uint32_t>(nBytes), buf.get());
    if (!ExtSucceeded(status))
        GetObjectLog()->Write("%s: Failed to clear sectors %llu to %llu, status 0x%08X.", ZX_LOC,
                              static_cast<unsigned long long>(nFirst),
                              static_cast<unsigned long long>(nFirst + nCount - 1), static_cast<unsigned>(status));
}

// All ext4 metadata packed at the start of the volume: every block bitmap,
// then every inode bitmap, then every inode table, each search starting
// behind the block found last. A cancel stops early without failure.
bool PackedAllocateTables(ExtFormatState& st)
{
    ext2_filsys fs = st.fs;
    const dgrp_t nGroups = fs->group_desc_count;
    blk64_t goal = fs->super->s_first_data_block;
    for (dgrp_t i = 0; i < nGroups; ++i) {
        if (ext2fs_new_block2(fs, goal, nullptr, &goal))
            return false;
        ext2fs_block_alloc_stats2(fs, goal, +1);
        ext2fs_block_bitmap_loc_set(fs, i, goal);
        st.pProgress->SetPercent(Percent(5, 10, i + 1, nGroups));
        if (st.pProgress->IsAborted())
            return true;
    }
    for (dgrp_t i = 0; i < nGroups; ++i) {
        if (ext2fs_new_block2(fs, goal, nullptr, &goal))
            return false;
        ext2fs_block_alloc_stats2(fs, goal, +1);
        ext2fs_inode_bitmap_loc_set(fs, i, goal);
        st.pProgress->SetPercent(Percent(15, 10, i + 1, nGroups));
        if (st.pProgress->IsAborted())
            return true;
    }
    const blk64_t last = ext2fs_blocks_count(fs->super) - 1;
    for (dgrp_t i = 0; i < nGroups; ++i) {
        if (ext2fs_get_free_blocks2(fs, goal, last, fs->inode_blocks_per_group, fs->block_map, &goal))
            return false;
        ext2fs_block_alloc_stats_range(fs, goal, fs->inode_blocks_per_group, +1);
        ext2fs_inode_table_loc_set(fs, i, goal);
        ext2fs_group_desc_csum_set(fs, i);
        st.pProgress->SetPercent(Percent(25, 10, i + 1, nGroups));
        if (st.pProgress->IsAborted())
            return true;
    }
    return true;
}

// Block bitmaps, inode bitmaps and inode tables of every group. 0 or an error code.
int AllocateTables(ExtFormatState& st)
{
    ext2_filsys fs = st.fs;
    const dgrp_t nGroups = fs->group_desc_count;
    if (!st.bExt4) {
        for (dgrp_t i = 0; i < nGroups; ++i) {
            errcode_t err = ext2fs_allocate_group_table(fs, i, fs->block_map);
            if (err) {
                GetObjectLog()->Write("%s: Failed to place the tables of group %u, error %ld.", ZX_LOC,
                                      static_cast<unsigned>(i), static_cast<long>(err));
                return EXT_ERR_TABLES;
            }
            st.pProgress->SetPercent(Percent(5, 30, i + 1, nGroups));
            if (st.pProgress->IsAborted()) {
                GetObjectLog()->Write("%s: Cancelled while placing the group tables.", ZX_LOC);
                return EXT_ERR_TABLES;
            }
        }
        return 0;
    }
    if (st.bPacked) {
        if (!PackedAllocateTables(st)) {
            GetObjectLog()->Write("%s: No room for the packed group tables.", ZX_LOC);
            return EXT_ERR_TABLES;
        }
        return 0;
    }
    for (dgrp_t i = 0; i < nGroups; ++i) {
        st.pProgress->SetPercent(Percent(5, 30, i + 1, nGroups));
        if (st.pProgress->IsAborted())
            return 0;
        errcode_t err = ext2fs_allocate_group_table(fs, i, fs->block_map);
        if (err) {
            GetObjectLog()->Write("%s: Failed to place the tables of group %u, error %ld.", ZX_LOC,
                                  static_cast<unsigned>(i), static_cast<long>(err));
            return EXT_ERR_TABLES;
        }
    }
    return 0;
}

// Old signatures near the end of the volume (RAID superblocks and the like).
void WipeTail(ExtFormatState& st)
{
    const uint64_t nBlocks = ext2fs_blocks_count(st.fs->super);
    const uint64_t r = 65536 / st.nBlockSize;
    uint64_t s = nBlocks / r * r;
    if (s > r)
        s -= r;
    if (s > 0)
        ZeroBlocks(st, s, nBlocks - s);
}

// ext4: only the part of each inode table that holds inodes in use; the rest
// is initialised lazily. ext2/ext3: every inode table whole.
bool WriteInodeTables(ExtFormatState& st)
{
    ext2_filsys fs = st.fs;
    const dgrp_t nGroups = fs->group_desc_count;
    for (dgrp_t i = 0; i < nGroups; ++i) {
        const blk64_t blk = ext2fs_inode_table_loc(fs, i);
        if (st.bExt4) {
            const uint64_t nUsed = fs->super->s_inodes_per_group - ext2fs_bg_itable_unused(fs, i);
            const uint64_t nNum = (nUsed * EXT2_INODE_SIZE(fs->super) + st.nBlockSize - 1) / st.nBlockSize;
            if (nNum > 0) {
                blk64_t badBlk = 0;
                int nBadCount = 0;
                errcode_t err = ext2fs_zero_blocks2(fs, blk, static_cast<int>(nNum), &badBlk, &nBadCount);
                if (err) {
                    GetObjectLog()->Write("%s: Could not write %d blocks in inode table starting at %llu, error %ld.",
                                          ZX_LOC, nBadCount, static_cast<unsigned long long>(badBlk),
                                          static_cast<long>(err));
                    return false;
                }
            }
        } else if (!ZeroBlocks(st, blk, fs->inode_blocks_per_group)) {
            return false;
        }
        st.pProgress->SetPercent(Percent(35, 45, i + 1, nGroups));
        if (st.pProgress->IsAborted()) {
            GetObjectLog()->Write("%s: Cancelled while writing the inode tables.", ZX_LOC);
            return false;
        }
    }
    return true;
}

// Superblock and descriptors in every place that carries them, then the
// bitmaps. The copies are written with the valid-state bit cleared, as the
// library does; the primary keeps it.
bool WriteSuperblocks(ExtFormatState& st)
{
    ext2_filsys fs = st.fs;
    ext2_super_block* sb = fs->super;
    sb->s_wtime = static_cast<uint32_t>(std::time(nullptr));
    sb->s_block_group_nr = 0;
    for (dgrp_t i = 0; i < fs->group_desc_count; ++i)
        ext2fs_group_desc_csum_set(fs, i);
    ext2fs_superblock_csum_set(fs, sb);
    ExtStatus status = st.channel.WriteBytes(st.ByteBase() + SUPERBLOCK_OFFSET, SUPERBLOCK_SIZE, sb);
    if (!ExtSucceeded(status)) {
        GetObjectLog()->Write("%s: Failed to write the superblock, status 0x%08X.", ZX_LOC,
                              static_cast<unsigned>(status));
        return false;
    }

    const uint16_t nState = sb->s_state;
    sb->s_state &= static_cast<uint16_t>(~EXT2_VALID_FS);
    const blk64_t nOldDescBlocks = ext2fs_has_feature_meta_bg(sb) ? std::min<blk64_t>(sb->s_first_meta_bg, fs->desc_blocks)
                                                                  : fs->desc_blocks;
    const char* pDesc = reinterpret_cast<const char*>(fs->group_desc);
    bool bOk = true;
    for (dgrp_t i = 0; i < fs->group_desc_count && bOk; ++i) {
        blk64_t superBlk = 0, oldDescBlk = 0, newDescBlk = 0;
        ext2fs_super_and_bgd_loc2(fs, i, &superBlk, &oldDescBlk, &newDescBlk, nullptr);
        if (i > 0 && superBlk) {
            sb->s_block_group_nr = static_cast<uint16_t>(std::min<dgrp_t>(i, 65535));
            ext2fs_superblock_csum_set(fs, sb);
            if (io_channel_write_blk64(fs->io, superBlk, -SUPERBLOCK_SIZE, sb))
                bOk = false;
        }
        if (bOk && oldDescBlk && io_channel_write_blk64(fs->io, oldDescBlk, static_cast<int>(nOldDescBlocks), pDesc))
            bOk = false;
        if (bOk && newDescBlk) {
            const size_t nMetaBg = i / EXT2_DESC_PER_BLOCK(sb);
            if (io_channel_write_blk64(fs->io, newDescBlk, 1, pDesc + nMetaBg * fs->blocksize))
                bOk = false;
        }
        if (!bOk) {
            GetObjectLog()->Write("%s: Failed to write the superblock copy or descriptors of group %u.", ZX_LOC,
                                  static_cast<unsigned>(i));
            break;
        }
        if (st.pProgress->IsAborted()) {
            GetObjectLog()->Write("%s: Cancelled while writing the superblocks.", ZX_LOC);
            bOk = false;
            break;
        }
        st.pProgress->SetPercent(st.nJournalSize != 0 ? Percent(90, 10, i + 1, fs->group_desc_count)
                                                      : Percent(80, 20, i + 1, fs->group_desc_count));
    }
    sb->s_block_group_nr = 0;
    sb->s_state = nState;
    ext2fs_superblock_csum_set(fs, sb);
    if (!bOk)
        return false;
    errcode_t err = ext2fs_write_bitmaps(fs);
    if (err) {
        GetObjectLog()->Write("%s: Failed to write the bitmaps, error %ld.", ZX_LOC, static_cast<long>(err));
        return false;
    }
    return true;
}

// ext4 from the root directory to the journal. 0 or an error code.
int BuildExt4(ExtFormatState& st)
{
    ext2_filsys fs = st.fs;
    errcode_t err = ext2fs_mkdir(fs, EXT2_ROOT_INO, EXT2_ROOT_INO, nullptr);
    if (err) {
        st.pProgress->SetStatusText(L"while creating root dir");
        GetObjectLog()->Write("%s: while creating root dir, error %ld.", ZX_LOC, static_cast<long>(err));
        return EXT_ERR_METADATA;
    }
    if (!MakeLostAndFoundExt4(st))
        return EXT_ERR_METADATA;
    ReserveInodes(st, false);
    if (ext2fs_has_feature_resize_inode(fs->super)) {
        err = ext2fs_create_resize_inode(fs);
        if (err) {
            GetObjectLog()->Write("%s: Failed to reserve blocks for online resize, error %ld.", ZX_LOC,
                                  static_cast<long>(err));
            return EXT_ERR_METADATA;
        }
    }
    if (st.nJournalSize == -1) {
        const uint32_t nJournal = FigureJournalSize(ext2fs_blocks_count(fs->super));
        st.pProgress->SetStatusText(L"Create journal dev. ");
        // The packed layout puts the journal right behind the metadata, from
        // the first block on (block 0 itself is no block of a 1 KiB volume).
        const blk64_t goal = st.bPacked ? fs->super->s_first_data_block : st.nJournalGoal;
        err = ext2fs_add_journal_inode2(fs, nJournal, goal, EXT2_MKJOURNAL_NO_MNT_CHECK);
        if (err) {
            st.pProgress->SetStatusText(L"Create journal error !");
            GetObjectLog()->Write("%s: Failed to create a journal of %u blocks, error %ld.", ZX_LOC, nJournal,
                                  static_cast<long>(err));
            return EXT_ERR_JOURNAL;
        }
        st.pProgress->SetStatusText(L"Create journal dev ok. ");
    }
    return 0;
}

// ext2 and ext3 from the root directory to the journal. 0 or an error code.
int BuildExt23(ExtFormatState& st)
{
    if (!CreateRootDir(st) || !CreateLostAndFound(st))
        return EXT_ERR_METADATA;
    ReserveInodes(st, true);
    if (st.nJournalSize == -1) {
        const uint32_t nJournal = FigureJournalSize(ext2fs_blocks_count(st.fs->super));
        st.pProgress->SetStatusText(L"Create journal dev. ");
        ExtJournalLayout layout;
        if (!CreateExt3Journal(st, nJournal, &layout)) {
            st.pProgress->SetStatusText(L"Create journal error !");
            return EXT_ERR_JOURNAL;
        }
        st.pProgress->SetStatusText(L"Create journal dev ok. ");
        if (!WriteExt3JournalInode(st, layout))
            return EXT_ERR_JOURNAL_INODE;
    }
    return 0;
}

// The handle's last steps: dismount after success; after a failure release
// the lock we took; close what we opened.
void FinishDevice(ExtFormatState& st, const ExtFormatParam& param, bool bOk)
{
    if (!st.channel.HasHandle())
        return;
    if (bOk && !st.channel.IsFile())
        st.channel.DismountVolume();
    if (!param.bUseHandle) {
        if (!bOk && st.bLocked)
            st.channel.UnlockVolume();
        if (!param.bKeepOpen)
            st.channel.Close();
    }
}

// Every step after the set-up. 0 or an error code (-1: failed without one).
int RunFormat(ExtFormatState& st)
{
    IProgress* pPrg = st.pProgress;

    // A volume that stays mounted would be written under its file system's feet.
    if (!st.channel.IsFile()) {
        ExtStatus status = st.channel.LockVolume();
        if (!ExtSucceeded(status)) {
            GetObjectLog()->Write("%s: Failed to lock the volume, status 0x%08X; nothing was written.", ZX_LOC,
                                  static_cast<unsigned>(status));
            return EXT_ERR_LOCK;
        }
        st.bLocked = true;
    }

    pPrg->SetStatusText(L"Init super block. ");
    ExtIoPrepare(&st.channel, st.ByteBase());
    errcode_t err = ext2fs_initialize("zeltrix", EXT2_FLAG_64BITS, &st.tmpl, ExtIoManager(), &st.fs);
    ExtIoPrepare(nullptr, 0);
    if (err) {
        st.fs = nullptr;
        GetObjectLog()->Write("%s: The library refused the superblock, error %ld.", ZX_LOC, static_cast<long>(err));
        return EXT_ERR_INITIALIZE;
    }
    ext2_filsys fs = st.fs;
    ext2_super_block* sb = fs->super;
    if (FigureJournalSize(ext2fs_blocks_count(sb)) == 0) {
        pPrg->SetErrorCode(EXT_ERR_NO_JOURNAL_SIZE);
        pPrg->SetStatusText(L"Filesystem too small for a journal");
        GetObjectLog()->Write("%s: Filesystem too small for a journal (%llu blocks).", ZX_LOC,
                              static_cast<unsigned long long>(ext2fs_blocks_count(sb)));
        return EXT_ERR_TOO_SMALL;
    }
    if (IsExt4Layout(sb))
        sb->s_kbytes_written = 1;
    pPrg->SetStatusText(L"Init super block ok. ");

    // From here on the partition changes.
    ZapSectors(st, 2, 6);
    ZapSectors(st, 0, 2);

    NewRandomUuid(sb->s_uuid);
    if (st.bExt4) {
        uint8_t seed[16];
        NewRandomUuid(seed);
        std::memcpy(sb->s_hash_seed, seed, sizeof(seed));
        sb->s_def_hash_version = EXT2_HASH_HALF_MD4;
        sb->s_max_mnt_count = -1;
    } else {
        // Spread the forced checks of several volumes over different mounts.
        int nSum = 0;
        for (uint8_t b : sb->s_uuid)
            nSum += b;
        sb->s_max_mnt_count = static_cast<int16_t>(EXT2_DFL_MAX_MNT_COUNT + nSum % EXT2_DFL_MAX_MNT_COUNT);
    }
    sb->s_creator_os = EXT2_OS_LINUX;
    if (!st.strLabel.empty()) {
        std::memset(sb->s_volume_name, 0, sizeof(sb->s_volume_name));
        std::memcpy(sb->s_volume_name, st.strLabel.data(), std::min(st.strLabel.size(), sizeof(sb->s_volume_name)));
    }

    pPrg->SetStatusText(L"Allocate tables. ");
    int nCode = AllocateTables(st);
    if (nCode != 0)
        return nCode;
    pPrg->SetStatusText(L"Allocate tables ok. ");
    if (st.bExt4) {
        err = ext2fs_convert_subcluster_bitmap(fs, &fs->block_map);
        if (err) {
            pPrg->SetStatusText(L"while converting subcluster bitmap");
            GetObjectLog()->Write("%s: while converting subcluster bitmap, error %ld.", ZX_LOC, static_cast<long>(err));
            return -1;
        }
    }
    WipeTail(st);

    pPrg->SetStatusText(L"Write inode tables. ");
    if (!WriteInodeTables(st))
        return EXT_ERR_INODE_TABLES;
    if (st.bExt4)
        pPrg->SetStatusText(L"Write inode tables ok. ");
    nCode = st.bExt4 ? BuildExt4(st) : BuildExt23(st);
    if (nCode != 0)
        return nCode;

    pPrg->SetStatusText(L"Writing superblocks and filesystem accounting information .");
    if (!WriteSuperblocks(st)) {
        pPrg->SetStatusText(L"Write super block error !");
        return EXT_ERR_SUPERBLOCKS;
    }
    pPrg->SetStatusText(L"Writing superblocks and filesystem accounting information done!");
    return 0;
}

} // namespace

bool ZeroBlocks(ExtFormatState& st, uint64_t nFirst, uint64_t nCount)
{
    // Image disks make the range a hole in one request; elsewhere zeros are written.
    if (nCount > 0 && ExtSucceeded(st.channel.ZeroBytes(st.ByteBase() + nFirst * st.nBlockSize, nCount * st.nBlockSize)))
        return true;
    if (!st.zeroBuf) {
        st.zeroBuf.reset(new (std::nothrow) uint8_t[static_cast<size_t>(kZeroChunkBlocks) * st.nBlockSize]());
        if (!st.zeroBuf) {
            st.pProgress->SetStatusText(L"while allocating zeroizing buffer");
            GetObjectLog()->Write("%s: while allocating zeroizing buffer.", ZX_LOC);
            return false;
        }
    }
    while (nCount > 0) {
        const uint64_t n = std::min<uint64_t>(nCount, kZeroChunkBlocks);
        ExtStatus status = st.channel.WriteBytes(st.ByteBase() + nFirst * st.nBlockSize,
                                                 static_cast<uint32_t>(n * st.nBlockSize), st.zeroBuf.get());
        if (!ExtSucceeded(status)) {
            GetObjectLog()->Write("%s: Could not write %u blocks starting at block %llu, status 0x%08X.", ZX_LOC,
                                  static_cast<unsigned>(n), static_cast<unsigned long long>(nFirst),
                                  static_cast<unsigned>(status));
            return false;
        }
        nFirst += n;
        nCount -= n;
    }
    return true;
}

uint8_t FormatExtFs(const ExtFormatParam* pParam, IProgress* pProgress)
{
    if (!pProgress)
        return 0;
    if (!pParam) {
        pProgress->SetErrorCode(EXT_ERR_SETUP);
        return 0;
    }
    std::unique_ptr<ExtFormatState> pState(new (std::nothrow) ExtFormatState);
    if (!pState) {
        pProgress->SetErrorCode(EXT_ERR_SETUP);
        return 0;
    }
    ExtFormatState& st = *pState;
    st.pProgress = pProgress;
    st.nStartSector = pParam->nStartSector;
    st.nSectorCount = pParam->nSectorCount;

    if (!SetUpExtParameters(st, *pParam)) {
        pProgress->SetErrorCode(EXT_ERR_SETUP);
        FinishDevice(st, *pParam, false);
        return 0;
    }
    st.nBytesPerSector = st.channel.Geometry().BytesPerSector ? st.channel.Geometry().BytesPerSector : 512;

    initialize_ext2_error_table();
    auto pfnPreviousHook = set_com_err_hook(LogLibraryMessage);
    int nCode = RunFormat(st);
    if (nCode > 0)
        pProgress->SetErrorCode(nCode);
    if (st.fs) {
        ext2fs_free(st.fs);
        st.fs = nullptr;
    }
    // The library keeps its own zeroing buffer between calls; one format at a
    // time, so it is given back here.
    ext2fs_zero_blocks2(nullptr, 0, 0, nullptr, nullptr);
    set_com_err_hook(pfnPreviousHook);
    FinishDevice(st, *pParam, nCode == 0);
    return nCode == 0 ? 1 : 0;
}
