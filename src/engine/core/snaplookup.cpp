// Finding disks, partition managers and partitions of a snapshot by disk
// index and start sector.
#include "engine/core/snaplookup.h"

#include "engine/fs/fstable.h"

namespace {

// Bytes per sector of a disk object, 512 when the geometry gives none.
uint32_t SectorBytes(IDisk* pDisk)
{
    uint32_t n = pDisk ? pDisk->GetBytesPerSector() : 0;
    return n ? n : 512;
}

} // namespace

IDisk* FindDisk(IDiskMgr* pSnapshot, int32_t nDiskIndex)
{
    if (!pSnapshot)
        return nullptr;
    for (IDisk* pDisk = pSnapshot->GetFirstDisk(); pDisk; pDisk = pSnapshot->GetNextDisk())
        if (pDisk->GetDiskIndex() == nDiskIndex)
            return pDisk;
    return nullptr;
}

IPartMgr* FindPartMgr(IDiskMgr* pSnapshot, int32_t nDiskIndex)
{
    IDisk* pDisk = FindDisk(pSnapshot, nDiskIndex);
    return pDisk ? pDisk->GetPartMgr() : nullptr;
}

IPart* FindPartInMgr(IPartMgr* pPartMgr, int64_t nStartSector)
{
    if (!pPartMgr)
        return nullptr;
    for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart())
        if (p->GetStartSector() == nStartSector)
            return p;
    return nullptr;
}

IPart* FindPart(IDiskMgr* pSnapshot, int32_t nDiskIndex, int64_t nStartSector)
{
    return FindPartInMgr(FindPartMgr(pSnapshot, nDiskIndex), nStartSector);
}

namespace {

template <typename Pred>
IPart* FindFirstPart(IDiskMgr* pSnapshot, Pred pred)
{
    if (!pSnapshot)
        return nullptr;
    for (IDisk* pDisk = pSnapshot->GetFirstDisk(); pDisk; pDisk = pSnapshot->GetNextDisk()) {
        IPartMgr* pPm = pDisk->GetPartMgr();
        if (!pPm)
            continue;
        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
            if (pred(p))
                return p;
    }
    return nullptr;
}

} // namespace

IPart* FindSystemPart(IDiskMgr* pSnapshot)
{
    return FindFirstPart(pSnapshot, [](IPart* p) { return p->IsSystem() != 0; });
}

IPart* FindBootPart(IDiskMgr* pSnapshot)
{
    return FindFirstPart(pSnapshot, [](IPart* p) { return p->IsBoot() != 0; });
}

void GetSysBootParts(IDiskMgr* pSnapshot, IPart** ppBoot, IPart** ppSystem)
{
    // The walk never stops early, so both end with the last flagged entry.
    FindFirstPart(pSnapshot, [&](IPart* p) {
        if (ppBoot && p->IsBoot())
            *ppBoot = p;
        if (ppSystem && p->IsSystem())
            *ppSystem = p;
        return false;
    });
}

IPart* GetNthVolumePart(IPartMgr* pPartMgr, int32_t n)
{
    if (!pPartMgr || n < 0)
        return nullptr;
    int32_t i = 0;
    for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart()) {
        if (p->GetSystemId() == 0)
            continue;
        if (i++ == n)
            return p;
    }
    return nullptr;
}

int FindFreeRegionFor(IPartMgr* pPartMgr, int64_t nStart, int64_t nCount, int64_t* pRegionStart,
                      int64_t* pRegionSize)
{
    if (pRegionStart)
        *pRegionStart = nStart;
    if (pRegionSize)
        *pRegionSize = nCount;
    if (!pPartMgr)
        return 0;
    IDisk* pDisk = pPartMgr->GetDisk();
    const int64_t nTotal = pDisk ? pDisk->GetTotalSector() : 0;
    const int64_t nReserve = 2097152 / SectorBytes(pDisk);
    for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart()) {
        if (p->GetSystemId() != 0)
            continue;
        const int64_t r = p->GetStartSector();
        const int64_t n = p->GetTotalSector();
        int64_t e = r + n - 1;
        // The manager keeps the last 2 MiB out of its free regions; a region
        // stopping exactly there may still take a request reaching the end.
        if (e + nReserve + 1 == nTotal)
            e = nTotal - 1;
        if (nStart >= r && e >= nStart + nCount - 1) {
            if (pRegionStart)
                *pRegionStart = r;
            if (pRegionSize)
                *pRegionSize = n;
            return 1;
        }
    }
    return 0;
}

int DiskHasSystemPart(IDisk* pDisk)
{
    IPartMgr* pPm = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pPm)
        return 0;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        if (p->IsSystem())
            return 1;
    return 0;
}

int IsSysPartWithoutActive(IPartMgr* pPartMgr, IPart* pPart)
{
    if (!pPart || !pPart->IsBoot() || !pPart->IsSystem())
        return 0;
    if (!pPartMgr)
        return 1;
    for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart()) {
        IDisk* pDisk = p->GetDisk();
        if (p->IsActive() || (pDisk && (pDisk->IsGpt() || pDisk->IsDynamic())))
            return 0;
    }
    return 1;
}

std::vector<IPart*> GetDiskRegions(IDisk* pDisk)
{
    std::vector<IPart*> vec;
    IPartMgr* pPartMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pPartMgr)
        return vec;
    for (IPart* pPart = pPartMgr->GetFirstPart(); pPart; pPart = pPartMgr->GetNextPart())
        vec.push_back(pPart);
    return vec;
}

int64_t CylinderOf(IDisk* pDisk)
{
    return static_cast<int64_t>(pDisk->GetTracksPerCylinder()) * pDisk->GetSectorsPerTrack();
}

bool IsFreeRegion(IPart* pPart)
{
    return FsIsFree(pPart->GetFileSystem()) || pPart->GetSystemId() == 0;
}

void CopyLabel(wchar_t* pDest, size_t nCapacity, const wchar_t* pszLabel)
{
    if (nCapacity == 0)
        return;
    size_t n = 0;
    for (; pszLabel && n + 1 < nCapacity && pszLabel[n]; ++n)
        pDest[n] = pszLabel[n];
    for (; n < nCapacity; ++n)
        pDest[n] = 0;
}
