// The volume bitmap ($Bitmap's data) built from a cluster map and written
// into the clusters that hold $Bitmap. One rule for every road: bit X stands
// for cluster X, a bit is set when its cluster is used in the map, and every
// bit from the map's total clusters to the end of the bitmap's clusters is
// set, so that clusters past the volume's end never read as free.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ondisk/extentlist.h"

class NtfsClusMgr;

struct BitmapWriteTarget {
    // Where $Bitmap's data lies, in order; bitmap byte 0 is the first byte of
    // the first extent.
    const std::vector<ClusterExtent>* pExtents = nullptr;
    uint32_t nSecPerClus = 0;
    uint32_t nBytesPerSector = 0;
    // Sector of cluster L is (L + nLcnBias) x sectors per cluster (a quick
    // move addresses the moved volume from its old start).
    int64_t nLcnBias = 0;
    // Writes nCount sectors at a sector as given above; false on failure.
    std::function<bool(int64_t nSector, const uint8_t* pData, int32_t nCount)> write;
    // Told after each write, with its sectors.
    std::function<void(int64_t nSectors)> written;
    // A percentage of the bitmap built, at most once every 3000 ms and once
    // with 100 at the end.
    std::function<void(int nPercent)> text;
};

enum class BitmapRoad {
    Auto,      // whole bitmap in memory when it can be had, else chunks
    Chunked,   // one 8 MiB chunk at a time (also what Auto falls back to)
};

// False when a write fails (the caller reports it) or the extents are empty.
bool WriteVolumeBitmap(const NtfsClusMgr& map, const BitmapWriteTarget& target, BitmapRoad road = BitmapRoad::Auto);
