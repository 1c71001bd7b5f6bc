#include "boot/perestart.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "boot/pequick.h"
#include "engine/report/logfile.h"
#include "platform/plainfile.h"

namespace {

void SetState(PeRestartProgress* p, int nState)
{
    p->nState = nState;
    if (p->pfnNotify)
        p->pfnNotify(p);
}

int End(PeRestartProgress* p, int nState)
{
    const uint32_t nPause = p->nPauseMs.load();
    if (nPause)
        std::this_thread::sleep_for(std::chrono::milliseconds(nPause));
    SetState(p, nState);
    return nState == PeRestart_Failed ? 0 : 1;
}

bool Cancelled(const PeRestartProgress* p) { return p->bCancel.load() == 1; }

// Empty, created or truncated; only its presence counts.
bool WriteMarker(const std::wstring& strMarker)
{
    if (strMarker.empty())
        return false;
    FILE* pFile = PlatFileOpen(strMarker, "wb");
    if (!pFile)
        return false;
    return std::fclose(pFile) == 0;
}

} // namespace

std::wstring PeRestartMarkerPath(const std::wstring& strWindowsFolder)
{
    if (strWindowsFolder.size() < 2 || strWindowsFolder[1] != L':')
        return std::wstring();
    const wchar_t ch = strWindowsFolder[0];
    if (!((ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z')))
        return std::wstring();
    return strWindowsFolder.substr(0, 2) + L"\\ZxExeInPe.dat";
}

int PeBootOptionThread(PeRestartProgress* p, IBootQuickCfg* pCfg, const std::wstring& strMarker)
{
    SetState(p, PeRestart_Adding);
    if (Cancelled(p))
        return End(p, PeRestart_Stopped);
    // A leftover entry of an earlier run goes first; whether there was one
    // does not matter.
    pCfg->RemoveBootOption();
    if (Cancelled(p))
        return End(p, PeRestart_Stopped);
    if (pCfg->AddBootOption() != 1) {
        GetObjectLog()->Write("%s Add Boot Option Fail", ZX_LOC);
        // A failed addition takes its own half-made objects back.
        return End(p, PeRestart_Failed);
    }
    if (Cancelled(p)) {
        PeRestartTakeBack(pCfg, std::wstring());
        return End(p, PeRestart_Stopped);
    }
    pCfg->SetBootOnce(1);
    if (!WriteMarker(strMarker)) {
        GetObjectLog()->Write("%s Write zx auto exe pe", ZX_LOC);
        PeRestartTakeBack(pCfg, strMarker);
        return End(p, PeRestart_Failed);
    }
    // From here on a cancel is no longer the worker's to take back.
    int nExpected = 0;
    if (!p->bCancel.compare_exchange_strong(nExpected, 2)) {
        PeRestartTakeBack(pCfg, strMarker);
        return End(p, PeRestart_Stopped);
    }
    return End(p, PeRestart_Done);
}

bool PeRestartRequestCancel(PeRestartProgress* p)
{
    int nExpected = 0;
    return p->bCancel.compare_exchange_strong(nExpected, 1) || nExpected == 1;
}

void PeRestartTakeBack(IBootQuickCfg* pCfg, const std::wstring& strMarker)
{
    if (!strMarker.empty())
        PlatDeleteFile(strMarker);
    pCfg->RemoveBootOption();
}
