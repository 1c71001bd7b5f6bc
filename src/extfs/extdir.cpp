// The ext formatter's directories and reserved inodes: the root directory,
// lost+found grown so that e2fsck can reconnect files without allocating,
// inodes 3 to 10 and the bad-blocks inode.
#include <cstring>

#include "extfs/extfmt.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"

namespace {

constexpr char kLostFound[] = "lost+found";
constexpr uint64_t kLostFoundMinBytes = 16384;

bool LookUpLostFound(ExtFormatState& st, ext2_ino_t* pIno)
{
    errcode_t err = ext2fs_lookup(st.fs, EXT2_ROOT_INO, kLostFound, sizeof(kLostFound) - 1, nullptr, pIno);
    if (err) {
        st.pProgress->SetStatusText(L"while creating /lost+found.");
        GetObjectLog()->Write("%s: lost+found not found after creating it, error %ld.", ZX_LOC,
                              static_cast<long>(err));
        return false;
    }
    return true;
}

bool MakeLostFoundDir(ExtFormatState& st)
{
    st.fs->umask = kLostFoundUmask;
    errcode_t err = ext2fs_mkdir(st.fs, EXT2_ROOT_INO, 0, kLostFound);
    if (err) {
        st.pProgress->SetStatusText(L"while creating /lost+found.");
        GetObjectLog()->Write("%s: while creating /lost+found, error %ld.", ZX_LOC, static_cast<long>(err));
        return false;
    }
    return true;
}

bool ExpandLostFound(ExtFormatState& st, ext2_ino_t ino)
{
    errcode_t err = ext2fs_expand_dir(st.fs, ino);
    if (err == 0)
        return true;
    if (err == EXT2_ET_BLOCK_ALLOC_FAIL)
        st.pProgress->SetStatusText(L"create_lost_and_found: error alloc block.");
    else
        st.pProgress->SetStatusText(L"errors when expanding /lost+found.");
    GetObjectLog()->Write("%s: Failed to grow /lost+found, error %ld.", ZX_LOC, static_cast<long>(err));
    return false;
}

} // namespace

bool CreateRootDir(ExtFormatState& st)
{
    ext2_filsys fs = st.fs;
    fs->umask = kExtRootUmask;
    errcode_t err = ext2fs_mkdir(fs, EXT2_ROOT_INO, EXT2_ROOT_INO, nullptr);
    if (err) {
        st.pProgress->SetStatusText(L"while creating root dir");
        GetObjectLog()->Write("%s: while creating root dir, error %ld.", ZX_LOC, static_cast<long>(err));
        return false;
    }
    struct ext2_inode inode;
    err = ext2fs_read_inode(fs, EXT2_ROOT_INO, &inode);
    if (err == 0) {
        inode.i_uid = 0;
        inode.i_gid = 0;
        ext2fs_set_i_uid_high(inode, 0);
        ext2fs_set_i_gid_high(inode, 0);
        err = ext2fs_write_inode(fs, EXT2_ROOT_INO, &inode);
    }
    if (err) {
        st.pProgress->SetStatusText(L"while setting root inode ownership");
        GetObjectLog()->Write("%s: while setting root inode ownership, error %ld.", ZX_LOC, static_cast<long>(err));
        return false;
    }
    return true;
}

// ext2/ext3: grown one block at a time while it holds at most 16383 bytes
// (16 blocks of 1 KiB, 4 of 4 KiB).
bool CreateLostAndFound(ExtFormatState& st)
{
    ext2_ino_t ino = 0;
    if (!MakeLostFoundDir(st) || !LookUpLostFound(st, &ino))
        return false;
    for (;;) {
        struct ext2_inode inode;
        errcode_t err = ext2fs_read_inode(st.fs, ino, &inode);
        if (err) {
            st.pProgress->SetStatusText(L"errors when expanding /lost+found.");
            GetObjectLog()->Write("%s: Failed to read the lost+found inode, error %ld.", ZX_LOC,
                                  static_cast<long>(err));
            return false;
        }
        if (EXT2_I_SIZE(&inode) >= kLostFoundMinBytes)
            return true;
        if (!ExpandLostFound(st, ino))
            return false;
    }
}

// ext4: grown like mke2fs grows it: up to 16 KiB, at least two blocks, and
// never beyond the twelve direct blocks.
bool MakeLostAndFoundExt4(ExtFormatState& st)
{
    ext2_ino_t ino = 0;
    if (!MakeLostFoundDir(st) || !LookUpLostFound(st, &ino))
        return false;
    uint64_t nSize = 0;
    for (int i = 1; i < EXT2_NDIR_BLOCKS; ++i) {
        nSize += st.nBlockSize;
        if (nSize >= kLostFoundMinBytes && nSize >= 2ull * st.nBlockSize)
            break;
        if (!ExpandLostFound(st, ino))
            return false;
    }
    return true;
}

void ReserveInodes(ExtFormatState& st, bool bWriteBadBlocksInode)
{
    ext2_filsys fs = st.fs;
    for (ext2_ino_t i = EXT2_ROOT_INO + 1; i < EXT2_FIRST_INODE(fs->super); ++i)
        ext2fs_inode_alloc_stats2(fs, i, +1, 0);
    ext2fs_inode_alloc_stats2(fs, EXT2_BAD_INO, +1, 0);
    ext2fs_mark_ib_dirty(fs);
    if (bWriteBadBlocksInode) {
        // An empty bad-blocks list: inode 1 written with no blocks.
        errcode_t err = ext2fs_update_bb_inode(fs, nullptr);
        if (err)
            GetObjectLog()->Write("%s: Failed to write the bad-blocks inode, error %ld.", ZX_LOC,
                                  static_cast<long>(err));
    }
}
