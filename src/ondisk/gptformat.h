// The GPT header and partition-entry layout, decoded, checked and encoded in
// this one place, with the CRC-32 that guards both.
//
// Header (little-endian): 0 "EFI PART", 8 revision, 12 header size, 16 header
// CRC32 (computed over the header size with this field zero), 24 MyLBA,
// 32 AlternateLBA, 40 FirstUsableLBA, 48 LastUsableLBA, 56 DiskGUID (16),
// 72 PartitionEntryLBA, 80 NumberOfPartitionEntries, 84 SizeOfPartitionEntry,
// 88 partition entry array CRC32.
// Entry: 0 type GUID (16), 16 unique GUID (16), 32 first LBA, 40 last LBA
// (inclusive), 48 attributes, 56 name (36 UTF-16LE units).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One GPT partition entry as the engine keeps it: built by the GPT reader,
// carried in the partition's description record, read by the GPT writers.
// The GUIDs are the 16 bytes in on-disk order.
struct GptEntry {
    int32_t nKind;           // GptKind of the type GUID
    int64_t nFirstLba;
    int64_t nSectors;        // last LBA - first LBA + 1
    uint64_t nAttributes;    // bit 62: hidden
    wchar_t szName[36];      // zero-terminated when shorter than 36 characters
    uint8_t typeGuid[16];
    uint8_t uniqueGuid[16];
};

// Kinds of GPT partition type the engine tells apart.
enum GptKind : int32_t {
    GptKind_Other = 0,
    GptKind_Efi = 1,         // C12A7328-F81F-11D2-BA4B-00A0C93EC93B
    GptKind_Msr = 2,         // E3C9E316-0B5C-4DB8-817D-F92DF00215AE
    GptKind_LdmMetadata = 3, // 5808C8AA-7E8F-42E0-85D2-E1E90434CFB3
    GptKind_LdmData = 4,     // AF9B60A0-1431-4F62-BC68-3311714A69AD
    GptKind_BasicData = 5,   // EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
    GptKind_Recovery = 6,    // DE94BBA4-06D1-4D40-A16A-BFD50179D6AC
    GptKind_Linux = 7,       // 0FC63DAF-8483-4772-8E79-3D69D8477DE4
    GptKind_LinuxLvm = 8,    // E6D6D379-F507-44C2-A23C-238F2A3DF928
};

// Field offsets of the header and of an entry, as the layout above gives them.
constexpr size_t GPT_HDR_SIGNATURE = 0;
constexpr size_t GPT_HDR_REVISION = 8;
constexpr size_t GPT_HDR_SIZE = 12;
constexpr size_t GPT_HDR_CRC = 16;
constexpr size_t GPT_HDR_MY_LBA = 24;
constexpr size_t GPT_HDR_ALTERNATE_LBA = 32;
constexpr size_t GPT_HDR_FIRST_USABLE = 40;
constexpr size_t GPT_HDR_LAST_USABLE = 48;
constexpr size_t GPT_HDR_DISK_GUID = 56;
constexpr size_t GPT_HDR_ENTRY_LBA = 72;
constexpr size_t GPT_HDR_ENTRY_COUNT = 80;
constexpr size_t GPT_HDR_ENTRY_SIZE = 84;
constexpr size_t GPT_HDR_ARRAY_CRC = 88;
constexpr size_t GPT_ENT_TYPE = 0;
constexpr size_t GPT_ENT_UNIQUE = 16;
constexpr size_t GPT_ENT_FIRST = 32;
constexpr size_t GPT_ENT_LAST = 40;
constexpr size_t GPT_ENT_ATTRIBUTES = 48;
constexpr size_t GPT_ENT_NAME = 56;

constexpr size_t GPT_HEADER_BYTES = 512;        // what the engine keeps of a header sector
constexpr uint32_t GPT_HEADER_SIZE = 92;
constexpr uint32_t GPT_REVISION = 0x00010000;
constexpr uint32_t GPT_ENTRY_BYTES = 128;
constexpr uint32_t GPT_ENTRY_COUNT = 128;
constexpr uint32_t GPT_ARRAY_BYTES = 16384;     // the array the engine reads and writes
constexpr uint32_t GPT_NAME_CHARS = 36;
constexpr uint64_t GPT_ATTR_HIDDEN = 1ull << 62;
// Arrays larger than this are taken for damage rather than read.
constexpr uint64_t GPT_MAX_ARRAY_BYTES = 4u << 20;

// True when the sector starts with "EFI PART", sound or not.
bool GptHasSignature(const uint8_t* pSector);

// CRC-32 as UEFI uses it: reflected polynomial 0xEDB88320, initial value
// all ones, result complemented.
uint32_t GptCrc32(const uint8_t* p, size_t n);

struct GptHeaderInfo {
    uint32_t nRevision = 0;
    uint32_t nHeaderSize = 0;
    uint32_t nHeaderCrc = 0;
    uint64_t nMyLba = 0;
    uint64_t nAlternateLba = 0;
    uint64_t nFirstUsable = 0;
    uint64_t nLastUsable = 0;
    uint8_t diskGuid[16] {};
    uint64_t nEntryLba = 0;
    uint32_t nEntryCount = 0;
    uint32_t nEntrySize = 0;
    uint32_t nArrayCrc = 0;
};

// The fields of a header sector (at least GPT_HEADER_BYTES long), unchecked.
GptHeaderInfo GptDecodeHeader(const uint8_t* pSector);
// Writes the header into the first bytes of a zeroed sector of nSectorSize
// bytes with its CRC computed; returns the CRC.
uint32_t GptEncodeHeader(const GptHeaderInfo& info, uint8_t* pSector, uint32_t nSectorSize);

// Checks a header sector read at nLba of a disk of nTotalSectors sectors of
// nSectorSize bytes: signature, size, CRC, its own LBA, the usable range and
// where its entry array lies. Empty when sound, else the reason.
std::string GptCheckHeader(const uint8_t* pSector, uint32_t nSectorSize, uint64_t nLba, uint64_t nTotalSectors,
                           GptHeaderInfo* pInfo);
// Bytes and whole sectors of the entry array a checked header describes.
uint64_t GptArrayBytes(const GptHeaderInfo& info);
uint64_t GptArraySectors(const GptHeaderInfo& info, uint32_t nSectorSize);
// True when the array's CRC matches the header's. pArray holds at least
// GptArrayBytes(info) bytes.
bool GptCheckArray(const uint8_t* pArray, const GptHeaderInfo& info);

// Why two sound headers are not the two copies of one GPT: they differ in
// revision, header size, usable range, disk GUID, entry count or entry size,
// or do not name each other's LBA. Their arrays' CRCs are not compared (a
// cut table write leaves them apart). Empty when they agree.
std::string GptCopiesDisagree(const GptHeaderInfo& primary, const GptHeaderInfo& backup);
// Points a sound header sector at another copy's place: its own LBA, the
// other copy's, its entry array and that array's CRC are set and the header
// CRC computed again over the header's own size; every other byte stays.
void GptRetargetHeader(uint8_t* pSector, uint64_t nMyLba, uint64_t nAlternateLba, uint64_t nEntryLba,
                       uint32_t nArrayCrc);

// Kind of a type GUID (on-disk bytes), and the type GUID of a kind (kinds 0
// and 5 give basic data).
int32_t GptKindOfType(const uint8_t* pType);
const uint8_t* GptTypeOfKind(int32_t nKind);
// The type GUID a partition of an MBR type id takes on a GPT disk (Linux
// file system for 0x83, Linux swap for 0x82, basic data for any other), and
// the entry name that goes with it.
const uint8_t* GptTypeOfMbrId(uint8_t nId);
const wchar_t* GptNameOfMbrId(uint8_t nId);
// The 16 on-disk bytes of a GUID written as text ("C12A7328-F81F-...").
void GptGuidFromText(const char* pszGuid, uint8_t* pOut);
bool GptGuidIsZero(const uint8_t* pGuid);

// Why an entry is left out of the engine's list.
enum GptEntrySkip {
    GptEntry_Used = 0,
    GptEntry_Unused,        // zero type GUID
    GptEntry_PastUsable,    // ends after LastUsableLBA
    GptEntry_Reversed,      // ends before it starts
};
// Decodes one on-disk entry (at least 128 bytes) into *pEntry and tells
// whether the engine lists it.
GptEntrySkip GptDecodeEntry(const uint8_t* pRaw, uint64_t nLastUsable, GptEntry* pEntry);
// Encodes an entry into 128 zeroed bytes: last LBA = first + sectors - 1.
void GptEncodeEntry(const GptEntry& entry, uint8_t* pRaw);
