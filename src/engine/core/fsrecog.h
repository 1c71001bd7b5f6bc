// File-system recognition: what a partition's first sectors say about its
// file system (code, size, cluster, serial, label, used space).
//
// Recognition only reads. Where a boot sector contradicts its partition
// table (a file system larger than its entry, whose entry overlaps the next
// one), the record is given the size the table allows, the inconsistency is
// logged and the disk is left as it is: repairing a boot sector is a queued
// operation the user asks for, never a side effect of a scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/engine.h"

// Completes the record of a partition that exists on disk pDisk (owner
// pOwner): reads its first sector and fills file-system code, total sectors,
// sectors per cluster, serial number, label, used sectors and the BitLocker
// flag. 1 when done (also when no file system was found), 0 only when the
// first sector cannot be read.
int RecognizeFileSystem(PartInfo* pInfo, IPartMgr* pOwner, IDisk* pDisk);

// The ext2/3/4 superblock (1024 bytes, little-endian):
//   0 u32 inodes   4 u32 blocks   12 u32 free blocks   16 u32 free inodes
//   24 u32 log2(block size) - 10   40 u32 inodes per group   56 u16 magic 0xEF53
//   58 u16 state   60 u16 errors behaviour   92 u32 compatible features
//   96 u32 incompatible features   100 u32 read-only-compatible features
namespace extsb {
constexpr size_t kInodes = 0;
constexpr size_t kBlocks = 4;
constexpr size_t kFreeBlocks = 12;
constexpr size_t kFreeInodes = 16;
constexpr size_t kLogBlockSize = 24;
constexpr size_t kInodesPerGroup = 40;
constexpr size_t kMagic = 56;
constexpr size_t kState = 58;
constexpr size_t kErrors = 60;
constexpr size_t kCompat = 92;
constexpr size_t kIncompat = 96;
constexpr size_t kRoCompat = 100;
constexpr size_t kBytes = 1024;
constexpr uint16_t kMagicValue = 0xEF53;
} // namespace extsb

struct ExtSuperblockInfo {
    int32_t nFileSystem;   // FSys_Ext2, FSys_Ext3 or FSys_Ext4
    uint32_t nBlockSize;   // bytes
    uint32_t nBlocks;
    uint32_t nFreeBlocks;
};

// 1 and the record filled when the 1024 bytes are a sound ext superblock.
int ProbeExtSuperblock(const uint8_t* pSuper, size_t nBytes, ExtSuperblockInfo* pInfo);

// The code a file-system name that Windows reports stands for (case does not
// matter): "NTFS..." 1, "FAT32..." 0, "EXFAT..." 4, "REFS" 9, "Ext2/3/4..."
// 6/7/8, another name 12, an empty name 5.
int32_t FsCodeFromSystemName(const wchar_t* pszName);
