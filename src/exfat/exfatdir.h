// exFAT directory entries (32 bytes each). The first byte is the entry type;
// bit 7 set means the entry is in use. Layouts (little-endian):
//   0x81 allocation bitmap: 1 u8 flags (bit 0: which FAT), 20 u32 first
//        cluster, 24 u64 length in bytes
//   0x82 up-case table: 4 u32 table checksum, 20 u32 first cluster, 24 u64
//        length in bytes
//   0x83 volume label: 1 u8 character count (up to 11), 2 the characters in
//        UTF-16LE (22 bytes); 0x03 is a label entry not in use
//   0x85 file, 0xC0 stream extension and 0xC1 file name make up one file's
//        set; an entry 0x00 ends the directory.
#pragma once

#include <cstdint>

namespace exfatdir {
constexpr uint32_t kEntryBytes = 32;
constexpr uint8_t kTypeEnd = 0x00;
constexpr uint8_t kTypeBitmap = 0x81;
constexpr uint8_t kTypeUpcase = 0x82;
constexpr uint8_t kTypeLabel = 0x83;
constexpr uint8_t kTypeNoLabel = 0x03;
constexpr uint8_t kTypeFile = 0x85;
constexpr uint8_t kTypeStream = 0xC0;
constexpr uint8_t kTypeName = 0xC1;
constexpr uint8_t kInUse = 0x80;
constexpr uint32_t kMaxLabelChars = 11;

constexpr uint32_t kLabelCount = 1;
constexpr uint32_t kLabelText = 2;
constexpr uint32_t kUpcaseChecksum = 4;
constexpr uint32_t kFirstCluster = 20;
constexpr uint32_t kDataLength = 24;
} // namespace exfatdir

// FAT entry values.
constexpr uint32_t EXFAT_FAT_MEDIA = 0xFFFFFFF8;
constexpr uint32_t EXFAT_FAT_END = 0xFFFFFFFF;
constexpr uint32_t EXFAT_FAT_BAD = 0xFFFFFFF7;
