// The partition-copy request: places a copy of one partition in free space
// of the same or another disk, decides its size, alignment, FAT variant and
// cluster size, and queues one record for the copy executor.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include "engine/core/layoutcheck.h"
#include "engine/exec/optsvc.h"
#include "engine/fs/fstable.h"
#include "engine/ops/optmbrgpt.h"
#include "ondisk/gptformat.h"
#include "engine/ops/optmove.h"
#include "engine/report/logfile.h"

namespace {

constexpr int64_t kTailReserveBytes = 2097152;
constexpr int64_t kAlignSectors = 2048;

int64_t SectorBytesOf(IDisk* pDisk)
{
    const uint32_t n = pDisk ? pDisk->GetBytesPerSector() : 0;
    return n ? n : 512;
}

// The system partition a migration makes in front of the copy.
constexpr int64_t kMigrationSystemBytes = 0x25800000;
// Free sectors a copy keeps when an earlier copy gives up room for a later one.
constexpr int64_t kRoomGiverFree = 524288;
constexpr int64_t kRoomStep = 2048;
// A region this much smaller than the wanted size still takes the copy, shrunk.
constexpr int64_t kShrinkTolerance = 34816;

// Fits a FAT32 or NTFS copy: on cylinders on an MBR disk without the
// alignment request (bounded by nLimit when bWithLimit), out of the first
// track, within the file system's smallest and largest sizes, and clear of
// the disk's last 2 MiB. False when the copy cannot be placed so.
bool FitVolumeCopy(IDisk* pDest, IPartMgr* pDestPm, int32_t nDestDisk, int32_t nFs, int32_t bPrimary, int32_t b4K,
                   bool bWithLimit, int64_t nLimit, int64_t* pStart, int64_t* pSize)
{
    const int64_t T = pDest->GetTracksPerCylinder();
    const int64_t S = pDest->GetSectorsPerTrack();
    const int64_t C = T * S;
    const int64_t nReserve = kTailReserveBytes / SectorBytesOf(pDest);
    const int64_t nTotal = pDest->GetTotalSector();
    int64_t nStart = *pStart;
    int64_t nSize = *pSize;
    if (!pDest->IsGpt() && !b4K) {
        int64_t nFitStart = nStart, nFitSize = nSize;
        const int nFit =
            bWithLimit ? FitToCylindersWithLimit(static_cast<uint32_t>(T), static_cast<uint32_t>(S), nDestDisk, nStart,
                                                 nSize, bPrimary, nFs, &nFitStart, &nFitSize, 1, pDestPm, nLimit)
                       : FitToCylinders(static_cast<uint32_t>(T), static_cast<uint32_t>(S), nDestDisk, nStart, nSize,
                                        bPrimary, nFs, &nFitStart, &nFitSize, 1, pDestPm, 0);
        if (!nFit)
            return false;
        nStart = nFitStart;
        nSize = nFitSize;
    }
    if (nStart < S) {
        nStart = S;
        nSize -= S;
    }
    const int64_t nNeeded = nSize + ((bPrimary && nStart > S) ? 0 : S) + FsEntryExtra(nFs);
    if (nNeeded < C)
        return false;
    const FsRow* pRow = FindFs(nFs);
    if (pRow && pRow->nMinEntrySectors && nNeeded < pRow->nMinEntrySectors)
        return false;
    if (!FsFormatRefusal({nFs, nDestDisk, nSize, 0, 0}, SectorBytesOf(pDest), nStart, 0).empty())
        return false;
    if (!pDest->IsGpt() && SectorBytesOf(pDest) == 512 && pRow && pRow->nMaxSectors512 &&
        nSize > pRow->nMaxSectors512)
        return false;
    if (nStart + nSize + 1 > nTotal - nReserve) {
        nSize = nTotal - nReserve - nStart - 1;
        if (nSize < C)
            return false;
    }
    *pStart = nStart;
    *pSize = nSize;
    return true;
}

} // namespace

int COperation::CopyPartition(DiskCopyPartItem* pItem, IPart** ppPart)
{
    if (!pItem)
        return 0;
    // A copy only reads its source: a write-protected one may be copied.
    BeginRequest();
    if (RefuseOnDisk(pItem->nSrcDiskIndex, LayoutRefusal) || RefuseDamagedDisk(pItem->nDestDiskIndex))
        return 0;
    auto refuse = [this](QueueRefusal eWhy, const char* pszLoc) {
        GetObjectLog()->Write("%s: Copy partition fail.", pszLoc);
        return Refuse(eWhy, pszLoc);
    };
    IDiskMgr* pLast = m_pMgr ? m_pMgr->GetLast() : nullptr;
    IPart* L = FindPart(pLast, pItem->nSrcDiskIndex, pItem->nSrcStartSector);
    if (!L || L->GetSystemId() == 0)
        return refuse(Refusal_NotFound, ZX_LOC);
    // A copy of the running system's partitions needs the boot files, the
    // boot store and the registry of the copy repaired: the migration does
    // that, where the volumes' files are reached (image disks).
    const bool bMigrate = pItem->bMigrate != 0;
    if ((bMigrate && !VolumesAreImages()) || (!bMigrate && IsRunningWindowsPart(L)))
        return refuse(Refusal_NeedsBootRepair, ZX_LOC);
    if (bMigrate && !L->IsBoot())
        return refuse(Refusal_NotTheSystem, ZX_LOC);

    DiskMgrPtr pClone(CloneLast());
    IDisk* pDest = FindDisk(pClone.get(), pItem->nDestDiskIndex);
    IDisk* pSrcDisk = L->GetDisk();
    IPartMgr* pDestPm = pDest ? pDest->GetPartMgr() : nullptr;
    if (!pClone || !pDest || !pDestPm || !pSrcDisk)
        return refuse(Refusal_Unspecified, ZX_LOC);
    if (SectorBytesOf(pDest) != SectorBytesOf(pSrcDisk))
        return refuse(Refusal_SectorSize, ZX_LOC);
    if (bMigrate && pItem->nDestDiskIndex == pItem->nSrcDiskIndex)
        return refuse(Refusal_MigrateSameDisk, ZX_LOC);
    // A migration onto a disk to be emptied (or made an empty GPT disk)
    // plans on that disk without its partitions; their letters are free.
    if (bMigrate && (pItem->bClearDest || (pItem->bDestToGpt && !pDest->IsGpt()))) {
        for (IPart* p = pDestPm->GetFirstPart(); p; p = pDestPm->GetNextPart())
            if (p->GetSystemId() != 0 && p->GetDirveLetter() >= L'A' && p->GetDirveLetter() <= L'Z')
                pClone->SetLetterFree(p->GetDirveLetter(), 1);
        pDestPm->DeleteAllParts();
        if (pItem->bDestToGpt && !pDest->IsGpt())
            pDest->SetGpt(1);
        pDestPm->RefreshUnallocated(0);
    }
    if (pItem->bDestToGpt && !pDest->IsGpt())
        return refuse(Refusal_DestNotGpt, ZX_LOC);
    IPart* pSystem = bMigrate ? FindSystemPart(pLast) : nullptr;

    const bool bGpt = pDest->IsGpt() != 0;
    const int32_t nFs = L->GetFileSystem();
    const bool bSbs = pItem->bSectorBySector != 0;
    const int64_t nReserve = kTailReserveBytes / SectorBytesOf(pDest);
    const int64_t nTotal = pDest->GetTotalSector();
    int64_t nStart = pItem->nDestStartSector;
    int64_t nSize = pItem->nDestSectors;
    // A copy equal to its source has the source's volume size, whatever size
    // the request names (the partition's, with the sector NTFS keeps behind
    // its volume, would make the copy that sector larger).
    if (pItem->bEqualToSource && !bSbs && FsResizes(nFs) && nSize > 0)
        nSize = L->GetTotalSector();
    if (nStart <= 0 || nSize <= 0 || !FindFreeRegionFor(pDestPm, nStart, nSize, nullptr, nullptr))
        return refuse(Refusal_CopyNoRoom, ZX_LOC);

    // What no engine resizes is copied at the source's own size: a copy of
    // every sector (asked for, a file system without an engine, an encrypted
    // volume) takes the source's whole entry, exFAT exactly its volume's
    // size, FAT12 and FAT16 at least their volume's size. A smaller request
    // would only fail when the queue runs.
    const FsCopySize eCopySize = FsCopySizeOf(nFs);
    const bool bWhole = eCopySize != CopySize_Volume && (bSbs || FsBySectors(nFs) || L->IsBitLocker());
    const int64_t nExtra = FsEntryExtra(nFs);
    if (bWhole || eCopySize == CopySize_Volume || (eCopySize == CopySize_AtLeastVolume && !bSbs)) {
        const int64_t nNeed = bWhole ? L->GetEntryTotalSector() - nExtra : L->GetTotalSector();
        if (nSize < nNeed)
            return refuse(Refusal_CopyKeepsSize, ZX_LOC);
    }
    if (FsResizes(nFs) && !bSbs && !pItem->bEqualToSource &&
        !FitVolumeCopy(pDest, pDestPm, pItem->nDestDiskIndex, nFs, pItem->bPrimary, pItem->b4KAlign, false, 0,
                       &nStart, &nSize))
        return refuse(Refusal_CopyNoRoom, ZX_LOC);
    if (pItem->b4KAlign && nStart % kAlignSectors != 0) {
        const int64_t r = nStart % kAlignSectors;
        if (!bSbs) {
            nStart += kAlignSectors - r;
            nSize -= kAlignSectors - r;
        } else {
            // The size of a sector copy must stay: up when it still fits, else down.
            int64_t nLimit = nTotal + 1 - nReserve;
            for (IPart* p = pDestPm->GetFirstPart(); p; p = pDestPm->GetNextPart())
                if (p->GetSystemId() != 0 && p->GetStartSector() > nStart) {
                    nLimit = p->GetMbrStartSector();
                    break;
                }
            nStart = nStart + (kAlignSectors - r) + nSize <= nLimit ? nStart + (kAlignSectors - r) : nStart - r;
        }
    }
    // Whatever the fitting did, the copy lies wholly inside one free region
    // and within the disk.
    const int64_t nEntry = nSize + nExtra;
    if (nSize <= 0 || nStart <= 0 || nStart + nEntry > nTotal ||
        !FindFreeRegionFor(pDestPm, nStart, nEntry, nullptr, nullptr))
        return refuse(Refusal_CopyNoRoom, ZX_LOC);

    // The migration puts a system partition of its own in front of the copy
    // where the system needs one there (on GPT always, on MBR when the old
    // one is apart): the copy keeps room for its data behind it.
    if (bMigrate && (bGpt || (pSystem && pSystem != L)) &&
        nSize - kMigrationSystemBytes / SectorBytesOf(pSrcDisk) <= L->GetUsedSector())
        return refuse(Refusal_MigrateNoRoom, ZX_LOC);

    NewPartParam param{};
    param.nStartSector = nStart;
    param.nSectors = nSize;
    param.chLetter = pItem->chLetter ? pItem->chLetter : L'*';
    param.bPrimary = bGpt ? 1 : pItem->bPrimary;
    param.bHidden = L->IsHidden();
    param.bActive = 0;
    if (bMigrate && !bGpt) {
        // The migrated system starts from this disk: no other entry is active.
        for (IPart* p = pDestPm->GetFirstPart(); p; p = pDestPm->GetNextPart())
            if (p->GetSystemId() != 0 && p->IsActive())
                p->SetActiveFlag(0);
        param.bActive = 1;
    } else if (L->IsActive() && !bGpt) {
        bool bAnyActive = false;
        for (IPart* p = pDestPm->GetFirstPart(); p; p = pDestPm->GetNextPart())
            bAnyActive = bAnyActive || (p->GetSystemId() != 0 && p->IsActive());
        param.bActive = bAnyActive ? 0 : 1;
    }
    std::wstring strLabel = L->GetLabel() ? L->GetLabel() : L"";
    // The NTFS copy is named after its source. A FAT copy keeps the source's
    // label: the FAT label engine writes the root-directory entry only, and a
    // boot sector naming another label makes the checkers report the volume.
    if (!bSbs && FsHas(nFs, &FsRow::bCopyNamed)) {
        const wchar_t chSrc = L->GetDirveLetter();
        if (bMigrate)
            strLabel = FormatCheckedKey(L"0002", "", L"System");
        else if (chSrc >= L'A' && chSrc <= L'Z')
            strLabel = FormatCheckedKey(L"0004", "c", L"Copy of %c", chSrc);
        else
            strLabel = FormatCheckedKey(L"0003", "", L"Copy");
    }
    std::wcsncpy(param.szLabel, strLabel.c_str(), 63);
    param.szLabel[63] = 0;
    param.nFileSystem = nFs;
    param.nClusterSectors = L->GetClusterSectors();
    param.nClusterSectors32 = L->GetClusterSectors32();
    param.nSystemId = L->GetSystemId();
    IPart* pNew = nullptr;
    if (!pDestPm->AddPart(&param, &pNew) || !pNew)
        return refuse(Refusal_Unspecified, ZX_LOC);
    // The copy takes the room asked for; the volume in it keeps the
    // source's size where no engine resizes it.
    if (bWhole) {
        pNew->SetEntryTotalSector(L->GetEntryTotalSector());
        pNew->SetTotalSector(L->GetTotalSector());
        pDestPm->RefreshUnallocated(0);
    } else if (eCopySize == CopySize_Volume) {
        pNew->SetTotalSector(L->GetTotalSector());
    }
    if (LayoutHasOverlap(pDestPm)) {
        GetObjectLog()->Write("%s: The copy at %lld overlaps another partition.", ZX_LOC, static_cast<long long>(nStart));
        return refuse(Refusal_CopyNoRoom, ZX_LOC);
    }
    // The copy keeps the source's type byte, and on GPT its partition type.
    pNew->SetSystemId(L->GetSystemId());
    if (bGpt && pSrcDisk->IsGpt()) {
        GptEntry entry = *pNew->GetGptEntry();
        entry.nKind = L->GetGptEntry()->nKind;
        std::memcpy(entry.typeGuid, L->GetGptEntry()->typeGuid, sizeof(entry.typeGuid));
        pNew->SetGptEntry(&entry);
    }
    if (param.chLetter != L'*')
        pClone->SetLetterFree(param.chLetter, 0);
    pNew->SetUsedSector(L->GetUsedSector());
    // Only the FAT32 resize rewrites the variant and the clusters; the other
    // engines copy the volume as it is.
    if (FsHas(nFs, &FsRow::bCopyReclusters) && !bSbs && pNew->GetTotalSector() != L->GetTotalSector())
        AdjustClusterSize(pNew, pNew->GetTotalSector() > L->GetTotalSector(), L->GetClusterSectors(), nFs);

    OperationRecord rec = NewRecord(Opt_PartCopy, pClone.get(), pItem->nSrcDiskIndex, pItem->nSrcStartSector);
    rec.DestDiskIndex = pItem->nDestDiskIndex;
    rec.NewStartSector = nStart;
    rec.Value = bSbs ? 1 : 0;
    rec.IsEqualSrc = pItem->bEqualToSource;
    auto* pExtra = new PartCopyExtra{pItem->b4KAlign, bMigrate ? 1 : 0, pItem->bDestToGpt,
                                     bMigrate ? pItem->bClearDest : 0, 0};
    rec.Param = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pExtra));
    if (ppPart)
        *ppPart = pNew;
    if (bMigrate)
        pNew->SetCopyTarget(1);
    Append(rec);
    pClone.release();
    if (bMigrate)
        SetLastText(FormatCheckedKey(L"0005", "d", L"Migrate the system to disk %d", pItem->nDestDiskIndex));
    else
        SetLastText(FormatCheckedKey(L"0006", "cd", L"Copy partition %c: to disk %d", L->GetDirveLetter(),
                                     pItem->nDestDiskIndex));
    return 1;
}

namespace {

// The running values of one disk-copy layout pass.
struct DiskCopyPlan {
    IPartMgr* pDestPm;
    IDisk* pDest;
    const DiskCopyRequest* pReq;
    int64_t nMinStart = 0;     // start of the copy placed last
    IPart* pPrevious = nullptr;
    int64_t nCarry = 0;        // sectors earlier copies were shifted by for the alignment
};

bool RegionHolds(IPart* r, int64_t nStart, int64_t nSize)
{
    return nStart >= r->GetStartSector() && nSize > 0 &&
           nStart + nSize <= r->GetStartSector() + r->GetTotalSector();
}

// Finds a free region for the item, moving its start into the region and
// shrinking it a little where the region is slightly too small. The copy
// always lies wholly inside the region it is given.
bool PlaceDiskCopyItem(const DiskCopyPlan& plan, DiskCopyPartItem& item)
{
    const int64_t nTrack = plan.pDest->GetSectorsPerTrack();
    const int64_t nLogical = item.bPrimary ? 0 : nTrack;
    std::vector<IPart*> vecRegions;
    for (IPart* p = plan.pDestPm->GetFirstPart(); p; p = plan.pDestPm->GetNextPart())
        if (p->GetSystemId() == 0 && p->GetStartSector() >= plan.nMinStart)
            vecRegions.push_back(p);
    int64_t& w = item.nDestStartSector;
    int64_t& z = item.nDestSectors;
    for (IPart* r : vecRegions) {
        const int64_t s = r->GetStartSector();
        if (s <= w && RegionHolds(r, w, z))
            return true;
        if (s > w && RegionHolds(r, s + nLogical, z)) {
            w = s + nLogical;
            return true;
        }
    }
    if (item.nSizeMode != 0 && item.nSizeMode != 1)
        return false;
    for (IPart* r : vecRegions) {
        const int64_t s = r->GetStartSector();
        const int64_t e = r->GetTotalSector();
        if (!item.b4KAlign && s > w && s - w < kShrinkTolerance && RegionHolds(r, s + nLogical, z - nLogical)) {
            w = s + nLogical;
            z -= nLogical;
            return true;
        }
        if (e < z && z - e < kShrinkTolerance) {
            if (s > w)
                w = s + (item.b4KAlign ? 0 : nLogical);
            z = s + e - w - 1;
            if (RegionHolds(r, w, z))
                return true;
        }
        if (!item.b4KAlign && s <= w && RegionHolds(r, w, z))
            return true;
    }
    return false;
}

// Shrinks the copy placed before by one step when it has room to give.
bool MakeRoomForNext(DiskCopyPlan& plan)
{
    IPart* p = plan.pPrevious;
    if (!p || !FsResizes(p->GetFileSystem()) ||
        p->GetTotalSector() - p->GetUsedSector() <= kRoomGiverFree)
        return false;
    p->SetTotalSector(p->GetTotalSector() - kRoomStep);
    p->SetEntryTotalSector(p->GetEntryTotalSector() - kRoomStep);
    plan.pDestPm->RefreshUnallocated(0);
    return true;
}

// Real partitions of a disk in disk order, leaving out the reserved ones a
// copy to an MBR disk has no place for.
std::vector<IPart*> DiskCopySources(IPartMgr* pSrcPm, bool bToMbr)
{
    std::vector<IPart*> vec;
    if (!pSrcPm)
        return vec;
    IDisk* pSrc = pSrcPm->GetDisk();
    for (IPart* p = pSrcPm->GetFirstPart(); p; p = pSrcPm->GetNextPart())
        if (p->GetSystemId() != 0 &&
            !(bToMbr && pSrc && pSrc->IsGpt() && p->GetGptEntry()->nKind == GptKind_Msr))
            vec.push_back(p);
    return vec;
}

} // namespace

std::vector<IPart*> DiskCopySourceParts(IPartMgr* pSrcPm, IDisk* pDest)
{
    return DiskCopySources(pSrcPm, pDest && !pDest->IsGpt());
}

int COperation::CopyDisk(DiskCopyRequest* pReq)
{
    if (!pReq)
        return 0;
    BeginRequest();
    if (RefuseOnDisk(pReq->nSrcDiskIndex, LayoutRefusal) || RefuseDamagedDisk(pReq->nDestDiskIndex))
        return 0;
    auto refuse = [this](QueueRefusal eWhy, const char* pszLoc) {
        GetObjectLog()->Write("%s: Copy disk operation to fail.", pszLoc);
        return Refuse(eWhy, pszLoc);
    };
    IDiskMgr* pLast = m_pMgr ? m_pMgr->GetLast() : nullptr;
    IPartMgr* pSrcPm = FindPartMgr(pLast, pReq->nSrcDiskIndex);
    IDisk* pSrc = pSrcPm ? pSrcPm->GetDisk() : nullptr;
    if (!pSrc)
        return refuse(Refusal_Unspecified, ZX_LOC);
    if (pReq->nSrcDiskIndex == pReq->nDestDiskIndex)
        return refuse(Refusal_SameDisk, ZX_LOC);
    if (pReq->nCount <= 0 || pReq->nCount > 256)
        return refuse(Refusal_NothingToCopy, ZX_LOC);
    bool bSystemDisk = false;
    for (IPart* p = pSrcPm->GetFirstPart(); p; p = pSrcPm->GetNextPart())
        bSystemDisk = bSystemDisk || (p->GetSystemId() != 0 && IsRunningWindowsPart(p));
    // The running system's disk is copied only where its copy's boot repair
    // reaches the files: on image disks.
    if (bSystemDisk && !VolumesAreImages())
        return refuse(Refusal_DiskNeedsBootRepair, ZX_LOC);

    DiskMgrPtr pClone(CloneLast());
    IDisk* pDest = FindDisk(pClone.get(), pReq->nDestDiskIndex);
    IPartMgr* pDestPm = pDest ? pDest->GetPartMgr() : nullptr;
    if (!pClone || !pDest || !pDestPm)
        return refuse(Refusal_Unspecified, ZX_LOC);
    for (IPart* p = pDestPm->GetFirstPart(); p; p = pDestPm->GetNextPart())
        if (p->GetSystemId() != 0 && IsRunningWindowsPart(p))
            return refuse(Refusal_DiskNeedsBootRepair, ZX_LOC);
    if (SectorBytesOf(pDest) != SectorBytesOf(pSrc))
        return refuse(Refusal_SectorSize, ZX_LOC);
    if (pReq->bSectorBySector && pDest->GetTotalSector() < pSrc->GetTotalSector())
        return refuse(Refusal_DiskTooSmall, ZX_LOC);

    // The destination loses every partition; its letters are free again.
    for (IPart* p = pDestPm->GetFirstPart(); p; p = pDestPm->GetNextPart())
        if (p->GetSystemId() != 0 && p->GetDirveLetter() >= L'A' && p->GetDirveLetter() <= L'Z')
            pClone->SetLetterFree(p->GetDirveLetter(), 1);
    pDestPm->DeleteAllParts();
    pDestPm->RefreshUnallocated(0);
    if (pReq->bSectorBySector) {
        pDest->SetGpt(pSrc->IsGpt());
        pDestPm->RefreshUnallocated(1);
    }
    const bool bGpt = pDest->IsGpt() != 0;
    const std::vector<IPart*> vecSources = DiskCopySources(pSrcPm, !bGpt);

    DiskCopyPlan plan{pDestPm, pDest, pReq};
    int32_t bEqualSrc = 0;
    for (int32_t i = 0; i < pReq->nCount; ++i) {
        DiskCopyPartItem item = pReq->items[i];
        IPart* L = FindPart(pLast, item.nSrcDiskIndex, item.nSrcStartSector);
        if (!L || L->GetSystemId() == 0 || L->GetDisk() != pSrc)
            return refuse(Refusal_Unspecified, ZX_LOC);
        if (std::find(vecSources.begin(), vecSources.end(), L) == vecSources.end())
            return refuse(Refusal_LayoutDoesNotFit, ZX_LOC);
        const int32_t nFs = L->GetFileSystem();
        const bool bSbs = pReq->bSectorBySector || item.bSectorBySector;
        const bool bGeometry = FsResizes(nFs) && !bSbs && !item.bEqualToSource;
        const int64_t nNext = i + 1 < pReq->nCount ? pReq->items[i + 1].nDestStartSector : 0;
        bool bPlaced = false;
        while (!bPlaced) {
            DiskCopyPartItem tryItem = item;
            if (PlaceDiskCopyItem(plan, tryItem)) {
                int64_t nStart = tryItem.nDestStartSector, nSize = tryItem.nDestSectors;
                if (bGeometry) {
                    const bool bLast = i + 1 == pReq->nCount || nNext <= nStart;
                    if (FitVolumeCopy(pDest, pDestPm, pReq->nDestDiskIndex, nFs, tryItem.bPrimary,
                                      pReq->b4KAlign, !bLast, nNext, &nStart, &nSize)) {
                        if (pReq->b4KAlign && nStart % kAlignSectors != 0) {
                            const int64_t d = kAlignSectors - nStart % kAlignSectors;
                            nStart += d;
                            nSize -= d + plan.nCarry;
                            plan.nCarry = 0;
                        }
                        bPlaced = true;
                    }
                } else {
                    if (pReq->b4KAlign) {
                        nStart += plan.nCarry;
                        if (nStart % kAlignSectors != 0) {
                            const int64_t d = kAlignSectors - nStart % kAlignSectors;
                            nStart += d;
                            plan.nCarry += d;
                        }
                    }
                    bPlaced = true;
                }
                if (bPlaced) {
                    item.nDestStartSector = nStart;
                    item.nDestSectors = nSize;
                }
            }
            if (!bPlaced && !MakeRoomForNext(plan)) {
                GetObjectLog()->Write("%s: The copy of the partition at %lld finds no place.", ZX_LOC,
                                      static_cast<long long>(item.nSrcStartSector));
                return refuse(Refusal_LayoutDoesNotFit, ZX_LOC);
            }
        }
        // A sector copy needs every sector of the source's entry; an engine
        // copy needs room for the used data.
        const int64_t nStart = item.nDestStartSector;
        const int64_t nSize = item.nDestSectors;
        const int64_t nEntry = nSize + (FindFs(nFs) ? FindFs(nFs)->nEntryExtra : 0);
        if ((bSbs || FsBySectors(nFs)) && nEntry < L->GetEntryTotalSector())
            return refuse(Refusal_LayoutDoesNotFit, ZX_LOC);
        // What no engine shrinks is copied at its own size (or more where
        // its engine grows it).
        const FsCopySize eCopySize = FsCopySizeOf(nFs);
        if ((eCopySize == CopySize_Volume && nSize != L->GetTotalSector()) ||
            (eCopySize == CopySize_AtLeastVolume && !bSbs && nSize < L->GetTotalSector()))
            return refuse(Refusal_LayoutDoesNotFit, ZX_LOC);
        if ((FsHas(nFs, &FsRow::bCopiesUsed) && !bSbs &&
             nSize <= L->GetUsedSector()) ||
            nStart <= 0 || nStart + nEntry > pDest->GetTotalSector() ||
            !FindFreeRegionFor(pDestPm, nStart, nEntry, nullptr, nullptr))
            return refuse(Refusal_LayoutDoesNotFit, ZX_LOC);

        const wchar_t chLetter = (pReq->bSectorBySector && pSrc->IsGpt()) || !item.chLetter ? L'*' : item.chLetter;
        const NewPartParam param = CopyPartParam(L, nStart, nSize, item.bPrimary, chLetter, bGpt);
        IPart* pNew = nullptr;
        if (!pDestPm->AddPart(&param, &pNew) || !pNew)
            return refuse(Refusal_LayoutDoesNotFit, ZX_LOC);
        if (LayoutHasOverlap(pDestPm))
            return refuse(Refusal_LayoutDoesNotFit, ZX_LOC);
        // The type: as the source's on the same style, else the other style's
        // type of the same file system.
        if (!bGpt)
            pNew->SetSystemId(pSrc->IsGpt() ? MbrTypeFromGpt(L) : L->GetSystemId());
        GptEntry entry = *pNew->GetGptEntry();
        if (bGpt && pSrc->IsGpt()) {
            entry.nKind = L->GetGptEntry()->nKind;
            std::memcpy(entry.typeGuid, L->GetGptEntry()->typeGuid, sizeof(entry.typeGuid));
        } else if (bGpt) {
            entry.nKind = FsIsExt(nFs) || L->GetSystemId() == 0x83 ? GptKind_Linux : GptKind_BasicData;
            std::memcpy(entry.typeGuid, GptTypeOfKind(entry.nKind), sizeof(entry.typeGuid));
        }
        std::memset(entry.uniqueGuid, 0, sizeof(entry.uniqueGuid));
        pNew->SetGptEntry(&entry);
        pNew->SetSystem(item.bSystem);
        pNew->SetBoot(item.bBoot);
        pNew->SetActiveEx(item.bActiveAfter);
        pNew->SetSystemEx(item.bSystemAfter);
        pNew->SetBootEx(item.bBootAfter);
        if (param.chLetter != L'*')
            pClone->SetLetterFree(param.chLetter, 0);
        if (FsIsExt(nFs) || bSbs || FsBySectors(nFs))
            pNew->SetEntryTotalSector(L->GetEntryTotalSector());
        pNew->SetUsedSector(L->GetUsedSector());
        if (FsHas(nFs, &FsRow::bCopyReclusters) && !bSbs && pNew->GetTotalSector() != L->GetTotalSector())
            AdjustClusterSize(pNew, pNew->GetTotalSector() > L->GetTotalSector(), L->GetClusterSectors(), nFs);
        if (item.bEqualToSource)
            bEqualSrc = 1;
        plan.nMinStart = nStart;
        plan.pPrevious = pNew;
    }
    pDestPm->RefreshUnallocated(0);
    const std::wstring strWhy = ConvertedLayoutRefusal(pDestPm);
    if (!strWhy.empty()) {
        GetObjectLog()->Write("%s: %ls", ZX_LOC, strWhy.c_str());
        return refuse(Refusal_LayoutDoesNotFit, ZX_LOC);
    }

    OperationRecord rec = NewRecord(Opt_DiskCopy, pClone.get(), pReq->nSrcDiskIndex, 0);
    rec.DestDiskIndex = pReq->nDestDiskIndex;
    rec.NewStartSector = 0;
    rec.Value = pReq->bSectorBySector ? 1 : 0;
    rec.LockId = -1;
    rec.IsEqualSrc = bEqualSrc;
    rec.Param = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(new int32_t(pReq->b4KAlign)));
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0007", "dd", L"Copy disk %d to disk %d", pReq->nSrcDiskIndex,
                                 pReq->nDestDiskIndex));
    return 1;
}

NewPartParam CopyPartParam(IPart* pSrc, int64_t nStart, int64_t nSectors, int32_t bPrimary, wchar_t chLetter,
                           bool bDestGpt)
{
    NewPartParam param{};
    param.nStartSector = nStart;
    param.nSectors = nSectors;
    param.chLetter = chLetter ? chLetter : L'*';
    param.bPrimary = bDestGpt ? 1 : bPrimary;
    param.bHidden = pSrc->IsHidden();
    param.bActive = bDestGpt ? 0 : pSrc->IsActive();
    std::wcsncpy(param.szLabel, pSrc->GetLabel() ? pSrc->GetLabel() : L"", 63);
    param.szLabel[63] = 0;
    param.nFileSystem = pSrc->GetFileSystem();
    param.nClusterSectors = pSrc->GetClusterSectors();
    param.nClusterSectors32 = pSrc->GetClusterSectors32();
    param.nSystemId = pSrc->GetSystemId();
    return param;
}
