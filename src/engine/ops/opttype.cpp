/*
 * Turns an operation's type code into its row of behaviour and answers the questions other code
 * asks through that row. FindOptType searches the table and may return null, while OptTypeOf
 * substitutes a row of defaults so that callers can read fields directly. The lock, copy-parameter
 * and check queries each start from one of these two lookups. MakeOptView is separate from the
 * table: it resolves the parts and disk a record names, so that the builders named by the rows
 * need not search the snapshots themselves.
 */
#include "engine/ops/opttype.h"

#include "engine/ops/optrows.h"

// One row per operation type, each defined beside its builders in a row file
// (row*.cpp: one per operation or small family); a field left out is null,
// zero, false, Lock_Partition, Param_Value or Check_None.
extern const OptTypeRow kRowCreatePart, kRowFormat, kRowDeletePart, kRowSetLabel, kRowChangeLetter, kRowSetHide,
    kRowSetActive, kRowMovsize, kRowConvert, kRowClearDisk, kRowWipeSpace, kRowWipeDisk, kRowPartCopy, kRowDiskCopy,
    kRowSplit, kRowMerge, kRowConvertPrilog, kRowCarveCreate, kRowChangePartType, kRowChangeSerial, kRowRebuildMBR,
    kRowConvertMbrGpt, kRowInitDisk, kRowBackupPart, kRowQuickPart, kRowAlignDisk, kRowTurnOffBitlocker;

namespace {

// Every row, in the order of the codes.
const OptTypeRow* const kRows[] = {
    &kRowCreatePart, &kRowFormat, &kRowDeletePart, &kRowSetLabel, &kRowChangeLetter, &kRowSetHide, &kRowSetActive,
    &kRowMovsize, &kRowConvert, &kRowClearDisk, &kRowWipeSpace, &kRowWipeDisk, &kRowPartCopy, &kRowDiskCopy,
    &kRowSplit, &kRowMerge, &kRowConvertPrilog, &kRowCarveCreate, &kRowChangePartType, &kRowChangeSerial,
    &kRowRebuildMBR, &kRowConvertMbrGpt, &kRowInitDisk, &kRowBackupPart, &kRowQuickPart, &kRowAlignDisk,
    &kRowTurnOffBitlocker,
};

} // namespace

const OptTypeRow* FindOptType(int32_t nType)
{
    for (const OptTypeRow* pRow : kRows)
        if (pRow->nType == nType)
            return pRow;
    return nullptr;
}

const OptTypeRow& OptTypeOf(int32_t nType)
{
    // Static, so the reference handed out for an unknown type stays valid after the call.
    static const OptTypeRow s_none = {.nType = -1};
    const OptTypeRow* pRow = FindOptType(nType);
    return pRow ? *pRow : s_none;
}

// pRec must not be null. pOpt may be: pOld and pDisk then stay null and the sector size falls back
// to 512.
OptView MakeOptView(COperation* pOpt, const OperationRecord* pRec)
{
    OptView v;
    v.pOpt = pOpt;
    v.pRec = pRec;
    IManager* pMgr = pOpt ? pOpt->GetManagerRef() : nullptr;
    IDiskMgr* pBefore = pMgr ? pMgr->GetPrevious(pRec->Snapshot) : nullptr;
    v.pOld = pBefore ? FindPart(pBefore, pRec->DiskIndex, pRec->StartSector) : nullptr;
    v.pNew = FindPart(pRec->Snapshot, pRec->DiskIndex, pRec->StartSector);
    // Means something only for types that keep a sector in NewStartSector; a ClearDisk record, for
    // one, keeps its pass count there.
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
    // A row's function takes precedence, so eLock is not consulted when both are set.
    return pRow->pfnLock ? pRow->pfnLock(rec) : pRow->eLock;
}

const PartCopyExtra* PartCopyExtraOf(const OperationRecord& rec)
{
    // The type decides before the cast, because for other types the same 64 bits may be a plain
    // number, such as a wipe method.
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
    // No old partition means no check. pNew is passed on as found, even when null.
    return pOld && FsMoveRewrites(pOld, pNew);
}
