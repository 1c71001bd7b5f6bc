// Console mode's move and resize: /move with /left or /right, /resize with
// /extend, /reduce-left or /reduce-right. Each handler turns the switches into
// a new start and size next to the partition's unallocated neighbours and
// queues one move/resize.
#include "console/cmdoperation.h"

#include "console/conout.h"
#include "console/cmdtext.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"

namespace {

bool IsUnallocated(IPart* p)
{
    return p && (p->GetSystemId() == 0 || FsIsFree(p->GetFileSystem()));
}

int64_t MibOf(IDisk* pDisk)
{
    return 1048576 / (pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512);
}

int64_t MbrLimitOf(IDisk* pDisk)
{
    return 2199023255552LL / (pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512);
}

bool HasMbrLimit(IDisk* pDisk)
{
    return !pDisk->IsGpt() && pDisk->GetBytesPerSector() == 512;
}

int64_t AlignUp(int64_t n)
{
    return n % 2048 ? (n / 2048 + 1) * 2048 : n;
}

// The size a request gives the partition's file system: what its entry
// holds, less what the entry keeps past the file system (NTFS's backup boot
// sector). A volume smaller than its partition takes the size of the
// partition; the rest of the partition is never given up.
int64_t EntryVolume(IPart* pPart)
{
    return pPart->GetEntryTotalSector() - FsEntryExtra(pPart->GetFileSystem());
}

// Raises the start to the next 2048-sector boundary, the size shrinking alike.
void AlignStartUp(int64_t& nStart, int64_t& nSize)
{
    const int64_t nUp = AlignUp(nStart) - nStart;
    nStart += nUp;
    nSize -= nUp;
}

} // namespace

void GetAdjacentFreeSpace(IDisk* pDisk, IPart* pPart, IPart** ppBefore, IPart** ppAfter)
{
    *ppBefore = nullptr;
    *ppAfter = nullptr;
    std::vector<IPart*> vec = GetDiskRegions(pDisk);
    for (size_t i = 0; i < vec.size(); ++i) {
        if (vec[i] != pPart)
            continue;
        if (i > 0 && IsUnallocated(vec[i - 1])) {
            IPart* pBefore = vec[i - 1];
            // The cylinder that holds a logical partition's extended boot record is no free space.
            const bool bEbrGap = !pDisk->IsGpt() && !pPart->IsPrimary() &&
                                 pBefore->GetTotalSector() == CylinderOf(pDisk);
            if (!bEbrGap)
                *ppBefore = pBefore;
        }
        if (i + 1 < vec.size() && IsUnallocated(vec[i + 1]))
            *ppAfter = vec[i + 1];
        break;
    }
}

// The size or distance of the switches in sectors of the disk; false when
// it is larger than the whole disk, checked before the product is formed.
bool CCmdOperation::SwitchSectors(IDisk* pDisk, int64_t* pSectors)
{
    const int64_t nUnit = MibOf(pDisk) * (m_p.bSizeInGB ? 1024 : 1);
    if (m_p.llSize < 0 || m_p.llSize > pDisk->GetTotalSector() / nUnit)
        return false;
    *pSectors = m_p.llSize * nUnit;
    return true;
}

int CCmdOperation::MovePartition()
{
    int nResult = 0;
    IPart* pPart = FindWritableTarget(true, &nResult, ZX_LOC);
    if (!pPart)
        return nResult;
    if (!m_p.bMoveLeft && !m_p.bMoveRight)
        return Refuse(L"1180", ZX_LOC);
    IDisk* pDisk = pPart->GetDisk();
    int64_t nSwitch = 0;
    if (!m_p.bAuto && !SwitchSectors(pDisk, &nSwitch))
        return Refuse(L"2600", ZX_LOC);
    const int64_t spt = pDisk->GetSectorsPerTrack();
    const int64_t nStart = pPart->GetStartSector();
    const int64_t nEntry = pPart->GetEntryTotalSector();
    IPart* pBefore = nullptr;
    IPart* pAfter = nullptr;
    GetAdjacentFreeSpace(pDisk, pPart, &pBefore, &pAfter);
    int64_t nNew = 0;
    if (m_p.bMoveLeft) {
        if (!pBefore)
            return Refuse(L"1197", ZX_LOC);
        const int64_t nDist = m_p.bAuto ? pBefore->GetTotalSector() : nSwitch;
        if (nDist > pBefore->GetTotalSector())
            return Refuse(L"1198", ZX_LOC);
        nNew = nStart - nDist;
        if (nNew < spt && pBefore->GetStartSector() < spt) {
            nNew = spt;
            if (!pDisk->IsGpt() && !pPart->IsPrimary())
                nNew += CylinderOf(pDisk);
        }
        if (m_p.bAlign)
            nNew = AlignUp(nNew);
        if (nNew > nStart)
            return Refuse(L"1198", ZX_LOC);
    } else {
        if (!pAfter)
            return Refuse(L"1192", ZX_LOC);
        const int64_t nDist = m_p.bAuto ? pAfter->GetTotalSector() : nSwitch;
        if (nDist > pAfter->GetTotalSector())
            return Refuse(L"1198", ZX_LOC);
        nNew = nStart + nDist;
        if (HasMbrLimit(pDisk) && nNew + nEntry >= MbrLimitOf(pDisk)) {
            if (!m_p.bAuto)
                return Refuse(L"1196", ZX_LOC);
            nNew = MbrLimitOf(pDisk) - MibOf(pDisk) - nEntry;
        }
        if (m_p.bAlign)
            nNew -= nNew % 2048;
        if (nNew + nEntry > pAfter->GetStartSector() + pAfter->GetTotalSector())
            return Refuse(L"1198", ZX_LOC);
    }
    // The partition moves whole: its entry keeps its size.
    if (!m_pOperation->MoveResize(pDisk->GetDiskIndex(), nStart, nNew, EntryVolume(pPart), nullptr, 0, m_p.bAlign, 0,
                                  0, 1))
        return RefuseByEngine(ZX_LOC);
    return 1;
}

int CCmdOperation::ExtendPartitionRight(IDisk* pDisk, IPart* pPart, int64_t nAmount, bool bCap)
{
    IPart* pBefore = nullptr;
    IPart* pAfter = nullptr;
    GetAdjacentFreeSpace(pDisk, pPart, &pBefore, &pAfter);
    if (!pAfter)
        return Refuse(L"1192", ZX_LOC);
    const int64_t mib = MibOf(pDisk);
    const int64_t nEntry = pPart->GetEntryTotalSector(), nStart = pPart->GetStartSector();
    if (nAmount > pAfter->GetTotalSector()) {
        nAmount -= mib;
        if (nAmount > pAfter->GetTotalSector())
            return Refuse(L"1193", ZX_LOC);
    }
    if (const int64_t nCap = FsSizeCap(pPart->GetFileSystem(), false); nCap && nAmount + nEntry > nCap) {
        if (!bCap)
            return Refuse(L"1195", ZX_LOC);
        nAmount = nCap - mib - nEntry;
    }
    if (HasMbrLimit(pDisk) && nAmount + nEntry + nStart >= MbrLimitOf(pDisk)) {
        if (!bCap)
            return Refuse(L"1196", ZX_LOC);
        nAmount = MbrLimitOf(pDisk) - mib - nEntry - nStart;
    }
    if (!m_pOperation->MoveResize(pDisk->GetDiskIndex(), nStart, nStart, EntryVolume(pPart) + nAmount, nullptr, 0, 1,
                                  0, 0, 1))
        return RefuseByEngine(ZX_LOC);
    return 1;
}

int CCmdOperation::ResizePartition()
{
    int nResult = 0;
    IPart* pPart = FindWritableTarget(true, &nResult, ZX_LOC);
    if (!pPart)
        return nResult;
    IDisk* pDisk = pPart->GetDisk();
    int64_t nSwitch = 0;
    if (!m_p.bAuto && !m_p.bLeftSide && !m_p.bRightSide && !SwitchSectors(pDisk, &nSwitch))
        return Refuse(L"2600", ZX_LOC);
    if (m_p.bReduce && !SwitchSectors(pDisk, &nSwitch))
        return Refuse(L"2600", ZX_LOC);
    const int32_t nFs = pPart->GetFileSystem();
    if (!FsResizes(nFs))
        return Refuse(L"1194", ZX_LOC);
    const int64_t nCap = FsSizeCap(nFs, false);
    const int32_t nDisk = pDisk->GetDiskIndex();
    const int64_t mib = MibOf(pDisk);
    const int64_t spt = pDisk->GetSectorsPerTrack();
    const bool bLogicalMbr = !pDisk->IsGpt() && !pPart->IsPrimary();
    // Every size below is the partition's: a smaller volume inside it grows
    // or shrinks with it, and nothing of the partition is lost on the way.
    const int64_t nStart = pPart->GetStartSector(), nTotal = EntryVolume(pPart);
    IPart* pBefore = nullptr;
    IPart* pAfter = nullptr;
    GetAdjacentFreeSpace(pDisk, pPart, &pBefore, &pAfter);
    auto queue = [&](int64_t nNewStart, int64_t nNewSize, int32_t nSsd) {
        if (!m_pOperation->MoveResize(nDisk, nStart, nNewStart, nNewSize, nullptr, 0, nSsd, 0, 0, 1))
            return RefuseByEngine(ZX_LOC);
        return 1;
    };

    if (m_p.bReduce) {
        const int64_t nAmount = nSwitch;
        if (nAmount > nTotal - pPart->GetUsedSector() + 30 * mib)
            return Refuse(L"1200", ZX_LOC);
        int64_t nNewStart = nStart, nNewSize = nTotal - nAmount;
        if (m_p.bLeftSide) {
            nNewStart = nStart + nAmount;
            if (m_p.bAlign)
                AlignStartUp(nNewStart, nNewSize);
        }
        return queue(nNewStart, nNewSize, 1);
    }
    if (m_p.bAuto) {
        if (!pBefore && !pAfter) {
            ConPrint(L"\n" + CmdText(L"1197") + L". " + CmdText(L"1192") + L"\n");
            GetObjectLog()->Write("%s: param error.", ZX_LOC);
            return 0;
        }
        int64_t nNewSize = nTotal + (pBefore ? pBefore->GetTotalSector() : 0) + (pAfter ? pAfter->GetTotalSector() : 0);
        int64_t nNewStart = nStart - (pBefore ? pBefore->GetTotalSector() : 0);
        int32_t bAlign = pBefore ? m_p.bAlign : 0;
        if (pBefore && pBefore->GetStartSector() < spt) {
            const int64_t t = spt + (bLogicalMbr ? CylinderOf(pDisk) : 0);
            nNewSize += nNewStart - t;
            nNewStart = t;
        }
        if (nCap && nNewSize > nCap)
            nNewSize = nCap - mib;
        if (HasMbrLimit(pDisk) && nNewSize >= MbrLimitOf(pDisk))
            nNewSize = MbrLimitOf(pDisk) - mib;
        if (pBefore && bAlign)
            AlignStartUp(nNewStart, nNewSize);
        return queue(nNewStart, nNewSize, bAlign);
    }
    if (m_p.bLeftSide) {
        if (!pBefore)
            return Refuse(L"1197", ZX_LOC);
        int64_t nNewStart = nStart - pBefore->GetTotalSector();
        int64_t nNewSize = pBefore->GetTotalSector() + nTotal;
        if (pBefore->GetStartSector() < spt) {
            nNewStart = spt + (bLogicalMbr ? CylinderOf(pDisk) : 0);
            nNewSize = nStart + nTotal - nNewStart;
        }
        if (nCap && nNewSize > nCap) {
            nNewStart += nNewSize - nCap + mib;
            nNewSize = nCap - mib;
        }
        if (m_p.bAlign)
            AlignStartUp(nNewStart, nNewSize);
        return queue(nNewStart, nNewSize, m_p.bAlign);
    }
    if (m_p.bRightSide) {
        if (!pAfter)
            return Refuse(L"1192", ZX_LOC);
        return ExtendPartitionRight(pDisk, pPart, pAfter->GetTotalSector(), true);
    }
    return ExtendPartitionRight(pDisk, pPart, nSwitch, false);
}
