// The frame of a registry hive file: the base block and the bins.
//
// Base block (4096 bytes, little-endian):
//   0   4  "regf"
//   4   4  primary sequence number
//   8   4  secondary sequence number
//   12  8  last written (FILETIME)
//   20  4  major version (1)
//   24  4  minor version (2 to 6)
//   28  4  file type (0 primary)
//   32  4  file format (1 direct memory load)
//   36  4  root cell offset (from the start of the bins)
//   40  4  length of the bins in bytes (a multiple of 4096)
//   44  4  clustering factor (1)
//   48  64 file name (UTF-16LE, informational)
//   508 4  checksum: XOR of the 127 double words before it (0 becomes 1, ~0 becomes ~1)
// Bins follow at 4096, each:
//   0   4  "hbin"
//   4   4  offset of this bin from the start of the bins
//   8   4  size of this bin (a multiple of 4096)
//   then cells: a signed 32-bit size (negative = in use), then the cell's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t HIVE_BASE_BLOCK_SIZE = 4096;
constexpr size_t HIVE_BIN_ALIGN = 4096;
constexpr size_t HIVE_BB_SEQ1 = 4;
constexpr size_t HIVE_BB_SEQ2 = 8;
constexpr size_t HIVE_BB_MAJOR = 20;
constexpr size_t HIVE_BB_MINOR = 24;
constexpr size_t HIVE_BB_TYPE = 28;
constexpr size_t HIVE_BB_FORMAT = 32;
constexpr size_t HIVE_BB_ROOT_CELL = 36;
constexpr size_t HIVE_BB_BINS_LENGTH = 40;
constexpr size_t HIVE_BB_CLUSTERING = 44;
constexpr size_t HIVE_BB_FILE_NAME = 48;
constexpr size_t HIVE_BB_CHECKSUM = 508;
constexpr size_t HIVE_BIN_HEADER_SIZE = 32;

// The checksum the base block must hold at offset 508.
uint32_t HiveBaseBlockChecksum(const uint8_t* pBaseBlock);

// Why a file is not a whole hive.
enum class HiveLayoutFault {
    None,
    TooShort,        // shorter than a base block and one bin
    BadSignature,    // no "regf"
    BadChecksum,
    BadVersion,      // not version 1.2 to 1.6, or not a primary direct-load file
    BadBinsLength,   // zero, not a multiple of 4096, or past the end of the file
    BadRootCell,     // outside the bins
    BadBin,          // a bin without "hbin", with another offset, or a size that leaves the bins
    BadCell,         // a cell size that is zero, not a multiple of 8, or crosses its bin
    BadKey,          // a key, value, list or security record that does not fit its cell or
                     // names something that is not a cell in use of the right kind; a key
                     // reached twice or deeper than the limit
};

// Checks the base block, walks the bins and the cells in each bin, checks that
// the root cell is a cell in use, then walks the key tree from the root: every
// record a reader or a writer follows (sub-key lists, keys, value lists,
// values and their data, security records and their ring, class names) must
// be a cell in use, of its kind, whose contents fit it. Reads only the nLen
// bytes given.
HiveLayoutFault CheckHiveLayout(const uint8_t* pFile, size_t nLen);
