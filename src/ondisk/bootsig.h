// The two bytes 0x55 0xAA at 510 that end every boot sector and boot record:
// MBR, EBR and the FAT, exFAT and NTFS boot sectors. Firmware and Windows
// take a first sector without them for one that holds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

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
