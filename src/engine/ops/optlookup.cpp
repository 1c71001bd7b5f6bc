// Finding disks, partition managers and partitions of a snapshot by disk
// index and start sector, and the small questions asked about queued records.
#include <cstdlib>

#include "engine/report/logfile.h"
#include "engine/ops/operation.h"
#include "platform/device.h"
#include "engine/report/progress.h"
#include "engine/winsvc/vol.h"

namespace {

// Bytes per sector of a disk object, 512 when the geometry gives none.
uint32_t SectorBytes(IDisk* pDisk)
{
    uint32_t n = pDisk ? pDisk->GetBytesPerSector() : 0;
    return n ? n : 512;
}

} // namespace

IPartMgr* FindPartMgr(IDiskMgr* pSnapshot, int32_t nDiskIndex)
{
    if (!pSnapshot)
        return nullptr;
    for (IDisk* pDisk = pSnapshot->GetFirstDisk(); pDisk; pDisk = pSnapshot->GetNextDisk())
        if (pDisk->GetDiskIndex() == nDiskIndex)
            return pDisk->GetPartMgr();
    return nullptr;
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

int64_t RequiredSectors(int64_t nStart, int64_t nCount, int bGapFlag, int bExtraSector, int64_t nGap)
{
    int64_t n = nCount;
    if (!(bGapFlag && nGap < nStart))
        n += nGap;
    if (bExtraSector)
        n += 1;
    return n;
}

void GetFsEventLabel(int32_t nFileSystem, char* pszOut)
{
    static const char* const kLabels[] = {"fat32", "ntfs", "fat12", "fat16", "exfat", "unfmt",
                                          "ext2",  "ext3", "ext4",  "refs",  "other", "unalloc"};
    const char* psz = (nFileSystem >= 0 && nFileSystem <= 11) ? kLabels[nFileSystem] : "unknown";
    size_t i = 0;
    for (; psz[i] && i < 7; ++i)
        pszOut[i] = psz[i];
    pszOut[i] = 0;
}

IDisk* COperation::GetDiskOfLastSnapshot(int32_t nDiskIndex)
{
    IDiskMgr* pLast = m_pMgr ? m_pMgr->GetLast() : nullptr;
    if (!pLast)
        return nullptr;
    for (IDisk* pDisk = pLast->GetFirstDisk(); pDisk; pDisk = pLast->GetNextDisk())
        if (pDisk->GetDiskIndex() == nDiskIndex)
            return pDisk;
    return nullptr;
}

int32_t COperation::FindRecordIndex(const OperationRecord& rec)
{
    for (size_t i = 0; i < m_vecRecords.size(); ++i) {
        const OperationRecord& r = m_vecRecords[i];
        if (r.Type == rec.Type && r.Snapshot == rec.Snapshot && r.DiskIndex == rec.DiskIndex &&
            r.StartSector == rec.StartSector && r.NewStartSector == rec.NewStartSector && r.LockId == rec.LockId)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int COperation::UnlockVolume(const OperationRecord& rec, IProgress* pProgress)
{
    if (rec.LockId == -1)
        return 1;
    if (UnlockTask(FindRecordIndex(rec)))
        return 1;
    if (pProgress)
        pProgress->SetErrorCode(5);
    GetObjectLog()->Write("%s: Failed to UnlockTask.", ZX_LOC);
    return 0;
}

void COperation::ReleaseVolumeLock(int32_t nDiskIndex, int64_t nStartSector, int64_t* pLockId)
{
    if (!pLockId)
        return;
    HANDLE h = GetObjectVol()->OpenDevVolume(static_cast<uint32_t>(nDiskIndex), nStartSector, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        // The volume cannot be opened: our lock still holds it.
        if (*pLockId != -1)
            GetObjectVol()->ReleaseLock(reinterpret_cast<HANDLE>(static_cast<intptr_t>(*pLockId)));
    } else {
        PlatCloseHandle(h);
    }
    *pLockId = -1;
}

int COperation::PropagatePartSize(const OperationRecord& rec, IPart* pPart)
{
    if (!m_pMgr || !pPart)
        return 1;
    std::vector<IDiskMgr*> vecSnaps;
    for (IDiskMgr* p = m_pMgr->GetFirst(); p; p = m_pMgr->GetNext())
        vecSnaps.push_back(p);
    size_t k = 0;
    while (k < vecSnaps.size() && vecSnaps[k] != rec.Snapshot)
        ++k;
    if (k == vecSnaps.size())
        return 1;
    IDisk* pPartDisk = pPart->GetDisk();
    const int32_t nPartDisk = pPartDisk ? pPartDisk->GetDiskIndex() : -1;
    const uint32_t nBytes = SectorBytes(pPartDisk);
    const int64_t nLimit = 33554432 / nBytes;
    for (size_t j = k + 1; j < vecSnaps.size() && j - 1 < m_vecRecords.size(); ++j) {
        const OperationRecord& prev = m_vecRecords[j - 1];
        IPartMgr* pPm = FindPartMgr(vecSnaps[j], rec.DiskIndex);
        if (!pPm)
            continue;
        if (prev.Type == Opt_Movsize && prev.DiskIndex == rec.DiskIndex && prev.StartSector == rec.StartSector)
            continue;
        if (nPartDisk != rec.DiskIndex)
            continue;
        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
            if (p->GetStartSector() != pPart->GetStartSector())
                continue;
            const int64_t d = std::llabs(p->GetEntryTotalSector() - pPart->GetEntryTotalSector());
            if (d < nLimit) {
                p->SetEntryTotalSector(pPart->GetEntryTotalSector());
                p->SetTotalSector(pPart->GetTotalSector());
            }
        }
    }
    return 1;
}

int COperation::IsVolumeListed(const std::vector<OperationRecord>& vecList, IPart* pPart)
{
    if (!pPart)
        return 0;
    const wchar_t chWant = pPart->GetDirveLetter();
    for (const OperationRecord& rec : vecList) {
        IDiskMgr* pBefore = m_pMgr ? m_pMgr->GetPrevious(rec.Snapshot) : nullptr;
        IPart* p = pBefore ? FindPart(pBefore, rec.DiskIndex, rec.StartSector) : nullptr;
        if (!p)
            p = FindPart(rec.Snapshot, rec.DiskIndex, rec.NewStartSector);
        if (!p)
            p = FindPart(rec.Snapshot, rec.DiskIndex, rec.StartSector);
        if (p && p->GetDirveLetter() == chWant)
            return 1;
    }
    return 0;
}

int COperation::GetDisplayKind(const OperationRecord* pRecord)
{
    return GetOperationDisplayKind(this, pRecord);
}
