#include "uimodel/restarthost.h"

#include "engine/core/engine.h"
#include "engine/report/logfile.h"
#include "platform/sysinfo.h"
#include "services/appcfg.h"
#include "services/bootstate.h"
#include "services/gadata.h"
#include "services/procutil.h"

namespace uim {

bool CRestartRoadSystem::BootTimeFilesPresent()
{
    return ArePreOsFilesPresent() != FALSE;
}

void CRestartRoadSystem::InitDiskSignature(int32_t nDisk)
{
    InitMbrDiskSignature(nDisk, m_pMgr ? m_pMgr->GetFirst() : nullptr);
}

bool CRestartRoadSystem::SetBootStatusAside()
{
    return SwapBootStatFile(false);
}

void CRestartRoadSystem::RestoreBootStatus()
{
    SwapBootStatFile(true);
}

void CRestartRoadSystem::CreateOsMarkTag()
{
    ::CreateOsMarkTag();
    ::CreateOs1703MarkTag();
}

void CRestartRoadSystem::RemoveOsMarkTag()
{
    RemoveOsMarkTags();
}

void CRestartRoadSystem::SaveInstallVolumeId()
{
    ::SaveInstallVolumeId();
}

void CRestartRoadSystem::AppendInfoCode(int nDisplayKind)
{
    ::AppendInfoCode(nDisplayKind);
}

void CRestartRoadSystem::SaveUsageRecord()
{
    CGATrackingData* pData = GetGAData();
    pData->RegisterDeferredSend(PlatGetModuleFolderW() + PLAT_PATH_SEP_W);
    pData->SaveNextStartEvent();
}

void CRestartRoadSystem::DeleteStaleTags()
{
    DeleteOtherTagFiles();
}

bool CRestartRoadSystem::Restart()
{
    GetObjectLog()->Write("%s: Restart computer to complete this operations.", ZX_LOC);
    return RebootComputer() != FALSE;
}

int RebootToApplyInPreOS(IOperation* pOpt, IManager* pMgr, IRestartRoadHost* pHost)
{
    switch (RunRestartRoad(pOpt, pMgr, RestartRoadInput{}, pHost)) {
    case RestartRoadResult::Restarting:
    case RestartRoadResult::RestartFailed:
        return 1;
    default:
        return 0;
    }
}

} // namespace uim
