// The compressed up-case table a new exFAT volume carries. The mapping is
// the one of the NTFS $UpCase, from the same runs (ondisk/upcasedata.inc, made
// by scripts/gen-upcase): the simple upper case of every UTF-16 code unit in
// Unicode's character database, so both file systems we make compare names
// alike and the case data lives in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The upper case of one UTF-16 code unit.
uint16_t ExFatUpcaseUnit(uint16_t nUnit);

// The table: UTF-16LE units for the code units 0 to 0xFFFF in order, where
// a unit 0xFFFF followed by a count stands for that many units that map to
// themselves. It decompresses to exactly 65536 units.
const std::vector<uint8_t>& ExFatUpcaseTable();

// The up-case table's checksum: a 32-bit rotate right and add over every byte.
uint32_t ExFatTableChecksum(const uint8_t* pData, size_t nBytes);
