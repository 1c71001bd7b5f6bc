#include "uimodel/optfront.h"

#include <algorithm>

#include "engine/core/snaplookup.h"
#include "engine/ops/operation.h"
#include "engine/ops/optimpl.h"
#include "uimodel/mainrules.h"
#include "uimodel/oprunner.h"
#include "uimodel/optfrontrows.h"
#include "uimodel/pendingrecord.h"

namespace uim {

namespace {

// ---------------------------------------------------------------------------
// Per type: a pending copy handed to its add-operation again (redo, a fold
// mended), kept above the rows that name them; the copies' are in
// diskcopyrules.cpp.
// ---------------------------------------------------------------------------

int ReissueCreate(IOperation& op, const PendingOpRecord& rec, bool)
{
    // The create and format dialogs keep their request whole.
    CreatePartRequest req = GetPayload<CreatePartRequest>(rec);
    return op.Create(req, nullptr);
}

int ReissueFormat(IOperation& op, const PendingOpRecord& rec, bool)
{
    FormatRequest req = GetPayload<FormatRequest>(rec);
    return op.Format(req);
}

int ReissueDelete(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.Delete(rec.nDisk, rec.nStart, GetI32(rec, pendoff::kValue), 1, 1);
}

int ReissueSetLabel(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.SetLabel(rec.nDisk, rec.nStart, GetLabel(rec, pendoff::kLabel).c_str());
}

int ReissueChangeLetter(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.ChangeLetter(rec.nDisk, rec.nStart, static_cast<wchar_t>(GetU16(rec, pendoff::kLetter)));
}

int ReissueSetHide(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.SetHide(rec.nDisk, rec.nStart, GetI32(rec, pendoff::kValue));
}

int ReissueSetActive(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.SetActive(rec.nDisk, rec.nStart);
}

int ReissueMovsize(IOperation& op, const PendingOpRecord& rec, bool bForRedo)
{
    const int32_t nDisk = rec.nDisk;
    const int64_t nStart = rec.nStart;
    const int64_t nNewStart = GetI64(rec, pendoff::kMoveNewStart);
    const int64_t nNewSize = GetI64(rec, pendoff::kMoveNewSize);
    const int32_t nNoFold = GetI32(rec, pendoff::kMoveNoFold);
    const int32_t nExtra = GetI32(rec, pendoff::kMoveExtra);
    const int32_t nSubKind = GetI32(rec, pendoff::kMoveSubKind);
    IPart* pResult = nullptr;
    // Redo tests the no-fold flag first; undo the extra value first.
    const bool bNoFoldFirst = bForRedo && nNoFold != 0;
    if (!bNoFoldFirst && nExtra != 0)
        return op.MoveResize(nDisk, nStart, nNewStart, nNewSize, bForRedo ? &pResult : nullptr, nExtra == 1 ? 1 : 0,
                             nExtra, 0, nSubKind, 1);
    if (nNoFold != 0)
        return op.MoveResize(nDisk, nStart, nNewStart, nNewSize, &pResult, 0, 0, 0, nSubKind, 1);
    return op.MoveResize(nDisk, nStart, nNewStart, nNewSize, nullptr, 1, 0, 0, nSubKind, 1);
}

int ReissueConvert(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.Convert(rec.nDisk, rec.nStart, GetI32(rec, pendoff::kValue));
}

int ReissueClearDisk(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.ClearDisk(rec.nDisk, GetI32(rec, pendoff::kValue));
}

int ReissueWipeSpace(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.WipeSpace(rec.nDisk, rec.nStart, GetI32(rec, pendoff::kValue));
}

int ReissueWipeDisk(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.Wipe(rec.nDisk, rec.nStart, GetI32(rec, pendoff::kValue));
}

int ReissueChangePartType(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.ChangePartType(rec.nDisk, rec.nStart, static_cast<uint8_t>(GetI32(rec, pendoff::kValue)));
}

int ReissueChangeSerial(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.ChangeSerial(rec.nDisk, rec.nStart, static_cast<uint64_t>(GetI64(rec, pendoff::kValue)));
}

int ReissueRebuildMBR(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.RebuildMBR(rec.nDisk, GetI32(rec, pendoff::kValue));
}

int ReissueConvertMbrGpt(IOperation& op, const PendingOpRecord& rec, bool)
{
    // The start names the system partition the conversion of a running
    // system's disk makes; the engine refuses that conversion without it.
    return op.ConvertMbrGpt(rec.nDisk, GetI32(rec, pendoff::kValue), rec.nStart);
}

int ReissueSplit(IOperation& op, const PendingOpRecord& rec, bool)
{
    // The split and carve dialogs keep their request whole.
    SplitRequest req = GetPayload<SplitRequest>(rec);
    return op.Split(req);
}

int ReissuePrilog(IOperation& op, const PendingOpRecord& rec, bool)
{
    int64_t nNewStart = 0;
    return op.ConvertPrilog(rec.nDisk, rec.nStart, GetI32(rec, pendoff::kPrilogToLogical), &nNewStart,
                            GetI32(rec, pendoff::kPrilogMode));
}

int ReissueInitDisk(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.InitDisk(rec.nDisk, GetI32(rec, pendoff::kValue));
}

int ReissueAlignDisk(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.AlignDisk(rec.nDisk, GetI32(rec, pendoff::kValue), rec.payload[4]);
}

int ReissueTurnOffBitlocker(IOperation& op, const PendingOpRecord& rec, bool)
{
    return op.TurnOffBitlocker(rec.nDisk, rec.nStart);
}

// ---------------------------------------------------------------------------
// Per type: the sectors the run of a record processes (applyplan.cpp counts
// them) and what a queued record adds to its facts (mainscene.cpp).
// ---------------------------------------------------------------------------

int64_t PlanDelete(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t)
{
    return rec.Value ? PlanSize(FindPart(pBefore, rec.DiskIndex, rec.StartSector)) : 0;
}

int64_t PlanMovsize(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t)
{
    return MovsizeSectors(pBefore, rec);
}

int64_t PlanClearDisk(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t)
{
    IDisk* pDisk = FindDisk(pBefore, rec.DiskIndex);
    return rec.Value && pDisk ? pDisk->GetTotalSector() : 0;
}

int64_t PlanWipeSpace(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t)
{
    IPart* pOld = FindPart(pBefore, rec.DiskIndex, rec.StartSector);
    return pOld ? pOld->GetEntryTotalSector() * std::max<int32_t>(rec.Value, 0) : 0;
}

int64_t PlanWipeDisk(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t)
{
    // A wipe of one partition covers that partition, not the disk.
    if (rec.StartSector != 0)
        return PlanSize(FindPart(pBefore, rec.DiskIndex, rec.StartSector)) * std::max<int32_t>(rec.Value, 0);
    IDisk* pDisk = FindDisk(pBefore, rec.DiskIndex);
    return pDisk ? pDisk->GetTotalSector() * std::max<int32_t>(rec.Value, 0) : 0;
}

int64_t PlanPartCopy(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t)
{
    IPart* pOld = FindPart(pBefore, rec.DiskIndex, rec.StartSector);
    return rec.Value ? PlanSize(pOld) : PlanUsed(pOld);
}

int64_t PlanSplit(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t)
{
    IPart* pOld = FindPart(pBefore, rec.DiskIndex, rec.StartSector);
    IPart* pFirst = FindPart(rec.Snapshot, rec.DiskIndex, rec.StartSector);
    if (!pOld || !pFirst)
        return 0;
    return std::min(PlanUsed(pFirst) / 2, PlanSize(pOld) - PlanSize(pFirst));
}

int64_t PlanMerge(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes)
{
    return MergeSectors(pBefore, rec, nBytes);
}

void FactsPartCopy(const OperationRecord& r, QueuedFacts* pFacts)
{
    if (!r.Param)
        return;
    // The copy item's second word is the migration flag.
    const auto* pWords = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(r.Param));
    pFacts->bMigrate = pWords[1] != 0;
}

void FactsSplit(const OperationRecord& r, QueuedFacts* pFacts)
{
    if (!r.Param)
        return;
    // A split record owns its block: the request as passed, and the new
    // partition as the queue placed it.
    const auto* pBlock = reinterpret_cast<const SplitBlock*>(static_cast<uintptr_t>(r.Param));
    pFacts->nParamStart = pBlock->pNew ? pBlock->pNew->GetStartSector() : pBlock->req.NewStartSector;
}

void FactsDiskCopy(const OperationRecord& r, QueuedFacts* pFacts)
{
    pFacts->nSysBootOfSource = SysBootParts(r.Snapshot, r.DiskIndex);
}

// One row per operation code, dialog kinds that queue nothing included; a
// field left out is null, zero, false or the first value of its kind.
// Types in the order of their codes.
const OptFrontRow kRows[] = {
    {.nType = Opt_CreatePart, .ePayload = Payload_Request, .pfnReissue = ReissueCreate, .eSelect = Select_NewPart},
    {.nType = Opt_Format, .ePayload = Payload_Request, .pfnReissue = ReissueFormat, .eUndo = Undo_Reissue},
    {.nType = Opt_DeletePart, .pfnReissue = ReissueDelete, .pfnPlanSectors = PlanDelete},
    {.nType = Opt_SetLabel, .pfnReissue = ReissueSetLabel, .eUndo = Undo_Reissue},
    {.nType = Opt_ChangeLetter, .pfnReissue = ReissueChangeLetter, .eUndo = Undo_Reissue},
    {.nType = Opt_SetHide, .pfnReissue = ReissueSetHide},
    {.nType = Opt_SetActive, .pfnReissue = ReissueSetActive},
    {.nType = Opt_Movsize, .pfnReissue = ReissueMovsize, .eShown = Shown_MoveNewStart, .eUndo = Undo_MoveResize,
     .bAgreesByTableIndex = true, .eSelect = Select_MovedStart, .pfnPlanSectors = PlanMovsize, .bWinPEHint = true,
     .eHolds = Holds_NewStart},
    {.nType = Opt_Convert, .pfnReissue = ReissueConvert, .bApplyFirstWithValue = true},
    {.nType = Opt_ClearDisk, .pfnReissue = ReissueClearDisk, .eShown = Shown_Disk, .bDiskDialog = true,
     .pfnPlanSectors = PlanClearDisk, .bWholeDiskRestart = true},
    {.nType = Opt_WipeSpace, .pfnReissue = ReissueWipeSpace, .pfnPlanSectors = PlanWipeSpace},
    {.nType = Opt_WipeDisk, .pfnReissue = ReissueWipeDisk, .eShown = Shown_Disk, .bDiskDialog = true,
     .pfnPlanSectors = PlanWipeDisk, .bWholeDiskRestart = true},
    {.nType = Opt_PartCopy, .ePayload = Payload_PartCopy, .pfnReissue = ReissuePartCopy,
     .pfnPlanSectors = PlanPartCopy, .bWholeDiskRestart = true, .bDestDisk = true, .pfnFacts = FactsPartCopy,
     .eDiskList = DiskList_MigrationDest, .eHolds = Holds_DestNewStart},
    {.nType = Opt_DiskCopy, .ePayload = Payload_DiskCopy, .pfnReissue = ReissueDiskCopy, .eShown = Shown_Disk,
     .eUndo = Undo_ShowDisk, .bUndoneShowsDisk = true, .bDiskDialog = true, .eSelect = Select_Disk,
     .bWholeDiskRestart = true, .bDestDisk = true, .pfnFacts = FactsDiskCopy, .eDiskList = DiskList_DiskCopyDest,
     .eHolds = Holds_DestDisk},
    {.nType = Opt_Split, .ePayload = Payload_Request, .pfnReissue = ReissueSplit, .pfnPlanSectors = PlanSplit, .bWinPEHint = true, .pfnFacts = FactsSplit,
     .eHolds = Holds_Split},
    {.nType = Opt_Merge, .pfnPlanSectors = PlanMerge, .bWinPEHint = true},
    {.nType = Opt_ConvertPrilog, .pfnReissue = ReissuePrilog, .eUndo = Undo_ShowSecond, .eHolds = Holds_NewStart},
    {.nType = Opt_CarveCreate, .ePayload = Payload_Request, .pfnReissue = ReissueSplit, .pfnPlanSectors = PlanSplit},
    {.nType = Opt_Type18, .eUndo = Undo_Nothing, .eSelect = Select_MovedStart},
    {.nType = Opt_Type19, .eUndo = Undo_Nothing},
    {.nType = Opt_ChangePartType, .pfnReissue = ReissueChangePartType},
    {.nType = Opt_ChangeSerial, .pfnReissue = ReissueChangeSerial},
    {.nType = Opt_RebuildMBR, .pfnReissue = ReissueRebuildMBR, .eShown = Shown_Disk, .bDiskDialog = true},
    {.nType = Opt_ConvertMbrGpt, .pfnReissue = ReissueConvertMbrGpt, .eShown = Shown_Disk, .bDiskDialog = true,
     .bWholeDiskRestart = true, .eDiskList = DiskList_StyleConvert},
    {.nType = Opt_InitDisk, .pfnReissue = ReissueInitDisk, .eShown = Shown_Disk, .bDiskDialog = true},
    {.nType = Opt_BackupPart, .eUndo = Undo_Nothing},
    {.nType = Opt_QuickPart, .eUndo = Undo_Nothing, .eHolds = Holds_Everything},
    {.nType = Opt_AlignFree, .eUndo = Undo_ShowDisk},
    {.nType = Opt_AlignDisk, .pfnReissue = ReissueAlignDisk, .eShown = Shown_Disk, .eUndo = Undo_ShowDisk,
     .bDiskDialog = true, .eDiskList = DiskList_AlignAll, .eHolds = Holds_DestDisk},
    {.nType = Opt_Type29, .eUndo = Undo_Nothing},
    {.nType = Opt_SpeedTest, .eUndo = Undo_Nothing, .bDiskDialog = true},
    {.nType = Opt_TurnOffBitlocker, .pfnReissue = ReissueTurnOffBitlocker, .eUndo = Undo_PostUndo,
     .bRedoPostsRedo = true, .bBitlockerOff = true},
};

}  // namespace

const OptFrontRow& OptFrontOf(int32_t nType)
{
    for (const OptFrontRow& row : kRows)
        if (row.nType == nType)
            return row;
    // A code past the last one is a kind this build does not know.
    static const OptFrontRow s_unknown = {.nType = -1};
    static const OptFrontRow s_beyond = {.nType = -1, .eUndo = Undo_Nothing};
    return nType > Opt_TurnOffBitlocker ? s_beyond : s_unknown;
}

}  // namespace uim
