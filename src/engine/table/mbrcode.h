// Our own MBR boot programs. Each finds the active partition, loads its
// first sector and jumps to it, or prints a message and halts when there is
// none or it cannot be read. Variant 0 reads once; 1 retries with a disk
// reset; 2 also refuses a table with more than one active entry or a bad
// boot byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ondisk/mbrformat.h"

// The 440 bytes of variant 0, 1 or 2; null for any other number.
const uint8_t* GetMbrBootCode(int32_t nVariant);
