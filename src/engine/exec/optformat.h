// Laying a file system into a partition's sectors, shared by the create,
// format and split executors. Every value comes from the partition of the
// record's new layout.
#pragma once

#include <cstdint>

#include "engine/core/engine.h"

class IProgress;

struct Geometry {
    uint32_t nHeads = 255;
    uint32_t nSectorsPerTrack = 63;
    uint32_t nBytesPerSector = 512;
};
Geometry ReadGeometry(IDisk* pDisk);
// A cluster size of 0 asks for the engine's default, as a new partition gets.
void FillDefaultCluster(IPart* pPart, uint32_t nBytesPerSector);
// The formatter of each file system is a verb of its row (engine/fs/fstable.h).
