// Running the queue: every pending record in order through the executor of
// its type, with progress, cancellation and usage events, then the clean-up
// that leaves the engine matching the disks.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/apply/apply.h"
#include "engine/Include/DiskIO.h"
#include "engine/core/snaplookup.h"
#include "engine/report/logfile.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optrows.h"
#include "engine/ops/opttype.h"
#include "engine/apply/optexec.h"
#include "platform/clock.h"
#include "engine/report/progress.h"
#include "engine/report/usage.h"
#include "engine/winsvc/settle.h"
#include "engine/winsvc/vol.h"

namespace {

constexpr DWORD kPauseAfterRecord = 300;
constexpr uint32_t kDescriptionChars = 1024;

} // namespace

ExecuteEvent BuildExecuteEvent(COperation* pOpt, const OperationRecord& rec)
{
    ExecuteEvent ev;
    const OptTypeRow* pRow = FindOptType(rec.Type);
    if (!pRow)
        return ev;
    ev.pszGroup = pRow->pszEventGroup;
    ev.pszFeature = pRow->pszEventFeature;
    if (pRow->pfnEvent)
        pRow->pfnEvent(MakeOptView(pOpt, &rec), &ev);
    return ev;
}

// Each type's labels, and what its record decides of the event, are a builder
// beside its row (with the group and the feature) in engine/ops/row*.cpp.

void ApplyExecuteEvent(const ExecuteEvent& event, CUsageTracker* pTracker)
{
    if (event.pszGroup)
        pTracker->SetGroup(event.pszGroup);
    if (event.pszFeature)
        pTracker->SetFeature(event.pszFeature);
    for (const std::string& str : event.vecLabels)
        pTracker->AppendLabel(str.c_str());
}

namespace {

int64_t g_nFenceTestShift = 0;

// The sectors of the tables of one disk in one snapshot: the MBR, the
// extended boot records of the logical partitions, and on GPT the headers
// and entry arrays at both ends.
void AddTableSectors(IDiskMgr* pSnap, int32_t nDisk, WriteFence* pFence)
{
    IDisk* pDisk = FindDisk(pSnap, nDisk);
    IPartMgr* pPm = FindPartMgr(pSnap, nDisk);
    if (!pDisk)
        return;
    pFence->vecTables.emplace_back(0, 1);
    if (pDisk->IsGpt()) {
        const uint32_t nBps = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
        const int64_t nArray = (GPT_ARRAY_BYTES + nBps - 1) / nBps;
        const int64_t nTotal = pDisk->GetTotalSector();
        pFence->vecTables.emplace_back(1, 2 + nArray);
        if (nTotal > nArray + 1)
            pFence->vecTables.emplace_back(nTotal - 1 - nArray, nTotal);
        return;
    }
    for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0 && !p->IsPrimary())
            pFence->vecTables.emplace_back(p->GetMbrStartSector(), p->GetMbrStartSector() + 1);
}

// The fence of a partition step: the partition's own sectors as the step's
// snapshots give them, and the tables of its disk before and after.
bool BuildStepFence(COperation& op, const OperationRecord& rec, WriteFence* pFence)
{
    if (!OptTypeOf(rec.Type).bPartitionStep || rec.DiskIndex < 0)
        return false;
    IManager* pMgr = op.GetManagerRef();
    IDiskMgr* pOld = (pMgr && rec.Snapshot) ? pMgr->GetPrevious(rec.Snapshot) : nullptr;
    IPart* pPart = FindPart(rec.Snapshot, rec.DiskIndex, rec.StartSector);
    if (!pPart || pPart->GetSystemId() == 0)
        pPart = FindPart(pOld, rec.DiskIndex, rec.StartSector);
    if (!pPart)
        return false;
    const int64_t nSectors = std::max(pPart->GetEntryTotalSector(), pPart->GetTotalSector());
    pFence->nDisk = static_cast<uint32_t>(rec.DiskIndex);
    pFence->nFirst = pPart->GetStartSector();
    pFence->nEnd = pFence->nFirst + (nSectors > 0 ? nSectors : 0);
    AddTableSectors(pOld, rec.DiskIndex, pFence);
    AddTableSectors(rec.Snapshot, rec.DiskIndex, pFence);
    return true;
}

// Moves the partition of a record by nShift sectors in both of its snapshots
// (the test hook); the record's start follows.
void ShiftStepTarget(COperation& op, OperationRecord& rec, int64_t nShift)
{
    IManager* pMgr = op.GetManagerRef();
    IDiskMgr* pOld = (pMgr && rec.Snapshot) ? pMgr->GetPrevious(rec.Snapshot) : nullptr;
    for (IDiskMgr* pSnap : {pOld, rec.Snapshot})
        if (IPart* p = FindPart(pSnap, rec.DiskIndex, rec.StartSector))
            p->SetStartSector(p->GetStartSector() + nShift);
    rec.StartSector += nShift;
    rec.NewStartSector += nShift;
}

} // namespace

void SetFenceTestShift(int64_t nSectors)
{
    g_nFenceTestShift = nSectors;
}

int COperation::RunExecutor(OperationRecord& rec, IProgress& progress)
{
    if (OptTypeOf(rec.Type).bNoStep)
        return 1;
    ExecutorFn fn = GetExecutor(rec.Type);
    if (!fn) {
        GetObjectLog()->Write("%s: The executor of operation type %d is not available in this build.", ZX_LOC,
                              rec.Type);
        progress.SetErrorCode(APPLY_ERROR_UNSPECIFIED);
        return 0;
    }
    // A partition step writes its own sectors and its disk's tables, nothing
    // else: whatever road computed a wrong extent, the write is refused.
    WriteFence fence;
    if (!BuildStepFence(*this, rec, &fence))
        return fn(*this, rec, progress);
    RaiseWriteFence(fence);
    const int64_t nShift = g_nFenceTestShift;
    if (nShift)
        ShiftStepTarget(*this, rec, nShift);
    int nResult = fn(*this, rec, progress);
    if (nShift)
        ShiftStepTarget(*this, rec, -nShift);
    if (LowerWriteFence()) {
        GetObjectLog()->Write("%s: The step of operation type %d wrote outside its partition; it failed.", ZX_LOC,
                              rec.Type);
        progress.SetErrorCode(ErrCode_Write);
        nResult = 0;
    }
    return nResult;
}

int COperation::Execute(IProgress* pProgress)
{
    if (!pProgress) {
        GetObjectLog()->Write("%s: param == NULL in COperation::Execute.", ZX_LOC);
        return 0;
    }
    IProgress& progress = *pProgress;
    LogUserOperations();
    CUsageTracker* pTracker = GetObjGATrackingData();
    pTracker->SetFamily(USAGE_FAMILY_EXECUTE);

    bool bLocksKept = false;
    if (CheckVolumesBeforeRun(pProgress)) {
        const int nCount = static_cast<int>(m_vecRecords.size());
        progress.SetStepCount(nCount);
        progress.AppendLog(nullptr);
        for (int i = 0; i < nCount; ++i) {
            OperationRecord& rec = m_vecRecords[static_cast<size_t>(i)];
            pTracker->SetLabel("");

            progress.ClearReply();
            progress.SetErrorCode(0);
            progress.SetStep(i);
            progress.SetTaskKind(GetOperationDisplayKind(this, &rec));
            wchar_t szText[kDescriptionChars];
            std::memset(szText, 0, sizeof(szText));
            BuildOperationText(this, &rec, szText, kDescriptionChars, 0);
            progress.SetDescription(szText);
            progress.SetPercent(0);
            progress.SetCancelable(1);
            progress.Update();

            const ExecuteEvent event = BuildExecuteEvent(this, rec);
            // The test locks of a whole-disk record were kept so that nothing
            // else could take its volumes; its executor locks them itself.
            ReleaseDiskLocks(i);
            const int bLocked = TakeDeferredLock(i, progress);
            const OptTypeRow& row = OptTypeOf(rec.Type);
            if (row.bFrozenRun) {
                progress.StartStage(2);
                progress.SetPercent(100);
                progress.FreezePercent();
            }
            int nResult = bLocked ? RunExecutor(rec, progress) : 0;
            if (row.bStageAfterRun) {
                progress.StartStage(2);
                progress.SetPercent(100);
            } else if (row.bFrozenRun) {
                progress.UnfreezePercent();
            } else if (row.bLocksKeptAfterRun) {
                bLocksKept = true;
            }
            ApplyExecuteEvent(event, pTracker);

            SettleWait(kPauseAfterRecord, "the record");

            if (progress.GetErrorCode() != 0 || !nResult) {
                // A failure without a reason is still a failure: it must not
                // report success or make the planned layout the real one.
                if (progress.GetErrorCode() == 0) {
                    GetObjectLog()->Write("%s: The executor of operation type %d failed without an error code.",
                                          ZX_LOC, rec.Type);
                    progress.SetErrorCode(APPLY_ERROR_UNSPECIFIED);
                }
                GetObjectLog()->Write("%s: Operation type %d failed with error %d (%s).", ZX_LOC, rec.Type,
                                      progress.GetErrorCode(), ErrorCodeName(progress.GetErrorCode()));
                if (event.bSend) {
                    char sz[32];
                    std::snprintf(sz, sizeof(sz), "cancel0/%d", progress.GetErrorCode());
                    pTracker->AppendLabel(sz);
                    pTracker->SetValue("0");
                    pTracker->Send();
                }
                break;
            }
            if (progress.IsAborted()) {
                progress.SetErrorCode(PRG_ERROR_CANCELLED);
                if (event.bSend) {
                    pTracker->AppendLabel("cancel1/23");
                    pTracker->SetValue("0");
                    pTracker->Send();
                }
                GetObjectLog()->Write("%s: User abort the operation.", ZX_LOC);
                break;
            }
            if (event.bSend) {
                pTracker->AppendLabel("cancel0");
                pTracker->SetValue("1");
                pTracker->Send();
            }
        }
    }

    for (size_t i = 0; i < m_vecRecords.size(); ++i) {
        const OperationRecord& rec = m_vecRecords[i];
        IDisk* pDisk = GetDiskOfLastSnapshot(rec.DiskIndex);
        if (pDisk && pDisk->IsRemovable() && pDisk->GetPartMgr()) {
            IPartMgr* pPm = pDisk->GetPartMgr();
            for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
                if (p->GetSystemId() != 0)
                    GetObjectVol()->DismountPartition(static_cast<uint32_t>(rec.DiskIndex), p->GetStartSector());
        }
        ReleaseDiskLocks(static_cast<int32_t>(i));
        if (!bLocksKept)
            UnlockTask(static_cast<int32_t>(i));
    }
    m_vecDeferredLocks.clear();
    ClearRecords();

    if (progress.GetErrorCode() == 0 && m_pMgr && m_pMgr->GetLast()) {
        IDiskMgr* pClone = m_pMgr->GetLast()->Clone();
        if (pClone) {
            m_pMgr->Clear();
            m_pMgr->Add(pClone);
            m_nUsedLetters = pClone->GetUsedLetters();
        }
    }
    progress.Finish();
    progress.SetCancelable(1);
    return progress.GetErrorCode() == 0 ? 1 : 0;
}
