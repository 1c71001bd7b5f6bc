// Where the create dialog puts a new partition in a free region, and how the
// extent follows when the user changes the partition kind or the file
// system: the first placement past the table tracks, the primary/logical
// moves, and the minimum, lower and upper size rules of each file system.
// The dialog keeps the extent in its private copy of the layout; these
// functions only compute it.
#pragma once

#include <cstdint>

#include "uimodel/sizefields.h"

namespace uim {

// The disk around the free region: one track and one cylinder in sectors,
// and the free range [nMinStart, nMaxEnd] (nMaxEnd inclusive) the new
// partition may occupy.
struct CreateFrame {
    int64_t nTrack = 63;
    int64_t nCyl = 16065;
    int64_t nMinStart = 0;
    int64_t nMaxEnd = 0;
};

// The extent of a new partition in a free region of nSectors sectors from
// nStart. A primary partition starts no earlier than one track, a logical
// one no earlier than one cylinder and then one track further in (its
// extended entry). NTFS keeps one sector behind its file system. On an MBR
// disk of 512-byte sectors the entry ends at sector 2^32 - 1 at most.
SizeExtent CreateStartExtent(int64_t nStart, int64_t nSectors, bool bPrimary, int nFileSystem,
                             const CreateFrame& frame, bool bMbr512);

// The user switched the partition kind. The extent moves past or back over
// the extended entry's track (and the first cylinder).
void CreateKindChanged(SizeExtent& ext, bool bPrimary, const CreateFrame& frame);

// The sizes each file system needs, applied when it is chosen. They return
// false, leaving the extent untouched, when the file system cannot fit in
// the free range at all.
bool CreateMinimumRule(SizeExtent& ext, const CreateFrame& frame);
bool CreateLowerRule(SizeExtent& ext, int64_t nMinimum, const CreateFrame& frame);
void CreateUpperRule(SizeExtent& ext, int64_t nCap, const CreateFrame& frame);

// The user chose file system nCode: its rules in order, then the entry
// follows the file system (one sector more for NTFS). False when the choice
// is refused; the extent is then unchanged.
bool CreateFileSystemChosen(SizeExtent& ext, int nCode, const CreateFrame& frame);

} // namespace uim
