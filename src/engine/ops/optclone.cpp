// Disk-copy layout planning. Sizes in sectors of the disk named. A plan is a
// list of placements made from the source's partitions; it is checked as a
// whole (every extent, extended boot records included, after the one before
// it and within the destination's capacity) before it is put into the
// destination's manager, so a plan that does not fit is refused, never
// half made.
#include "engine/ops/optclone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fs/fstable.h"
#include "engine/ops/opthelp.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optmbrgpt.h"
#include "engine/ops/optmove.h"
#include "engine/report/logfile.h"
#include "ondisk/gptformat.h"

namespace {

// Room kept free of the fitted partitions, and the data a shrunk partition
// keeps beyond its used sectors, in bytes.
constexpr int64_t kFitReserveBytes = 0x300000;
constexpr int64_t kTailBytes = 0x200000;
constexpr int64_t kKeptFreeBytes = int64_t(1) << 30;
// A shrunk partition with less free space than this takes some from a
// neighbour that has at least three times as much.
constexpr int64_t kRebalanceSectors = 0x100000;
constexpr int64_t kRebalanceGiver = 0x300000;

struct Placement {
    IPart* pSrc;
    int64_t nStart;
    int64_t nFs;      // file-system size
    int64_t nEntry;   // table-entry size
    bool bPrimary;
    bool bSystem;
    bool bBoot;
};

bool IsResizable(IPart* p)
{
    return FsResizes(p->GetFileSystem());
}

int64_t EntryExtra(int32_t nFs)
{
    const FsRow* pRow = FindFs(nFs);
    return pRow ? pRow->nEntryExtra : 0;
}

int64_t BytesOf(IDisk* p)
{
    return p && p->GetBytesPerSector() ? p->GetBytesPerSector() : 512;
}

int64_t FreeOf(IPart* p)
{
    return p->GetTotalSector() - p->GetUsedSector();
}

// The last sector a plan may use: clear of the backup GPT and the end
// reserve, and within the 32-bit sector fields of an MBR disk.
int64_t PlanLimit(IDisk* pDest)
{
    int64_t nLimit = pDest->GetTotalSector() - kTailBytes / BytesOf(pDest) - 1;
    if (!pDest->IsGpt())
        nLimit = std::min<int64_t>(nLimit, (int64_t(1) << 32) - 1);
    return nLimit;
}

// The first sector a partition may start at on the destination.
int64_t FirstStart(IDisk* pDest)
{
    const int64_t nTrack = pDest->GetSectorsPerTrack() ? pDest->GetSectorsPerTrack() : 63;
    return pDest->IsGpt() ? std::max<int64_t>(kConvertFirstUsable, 2 + 16384 / BytesOf(pDest)) : nTrack;
}

std::vector<IPart*> TypedOf(IPartMgr* pPm)
{
    std::vector<IPart*> vec;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0)
            vec.push_back(p);
    return vec;
}

Placement Place(IPart* p, int64_t nStart, int64_t nFs, bool bPrimary)
{
    // The entry keeps what it claims beyond the file system.
    const int64_t nEntry = IsResizable(p) ? p->GetEntryTotalSector() + (nFs - p->GetTotalSector())
                                          : p->GetEntryTotalSector();
    return {p, nStart, nFs, nEntry, bPrimary, p->IsSystem() != 0, p->IsBoot() != 0};
}

// Moves every placement that would reach into the one before it (a logical
// one with its extended boot record) behind it; a FAT32 or NTFS one gives up
// the sectors it moves by at its end, any other moves whole. False when the
// plan then overlaps or leaves the destination.
bool SettlePlan(std::vector<Placement>& plan, IDisk* pDest)
{
    const int64_t nTrack = pDest->GetSectorsPerTrack() ? pDest->GetSectorsPerTrack() : 63;
    int64_t nFloor = FirstStart(pDest);
    for (Placement& p : plan) {
        const int64_t nNeed = p.bPrimary ? nFloor : nFloor + nTrack;
        if (p.nStart < nNeed) {
            const int64_t d = nNeed - p.nStart;
            p.nStart = nNeed;
            if (IsResizable(p.pSrc) && p.nFs - d > p.pSrc->GetUsedSector()) {
                p.nFs -= d;
                p.nEntry -= d;
            }
        }
        if (p.nFs <= 0 || p.nEntry <= 0)
            return false;
        nFloor = p.nStart + p.nEntry;
    }
    return plan.empty() || plan.back().nStart + plan.back().nEntry - 1 <= PlanLimit(pDest);
}

// Puts the plan into the destination's manager.
bool InsertPlan(IPartMgr* pDestPm, const std::vector<Placement>& plan)
{
    IDisk* pDest = pDestPm->GetDisk();
    const bool bGpt = pDest->IsGpt() != 0;
    for (const Placement& pl : plan) {
        IPart* s = pl.pSrc;
        IDisk* pSrcDisk = s->GetDisk();
        const NewPartParam param = CopyPartParam(s, pl.nStart, pl.nFs, pl.bPrimary, L'*', bGpt);
        IPart* pNew = nullptr;
        if (!pDestPm->AddPart(&param, &pNew) || !pNew) {
            GetObjectLog()->Write("%s: The plan of the partition at %lld cannot be added.", ZX_LOC,
                                  static_cast<long long>(pl.nStart));
            return false;
        }
        pNew->SetEntryTotalSector(pl.nEntry);
        pNew->SetUsedSector(s->GetUsedSector());
        pNew->SetOldStartSector(s->GetStartSector());
        if (!bGpt)
            pNew->SetSystemId(pSrcDisk && pSrcDisk->IsGpt() ? MbrTypeFromGpt(s) : s->GetSystemId());
        if (bGpt && pSrcDisk && pSrcDisk->IsGpt())
            pNew->SetGptEntry(s->GetGptEntry());
        pNew->SetActiveEx(s->IsActive());
        pNew->SetSystemEx(pl.bSystem);
        pNew->SetBootEx(pl.bBoot);
        pNew->SetBoot(0);
    }
    pDestPm->RefreshUnallocated(0);
    return true;
}

// At most four partitions go from GPT to an MBR disk, three when there are
// more than four.
size_t PrimaryLimit(IDisk* pSrc, IDisk* pDest, size_t nTyped)
{
    if (!pSrc->IsGpt() || pDest->IsGpt())
        return nTyped;
    return std::min<size_t>(nTyped, nTyped > 4 ? 3 : 4);
}

// Gives a FAT32 or NTFS partition left with little free space some of its
// predecessor's, or else its successor's, when that one has plenty.
void Rebalance(std::vector<Placement>& plan)
{
    auto freeOf = [](const Placement& p) { return p.nFs - p.pSrc->GetUsedSector(); };
    for (size_t i = 0; i < plan.size(); ++i) {
        Placement& p = plan[i];
        if (!IsResizable(p.pSrc) || freeOf(p) >= kRebalanceSectors)
            continue;
        if (i > 0 && IsResizable(plan[i - 1].pSrc) && freeOf(plan[i - 1]) >= kRebalanceGiver) {
            plan[i - 1].nFs -= kRebalanceSectors;
            plan[i - 1].nEntry -= kRebalanceSectors;
            p.nStart -= kRebalanceSectors;
            p.nFs += kRebalanceSectors;
            p.nEntry += kRebalanceSectors;
        } else if (i + 1 < plan.size() && IsResizable(plan[i + 1].pSrc) && freeOf(plan[i + 1]) >= kRebalanceGiver) {
            plan[i + 1].nFs -= kRebalanceSectors;
            plan[i + 1].nEntry -= kRebalanceSectors;
            plan[i + 1].nStart += kRebalanceSectors;
            p.nFs += kRebalanceSectors;
            p.nEntry += kRebalanceSectors;
            ++i;
        }
    }
}

// A classic layout: a logical partition starts one cylinder and one track
// into the disk (its extended partition where the classic tools put the
// first one), by the source disk's own geometry.
bool IsClassicLayout(IPartMgr* pSrcPm)
{
    IDisk* pSrc = pSrcPm->GetDisk();
    if (!pSrc)
        return false;
    const int64_t nSpt = pSrc->GetSectorsPerTrack();
    const int64_t nCyl = int64_t(pSrc->GetTracksPerCylinder()) * nSpt;
    for (IPart* p = pSrcPm->GetFirstPart(); p; p = pSrcPm->GetNextPart())
        if (p->GetSystemId() != 0 && !p->IsPrimary() && p->GetStartSector() == nCyl + nSpt)
            return true;
    return false;
}

// Sizes of the source's free regions (unallocated parts). In a classic
// layout the cylinder in front of the extended partition is no free room:
// the region at sector 0 of exactly one cylinder does not count.
int64_t GapsOf(IPartMgr* pSrcPm)
{
    IDisk* pSrc = pSrcPm->GetDisk();
    const int64_t nCyl = pSrc ? int64_t(pSrc->GetTracksPerCylinder()) * pSrc->GetSectorsPerTrack() : 0;
    const bool bClassic = IsClassicLayout(pSrcPm);
    int64_t n = 0;
    for (IPart* p = pSrcPm->GetFirstPart(); p; p = pSrcPm->GetNextPart()) {
        if (p->GetSystemId() != 0)
            continue;
        if (bClassic && p->GetStartSector() == 0 && p->GetTotalSector() == nCyl)
            continue;
        n += p->GetTotalSector();
    }
    return n;
}

bool PlanClone(IPartMgr* pDestPm, IPartMgr* pSrcPm, int32_t nFitType, std::vector<Placement>* pPlan)
{
    IDisk* pDest = pDestPm->GetDisk();
    IDisk* pSrc = pSrcPm->GetDisk();
    const std::vector<IPart*> vecTyped = TypedOf(pSrcPm);
    const size_t nLimit = PrimaryLimit(pSrc, pDest, vecTyped.size());
    const bool bAllPrimary = pDest->IsGpt() != 0;
    auto primaryOf = [&](IPart* p) { return bAllPrimary || p->IsPrimary(); };
    std::vector<Placement>& plan = *pPlan;

    if (nFitType == CopyFit_Keep) {
        for (size_t i = 0; i < nLimit; ++i)
            plan.push_back(Place(vecTyped[i], vecTyped[i]->GetStartSector(), vecTyped[i]->GetTotalSector(),
                                 primaryOf(vecTyped[i])));
        return SettlePlan(plan, pDest);
    }
    const int64_t nCyl = int64_t(pDest->GetTracksPerCylinder()) * pDest->GetSectorsPerTrack();
    if (nFitType == CopyFit_Shrink) {
        // N: what the resizable partitions give up, in proportion to their free space.
        int64_t N = pSrc->GetTotalSector() + kFitReserveBytes / BytesOf(pDest) - pDest->GetTotalSector();
        if (!vecTyped.empty() && !IsResizable(vecTyped.back()))
            N += nCyl;
        N -= GapsOf(pSrcPm);
        N = std::max<int64_t>(N, 0);
        int64_t H = 0;
        for (size_t i = 0; i < nLimit; ++i)
            if (IsResizable(vecTyped[i]))
                H += FreeOf(vecTyped[i]);
        if (N > H) {
            GetObjectLog()->Write("%s: The source needs %lld sectors less, its volumes have %lld free.", ZX_LOC,
                                  static_cast<long long>(N), static_cast<long long>(H));
            return false;
        }
        int64_t S = 0;
        size_t nPlanned = 0;
        for (IPart* p = pSrcPm->GetFirstPart(); p && nPlanned < nLimit; p = pSrcPm->GetNextPart()) {
            if (p->GetSystemId() == 0) {
                S += p->GetTotalSector();
                continue;
            }
            ++nPlanned;
            int64_t k = 0;
            if (IsResizable(p) && H > 0)
                k = std::min<int64_t>(FreeOf(p) - 1, static_cast<int64_t>(static_cast<double>(FreeOf(p)) /
                                                                              static_cast<double>(H) *
                                                                              static_cast<double>(N) + 0.999999));
            plan.push_back(Place(p, p->GetStartSector() - S, p->GetTotalSector() - k, primaryOf(p)));
            S += k;
        }
        Rebalance(plan);
        return SettlePlan(plan, pDest);
    }
    if (nFitType == CopyFit_Spread) {
        const int64_t C = PlanLimit(pDest) + 1;
        int64_t D = C - kFitReserveBytes / BytesOf(pSrc) - pSrc->GetTotalSector() + GapsOf(pSrcPm);
        int64_t G = 0;
        for (size_t i = 0; i < nLimit; ++i)
            if (IsResizable(vecTyped[i]))
                G += vecTyped[i]->GetTotalSector();
        if (G == 0)
            D = 0;
        int64_t S = 0;
        size_t nPlanned = 0;
        for (IPart* p = pSrcPm->GetFirstPart(); p && nPlanned < nLimit; p = pSrcPm->GetNextPart()) {
            if (p->GetSystemId() == 0) {
                S -= p->GetTotalSector();
                continue;
            }
            ++nPlanned;
            int64_t g = 0;
            if (IsResizable(p))
                g = static_cast<int64_t>(static_cast<double>(p->GetTotalSector()) / static_cast<double>(G) *
                                         static_cast<double>(D));
            if (p->GetTotalSector() + g <= p->GetUsedSector())
                return false;
            plan.push_back(Place(p, p->GetStartSector() + S, p->GetTotalSector() + g, primaryOf(p)));
            S += g;
        }
        return SettlePlan(plan, pDest);
    }
    return true;
}

} // namespace

int ClonePartLayout(IPartMgr* pDestPm, IPartMgr* pSrcPm, int32_t nFitType, int32_t bStyle)
{
    IDisk* pDest = pDestPm ? pDestPm->GetDisk() : nullptr;
    IDisk* pSrc = pSrcPm ? pSrcPm->GetDisk() : nullptr;
    if (!pDest || !pSrc)
        return 0;
    pDestPm->DeleteAllParts();
    if (bStyle)
        pDest->SetGpt(pSrc->IsGpt());
    std::vector<Placement> plan;
    const bool bOk = PlanClone(pDestPm, pSrcPm, nFitType, &plan) && InsertPlan(pDestPm, plan);
    pDestPm->RefreshUnallocated(0);
    if (!bOk) {
        GetObjectLog()->Write("%s: The layout of disk %d does not fit on disk %d.", ZX_LOC, pSrc->GetDiskIndex(),
                              pDest->GetDiskIndex());
        return 0;
    }
    return 1;
}

int FitPartLayout(IPartMgr* pDestPm, IPartMgr* pSrcPm, int32_t nFitType, int32_t bStyle)
{
    if (!pSrcPm) {
        ZX_CHECK_FAILED("pPartMgr!=NULL", 0);
        return 0;
    }
    IDisk* pDest = pDestPm ? pDestPm->GetDisk() : nullptr;
    if (!pDest)
        return 0;
    std::vector<PartInfo> vecRecords;
    for (IPart* p : TypedOf(pSrcPm))
        vecRecords.push_back(*p->GetPartInfo());
    if (vecRecords.size() > 4 && (pSrcPm->GetDisk()->IsGpt() != 0) != (pDest->IsGpt() != 0)) {
        pDestPm->DeleteAllParts();
        if (!AdjustPartitionPriLog(pDest, &vecRecords)) {
            ZX_CHECK_FAILED("AdjustPartitionPriLog(&vecNoUnallocLst, Convert2Mbr)", 0);
            return 0;
        }
        if (!ResizeNewPart(pDestPm, pSrcPm, &vecRecords, nFitType)) {
            ZX_CHECK_FAILED("ResizeNewPart(pPartMgr, &vecNoUnallocLst, FitType)", 0);
            pDestPm->RefreshUnallocated(0);
            return 0;
        }
        return 1;
    }
    return ClonePartLayout(pDestPm, pSrcPm, nFitType, bStyle);
}

int AdjustPartitionPriLog(IDisk* pDest, std::vector<PartInfo>* pList)
{
    if (!pList) {
        ZX_CHECK_FAILED("pPartLst!=NULL", 0);
        return 0;
    }
    if (pList->size() <= 4) {
        ZX_CHECK_FAILED("pPartLst->size()>4", 0);
        return 0;
    }
    std::vector<PartInfo>& v = *pList;
    const int n = static_cast<int>(v.size());
    if (pDest->IsGpt()) {
        for (PartInfo& r : v)
            r.bPrimary = 1;
        return 1;
    }
    int s = -1, b = -1;
    for (int i = 0; i < n; ++i) {
        if (v[i].bSystem)
            s = i;
        if (v[i].bBoot)
            b = i;
    }
    if (s >= 3 && s < n - 3) {
        // The system partition, then the boot partition, go first.
        std::vector<PartInfo> vecOrdered{v[s]};
        if (b >= 0 && b != s)
            vecOrdered.push_back(v[b]);
        for (int i = 0; i < n; ++i)
            if (i != s && i != b)
                vecOrdered.push_back(v[i]);
        v = vecOrdered;
    }
    if (s >= 3 && s >= n - 3) {
        for (int i = 0; i < n; ++i)
            v[i].bPrimary = i >= n - 3 ? v[i].bPrimary : 0;
    } else {
        for (int i = 0; i < n; ++i)
            v[i].bPrimary = i < 3 ? 1 : 0;
    }
    return 1;
}

int GetDiskUsedSec(int64_t& nUsed, int32_t& nFat, int32_t& nNtfs, IDisk* pDisk)
{
    IPartMgr* pPm = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pPm)
        return 0;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
        if (p->GetSystemId() == 0)
            continue;
        // The resizable ones count apart, FAT32 and NTFS by their drivers.
        if (FsResizes(p->GetFileSystem())) {
            nUsed += p->GetUsedSector();
            ++(FsIsFat(p->GetFileSystem()) ? nFat : nNtfs);
        } else {
            nUsed += p->GetTotalSector();
        }
    }
    return 1;
}

int ResizeNewPart(IPartMgr* pDestPm, IPartMgr* pSrcPm, std::vector<PartInfo>* pList, int32_t nFitType)
{
    if (!pSrcPm) {
        ZX_CHECK_FAILED("pPartMgr!=NULL", 0);
        return 0;
    }
    if (!pList) {
        ZX_CHECK_FAILED("pPartLst!=NULL", 0);
        return 0;
    }
    IDisk* pDest = pDestPm->GetDisk();
    const int64_t nTrack = pDest->GetSectorsPerTrack() ? pDest->GetSectorsPerTrack() : 63;
    const int64_t C = PlanLimit(pDest) + 1;
    std::vector<Placement> plan;
    int64_t T = 0;
    for (const PartInfo& r : *pList) {
        IPart* s = FindPartInMgr(pSrcPm, r.nStartSector);
        if (!s)
            return 0;
        Placement p = Place(s, 0, s->GetTotalSector(), r.bPrimary != 0);
        // The system and boot marks may have been reordered with the records.
        p.bSystem = r.bSystem != 0;
        p.bBoot = r.bBoot != 0;
        T += p.nEntry;
        plan.push_back(p);
    }
    const int64_t R = kKeptFreeBytes / BytesOf(pDest);
    const bool bShrink = C < T || nFitType != CopyFit_Keep;
    if (bShrink) {
        int64_t U = 0;
        int32_t nFat = 0, nNtfs = 0;
        if (!GetDiskUsedSec(U, nFat, nNtfs, pSrcPm->GetDisk())) {
            ZX_CHECK_FAILED("GetDiskUsedSec(llUsedSec, FatCnt, NtfsCnt, pPartMgr->GetDisk())", 0);
            return 0;
        }
        if (C < T && C <= U + int64_t(nNtfs + nFat) * R) {
            ZX_CHECK_FAILED("llDestDisk>(llUsedSec+ResaveSec*((NtfsCnt + FatCnt)+4096))", 0);
            return 0;
        }
        for (Placement& p : plan)
            if (IsResizable(p.pSrc) && (p.bBoot || !p.bSystem) && p.pSrc->GetUsedSector() + R < p.nFs) {
                p.nFs = p.pSrc->GetUsedSector() + R;
                p.nEntry = p.nFs + EntryExtra(p.pSrc->GetFileSystem());
            }
    }
    // Packed from the first track: one track in front of every partition
    // (the extended boot record of a logical one).
    int64_t nNext = plan.empty() || plan.front().bPrimary ? nTrack : nTrack * pDest->GetTracksPerCylinder();
    for (Placement& p : plan) {
        p.nStart = std::max(nNext, FirstStart(pDest) + (p.bPrimary ? 0 : nTrack));
        nNext = p.nStart + p.nEntry + nTrack;
    }
    if (bShrink && !plan.empty()) {
        // The room left is spread over the data volumes by their size, and
        // the plan still ends within the capacity.
        const int64_t nSpan = plan.back().nStart + plan.back().nEntry;
        const int64_t F = C - nSpan;
        int64_t nGrowable = 0;
        for (const Placement& p : plan)
            if (IsResizable(p.pSrc) && !p.bSystem)
                nGrowable += p.nEntry;
        int64_t nShift = 0;
        for (Placement& p : plan) {
            p.nStart += nShift;
            if (F > 0 && nGrowable > 0 && IsResizable(p.pSrc) && !p.bSystem) {
                const int64_t g = static_cast<int64_t>(static_cast<double>(p.nEntry) /
                                                       static_cast<double>(nGrowable) * static_cast<double>(F));
                p.nFs += g;
                p.nEntry += g;
                nShift += g;
            }
        }
    }
    if (!SettlePlan(plan, pDest))
        return 0;
    return InsertPlan(pDestPm, plan) ? 1 : 0;
}

bool DiskCopyRequestFromPlan(IPartMgr* pSrcPm, IPartMgr* pPlanPm, int32_t nDestDisk, DiskCopyRequest* pReq)
{
    if (!pSrcPm || !pPlanPm || !pReq || !pSrcPm->GetDisk())
        return false;
    std::memset(static_cast<void*>(pReq), 0, sizeof(*pReq));
    pReq->nSrcDiskIndex = pSrcPm->GetDisk()->GetDiskIndex();
    pReq->nDestDiskIndex = nDestDisk;
    for (IPart* p : TypedOf(pPlanPm)) {
        if (pReq->nCount >= 256)
            return false;
        IPart* s = FindPartInMgr(pSrcPm, p->GetOldStartSector());
        if (!s || s->GetSystemId() == 0)
            return false;
        DiskCopyPartItem& it = pReq->items[pReq->nCount++];
        it.nSrcDiskIndex = pReq->nSrcDiskIndex;
        it.nDestDiskIndex = nDestDisk;
        it.nSrcStartSector = s->GetStartSector();
        it.nDestStartSector = p->GetStartSector();
        it.nDestSectors = p->GetTotalSector();
        it.bPrimary = p->IsPrimary();
        it.chLetter = L'*';
        it.nSizeMode = 0;
        it.bSystem = p->IsSystem();
        it.bBoot = p->IsBoot();
        it.bActiveAfter = p->IsActiveEx();
        it.bSystemAfter = p->IsSystemEx();
        it.bBootAfter = p->IsBootEx();
    }
    return true;
}
