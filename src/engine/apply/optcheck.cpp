// The check before a run: the volumes that resizing, moving, splitting or
// merging will rewrite are checked by the check tool first, so that a
// damaged volume is repaired, or the run refused, before its structures move.
// The tool runs on a thread of its own; the driver's thread watches it.
#include <cstring>
#include <thread>

#include "engine/Include/DiskIO.h"
#include "engine/apply/apply.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "ondisk/lebytes.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/opttype.h"
#include "platform/clock.h"
#include "engine/report/progress.h"
#include "engine/winsvc/sys.h"
#include "engine/lang/translang.h"
#include "engine/winsvc/vol.h"

namespace {

// Fields of the check tool's status record.
constexpr size_t kStatusPercent = 1024;
constexpr size_t kStatusFinished = 1028;
constexpr size_t kStatusActivity = 1036;
constexpr size_t kStatusState = 1040;
constexpr size_t kStatusProblems = 1044;
constexpr uint32_t kStateChecking = 1;
constexpr uint32_t kStateDone = 2;

constexpr int kTaskKindCheck = 30;
constexpr uint64_t kNoActivityLimit = 600000;
constexpr uint64_t kNoStartLimit = 40000;
constexpr int32_t kMergeMark = 255;

int CheckStatusCallback(void* pRecord, void* pData)
{
    return static_cast<COperation*>(pData)->OnVolumeCheckStatus(pRecord);
}

bool HasLetter(IPart* p)
{
    const wchar_t ch = p ? p->GetDirveLetter() : 0;
    return ch >= L'A' && ch <= L'Z';
}

bool HasVolume(int32_t nDisk, int64_t nStart)
{
    wchar_t szGuid[MAX_PATH];
    return GetObjectVol()->GetVolumeGuid(szGuid, MAX_PATH, static_cast<uint32_t>(nDisk), nStart) != 0;
}

} // namespace

int COperation::OnVolumeCheckStatus(const void* pRecord)
{
    const uint8_t* pRec = static_cast<const uint8_t*>(pRecord);
    IProgress* pProgress = m_pCheckProgress;
    {
        std::lock_guard<std::mutex> guard(m_checkMutex);
        std::memcpy(m_arrCheckStatus, pRec, kCheckStatusBytes);
    }
    const uint32_t nState = GetLe32(pRec + kStatusState);
    const int nPercent = static_cast<int>(GetLe32(pRec + kStatusPercent));
    if (nState == kStateChecking)
        pProgress->SetPercent(nPercent);
    if (nState == kStateDone) {
        if (nPercent == 100)
            pProgress->SetPercent(100);
        if (GetLe32(pRec + kStatusProblems) && !m_bRepairPass) {
            GetObjectSys()->StopCheckDisk();
            pProgress->AskUser(PRG_ASK_YESNO);
            return 0;
        }
    }
    if (pProgress->IsAborted() && m_bCheckRunning) {
        pProgress->SetErrorCode(PRG_ERROR_CANCELLED);
        GetObjectSys()->StopCheckDisk();
        std::lock_guard<std::mutex> guard(m_checkMutex);
        PutLe32(m_arrCheckStatus + kStatusFinished, 1);
        return 0;
    }
    return 1;
}

void COperation::BuildCheckList(std::vector<OperationRecord>* pList)
{
    for (const OperationRecord& rec : m_vecRecords) {
        IDiskMgr* pBefore = m_pMgr ? m_pMgr->GetPrevious(rec.Snapshot) : nullptr;
        IPart* pPart = FindPart(pBefore, rec.DiskIndex, rec.StartSector);
        if (!pPart)
            pPart = FindPart(rec.Snapshot, rec.DiskIndex, rec.NewStartSector);
        if (IsVolumeListed(*pList, pPart))
            continue;
        if (RecordWantsCheck(pBefore, rec))
            pList->push_back(rec);
        // The second partition of a merge would be listed with the merge's
        // mark (Value 255) once the merge block is part of this build.
    }
}

int COperation::RunVolumeCheck()
{
    IProgress& progress = *m_pCheckProgress;
    std::vector<OperationRecord> vecList;
    BuildCheckList(&vecList);
    progress.SetStepCount(static_cast<int>(vecList.size()));
    progress.AppendLog(nullptr);

    for (size_t i = 0; i < vecList.size() && !IsCheckStopped(); ++i) {
        const OperationRecord& entry = vecList[i];
        const bool bUnlocked = OptTypeOf(entry.Type).bCheckUnlocked;
        const bool bMark = bUnlocked && entry.Value == kMergeMark;
        if (!bMark && !UnlockTask(FindRecordIndex(entry)))
            continue;
        IDiskMgr* pBefore = m_pMgr ? m_pMgr->GetPrevious(entry.Snapshot) : nullptr;
        IPart* pPart = FindPart(pBefore, entry.DiskIndex, entry.StartSector);
        if (!pPart)
            pPart = FindPart(entry.Snapshot, entry.DiskIndex, entry.StartSector);
        if (!pPart)
            pPart = FindPart(entry.Snapshot, entry.DiskIndex, entry.NewStartSector);
        if (!pPart)
            continue;

        progress.SetErrorCode(0);
        progress.SetStep(static_cast<int>(i));
        progress.SetTaskKind(kTaskKindCheck);
        uint32_t nBytes = GetDiskSectorSize(static_cast<uint32_t>(entry.DiskIndex));
        if (!nBytes)
            nBytes = 512;
        wchar_t szFs[64] = {};
        GetFileSystemName(pPart->GetFileSystem(), szFs);
        wchar_t szSize[64] = {};
        SizeToText(szSize, static_cast<int64_t>(nBytes) * pPart->GetEntryTotalSector());
        const wchar_t chLetter = pPart->GetDirveLetter();
        const std::wstring strDesc = L" \t" + GetObjectLang()->GetString(L"0038") + chLetter + L":\n \t" +
                                     GetObjectLang()->GetString(L"0039") + szFs + L"\n \t" +
                                     GetObjectLang()->GetString(L"0040") + pPart->GetLabel() + L"\n \t" +
                                     GetObjectLang()->GetString(L"0041") + szSize + L"\n";
        progress.SetDescription(strDesc.c_str());
        progress.SetPercent(0);
        progress.SetCancelable(1);
        progress.Update();
        progress.StartStage(100);

        ISys* pSys = GetObjectSys();
        m_bCheckRunning = 1;
        m_bRepairPass = 0;
        if (!pSys->StartCheckDisk(static_cast<uint32_t>(entry.DiskIndex), entry.StartSector, pPart->GetFileSystem(),
                                  0, CheckStatusCallback, this))
            GetObjectLog()->Write("%s: Call Winchk function failed.", ZX_LOC);
        if (progress.GetAskCode() == PRG_ASK_YESNO && progress.GetAnswer() == PRG_ANSWER_YES && !IsCheckStopped()) {
            progress.AskUser(0);
            progress.SetAnswer(0);
            progress.SetStatusText(GetObjectLang()->GetString(L"1064").c_str());
            m_bRepairPass = 1;
            if (!pSys->StartCheckDisk(static_cast<uint32_t>(entry.DiskIndex), entry.StartSector,
                                      pPart->GetFileSystem(), 1, CheckStatusCallback, this))
                GetObjectLog()->Write("%s: Call Winchk function failed.", ZX_LOC);
            progress.SetStatusText(L" ");
        } else if (progress.GetAskCode() == PRG_ASK_YESNO && progress.GetAnswer() != PRG_ANSWER_YES) {
            progress.AskUser(0);
            progress.SetAnswer(0);
            progress.SetErrorCode(APPLY_ERROR_CHECK_DECLINED);
            m_bCheckRunning = 0;
            break;
        }
        if (!bUnlocked) {
            for (size_t k = 0; k < m_vecRecords.size(); ++k) {
                const OperationRecord& r = m_vecRecords[k];
                if (r.DiskIndex == entry.DiskIndex && r.StartSector == entry.StartSector && r.Type == entry.Type)
                    LockTask(static_cast<int32_t>(k));
            }
        }
        m_bCheckRunning = 0;
        if (progress.IsAborted()) {
            progress.SetErrorCode(PRG_ERROR_CANCELLED);
            break;
        }
    }
    const int nError = progress.GetErrorCode();
    progress.SetUiRequest(1);
    progress.Update();
    return nError == 0 ? 1 : 0;
}

int COperation::CheckVolumesBeforeRun(IProgress* pProgress)
{
    if (m_nExecOptions[0] == 0)
        return 1;
    bool bAny = false;
    for (const OperationRecord& rec : m_vecRecords) {
        IDiskMgr* pBefore = m_pMgr ? m_pMgr->GetPrevious(rec.Snapshot) : nullptr;
        IPart* pOld = FindPart(pBefore, rec.DiskIndex, rec.StartSector);
        if (!pOld)
            continue;
        const OptCheckKind eCheck = OptTypeOf(rec.Type).eCheck;
        if (eCheck == Check_Always) {
            bAny = bAny || (HasLetter(pOld) && HasVolume(rec.DiskIndex, rec.StartSector));
        } else if (eCheck == Check_Rewritten) {
            IPart* pNew = FindPart(rec.Snapshot, rec.DiskIndex, rec.NewStartSector);
            const bool bWatch = FsMoveRewritesLettered(pOld, pNew, HasLetter);
            bAny = bAny || (bWatch && HasVolume(rec.DiskIndex, rec.StartSector));
        }
    }
    if (!bAny)
        return 1;

    PlatSleep(200);
    m_pCheckProgress = pProgress;
    {
        // Each check starts from a clean status, not the last one of an earlier check.
        std::lock_guard<std::mutex> guard(m_checkMutex);
        std::memset(m_arrCheckStatus, 0, sizeof(m_arrCheckStatus));
    }
    m_bCheckStop = 0;
    m_bCheckThreadDone = 0;
    std::thread worker([this] {
        RunVolumeCheck();
        m_bCheckThreadDone = 1;
    });
    uint64_t nReference = PlatGetTickCount64();
    uint32_t nLastActivity = 0;
    PlatSleep(1000);

    enum { Watch_Done, Watch_NoActivity, Watch_NoStart } eOutcome = Watch_Done;
    for (;;) {
        uint32_t nFinished, nState, nActivity, nPercent;
        {
            std::lock_guard<std::mutex> guard(m_checkMutex);
            nFinished = GetLe32(m_arrCheckStatus + kStatusFinished);
            nState = GetLe32(m_arrCheckStatus + kStatusState);
            nActivity = GetLe32(m_arrCheckStatus + kStatusActivity);
            nPercent = GetLe32(m_arrCheckStatus + kStatusPercent);
        }
        if (nFinished || nState == kStateDone || m_bCheckThreadDone)
            break;
        const uint64_t nNow = PlatGetTickCount64();
        if (nNow - nReference >= kNoActivityLimit) {
            if (nActivity == nLastActivity) {
                eOutcome = Watch_NoActivity;
                break;
            }
            nReference = nNow;
            nLastActivity = nActivity;
        }
        if (nNow - nReference >= kNoStartLimit && nPercent == 0) {
            eOutcome = Watch_NoStart;
            break;
        }
        PlatSleep(1000);
    }
    if (eOutcome != Watch_Done) {
        // The check thread is asked to stop and the tool is ended, so the
        // thread leaves at its next step; it is never killed from outside.
        m_bCheckStop = 1;
        if (m_bCheckRunning)
            GetObjectSys()->StopCheckDisk();
        GetObjectLog()->Write("%s: Timeout to check partitions", ZX_LOC);
    }
    worker.join();
    m_bCheckRunning = 0;

    if (eOutcome == Watch_NoActivity) {
        pProgress->SetErrorCode(APPLY_ERROR_CHECK_TIMEOUT);
    } else if (eOutcome == Watch_NoStart) {
        // The check the user asked for did not happen: the user decides
        // whether the queue runs without it.
        pProgress->SetErrorCode(0);
        pProgress->SetStatusText(L"The volume check did not start. Run the operations without it?");
        pProgress->AskUser(PRG_ASK_YESNO);
        const int nAnswer = pProgress->GetAnswer();
        pProgress->AskUser(0);
        pProgress->SetAnswer(0);
        pProgress->SetStatusText(L" ");
        if (nAnswer != PRG_ANSWER_YES)
            pProgress->SetErrorCode(APPLY_ERROR_CHECK_DECLINED);
    }
    pProgress->SetUiRequest(1);
    pProgress->Update();
    return pProgress->GetErrorCode() == 0 ? 1 : 0;
}
