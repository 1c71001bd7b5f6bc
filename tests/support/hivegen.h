// Hive files made at test time: a minimal empty hive of our own (base block
// with its checksum, one bin holding the root key and its security cell),
// which hivexregedit then fills from .reg texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zxtest {

// The bytes of an empty hive: 4096 bytes of base block and one 4096-byte bin.
std::vector<uint8_t> EmptyHiveBytes();
// Writes an empty hive to the path (replacing any file there).
void MakeEmptyHive(const std::filesystem::path& path);

}  // namespace zxtest
