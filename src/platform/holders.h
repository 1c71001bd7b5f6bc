// What holds a folder open: the system's handle table, the names of the
// objects its handles stand for, the running processes with their program
// paths, the DOS device map, the service manager, and ending a process.
// The app mover asks these before it renames an application's folder.
//
// Three implementations stand behind this seam:
//  - Win32 (windows build): the native handle table (extended class, the
//    short class where that is missing), handles duplicated and named on a
//    probe thread that is abandoned after its time limit, Toolhelp and
//    QueryFullProcessImageNameW, QueryDosDeviceW and the service manager
//    opened with the least rights each step needs. While image mode is on it
//    still answers every question but ends no process and stops or starts no
//    service, so a test can never reach this machine's programs.
//  - Linux build: nothing to see (no table, no processes, no services).
//  - A test's replacement, installed for a scope.
// Results are Win32 error codes where a number is given.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win.h"

// One entry of the system's handle table.
struct PlatHandleEntry {
    uint64_t nObject = 0;
    uint32_t dwProcessId = 0;
    uint64_t nHandle = 0;
    uint32_t dwGrantedAccess = 0;
    uint16_t nTypeIndex = 0;
    uint32_t dwAttributes = 0;
};

// One running process. Anything that could not be learned is left at its
// default; bQueried tells whether the process could be asked at all.
struct PlatProcessEntry {
    DWORD dwProcessId = 0;
    DWORD dwSessionId = 0;
    bool bQueried = false;   // opened for querying: the fields below are its own
    bool bCritical = false;  // the system stops when it ends
    std::wstring strImage;   // program path in device form ("\Device\HarddiskVolume3\x.exe")
};

// One Win32 service.
struct PlatServiceEntry {
    std::wstring strName;
    std::wstring strBinaryPath;  // the command line the service manager starts
    DWORD dwState = 0;           // SERVICE_STOPPED 1 ... SERVICE_RUNNING 4
};

constexpr DWORD PLAT_SERVICE_STOPPED = 1;
constexpr DWORD PLAT_ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD PLAT_ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD PLAT_ERROR_CANCELLED = 1223;

// How enabling a privilege went.
enum class PlatPrivilegeResult {
    Enabled,
    NoToken,  // the token could not be opened or the privilege has no number
    Refused,  // the token does not hold it (*pError says why)
};

class IPlatFolderHolders {
public:
    virtual ~IPlatFolderHolders() = default;

    // The whole handle table, and the type number of file handles (learned
    // from a handle to "NUL" this process opens for the walk; 0xFFFF when it
    // could not be learned). False when the table cannot be read.
    virtual bool QueryHandles(std::vector<PlatHandleEntry>* pEntries, uint16_t* pFileType) = 0;
    // The NT name of the object one handle of a process stands for
    // ("\Device\HarddiskVolume3\App\x.dll"). A name query that would block
    // (a pipe with a waiting reader) is abandoned after nLimitMs; false then
    // and whenever the handle could not be had or has no name.
    virtual bool QueryHandleName(DWORD dwProcessId, uint64_t nHandle, DWORD nLimitMs, std::wstring* pName) = 0;
    // Every process; false when no list can be had.
    virtual bool ListProcesses(std::vector<PlatProcessEntry>* pProcesses) = 0;
    // ("C:", "\Device\HarddiskVolume3") for every drive letter, read now.
    virtual bool QueryDosDevices(std::vector<std::pair<std::wstring, std::wstring>>* pDevices) = 0;
    // Ends a process with exit code 0.
    virtual DWORD TerminateProcess(DWORD dwProcessId) = 0;
    virtual DWORD CurrentProcessId() = 0;
    // The program's own file, as a DOS path.
    virtual std::wstring OwnModulePath() = 0;
    virtual PlatPrivilegeResult EnablePrivilege(const wchar_t* pszName, DWORD* pError) = 0;

    // Every Win32 service in every state.
    virtual DWORD ListServices(std::vector<PlatServiceEntry>* pServices) = 0;
    virtual DWORD StopNamedService(const std::wstring& strName) = 0;
    virtual DWORD StartNamedService(const std::wstring& strName) = 0;
    // Waits at most nLimitMs for the service to reach the state;
    // PLAT_ERROR_SERVICE_REQUEST_TIMEOUT when it did not.
    virtual DWORD WaitServiceState(const std::wstring& strName, DWORD dwState, DWORD nLimitMs) = 0;
};

// A test's replacement, else the host's.
IPlatFolderHolders* PlatGetFolderHolders();
// Installs a replacement; null restores the host's. Returns the one before.
IPlatFolderHolders* PlatSetFolderHolders(IPlatFolderHolders* pHolders);
IPlatFolderHolders* PlatGetHostFolderHolders();

class CScopedFolderHolders {
public:
    explicit CScopedFolderHolders(IPlatFolderHolders* p) : m_pPrevious(PlatSetFolderHolders(p)) {}
    ~CScopedFolderHolders() { PlatSetFolderHolders(m_pPrevious); }
    CScopedFolderHolders(const CScopedFolderHolders&) = delete;
    CScopedFolderHolders& operator=(const CScopedFolderHolders&) = delete;

private:
    IPlatFolderHolders* m_pPrevious;
};
