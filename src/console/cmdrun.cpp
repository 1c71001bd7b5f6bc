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

// One row per operation type the console knows: the handler that queues it,
// how its switch weighs against a list and a copy into a partition, and
// what a record of it that would not lock has dismounted. The console's
// per-type behaviour is a field here, never another case in a switch.
struct ConsoleOptRow {
    int32_t nType;
    int (CCmdOperation::*pfnQueue)();      // null: the console queues none of it
    int (CCmdOperation::*pfnMoveQueue)();  // the handler when the move switch is given; null: pfnQueue
    bool bOwnSwitch;      // its switch goes before a list and a copy into a partition
    bool bNoCopyAlong;    // a "/whide" beside it copies nothing: its handler runs
    bool bDismountsDisk;  // a record of it that would not lock has every lettered volume of its disk dismounted
};

const ConsoleOptRow kConsoleOpts[] = {
    {.nType = Opt_CreatePart, .pfnQueue = &CCmdOperation::CreatePartition, .bOwnSwitch = true},
    {.nType = Opt_DeletePart, .pfnQueue = &CCmdOperation::DeletePartition, .bOwnSwitch = true},
    {.nType = Opt_Format, .pfnQueue = &CCmdOperation::FormatPartition, .bOwnSwitch = true},
    {.nType = Opt_SetHide, .pfnQueue = &CCmdOperation::HidePartition, .bOwnSwitch = true},
    {.nType = Opt_Movsize, .pfnQueue = &CCmdOperation::ResizePartition, .pfnMoveQueue = &CCmdOperation::MovePartition,
     .bNoCopyAlong = true},
    {.nType = Opt_SetActive, .pfnQueue = &CCmdOperation::SetActive},
    {.nType = Opt_ClearDisk, .pfnQueue = &CCmdOperation::DeleteAll, .bDismountsDisk = true},
    {.nType = Opt_InitDisk, .pfnQueue = &CCmdOperation::InitDisk},
    {.nType = Opt_ChangeLetter, .pfnQueue = &CCmdOperation::SetLetter},
    {.nType = Opt_RebuildMBR, .pfnQueue = &CCmdOperation::RebuildMbr},
    {.nType = Opt_WipeDisk, .bDismountsDisk = true},
    {.nType = Opt_DiskCopy, .bDismountsDisk = true},
};

// The row of a type; null for a type the console does not know.
const ConsoleOptRow* ConsoleOptOf(int32_t nType)
{
    for (const ConsoleOptRow& row : kConsoleOpts)
        if (row.nType == nType)
            return &row;
    return nullptr;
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
    const ConsoleOptRow* pRow = ConsoleOptOf(m_p.nOperation);
    if (!pRow || !pRow->pfnQueue)
        return -1;
    return (this->*(m_p.bMove && pRow->pfnMoveQueue ? pRow->pfnMoveQueue : pRow->pfnQueue))();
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
    const ConsoleOptRow* pRow = ConsoleOptOf(m_p.nOperation);
    const bool bOwnSwitch = pRow && pRow->bOwnSwitch;
    if (!bOwnSwitch && m_p.bList) {
        const int nList = List();
        m_nExitCode = nList ? 0 : 1;
        return nList;
    }
    if (!bOwnSwitch && !(pRow && pRow->bNoCopyAlong) && m_p.bWHide) {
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
            const ConsoleOptRow* pRecRow = ConsoleOptOf(pRec->Type);
            if (pRecRow && pRecRow->bDismountsDisk) {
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
