// Boot code of the volumes we make. A machine that starts from such a volume
// runs it: it prints that the disk is not bootable and halts, nothing more.
#pragma once

#include <cstdint>

// Writes the code at byte nOffset of a boot sector (the target of the
// sector's jump) and its message right after it; nothing reaches byte nEnd.
// The message address assumes the sector loaded at 0000:7C00, where every
// PC firmware puts a boot sector. False when it does not fit.
bool WriteNoSystemBootCode(uint8_t* pSector, uint32_t nOffset, uint32_t nEnd);

// The NTFS boot area: the first 4,608 bytes of an NTFS volume. Bytes 0 to 83
// (jump, OEM id, BIOS parameter block) belong to the volume; the code runs
// from byte 84 (where the jump lands) to the end of the area.
constexpr uint32_t NTFS_BOOT_AREA_BYTES = 4608;
constexpr uint32_t NTFS_BOOT_CODE_OFFSET = 84;

// Fills bytes 84 to 4,607 of pArea (NTFS_BOOT_AREA_BYTES long) with our boot
// program and the 55 AA mark at bytes 510 and 511; bytes 0 to 83 stay. Our
// program is the one above: it reports and halts, it loads no system.
void WriteNtfsBootAreaCode(uint8_t* pArea);
