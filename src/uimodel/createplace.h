// Where the create dialog puts a new partition in a free region, and how the
// extent follows when the user changes the partition kind or the file
// system: the first placement past the table tracks, the primary/logical
// moves, and the minimum, lower and upper size rules of each file system.
// The dialog keeps the extent in its private copy of the layout; these
// functions only compute it.
#pragma once

#include <cstdint>
#include <vector>

#include "uimodel/fschoice.h"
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

// The file systems a new partition in a free region of nSectors sectors is
// offered, in list order (the unformatted entry, code 5, is added by the
// dialog after them): NTFS from 16065 sectors, FAT32 from 80262, FAT
// always, exFAT from its smallest volume, the ext family on 512-byte sectors.
std::vector<FsOffer> OfferCreateFileSystems(int64_t nSectors, uint32_t nBytes, uint64_t nExFatMinSectors);
// The label limit a file-system code gives the label edit.
int CreateLabelLimit(int nCode);

// The partition kind the dialog offers first on a disk with nPrimary
// primary and nLogical logical partitions, and whether the user may change it.
struct CreateKindOffer {
    bool bPrimary = true;
    bool bChangeable = true;
};
CreateKindOffer OfferCreateKind(bool bGpt, int nPrimary, int nLogical, bool bRemovable);

// What a small MBR free region allows.
enum class CreateRegionFit {
    Fits,          // as offered
    TooSmall,      // below the smallest partition: refused
    NoRoom,        // inside the first cylinder with no primary slot left: refused
    PrimaryOnly,   // inside the first cylinder: only a primary one, from the first track
};
CreateRegionFit CheckCreateRegion(int64_t nStart, int64_t nSectors, int64_t nCyl, int nPrimary, int nLogical);

// A partition of a disk whose four primary slots are taken, as the choice of
// the one to turn into a logical partition sees it.
struct SlotPartition {
    int64_t nStart = 0;
    bool bSystem = false;
    bool bBoot = false;
    bool bBitLocker = false;
    uint8_t nSystemId = 0;
    int nFileSystem = 0;
    wchar_t chLetter = 0;
};
// The index of the partition to make logical so a new primary slot frees:
// a FAT32 or NTFS one that is neither system, boot nor BitLocker, preferring
// those with a letter and among them a neighbour of the new partition
// (nBeforeStart / nAfterStart, -1 for none), else the last; -1 when none may.
int ChooseSlotToFree(const std::vector<SlotPartition>& parts, int64_t nBeforeStart, int64_t nAfterStart);

} // namespace uim
