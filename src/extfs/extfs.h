// The ext2/ext3/ext4 formatter: the program's one way into e2fsprogs'
// libext2fs. The create and format executors fill an ExtFormatParam and call
// FormatExtFs; every byte the library reads or writes goes through our own
// device channel (extchan.h) at the partition's byte offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/report/errcode.h"
#include "platform/win.h"

class IProgress;

// The caller's request, 72 bytes in this order; callers zero it first.
struct ExtFormatParam {
    uint8_t bUseHandle;      //  0: work on hDisk and leave it open (the caller owns it)
    uint8_t bJournal;        //  1: create a journal (ext3)
    HANDLE hDisk;            //  8: open handle of the whole disk (bUseHandle or bKeepOpen)
    uint32_t nBlockSizeLog;  // 16: block size = 1024 << nBlockSizeLog (0, 1, 2)
    const char* pszDevice;   // 24: "\Device\Harddisk%d\Partition0", opened when neither flag is set
    const char* pszLabel;    // 32: volume label (system multibyte text), or null / empty
    uint32_t nDiskIndex;     // 40: carried for the caller, not used here
    uint64_t nStartSector;   // 48: first sector of the partition on the disk
    uint64_t nSectorCount;   // 56: sectors of the partition (0: the whole device)
    uint8_t bExt4;           // 64: ext4 features
    uint8_t bKeepOpen;       // 65: take hDisk from the record and never close it
};
static_assert(sizeof(void*) != 8 || sizeof(ExtFormatParam) == 72, "ExtFormatParam layout");
static_assert(sizeof(void*) != 8 || offsetof(ExtFormatParam, nStartSector) == 48, "ExtFormatParam layout");
static_assert(sizeof(void*) != 8 || offsetof(ExtFormatParam, bKeepOpen) == 65, "ExtFormatParam layout");

// Error codes the formatter leaves in the progress object (23 = cancelled
// is not used: a cancel fails the step it interrupts with that step's code).
constexpr int EXT_ERR_SETUP = ErrCode_Open;   // device not opened, no usable size, too many inodes
constexpr int EXT_ERR_NO_JOURNAL_SIZE = 256;  // fewer than 2048 blocks (followed by 302)
constexpr int EXT_ERR_INITIALIZE = 301;       // the library refused the superblock template
constexpr int EXT_ERR_TOO_SMALL = 302;        // fewer than 2048 blocks
constexpr int EXT_ERR_LOCK = 303;             // the volume could not be locked; nothing written
constexpr int EXT_ERR_TABLES = 304;           // group tables could not be placed (or cancel, ext2/ext3)
constexpr int EXT_ERR_INODE_TABLES = 305;     // an inode table could not be written (or cancel)
constexpr int EXT_ERR_JOURNAL_INODE = 306;    // ext3: the journal inode could not be written
constexpr int EXT_ERR_JOURNAL = 307;          // the journal could not be created
constexpr int EXT_ERR_SUPERBLOCKS = 308;      // superblocks, descriptors or bitmaps not written (or cancel)
constexpr int EXT_ERR_METADATA = 309;         // root directory, lost+found or resize inode not made

// Creates an empty ext2, ext3 or ext4 file system on the partition the record
// names. 1 when the file system was written completely, 0 otherwise (the
// cause in the progress object's error code). No progress object: 0 at once.
// One format at a time: the library keeps a zeroing buffer and its message
// hook process-wide.
uint8_t FormatExtFs(const ExtFormatParam* pParam, IProgress* pProgress);
