// The ext formatter's parameters: the fs-type and journal-size tables and the
// superblock template handed to ext2fs_initialize.
#include <cstring>

#include "extfs/extfmt.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"

const ExtFsTypeRow ExtFsTypeDefaults[7] = {
    {"default", 0, 4096, 8192},   {"default", 512, 1024, 4096}, {"default", 3, 1024, 8192},
    {"journal", 0, 4096, 8192},   {"news", 0, 4096, 4096},      {"largefile", 0, 4096, 1048576},
    {"largefile4", 0, 4096, 4194304},
};

uint32_t ApplyFsTypeDefaults(const char* pszType, uint64_t nBlocks, uint32_t nBlockSize)
{
    const uint64_t nMiB = nBlocks * (nBlockSize / 1024) / 1024;
    uint32_t nRatio = 0;
    for (const ExtFsTypeRow& row : ExtFsTypeDefaults) {
        bool bType = std::strcmp(row.pszType, pszType) == 0 || std::strcmp(row.pszType, "default") == 0;
        if (bType && (row.nSizeLimitMiB == 0 || row.nSizeLimitMiB >= nMiB))
            nRatio = row.nInodeRatio;
    }
    return nRatio;
}

uint32_t FigureJournalSize(uint64_t nBlocks)
{
    if (nBlocks < 2048)
        return 0;
    if (nBlocks < 32768)
        return 1024;
    if (nBlocks < 262144)
        return 4096;
    if (nBlocks < 524288)
        return 8192;
    if (nBlocks < 4194304)
        return 16384;
    if (nBlocks < 8388608)
        return 32768;
    if (nBlocks < 16777216)
        return 65536;
    if (nBlocks < 33554432)
        return 131072;
    return 262144;
}

namespace {

// Blocks of a full subtree of the given level (0: one data block; level L:
// one pointer block over p subtrees of level L - 1) and the data among them.
uint64_t SubtreeBlocks(int nLevel, uint64_t p)
{
    return nLevel == 0 ? 1 : 1 + p * SubtreeBlocks(nLevel - 1, p);
}

uint64_t SubtreeData(int nLevel, uint64_t p)
{
    return nLevel == 0 ? 1 : p * SubtreeData(nLevel - 1, p);
}

// Data blocks among the first n blocks (n at most a full subtree) of a subtree.
uint64_t DataIn(uint64_t n, int nLevel, uint64_t p)
{
    if (n == 0)
        return 0;
    if (nLevel == 0)
        return 1;
    --n;  // the subtree's pointer block comes first
    const uint64_t nSub = SubtreeBlocks(nLevel - 1, p);
    uint64_t nFull = n / nSub;
    if (nFull > p)
        nFull = p;
    uint64_t nData = nFull * SubtreeData(nLevel - 1, p);
    n -= nFull * nSub;
    if (nFull < p && n > 0)
        nData += DataIn(n, nLevel - 1, p);
    return nData;
}

} // namespace

uint64_t TotalBlocksToDataBlocks(uint64_t n, uint32_t nBlockSize)
{
    const uint64_t p = nBlockSize / 4;
    uint64_t nData = n < 12 ? n : 12;
    n -= nData;
    for (int nLevel = 1; nLevel <= 3 && n > 0; ++nLevel) {
        uint64_t nHere = SubtreeBlocks(nLevel, p);
        if (nHere > n)
            nHere = n;
        nData += DataIn(nHere, nLevel, p);
        n -= nHere;
    }
    return nData;
}

bool SetUpExtParameters(ExtFormatState& st, const ExtFormatParam& param)
{
    struct ext2_super_block& t = st.tmpl;
    std::memset(&t, 0, sizeof(t));
    t.s_feature_incompat = EXT2_FEATURE_INCOMPAT_FILETYPE;
    t.s_feature_ro_compat = EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER;
    t.s_rev_level = EXT2_DYNAMIC_REV;
    if (param.bJournal) {
        t.s_feature_compat |= EXT3_FEATURE_COMPAT_HAS_JOURNAL;
        st.nJournalSize = -1;
    }
    st.bExt4 = param.bExt4 != 0;
    if (st.bExt4) {
        t.s_feature_compat |= EXT3_FEATURE_COMPAT_HAS_JOURNAL | EXT2_FEATURE_COMPAT_EXT_ATTR |
                              EXT2_FEATURE_COMPAT_RESIZE_INODE | EXT2_FEATURE_COMPAT_DIR_INDEX;
        t.s_feature_incompat |= EXT2_FEATURE_INCOMPAT_FILETYPE | EXT3_FEATURE_INCOMPAT_EXTENTS |
                                EXT4_FEATURE_INCOMPAT_FLEX_BG;
        t.s_feature_ro_compat |= EXT2_FEATURE_RO_COMPAT_LARGE_FILE | EXT4_FEATURE_RO_COMPAT_HUGE_FILE |
                                 EXT4_FEATURE_RO_COMPAT_GDT_CSUM | EXT4_FEATURE_RO_COMPAT_DIR_NLINK |
                                 EXT4_FEATURE_RO_COMPAT_EXTRA_ISIZE;
        t.s_inode_size = 256;
        t.s_default_mount_opts = EXT2_DEFM_XATTR_USER | EXT2_DEFM_ACL;
        st.nJournalSize = -1;
    }
    if (param.pszLabel && *param.pszLabel)
        st.strLabel = param.pszLabel;

    if (param.nBlockSizeLog > 2) {
        GetObjectLog()->Write("%s: Block size log %u is not 0, 1 or 2.", ZX_LOC, param.nBlockSizeLog);
        return false;
    }

    if (param.bUseHandle || param.bKeepOpen) {
        st.channel.Attach(param.hDisk);
    } else {
        ExtStatus status = st.channel.Open(param.pszDevice);
        if (!ExtSucceeded(status)) {
            GetObjectLog()->Write("%s: Failed to open the device, status 0x%08X.", ZX_LOC,
                                  static_cast<unsigned>(status));
            return false;
        }
    }
    if (!st.channel.HasHandle()) {
        GetObjectLog()->Write("%s: No device handle to format.", ZX_LOC);
        st.channel.Close();
        return false;
    }

    int64_t nLength = 0;
    if (ExtSucceeded(st.channel.QueryDeviceInfo())) {
        nLength = st.channel.PartitionInfo().PartitionLength.QuadPart;
    } else {
        // Not a disk: a plain file of at least 1 MiB, addressed in 512-byte sectors.
        int64_t nSize = 0;
        if (!ExtSucceeded(st.channel.QueryFileSize(&nSize)) || nSize < (1 << 20)) {
            GetObjectLog()->Write("%s: The target is neither a disk nor a file of at least 1 MiB.", ZX_LOC);
            st.channel.Close();
            return false;
        }
        DISK_GEOMETRY geo {};
        geo.Cylinders.QuadPart = nSize / 32768;
        geo.MediaType = FixedMedia;
        geo.TracksPerCylinder = 4;
        geo.SectorsPerTrack = 16;
        geo.BytesPerSector = 512;
        st.channel.SetFile(geo, nSize);
        nLength = nSize;
    }
    const uint32_t nSectorSize = st.channel.Geometry().BytesPerSector ? st.channel.Geometry().BytesPerSector : 512;
    if (param.nStartSector > static_cast<uint64_t>(INT64_MAX) / nSectorSize) {
        GetObjectLog()->Write("%s: Start sector %llu is out of range.", ZX_LOC,
                              static_cast<unsigned long long>(param.nStartSector));
        st.channel.Close();
        return false;
    }
    if (param.nSectorCount != 0) {
        if (param.nSectorCount > static_cast<uint64_t>(INT64_MAX) / nSectorSize) {
            GetObjectLog()->Write("%s: Sector count %llu is out of range.", ZX_LOC,
                                  static_cast<unsigned long long>(param.nSectorCount));
            st.channel.Close();
            return false;
        }
        nLength = static_cast<int64_t>(param.nSectorCount * nSectorSize);
    }

    st.nBlockSize = 1024u << param.nBlockSizeLog;
    t.s_log_block_size = param.nBlockSizeLog;
    t.s_log_cluster_size = param.nBlockSizeLog;
    const uint64_t nBlocks = nLength > 0 ? static_cast<uint64_t>(nLength) / st.nBlockSize : 0;
    if (nBlocks == 0) {
        st.pProgress->SetStatusText(L"error while trying to determine filesystem size");
        GetObjectLog()->Write("%s: error while trying to determine filesystem size.", ZX_LOC);
        st.channel.Close();
        return false;
    }
    if (nBlocks > 0xFFFFFFFFull) {
        t.s_feature_incompat |= EXT4_FEATURE_INCOMPAT_64BIT;
        t.s_feature_compat &= ~EXT2_FEATURE_COMPAT_RESIZE_INODE;
    }
    ext2fs_blocks_count_set(&t, nBlocks);
    if (nBlocks < kPackedBelowBlocks) {
        st.bPacked = true;
        st.nJournalGoal = 0;
    }

    uint32_t nRatio = ApplyFsTypeDefaults("default", nBlocks, st.nBlockSize);
    if (st.bExt4)
        nRatio = 16384;
    const uint64_t nInodes = static_cast<uint64_t>(nLength) / st.nBlockSize * st.nBlockSize / nRatio;
    if (nInodes > 0xFFFFFFFFull) {
        if (!(t.s_feature_incompat & EXT4_FEATURE_INCOMPAT_64BIT)) {
            GetObjectLog()->Write("%s: %llu inodes do not fit a volume without 64-bit support.", ZX_LOC,
                                  static_cast<unsigned long long>(nInodes));
            st.channel.Close();
            return false;
        }
        t.s_inodes_count = 0xFFFFFFFFu;
    } else {
        t.s_inodes_count = static_cast<uint32_t>(nInodes);
    }
    ext2fs_r_blocks_count_set(&t, nBlocks * 5 / 100);
    // Sixteen groups per flex group. The library reads a nonzero value as
    // flex grouping even without the feature and would count the tables of
    // every group twice, so only volumes with the feature carry it.
    if (t.s_feature_incompat & EXT4_FEATURE_INCOMPAT_FLEX_BG)
        t.s_log_groups_per_flex = 4;
    return true;
}
