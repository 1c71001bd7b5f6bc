#include "services/procutil.h"

#include <algorithm>
#include <cwctype>
#include <memory>

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "platform/clock.h"
#include "platform/ntspace.h"
#include "platform/power.h"
#include "platform/shell.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "platform/window.h"
#include "services/accessor.h"
#include "services/envtest.h"
#include "engine/fs/fstable.h"

namespace {

std::string CommandText(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs)
{
    return PlatWideToNarrow(PlatBuildCommandLine(strProgram, vecArgs));
}

BOOL RunWpeutil(const wchar_t* pszVerb)
{
    const std::wstring strProgram = GetSystemFolder() + PLAT_PATH_SEP_W + L"wpeutil.exe";
    PlatProcess process;
    if (!PlatStartProcess(strProgram, {pszVerb}, &process)) {
        GetObjectLog()->Write("%s wpeutile.exe %s fail", ZX_LOC, PlatWideToNarrow(pszVerb).c_str());
        return FALSE;
    }
    PlatCloseProcess(&process);
    return TRUE;
}

BOOL EndWindows(PlatPowerAction action)
{
    IPlatPower* pPower = PlatGetPower();
    if (!pPower->EnableShutdownPrivilege())
        return FALSE;
    return pPower->EndWindows(action) ? TRUE : FALSE;
}

bool IsRunning(const wchar_t* pszName)
{
#ifdef _WIN32
    for (const std::wstring& strName : PlatRunningProcessNames()) {
        if (_wcsicmp(strName.c_str(), pszName) == 0)
            return true;
    }
#else
    (void)pszName;
#endif
    return false;
}

} // namespace

RunResult RunHiddenWait(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, DWORD* pExitCode,
                        DWORD dwTimeoutMs)
{
    PlatProcess process;
    if (!PlatStartProcess(strProgram, vecArgs, &process))
        return RUN_NOT_STARTED;
    RunResult result = RUN_TIMED_OUT;
    if (PlatWaitProcess(process, dwTimeoutMs)) {
        result = RUN_ENDED;
        DWORD dwCode = 0;
        PlatGetExitCode(process, &dwCode);
        if (pExitCode)
            *pExitCode = dwCode;
    } else {
        GetObjectLog()->Write("%s: %s still runs after %u ms.", ZX_LOC, CommandText(strProgram, vecArgs).c_str(),
                              static_cast<unsigned>(dwTimeoutMs));
    }
    PlatCloseProcess(&process);
    return result;
}

BOOL RunAndWaitHidingWnd(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, HWND hWnd)
{
    PlatProcess process;
    if (!PlatStartProcessEx(strProgram, vecArgs, true, &process))
        return FALSE;
    WaitHidingWnd(&process, hWnd);
    return TRUE;
}

void WaitHidingWnd(PlatProcess* pProcess, HWND hWnd)
{
    PlatShowWindow(hWnd, false);
    // The user works in the program for as long as it takes; meanwhile this
    // thread's windows keep answering (a bare wait would freeze whoever sends
    // to them, a broadcast of the program itself included).
    PlatWaitProcessPumping(*pProcess);
    PlatCloseProcess(pProcess);
    PlatShowWindow(hWnd, true);
}

BOOL StartProcess(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs, PlatProcess* pProcess)
{
    if (!pProcess || strProgram.empty()) {
        ZX_CHECK_FAILED("pApp!=NULL", 0);
        return FALSE;
    }
    if (!PlatStartProcessEx(strProgram, vecArgs, true, pProcess)) {
        GetObjectLog()->Write("%s: CreateProcess(%s) failed, error %u.", ZX_LOC, CommandText(strProgram, vecArgs).c_str(),
                              static_cast<unsigned>(PlatGetLastError()));
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateAppMutex(const wchar_t* pszName)
{
    bool bTaken = false;
    HANDLE hMutex = PlatCreateNamedLock(pszName, &bTaken);
    return bTaken ? INVALID_HANDLE_VALUE : hMutex;
}

void ReleaseAppMutex(HANDLE hMutex)
{
    if (hMutex != INVALID_HANDLE_VALUE)
        PlatReleaseNamedLock(hMutex);
}

BOOL WinPEReboot()
{
    return RunWpeutil(L"reboot");
}

BOOL WinPEShutdown()
{
    return RunWpeutil(L"shutdown");
}

BOOL ShutdownComputer()
{
    return EndWindows(PlatPowerAction::Shutdown);
}

BOOL RebootComputer()
{
    return EndWindows(PlatPowerAction::Restart);
}

BOOL StartService_1(const wchar_t* pszName)
{
    DWORD dwError = 0;
    switch (PlatGetPower()->StartNamedService(pszName, &dwError)) {
    case PlatServiceStep::Done: return TRUE;
    case PlatServiceStep::OpenManager: ZX_CHECK_FAILED("hSCMgr!=NULL", 0); return FALSE;
    case PlatServiceStep::OpenService: ZX_CHECK_FAILED("hSCService!=NULL", 0); return FALSE;
    case PlatServiceStep::Request: break;
    }
    if (dwError == PLAT_ERROR_SERVICE_ALREADY_RUNNING)
        return TRUE;
    ZX_CHECK_FAILED("GetLastError()==ERROR_SERVICE_ALREADY_RUNNING", dwError);
    return FALSE;
}

DWORD QueryServiceStatus(const wchar_t* pszName)
{
    DWORD dwState = 0;
    switch (PlatGetPower()->QueryServiceState(pszName, &dwState)) {
    case PlatServiceStep::Done: return dwState;
    case PlatServiceStep::OpenManager: ZX_CHECK_FAILED("hSCMgr!=NULL", 0); return 0;
    case PlatServiceStep::OpenService: ZX_CHECK_FAILED("hSCService!=NULL", 0); return 0;
    case PlatServiceStep::Request: ZX_CHECK_FAILED("QueryServiceStatus(hSCService, &Status)", 0); return 0;
    }
    return 0;
}

BOOL StartBitLockerUnlock(uint32_t nDisk, int64_t nStartSector, PlatProcess* pProcess)
{
    wchar_t szGuid[MAX_PATH] = L"";
    if (!pProcess || !GetObjectVol()->GetVolumeGuid(szGuid, MAX_PATH, nDisk, nStartSector))
        return FALSE;
    // The unlock tool of the running system, from its system folder (never a
    // fixed drive letter).
    const std::wstring strTool =
        GetSystemFolder() + PLAT_PATH_SEP_W + (IsWin8() ? L"BdeUnlock.exe" : L"BdeUnlockWizard.exe");
    const std::wstring strVolume = std::wstring(L"\\\\?\\Volume") + szGuid + L"\\";
    if (!PlatStartProcessEx(strTool, {strVolume}, true, pProcess)) {
        GetObjectLog()->Write("%s: %s could not be started.", ZX_LOC, CommandText(strTool, {strVolume}).c_str());
        return FALSE;
    }
    return TRUE;
}

BOOL UnlockBitLockerVolume(IPart* pPart)
{
    if (!pPart || !pPart->IsBitLocker() ||
        (!FsIsBlank(pPart->GetFileSystem()) && !FsIsFree(pPart->GetFileSystem())))
        return TRUE;
    IDisk* pDisk = pPart->GetDisk();
    PlatProcess process;
    if (!pDisk || !StartBitLockerUnlock(static_cast<uint32_t>(pDisk->GetDiskIndex()), pPart->GetStartSector(), &process))
        return FALSE;
    // The user types the password or recovery key in the tool's window.
    PlatWaitProcess(process, INFINITE);
    PlatCloseProcess(&process);
    PlatSleep(500);
    return RefreshUnlockedPartition(pPart);
}

BOOL RefreshUnlockedPartition(IPart* pPart)
{
    IDisk* pDisk = pPart ? pPart->GetDisk() : nullptr;
    if (!pDisk)
        return FALSE;
    const int32_t nDiskIndex = pDisk->GetDiskIndex();
    const int64_t nStart = pPart->GetStartSector();
    // A manager of its own for one fresh read; released on every way out.
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    if (!pMgr)
        return FALSE;
    pMgr->SetCallback(ManagerScanNotify, nullptr);
    pMgr->InitManager();
    IDiskMgr* pLast = pMgr->GetLast();
    for (IDisk* pFreshDisk = pLast ? pLast->GetFirstDisk() : nullptr; pFreshDisk; pFreshDisk = pLast->GetNextDisk()) {
        if (pFreshDisk->GetDiskIndex() != nDiskIndex)
            continue;
        IPart* pFresh = FindPartByStart(pFreshDisk->GetPartMgr(), nStart);
        if (!pFresh)
            continue;
        if (FsIsBlank(pFresh->GetFileSystem()))
            return FALSE;  // still locked: the user cancelled the tool
        pPart->SetPartInfo(pFresh->GetPartInfo());
        pPart->SetSystemEx(pFresh->IsSystemEx());
        pPart->SetBootEx(pFresh->IsBootEx());
        pPart->SetActiveEx(pFresh->IsActiveEx());
        IOperation* pOperation = GetCachedOperation();
        if (pOperation && pOperation->RefreshPartInfo(pPart))
            return TRUE;
    }
    const std::wstring strText = GetObjectLang()->GetString(L"5504");
    const std::wstring strCaption = GetObjectLang()->GetString(L"1883");
    PlatGetShell()->ShowMessage(strText, strCaption);
    return FALSE;
}

BOOL IsBdeUnlockRunning()
{
    return IsRunning(L"bdeUnlock.exe") ? TRUE : FALSE;
}

BOOL IsFveNotifyRunning()
{
    return IsRunning(L"fvenotify.exe") ? TRUE : FALSE;
}
