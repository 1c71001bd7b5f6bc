// The MBR and EBR sector layout, decoded and encoded in this one place.
//
// An MBR or EBR sector holds four 16-byte entries from byte 446 and ends in
// 0x55 0xAA at 510; the MBR also carries the 32-bit disk signature at 440.
// Entry (little-endian): 0 boot indicator, 1-3 CHS start, 4 type, 5-7 CHS
// end, 8 starting LBA (32-bit), 12 sector count (32-bit). In an EBR the
// logical entry's LBA counts from the EBR itself, a link's LBA from the
// start of the extended partition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ondisk/bootsig.h"

// One partition-table entry of an MBR or EBR, decoded from its 16 bytes.
struct PartTableEntry {
    uint8_t nBoot;           // 0x80: active
    uint8_t chsStart[3];
    uint8_t nType;           // 0x05 / 0x0F: link to an extended boot record; 0x00: empty
    uint8_t chsEnd[3];
    uint32_t nLba;
    uint32_t nCount;
};

constexpr size_t MBR_DISK_SIGNATURE = 440;
constexpr size_t MBR_CODE_BYTES = MBR_DISK_SIGNATURE;  // the boot program before the signature
constexpr size_t MBR_TABLE = 446;
constexpr size_t MBR_ENTRY_SIZE = 16;
constexpr size_t MBR_ENTRY_COUNT = 4;
constexpr size_t MBR_SECTOR_BYTES = 512;  // every layout above fits the first 512 bytes

constexpr uint8_t MBR_TYPE_EMPTY = 0x00;
constexpr uint8_t MBR_TYPE_EXTENDED = 0x05;
constexpr uint8_t MBR_TYPE_EXTENDED_LBA = 0x0F;
constexpr uint8_t MBR_TYPE_EXTENDED_LINUX = 0x85;
constexpr uint8_t MBR_TYPE_PROTECTIVE = 0xEE;
constexpr uint8_t MBR_BOOT_ACTIVE = 0x80;

// Entry nSlot (0 to 3) of the table of an MBR or EBR sector.
PartTableEntry MbrDecodeEntry(const uint8_t* pSector, size_t nSlot);
void MbrEncodeEntry(const PartTableEntry& entry, uint8_t* pSector, size_t nSlot);

// Types that link to an extended boot record.
inline bool MbrIsLinkType(uint8_t nType)
{
    return nType == MBR_TYPE_EXTENDED || nType == MBR_TYPE_EXTENDED_LBA;
}

// Hidden forms of type bytes: 0x01 to 0x0F are hidden as 0x11 to 0x1F, and
// Linux 0x83 as 0x93. Every other type has none: setting bit 0x10 on it
// makes another, unrelated type (0x27, Windows recovery, would turn into
// 0x37), which no system reads as hidden.
inline bool MbrTypeIsHidden(uint8_t nType)
{
    return (nType >= 0x11 && nType <= 0x1F) || nType == 0x93;
}
inline bool MbrTypeHasHiddenForm(uint8_t nType)
{
    return (nType >= 0x01 && nType <= 0x0F) || nType == 0x83 || MbrTypeIsHidden(nType);
}
// The type in its hidden or its visible form; a type without a hidden form
// stays as it is.
inline uint8_t MbrTypeWithHidden(uint8_t nType, bool bHidden)
{
    if (!MbrTypeHasHiddenForm(nType))
        return nType;
    return static_cast<uint8_t>(bHidden ? nType | 0x10 : nType & ~0x10);
}

// What one extended boot record says: the first data entry is its logical
// partition; every link entry names the next record (the last one wins).
struct EbrContents {
    bool bHasLogical = false;
    PartTableEntry logical {};
    bool bHasLink = false;
    uint32_t nLinkLba = 0;  // relative to the extended partition's start
};
// False when the sector does not end in 0x55 0xAA (the chain ends there).
bool MbrDecodeEbr(const uint8_t* pSector, EbrContents* pContents);

// Cylinder, head and sector of an LBA as a table entry stores them, clamped
// to what the fields hold (cylinder 1023, head 255, sector 63); all zero
// when any geometry value is zero.
void MbrEncodeChs(uint64_t nLba, int64_t nCylinders, uint32_t nHeads, uint32_t nSectorsPerTrack, uint8_t pChs[3]);
