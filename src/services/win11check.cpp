#include "services/win11check.h"

#include <cstdio>

#include "engine/report/logfile.h"
#include "platform/plainfile.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "services/appcfg.h"

bool RunWin11Check(std::vector<uint8_t>* pRecord)
{
    pRecord->assign(4096, 0);
    if (PlatGetModuleFolderW().empty())
        return false;
    const std::wstring strTool = BesideProgram(L"win11chk.exe");
    const std::wstring strReport = BesideProgram(L"report.dat");
    PlatDeleteFile(strReport);
    if (!PlatPathExists(strTool))
        return false;
    PlatProcess proc;
    if (!PlatStartProcess(strTool, {strReport}, &proc))
        return false;
    PlatWaitProcess(proc, INFINITE);
    DWORD dwExit = 1;
    const bool bExited = PlatGetExitCode(proc, &dwExit);
    PlatCloseProcess(&proc);
    if (!bExited || dwExit != 0) {
        GetObjectLog()->Write("%s: win11chk.exe ended with %u.", ZX_LOC, static_cast<unsigned>(dwExit));
        return false;
    }
    FILE* f = PlatFileOpen(strReport, "rb");
    if (!f) {
        GetObjectLog()->Write("%s: no report from win11chk.exe.", ZX_LOC);
        return false;
    }
    const size_t nRead = std::fread(pRecord->data(), 1, pRecord->size(), f);
    std::fclose(f);
    pRecord->resize(nRead);
    return true;
}
