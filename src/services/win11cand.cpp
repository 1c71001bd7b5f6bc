#include "services/win11cand.h"

#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"

bool IsWin11CandidateFor(bool bServer, uint32_t nBuild, bool bWindows10)
{
    return !bServer && nBuild < kFirstWindows11Build && bWindows10;
}

bool IsWin11Candidate()
{
    ISys* pSys = GetObjectSys();
    if (DetechServerOS()) {
        GetObjectLog()->Write("%s return code: 0x%08X, %s.", "IsWin11Candidate", 0u, "!DetechServerOS()");
        return false;
    }
    const uint32_t nBuild = pSys->GetOsBuildNumber();
    if (!IsWin11CandidateFor(false, nBuild, true)) {
        GetObjectLog()->Write("%s return code: 0x%08X, %s.", "IsWin11Candidate", 0u, "GetOsBuildNumber() < 22000");
        return false;
    }
    return IsWin11CandidateFor(false, nBuild, pSys->IsWindows10() != 0);
}
