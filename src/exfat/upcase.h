// The compressed up-case table a new exFAT volume carries, made from the
// mapping of ondisk/upcasetable.h that the NTFS $UpCase uses too.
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
