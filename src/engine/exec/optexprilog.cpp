// The primary/logical conversion executor. The queue has already given the
// partition its new kind and, where an extended boot record needs room in
// front of it, a later start and a smaller entry. Such a partition's file
// system is shrunk and moved first, by the move/resize executor; only then
// is the new table written. A conversion that keeps the extent only writes
// the table.
#include "engine/apply/optexec.h"
#include "engine/exec/movedrv.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optsvc.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"

int _ConvertPrilog(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(1);
    const ExecTarget t = LookupTarget(op, rec);
    IPart* pNew = FindPart(t.pNewSnap, rec.DiskIndex, rec.NewStartSector);
    if (!t.pOld || !pNew || !t.pNewMgr || !t.pOldMgr) {
        progress.SetErrorCode(ErrCode_Param);
        GetObjectLog()->Write("%s: The layout of the record is missing in _ConvertPrilog.", ZX_LOC);
        return 0;
    }
    if (!CheckTableOverlap(t.pNewMgr, progress, "Partition Overlap in _ConvertPrilog."))
        return 0;
    if (rec.NewStartSector != rec.StartSector || pNew->GetEntryTotalSector() != t.pOld->GetEntryTotalSector())
        return _Movsize(op, rec, progress);

    progress.StartStage(100);
    progress.SetStatusText(L"System Updating...");
    progress.SetPercent(0);
    if (!t.pNewMgr->UpdatePartTable(0, t.pOld)) {
        op.ReleaseVolumeLock(rec.DiskIndex, rec.StartSector, &rec.LockId);
        progress.SetErrorCode(ErrCode_UpdateTable);
        GetObjectLog()->Write("%s: Failed to UpdatePartTable in _ConvertPrilog.", ZX_LOC);
        return 0;
    }
    progress.SetPercent(20);
    WaitAfterTableWrite();
    op.ReleaseVolumeLock(rec.DiskIndex, rec.StartSector, &rec.LockId);
    if (!AttachDriveLetter(&op, pNew->GetDirveLetter(), rec.DiskIndex, rec.NewStartSector, &progress)) {
        GetObjectLog()->Write("%s: Failed to AttachDriveLetter in _ConvertPrilog.", ZX_LOC);
        return 0;
    }
    progress.SetPercent(50);
    return FinishAfterTable(op, rec, progress, t, "_ConvertPrilog");
}
