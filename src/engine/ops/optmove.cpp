// The move/resize request: turns a wished-for start and size of a partition
// into a placement that the table, the geometry, the file system and the
// neighbours accept, or refuses it. The file-system fit-ups and the cluster
// alignment of a move are shared with the split and the primary/logical
// conversion.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/ops/optmove.h"

#include "engine/core/snaplookup.h"
#include "engine/exec/optsvc.h"
#include "engine/exec/storefix.h"

#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "fat/fatstd.h"
#include "engine/fs/fstable.h"

namespace {

// The last sector an MBR entry can reach on a disk of 512-byte sectors, less 2 MiB.
constexpr int64_t kMbrLimit = 4294963200LL;
constexpr int64_t kTailReserveBytes = 2097152;
constexpr int64_t kAlignSpareBytes = 67108864;
// What an aligned start is a multiple of.
constexpr int64_t kAlignBytes = 1048576;

// Partitions and free regions of P's disk in disk order, and P's place among them.
std::vector<IPart*> ListOf(IPartMgr* pPm)
{
    std::vector<IPart*> vec;
    if (pPm)
        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
            vec.push_back(p);
    return vec;
}

bool IsFree(IPart* p)
{
    return IsFreeRegion(p);
}

} // namespace

bool IsEngineLessFs(int32_t nFs)
{
    return FsBySectors(nFs);
}

void AdjustFatType(int64_t nSectors, IPart* pPart)
{
    const int32_t nFs = pPart->GetFileSystem();
    if (const FsRow* pFs = FindFs(nFs); pFs && pFs->pfnResizedKind)
        pPart->SetFileSystem(pFs->pfnResizedKind(nFs, nSectors));
}

void AdjustClusterSize(IPart* pPart, bool bGrow, uint16_t nOldSpc, int32_t nOldFs)
{
    (void)nOldFs;
    const int32_t nFs = pPart->GetFileSystem();
    if (!FsIsFat(nFs))
        return;
    IDisk* pDisk = pPart->GetDisk();
    const int32_t nBytes = pDisk && pDisk->GetBytesPerSector() ? static_cast<int32_t>(pDisk->GetBytesPerSector()) : 512;
    const int64_t nSectors = pPart->GetTotalSector();
    const uint32_t nMin = GetObjectFat()->GetMinClusterSize(nSectors, nFs, nBytes);
    const uint32_t nMax = GetObjectFat()->GetMaxClusterSize(nSectors, nFs, nBytes);
    uint16_t nSpc = nOldSpc;
    if (nMin && nMax && (nOldSpc < nMin || nOldSpc > nMax))
        nSpc = static_cast<uint16_t>(bGrow ? nMin : nMax);
    pPart->SetClusterSectors(nSpc);
}

bool CanAbsorbGapAfter(IPart* pPart)
{
    IDisk* pDisk = pPart->GetDisk();
    if (!pDisk)
        return false;
    const int64_t C = CylinderOf(pDisk);
    std::vector<IPart*> vec = ListOf(pPart->GetPartManager());
    int64_t nLimit = pDisk->GetTotalSector();
    bool bSeen = false;
    for (IPart* p : vec) {
        if (p == pPart) {
            bSeen = true;
            continue;
        }
        if (!bSeen || IsFree(p) || p->GetStartSector() <= pPart->GetStartSector())
            continue;
        nLimit = p->IsPrimary() ? p->GetStartSector() : p->GetStartSector() - p->GetRelativeSector();
        break;
    }
    const int64_t E2 = pPart->GetStartSector() + pPart->GetEntryTotalSector() + C;
    return E2 <= nLimit && nLimit - E2 < C;
}

bool CanAbsorbGapBefore(IPart* pPart)
{
    IDisk* pDisk = pPart->GetDisk();
    if (!pDisk)
        return false;
    const int64_t C = CylinderOf(pDisk);
    const int64_t B = pPart->GetStartSector() - C;
    IPart* pPrev = nullptr;
    for (IPart* p : ListOf(pPart->GetPartManager())) {
        if (p == pPart)
            break;
        if (!IsFree(p) && p->GetStartSector() < pPart->GetStartSector())
            pPrev = p;
    }
    const int64_t nFloor = pPrev ? pPrev->GetStartSector() + pPrev->GetEntryTotalSector()
                                 : (pPart->IsPrimary() ? pDisk->GetSectorsPerTrack() : C);
    return B >= nFloor && B - nFloor < C;
}

void GetMovableRange(IPart* pPart, int64_t nLogicalFloor, int64_t* pLo, int64_t* pHi)
{
    const int64_t M = pPart->GetMbrStartSector();
    const int64_t E = pPart->GetEntryTotalSector();
    int64_t lo = M;
    int64_t hi = pPart->IsPrimary() ? M + E - 1 : M + pPart->GetRelativeSector() + E - 1;
    std::vector<IPart*> vec = ListOf(pPart->GetPartManager());
    for (size_t i = 0; i < vec.size(); ++i) {
        if (vec[i] != pPart)
            continue;
        if (i > 0 && IsFree(vec[i - 1]))
            lo = vec[i - 1]->GetStartSector();
        if (i + 1 < vec.size()) {
            IPart* pNext = vec[i + 1];
            if (IsFree(pNext))
                hi = pNext->GetStartSector() + pNext->GetTotalSector() - 1;
            else if (pNext->IsPrimary())
                hi = pNext->GetStartSector() - 1;
            else
                hi = pNext->GetStartSector() - pNext->GetRelativeSector() - 1;
        }
        break;
    }
    if (lo == 0) {
        IDisk* pDisk = pPart->GetDisk();
        lo = pPart->IsPrimary() ? (pDisk ? pDisk->GetSectorsPerTrack() : 63) : nLogicalFloor;
    }
    *pLo = lo;
    *pHi = hi;
}

int AlignMoveToClusters(int64_t nOldStart, IPart* pPart, int64_t nStep, int64_t nLogicalFloor)
{
    if (nStep <= 0)
        return 0;
    int64_t lo = 0, hi = 0;
    GetMovableRange(pPart, nLogicalFloor, &lo, &hi);
    IDisk* pDisk = pPart->GetDisk();
    const int64_t nBytes = pDisk && pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    const int64_t F = kAlignSpareBytes / nBytes;
    const int64_t c = pPart->GetStartSector();
    const int64_t E = pPart->GetEntryTotalSector();
    const int64_t T = pPart->GetTotalSector();
    const int64_t U = pPart->GetUsedSector();
    const int64_t M = pPart->GetMbrStartSector();
    const int64_t nRoomAfter = hi - c - E + 1;
    const int64_t nRoomBefore = M - lo;
    const int64_t nSpare = T - U;

    auto moveUp = [&](int64_t up) { pPart->SetStartSector(c + up); };
    auto giveFront = [&](int64_t up) {
        pPart->SetStartSector(c + up);
        pPart->SetTotalSector(T - up);
        pPart->SetEntryTotalSector(E - up);
    };
    auto takeFront = [&](int64_t down) {
        pPart->SetStartSector(c - down);
        pPart->SetTotalSector(T + down);
        pPart->SetEntryTotalSector(E + down);
    };
    if (c > nOldStart) {
        const int64_t d = (c - nOldStart) % nStep;
        const int64_t up = nStep - d, down = d;
        if (nRoomAfter > up)
            moveUp(up);
        else if (nSpare > F)
            giveFront(up);
        else if (nRoomBefore > down)
            takeFront(down);
        else
            return 0;
        return 1;
    }
    const int64_t up = (nOldStart - c) % nStep;
    const int64_t down = nStep - up;
    if (nSpare > F)
        giveFront(up);
    else if (nRoomBefore > down)
        takeFront(down);
    else if (nRoomAfter > up)
        moveUp(up);
    else
        return 0;
    return 1;
}

bool IsRunningWindowsPart(IPart* pPart)
{
    // An image disk never holds the running Windows; the flags come from the
    // system's own answer when the layout was read.
    return pPart && (pPart->IsBoot() || pPart->IsSystem());
}

int COperation::MoveResize(int32_t nDisk, int64_t nStart, int64_t nNewStart, int64_t nNewTotal, IPart** ppPart,
                           int32_t bCoalesce, int32_t nSsd, int32_t nValue, int32_t nResizeType, uint64_t nGA)
{
    BeginRequest();
    if (RefuseDamagedDisk(nDisk))
        return 0;
    auto refuse = [this](QueueRefusal eWhy) {
        GetObjectLog()->Write("%s: MoveResize operation to fail.", ZX_LOC);
        return Refuse(eWhy, ZX_LOC);
    };
    DiskMgrPtr pClone(CloneLast());
    IPart* H = FindPart(m_pMgr ? m_pMgr->GetLast() : nullptr, nDisk, nStart);
    IPart* P = FindPart(pClone.get(), nDisk, nStart);
    IPartMgr* M = FindPartMgr(pClone.get(), nDisk);
    IDisk* D = M ? M->GetDisk() : nullptr;
    if (!H || !P || !M || !D || H->GetSystemId() == 0 || IsFree(H))
        return refuse(Refusal_NotFound);

    OperationRecord rec = NewRecord(Opt_Movsize, pClone.get(), nDisk, nStart);
    rec.Value = nValue;
    rec.SubKind = nResizeType;
    rec.GA = nGA;

    const int32_t nFs = P->GetFileSystem();
    const FsRow* pFsRow = FindFs(nFs);
    const bool bNf = FsResizes(nFs);
    const bool bGpt = D->IsGpt() != 0;
    const uint32_t nBytes = D->GetBytesPerSector() ? D->GetBytesPerSector() : 512;
    const int64_t nUsed = H->GetUsedSector();

    // Moving the running Windows needs its boot store changed with it, which
    // is done where its files are reached while it runs (image disks); a
    // running system's own store is open to Windows alone, so there such a
    // move is refused here, not half done.
    if (nNewStart != nStart && IsRunningWindowsPart(H) && !VolumesAreImages()) {
        GetObjectLog()->Write("%s: The partition at %lld holds the running Windows; it is not moved.", ZX_LOC,
                              static_cast<long long>(nStart));
        return refuse(Refusal_RunningWindows);
    }

    int64_t nNew = nNewStart, nSize = nNewTotal;
    // 3. The MBR limit.
    if (!bGpt && nBytes == 512) {
        if (nNew >= kMbrLimit)
            nNew = kMbrLimit - nSize;
        if (nNew + nSize > kMbrLimit)
            nSize = kMbrLimit - nNew;
    }
    if (nNew <= 0 || nSize <= 0)
        return refuse(Refusal_OutsideDisk);
    // 4.
    P->SetStartSector(nNew);
    P->SetTotalSector(nSize);
    P->SetEntryTotalSector(nSize);
    M->RefreshUnallocated(0);
    // 5. Whether the data can move cluster by cluster inside its own range.
    bool K = bNf && std::llabs(nNewStart - nStart) < nUsed;
    if (H->IsBoot() && !GetObjectSys()->IsWinPE() && !(pFsRow && pFsRow->bMovesBootInPlace))
        K = false;
    // 6.
    const int64_t N0 = nNew, Z0 = nSize;
    int64_t nShift = 0;
    const int64_t T = D->GetTracksPerCylinder(), S = D->GetSectorsPerTrack(), C = T * S;
    // 7.
    if (!K && !bGpt && nSsd == 0 && bNf) {
        int64_t nFitStart = nNew, nFitSize = nSize;
        FitToCylinders(static_cast<uint32_t>(T), static_cast<uint32_t>(S), nDisk, nNew, nSize, H->IsPrimary(), nFs,
                       &nFitStart, &nFitSize, 0, M, N0 == nStart);
        nNew = nFitStart;
        nSize = nFitSize;
    }
    // 8.
    if (nSsd == 0 && bNf) {
        if (N0 == nStart) {
            nShift = nNew - nStart;
            nNew = nStart;
            nSize += nShift;
        }
        if (H->GetStartSector() + H->GetTotalSector() == nNew + Z0)
            nSize = Z0;
        if (nSize <= P->GetUsedSector())
            nSize = Z0;
    }
    // 9. - 13.
    const int64_t nExtra = FsEntryExtra(nFs);
    const int64_t E = RequiredSectors(nNew, nSize, H->IsPrimary(), static_cast<int32_t>(nExtra), S);
    if (E < C)
        return refuse(Refusal_TooSmallForFs);
    // The smallest volume: against the entry where the file system sets one
    // for it, else against the volume. A volume is never too small for the
    // size it has already: a FAT32 of 4096-byte sectors (a 260 MiB system
    // partition of such a disk) counts fewer sectors than the smallest new
    // FAT32 and still moves and grows.
    if (bNf && pFsRow &&
        (pFsRow->nMinEntrySectors ? E < pFsRow->nMinEntrySectors
                                  : nSize < std::min(pFsRow->nMinSectors, H->GetTotalSector())))
        return refuse(Refusal_TooSmallForFs);
    if (!bGpt && nBytes == 512 && pFsRow && pFsRow->nResizeMax512 && nSize > pFsRow->nResizeMax512)
        return refuse(Refusal_TooLargeForFs);
    const int64_t R = kTailReserveBytes / nBytes;
    if (nNew + nSize + 1 > D->GetTotalSector() - R && bNf) {
        const int64_t Zp = D->GetTotalSector() - R - nNew - 1;
        if (Zp > P->GetUsedSector()) {
            nSize = Zp;
            if (Zp < C)
                return refuse(Refusal_OutsideDisk);
        }
    }
    if (nSize <= P->GetUsedSector())
        return refuse(Refusal_SmallerThanData);
    // 14.
    const int64_t nHExtra = H->GetEntryTotalSector() - H->GetTotalSector();
    P->SetStartSector(nNew);
    P->SetTotalSector(nSize);
    P->SetEntryTotalSector(nHExtra > 1 ? nSize + nExtra : nSize + nHExtra);
    // 15.
    M->RefreshUnallocated(0);
    int64_t v = 0;
    if (M->FindTableOverlap(&v) && bNf) {
        nSize -= nShift;
        P->SetTotalSector(nSize);
        P->SetEntryTotalSector(nSize + nHExtra);
    }
    if (nSsd) {
        M->RefreshUnallocated(0);
        v = 0;
        if (M->FindTableOverlap(&v) && v > 0) {
            nSize -= v;
            P->SetTotalSector(nSize);
            P->SetEntryTotalSector(P->GetEntryTotalSector() - v);
        }
    }
    // 16. A free gap of one to two cylinders next to the partition is taken in.
    if (nSsd == 0 && bNf) {
        if (std::llabs(H->GetTotalSector() - Z0) >= C) {
            M->RefreshUnallocated(0);
            if (nNew == H->GetStartSector() && CanAbsorbGapAfter(P)) {
                nSize += C;
                P->SetTotalSector(nSize);
                P->SetEntryTotalSector(P->GetEntryTotalSector() + C);
            } else if (nNew != H->GetStartSector() && CanAbsorbGapBefore(P)) {
                nSize += C;
                nNew -= C;
                P->SetTotalSector(nSize);
                P->SetEntryTotalSector(P->GetEntryTotalSector() + C);
                P->SetStartSector(nNew);
            }
        }
        auto overlapNow = [&] {
            M->RefreshUnallocated(0);
            v = 0;
            return M->FindTableOverlap(&v) && v > 0;
        };
        if (overlapNow()) {
            nSize -= v;
            P->SetTotalSector(nSize);
            P->SetEntryTotalSector(P->GetEntryTotalSector() - v);
        }
        if (overlapNow()) {
            nNew += v;
            P->SetStartSector(nNew);
        }
        if (overlapNow()) {
            nSize -= v;
            P->SetTotalSector(nSize);
            P->SetEntryTotalSector(P->GetEntryTotalSector() - v);
        }
    }
    // 17. The disk's end.
    const int64_t nOver = P->GetStartSector() + P->GetEntryTotalSector() - D->GetTotalSector();
    if (nOver > 0 && bNf) {
        P->SetTotalSector(P->GetTotalSector() - nOver);
        P->SetEntryTotalSector(P->GetEntryTotalSector() - nOver);
        // Cut back to the disk's end, the partition must still hold its data
        // and a cylinder, as the size fitted to the usable end must: a move
        // far past the end would otherwise leave a volume smaller than its
        // files, which no engine can lay.
        if (P->GetTotalSector() <= nUsed || P->GetTotalSector() < C) {
            GetObjectLog()->Write("%s: Cut back to the disk's end, the partition at %lld would keep %lld sectors for "
                                  "%lld used.",
                                  ZX_LOC, static_cast<long long>(nStart),
                                  static_cast<long long>(P->GetTotalSector()), static_cast<long long>(nUsed));
            return refuse(Refusal_OutsideDisk);
        }
    }
    // 18. A FAT volume of another size may need another FAT type and cluster size.
    if (P->GetTotalSector() != H->GetTotalSector() && FsIsFat(nFs)) {
        AdjustFatType(nSize, P);
        AdjustClusterSize(P, P->GetTotalSector() > H->GetTotalSector(), H->GetClusterSectors(), H->GetFileSystem());
    }
    // 19. A short move of NTFS or FAT32 goes by whole clusters.
    if (nSsd == 0) {
        int64_t K2 = P->GetClusterSectors();
        if (P->GetEntryTotalSector() > H->GetEntryTotalSector())
            K2 = H->GetClusterSectors();
        const int64_t d = nNew - nStart;
        if (!H->IsBoot() && bNf && nNew != nStart && std::llabs(d) < nUsed && K2 > 0 && d % K2 != 0) {
            if (!AlignMoveToClusters(nStart, P, K2, D->GetCylinders())) {
                GetObjectLog()->Write("%s: No cluster-aligned place for the move of the partition at %lld.", ZX_LOC,
                                      static_cast<long long>(nStart));
                return refuse(Refusal_NoClusterPlace);
            }
            nNew = P->GetStartSector();
        }
    }
    // 20.
    if (P->IsPrimary())
        P->SetRelativeSector(P->GetStartSector());
    // 21. What each file system can do in one step.
    const bool bMoved = P->GetStartSector() != nStart;
    if (pFsRow && pFsRow->bMoveKeepsSize && bMoved && P->GetTotalSector() != H->GetTotalSector()) {
        P->SetTotalSector(H->GetTotalSector());
        P->SetEntryTotalSector(H->GetEntryTotalSector());
        P->SetFileSystem(H->GetFileSystem());
        P->SetClusterSectors(H->GetClusterSectors());
    }
    if (IsEngineLessFs(nFs)) {
        // Without an engine the file system inside keeps its size: a move
        // keeps the entry's size, and an entry may only grow in place.
        if (bMoved) {
            P->SetEntryTotalSector(H->GetEntryTotalSector());
            P->SetTotalSector(H->GetTotalSector());
        } else if (P->GetEntryTotalSector() < H->GetEntryTotalSector()) {
            GetObjectLog()->Write("%s: A partition without a file-system engine is not shrunk.", ZX_LOC);
            return refuse(Refusal_NotResizable);
        }
    }
    // An aligned move keeps the aligned start it was given: from a start that
    // is no whole number of clusters from an aligned one (sector 63), rounding
    // the distance to clusters would undo the alignment, and grow the
    // partition by the sectors it gave back. Such a move goes by the
    // used-cluster mover, which takes any distance.
    const int64_t nAlignUnit = kAlignBytes / nBytes;
    const bool bKeepsAlignment = nSsd != 0 && P->GetStartSector() % nAlignUnit == 0;
    if (pFsRow && pFsRow->bMoveByClusters && bMoved && !bKeepsAlignment) {
        const int64_t nSpc = P->GetClusterSectors() ? P->GetClusterSectors() : 1;
        const int64_t r = (P->GetStartSector() - nStart) % nSpc;
        P->SetStartSector(P->GetStartSector() - r);
        P->SetTotalSector(P->GetTotalSector() + r);
        P->SetEntryTotalSector(P->GetEntryTotalSector() + r);
        if (P->IsPrimary())
            P->SetRelativeSector(P->GetStartSector());
    }
    nNew = P->GetStartSector();
    // 22. - 24.
    M->RefreshUnallocated(0);
    v = 0;
    if (M->FindTableOverlap(&v) || LayoutHasOverlap(M))
        return refuse(Refusal_Overlap);
    if (nNew == H->GetStartSector() && P->GetTotalSector() == H->GetTotalSector() &&
        P->GetEntryTotalSector() == H->GetEntryTotalSector())
        return refuse(Refusal_NothingChanges);
    if (nNew <= 0 || nNew + P->GetEntryTotalSector() > D->GetTotalSector())
        return refuse(Refusal_OutsideDisk);
    // The recovery record and the store's corrected copy beside the store of
    // the system partition, while the layout is still the one the store names;
    // without them the moved partition would be left to a store that names
    // its old place.
    if (nNew != nStart && IsRunningWindowsPart(H) && !GetObjectSys()->IsWinPE()) {
        IDiskMgr* pLast = m_pMgr ? m_pMgr->GetLast() : nullptr;
        IPart* pSystem = FindSystemPart(pLast);
        if (!pSystem || !PrepareBcdForAlign(pSystem, H->IsSystem() ? P : nullptr, H->IsBoot() ? P : nullptr, pLast)) {
            GetObjectLog()->Write("%s: The boot store was not prepared; the running Windows' partition at %lld is "
                                  "not moved.",
                                  ZX_LOC, static_cast<long long>(nStart));
            return refuse(Refusal_BootStore);
        }
    }
    // 25.
    rec.NewStartSector = nNew;
    int32_t* pSsd = new int32_t(nSsd);
    rec.Param = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pSsd));
    P->SetOldStartSector(nStart);
    const wchar_t chLetter = P->GetDirveLetter();
    Append(rec);
    pClone.release();
    const bool bSizeChanged = P->GetTotalSector() != H->GetTotalSector();
    if (nSsd == 0 || nSsd == 1) {
        if (nNew == nStart)
            SetLastText(bSizeChanged ? FormatCheckedKey(L"0016", "cd", L"Resize partition %c: on disk %d", chLetter, nDisk + 1)
                                     : FormatCheckedKey(L"0018", "cd", L"Move and resize partition %c: on disk %d",
                                                        chLetter, nDisk + 1));
        else
            SetLastText(!bSizeChanged ? FormatCheckedKey(L"0017", "cd", L"Move partition %c: on disk %d", chLetter,
                                                         nDisk + 1)
                                      : FormatCheckedKey(L"0018", "cd", L"Move and resize partition %c: on disk %d",
                                                         chLetter, nDisk + 1));
    } else {
        SetLastText(FormatCheckedKey(L"0015", "cd", L"Align partition %c: to %d sectors", chLetter, nSsd));
    }
    // 26.
    if (ppPart)
        *ppPart = P;
    if (bCoalesce && nSsd == 0)
        return CoalesceWithPrevious(ppPart);
    return 1;
}
