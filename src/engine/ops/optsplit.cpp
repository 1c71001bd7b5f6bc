// The split and merge requests: one partition cut in two (it keeps its start
// and shrinks, a new partition follows it), and two neighbours (or a
// partition and a free region) joined into one.
#include <memory>
#include <vector>

#include "engine/exec/copyfile.h"
#include "engine/fs/fstable.h"
#include "engine/ops/optmove.h"
#include "engine/report/logfile.h"

namespace {

// Moves the kept part's start forward so that it moved a whole number of clusters.
void ToWholeClusters(IPart* p, int64_t nOldStart)
{
    const int64_t nSpc = p->GetClusterSectors() ? p->GetClusterSectors() : 1;
    const int64_t r = (p->GetStartSector() - nOldStart) % nSpc;
    if (r == 0)
        return;
    p->SetStartSector(p->GetStartSector() + nSpc - r);
    p->SetTotalSector(p->GetTotalSector() - (nSpc - r));
    p->SetEntryTotalSector(p->GetEntryTotalSector() - (nSpc - r));
}

} // namespace

int COperation::Split(SplitRequest& req)
{
    BeginRequest();
    if (RefuseDamagedDisk(req.nDiskIndex))
        return 0;
    auto refuse = [this](QueueRefusal eWhy = Refusal_Unspecified) {
        GetObjectLog()->Write("%s: Failed to split.", ZX_LOC);
        return Refuse(eWhy, ZX_LOC);
    };
    DiskMgrPtr pClone(CloneLast());
    auto pBlock = std::make_unique<SplitBlock>();
    pBlock->req = req;
    IPart* H = FindPart(m_pMgr ? m_pMgr->GetLast() : nullptr, req.nDiskIndex, req.StartSector);
    if (!H || H->GetSystemId() == 0)
        return refuse(Refusal_NotFound);
    if (req.TotalSector + req.NewTotalSector != H->GetEntryTotalSector())
        req.NewTotalSector = H->GetEntryTotalSector() - req.TotalSector;
    IPart* P = FindPart(pClone.get(), req.nDiskIndex, req.StartSector);
    IPartMgr* M = FindPartMgr(pClone.get(), req.nDiskIndex);
    IDisk* D = M ? M->GetDisk() : nullptr;
    if (!P || !M || !D || req.TotalSector <= 0 || req.NewTotalSector <= 0)
        return refuse();
    const int32_t nFs = H->GetFileSystem();
    // Only file systems that an engine shrinks in place can be split; the
    // kept part must still hold its data.
    if (!FsResizes(nFs)) {
        GetObjectLog()->Write("%s: A partition of file system %d cannot be split.", ZX_LOC, nFs);
        return refuse(Refusal_NotResizable);
    }
    if (req.TotalSector <= H->GetUsedSector())
        return refuse(Refusal_SmallerThanData);

    // 4. The kept part shrinks.
    P->SetStartSector(req.StartSector);
    if (!FsIsFat(nFs)) {
        P->SetEntryTotalSector(req.TotalSector);
        P->SetTotalSector(req.TotalSector - FsEntryExtra(nFs));
    } else {
        P->SetTotalSector(req.TotalSector);
        P->SetEntryTotalSector(req.TotalSector);
        AdjustFatType(req.TotalSector, P);
        AdjustClusterSize(P, false, H->GetClusterSectors(), nFs);
    }
    // 5.
    int nPrimaries = 0, nLogicals = 0;
    std::vector<IPart*> vecParts;
    for (IPart* p = M->GetFirstPart(); p; p = M->GetNextPart())
        vecParts.push_back(p);
    for (IPart* p : vecParts)
        if (p->GetSystemId() != 0)
            (p->IsPrimary() ? nPrimaries : nLogicals)++;
    const wchar_t chFree = pClone->GetFreeLetter();
    const int64_t S = D->GetSectorsPerTrack(), C = S * D->GetTracksPerCylinder();
    const bool bExtended = req.ExtendedSize > 0;
    // 6.
    NewPartParam n{};
    n.nStartSector = req.NewStartSector;
    n.nSectors = req.NewTotalSector - FsEntryExtra(nFs);
    n.nFileSystem = bExtended ? req.FileSysType : nFs;
    n.bPrimary = bExtended ? req.IsPrimary : 1;
    // A new file system that keeps a sector past itself, split off one that keeps none.
    if (bExtended && FsEntryExtra(req.FileSysType) && !FsEntryExtra(nFs))
        n.nSectors = req.ExtendedSize - FsEntryExtra(req.FileSysType);
    // 7.
    const bool bPrimary = (nPrimaries < 3 && H->IsPrimary() && !bExtended) || (bExtended && req.IsPrimary) ||
                          D->IsGpt();
    if (!bPrimary) {
        if (nLogicals == 0 && nPrimaries >= 4) {
            // The split partition turns logical too: room for its boot record in front.
            const int64_t nOldStart = P->GetStartSector();
            int64_t nShift = S;
            if (nOldStart < C) {
                IPart* pFirst = vecParts.empty() ? nullptr : vecParts.front();
                nShift = C;
                if (pFirst && pFirst->GetSystemId() == 0 && pFirst->GetTotalSector() < C)
                    nShift = C - pFirst->GetTotalSector();
            }
            P->SetStartSector(nOldStart + nShift);
            P->SetTotalSector(P->GetTotalSector() - nShift);
            P->SetEntryTotalSector(P->GetEntryTotalSector() - nShift);
            ToWholeClusters(P, nOldStart);
            if (FsIsFat(nFs)) {
                const uint16_t nSpc = P->GetClusterSectors();
                AdjustFatType(P->GetTotalSector(), P);
                AdjustClusterSize(P, false, nSpc, nFs);
                if (P->GetClusterSectors() != nSpc) {
                    ToWholeClusters(P, nOldStart);
                    P->SetEntryTotalSector(P->GetTotalSector());
                }
            }
            P->SetRelativeSector(S);
            P->SetPrimary(0);
        }
        n.nStartSector += S;
        n.nSectors -= S;
        n.bPrimary = 0;
    } else {
        n.bPrimary = 1;
    }
    // 8.
    if (bExtended) {
        n.chLetter = req.DriveLetter;
        for (size_t i = 0; i < 63 && req.Label[i]; ++i)
            n.szLabel[i] = req.Label[i];
    } else {
        n.chLetter = chFree ? chFree : L'*';
    }
    n.nClusterSectors = 0;
    // 9.
    if (req.SSD && n.nStartSector % 2048) {
        const int64_t nUp = 2048 - n.nStartSector % 2048;
        n.nStartSector += nUp;
        n.nSectors -= nUp;
    }
    if (n.nSectors <= 0)
        return refuse();
    // 10. - 11.
    M->RefreshUnallocated(0);
    IPart* pNew = nullptr;
    if (!M->AddPart(&n, &pNew) || !pNew)
        return refuse();
    M->RefreshUnallocated(0);
    if (LayoutHasOverlap(M))
        return refuse(Refusal_Overlap);
    if (n.chLetter != L'*' && n.chLetter != 0)
        pClone->SetLetterFree(n.chLetter, 0);
    pBlock->pBefore = H;
    pBlock->pKept = P;
    pBlock->pNew = pNew;
    OperationRecord rec = NewRecord(Opt_Split, pClone.get(), req.nDiskIndex, req.StartSector);
    rec.Value = req.SSD;
    rec.NewStartSector = P->GetStartSector();
    rec.Param = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pBlock.release()));
    Append(rec);
    pClone.release();
    SetLastText(bExtended ? FormatCheckedKey(L"0293", "cc", L"Split partition %c: into %c: and a logical partition",
                                             H->GetDirveLetter(), pNew->GetDirveLetter())
                          : FormatCheckedKey(L"0294", "cc", L"Split partition %c: into %c:", H->GetDirveLetter(),
                                             pNew->GetDirveLetter()));
    return 1;
}

int COperation::Merge(MergeParam& param)
{
    BeginRequest();
    if (RefuseDamagedDisk(param.nDiskIndex))
        return 0;
    DiskMgrPtr pClone(CloneLast());
    IPartMgr* M = FindPartMgr(pClone.get(), param.nDiskIndex);
    IPart* A = FindPartInMgr(M, param.nFirstStart);
    if (!A || A->GetSystemId() == 0)
        return Refuse(Refusal_NotFound, ZX_LOC);
    IPart* B = FindPartInMgr(M, param.nSecondStart);
    if (B && B->GetSystemId() == 0)
        B = nullptr;
    IPart* U = FindPartInMgr(M, param.nFreeStart);
    if (U && U->GetSystemId() != 0)
        U = nullptr;
    if (B && !MergeFileSystemsReachable(A->GetFileSystem(), B->GetFileSystem())) {
        // The merge moves files through file access that reaches FAT and
        // NTFS volumes only (NTFS on image disks through ntfs-3g's library);
        // nothing is queued.
        GetObjectLog()->Write("%s: Merge refused: file systems %d and %d.", ZX_LOC, A->GetFileSystem(),
                              B->GetFileSystem());
        return Refuse(Refusal_MergeFileSystems, ZX_LOC);
    }
    auto pBlock = std::make_unique<MergeParam>(param);
    // Which one survives.
    bool bFirst = true;
    if (B) {
        // The file system a merge prefers survives; of two the same, the side asked for.
        const int32_t a = A->GetFileSystem(), b = B->GetFileSystem();
        const FsRow* pA = FindFs(a);
        const FsRow* pB = FindFs(b);
        if (pA && pA->bMergeSurvivor)
            bFirst = !(pB && pB->bMergeSurvivor) || param.bRight;
        else if (a == b && FsResizes(a))
            bFirst = param.bRight != 0;
        else
            bFirst = false;
        if (A->IsBoot() || A->IsSystem())
            bFirst = true;
        if (B->IsBoot() || B->IsSystem())
            bFirst = false;
    }
    param.bRight = bFirst ? 1 : 0;
    const wchar_t chA = A->GetDirveLetter(), chB = B ? B->GetDirveLetter() : L' ';
    IPart* pSurvivor = bFirst ? A : B;
    if (bFirst) {
        if (U) {
            A->SetTotalSector(A->GetTotalSector() + U->GetTotalSector());
            A->SetEntryTotalSector(A->GetEntryTotalSector() + U->GetTotalSector());
        }
        if (B) {
            if (B->IsPrimary())
                A->SetPrimary(1);
            const int64_t nEntry = B->GetEntryTotalSector(), nUsed = B->GetUsedSector();
            M->DeletePart(B->GetStartSector());
            A->SetTotalSector(A->GetTotalSector() + nEntry);
            A->SetEntryTotalSector(A->GetEntryTotalSector() + nEntry);
            A->SetUsedSector(A->GetUsedSector() + nUsed);
        }
    } else {
        const int64_t nOwnRelative = B->GetRelativeSector();
        if (U) {
            B->SetStartSector(B->GetStartSector() - U->GetTotalSector());
            B->SetRelativeSector(B->IsPrimary() ? B->GetStartSector() : B->GetRelativeSector() - U->GetTotalSector());
            B->SetTotalSector(B->GetTotalSector() + U->GetTotalSector());
            B->SetEntryTotalSector(B->GetTotalSector());
        }
        if (A->IsPrimary())
            B->SetPrimary(1);
        const int64_t nStartA = A->GetStartSector(), nRelA = A->GetRelativeSector();
        const int64_t nEntry = A->GetEntryTotalSector(), nUsed = A->GetUsedSector();
        M->DeletePart(nStartA);
        B->SetStartSector(nStartA);
        B->SetRelativeSector(U ? nOwnRelative : nRelA);
        B->SetTotalSector(B->GetTotalSector() + nEntry);
        B->SetEntryTotalSector(B->GetEntryTotalSector() + nEntry);
        B->SetUsedSector(B->GetUsedSector() + nUsed);
    }
    pSurvivor->SetDriveLetter(param.chLetter);
    pSurvivor->SetMergeTarget(1);
    M->RefreshUnallocated(0);
    OperationRecord rec = NewRecord(Opt_Merge, pClone.get(), param.nDiskIndex, param.nFirstStart);
    rec.NewStartSector = pSurvivor->GetStartSector();
    rec.Value = bFirst ? 1 : 0;
    rec.Param = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pBlock.release()));
    Append(rec);
    pClone.release();
    if (!B)
        SetLastText(FormatCheckedKey(L"0292", "c", L"Add the free space to partition %c:", param.chLetter));
    else if (!U)
        SetLastText(FormatCheckedKey(L"0291", "ccc", L"Merge partitions %c: and %c: into %c:", chA, chB,
                                     param.chLetter));
    else
        SetLastText(FormatCheckedKey(L"0290", "ccc", L"Merge partitions %c: and %c: and the free space into %c:",
                                     chA, chB, param.chLetter));
    return 1;
}
