// Changes to a volume that ntfs-3g's tools cannot make, for the fixtures of
// the tests of the engines that move data: $MFT placed high on the volume (as
// Windows' own format places it, far from the start), and clusters listed as
// bad. The volume is disk 0 of the image-disk list, starting at sector 0;
// the tests judge the result with ntfs-3g's tools before they use it.
#pragma once

#include <cstdint>
#include <vector>

#include "ondisk/extentlist.h"

namespace surgery {

// Moves $MFT's data into the highest free gap that holds it in one piece.
// Returns the new first cluster of $MFT, or -1.
int64_t RelocateMftHigh();

// Lists the clusters in $BadClus (its $Bad stream) and marks them used in
// $Bitmap, as a check that found them unreadable would. They must be free.
bool MarkBadClusters(const std::vector<ClusterExtent>& bad);

} // namespace surgery
