// Inside the ext formatter: the run state of one format and its steps.
// FormatExtFs (extfs.h) is the only entry callers use; the steps are
// declared here so the tests can reach the table look-ups and the set-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "extfs/ext2lib.h"
#include "extfs/extchan.h"
#include "extfs/extfs.h"

class IProgress;

// Built-in fs-type table: {type, size limit in MiB (0 = none), block size,
// bytes per inode}. Only the bytes-per-inode column is used: the block size
// always comes from the request.
struct ExtFsTypeRow {
    const char* pszType;
    uint32_t nSizeLimitMiB;
    uint32_t nBlockSize;
    uint32_t nInodeRatio;
};
extern const ExtFsTypeRow ExtFsTypeDefaults[7];

// Bytes per inode for a volume of nBlocks blocks of nBlockSize bytes: the
// last row that applies wins (its type is pszType or "default", its limit 0
// or at least the volume's size in MiB).
uint32_t ApplyFsTypeDefaults(const char* pszType, uint64_t nBlocks, uint32_t nBlockSize);

// Journal blocks for a volume of nBlocks blocks; 0 below 2048 blocks.
uint32_t FigureJournalSize(uint64_t nBlocks);

// Data blocks among n blocks of a file mapped by 12 direct pointers and
// single, double and triple indirect blocks of nBlockSize / 4 pointers.
uint64_t TotalBlocksToDataBlocks(uint64_t n, uint32_t nBlockSize);

// Volumes below this many blocks keep all ext4 metadata packed at the start,
// with the journal right behind it.
constexpr uint64_t kPackedBelowBlocks = 786929;

// Mode bits the directories get.
constexpr uint32_t kExtRootUmask = 0;      // ext2/ext3 root: 040777
constexpr uint32_t kLostFoundUmask = 077;  // lost+found: 040700

struct ExtFormatState {
    IProgress* pProgress = nullptr;
    uint64_t nStartSector = 0;
    uint64_t nSectorCount = 0;
    uint32_t nBytesPerSector = 512;
    std::string strLabel;
    int32_t nJournalSize = 0;      // 0: no journal, -1: the default size
    bool bPacked = false;
    blk64_t nJournalGoal = ~0ull;  // all ones: the library's default place
    bool bLocked = false;
    bool bExt4 = false;
    uint32_t nBlockSize = 1024;
    struct ext2_super_block tmpl {};
    ext2_filsys fs = nullptr;
    ExtDiskChannel channel;
    std::unique_ptr<uint8_t[]> zeroBuf;  // ZeroBlocks' 8 blocks, made on first use

    uint64_t ByteBase() const { return nStartSector * nBytesPerSector; }
};

// Fills the superblock template and opens (or takes over) the device.
// false: nothing usable; the channel is closed again when we opened it.
bool SetUpExtParameters(ExtFormatState& st, const ExtFormatParam& param);

// Writes nCount zero blocks from nFirst in writes of at most 8 blocks.
bool ZeroBlocks(ExtFormatState& st, uint64_t nFirst, uint64_t nCount);

// Directories and reserved inodes (extdir.cpp). false after a status text.
bool CreateRootDir(ExtFormatState& st);
bool CreateLostAndFound(ExtFormatState& st);
bool MakeLostAndFoundExt4(ExtFormatState& st);
void ReserveInodes(ExtFormatState& st, bool bWriteBadBlocksInode);

// The ext3 journal (extjnl.cpp): its blocks taken one after another from the
// allocator, mapped by 12 direct pointers, an indirect and a double-indirect
// block; the first data block holds the journal superblock.
struct ExtJournalLayout {
    uint32_t nDataBlocks = 0;
    uint32_t nTotalBlocks = 0;  // data and pointer blocks
    uint32_t aBlock[EXT2_N_BLOCKS] = {};
};
bool CreateExt3Journal(ExtFormatState& st, uint32_t nCount, ExtJournalLayout* pLayout);
// The superblock's journal fields and inode 8.
bool WriteExt3JournalInode(ExtFormatState& st, const ExtJournalLayout& layout);
