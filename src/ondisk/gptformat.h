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

#include "engine/core/engine.h"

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

// Kind of a type GUID (on-disk bytes), and the type GUID of a kind (kinds 0
// and 5 give basic data).
int32_t GptKindOfType(const uint8_t* pType);
const uint8_t* GptTypeOfKind(int32_t nKind);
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
