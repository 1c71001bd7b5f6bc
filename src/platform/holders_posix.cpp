/*
 * Answers as a host with nothing to report: handle and process queries fail, while the device and
 * service lists succeed empty, so a caller sees no services rather than an error. Actions on
 * processes and services return 50. One static object, built on first use, serves the whole
 * process.
 */
#include "platform/holders.h"

#include <unistd.h>


namespace {

// The Linux host has no Windows processes or services to hold a folder.
class CPosixFolderHolders : public IPlatFolderHolders {
public:
    bool QueryHandles(std::vector<PlatHandleEntry>*, uint16_t* pFileType) override
    {
        *pFileType = 0xFFFF;
        return false;
    }
    bool QueryHandleName(DWORD, uint64_t, DWORD, std::wstring*) override { return false; }
    bool ListProcesses(std::vector<PlatProcessEntry>*) override { return false; }
    bool QueryDosDevices(std::vector<std::pair<std::wstring, std::wstring>>* pDevices) override
    {
        pDevices->clear();
        return true;
    }
    DWORD TerminateProcess(DWORD) override { return 50; }  // ERROR_NOT_SUPPORTED
    DWORD CurrentProcessId() override { return static_cast<DWORD>(::getpid()); }
    std::wstring OwnModulePath() override { return L"Zeltrix.exe"; }
    // *pError stays unwritten here; it carries a code only together with Refused.
    PlatPrivilegeResult EnablePrivilege(const wchar_t*, DWORD*) override { return PlatPrivilegeResult::NoToken; }
    DWORD ListServices(std::vector<PlatServiceEntry>* pServices) override
    {
        pServices->clear();
        return 0;
    }
    DWORD StopNamedService(const std::wstring&) override { return 50; }
    DWORD StartNamedService(const std::wstring&) override { return 50; }
    DWORD WaitServiceState(const std::wstring&, DWORD, DWORD) override { return 50; }
};

}  // namespace

IPlatFolderHolders* PlatGetHostFolderHolders()
{
    static CPosixFolderHolders s_holders;
    return &s_holders;
}
