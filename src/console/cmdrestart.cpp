// The console's restart road: a queue whose volumes stay in use under
// Windows is handed to the boot-time program and the computer restarts.
// The road itself (checks before any change, undo after a failed hand-off)
// is the one the window's apply step takes; the console answers its
// questions without asking: the boot-time mode, no WinPE.
#include "console/cmdoperation.h"
#include "console/cmdtext.h"
#include "console/conout.h"
#include "engine/report/logfile.h"
#include "services/bootstate.h"
#include "uimodel/restarthost.h"

namespace {

const wchar_t* const kTextDiskIdClash =
    L"Disks %d and %d carry the same disk identity; the operations cannot be carried over a restart.\n";

class CConsoleRestartHost final : public uim::CRestartRoadSystem {
public:
    CConsoleRestartHost(IManager* pMgr, IOperation* pOpt) : CRestartRoadSystem(pMgr), m_pOpt(pOpt) {}

    void ShowDiskIdConflict(int32_t nLaterDisk, int32_t nEarlierDisk) override
    {
        ConPrint(FormatLangText(kTextDiskIdClash, nLaterDisk, nEarlierDisk));
    }
    // The dialog's OK on the restart-only road, answered at once: the
    // boot-time mode, and what a copy or conversion needs afterwards. When
    // that cannot be prepared the road stops: no restart.
    int RunRestartDialog(bool, bool, uint8_t* pMode) override
    {
        *pMode = uim::kRestartModeBootTime;
        if (!PrepareCarryOver(m_pOpt, m_pMgr, false)) {
            ShowText(L"0111");
            return 0;
        }
        return uim::kRestartDialogOk;
    }
    // No console command queues a migration; were one queued, nothing is
    // cleared without a question the console cannot ask.
    bool AskClearDestination(int32_t) override { return false; }
    void ShowText(const wchar_t* pszKey) override { ConPrint(CmdText(pszKey) + L"\n"); }

private:
    IOperation* m_pOpt;
};

} // namespace

bool CCmdOperation::RestartRoad(const std::vector<int32_t>& vecFailed)
{
    if (!m_p.bQuiet) {
        ConPrint(CmdText(L"0109") + L"\n");
        Countdown(L"1172", false);
        ConPrint(L"\n");
    }
    CConsoleRestartHost host(m_pMgr, m_pOperation);
    uim::RestartRoadInput in;
    in.vecFailed = vecFailed;
    const uim::RestartRoadResult result = uim::RunRestartRoad(m_pOperation, m_pMgr, in, &host);
    GetObjectLog()->Write("%s: restart road ended with %d.", ZX_LOC, static_cast<int>(result));
    if (result == uim::RestartRoadResult::Restarting) {
        m_nExitCode = 0;
        return true;
    }
    m_nExitCode = 1;
    return result == uim::RestartRoadResult::RestartFailed;
}
