// The mount-point form of a reparse data buffer (an NTFS junction), encoded,
// decoded and checked in this one place.
//
// Layout (little-endian), for a substitute name of n UTF-16 units:
//   0 reparse tag (0xA0000003), 4 reparse data length (bytes after the
//   8-byte header: 2n + 12), 6 reserved (0), 8 substitute name offset,
//   10 substitute name length (bytes, no terminator), 12 print name offset,
//   14 print name length, 16 the names (offsets count from here).
// We write the substitute name at 0 with a terminator and an empty print name
// behind it (offset 2n + 2, length 0, its own terminator): 2n + 20 bytes in
// all. The substitute name is the NT form of the target ("\??\D:\x").
// The header alone (tag, data length 0, reserved 0) is what a delete gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t REPARSE_TAG_MOUNT_POINT = 0xA0000003u;

constexpr size_t REPARSE_HDR_TAG = 0;
constexpr size_t REPARSE_HDR_DATA_LENGTH = 4;
constexpr size_t REPARSE_HDR_RESERVED = 6;
constexpr size_t REPARSE_HDR_SIZE = 8;
constexpr size_t REPARSE_MP_SUBST_OFFSET = 8;
constexpr size_t REPARSE_MP_SUBST_LENGTH = 10;
constexpr size_t REPARSE_MP_PRINT_OFFSET = 12;
constexpr size_t REPARSE_MP_PRINT_LENGTH = 14;
constexpr size_t REPARSE_MP_NAMES = 16;

// The longest substitute name we write, in UTF-16 units (the 260-unit path
// buffer of a junction's target, less its terminator).
constexpr size_t REPARSE_MP_MAX_TARGET_UNITS = 259;
// What the system hands back at most for one reparse point.
constexpr size_t REPARSE_MAX_BUFFER = 16 * 1024;

// The NT prefix of a substitute name that names a DOS path.
inline constexpr const wchar_t* REPARSE_NT_PREFIX = L"\\??\\";

enum ReparseCheck {
    ReparseCheck_Ok = 0,
    ReparseCheck_Empty = 1,         // no target to write
    ReparseCheck_TooLong = 2,       // more than REPARSE_MP_MAX_TARGET_UNITS units
    ReparseCheck_Short = 3,         // fewer bytes than the header or its data length say
    ReparseCheck_NotMountPoint = 4, // another tag
    ReparseCheck_BadName = 5,       // a name outside the data, or of odd length
};

// The bytes of a mount point whose substitute name is strTarget (written
// unchanged), with an empty print name. Refuses an empty or too long target
// and leaves *pBuffer empty then.
ReparseCheck EncodeMountPoint(const std::wstring& strTarget, std::vector<uint8_t>* pBuffer);
// The 8-byte header of a delete request for the tag.
std::vector<uint8_t> EncodeReparseHeader(uint32_t nTag);
// The tag of any reparse buffer (0 when shorter than the header).
uint32_t ReparseTagOf(const uint8_t* pBuffer, size_t nBytes);
// The substitute and print names of a mount-point buffer, every offset and
// length checked against the data length and the bytes given.
ReparseCheck DecodeMountPoint(const uint8_t* pBuffer, size_t nBytes, std::wstring* pSubstitute,
                              std::wstring* pPrint = nullptr);
