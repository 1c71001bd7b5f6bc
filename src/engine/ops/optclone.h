// Planning the layout of a disk copy: the source disk's partitions placed
// on the destination disk, at the same places, shrunk to fit a smaller disk
// or grown to fill a larger one, across MBR and GPT. The plan is made in a
// partition manager of the caller's (a copy of the destination's); nothing
// is written to a disk. A disk-copy request is then made from the plan.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/engine.h"
#include "engine/ops/operation.h"

// How a plan treats sizes: 0 keeps them, 1 shrinks the free space of FAT32
// and NTFS partitions so that the source fits, 2 spreads the size difference
// over them. Any other value plans nothing (free space only).
enum CopyFitType : int32_t {
    CopyFit_Keep = 0,
    CopyFit_Shrink = 1,
    CopyFit_Spread = 2,
};

// Plans the source's partitions in pDestPm. bStyle: the destination takes
// the source's partition style first. Every planned partition carries the
// source's active, system and boot flags as its marks after the copy and
// the source's start as its old start. 1 when planned; 0 when the plan does
// not fit the destination (what was planned so far stays).
int ClonePartLayout(IPartMgr* pDestPm, IPartMgr* pSrcPm, int32_t nFitType, int32_t bStyle);

// As ClonePartLayout, except that more than four partitions moving between
// MBR and GPT are packed one after another, three primaries and the rest
// logical on MBR (AdjustPartitionPriLog, ResizeNewPart).
int FitPartLayout(IPartMgr* pDestPm, IPartMgr* pSrcPm, int32_t nFitType, int32_t bStyle);

// Marks which records stay primary on the destination. 0 when there are four
// records or fewer.
int AdjustPartitionPriLog(IDisk* pDest, std::vector<PartInfo>* pList);

// Packs the records into pDestPm (emptied by the caller): one track between
// neighbours; when they do not fit or nFitType is not 0, FAT32 and NTFS data
// partitions shrink to their used data plus 1 GiB and the room left is spread
// over them. 1 when placed; 0 when the used data cannot fit.
int ResizeNewPart(IPartMgr* pDestPm, IPartMgr* pSrcPm, std::vector<PartInfo>* pList, int32_t nFitType);

// Adds up the used sectors of a disk's partitions (FAT32 and NTFS their used
// data, others their size) into nUsed and counts its FAT32 and NTFS volumes.
int GetDiskUsedSec(int64_t& nUsed, int32_t& nFat, int32_t& nNtfs, IDisk* pDisk);

// The disk-copy request that copies each source partition into the place the
// plan holds for it (matched by its old start). False when a planned
// partition has no source.
bool DiskCopyRequestFromPlan(IPartMgr* pSrcPm, IPartMgr* pPlanPm, int32_t nDestDisk, DiskCopyRequest* pReq);
