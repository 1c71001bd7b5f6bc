// Read views over the sector layer (DiskIO.h): while one is open, every
// sector read of disk nDisk (through a handle of the whole disk) takes the
// sectors it touches in [nFirst, nFirst + nCount) from hView instead, whose
// sector 0 is the disk's sector nFirst; the rest of the read comes from the
// disk. Writes are not affected. A copy reads its source from a shadow copy
// this way, whichever engine reads it. The view handle stays the caller's.
#pragma once

#include <cstdint>

#include "platform/win.h"

void OpenReadView(uint32_t nDisk, int64_t nFirst, int64_t nCount, HANDLE hView);
void CloseReadView(HANDLE hView);
