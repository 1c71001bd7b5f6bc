#include "engine/ops/opttype.h"

#include "engine/ops/optrows.h"

namespace {

// One row per operation type; a field left out is null, zero, false,
// Lock_Partition, Param_Value or Check_None. Types in the order of their codes.
const OptTypeRow kRows[] = {
    {.nType = Opt_CreatePart, .pfnExecutor = _CreatePart, .nDisplayKind = 0, .pszNameKey = L"0042",
     .pDetail = &kDescCreate, .pDump = &kDumpCreate, .pszEventGroup = "part", .pszEventFeature = "create-part",
     .pfnEvent = EventCreate, .bPartInOwnSnapshot = true, .bNoLockTask = true, .bPartitionStep = true,
     .bSyncsWithSystem = true, .pfnLineWrite = LineCreate,
     .arrLineKeys = {L"DiskIndex", L"StartSector", L"TotalSector", L"IsPrimary", L"DriveLetter", L"Label",
                     L"FileSysType", L"ClusterSize", L"SSD", L"exClusterSize"},
     .pfnLineQueue = QueueCreate},
    {.nType = Opt_Format, .pfnExecutor = _Format, .nDisplayKind = 1, .pszNameKey = L"0048", .pDetail = &kDescFormat,
     .pDump = &kDumpFormat, .pszEventGroup = "part", .pszEventFeature = "format-part", .pfnEvent = EventFormat,
     .pfnFold = FoldFormat, .bPartitionStep = true, .bSyncsWithSystem = true, .pfnLineWrite = LineFormat,
     .arrLineKeys = {L"DiskIndex", L"StartSector", L"Label", L"FileSysType", L"ClusterSize", L"exClusterSize"},
     .pfnLineQueue = QueueFormat},
    {.nType = Opt_DeletePart, .pfnExecutor = _DeletePart, .nDisplayKind = 2, .pszNameKey = L"0049",
     .pDetail = &kDescDelete, .pDump = &kDumpDelete, .pszEventGroup = "part", .pszEventFeature = "del-part",
     .pfnEvent = EventDelete, .pfnFolds = FoldsDelete, .pfnFold = FoldDelete, .bPartitionStep = true,
     .pfnLineWrite = LineDelete, .arrLineKeys = {L"DiskIndex", L"StartSector", L"IsErase", L"GA"},
     .pfnLineQueue = QueueDelete},
    {.nType = Opt_SetLabel, .pfnExecutor = _SetLabel, .nDisplayKind = 3, .pszNameKey = L"0051",
     .pDetail = &kDescSetLabel, .pDump = &kDumpSetLabel, .pszEventGroup = "part", .pszEventFeature = "chg-label",
     .pfnFold = FoldSetLabel, .bPartitionStep = true, .bSyncsWithSystem = true, .pfnLineWrite = LineSetLabel,
     .arrLineKeys = {L"DiskIndex", L"StartSector", L"Label"}, .pfnLineQueue = QueueSetLabel},
    {.nType = Opt_ChangeLetter, .pfnExecutor = _ChangeLetter, .nDisplayKind = 4, .pszNameKey = L"0052",
     .pDetail = &kDescChangeLetter, .pDump = &kDumpChangeLetter, .pszEventGroup = "part",
     .pszEventFeature = "chg-letter", .pfnFold = FoldChangeLetter, .bSyncsWithSystem = true,
     .pfnLineWrite = LineChangeLetter, .arrLineKeys = {L"DiskIndex", L"StartSector", L"DriveLetter"},
     .pfnLineQueue = QueueChangeLetter},
    {.nType = Opt_SetHide, .pfnExecutor = _SetHide, .pfnDisplayKind = KindSetHide, .pfnNameKey = NameSetHide,
     .pDetail = &kDescSetHide, .pfnDump = DumpSetHide, .pszEventGroup = "part", .pfnEvent = EventSetHide,
     .pfnFold = FoldSetHide, .bPartitionStep = true, .pfnLineWrite = LineSetHide,
     .arrLineKeys = {L"DiskIndex", L"StartSector", L"IsHide"}, .pfnLineQueue = QueueSetHide},
    {.nType = Opt_SetActive, .pfnExecutor = _SetActive, .nDisplayKind = 7, .pszNameKey = L"0055",
     .pDetail = &kDescSetActive, .pDump = &kDumpSetActive, .pszEventGroup = "part", .pszEventFeature = "set-act",
     .bPartitionStep = true, .bSyncsWithSystem = true, .pfnLineWrite = LineStart,
     .arrLineKeys = {L"DiskIndex", L"StartSector"}, .pfnLineQueue = QueueSetActive},
    {.nType = Opt_Movsize, .pfnExecutor = _Movsize, .pfnDisplayKind = KindMovsize, .pfnNameKey = NameMovsize,
     .pfnDetail = DescMovsize, .pfnDump = DumpMovsize, .pszEventGroup = "part", .pfnEvent = EventMovsize,
     .pfnFolds = FoldsMovsize, .pfnFold = FoldMovsize, .eParam = Param_Words, .bSizesOwnPart = true,
     .bWinPESystemFree = true, .bStageAfterRun = true, .bSyncsWithSystem = true, .eCheck = Check_Rewritten,
     .pfnLineWrite = LineMovsize,
     .arrLineKeys = {L"DiskIndex", L"StartSector", L"NewStartSector", L"NewTotalSector", L"SSD", L"ResizeType",
                     L"GA"},
     .pfnLineQueue = QueueMovsize},
    {.nType = Opt_Convert, .pfnExecutor = _Convert, .pfnDisplayKind = KindConvert, .pfnNameKey = NameConvert,
     .pfnDetail = DescConvert, .pDump = &kDumpConvert, .pszEventGroup = "part", .pszEventFeature = "n2f",
     .pfnFolds = FoldsConvert, .pfnFold = FoldConvert, .bMountedWithValue = true, .pfnLineWrite = LineConvert,
     .arrLineKeys = {L"DiskIndex", L"StartSector", L"ToNtfs"}, .pfnLineQueue = QueueConvert},
    {.nType = Opt_ClearDisk, .pfnExecutor = _ClearDisk, .eLock = Lock_WholeDisk, .nDisplayKind = 14,
     .pszNameKey = L"0067", .pDetail = &kDescClearDisk, .pDump = &kDumpClearDisk, .pszEventGroup = "disk",
     .pszEventFeature = "delall", .pfnEvent = EventClearDisk, .pfnLineWrite = LineClearDisk,
     .arrLineKeys = {L"DiskIndex", L"IsErase", L"Passes", L"WipeMethod"}, .pfnLineQueue = QueueClearDisk},
    {.nType = Opt_WipeSpace, .pfnExecutor = _WipeSpace, .nDisplayKind = 15, .pszNameKey = L"0069",
     .pDetail = &kDescWipeSpace, .pDump = &kDumpWipeSpace, .pszEventGroup = "part", .pfnEvent = EventWipeSpace,
     .bNoLockTask = true, .pfnLineWrite = LineWipeSpace,
     .arrLineKeys = {L"DiskIndex", L"StartSector", L"Passes", L"WipeMethod", L"WipePart"},
     .pfnLineQueue = QueueWipeSpace},
    {.nType = Opt_WipeDisk, .pfnExecutor = _WipeDisk, .pfnLock = LockWipeDisk, .pfnDisplayKind = KindWipeDisk,
     .pfnNameKey = NameWipeDisk, .pfnDetail = DescWipeDisk, .pfnDump = DumpWipeDisk, .pszEventGroup = "disk",
     .pszEventFeature = "wipe", .pfnEvent = EventWipeDisk, .pfnLineWrite = LineWipeDisk,
     .arrLineKeys = {L"DiskIndex", L"StartSector", L"Passes", L"WipeMethod"}, .pfnLineQueue = QueueWipeDisk},
    {.nType = Opt_PartCopy, .pfnExecutor = _CopyPart, .nDisplayKind = 18, .pszNameKey = L"0046",
     .pfnDetail = DescPartCopy, .pDump = &kDumpPartCopy, .pszEventGroup = "part", .pfnEvent = EventPartCopy,
     .eParam = Param_PartCopy, .eCopyTargets = CopyTargets_DestRange, .pfnLineWrite = LinePartCopy,
     .arrLineKeys = {L"DiskIndex", L"DestDiskIndex", L"StartSector", L"NewStartSector", L"NewTotalSector",
                     L"IsPrimary", L"DriveLetter", L"IsSbys", L"IsEqualSrc", L"SSD", L"MOS", L"LIKE", L"CLR"},
     .pfnLineQueue = QueuePartCopy, .bLineDestDisk = true, .pfnLineTouches = LineTouchesPartCopy},
    {.nType = Opt_DiskCopy, .pfnExecutor = _CopyDisk, .eLock = Lock_WholeDisk, .nDisplayKind = 19,
     .pszNameKey = L"0076", .pfnDetail = DescDiskCopy, .pfnDump = DumpDiskCopy, .pszEventGroup = "disk",
     .pszEventFeature = "diskcp", .pfnEvent = EventDiskCopy, .eParam = Param_Words,
     .eCopyTargets = CopyTargets_DestDisk, .pfnLineWrite = LineDiskCopy, .bLineNamesDisk = true,
     .arrLineKeys = {L"PartCount", L"DiskIndex", L"DestDiskIndex", L"IsSbys", L"SSD"},
     .pfnLineQueue = QueueDiskCopy, .bLineItems = true, .bLineDestDisk = true,
     .pfnLineTouches = LineTouchesDiskCopy},
    {.nType = Opt_Split, .pfnExecutor = _Split, .nDisplayKind = 20, .pfnNameKey = NameSplit, .pfnDetail = DescSplit,
     .pfnDump = DumpSplit, .pszEventGroup = "part", .pszEventFeature = "split-part", .pfnEvent = EventSplit,
     .eParam = Param_Split, .eCheck = Check_Always, .pfnLineWrite = LineSplit,
     .arrLineKeys = {L"DiskIndex", L"StartSector", L"TotalSector", L"NewStartSector", L"NewTotalSector", L"SSD"},
     .pfnLineQueue = QueueSplit},
    {.nType = Opt_Merge, .pfnExecutor = _Merge, .nDisplayKind = 21, .pszNameKey = L"0084", .pfnDetail = DescMerge,
     .pfnDump = DumpMerge, .pszEventGroup = "part", .pszEventFeature = "merge-part",
     .eParam = Param_Merge, .bFrozenRun = true, .eCheck = Check_Always, .bCheckUnlocked = true,
     .pfnLineWrite = LineMerge,
     .arrLineKeys = {L"DiskIndex", L"DriveLetter", L"StartSector", L"NewStartSector", L"NewTotalSector",
                     L"bRight"},
     .pfnLineQueue = QueueMerge},
    {.nType = Opt_ConvertPrilog, .pfnExecutor = _ConvertPrilog, .nDisplayKind = 35, .pfnNameKey = NameConvertPrilog,
     .pfnDetail = DescConvertPrilog, .pfnDump = DumpConvertPrilog, .pszEventGroup = "part",
     .pfnEvent = EventConvertPrilog, .pfnLineWrite = LineConvertPrilog,
     .arrLineKeys = {L"DiskIndex", L"StartSector", L"IsLogical", L"IsEqualSrc"}, .pfnLineQueue = QueueConvertPrilog},
    // Queued as a split; a record of its own kind would be checked like one.
    {.nType = Opt_CarveCreate, .nDisplayKind = 35, .eCheck = Check_Always},
    {.nType = Opt_ChangePartType, .pfnExecutor = _ChangePartType, .nDisplayKind = 22, .pszNameKey = L"0085",
     .pDetail = &kDescChangePartType, .pDump = &kDumpChangePartType, .pszEventGroup = "part",
     .pszEventFeature = "chg-partid", .bNoLockTask = true, .bPartitionStep = true,
     .pfnLineWrite = LineChangePartType, .arrLineKeys = {L"DiskIndex", L"StartSector", L"PartType"},
     .pfnLineQueue = QueueChangePartType},
    {.nType = Opt_ChangeSerial, .pfnExecutor = _ChangeSerial, .nDisplayKind = 23, .pszNameKey = L"0088",
     .pDetail = &kDescChangeSerial, .pDump = &kDumpChangeSerial, .pszEventGroup = "part",
     .pszEventFeature = "chg-serial", .bNoLockTask = true, .bPartitionStep = true,
     .pfnLineWrite = LineChangeSerial, .arrLineKeys = {L"DiskIndex", L"StartSector", L"Serial"},
     .pfnLineQueue = QueueChangeSerial},
    {.nType = Opt_RebuildMBR, .pfnExecutor = _RebuildMBR, .nDisplayKind = 24, .pszNameKey = L"0089",
     .pDetail = &kDescDiskSize, .pDump = &kDumpRebuildMbr, .pszEventGroup = "disk", .pszEventFeature = "rebd",
     .pfnEvent = EventRebuildMbr, .bNoLockTask = true, .pfnLineWrite = LineRebuildMBR,
     .arrLineKeys = {L"DiskIndex", L"MbrType"}, .pfnLineQueue = QueueRebuildMBR},
    {.nType = Opt_ConvertMbrGpt, .pfnExecutor = _ConvertMbrGpt, .eLock = Lock_WholeDisk,
     .pfnDisplayKind = KindConvertMbrGpt, .pfnNameKey = NameConvertMbrGpt, .pDetail = &kDescDiskSize,
     .pfnDump = DumpConvertMbrGpt, .pszEventGroup = "disk", .pfnEvent = EventConvertMbrGpt,
     .bWinPENoDiskLock = true, .pfnLineWrite = LineConvertMbrGpt, .arrLineKeys = {L"DiskIndex", L"IsMBR", L"StartSector"},
     .pfnLineQueue = QueueConvertMbrGpt},
    {.nType = Opt_InitDisk, .pfnExecutor = _InitDisk, .eLock = Lock_WholeDisk, .nDisplayKind = 29,
     .pszNameKey = L"0091", .pDetail = &kDescInitDisk, .pDump = &kDumpInitDisk, .pszEventGroup = "disk",
     .pszEventFeature = "ini", .pfnEvent = EventInitDisk, .pfnLineWrite = LineInitDisk,
     .arrLineKeys = {L"DiskIndex", L"IsMBR"}, .pfnLineQueue = QueueInitDisk},
    {.nType = Opt_BackupPart, .pfnExecutor = _BackupPart, .nDisplayKind = 35, .pfnDump = DumpBackup,
     .eParam = Param_Backup},
    // Its LockId counts the new partitions.
    {.nType = Opt_QuickPart, .pfnExecutor = _QuickPart, .eLock = Lock_WholeDisk, .nDisplayKind = 31,
     .pszNameKey = L"1129", .pDetail = &kDescQuickPart, .pszEventGroup = "disk", .pszEventFeature = "quickp",
     .pfnEvent = EventQuickPart, .bLockIdNoLock = true, .bLocksKeptAfterRun = true},
    // Its locks are in the align-all lock list.
    {.nType = Opt_AlignDisk, .pfnExecutor = _AlignDisk, .eLock = Lock_AlignAll, .nDisplayKind = 32,
     .pszNameKey = L"1710", .pDetail = &kDescAlignDisk, .pDump = &kDumpAlignDisk, .pszEventGroup = "disk",
     .pszEventFeature = "align-all-part", .bLockIdNoLock = true, .bMovesInOwnStage = true,
     .pfnLineWrite = LineAlignDisk,
     .arrLineKeys = {L"DiskIndex", L"AlignSector", L"AllAlign"}, .pfnLineQueue = QueueAlignDisk},
    // Switched off before anything else runs; the records after it are
    // carried over a restart, and its line is read by the boot-time runner.
    {.nType = Opt_TurnOffBitlocker, .nDisplayKind = 35, .pszNameKey = L"5500", .pDetail = &kDescTurnOffBitlocker,
     .pDump = &kDumpTurnOffBitlocker, .pfnEvent = EventTurnOffBitlocker, .bEndsLockPass = true, .bNoStep = true,
     .pfnLineWrite = LineTurnOffBitlocker, .arrLineKeys = {L"DiskIndex", L"StartSector", L"DriveLetter"}},
};

} // namespace

const OptTypeRow* FindOptType(int32_t nType)
{
    for (const OptTypeRow& row : kRows)
        if (row.nType == nType)
            return &row;
    return nullptr;
}

const OptTypeRow& OptTypeOf(int32_t nType)
{
    static const OptTypeRow s_none = {.nType = -1};
    const OptTypeRow* pRow = FindOptType(nType);
    return pRow ? *pRow : s_none;
}

OptView MakeOptView(COperation* pOpt, const OperationRecord* pRec)
{
    OptView v;
    v.pOpt = pOpt;
    v.pRec = pRec;
    IManager* pMgr = pOpt ? pOpt->GetManagerRef() : nullptr;
    IDiskMgr* pBefore = pMgr ? pMgr->GetPrevious(pRec->Snapshot) : nullptr;
    v.pOld = pBefore ? FindPart(pBefore, pRec->DiskIndex, pRec->StartSector) : nullptr;
    v.pNew = FindPart(pRec->Snapshot, pRec->DiskIndex, pRec->StartSector);
    v.pMoved = FindPart(pRec->Snapshot, pRec->DiskIndex, pRec->NewStartSector);
    v.pDisk = pOpt ? pOpt->GetDiskOfLastSnapshot(pRec->DiskIndex) : nullptr;
    const uint32_t nBytes = v.pDisk ? v.pDisk->GetBytesPerSector() : 0;
    v.nBytes = nBytes ? nBytes : 512;
    return v;
}

OptLockKind OptLockOf(const OperationRecord& rec)
{
    const OptTypeRow* pRow = FindOptType(rec.Type);
    if (!pRow)
        return Lock_Partition;
    return pRow->pfnLock ? pRow->pfnLock(rec) : pRow->eLock;
}

OptLockKind LockWipeDisk(const OperationRecord& rec)
{
    // A wipe of one partition is locked like any single-partition record.
    return rec.StartSector == 0 ? Lock_WholeDisk : Lock_Partition;
}

bool FoldsDelete(const OperationRecord& N, const OperationRecord& P)
{
    // Also the delete of the partition the create before it made.
    const bool bSamePart = N.DiskIndex == P.DiskIndex && N.StartSector == P.StartSector;
    return bSamePart && (N.Type == P.Type || P.Type == Opt_CreatePart);
}

bool FoldsMovsize(const OperationRecord& N, const OperationRecord& P)
{
    // A move that asked for no alignment folds into the move before it on
    // its disk, whichever partition that one moved.
    if (N.Type != P.Type || N.DiskIndex != P.DiskIndex)
        return false;
    return N.StartSector == P.StartSector ||
           (P.Param && *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(P.Param)) == 0);
}

bool FoldsConvert(const OperationRecord& N, const OperationRecord& P)
{
    // A conversion to NTFS and a primary/logical change share a type but
    // not a meaning; only two primary/logical changes meet.
    return N.Type == P.Type && N.DiskIndex == P.DiskIndex && N.StartSector == P.StartSector && N.Value == 0 &&
           P.Value == 0;
}

const PartCopyExtra* PartCopyExtraOf(const OperationRecord& rec)
{
    if (OptTypeOf(rec.Type).eParam != Param_PartCopy)
        return nullptr;
    return reinterpret_cast<const PartCopyExtra*>(static_cast<uintptr_t>(rec.Param));
}

bool RecordWantsCheck(IDiskMgr* pBefore, const OperationRecord& rec)
{
    const OptCheckKind eCheck = OptTypeOf(rec.Type).eCheck;
    if (eCheck == Check_Always)
        return true;
    if (eCheck != Check_Rewritten)
        return false;
    IPart* pOld = FindPart(pBefore, rec.DiskIndex, rec.StartSector);
    IPart* pNew = FindPart(rec.Snapshot, rec.DiskIndex, rec.NewStartSector);
    return pOld && FsMoveRewrites(pOld, pNew);
}
