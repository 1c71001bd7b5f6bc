#include "uimodel/optfront.h"

#include "engine/ops/operation.h"
#include "uimodel/optfrontrows.h"

namespace uim {

namespace {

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
