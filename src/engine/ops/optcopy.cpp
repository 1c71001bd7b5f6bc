// The partition-copy request: places a copy of one partition in free space
// of the same or another disk, decides its size, alignment, FAT variant and
// cluster size, and queues one record for the copy executor.
#include <cstring>
#include <cwchar>
#include <memory>

#include "engine/core/layoutcheck.h"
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

// The copy's texts say why a request is refused when the reason is one the
// user can act on; the others only log.
const wchar_t* const kTextNeedsBootRepair =
    L"The partition holds Windows' system or boot files; copying it needs the boot repair, which this version does "
    L"not have.";
const wchar_t* const kTextSectorSize =
    L"The source and the destination disk have different sector sizes; the partition cannot be copied between them.";
const wchar_t* const kTextNoRoom = L"The copy does not fit into one free region of the destination disk.";
const wchar_t* const kTextToGpt = L"The destination disk is not GPT; convert it to GPT before copying to it.";

} // namespace

int COperation::CopyPartition(DiskCopyPartItem* pItem, IPart** ppPart)
{
    if (!pItem)
        return 0;
    // A copy only reads its source: a write-protected one may be copied.
    if (RefuseOnDisk(pItem->nSrcDiskIndex, LayoutRefusal) || RefuseDamagedDisk(pItem->nDestDiskIndex))
        return 0;
    m_nStatus = 0;
    auto refuse = [this](const wchar_t* pszWhy, const char* pszLoc) {
        if (pszWhy)
            SetLastText(pszWhy);
        GetObjectLog()->Write("%s: Copy partition fail.", pszLoc);
        return 0;
    };
    IDiskMgr* pLast = m_pMgr ? m_pMgr->GetLast() : nullptr;
    IPart* L = FindPart(pLast, pItem->nSrcDiskIndex, pItem->nSrcStartSector);
    if (!L || L->GetSystemId() == 0)
        return 0;
    // A migration, and any copy of the running system's partitions, needs the
    // boot files, the boot store and the registry of the copy repaired.
    if (pItem->bMigrate || IsRunningWindowsPart(L))
        return refuse(kTextNeedsBootRepair, ZX_LOC);

    DiskMgrPtr pClone(CloneLast());
    IDisk* pDest = FindDisk(pClone.get(), pItem->nDestDiskIndex);
    IDisk* pSrcDisk = L->GetDisk();
    IPartMgr* pDestPm = pDest ? pDest->GetPartMgr() : nullptr;
    if (!pClone || !pDest || !pDestPm || !pSrcDisk)
        return refuse(nullptr, ZX_LOC);
    if (SectorBytesOf(pDest) != SectorBytesOf(pSrcDisk))
        return refuse(kTextSectorSize, ZX_LOC);
    if (pItem->bDestToGpt && !pDest->IsGpt())
        return refuse(kTextToGpt, ZX_LOC);

    const bool bGpt = pDest->IsGpt() != 0;
    const int32_t nFs = L->GetFileSystem();
    const bool bSbs = pItem->bSectorBySector != 0;
    const int64_t T = pDest->GetTracksPerCylinder();
    const int64_t S = pDest->GetSectorsPerTrack();
    const int64_t C = T * S;
    const int64_t nReserve = kTailReserveBytes / SectorBytesOf(pDest);
    const int64_t nTotal = pDest->GetTotalSector();
    int64_t nStart = pItem->nDestStartSector;
    int64_t nSize = pItem->nDestSectors;
    if (nStart <= 0 || nSize <= 0 || !FindFreeRegionFor(pDestPm, nStart, nSize, nullptr, nullptr))
        return refuse(kTextNoRoom, ZX_LOC);

    if ((nFs == FSys_Ntfs || nFs == FSys_Fat32) && !bSbs && !pItem->bEqualToSource) {
        if (!bGpt && !pItem->b4KAlign) {
            int64_t nFitStart = nStart, nFitSize = nSize;
            if (!FitToCylinders(static_cast<uint32_t>(T), static_cast<uint32_t>(S), pItem->nDestDiskIndex, nStart,
                                nSize, pItem->bPrimary, nFs, &nFitStart, &nFitSize, 1, pDestPm, 0))
                return refuse(kTextNoRoom, ZX_LOC);
            nStart = nFitStart;
            nSize = nFitSize;
        }
        if (nStart < S) {
            nStart = S;
            nSize -= S;
        }
        const int64_t nNeeded =
            nSize + ((pItem->bPrimary && nStart > S) ? 0 : S) + (nFs == FSys_Ntfs ? 1 : 0);
        if (nNeeded < C)
            return refuse(nullptr, ZX_LOC);
        const FsRow* pRow = FindFs(nFs);
        if (pRow && pRow->nMinEntrySectors && nNeeded < pRow->nMinEntrySectors)
            return refuse(nullptr, ZX_LOC);
        if (!FsFormatRefusal({nFs, static_cast<int32_t>(pItem->nDestDiskIndex), nSize, 0, 0}, SectorBytesOf(pDest),
                             nStart, 0)
                 .empty())
            return refuse(nullptr, ZX_LOC);
        if (!bGpt && SectorBytesOf(pDest) == 512 && pRow && pRow->nMaxSectors512 && nSize > pRow->nMaxSectors512)
            return refuse(nullptr, ZX_LOC);
        if (nStart + nSize + 1 > nTotal - nReserve) {
            nSize = nTotal - nReserve - nStart - 1;
            if (nSize < C)
                return refuse(nullptr, ZX_LOC);
        }
    }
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
    // A sector copy needs room for every sector of the source's entry.
    if (bSbs && nSize < L->GetEntryTotalSector())
        return refuse(kTextNoRoom, ZX_LOC);
    // Whatever the fitting did, the copy lies wholly inside one free region
    // and within the disk.
    const int64_t nEntry = nSize + (FindFs(nFs) ? FindFs(nFs)->nEntryExtra : 0);
    if (nSize <= 0 || nStart <= 0 || nStart + nEntry > nTotal ||
        !FindFreeRegionFor(pDestPm, nStart, nEntry, nullptr, nullptr))
        return refuse(kTextNoRoom, ZX_LOC);

    NewPartParam param{};
    param.nStartSector = nStart;
    param.nSectors = nSize;
    param.chLetter = pItem->chLetter ? pItem->chLetter : L'*';
    param.bPrimary = bGpt ? 1 : pItem->bPrimary;
    param.bHidden = L->IsHidden();
    param.bActive = 0;
    if (L->IsActive() && !bGpt) {
        bool bAnyActive = false;
        for (IPart* p = pDestPm->GetFirstPart(); p; p = pDestPm->GetNextPart())
            bAnyActive = bAnyActive || (p->GetSystemId() != 0 && p->IsActive());
        param.bActive = bAnyActive ? 0 : 1;
    }
    std::wstring strLabel = L->GetLabel() ? L->GetLabel() : L"";
    // The NTFS copy is named after its source. A FAT copy keeps the source's
    // label: the FAT label engine writes the root-directory entry only, and a
    // boot sector naming another label makes the checkers report the volume.
    if (!bSbs && nFs == FSys_Ntfs) {
        const wchar_t chSrc = L->GetDirveLetter();
        if (chSrc >= L'A' && chSrc <= L'Z')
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
        return refuse(nullptr, ZX_LOC);
    if (LayoutHasOverlap(pDestPm)) {
        GetObjectLog()->Write("%s: The copy at %lld overlaps another partition.", ZX_LOC, static_cast<long long>(nStart));
        return refuse(kTextNoRoom, ZX_LOC);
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
    if (FsIsExt(nFs) || bSbs)
        pNew->SetEntryTotalSector(L->GetEntryTotalSector());
    pNew->SetUsedSector(L->GetUsedSector());
    // Only the FAT32 resize rewrites the variant and the clusters; the other
    // engines copy the volume as it is.
    if (nFs == FSys_Fat32 && !bSbs && pNew->GetTotalSector() != L->GetTotalSector())
        AdjustClusterSize(pNew, pNew->GetTotalSector() > L->GetTotalSector(), L->GetClusterSectors(), nFs);

    OperationRecord rec = NewRecord(Opt_PartCopy, pClone.get(), pItem->nSrcDiskIndex, pItem->nSrcStartSector);
    rec.DestDiskIndex = pItem->nDestDiskIndex;
    rec.NewStartSector = nStart;
    rec.Value = bSbs ? 1 : 0;
    rec.IsEqualSrc = pItem->bEqualToSource;
    auto* pExtra = new PartCopyExtra{pItem->b4KAlign, 0, pItem->bDestToGpt, 0, 0};
    rec.Param = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pExtra));
    if (ppPart)
        *ppPart = pNew;
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0006", "cd", L"Copy partition %c: to disk %d", L->GetDirveLetter(),
                                 pItem->nDestDiskIndex));
    return 1;
}
