// Running the queue: every pending record in order through the executor of
// its type, with progress, cancellation and usage events, then the clean-up
// that leaves the engine matching the disks.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/apply/apply.h"
#include "engine/report/logfile.h"
#include "engine/ops/operation.h"
#include "engine/apply/optexec.h"
#include "platform/clock.h"
#include "engine/report/progress.h"
#include "engine/report/usage.h"
#include "engine/winsvc/vol.h"

namespace {

constexpr DWORD kPauseAfterRecord = 300;
constexpr uint32_t kDescriptionChars = 1024;

const char* SsdLabel(int32_t bSsd)
{
    return bSsd ? "optssd1" : "optssd0";
}

// The wipe method's event name; null adds nothing.
const char* WipeMethodLabel(uint64_t nParam)
{
    switch (static_cast<int32_t>(nParam)) {
    case Wipe_Zeros:
        return "zero";
    case Wipe_Random:
        return "rad";
    case Wipe_DoD:
        return "dod";
    case Wipe_Gutmann:
        return "gut";
    default:
        return nullptr;
    }
}

// The 32-bit word n of a record's parameter block; 0 when it has none.
int32_t ParamWord(const OperationRecord& rec, int n)
{
    if (!rec.Param)
        return 0;
    const int32_t* p = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(rec.Param));
    return p[n];
}

std::string FsLabel(IPart* pPart)
{
    char sz[16] = {};
    GetFsEventLabel(pPart ? pPart->GetFileSystem() : -1, sz);
    return sz;
}

// How a move compares the partition before and after, for the event.
const char* MoveLabel(IPart* pOld, IPart* pNew)
{
    if (!pOld || !pOld->IsBoot())
        return "move-";
    if (pNew && pNew->GetStartSector() == pOld->GetStartSector())
        return "move0";
    return "move1";
}

} // namespace

ExecuteEvent BuildExecuteEvent(COperation* pOpt, const OperationRecord& rec)
{
    ExecuteEvent ev;
    IManager* pMgr = pOpt->GetManagerRef();
    IDiskMgr* pBefore = pMgr ? pMgr->GetPrevious(rec.Snapshot) : nullptr;
    IPart* pNew = FindPart(rec.Snapshot, rec.DiskIndex, rec.StartSector);
    IPart* pOld = FindPart(pBefore, rec.DiskIndex, rec.StartSector);
    auto add = [&](const char* psz) {
        if (psz)
            ev.vecLabels.emplace_back(psz);
    };

    switch (rec.Type) {
    case Opt_CreatePart:
        ev.pszGroup = "part";
        ev.pszFeature = "create-part";
        ev.vecLabels.push_back(FsLabel(pNew));
        add(pNew && pNew->IsPrimary() ? "primary" : "logic");
        add(SsdLabel(rec.Value));
        break;
    case Opt_Format: {
        ev.pszGroup = "part";
        ev.pszFeature = "format-part";
        ev.vecLabels.push_back(FsLabel(pNew));
        uint32_t nBytes = 0;
        if (pNew && pNew->GetDisk())
            nBytes = pNew->GetDisk()->GetBytesPerSector();
        const uint32_t nCluster = pNew ? nBytes * pNew->GetClusterSectors() : 0;
        ev.vecLabels.push_back(std::to_string(nCluster / 1024) + "K");
        break;
    }
    case Opt_DeletePart:
        ev.bSend = static_cast<int32_t>(rec.Param) != 0;
        if (ev.bSend)
            ev.pszGroup = "part";
        ev.pszFeature = "del-part";
        add("quickdel");
        break;
    case Opt_SetLabel:
        ev.pszGroup = "part";
        ev.pszFeature = "chg-label";
        break;
    case Opt_ChangeLetter:
        ev.pszGroup = "part";
        ev.pszFeature = "chg-letter";
        break;
    case Opt_SetHide:
        ev.pszGroup = "part";
        ev.pszFeature = pOld && pOld->IsHidden() ? "unhide" : "hide";
        break;
    case Opt_SetActive:
        ev.pszGroup = "part";
        ev.pszFeature = "set-act";
        break;
    case Opt_Movsize: {
        ev.bSend = rec.GA != 0;
        if (ev.bSend)
            ev.pszGroup = "part";
        IPart* pMoved = FindPart(rec.Snapshot, rec.DiskIndex, rec.NewStartSector);
        switch (rec.SubKind) {
        case 2:
            ev.pszFeature = "allo-space";
            break;
        case 3:
            ev.pszFeature = "align-part";
            break;
        case 4:
            ev.pszFeature = "merge-part";
            break;
        case 5:
            ev.pszFeature = "resize-allo-space";
            add("optssd0");
            add("move-");
            add("assign1");
            break;
        default:
            ev.pszFeature = rec.SubKind == 1 ? "move-part" : "resize-part";
            add(SsdLabel(ParamWord(rec, 0)));
            add(MoveLabel(pOld, pMoved));
            add("assign0");
            break;
        }
        break;
    }
    case Opt_Convert:
        ev.pszGroup = "part";
        ev.pszFeature = "n2f";
        break;
    case Opt_ClearDisk:
        ev.pszGroup = "disk";
        ev.pszFeature = "delall";
        if (rec.Value) {
            add("del-wipe");
            add(WipeMethodLabel(rec.Param));
        } else {
            add("quickdel");
        }
        break;
    case Opt_WipeSpace:
        ev.pszGroup = "part";
        ev.pszFeature = rec.SubKind ? "wipe-part" : "del-part";
        add("del-wipe");
        add(WipeMethodLabel(rec.Param));
        break;
    case Opt_WipeDisk:
        ev.pszGroup = "disk";
        ev.pszFeature = "wipe";
        add(WipeMethodLabel(rec.Param));
        break;
    case Opt_PartCopy:
        ev.pszGroup = "part";
        if (ParamWord(rec, 1)) {
            ev.pszFeature = "migos";
        } else {
            ev.pszFeature = "partcp";
            add(rec.Value ? "sbscp" : "quickcp");
        }
        add(SsdLabel(ParamWord(rec, 0)));
        break;
    case Opt_DiskCopy:
        ev.pszGroup = "disk";
        ev.pszFeature = "diskcp";
        add(rec.Value ? "sbscp" : "quickcp");
        add(SsdLabel(ParamWord(rec, 0)));
        break;
    case Opt_Split:
        ev.pszGroup = "part";
        ev.pszFeature = "split-part";
        // The record keeps the split request's SSD flag in Value.
        add(SsdLabel(rec.Value));
        break;
    case Opt_Merge:
        ev.pszGroup = "part";
        ev.pszFeature = "merge-part";
        break;
    case Opt_ConvertPrilog:
        ev.pszGroup = "part";
        ev.pszFeature = pOld && pOld->IsPrimary() ? "cvt2logic" : "cvt2prim";
        break;
    case Opt_ChangePartType:
        ev.pszGroup = "part";
        ev.pszFeature = "chg-partid";
        break;
    case Opt_ChangeSerial:
        ev.pszGroup = "part";
        ev.pszFeature = "chg-serial";
        break;
    case Opt_RebuildMBR:
        ev.pszGroup = "disk";
        ev.pszFeature = "rebd";
        add(rec.Value == 0 ? "winxp" : rec.Value == 1 ? "winv" : rec.Value == 2 ? "win7" : nullptr);
        break;
    case Opt_ConvertMbrGpt:
        ev.pszGroup = "disk";
        ev.pszFeature = rec.Value == 1 ? "2gpt" : "2mbr";
        break;
    case Opt_InitDisk: {
        ev.pszGroup = "disk";
        ev.pszFeature = "ini";
        IDisk* pDisk = rec.Snapshot ? rec.Snapshot->GetDisk(rec.DiskIndex) : nullptr;
        add(pDisk && pDisk->IsGpt() ? "gpt" : "mbr");
        break;
    }
    case Opt_QuickPart:
        ev.pszGroup = "disk";
        ev.pszFeature = "quickp";
        add(static_cast<int32_t>(rec.NewStartSector) ? "mbr" : "gpt");
        break;
    case Opt_AlignDisk:
        ev.pszGroup = "disk";
        ev.pszFeature = "align-all-part";
        break;
    case Opt_TurnOffBitlocker:
        ev.bSend = rec.GA != 0;
        break;
    default:
        break;
    }
    return ev;
}

void ApplyExecuteEvent(const ExecuteEvent& event, CUsageTracker* pTracker)
{
    if (event.pszGroup)
        pTracker->SetGroup(event.pszGroup);
    if (event.pszFeature)
        pTracker->SetFeature(event.pszFeature);
    for (const std::string& str : event.vecLabels)
        pTracker->AppendLabel(str.c_str());
}

int COperation::RunExecutor(OperationRecord& rec, IProgress& progress)
{
    if (rec.Type == Opt_TurnOffBitlocker)
        return 1;
    ExecutorFn fn = GetExecutor(rec.Type);
    if (!fn) {
        GetObjectLog()->Write("%s: The executor of operation type %d is not available in this build.", ZX_LOC,
                              rec.Type);
        progress.SetErrorCode(APPLY_ERROR_UNSPECIFIED);
        return 0;
    }
    return fn(*this, rec, progress);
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

    bool bQuickPart = false;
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
            if (rec.Type == Opt_Merge) {
                progress.StartStage(2);
                progress.SetPercent(100);
                progress.FreezePercent();
            }
            int nResult = bLocked ? RunExecutor(rec, progress) : 0;
            if (rec.Type == Opt_Movsize) {
                progress.StartStage(2);
                progress.SetPercent(100);
            } else if (rec.Type == Opt_Merge) {
                progress.UnfreezePercent();
            } else if (rec.Type == Opt_QuickPart) {
                bQuickPart = true;
            }
            ApplyExecuteEvent(event, pTracker);

            PlatSleep(kPauseAfterRecord);

            if (progress.GetErrorCode() != 0 || !nResult) {
                // A failure without a reason is still a failure: it must not
                // report success or make the planned layout the real one.
                if (progress.GetErrorCode() == 0) {
                    GetObjectLog()->Write("%s: The executor of operation type %d failed without an error code.",
                                          ZX_LOC, rec.Type);
                    progress.SetErrorCode(APPLY_ERROR_UNSPECIFIED);
                }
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
        if (!bQuickPart)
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
