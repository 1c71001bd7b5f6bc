// Vectors of cluster extents: the runs a chain or a plan is built from. The
// extent itself and the sorted run list live with the NTFS engine's, which
// both engines share.
#pragma once

#include <cstddef>
#include <vector>

#include "ondisk/extentlist.h"

typedef std::vector<ClusterExtent> ExtentVector;

// Number of extents in the vector (0 for one that never held any).
size_t GetExtentCount(const ExtentVector& vec);

// Merges, in vector order and without sorting, every extent that starts
// where the previous result ends into that result.
void MergeExtents(ExtentVector& vec);
