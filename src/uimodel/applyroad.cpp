#include "uimodel/applyroad.h"

#include "engine/core/snaplookup.h"
#include "engine/ops/operation.h"
#include "uimodel/applyplan.h"
#include "uimodel/applytext.h"
#include "uimodel/optfront.h"

namespace uim {

namespace {

uint32_t RoadEntryCount(IDiskMgr* pSnapshot, int32_t nDisk)
{
    return static_cast<uint32_t>(GetDiskRegions(FindDisk(pSnapshot, nDisk)).size());
}

IDisk* RoadDestDisk(const OperationRecord& rec)
{
    const int32_t nDest = OptFrontOf(rec.Type).bDestDisk ? rec.DestDiskIndex : 0;
    IDisk* pDisk = FindDisk(rec.Snapshot, nDest);
    if (!pDisk && rec.Snapshot)
        pDisk = rec.Snapshot->GetFirstDisk();
    return pDisk;
}

} // namespace

bool RestartWinPEHint(IOperation* pOpt, IManager*, const std::vector<int32_t>& vecFailed)
{
    bool bSystemDisk = false;
    bool bHint = false;
    for (int32_t i : vecFailed) {
        const OperationRecord* pRec = pOpt->GetRecord(i);
        if (!pRec)
            continue;
        if (DiskHoldsBootPart(FindDisk(pRec->Snapshot, pRec->DiskIndex)))
            bSystemDisk = true;
        if (bSystemDisk && OptFrontOf(pRec->Type).bWinPEHint)
            bHint = true;
        IDisk* pDest = RoadDestDisk(*pRec);
        if (!pDest || !pDest->HasBootSignature())
            break;
    }
    return bHint;
}

RestartRoadResult RunRestartRoad(IOperation* pOpt, IManager* pMgr, const RestartRoadInput& in,
                                 IRestartRoadHost* pHost)
{
    std::vector<DiskIdEntry> vecConflict;
    const bool bConflict = FindDiskIdConflict(pMgr ? pMgr->GetFirst() : nullptr, &vecConflict);
    const bool bHint = RestartWinPEHint(pOpt, pMgr, in.vecFailed);
    if (bConflict) {
        pHost->ShowDiskIdConflict(vecConflict[0].nDisk, vecConflict[1].nDisk);
        return RestartRoadResult::Stopped;
    }
    const bool bSystemTouched = in.bSystemTouched || pOpt->GetLockBlockedFlag() != 0;
    const bool bModeChoice = bSystemTouched || in.bRetried;
    uint8_t nMode = kRestartModeBootTime;
    const int nDialog = pHost->RunRestartDialog(bModeChoice, bModeChoice && bHint, &nMode);
    if (!bModeChoice && nDialog == kRestartDialogTryAgain)
        return RestartRoadResult::TryAgain;
    if (nDialog != kRestartDialogOk)
        return RestartRoadResult::Stopped;

    const int32_t n = pOpt->GetCount();
    if (nMode == kRestartModeBootTime) {
        for (int32_t i = 0; i < n; ++i) {
            const OperationRecord* pRec = pOpt->GetRecord(i);
            const PartCopyExtra* pExtra = pRec ? PartCopyExtraOf(*pRec) : nullptr;
            if (!pExtra || !pExtra->MOS || !pExtra->CLR)
                continue;
            IDiskMgr* pBefore = pMgr ? pMgr->GetPrevious(pRec->Snapshot) : nullptr;
            if (RoadEntryCount(pBefore, pRec->DestDiskIndex) > 1 && !pHost->AskClearDestination(pRec->DestDiskIndex))
                return RestartRoadResult::Stopped;
        }
    }
    // Everything that can refuse is asked before the first change.
    if (!pHost->BootTimeFilesPresent()) {
        pHost->ShowText(L"0110");
        return RestartRoadResult::Stopped;
    }
    for (int32_t i = 0; i < n; ++i) {
        const OperationRecord* pRec = pOpt->GetRecord(i);
        const PartCopyExtra* pExtra = pRec ? PartCopyExtraOf(*pRec) : nullptr;
        if (!pExtra || !pExtra->MOS || pExtra->LIKE)
            continue;
        IDisk* pDest = FindDisk(pRec->Snapshot, pRec->DestDiskIndex);
        if (pDest && !pDest->HasBootSignature())
            pHost->InitDiskSignature(pRec->DestDiskIndex);
    }
    const bool bAside = pHost->SetBootStatusAside();
    pHost->CreateOsMarkTag();
    pHost->SaveInstallVolumeId();
    const int nHandOff = pOpt->WriteBootTimeConfig(nMode);
    if (nHandOff == kHandOffFileFailed || nHandOff == kHandOffEntryFailed) {
        pHost->ShowText(nHandOff == kHandOffFileFailed ? L"0111" : L"0112");
        pHost->RemoveOsMarkTag();
        if (bAside)
            pHost->RestoreBootStatus();
        return RestartRoadResult::Stopped;
    }
    pOpt->DumpUserOperations();
    for (int32_t i = 0; i < n; ++i)
        if (const OperationRecord* pRec = pOpt->GetRecord(i))
            pHost->AppendInfoCode(pOpt->GetDisplayKind(pRec));
    pHost->SaveUsageRecord();
    pHost->DeleteStaleTags();
    if (!pHost->Restart()) {
        pHost->ShowText(L"0113");
        return RestartRoadResult::RestartFailed;
    }
    return RestartRoadResult::Restarting;
}

bool RunNeedsCarryOver(int nCode, int nKind, bool bCarriedOver, bool bCarryOverAllowed)
{
    constexpr int kKindCarryOnce = 33, kKindBitLockerOff = 34;
    constexpr int kCodeRestartOnce = 52, kCodeNeedsRestart = 56;
    if (nKind == kKindCarryOnce)
        return nCode == kCodeRestartOnce && !bCarriedOver;
    if (nKind == kKindBitLockerOff)
        return nCode == kCodeNeedsRestart && bCarryOverAllowed;
    return nCode == kCodeNeedsRestart;
}

SuccessEnd ChooseSuccessEnd(bool bShutdownTicked, bool bResume, bool bFinishFlag, int nKind)
{
    if (bShutdownTicked)
        return bResume ? SuccessEnd::WinPEShutdown : SuccessEnd::Shutdown;
    if (bFinishFlag)
        return SuccessEnd::PeNotice;
    if (nKind == kTaskKindQuickPartition)
        return SuccessEnd::Quiet;
    return bResume ? SuccessEnd::PeNotice : SuccessEnd::Message;
}

bool OffersShutdownBox(bool bWinPE, bool bResume)
{
    return !bWinPE || bResume;
}

} // namespace uim
