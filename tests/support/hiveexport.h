// Hives as the outside tools see them (linux build only: hivexregedit and
// hivexget): fixtures merged from .reg texts, and exports read back as keys
// and values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zxtest {

// One value of an export: its type as hivexregedit writes it ("dword",
// "hex(3)", ...) and its bytes (a dword's four bytes, little-endian).
struct ExportedValue {
    std::string strType;
    std::vector<uint8_t> bytes;
    bool operator==(const ExportedValue&) const = default;
};
// Key path below the prefix -> value name -> value.
using HiveExport = std::map<std::string, std::map<std::string, ExportedValue>>;

// "hex(N):aa,bb,..." of the bytes, as a .reg text writes a value of type N.
std::string RegHex(uint32_t nType, const std::vector<uint8_t>& bytes);

// An empty hive at the path, filled from the .reg text (keys below strPrefix,
// every key listed after its parent). Returns hivexregedit's exit code.
int MakeHiveFromReg(const std::filesystem::path& path, const std::string& strPrefix, const std::string& strReg);

// The whole hive as hivexregedit --export writes it, and parsed.
std::string ExportHive(const std::filesystem::path& path, const std::string& strPrefix);
HiveExport ParseHiveExport(const std::string& strText, const std::string& strPrefix);

// One value as hivexget prints it, without the line end.
std::string HiveGet(const std::filesystem::path& path, const std::string& strKey, const std::string& strValue);

}  // namespace zxtest
