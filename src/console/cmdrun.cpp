// The console runner: dispatch to one handler, lock the volumes the queue
// needs (dismounting between attempts), run the queue and print its progress.
#include <algorithm>
#include <cwchar>

#include "console/cmdoperation.h"
#include "console/cmdtext.h"
#include "console/conout.h"
#include "console/errcodetext.h"
#include "engine/apply/lockpass.h"
#include "engine/core/snaplookup.h"
#include "engine/report/logfile.h"
#include "platform/sysinfo.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "services/bootstate.h"

namespace {

// The step whose header the console showed last; -1 before a run.
int g_nLastShownStep = -1;

constexpr int kLockPasses = 3;
constexpr size_t kProgressLineChars = 100;

std::wstring PadLine(std::wstring str)
{
    if (str.size() < kProgressLineChars)
        str.append(kProgressLineChars - str.size(), L' ');
    return str + L"\r";
}

std::wstring Percent(int n)
{
    wchar_t sz[16];
    std::swprintf(sz, 16, L"%d%%", n < 0 ? 0 : n);
    return sz;
}

wchar_t UpperLetter(wchar_t ch)
{
    return (ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
}

bool IsDriveLetter(wchar_t ch)
{
    return ch >= L'A' && ch <= L'Z';
}

void DismountLetter(wchar_t chLetter)
{
    if (IsDriveLetter(chLetter))
        GetObjectVol()->DismountVolume(INVALID_HANDLE_VALUE, chLetter);
}

} // namespace

void ConsoleProgressCallback(ProgressNotify* pNotify)
{
    IProgress* pProgress = pNotify->Progress;
    IOperation* pOperation = static_cast<IOperation*>(pNotify->Context);
    if (!pProgress)
        return;
    const int nStep = pProgress->GetStep();
    if (nStep != g_nLastShownStep) {
        g_nLastShownStep = nStep;
        if (pProgress->GetTaskKind() == 10)
            ConPrint(CmdText(L"1174") + L"\n\n");
        wchar_t szName[256] = {};
        if (pOperation)
            pOperation->GetTaskName(nStep, szName, 256);
        szName[255] = 0;
        ConPrint(L"    " + std::wstring(szName) + L"\n\n");
        const wchar_t* pszDesc = pProgress->GetDescription();
        ConPrint(std::wstring(pszDesc ? pszDesc : L"") + L"\n");
    }
    if (pNotify->Kind == 1) {
        const wchar_t* pszDesc = pProgress->GetDescription();
        ConPrint(pszDesc ? pszDesc : L"");
    }
    const wchar_t* pszStatus = pProgress->GetStatusText();
    if (pProgress->IsStatusChanged() && pszStatus && *pszStatus)
        pProgress->SetStatusText(nullptr);
    const wchar_t* pszStage = pProgress->GetStageText();
    ConPrint(PadLine(CmdText(L"0265") + L": " + Percent(pProgress->GetTotalPercent()) + L", " + CmdText(L"0266") +
                     L": " + Percent(pProgress->GetPercent()) + L". " + (pszStage ? pszStage : L"")));
}

void ResetConsoleProgress()
{
    g_nLastShownStep = -1;
}

CCmdOperation::CCmdOperation(IManager* pMgr, IOperation* pOperation) : m_pMgr(pMgr), m_pOperation(pOperation)
{
    InitCmdLineParams(m_p, L"");
}

int CCmdOperation::QueueHandler()
{
    switch (m_p.nOperation) {
    case Opt_CreatePart:
        return CreatePartition();
    case Opt_DeletePart:
        return DeletePartition();
    case Opt_Format:
        return FormatPartition();
    case Opt_SetHide:
        return HidePartition();
    default:
        break;
    }
    if (m_p.nOperation == Opt_Movsize)
        return m_p.bMove ? MovePartition() : ResizePartition();
    if (m_p.nOperation == Opt_SetActive)
        return SetActive();
    if (m_p.nOperation == Opt_ClearDisk)
        return DeleteAll();
    if (m_p.nOperation == Opt_InitDisk)
        return InitDisk();
    if (m_p.nOperation == Opt_ChangeLetter)
        return SetLetter();
    if (m_p.nOperation == Opt_RebuildMBR)
        return RebuildMbr();
    return -1;
}

int CCmdOperation::Run(const CMDLINE_PARAMS& params)
{
    m_p = params;
    m_p.szCmdLine.clear();
    m_nExitCode = 1;
    if (m_p.bHelp) {
        ConPrint(L"\n" + CmdText(L"1199") + L"\n");
        m_nExitCode = 0;
        return 0;
    }

    // List and files copied at once: nothing to queue or lock. A create,
    // delete, format or hide takes its own switch before either.
    const bool bOwnSwitch = m_p.nOperation == Opt_CreatePart || m_p.nOperation == Opt_DeletePart ||
                            m_p.nOperation == Opt_Format || m_p.nOperation == Opt_SetHide;
    if (!bOwnSwitch && m_p.bList) {
        const int nList = List();
        m_nExitCode = nList ? 0 : 1;
        return nList;
    }
    if (!bOwnSwitch && m_p.nOperation != Opt_Movsize && m_p.bWHide) {
        const int nCopied = CopyIntoPartition();
        m_nExitCode = nCopied ? 0 : 1;
        return nCopied;
    }
    const int nResult = QueueHandler();
    if (nResult < 0) {
        ConPrint(kTextNoOperation);
        return 0;
    }
    if (!nResult)
        return 0;
    if (!LockAndExecute())
        return 0;
    return nResult;
}

void CCmdOperation::CollectUnlockableTasks(std::vector<int32_t>& vecFailed)
{
    RunLockPass(m_pOperation, CurrentLockPassEnv(m_pMgr), vecFailed, nullptr, nullptr);
}

int CCmdOperation::LockAndExecute()
{
    const std::wstring strProgram = PlatGetModulePathW();
    const wchar_t chProgram = strProgram.empty() ? L'*' : UpperLetter(strProgram[0]);
    const wchar_t chWindows = UpperLetter(GetObjectVol()->GetWindowsDriveLetter());
    const bool bWinPE = GetObjectSys()->IsWinPE() != 0;
    bool bProgramDriveTouched = false;
    std::vector<int32_t> vecFailed;
    for (int nPass = 0;; ++nPass) {
        CollectUnlockableTasks(vecFailed);
        // A collection that locked everything runs, also after the last
        // dismounting step.
        if (vecFailed.empty() && !bProgramDriveTouched)
            return Execute();
        if (vecFailed.empty() || nPass >= kLockPasses)
            break;
        m_pOperation->UnlockAllTasks();
        for (int32_t i : vecFailed) {
            const OperationRecord* pRec = m_pOperation->GetRecord(i);
            if (!pRec)
                continue;
            if (pRec->Type == Opt_ClearDisk || pRec->Type == Opt_WipeDisk || pRec->Type == Opt_DiskCopy) {
                IDiskMgr* pBefore = m_pMgr->GetPrevious(pRec->Snapshot);
                IDisk* pDisk = pBefore ? pBefore->GetDisk(pRec->DiskIndex) : nullptr;
                for (IPart* pPart : GetDiskRegions(pDisk)) {
                    if (pPart->GetSystemId() == 0)
                        continue;
                    const wchar_t chLetter = UpperLetter(pPart->GetDirveLetter());
                    if (chLetter == chWindows || chLetter == chProgram)
                        break;
                    DismountLetter(chLetter);
                }
                continue;
            }
            const wchar_t chLetter = UpperLetter(m_pOperation->GetRecordLetter(i));
            if (chLetter == chProgram && chLetter != chWindows)
                bProgramDriveTouched = true;
            if (chLetter != chWindows && chLetter != chProgram)
                DismountLetter(chLetter);
            if (chLetter == chWindows && bWinPE)
                DismountLetter(chLetter);
        }
    }

    // Inside WinPE nothing better can come: the queue runs with the locks it
    // holds. Under Windows a single copy whose source would not lock runs now
    // from a shadow copy of the source when the window's Apply would let it;
    // anything else is carried over a restart.
    if (bWinPE)
        return Execute();
    if (DecideShadowCopyRun(m_pOperation, m_pMgr, vecFailed))
        return Execute();
    m_pOperation->UnlockAllTasks();
    if (RestartRoad(vecFailed))
        return 0;
    // Nothing was kept: the user learns which operations were stopped.
    ConPrint(kTextCannotLock);
    if (vecFailed.empty()) {
        for (int32_t i = 0; i < m_pOperation->GetCount(); ++i)
            vecFailed.push_back(i);
    }
    for (int32_t i : vecFailed) {
        wchar_t szName[256] = {};
        m_pOperation->GetTaskName(i, szName, 256);
        szName[255] = 0;
        ConPrint(FormatLangText(kTextCannotLockItem, i + 1, szName));
    }
    GetObjectLog()->Write("%s: %d operation(s) could not lock their volumes; nothing was run.", ZX_LOC,
                          static_cast<int>(vecFailed.size()));
    return 0;
}

int CCmdOperation::Execute()
{
    SetAutoPlayHandle(0);
    IProgress* pProgress = CreateObjectPrg();
    ProgressNotify notice{};
    notice.Target = reinterpret_cast<uintptr_t>(&ConsoleProgressCallback);
    notice.Context = m_pOperation;
    pProgress->SetNotifyTarget(&notice);
    pProgress->EnableCallbackMode();
    const int bOk = m_pOperation->Execute(pProgress);
    const int nCode = pProgress->GetErrorCode();
    if (nCode != 0 || !bOk) {
        // A run that failed without a code of its own still failed.
        ConPrint(ErrorCodeText(nCode) + L"\n" + CmdText(L"1087") + L"\n\n");
        m_nExitCode = 1;
    } else {
        ConPrint(PadLine(CmdText(L"0265") + L": 100%, " + CmdText(L"0266") + L": 100%."));
        ConPrint(L"\n\n" + CmdText(L"0826") + L"\n");
        m_nExitCode = 0;
    }
    ResetConsoleProgress();
    SetAutoPlayHandle(1);
    delete pProgress;
    return 1;
}
