#include "uimodel/applyplan.h"

#include <algorithm>
#include <cwchar>

#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"
#include "uimodel/optfrontrows.h"

namespace uim {

namespace {

constexpr double kBytesPerSecond = 31457280.0;  // 30 MiB/s
constexpr int64_t kFloorSeconds = 30;
constexpr int kFullCharge = 70;
constexpr int kUnknownPower = 255;

bool PlanListed(const std::vector<int32_t>& vec, int32_t n)
{
    return std::find(vec.begin(), vec.end(), n) != vec.end();
}

// The disks of a snapshot in its order (the snapshot's walk is stateful).
std::vector<IDisk*> PlanDisks(IDiskMgr* pSnapshot)
{
    std::vector<IDisk*> vec;
    if (!pSnapshot)
        return vec;
    for (IDisk* p = pSnapshot->GetFirstDisk(); p; p = pSnapshot->GetNextDisk())
        vec.push_back(p);
    return vec;
}

wchar_t PlanUpper(wchar_t ch)
{
    return (ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
}

} // namespace

int64_t PlanSize(IPart* p)
{
    return p ? p->GetTotalSector() : 0;
}

int64_t PlanUsed(IPart* p)
{
    return p ? p->GetUsedSector() : 0;
}

int64_t MovsizeSectors(IDiskMgr* pBefore, const OperationRecord& rec)
{
    IPart* pOld = FindPart(pBefore, rec.DiskIndex, rec.StartSector);
    IPart* pNew = FindPart(rec.Snapshot, rec.DiskIndex, rec.NewStartSector);
    if (!pOld || !pNew)
        return 0;
    const int64_t nDistance = std::llabs(pNew->GetStartSector() - pOld->GetStartSector());
    const uint16_t nCluster = pNew->GetClusterSectors();
    // Its own engine moves only the used clusters of a cluster-aligned move.
    const bool bUsedOnly = FsResizes(pNew->GetFileSystem()) && nCluster != 0 && nDistance % nCluster == 0;
    const int64_t d = bUsedOnly ? PlanUsed(pNew) : PlanSize(pNew);
    int64_t s = 0;
    if (PlanSize(pNew) < PlanSize(pOld))
        s = std::min(d / 2, PlanSize(pOld) - PlanSize(pNew));
    const int32_t* pAlign = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(rec.Param));
    const bool bAligned = pAlign && *pAlign != 0;
    if (!pNew->IsBoot() && !bAligned)
        s += std::min(d, nDistance);
    else if (nDistance != 0)
        s += bUsedOnly ? PlanUsed(pOld) : PlanSize(pOld);
    return s;
}

int64_t MergeSectors(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes)
{
    const MergeParam* pParam = reinterpret_cast<const MergeParam*>(static_cast<uintptr_t>(rec.Param));
    if (!pParam)
        return 0;
    IPart* pKept = FindPart(pBefore, rec.DiskIndex, pParam->nFirstStart);
    IPart* pMerged = FindPart(pBefore, rec.DiskIndex, pParam->nSecondStart);
    if (!pKept || !pMerged)
        return 0;
    const int64_t nReserve = 536870912 / nBytes;
    int64_t nFreeA = PlanSize(pKept) - PlanUsed(pKept) - nReserve;
    int64_t nFreeB = PlanSize(pMerged) - PlanUsed(pMerged) - nReserve;
    int64_t d = PlanUsed(pMerged);
    if (!rec.Value) {
        d = PlanUsed(pKept);
        std::swap(nFreeA, nFreeB);
    }
    const int64_t nRoom = nFreeA + nFreeB;
    if (d < nFreeA)
        return 2 * d;
    if (d < nRoom)
        return nFreeB + 2 * d;
    if (nRoom <= 0)
        return 2 * d;
    return d + 3 * (d / nRoom) * nRoom;
}

namespace {

int64_t RecordSectors(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes)
{
    const OptFrontRow& row = OptFrontOf(rec.Type);
    return row.pfnPlanSectors ? row.pfnPlanSectors(pBefore, rec, nBytes) : 0;
}

} // namespace

bool DiskHoldsBootPart(IDisk* pDisk)
{
    for (IPart* p : GetDiskRegions(pDisk))
        if (p->IsBoot())
            return true;
    return false;
}

ApplySummaryPlan PlanApplySummary(IOperation* pOpt, IManager* pMgr, const ApplySummaryInput& in)
{
    ApplySummaryPlan plan;
    const int32_t n = pOpt ? pOpt->GetCount() : 0;
    plan.vecNeedsRestart.assign(static_cast<size_t>(std::max(n, 0)), false);
    IDiskMgr* pFirst = pMgr ? pMgr->GetFirst() : nullptr;
    IDiskMgr* pLast = pMgr ? pMgr->GetLast() : nullptr;
    const wchar_t chWindows = PlanUpper(in.chWindows);
    for (int32_t j = 0; j < n; ++j) {
        const OperationRecord* pRec = pOpt->GetRecord(j);
        if (!pRec)
            continue;
        const OptFrontRow& row = OptFrontOf(pRec->Type);
        if (row.bBitlockerOff)
            plan.bHasBitlockerOff = true;
        if (!in.bWinPE && RecordWantsCheck(pMgr ? pMgr->GetPrevious(pRec->Snapshot) : nullptr, *pRec))
            plan.bCheckWanted = true;
        IDisk* pDisk = FindDisk(pLast, pRec->DiskIndex);
        const bool bRemovable = pDisk && pDisk->IsRemovable();
        if (bRemovable)
            plan.bRemovable = true;
        if (in.bWinPE || in.bUseVss || bRemovable || !PlanListed(in.vecFailed, j))
            continue;
        plan.vecNeedsRestart[static_cast<size_t>(j)] = true;
        plan.bRestart = true;
        if ((chWindows != L'*' && PlanUpper(pOpt->GetRecordLetter(j)) == chWindows) ||
            (row.bWholeDiskRestart && DiskHoldsBootPart(FindDisk(pFirst, pRec->DiskIndex))))
            plan.bSystemTouched = true;
    }
    return plan;
}

int64_t EstimateApplyTime(IOperation* pOpt, IManager* pMgr, bool bCheckFirst)
{
    int64_t nTotal = 0;
    const int32_t n = pOpt ? pOpt->GetCount() : 0;
    for (int32_t j = 0; j < n; ++j) {
        const OperationRecord* pRec = pOpt->GetRecord(j);
        if (!pRec)
            continue;
        IDiskMgr* pBefore = pMgr ? pMgr->GetPrevious(pRec->Snapshot) : nullptr;
        IDisk* pDisk = FindDisk(pRec->Snapshot, pRec->DiskIndex);
        const uint32_t nBytes = pDisk && pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
        const int64_t s = RecordSectors(pBefore, *pRec, nBytes);
        nTotal = static_cast<int64_t>(static_cast<double>(nTotal) +
                                      static_cast<double>(s) * nBytes / kBytesPerSecond);
    }
    if (bCheckFirst)
        nTotal += nTotal / 3;
    return nTotal;
}

std::wstring FormatApplyEstimate(int64_t nSeconds)
{
    if (nSeconds < kFloorSeconds)
        nSeconds = kFloorSeconds;
    const int64_t h = nSeconds / 3600;
    const int64_t m = nSeconds % 3600 / 60;
    const int64_t s = nSeconds % 60;
    wchar_t sz[48];
    std::swprintf(sz, 48, L"%02lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(s));
    return sz;
}

ApplyRoad SelectApplyRoad(bool bUseVss, bool bRestart, bool bHasBitlockerOff)
{
    if (bUseVss)
        return ApplyRoad::SnapshotCopy;
    if (!bRestart)
        return ApplyRoad::RunNow;
    return bHasBitlockerOff ? ApplyRoad::BitlockerFirst : ApplyRoad::Restart;
}

BatteryVerdict BatteryRule(int nAcLine, int nPercent)
{
    if (nAcLine != 0)
        return BatteryVerdict::Proceed;
    if (nPercent != kUnknownPower && nPercent < kFullCharge)
        return BatteryVerdict::Refuse;
    return BatteryVerdict::Ask;
}

std::wstring DiskIdentityText(IDiskMgr* pSnapshot, int32_t nDisk)
{
    IDisk* pDisk = FindDisk(pSnapshot, nDisk);
    if (!pDisk || pDisk->IsRemovable() || pDisk->IsOffline())
        return L"";
    wchar_t sz[40] = {};
    if (pDisk->IsGpt()) {
        const uint8_t* pGuid = pDisk->GetGptDiskGuid();
        if (!pGuid || std::all_of(pGuid, pGuid + 16, [](uint8_t b) { return b == 0; }))
            return L"";
        for (int i = 0; i < 16; ++i)
            std::swprintf(sz + 2 * i, 3, L"%02x", pGuid[i]);
        return sz;
    }
    const uint32_t nSignature = pDisk->GetDiskSignature();
    if (nSignature == 0)
        return L"";
    std::swprintf(sz, 40, L"%08x", nSignature);
    return sz;
}

bool FindDiskIdConflict(IDiskMgr* pSnapshot, std::vector<DiskIdEntry>* pOut)
{
    std::vector<DiskIdEntry> vecSeen;
    for (IDisk* pDisk : PlanDisks(pSnapshot)) {
        DiskIdEntry e{pDisk->GetDiskIndex(), DiskIdentityText(pSnapshot, pDisk->GetDiskIndex())};
        if (e.strId.empty())
            continue;
        for (const DiskIdEntry& earlier : vecSeen) {
            // The texts are lower-case hex from one formatter: equal text is
            // equal identity whatever the case.
            if (earlier.strId == e.strId) {
                if (pOut) {
                    pOut->clear();
                    pOut->push_back(e);
                    pOut->push_back(earlier);
                }
                return true;
            }
        }
        vecSeen.push_back(e);
    }
    return false;
}

} // namespace uim
