// The two bytes 0x55 0xAA at 510 that end every boot sector and boot record:
// MBR, EBR and the FAT, exFAT and NTFS boot sectors. Firmware and Windows
// take a first sector without them for one that holds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t BOOT_SIGNATURE_OFFSET = 510;

inline bool HasBootSignature(const uint8_t* pSector)
{
    return pSector[BOOT_SIGNATURE_OFFSET] == 0x55 && pSector[BOOT_SIGNATURE_OFFSET + 1] == 0xAA;
}

inline void SetBootSignature(uint8_t* pSector)
{
    pSector[BOOT_SIGNATURE_OFFSET] = 0x55;
    pSector[BOOT_SIGNATURE_OFFSET + 1] = 0xAA;
}

// The OEM id at byte 3 of a boot sector: the NTFS and exFAT volumes are
// known by theirs (FAT's is free text).
constexpr size_t BOOT_OEM_ID_OFFSET = 3;
constexpr size_t BOOT_OEM_ID_BYTES = 8;
constexpr char NTFS_OEM_ID[] = "NTFS    ";
constexpr char EXFAT_OEM_ID[] = "EXFAT   ";

inline bool IsNtfsBootSector(const uint8_t* pSector)
{
    return std::memcmp(pSector + BOOT_OEM_ID_OFFSET, NTFS_OEM_ID, BOOT_OEM_ID_BYTES) == 0;
}

inline bool IsExFatBootSector(const uint8_t* pSector)
{
    return std::memcmp(pSector + BOOT_OEM_ID_OFFSET, EXFAT_OEM_ID, BOOT_OEM_ID_BYTES) == 0;
}
