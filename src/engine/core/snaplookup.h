// Lookups in one layout snapshot. Absence gives null or 0; nothing is logged.
#pragma once

#include <cstdint>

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
