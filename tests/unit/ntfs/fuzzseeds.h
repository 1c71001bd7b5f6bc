// Seed inputs of the NTFS parsers, shared by the fuzz target and the replay
// test: one input is handed to every parser, so each byte can steer any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ntfstest {
// Runs the record, mapping-pairs, attribute-list, index and boot-sector
// parsers over the bytes. Must never crash, hang or read out of bounds.
void FuzzOne(const uint8_t* pData, size_t nLen);
std::vector<std::vector<uint8_t>> FuzzSeeds();
} // namespace ntfstest
