#include "fat/fatextent.h"

#include <cstdint>

size_t GetExtentCount(const ExtentVector& vec)
{
    return vec.size();
}

void MergeExtents(ExtentVector& vec)
{
    ExtentVector vecOut;
    vecOut.reserve(vec.size());
    for (const ClusterExtent& ext : vec) {
        if (!vecOut.empty()) {
            ClusterExtent& last = vecOut.back();
            // A run of a 32-bit count cannot grow past it; the rest starts anew.
            if (last.nStart + static_cast<int64_t>(last.nCount) == ext.nStart &&
                static_cast<uint64_t>(last.nCount) + ext.nCount <= UINT32_MAX) {
                last.nCount += ext.nCount;
                continue;
            }
        }
        vecOut.push_back(ext);
    }
    vec.swap(vecOut);
}
