// Lookups in one layout snapshot. Absence gives null or 0; nothing is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/engine.h"

IDisk* FindDisk(IDiskMgr* pSnapshot, int32_t nDiskIndex);
IPartMgr* FindPartMgr(IDiskMgr* pSnapshot, int32_t nDiskIndex);
IPart* FindPartInMgr(IPartMgr* pPartMgr, int64_t nStartSector);
IPart* FindPart(IDiskMgr* pSnapshot, int32_t nDiskIndex, int64_t nStartSector);
IPart* FindSystemPart(IDiskMgr* pSnapshot);
IPart* FindBootPart(IDiskMgr* pSnapshot);
void GetSysBootParts(IDiskMgr* pSnapshot, IPart** ppBoot, IPart** ppSystem);
IPart* GetNthVolumePart(IPartMgr* pPartMgr, int32_t n);
int FindFreeRegionFor(IPartMgr* pPartMgr, int64_t nStart, int64_t nCount, int64_t* pRegionStart,
                      int64_t* pRegionSize);
int DiskHasSystemPart(IDisk* pDisk);
int IsSysPartWithoutActive(IPartMgr* pPartMgr, IPart* pPart);

// The partitions and unallocated regions of a disk, in disk order (the
// partition manager's walk is stateful: take the list, then look).
std::vector<IPart*> GetDiskRegions(IDisk* pDisk);
// Sectors of one cylinder of the disk's geometry.
int64_t CylinderOf(IDisk* pDisk);
// A region of unallocated space: no entry in the table.
bool IsFreeRegion(IPart* pPart);
// A label into a field of nCapacity characters: at most nCapacity - 1 of
// them, the rest of the field zero; a null label gives an empty one.
void CopyLabel(wchar_t* pDest, size_t nCapacity, const wchar_t* pszLabel);
