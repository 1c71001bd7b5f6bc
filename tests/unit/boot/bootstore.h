// The stores and disks the boot tests share (linux build: made by
// hivexregedit, sgdisk and sfdisk at test time).
//
// Disks: 0 GPT by sgdisk (two partitions, fixed GUIDs); 1 MBR by sfdisk
// (signature 0x12345678, four primaries, the fourth beyond 4 GiB);
// 2 a missing image; 3 GPT by sfdisk with 4096-byte sectors.
//
// Store (BIOS or UEFI; the old system and Windows partitions: disk 1 slots 0
// and 1, or disk 0 entries 0 and 1):
//   boot manager     device, path, display order L1 L2 L3, tools list MEM,
//                    "FirmwareVariable" in its description
//   L1 "Windows 10"  resume object RES, recovery sequence RE
//   L2 "Windows 11"  with the system-root-relative path 42000002
//   L3               no description
//   RES              resume object
//   RE               recovery ramdisk loader, options object OPT
//   MEM              memory tester
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "baselib/bcdvalue.h"
#include "diskimage.h"
#include "testenv.h"

namespace boottest {

extern const char* const STORE_PREFIX;
extern const char* const L1;
extern const char* const L2;
extern const char* const L3;
extern const char* const RES;
extern const char* const RE;
extern const char* const OPT;
extern const char* const MEM;
extern const char* const BOOTMGR;

// GUIDs of the disks made here.
extern const char* const GPT_DISK;
extern const char* const GPT_PART1;
extern const char* const GPT_PART2;
extern const char* const GPT4K_DISK;
extern const char* const GPT4K_PART1;
constexpr uint32_t MBR_SIGNATURE = 0x12345678;
constexpr uint64_t MBR_SLOT_START[4] = {2048, 4096, 6144, 9000000};

NQBASE_STATIC::BcdPartitionId GptId(const char* pszDisk, const char* pszPart);
NQBASE_STATIC::BcdPartitionId MbrId(uint64_t nStartSector, uint32_t nSectorSize = 512);

// The machine's disks for the life of the object.
class BootDisks {
public:
    BootDisks();
    const std::filesystem::path& Dir() const { return m_dir.Path(); }

private:
    zxtest::TempDir m_dir;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
};

// The fixture store; the old partitions are those the loaders name.
void MakeFixtureStore(const std::filesystem::path& path, bool bUefi);

std::string KeyOf(const char* pszObject, const char* pszElement);

// A REG_MULTI_SZ's bytes written by hand: each ASCII entry in UTF-16LE with
// its NUL, then the list's own NUL.
std::vector<uint8_t> MultiSzBytes(const std::vector<std::string>& entries);

}  // namespace boottest
