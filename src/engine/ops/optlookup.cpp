// The small questions asked about queued records.
#include <cstdlib>

#include "engine/report/logfile.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/opttype.h"
#include "platform/device.h"
#include "engine/report/progress.h"
#include "engine/winsvc/vol.h"


namespace {

uint32_t SectorBytes(IDisk* pDisk)
{
    uint32_t n = pDisk ? pDisk->GetBytesPerSector() : 0;
    return n ? n : 512;
}

} // namespace

int64_t RequiredSectors(int64_t nStart, int64_t nCount, int bGapFlag, int bExtraSector, int64_t nGap)
{
    int64_t n = nCount;
    if (!(bGapFlag && nGap < nStart))
        n += nGap;
    if (bExtraSector)
        n += 1;
    return n;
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
        pProgress->SetErrorCode(ErrCode_Unlock);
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
        if (OptTypeOf(prev.Type).bSizesOwnPart && prev.DiskIndex == rec.DiskIndex &&
            prev.StartSector == rec.StartSector)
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
