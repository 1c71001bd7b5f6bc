#include "engine/ops/opttype.h"

#include "engine/ops/optrows.h"

namespace {

// One row per operation type; a field left out is null, zero or
// Lock_Partition. Types in the order of their codes.
const OptTypeRow kRows[] = {
    {.nType = Opt_CreatePart, .pfnExecutor = _CreatePart, .nDisplayKind = 0, .pszNameKey = L"0042",
     .pfnDetail = DescCreate, .pfnDump = DumpCreate, .pszEventGroup = "part", .pszEventFeature = "create-part",
     .pfnEvent = EventCreate},
    {.nType = Opt_Format, .pfnExecutor = _Format, .nDisplayKind = 1, .pszNameKey = L"0048", .pfnDetail = DescFormat,
     .pfnDump = DumpFormat, .pszEventGroup = "part", .pszEventFeature = "format-part", .pfnEvent = EventFormat},
    {.nType = Opt_DeletePart, .pfnExecutor = _DeletePart, .nDisplayKind = 2, .pszNameKey = L"0049",
     .pfnDetail = DescDelete, .pfnDump = DumpDelete, .pszEventGroup = "part", .pszEventFeature = "del-part",
     .pfnEvent = EventDelete},
    {.nType = Opt_SetLabel, .pfnExecutor = _SetLabel, .nDisplayKind = 3, .pszNameKey = L"0051",
     .pfnDetail = DescSetLabel, .pfnDump = DumpSetLabel, .pszEventGroup = "part", .pszEventFeature = "chg-label"},
    {.nType = Opt_ChangeLetter, .pfnExecutor = _ChangeLetter, .nDisplayKind = 4, .pszNameKey = L"0052",
     .pfnDetail = DescChangeLetter, .pfnDump = DumpChangeLetter, .pszEventGroup = "part",
     .pszEventFeature = "chg-letter"},
    {.nType = Opt_SetHide, .pfnExecutor = _SetHide, .pfnDisplayKind = KindSetHide, .pfnNameKey = NameSetHide,
     .pfnDetail = DescSetHide, .pfnDump = DumpSetHide, .pszEventGroup = "part", .pfnEvent = EventSetHide},
    {.nType = Opt_SetActive, .pfnExecutor = _SetActive, .nDisplayKind = 7, .pszNameKey = L"0055",
     .pfnDetail = DescSetActive, .pfnDump = DumpSetActive, .pszEventGroup = "part", .pszEventFeature = "set-act"},
    {.nType = Opt_Movsize, .pfnExecutor = _Movsize, .pfnDisplayKind = KindMovsize, .pfnNameKey = NameMovsize, .pfnDetail = DescMovsize,
     .pfnDump = DumpMovsize, .pszEventGroup = "part", .pfnEvent = EventMovsize},
    {.nType = Opt_Convert, .pfnExecutor = _Convert, .pfnDisplayKind = KindConvert, .pfnNameKey = NameConvert,
     .pfnDetail = DescConvert, .pfnDump = DumpConvert, .pszEventGroup = "part", .pszEventFeature = "n2f"},
    {.nType = Opt_ClearDisk, .pfnExecutor = _ClearDisk, .eLock = Lock_WholeDisk, .nDisplayKind = 14,
     .pszNameKey = L"0067", .pfnDetail = DescClearDisk, .pfnDump = DumpClearDisk, .pszEventGroup = "disk",
     .pszEventFeature = "delall", .pfnEvent = EventClearDisk},
    {.nType = Opt_WipeSpace, .pfnExecutor = _WipeSpace, .nDisplayKind = 15, .pszNameKey = L"0069",
     .pfnDetail = DescWipeSpace, .pfnDump = DumpWipeSpace, .pszEventGroup = "part", .pfnEvent = EventWipeSpace},
    {.nType = Opt_WipeDisk, .pfnExecutor = _WipeDisk, .pfnLock = LockWipeDisk, .pfnDisplayKind = KindWipeDisk,
     .pfnNameKey = NameWipeDisk, .pfnDetail = DescWipeDisk, .pfnDump = DumpWipeDisk, .pszEventGroup = "disk",
     .pszEventFeature = "wipe", .pfnEvent = EventWipeDisk},
    {.nType = Opt_PartCopy, .pfnExecutor = _CopyPart, .nDisplayKind = 18, .pszNameKey = L"0046",
     .pfnDetail = DescPartCopy, .pfnDump = DumpPartCopy, .pszEventGroup = "part",
     .pfnEvent = EventPartCopy},
    {.nType = Opt_DiskCopy, .pfnExecutor = _CopyDisk, .eLock = Lock_WholeDisk, .nDisplayKind = 19, .pszNameKey = L"0076",
     .pfnDetail = DescDiskCopy, .pfnDump = DumpDiskCopy, .pszEventGroup = "disk", .pszEventFeature = "diskcp",
     .pfnEvent = EventDiskCopy},
    {.nType = Opt_Split, .pfnExecutor = _Split, .nDisplayKind = 20, .pfnNameKey = NameSplit, .pfnDetail = DescSplit,
     .pfnDump = DumpSplit, .pszEventGroup = "part",
     .pszEventFeature = "split-part", .pfnEvent = EventSplit},
    {.nType = Opt_Merge, .pfnExecutor = _Merge, .nDisplayKind = 21, .pszNameKey = L"0084", .pfnDetail = DescMerge, .pfnDump = DumpMerge,
     .pszEventGroup = "part",
     .pszEventFeature = "merge-part"},
    {.nType = Opt_ConvertPrilog, .pfnExecutor = _ConvertPrilog, .nDisplayKind = 35, .pfnNameKey = NameConvertPrilog, .pfnDetail = DescConvertPrilog,
     .pfnDump = DumpConvertPrilog, .pszEventGroup = "part", .pfnEvent = EventConvertPrilog},
    {.nType = Opt_ChangePartType, .pfnExecutor = _ChangePartType, .nDisplayKind = 22, .pszNameKey = L"0085",
     .pfnDetail = DescChangePartType, .pfnDump = DumpChangePartType, .pszEventGroup = "part",
     .pszEventFeature = "chg-partid"},
    {.nType = Opt_ChangeSerial, .pfnExecutor = _ChangeSerial, .nDisplayKind = 23, .pszNameKey = L"0088",
     .pfnDetail = DescChangeSerial, .pfnDump = DumpChangeSerial, .pszEventGroup = "part",
     .pszEventFeature = "chg-serial"},
    {.nType = Opt_RebuildMBR, .pfnExecutor = _RebuildMBR, .nDisplayKind = 24, .pszNameKey = L"0089",
     .pfnDetail = DescDiskSize, .pfnDump = DumpWholeDisk, .pszEventGroup = "disk", .pszEventFeature = "rebd",
     .pfnEvent = EventRebuildMbr},
    {.nType = Opt_ConvertMbrGpt, .pfnExecutor = _ConvertMbrGpt, .eLock = Lock_WholeDisk, .pfnDisplayKind = KindConvertMbrGpt,
     .pfnNameKey = NameConvertMbrGpt, .pfnDetail = DescDiskSize, .pfnDump = DumpWholeDisk, .pszEventGroup = "disk",
     .pfnEvent = EventConvertMbrGpt},
    {.nType = Opt_InitDisk, .pfnExecutor = _InitDisk, .eLock = Lock_WholeDisk, .nDisplayKind = 29, .pszNameKey = L"0091",
     .pfnDetail = DescInitDisk, .pfnDump = DumpInitDisk, .pszEventGroup = "disk", .pszEventFeature = "ini",
     .pfnEvent = EventInitDisk},
    {.nType = Opt_BackupPart, .pfnExecutor = _BackupPart, .nDisplayKind = 35, .pfnDump = DumpBackup},
    {.nType = Opt_QuickPart, .pfnExecutor = _QuickPart, .eLock = Lock_WholeDisk, .nDisplayKind = 31, .pszNameKey = L"1129", .pfnDetail = DescQuickPart,
     .pszEventGroup = "disk", .pszEventFeature = "quickp", .pfnEvent = EventQuickPart},
    {.nType = Opt_AlignDisk, .pfnExecutor = _AlignDisk, .eLock = Lock_AlignAll, .nDisplayKind = 32, .pszNameKey = L"1710",
     .pfnDetail = DescAlignDisk, .pfnDump = DumpWholeDisk, .pszEventGroup = "disk",
     .pszEventFeature = "align-all-part"},
    {.nType = Opt_TurnOffBitlocker, .nDisplayKind = 35, .pszNameKey = L"5500", .pfnDetail = DescTurnOffBitlocker,
     .pfnDump = DumpTurnOffBitlocker, .pfnEvent = EventTurnOffBitlocker},
};

} // namespace

const OptTypeRow* FindOptType(int32_t nType)
{
    for (const OptTypeRow& row : kRows)
        if (row.nType == nType)
            return &row;
    return nullptr;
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
