// The placement rules of a move or resize, shared by the move/resize request
// and the requests that change a partition's extent on the way (split,
// primary/logical conversion, alignment).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ops/optimpl.h"

// Whether two table entries of a disk claim the same sector.
bool LayoutHasOverlap(IPartMgr* pPm);
// File systems that no engine of ours resizes: their sectors are copied as they are.
bool IsEngineLessFs(int32_t nFs);
// A FAT volume of nSectors sectors takes the FAT type that fits it.
void AdjustFatType(int64_t nSectors, IPart* pPart);
// The cluster size moves into the FAT engine's valid range for the new size
// (the smallest when growing, the largest when shrinking).
void AdjustClusterSize(IPart* pPart, bool bGrow, uint16_t nOldSpc, int32_t nOldFs);
// A free gap of at least one and less than two cylinders after / before the partition.
bool CanAbsorbGapAfter(IPart* pPart);
bool CanAbsorbGapBefore(IPart* pPart);
// The sectors the partition's entry could occupy without touching its
// neighbours; nLogicalFloor is the lowest start of a logical partition.
void GetMovableRange(IPart* pPart, int64_t nLogicalFloor, int64_t* pLo, int64_t* pHi);
// Adjusts the planned partition (already at its new start) so that it moves
// from nOldStart by a whole number of nStep-sector clusters. 1 when adjusted,
// 0 (nothing changed) when no adjustment fits.
int AlignMoveToClusters(int64_t nOldStart, IPart* pPart, int64_t nStep, int64_t nLogicalFloor);
// Whether the partition holds the running Windows' boot or system files.
bool IsRunningWindowsPart(IPart* pPart);
// The partitions a disk copy takes from the source, in disk order: every
// real one, less the reserved ones an MBR destination has no place for.
std::vector<IPart*> DiskCopySourceParts(IPartMgr* pSrcPm, IDisk* pDest);
// The partition that copies pSrc at (nStart, nSectors): its file system,
// clusters, type byte, label, hidden flag and (on MBR) active flag.
NewPartParam CopyPartParam(IPart* pSrc, int64_t nStart, int64_t nSectors, int32_t bPrimary, wchar_t chLetter,
                           bool bDestGpt);
