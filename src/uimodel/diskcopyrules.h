// The rules of the disk copy wizard as decisions over plain facts: which
// disk may be the source and the destination (and the text that says why
// not), how much a quick copy needs at least, what the end of a drag on the
// edit page makes of the partition, which planned partition is below its
// file system's minimum, which source partition fills each planned one, the
// request the summary page queues, and the pending copy (kind 13) that redo
// rebuilds the request from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ops/operation.h"
#include "uimodel/copyrules.h"
#include "uimodel/pendinglist.h"

namespace uim {

// ---- the source page ----
// "0101" (a conversion of it is pending), "0516" (dynamic, offline) or
// "0515" with Next.
CopyVerdict EvaluateDiskCopySource(const CopyDiskFacts& d);

// ---- the destination page ----
// Sectors the source's partitions give up to the alignment: 4096 each.
int64_t DiskCopyAlignReserve(const std::vector<CopyPartFacts>& src, bool bAlign);
// The least a quick copy of the source's partitions needs.
int64_t EstimateQuickCopySize(const std::vector<CopyPartFacts>& src, uint32_t nSrcBytesPerSector,
                              uint32_t nDestSectorsPerTrack, bool bAlign);

struct DiskDestQuery {
    CopyDiskFacts src;
    std::vector<CopyPartFacts> srcParts;  // the source's entries in disk order
    CopyDiskFacts disk;                   // the selected disk
    bool bIsSource = false;
    bool bQueuedSystemTarget = false;     // a queued copy of a system disk overwrites it
    bool bHoldsSystemOrBoot = false;
    bool bQuickCopy = true;
    bool bAlign = false;
};
struct DiskDestVerdict {
    std::wstring strKey;
    std::wstring strText;
    bool bNext = false;
    bool bDesSmaller = false;
};
DiskDestVerdict EvaluateDiskCopyDest(const DiskDestQuery& q);

// ---- the edit page ----
struct DragEndQuery {
    int64_t nOldStart = 0;      // the partition before the drag
    int64_t nOldTotal = 0;
    int64_t nStart = 0;         // what the bar reports
    int64_t nTotal = 0;
    int64_t nEntry = 0;
    int64_t nFreeBefore = 0;
    int64_t nFreeAfter = 0;
    int64_t nMinStart = 0;      // the bar's lowest allowed start
    bool bMoved = false;        // the bar recorded a moved edge
    bool bLeftMoved = false;
    bool bRightMoved = false;
    int64_t nTrack = 63;
    int64_t nCylinder = 16065;
    int64_t nDiskTotal = 0;
    uint32_t nBytesPerSector = 512;
};
struct DragEndResult {
    bool bChanged = false;
    int64_t nStart = 0;
    int64_t nTotal = 0;
    int64_t nEntry = 0;
};
DragEndResult DiskCopyDragEnd(const DragEndQuery& q);

// The first planned partition below its file system's smallest fitted size
// (-1 for none): Next then names its letter (text 0483).
int FirstBelowFitMinimum(const std::vector<CopyPartFacts>& plan);

// ---- the summary page ----
// What the pairing reads of a partition (source or planned).
struct PairPart {
    int64_t nStart = 0;
    int64_t nTotal = 0;
    int32_t nFs = 11;
    uint8_t nSystemId = 0;
    bool bPrimary = true;
    wchar_t chLetter = L'*';
    bool bActive = false;
    bool bSystem = false;
    bool bBoot = false;
    bool bActiveEx = false;
    bool bSystemEx = false;
    bool bBootEx = false;
    int64_t nOrigin = -1;       // planned: the source start the layout operation placed it from
};
PairPart ReadPairPart(IPart* p);

// The start of the source partition whose data fills each real planned
// partition, in plan order: the one the layout operation placed it from
// when every planned partition names a real source partition so; else by
// the order of the two disks (the system and boot partitions of a GPT disk
// put first on MBR are found by their marks). Empty when a planned
// partition finds none.
std::vector<int64_t> PairDiskCopySources(const std::vector<PairPart>& src, bool bSrcGpt,
                                         const std::vector<PairPart>& plan, bool bPlanGpt);

struct DiskCopyHead {
    int32_t nSrcDisk = 0;
    int32_t nDestDisk = 0;
    bool bSectorBySector = false;
    bool bKeepSize = false;
    bool bOptimizeSsd = false;
};
// The request; null when the plan cannot be expressed (a planned partition
// without a source, or more than the pending copy holds).
std::unique_ptr<DiskCopyRequest> BuildDiskCopyRequest(const DiskCopyHead& head, const std::vector<PairPart>& src,
                                                      bool bSrcGpt, const std::vector<PairPart>& plan,
                                                      bool bPlanGpt);

// ---- the pending copy of a disk copy (kind 13) ----
// It holds the used items only; this many fit into the payload.
size_t DiskCopyRecordCapacity();
// False (and nothing written) when the request has more items than fit.
bool MakeDiskCopyRecord(const DiskCopyRequest& req, PendingOpRecord* pRec);
std::unique_ptr<DiskCopyRequest> DiskCopyRequestFromRecord(const PendingOpRecord& rec);
// The destination disk of a pending disk copy (the views select it).
int32_t DiskCopyDestOf(const PendingOpRecord& rec);

} // namespace uim
