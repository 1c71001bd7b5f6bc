#include "uimodel/diskcopyrules.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/lang/langfmt.h"
#include "services/accessor.h"
#include "uimodel/optfrontrows.h"
#include "uimodel/pendingrecord.h"

namespace uim {

namespace {

constexpr int64_t kDiskMbrLimit = int64_t(1) << 32;
constexpr uint32_t kDiskCopyRoomBytes = 33554432u;
constexpr int64_t kDiskAlignReserve = 4096;
// The end of the disk a drag never absorbs a gap into.
constexpr int64_t kTailBytes = 0x300000;
constexpr size_t kMaxRequestItems = 256;

std::wstring LangText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

DiskDestVerdict DestSay(const wchar_t* pszKey)
{
    DiskDestVerdict v;
    v.strKey = pszKey;
    v.strText = LangText(pszKey);
    return v;
}

std::wstring TooSmallText(int64_t nBytes)
{
    return FormatCheckedKey(L"0495", "s", L"The destination disk is too small; it needs at least %s.",
                            FormatSize(nBytes));
}

} // namespace

CopyVerdict EvaluateDiskCopySource(const CopyDiskFacts& d)
{
    CopyVerdict v;
    v.strKey = d.bConverted ? L"0101" : (d.bDynamic || d.bOffline || d.bExtra) ? L"0516" : L"0515";
    v.strText = LangText(v.strKey.c_str());
    v.bNext = v.strKey == L"0515";
    return v;
}

int64_t DiskCopyAlignReserve(const std::vector<CopyPartFacts>& src, bool bAlign)
{
    if (!bAlign)
        return 0;
    return kDiskAlignReserve * std::count_if(src.begin(), src.end(), [](const CopyPartFacts& p) { return p.nSystemId; });
}

int64_t EstimateQuickCopySize(const std::vector<CopyPartFacts>& src, uint32_t nSrcBytesPerSector,
                              uint32_t nDestSectorsPerTrack, bool bAlign)
{
    const int64_t nRoom = kDiskCopyRoomBytes / (nSrcBytesPerSector ? nSrcBytesPerSector : 512u);
    int64_t nSum = 0;
    for (const CopyPartFacts& p : src) {
        if (p.nSystemId == 0)
            continue;
        if (CopyResizable(p.nFs))
            nSum += p.nUsed + (p.nUsed + nRoom <= p.nTotal ? nRoom : 0);
        else
            nSum += p.nTotal;
        if (!p.bPrimary)
            nSum += nDestSectorsPerTrack;
        if (bAlign)
            nSum += kDiskAlignReserve;
    }
    return nSum;
}

DiskDestVerdict EvaluateDiskCopyDest(const DiskDestQuery& q)
{
    if (q.src.bConverted || q.bQueuedSystemTarget)
        return DestSay(L"0101");
    if (q.disk.bDynamic || q.disk.bOffline || q.disk.bExtra)
        return DestSay(L"0492");
    if (q.bHoldsSystemOrBoot && !q.bIsSource)
        return DestSay(L"0493");
    if (q.bIsSource)
        return DestSay(L"0494");
    if (q.disk.nBytesPerSector != q.src.nBytesPerSector)
        return DestSay(L"0792");
    const int64_t N = q.src.nTotal + DiskCopyAlignReserve(q.srcParts, q.bAlign);
    const int64_t E = EstimateQuickCopySize(q.srcParts, q.src.nBytesPerSector, q.disk.nSectorsPerTrack, q.bAlign);
    DiskDestVerdict v;
    if (!q.bQuickCopy) {
        if (q.disk.nTotal < N) {
            v.strKey = L"0495";
            v.strText = TooSmallText(N * q.src.nBytesPerSector);
            if (q.disk.nTotal >= E)
                v.strText += L" " + LangText(L"0496");
            return v;
        }
        if (N > kDiskMbrLimit && !q.disk.bGpt && q.disk.nBytesPerSector == 512) {
            // The size the copy needs, so that the text always has its argument.
            v.strKey = L"0495";
            v.strText = TooSmallText(N * q.src.nBytesPerSector);
            return v;
        }
    } else if (q.disk.nTotal < N) {
        if (q.disk.nTotal < E) {
            v.strKey = L"0495";
            v.strText = TooSmallText(E * q.disk.nBytesPerSector);
            return v;
        }
        v.bDesSmaller = true;
    }
    const bool bSmaller = v.bDesSmaller;
    v = DestSay(L"0491");
    v.bNext = true;
    v.bDesSmaller = bSmaller;
    return v;
}

DragEndResult DiskCopyDragEnd(const DragEndQuery& q)
{
    DragEndResult r{false, q.nOldStart, q.nOldTotal, 0};
    int64_t nStart = q.nStart, nTotal = q.nTotal, nEntry = q.nEntry;
    // Where the free space after the bar's extent ends: the gap after the
    // partition is measured from there, also when its start is put back
    // (the bar aligns both edges to cylinders, so a drag of the end alone
    // may have moved the start it reports).
    const int64_t nRangeEnd = q.nStart + q.nEntry + q.nFreeAfter;
    // Pulled to the front: the partition starts right after the first track
    // and keeps its end.
    if (q.nFreeBefore == 0 && q.nMinStart <= q.nTrack) {
        nTotal += nStart - q.nTrack;
        nEntry += nStart - q.nTrack;
        nStart = q.nTrack;
    }
    if (!q.bMoved)
        return r;
    if (!q.bLeftMoved)
        nStart = q.nOldStart;
    if (!q.bRightMoved) {
        const int64_t nExtra = nEntry - nTotal;
        nTotal = q.nOldStart + q.nOldTotal - nStart;
        nEntry = nTotal + nExtra;
    }
    // A gap behind it too small for a partition joins it, except in the
    // disk's last 3 MiB.
    const int64_t nTail = kTailBytes / (q.nBytesPerSector ? q.nBytesPerSector : 512u);
    const int64_t nFreeAfter = std::max<int64_t>(0, nRangeEnd - (nStart + nEntry));
    if (nFreeAfter < q.nCylinder && nStart + nTotal + nFreeAfter <= q.nDiskTotal - nTail) {
        nTotal += nFreeAfter;
        nEntry += nFreeAfter;
    }
    if (nStart == q.nOldStart && nTotal == q.nOldTotal)
        return r;
    return {true, nStart, nTotal, nEntry};
}

int FirstBelowFitMinimum(const std::vector<CopyPartFacts>& plan)
{
    for (size_t i = 0; i < plan.size(); ++i) {
        const int64_t nMin = CopyFsMinimum(plan[i].nFs);
        if (plan[i].nSystemId != 0 && nMin > 0 && plan[i].nTotal < nMin)
            return static_cast<int>(i);
    }
    return -1;
}

PairPart ReadPairPart(IPart* p)
{
    PairPart r;
    if (!p)
        return r;
    r.nStart = p->GetStartSector();
    r.nTotal = p->GetTotalSector();
    r.nFs = p->GetFileSystem();
    r.nSystemId = p->GetSystemId();
    r.bPrimary = p->IsPrimary() != 0;
    const wchar_t ch = p->GetDirveLetter();
    r.chLetter = ch ? ch : L'*';
    r.bActive = p->IsActive() != 0;
    r.bSystem = p->IsSystem() != 0;
    r.bBoot = p->IsBoot() != 0;
    r.bActiveEx = p->IsActiveEx() != 0;
    r.bSystemEx = p->IsSystemEx() != 0;
    r.bBootEx = p->IsBootEx() != 0;
    r.nOrigin = p->GetOldStartSector();
    return r;
}

std::vector<int64_t> PairDiskCopySources(const std::vector<PairPart>& src, bool bSrcGpt,
                                         const std::vector<PairPart>& plan, bool bPlanGpt)
{
    // The entries (every partition the file system names) and the real
    // partitions are numbered apart.
    std::vector<const PairPart*> entries, real;
    for (const PairPart& p : src) {
        if (!FsIsUnallocated(p.nFs))
            entries.push_back(&p);
        if (p.nSystemId != 0)
            real.push_back(&p);
    }
    // What the layout operation recorded is exact; the order of the disks
    // only holds while no source partition was left out of the plan.
    std::vector<int64_t> vecOrigins;
    for (const PairPart& u : plan) {
        if (u.nSystemId == 0)
            continue;
        const bool bKnown = std::any_of(real.begin(), real.end(), [&u](const PairPart* a) {
            return a->nStart == u.nOrigin;
        });
        if (!bKnown || u.nOrigin < 0) {
            vecOrigins.clear();
            break;
        }
        vecOrigins.push_back(u.nOrigin);
    }
    if (!vecOrigins.empty())
        return vecOrigins;
    int s = -1, b = -1;
    for (size_t k = 0; k < entries.size(); ++k) {
        if (entries[k]->bSystem)
            s = static_cast<int>(k);
        if (entries[k]->bBoot)
            b = static_cast<int>(k);
    }
    const int n = static_cast<int>(entries.size());
    if (!(n >= 4 && s >= 3 && s <= n - 4))
        s = b = -1;
    // A GPT system put on MBR: its system and boot partitions come first in
    // the plan, the others follow in source order.
    const bool bSpecial = !bPlanGpt && bSrcGpt && s >= 0 && b >= 0;
    auto realAt = [&real](int i) -> const PairPart* {
        return i >= 0 && i < static_cast<int>(real.size()) ? real[static_cast<size_t>(i)] : nullptr;
    };
    std::vector<int64_t> vecStarts;
    int i = 0;
    for (const PairPart& u : plan) {
        if (u.nSystemId == 0)
            continue;
        const PairPart* A = realAt(i);
        int64_t nSrcStart = -1;
        if (bSpecial) {
            if (A && (A->bSystem || A->bBoot)) {
                const int nKept = i;
                while (i < static_cast<int>(kMaxRequestItems)) {
                    ++i;
                    A = realAt(i);
                    if (!A || !(A->bSystem || A->bBoot))
                        break;
                }
                i = nKept + 1;
            }
            const bool bSys = u.bSystem || u.bSystemEx;
            const bool bBootMark = u.bBoot || u.bBootEx;
            if (bSys || bBootMark) {
                nSrcStart = entries[static_cast<size_t>(bBootMark ? b : s)]->nStart;
                --i;
            } else if (A) {
                nSrcStart = A->nStart;
            }
        } else if (A) {
            nSrcStart = A->nStart;
        }
        if (nSrcStart < 0)
            return {};
        vecStarts.push_back(nSrcStart);
        ++i;
    }
    return vecStarts;
}

std::unique_ptr<DiskCopyRequest> BuildDiskCopyRequest(const DiskCopyHead& head, const std::vector<PairPart>& src,
                                                      bool bSrcGpt, const std::vector<PairPart>& plan,
                                                      bool bPlanGpt)
{
    const std::vector<int64_t> vecStarts = PairDiskCopySources(src, bSrcGpt, plan, bPlanGpt);
    const size_t nReal = static_cast<size_t>(
        std::count_if(plan.begin(), plan.end(), [](const PairPart& u) { return u.nSystemId != 0; }));
    if (nReal == 0 || vecStarts.size() != nReal || nReal > DiskCopyRecordCapacity())
        return nullptr;
    auto pReq = std::make_unique<DiskCopyRequest>();
    std::memset(pReq.get(), 0, sizeof(DiskCopyRequest));
    pReq->nSrcDiskIndex = head.nSrcDisk;
    pReq->nDestDiskIndex = head.nDestDisk;
    pReq->bSectorBySector = head.bSectorBySector ? 1 : 0;
    pReq->bKeepSize = head.bKeepSize ? 1 : 0;
    pReq->b4KAlign = head.bOptimizeSsd ? 1 : 0;
    size_t k = 0;
    for (const PairPart& u : plan) {
        if (u.nSystemId == 0)
            continue;
        DiskCopyPartItem& item = pReq->items[k];
        item.nSrcDiskIndex = head.nSrcDisk;
        item.nDestDiskIndex = head.nDestDisk;
        item.nSrcStartSector = vecStarts[k];
        item.nDestStartSector = u.nStart;
        item.nDestSectors = u.nTotal;
        item.bPrimary = u.bPrimary ? 1 : 0;
        item.chLetter = u.chLetter;
        item.bSectorBySector = pReq->bSectorBySector;
        item.bEqualToSource = pReq->bKeepSize;
        item.bSystem = u.bSystem ? 1 : 0;
        item.bBoot = u.bBoot ? 1 : 0;
        item.bActiveAfter = u.bActiveEx ? 1 : 0;
        item.bSystemAfter = u.bSystemEx ? 1 : 0;
        item.bBootAfter = u.bBootEx ? 1 : 0;
        ++k;
    }
    pReq->nCount = static_cast<int32_t>(k);
    return pReq;
}

namespace {

// The payload of a pending disk copy: the request's own fields, then its
// used items as they are (no pointer in them, so a byte copy serves).
namespace diskoff {
constexpr size_t kDestDisk = 0;
constexpr size_t kSectorBySector = 4;
constexpr size_t kCount = 8;
constexpr size_t kKeepSize = 12;
constexpr size_t kAlign = 16;
constexpr size_t kItems = 20;
} // namespace diskoff

// The item is the same 96 bytes on both platforms (wchar_t is 2 bytes on
// Windows and 4 here, and the padding after it makes up the difference).
static_assert(sizeof(DiskCopyPartItem) == 96);
static_assert(std::is_trivially_copyable_v<DiskCopyPartItem>);

} // namespace

size_t DiskCopyRecordCapacity()
{
    return std::min(kMaxRequestItems, (sizeof(PendingOpRecord::payload) - diskoff::kItems) / sizeof(DiskCopyPartItem));
}

bool MakeDiskCopyRecord(const DiskCopyRequest& req, PendingOpRecord* pRec)
{
    if (!pRec || req.nCount < 0 || static_cast<size_t>(req.nCount) > DiskCopyRecordCapacity())
        return false;
    PendingOpRecord& rec = *pRec;
    rec = MakePendingRecord(Opt_DiskCopy, req.nSrcDiskIndex, 0);
    PutI32(rec, diskoff::kDestDisk, req.nDestDiskIndex);
    PutI32(rec, diskoff::kSectorBySector, req.bSectorBySector);
    PutI32(rec, diskoff::kCount, req.nCount);
    PutI32(rec, diskoff::kKeepSize, req.bKeepSize);
    PutI32(rec, diskoff::kAlign, req.b4KAlign);
    std::memcpy(rec.payload.data() + diskoff::kItems, req.items, sizeof(DiskCopyPartItem) * size_t(req.nCount));
    return true;
}

int32_t DiskCopyDestOf(const PendingOpRecord& rec)
{
    return GetI32(rec, diskoff::kDestDisk);
}

std::unique_ptr<DiskCopyRequest> DiskCopyRequestFromRecord(const PendingOpRecord& rec)
{
    auto pReq = std::make_unique<DiskCopyRequest>();
    std::memset(pReq.get(), 0, sizeof(DiskCopyRequest));
    const int32_t nCount = GetI32(rec, diskoff::kCount);
    if (OptFrontOf(rec.nType).ePayload != Payload_DiskCopy || nCount < 0 ||
        static_cast<size_t>(nCount) > DiskCopyRecordCapacity())
        return nullptr;
    pReq->nCount = nCount;
    pReq->nSrcDiskIndex = rec.nDisk;
    pReq->nDestDiskIndex = GetI32(rec, diskoff::kDestDisk);
    pReq->bSectorBySector = GetI32(rec, diskoff::kSectorBySector);
    pReq->bKeepSize = GetI32(rec, diskoff::kKeepSize);
    pReq->b4KAlign = GetI32(rec, diskoff::kAlign);
    std::memcpy(pReq->items, rec.payload.data() + diskoff::kItems, sizeof(DiskCopyPartItem) * size_t(nCount));
    return pReq;
}

// The copies' hand-overs again, named by their rows in optfront.cpp.
int ReissuePartCopy(IOperation& op, const PendingOpRecord& rec, bool)
{
    DiskCopyPartItem item = PartCopyRequestFromRecord(rec);
    return op.CopyPartition(&item);
}

int ReissueDiskCopy(IOperation& op, const PendingOpRecord& rec, bool)
{
    std::unique_ptr<DiskCopyRequest> pReq = DiskCopyRequestFromRecord(rec);
    return pReq ? op.CopyDisk(pReq.get()) : 0;
}

} // namespace uim
