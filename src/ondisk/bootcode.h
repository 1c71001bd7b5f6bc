// Boot code of the volumes we make. A machine that starts from such a volume
// runs it: it prints that the disk is not bootable and halts, nothing more.
#pragma once

#include <cstdint>

// Writes the code at byte nOffset of a boot sector (the target of the
// sector's jump) and its message right after it; nothing reaches byte nEnd.
// The message address assumes the sector loaded at 0000:7C00, where every
// PC firmware puts a boot sector. False when it does not fit.
bool WriteNoSystemBootCode(uint8_t* pSector, uint32_t nOffset, uint32_t nEnd);
